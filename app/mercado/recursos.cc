/*
 * Handles provider resources and account groups, the price a consumer pays, and the expiry of
 * both. Each handler checks the body against the state through read-only lookups and returns any
 * error before its first write, so a refused call changes nothing. Records are then changed
 * through insere, altera or apaga. Groups bear on resources twice: membership decides who may
 * register a group resource or a group price, and it is looked up again when a price is computed,
 * so a member who leaves no longer gets the group price.
 */
#include "app/mercado/recursos.h"

#include <string>

#include "app/base/aritmetica.h"
#include "app/base/padroes.h"
#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

constexpr int64_t kDia = 86400;
constexpr int64_t kMaxDiasRecurso = 365;
constexpr int64_t kValidadeConvite = 604800;  // 7 days
constexpr size_t kMaxConvites = 100;
constexpr size_t kMaxMembros = 500;

ErroTx erroRecurso(std::string_view msg) { return erro(50, msg); }
ErroTx erroGrupo(std::string_view msg) { return erro(51, msg); }

// The group of the body when the sender is its owner or an admin.
std::optional<ErroTx> grupoAdmin(const Estado& e, const Corpo& c) {
  const Grupo* g = busca(e.Grupos, c.Grupo);
  // Success is an empty result, so convidar and removerMembro look the group up again afterwards
  // and dereference it without a null check.
  if (!g) return erroGrupo("grupo não existe");
  const std::string* papel = g->Membros.busca(c.De);
  if (!papel || (*papel != "dono" && *papel != "admin")) return erroGrupo("só o dono ou um admin do grupo faz isso");
  return std::nullopt;
}

// An empty c.Recurso means creation, where name, profile, unit and visibility are all required.
// Otherwise the sender must own the resource, and empty fields mean "leave as it is"; a name or
// profile sent with an update is neither checked here nor stored later.
std::optional<ErroTx> confereRecurso(const Estado& e, const Corpo& c) {
  // Days are required on updates too, so an accepted call extends the registration by at least one
  // day, even when it only changes a price.
  if (c.Dias < 1 || c.Dias > kMaxDiasRecurso) return erroRecurso("dias de registro de 1 a 365");
  if (!c.Recurso.empty()) {
    const Recurso* r = busca(e.Recursos, c.Recurso);
    if (!r || r->Dono != c.De) return erroRecurso("recurso não existe ou não é seu");
  } else {
    if (!casa(reNome(), c.Nome) || !casa(rePerfil(), c.Perfil))
      return erroRecurso("nome (2 a 60 letras) e perfil (tipo/versão) obrigatórios");
    if (c.Unidade.empty() || c.Visibilidade.empty()) return erroRecurso("unidade e visibilidade obrigatórias");
  }
  if (!c.Unidade.empty() && !unidades().contains(c.Unidade)) return erroRecurso("unidade: kb, consulta ou minuto");
  if (!c.Visibilidade.empty() && c.Visibilidade != "publico" && c.Visibilidade != "grupo")
    return erroRecurso("visibilidade: publico ou grupo");
  if (!c.ModoPreco.empty() && c.ModoPreco != "fixo" && c.ModoPreco != "mercado" && c.ModoPreco != "gratis")
    return erroRecurso("modo de preço: fixo, mercado ou gratis");

  // A visibility marks a full price configuration: mode, price, minimum and group price are
  // checked together here and replaced together in registrarRecurso. An empty mode passes these
  // checks as a fixed price.
  if (!c.Visibilidade.empty()) {
    const bool gratis = c.ModoPreco == "gratis", mercado = c.ModoPreco == "mercado";
    if (gratis && c.PrecoUnidade != 0) return erroRecurso("recurso grátis não tem preço");
    if (!gratis && c.PrecoUnidade == 0) return erroRecurso("preço por unidade obrigatório (ou modo grátis)");
    if (mercado && c.PrecoUnidade < c.PrecoMinimo)
      return erroRecurso("o preço mínimo não pode passar do preço atual");
    if (c.PrecoMinimo != 0 && !mercado) return erroRecurso("preço mínimo só no modo mercado");
    // The group price needs its own cap here, since the check at the end covers only the other two
    // prices. A group price of 0 is accepted, because presence is what counts.
    if (c.PrecoGrupo && (c.Grupo.empty() || *c.PrecoGrupo > kPrecoMaximo))
      return erroRecurso("preço de grupo precisa de um grupo");
    // membroDoGrupo is false for an unknown group, so this also proves that the group exists.
    if ((c.Visibilidade == "grupo" || c.PrecoGrupo) && !membroDoGrupo(e, c.Grupo, c.De))
      return erroRecurso("só membros registram recursos no grupo (ou dão preço especial a ele)");
  } else if (!c.ModoPreco.empty() || c.PrecoGrupo || c.PrecoMinimo != 0) {
    // Without a visibility, only the unit price may come alone; the other price fields depend on
    // each other and would leave a mixed configuration.
    return erroRecurso("para mudar o preço, mande a configuração completa (com visibilidade)");
  }
  if (c.PrecoUnidade > kPrecoMaximo || c.PrecoMinimo > kPrecoMaximo) return erroRecurso("preço inválido");
  return std::nullopt;
}

// Rent of a registration: free for own wallets.
uint64_t aluguelRecurso(const Estado& e, const Corpo& c) {
  // The test on the days protects the cast below: -1 as an unsigned value would become 2^64 - 1
  // days of rent.
  if (propria(e, c.De) || c.Dias < 1) return 0;
  return multiplicaSat(uint64_t(c.Dias), e.Params.aluguelRecursoDia());
}

}  // namespace

std::optional<ErroTx> registrarRecurso(Estado& e, const Corpo& c, int64_t agora) {
  if (auto r = confereRecurso(e, c)) return r;
  const uint64_t aluguel = aluguelRecurso(e, c);
  if (e.Saldo(c.De) < aluguel) return erro(8, "saldo insuficiente para o aluguel do registro (%d)", aluguel);

  // The rent leaves the sender's balance and joins the collected fees, so the amount is moved, not
  // destroyed.
  if (aluguel > 0) {
    e.conta(c.De).Saldo -= aluguel;
    e.Taxas = somaSat(e.Taxas, aluguel);
  }
  Recurso* r;
  if (c.Recurso.empty()) {
    // The counter goes up before it is used, so a counter of 0 gives "r1". removerRecurso does not
    // lower it, so a removed id is not handed out again.
    ++e.ProxRecurso;
    Recurso novo;
    novo.ID = "r" + std::to_string(e.ProxRecurso);
    novo.Dono = c.De;
    novo.Nome = c.Nome;
    novo.Perfil = c.Perfil;
    // Starting the expiry at agora lets the common extension at the end give a new record exactly
    // c.Dias days.
    novo.Criado = novo.Expira = agora;
    // The key is copied first because the record is moved in the insere call, and novo.ID may be
    // empty by the time it is read there.
    const std::string id = novo.ID;
    r = &*e.Recursos.insere(id, std::move(novo));
  } else {
    r = altera(e.Recursos, c.Recurso);
  }

  if (!c.Unidade.empty()) r->Unidade = c.Unidade;
  if (!c.Visibilidade.empty()) {
    r->Visibilidade = c.Visibilidade;
    // The group is dropped unless the new configuration needs it, so turning a resource public
    // without a group price cuts its tie to the old group.
    r->Grupo.clear();
    if (c.Visibilidade == "grupo" || c.PrecoGrupo) r->Grupo = c.Grupo;
    // "fixo" is stored as the empty string, so a body that names the mode and one that omits it
    // leave the same record.
    r->ModoPreco = c.ModoPreco == "fixo" ? std::string() : c.ModoPreco;
    r->PrecoUnidade = c.PrecoUnidade;
    r->PrecoMinimo = c.PrecoMinimo;
    r->PrecoGrupo = c.PrecoGrupo;
  } else if (c.PrecoUnidade != 0 && r->ModoPreco != "gratis") {
    r->PrecoUnidade = c.PrecoUnidade;
  }
  if (!c.Oferta.empty()) r->Oferta = c.Oferta;
  if (!c.Descricao.empty()) r->Descricao = c.Descricao;
  // Renewal adds to the current expiry, so renewing early loses no days, while a lapsed record
  // starts again from agora. With agora 1000000 and 2 days, an expiry of 1086400 becomes 1259200,
  // and one of 900000 becomes 1172800.
  if (r->Expira < agora) r->Expira = agora;
  r->Expira = somaSat(r->Expira, c.Dias * kDia);
  return std::nullopt;
}

std::optional<ErroTx> removerRecurso(Estado& e, const Corpo& c, int64_t) {
  const Recurso* r = busca(e.Recursos, c.Recurso);
  if (!r || r->Dono != c.De) return erroRecurso("recurso não existe ou não é seu");
  // Sessions already open on the resource go on: they carry their own copy of the price and
  // provider, and cobrar skips the resource's totals when it is gone.
  e.Recursos.apaga(c.Recurso);
  return std::nullopt;
}

std::optional<ErroTx> criarGrupo(Estado& e, const Corpo& c, int64_t agora) {
  if (!casa(reNome(), c.Nome)) return erroGrupo("nome do grupo: 2 a 60 letras");
  ++e.ProxGrupo;
  Grupo g;
  g.ID = "g" + std::to_string(e.ProxGrupo);
  g.Nome = c.Nome;
  g.Dono = c.De;
  g.Membros.cria();
  g.Convites.cria();
  // Ownership is recorded twice, as the role "dono" and in g.Dono, and the two must agree:
  // grupoAdmin reads the role, while removerMembro and tornarAdmin read Dono.
  g.Membros.insere(c.De, "dono");
  g.Criado = agora;
  const std::string id = g.ID;
  e.Grupos.insere(id, std::move(g));
  return std::nullopt;
}

std::optional<ErroTx> convidar(Estado& e, const Corpo& c, int64_t agora) {
  if (auto r = grupoAdmin(e, c)) return r;
  const Grupo* g = busca(e.Grupos, c.Grupo);
  if (!EnderecoValido(c.Para) || g->Membros.contains(c.Para)) return erroGrupo("endereço inválido ou já é membro");
  // Expired invitations still count towards the limit until prazosRecursosGrupos sweeps them out.
  if (g->Convites.size() >= kMaxConvites || g->Membros.size() >= kMaxMembros) return erroGrupo("grupo cheio");
  altera(e.Grupos, c.Grupo)->Convites.insere(c.Para, somaSat(agora, kValidadeConvite));
  return std::nullopt;
}

std::optional<ErroTx> aceitarConvite(Estado& e, const Corpo& c, int64_t agora) {
  const Grupo* g = busca(e.Grupos, c.Grupo);
  const int64_t* expira = g ? g->Convites.busca(c.De) : nullptr;
  // An invitation still holds in the very second it expires; the sweep uses the same comparison,
  // so the two agree on that boundary.
  if (!expira || *expira < agora) return erroGrupo("não há convite válido para você neste grupo");
  Grupo& m = *altera(e.Grupos, c.Grupo);
  m.Convites.apaga(c.De);
  m.Membros.insere(c.De, "membro");
  return std::nullopt;
}

std::optional<ErroTx> sairGrupo(Estado& e, const Corpo& c, int64_t) {
  const Grupo* g = busca(e.Grupos, c.Grupo);
  if (!g || !g->Membros.contains(c.De)) return erroGrupo("você não é membro");
  Grupo& m = *altera(e.Grupos, c.Grupo);
  m.Membros.apaga(c.De);
  if (m.Dono != c.De) return std::nullopt;
  // Succession: the admin whose address sorts last, else the first member.
  m.Dono.clear();
  std::optional<std::string_view> candidato;
  // The first member is taken as a fallback and each admin replaces the choice so far. With a
  // "membro", b "admin", c "membro" and d "admin", the candidate goes a, b, stays b, then d.
  for (const auto& [endereco, papel] : m.Membros)
    if (papel == "admin" || !candidato) candidato = endereco;
  if (candidato) {
    // The candidate is a view of a key inside Membros, so it is copied before insere changes that
    // container.
    const std::string novo(*candidato);
    m.Membros.insere(novo, "dono");
    // If nobody is left, Dono stays empty and the memberless group goes in the next maintenance
    // pass.
    m.Dono = novo;
  }
  return std::nullopt;
}

std::optional<ErroTx> removerMembro(Estado& e, const Corpo& c, int64_t) {
  if (auto r = grupoAdmin(e, c)) return r;
  const Grupo* g = busca(e.Grupos, c.Grupo);
  if (c.Para == g->Dono) return erroGrupo("o dono não pode ser removido");
  // Removing an address that is neither member nor invited succeeds without a change, so repeating
  // a removal does no harm.
  if (!g->Membros.contains(c.Para) && !g->Convites.contains(c.Para)) return std::nullopt;
  Grupo& m = *altera(e.Grupos, c.Grupo);
  m.Membros.apaga(c.Para);
  // The invitation goes as well, otherwise a removed address that still held one could come
  // straight back through aceitarConvite.
  m.Convites.apaga(c.Para);
  return std::nullopt;
}

std::optional<ErroTx> tornarAdmin(Estado& e, const Corpo& c, int64_t) {
  const Grupo* g = busca(e.Grupos, c.Grupo);
  if (!g || g->Dono.empty() || g->Dono != c.De || !g->Membros.contains(c.Para))
    return erroGrupo("só o dono promove um membro a admin");
  altera(e.Grupos, c.Grupo)->Membros.insere(c.Para, "admin");
  return std::nullopt;
}

bool isentoRegistrarRecurso(const Estado& e, const Corpo& c) {
  // Creation has no resource to check, so it is exempt. An update that names an unknown resource
  // or someone else's is not, so the fee applies although the handler will refuse it.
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
  // The test is for the presence of a group price, not its value, so a group price of 0 makes the
  // resource free for members.
  if (r.PrecoGrupo && !r.Grupo.empty() && membroDoGrupo(e, r.Grupo, consumidor)) return *r.PrecoGrupo;
  return r.PrecoUnidade;
}

uint64_t precoPara(const Estado& e, const Recurso& r, std::string_view consumidor) {
  if (duplaInterna(e, r.Dono, consumidor)) return 0;
  return precoExterno(e, r, consumidor);
}

void prazosRecursosGrupos(Estado& e, int64_t agora) {
  e.Recursos.apagaSe([&](std::string_view, const std::optional<Recurso>& r) { return r && r->Expira < agora; });
  alteraOnde(
      e.Grupos,
      [&](std::string_view, const std::optional<Grupo>& g) {
        // Only groups with at least one expired invitation are selected for change; the rest are
        // left untouched.
        if (!g) return false;
        for (const auto& [endereco, expira] : g->Convites)
          if (expira < agora) return true;
        return false;
      },
      [&](std::string_view, std::optional<Grupo>& g) {
        g->Convites.apagaSe([&](std::string_view, int64_t expira) { return expira < agora; });
      });
  // sairGrupo and removerMembro leave the group record in place, so a group without members is
  // deleted here, with its pending invitations.
  e.Grupos.apagaSe([](std::string_view, const std::optional<Grupo>& g) { return g && g->Membros.empty(); });
}

}  // namespace nuv
