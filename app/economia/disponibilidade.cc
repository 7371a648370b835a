#include "app/economia/disponibilidade.h"

namespace nuv {

std::optional<ErroTx> atestarDisponibilidade(Estado&, const Corpo& c, int64_t) {
  return erro(6, "tipo desconhecido: %q", c.Tipo);
}

void limpaDisponibilidade(Estado&, int64_t) {}

Status confereDisponibilidade(const Estado&) { return sucesso(); }

}  // namespace nuv
