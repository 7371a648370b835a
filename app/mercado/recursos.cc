#include "app/mercado/recursos.h"

#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

std::optional<ErroTx> aindaNao(const Corpo& c) { return erro(6, "tipo desconhecido: %q", c.Tipo); }

}  // namespace

std::optional<ErroTx> registrarRecurso(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> removerRecurso(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> criarGrupo(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> convidar(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> aceitarConvite(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> sairGrupo(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> removerMembro(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> tornarAdmin(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }

bool isentoRegistrarRecurso(const Estado& e, const Corpo& c) {
  if (c.Recurso.empty()) return true;
  const Recurso* r = busca(e.Recursos, c.Recurso);
  return r && r->Dono == c.De;
}

bool isentoRemoverRecurso(const Estado& e, const Corpo& c) {
  const Recurso* r = busca(e.Recursos, c.Recurso);
  return r && r->Dono == c.De;
}

bool isentoGrupo(const Estado& e, const Corpo& c) {
  const Grupo* g = busca(e.Grupos, c.Grupo);
  return g && propria(e, g->Dono);
}

bool isentoMembro(const Estado& e, const Corpo& c) {
  const Grupo* g = busca(e.Grupos, c.Grupo);
  return g && propria(e, g->Dono) && propria(e, c.Para);
}

bool duplaInterna(const Estado& e, std::string_view a, std::string_view b) { return propria(e, a) && propria(e, b); }

bool membroDoGrupo(const Estado& e, std::string_view grupo, std::string_view endereco) {
  const Grupo* g = busca(e.Grupos, grupo);
  return g && g->Membros.contains(endereco);
}

uint64_t precoExterno(const Estado& e, const Recurso& r, std::string_view consumidor) {
  if (r.ModoPreco == "gratis") return 0;
  if (r.PrecoGrupo && !r.Grupo.empty() && membroDoGrupo(e, r.Grupo, consumidor)) return *r.PrecoGrupo;
  return r.PrecoUnidade;
}

uint64_t precoPara(const Estado& e, const Recurso& r, std::string_view consumidor) {
  if (duplaInterna(e, r.Dono, consumidor)) return 0;
  return precoExterno(e, r, consumidor);
}

void prazosRecursosGrupos(Estado&, int64_t) {}

}  // namespace nuv
