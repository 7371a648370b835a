#include "app/mercado/demandas.h"

#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

std::optional<ErroTx> aindaNao(const Corpo& c) { return erro(6, "tipo desconhecido: %q", c.Tipo); }

}  // namespace

std::optional<ErroTx> demandar(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> cobrir(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> cancelarDemanda(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> trocarProvedor(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }

bool isentoCobrir(const Estado& e, const Corpo& c) {
  const Demanda* d = busca(e.Demandas, c.Demanda);
  return d && propria(e, d->Comprador);
}

void prazosDemandas(Estado&, int64_t) {}

}  // namespace nuv
