#include "app/economia/pioneiros.h"

namespace nuv {

Status iniciaPioneiros(Estado&, const Mapa<uint64_t>&) { return sucesso(); }

void agendaIncentivo(Estado&, const Sessao&, int64_t) {}

void pagaPioneiros(Estado&, int64_t) {}

std::string grupoDisponibilidade(const Estado&, std::string_view) { return {}; }

bool dadosVinculoPioneiroValidos(const Estado&, std::string_view, std::string_view) { return false; }
bool podeVincularPioneiro(const Estado&, std::string_view, std::string_view) { return false; }

Status conferePioneiros(const Estado&) { return sucesso(); }

std::string consultaPioneiros(const Estado&) { return "{}"; }
std::string consultaPremios(const Estado&, std::string_view) { return "{}"; }

}  // namespace nuv
