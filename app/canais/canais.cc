#include "app/canais/canais.h"

#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

std::optional<ErroTx> aindaNao(const Corpo& c) { return erro(6, "tipo desconhecido: %q", c.Tipo); }

}  // namespace

std::optional<ErroTx> definirRegraCanal(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> abrirCanal(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> liquidarCanal(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> fecharCanal(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }

bool isentoDefinirRegraCanal(const Estado&, const Corpo&) { return false; }
bool isentoAbrirCanal(const Estado&, const Corpo&) { return false; }

bool isentoCanal(const Estado& e, const Corpo& c) {
  const Canal* k = busca(e.Canais, c.Canal);
  return k && k->Interno && (c.De == k->Provedor || c.De == k->Consumidor);
}

std::string canalDoEvento(const Corpo& c) { return c.Canal; }

void prazosCanais(Estado&, int64_t) {}

Status confereRegraCanal(const Estado&, const RegraCanal&) { return sucesso(); }
Status confereCanal(const Estado&, const Canal&) { return sucesso(); }
Status confereProvasCanais(const Estado&) { return sucesso(); }

}  // namespace nuv
