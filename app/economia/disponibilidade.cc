/*
 * Turns pairs of audits into prizes through a single book, e.Disponibilidade, which holds one time
 * window at a time. A first accepted probe of a resource waits in Pendentes; a second one from an
 * auditor of another group schedules a prize through agendaPremio and moves the provider's group
 * to Premiadas. No money moves here: the receipt is paid later from the pioneer fund.
 * limpaDisponibilidade must run with the block's time before confereDisponibilidade, which refuses
 * a book whose window is not the current one or that is empty.
 */
#include "app/economia/disponibilidade.h"

#include <set>

#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/base/padroes.h"
#include "app/economia/pioneiros.h"

namespace nuv {

namespace {

constexpr int64_t kAtrasoSondagem = 120;  // a probe counts two minutes into its window

// Null when the state has no economy or no pioneer section. The pointer leads into the state, so
// it must not be kept across a change to the economy.
const Lista<std::string>* auditores(const Estado& e) {
  return e.Economia && e.Economia->Pioneiros ? &e.Economia->Pioneiros->Auditores : nullptr;
}

bool auditorDisponibilidade(const Estado& e, std::string_view endereco) {
  const Lista<std::string>* a = auditores(e);
  if (!a) return false;
  for (const auto& x : *a)
    if (x == endereco) return true;
  return false;
}

// A public CPU resource measured in minutes that has not expired at t.
const Recurso* recursoQualificado(const Estado& e, std::string_view id, int64_t t) {
  const Recurso* r = busca(e.Recursos, id);
  if (!r || r->Expira < t || r->Visibilidade != "publico" || r->Perfil != "cpu/1" || r->Unidade != "minuto")
    return nullptr;
  return r;
}

// Every refusal of an attestation carries the same code, 86; only the message tells the cause.
ErroTx falha(std::string_view msg) { return erro(86, msg); }

}  // namespace

// Rounds down to a multiple of 14400: t = 50000 leaves a remainder of 6800 and gives 43200.
int64_t slotDisponibilidade(int64_t t) { return t - t % kJanelaDisponibilidade; }

// The same group and window give the same id, which lets confereDisponibilidade recompute a stored
// one. For group "g" and window 43200 the hashed text is ["g",43200]; the group is escaped as
// JSON, so its characters cannot blur the border between the two parts.
std::string incentivoIDDisponibilidade(std::string_view grupo, int64_t janela) {
  std::string texto = "[";
  json::escreveTexto(texto, grupo);
  texto += ',';
  texto += std::to_string(janela);
  texto += ']';
  const Digest d = sha256(texto);
  return "disp-" + hexMinusculoDe(d.data(), d.size());
}

std::optional<ErroTx> agendaDisponibilidade(Estado& e, std::string_view id, const Recurso& r, uint64_t valor,
                                            int64_t agora) {
  // Copies: the resource lives in the state that the scheduling changes.
  const std::string recurso = r.ID, provedor = r.Dono;
  // agendaPremio answers only true or false, so an empty fund and an id already in the book share
  // one message.
  if (!agendaPremio(e, id, recurso, provedor, "disponibilidade", valor, agora))
    return falha("fundo indisponível ou sondagem já registrada");
  return std::nullopt;
}

// Works on a local copy of the book and writes it back at the two successful exits, so a refused
// probe leaves the state as it was.
std::optional<ErroTx> atestarDisponibilidade(Estado& e, const Corpo& c, int64_t agora) {
  if (!auditorDisponibilidade(e, c.De)) return falha("auditor de pioneiros não registrado");
  const int64_t janela = slotDisponibilidade(agora);
  // The sender must name the current window, which stops a probe signed for one window from
  // counting in another. In the window 43200 probes are accepted from 43320 to 57599.
  if (janela <= 0 || c.JanelaPioneiro != janela || agora - janela < kAtrasoSondagem)
    return falha("a sondagem precisa estar na janela UTC ativa após dois minutos");
  if (!casa(reDisponibilidadeDigest(), c.Memo)) return falha("compromisso de sondagem inválido");
  const Recurso* recurso = recursoQualificado(e, c.Recurso, agora);
  if (!recurso) return falha("recurso de CPU público e ativo medido em minutos obrigatório");
  const std::string dono = recurso->Dono;
  const std::string grupo = grupoDisponibilidade(e, dono);
  const std::string grupoAuditor = grupoDisponibilidade(e, c.De);
  // An empty group means the address is not in the pioneer register, so both sides must be
  // registered before their groups are compared.
  if (grupo.empty() || grupoAuditor.empty() || grupo == grupoAuditor || c.De == dono)
    return falha("auditor e provedor precisam pertencer a grupos distintos");

  // The book of this window; a stored one of an older window is replaced
  // only when the probe is accepted.
  DisponibilidadePioneiros livro;
  livro.Janela = janela;
  if (e.Disponibilidade && e.Disponibilidade->Janela == janela) livro = *e.Disponibilidade;
  // One prize per group and window, however many resources or owners the group has.
  if (livro.Premiadas.contains(grupo)) return falha("grupo já reconhecido na janela");

  // Pending probes are keyed by resource, so both audits must be of the same one. The pointer
  // leads into livro and is used only before livro changes.
  const AtesteDisponibilidade* primeiro = livro.Pendentes.busca(c.Recurso);
  if (!primeiro) {
    livro.Pendentes.insere(c.Recurso, AtesteDisponibilidade{c.De, dono, c.Memo});
    e.Disponibilidade = std::move(livro);
    return std::nullopt;
  }
  // The first probe is judged again against the present state, since its auditor, its group or the
  // resource's owner may have changed since it was stored. Comparing the two auditor groups also
  // refuses the same auditor twice, and an equal commitment is refused as a copy.
  const std::string grupoPrimeiro = grupoDisponibilidade(e, primeiro->Auditor);
  if (primeiro->Provedor != dono || !auditorDisponibilidade(e, primeiro->Auditor) || grupoPrimeiro.empty() ||
      grupoPrimeiro == grupo || grupoPrimeiro == grupoAuditor || primeiro->Compromisso == c.Memo)
    return falha("segunda sondagem precisa de auditor e compromisso independentes");

  const std::string id = incentivoIDDisponibilidade(grupo, janela);
  // Scheduling comes before the book is written: if the fund refuses, the first probe stays
  // pending and the group is not marked as rewarded.
  if (auto err = agendaDisponibilidade(e, id, *recurso, kRecompensaDisponibilidade, agora)) return err;
  livro.Premiadas.insere(grupo, id);
  // Removes the group's pending probes on its other resources too, because confereDisponibilidade
  // rejects a pending probe whose provider group is already rewarded.
  livro.Pendentes.apagaSe([&](std::string_view, const AtesteDisponibilidade& a) {
    return grupoDisponibilidade(e, a.Provedor) == grupo;
  });
  e.Disponibilidade = std::move(livro);
  return std::nullopt;
}

void limpaDisponibilidade(Estado& e, int64_t agora) {
  if (!e.Disponibilidade) return;
  if (e.Disponibilidade->Janela != slotDisponibilidade(agora)) {
    e.Disponibilidade.reset();
    return;
  }
  // A probe lapses when its resource no longer qualifies at this time or has passed to another
  // owner.
  const auto caducou = [&](std::string_view id, const AtesteDisponibilidade& a) {
    const Recurso* r = recursoQualificado(e, id, agora);
    return !r || r->Dono != a.Provedor;
  };
  bool algum = false;
  for (const auto& [id, a] : e.Disponibilidade->Pendentes) algum = algum || caducou(id, a);
  if (algum) e.Disponibilidade->Pendentes.apagaSe(caducou);
  // A book with nothing in it has to go, since the invariant accepts only an absent book or one
  // with content.
  if (e.Disponibilidade->Pendentes.empty() && e.Disponibilidade->Premiadas.empty()) e.Disponibilidade.reset();
}

// Checks the auditor list first, even with no book stored, and then recomputes what the book
// claims from the register and the block time.
Status confereDisponibilidade(const Estado& e) {
  const Lista<std::string>* lista = auditores(e);
  const bool comAuditores = lista && !lista->empty();
  if (comAuditores) {
    std::set<std::string_view> vistos, grupos;
    for (const auto& a : *lista) {
      const std::string grupo = grupoDisponibilidade(e, a);
      if (!EnderecoValido(a) || grupo.empty() || !vistos.insert(a).second)
        return Erro{"auditor de disponibilidade inválido ou duplicado"};
      // The set holds views, so it takes the string in the register and not the local copy, which
      // dies at the end of each turn. at() finds the entry because the group was just seen to be
      // non-empty.
      grupos.insert(e.Economia->Pioneiros->Grupos.at(a));
    }
    // With fewer than two groups of auditors no second probe could ever be independent of the
    // first.
    if (grupos.size() < 2) return Erro{"disponibilidade precisa de dois grupos de auditores"};
  }
  if (!e.Disponibilidade) return sucesso();
  const DisponibilidadePioneiros& d = *e.Disponibilidade;
  if (!comAuditores || d.Janela <= 0 || d.Janela != slotDisponibilidade(e.Tempo) ||
      (d.Pendentes.empty() && d.Premiadas.empty()))
    return Erro{"janela de disponibilidade inválida"};
  for (const auto& [grupo, id] : d.Premiadas)
    if (grupo.empty() || !casa(reDisponibilidadeID(), id) || id != incentivoIDDisponibilidade(grupo, d.Janela))
      return Erro{"identificação de disponibilidade premiada inválida"};
  for (const auto& [recurso, a] : d.Pendentes) {
    const std::string grupoProvedor = grupoDisponibilidade(e, a.Provedor);
    const std::string grupoAuditor = grupoDisponibilidade(e, a.Auditor);
    if (!casa(reDisponibilidadeRecurso(), recurso) || !EnderecoValido(a.Provedor) ||
        !casa(reDisponibilidadeDigest(), a.Compromisso) || !auditorDisponibilidade(e, a.Auditor) ||
        grupoProvedor.empty() || grupoAuditor.empty() || grupoProvedor == grupoAuditor ||
        d.Premiadas.contains(grupoProvedor))
      return Erro{"ateste de disponibilidade armazenado inválido"};
  }
  return sucesso();
}

}  // namespace nuv
