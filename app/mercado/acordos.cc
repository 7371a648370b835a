#include "app/mercado/acordos.h"

#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

std::optional<ErroTx> aindaNao(const Corpo& c) { return erro(6, "tipo desconhecido: %q", c.Tipo); }

}  // namespace

std::optional<ErroTx> abrirAcordo(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> cancelarAcordo(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> aceitarAcordo(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> entregar(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> aceitarEtapa(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> contestar(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }

bool isentoAbrirAcordo(const Estado& e, const Corpo& c) { return propria(e, c.Provedor); }

void prazosAcordos(Estado&, int64_t) {}

}  // namespace nuv
