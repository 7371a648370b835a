#include "app/governanca/apuracao.h"

namespace nuv {

std::optional<ErroTx> votarValidador(Estado&, const Corpo& c, int64_t) {
  return erro(6, "tipo desconhecido: %q", c.Tipo);
}

Status confereApuracaoCreditos(const Estado&, const Proposta&) { return sucesso(); }
Status confereGovernancaProducao(const Estado&) { return sucesso(); }

}  // namespace nuv
