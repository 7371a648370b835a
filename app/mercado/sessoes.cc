#include "app/mercado/sessoes.h"

#include "app/mercado/recursos.h"
#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

std::optional<ErroTx> aindaNao(const Corpo& c) { return erro(6, "tipo desconhecido: %q", c.Tipo); }

}  // namespace

std::optional<ErroTx> abrirSessao(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> recarregarSessao(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> cobrar(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> fecharSessao(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }

bool isentoAbrirSessao(const Estado& e, const Corpo& c) {
  const Recurso* r = busca(e.Recursos, c.Recurso);
  return r && propria(e, r->Dono);
}

bool isentoSessao(const Estado& e, const Corpo& c) {
  const Sessao* s = busca(e.Sessoes, c.Sessao);
  return s && propria(e, s->Provedor) && propria(e, s->Consumidor) && (c.De == s->Provedor || c.De == s->Consumidor);
}

std::string MensagemRecibo(std::string_view chainID, std::string_view sessao, uint64_t unidades) {
  std::string m = "nuv-recibo:";
  m += chainID;
  m += ':';
  m += sessao;
  m += ':';
  m += std::to_string(unidades);
  return m;
}

void prazosGestao(Estado& e, int64_t agora) { prazosRecursosGrupos(e, agora); }

}  // namespace nuv
