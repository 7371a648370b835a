/*
 * Runs staged agreements on escrowed money: opening takes the whole price from the buyer into
 * Deposito, and stage by stage it then moves to the provider or back to the buyer. Handlers check
 * the request on a const lookup and return a refusal before changing anything, then write through
 * altera. An agreement starts as "proposto", turns "ativo" when the provider accepts and locks the
 * bond, and ends as "encerrado", "cancelado" or "expirado". What nobody acts on in time is settled
 * by prazosAcordos with the same payment and refund helpers.
 */
#include "app/mercado/acordos.h"

#include <string>

#include "app/base/aritmetica.h"
#include "app/mercado/recursos.h"
#include "app/mercado/reputacao.h"
#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

constexpr int64_t kMaxEtapas = 1000;
constexpr int64_t kPrazoMin = 30;
constexpr int64_t kPrazoMax = 7776000;  // 90 days
constexpr size_t kMinCompromisso = 8;

bool prazoValido(int64_t s) { return s >= kPrazoMin && s <= kPrazoMax; }

// A delivered stage still has its price in Deposito, so it keeps the agreement open just as a
// pending one does.
bool pendenteOuEntregue(const Acordo& a) {
  for (const Etapa& et : a.Etapas)
    if (et.Estado == "pendente" || et.Estado == "entregue") return true;
  return false;
}

void credita(Estado& e, std::string_view endereco, uint64_t valor) {
  Conta& c = e.conta(endereco);
  c.Saldo = somaSat(c.Saldo, valor);
}

// Gives a held bond back to the provider.
void devolveCaucao(Estado& e, Acordo& a) {
  // Clearing the amount after the credit makes a repeated call harmless, and a bond already
  // forfeited in vence is not returned here.
  if (a.CaucaoPresa == 0) return;
  credita(e, a.Provedor, a.CaucaoPresa);
  a.CaucaoPresa = 0;
}

// The agreement of the body, or its lookup error.
std::optional<ErroTx> existe(const Estado& e, const Corpo& c, const Acordo*& a) {
  a = busca(e.Acordos, c.Acordo);
  if (!a) return erro(9, "acordo não existe");
  return std::nullopt;
}

// The delivered stage the buyer reviews: its index, or the refusal.
std::optional<ErroTx> etapaEntregue(const Estado& e, const Corpo& c, size_t& indice) {
  const Acordo* a;
  if (auto r = existe(e, c, a)) return r;
  if (c.De != a->Comprador) return erro(10, "só o comprador confere a etapa");
  if (a->Estado != "ativo") return erro(11, "acordo não está ativo");
  if (c.Etapa < 1 || uint64_t(c.Etapa) > a->Etapas.size()) return erro(12, "etapa inexistente");
  // Stages count from 1 in the request and from 0 in the list, so stage 3 is index 2.
  indice = size_t(c.Etapa - 1);
  if (a->Etapas[indice].Estado != "entregue") return erro(12, "a etapa %d não está aguardando conferência", c.Etapa);
  return std::nullopt;
}

// Whether maintenance has anything to do with the agreement at agora.
bool venceu(const Acordo& a, int64_t agora) {
  if (a.Estado == "proposto") return a.AceiteAte < agora;
  if (a.Estado != "ativo") return false;
  const std::optional<size_t> p = proxima(a);
  if (p && a.Etapas[*p].Limite > 0 && a.Etapas[*p].Limite < agora) return true;
  for (const Etapa& et : a.Etapas)
    if (et.Estado == "entregue" && somaSat(et.EntregueEm, a.Janela) < agora) return true;
  // An active agreement with nothing open is also due, so that vence gets to close it.
  return !pendenteOuEntregue(a);
}

// Settles deliveries whose review window ran out, then a missed delivery deadline, and closes
// last, once the stages have their new states.
void vence(Estado& e, Acordo& a, int64_t agora) {
  if (a.Estado == "proposto") {
    devolveTudo(e, a, agora, "expirado");
    return;
  }
  for (size_t i = 0; i < a.Etapas.size(); ++i) {
    const Etapa& et = a.Etapas[i];
    // The last second still belongs to the buyer: delivered at 1000 with a Janela of 60, the stage
    // can wait until 1060, and silence decides from 1061 on.
    if (et.Estado != "entregue" || somaSat(et.EntregueEm, a.Janela) >= agora) continue;
    if (a.Silencio == "paga")
      paga(e, a, i, agora);
    else
      devolveEtapa(e, a, i, agora, "devolvida");
  }
  if (const std::optional<size_t> p = proxima(a); p && a.Etapas[*p].Limite > 0 && a.Etapas[*p].Limite < agora) {
    // One missed deadline fails all stages still pending, yet counts as a single failure. Stages
    // delivered and still under review are left alone and can be paid later.
    registraFalha(e, a.Provedor);
    for (size_t i = *p; i < a.Etapas.size(); ++i)
      if (a.Etapas[i].Estado == "pendente") devolveEtapa(e, a, i, agora, "falhou");
    if (a.CaucaoPresa > 0) {
      a.Multa = a.CaucaoPresa;
      credita(e, a.Comprador, a.CaucaoPresa);
      // Zeroed before fechaSeTerminou runs, or the bond just given to the buyer would be credited
      // to the provider as well.
      a.CaucaoPresa = 0;
    }
  }
  fechaSeTerminou(e, a, agora);
}

}  // namespace

std::optional<size_t> proxima(const Acordo& a) {
  for (size_t i = 0; i < a.Etapas.size(); ++i)
    if (a.Etapas[i].Estado == "pendente") return i;
  return std::nullopt;
}

// The stage must not be settled yet, since Deposito holds PrecoEtapa once per open stage. With 3
// stages at 10, the first payment leaves Deposito 20 and Pago 10; a second call for the same stage
// would spend another stage's money.
void paga(Estado& e, Acordo& a, size_t i, int64_t agora) {
  a.Deposito -= a.PrecoEtapa;
  a.Pago += a.PrecoEtapa;
  credita(e, a.Provedor, a.PrecoEtapa);
  a.Etapas[i].Estado = "paga";
  a.Etapas[i].Fim = agora;
  registraPagamento(e, a.Provedor, a.Comprador, a.PrecoEtapa);
}

void devolveEtapa(Estado& e, Acordo& a, size_t i, int64_t agora, std::string_view estado) {
  a.Deposito -= a.PrecoEtapa;
  a.Devolvido += a.PrecoEtapa;
  credita(e, a.Comprador, a.PrecoEtapa);
  a.Etapas[i].Estado = estado;
  a.Etapas[i].Fim = agora;
  if (estado == "contestada") registraContestacao(e, a.Provedor, a.Comprador);
}

void devolveTudo(Estado& e, Acordo& a, int64_t agora, std::string_view estado) {
  // Suits a proposal, where all stages are pending and the refunds bring Deposito to 0; a
  // delivered stage would keep its price there.
  for (size_t i = 0; i < a.Etapas.size(); ++i)
    if (a.Etapas[i].Estado == "pendente") devolveEtapa(e, a, i, agora, "devolvida");
  devolveCaucao(e, a);
  a.Estado = estado;
  a.EncerradoEm = agora;
}

void fechaSeTerminou(Estado& e, Acordo& a, int64_t agora) {
  if (pendenteOuEntregue(a)) return;
  devolveCaucao(e, a);
  a.Estado = "encerrado";
  a.EncerradoEm = agora;
}

std::string novoAcordo(Estado& e) {
  std::string id = "a" + std::to_string(e.Proximo);
  ++e.Proximo;
  return id;
}

std::optional<ErroTx> abrirAcordo(Estado& e, const Corpo& c, int64_t agora) {
  if (propria(e, c.Provedor) && propria(e, c.De))
    return erro(7, "rede própria usa sessão gratuita sem depósito; acordos pagos são para terceiros");
  if (!EnderecoValido(c.Provedor) || c.Provedor == c.De) return erro(7, "provedor inválido");
  if (c.NumEtapas < 1 || c.NumEtapas > kMaxEtapas) return erro(7, "número de etapas inválido (1 a %d)", kMaxEtapas);
  if (c.PrecoEtapa < 1 || c.PrecoEtapa > kPrecoMaximo || c.Caucao > kPrecoMaximo)
    return erro(7, "preço ou caução inválidos");
  if (!prazoValido(c.AceiteSeg) || !prazoValido(c.PrazoEtapaSeg) || !prazoValido(c.JanelaSeg))
    return erro(7, "prazos fora dos limites (%d s a %d dias)", kPrazoMin, int64_t(90));
  if (c.Silencio != "devolve" && c.Silencio != "paga") return erro(7, "silencio deve ser \"devolve\" ou \"paga\"");
  if (c.Recurso.empty() || c.Unidade.empty()) return erro(7, "recurso e unidade são obrigatórios");
  // The range check on NumEtapas comes first because this cast would turn a negative count into a
  // huge one. The product is empty on overflow, and the cap applies to the total as well as to one
  // stage.
  const std::optional<uint64_t> total = multiplica(uint64_t(c.NumEtapas), c.PrecoEtapa);
  if (!total || *total > kPrecoMaximo) return erro(7, "valor total grande demais");
  if (e.Saldo(c.De) < *total) return erro(8, "saldo insuficiente para o depósito (%d)", *total);

  e.conta(c.De).Saldo -= *total;
  Acordo a;
  a.ID = novoAcordo(e);
  a.Comprador = c.De;
  a.Provedor = c.Provedor;
  a.Oferta = c.Oferta;
  a.Recurso = c.Recurso;
  a.Unidade = c.Unidade;
  a.PrecoEtapa = c.PrecoEtapa;
  // Records the bond asked for; nothing is held until aceitarAcordo fills CaucaoPresa.
  a.Caucao = c.Caucao;
  a.Deposito = *total;
  a.Estado = "proposto";
  a.CriadoEm = agora;
  a.AceiteAte = somaSat(agora, c.AceiteSeg);
  a.PrazoEtapa = c.PrazoEtapaSeg;
  a.Janela = c.JanelaSeg;
  a.Silencio = c.Silencio;
  a.Etapas.cria();
  a.Etapas.resize(size_t(c.NumEtapas));
  for (Etapa& et : a.Etapas) et.Estado = "pendente";
  const std::string id = a.ID;
  e.Acordos.insere(id, std::move(a));
  return std::nullopt;
}

std::optional<ErroTx> cancelarAcordo(Estado& e, const Corpo& c, int64_t agora) {
  const Acordo* a;
  if (auto r = existe(e, c, a)) return r;
  if (c.De != a->Comprador) return erro(10, "só o comprador cancela");
  // AceiteAte is not checked, so a lapsed proposal can still be cancelled until prazosAcordos
  // expires it; the refund is the same either way.
  if (a->Estado != "proposto") return erro(11, "só um acordo ainda não aceito pode ser cancelado");
  devolveTudo(e, *altera(e.Acordos, c.Acordo), agora, "cancelado");
  return std::nullopt;
}

std::optional<ErroTx> aceitarAcordo(Estado& e, const Corpo& c, int64_t agora) {
  const Acordo* a;
  if (auto r = existe(e, c, a)) return r;
  if (c.De != a->Provedor) return erro(10, "só o provedor aceita");
  if (a->Estado != "proposto" || a->AceiteAte < agora) return erro(11, "acordo não está aberto para aceite");
  if (e.Saldo(c.De) < a->Caucao) return erro(8, "saldo insuficiente para a caução (%d)", a->Caucao);

  Acordo& m = *altera(e.Acordos, c.Acordo);
  if (m.Caucao > 0) e.conta(c.De).Saldo -= m.Caucao;
  m.CaucaoPresa = m.Caucao;
  m.Estado = "ativo";
  m.AtivadoEm = agora;
  // Starts the first stage's clock alone; entregar starts the later ones. Index 0 exists because
  // abrirAcordo demands at least one stage.
  m.Etapas[0].Limite = somaSat(agora, m.PrazoEtapa);
  return std::nullopt;
}

std::optional<ErroTx> entregar(Estado& e, const Corpo& c, int64_t agora) {
  const Acordo* a;
  if (auto r = existe(e, c, a)) return r;
  if (c.De != a->Provedor) return erro(10, "só o provedor entrega");
  if (a->Estado != "ativo") return erro(11, "acordo não está ativo");
  const std::optional<size_t> p = proxima(*a);
  const int64_t devida = p ? int64_t(*p) + 1 : 0;
  if (!p || c.Etapa != devida) return erro(12, "a próxima etapa a entregar é a %d", devida);
  if (c.Compromisso.size() < kMinCompromisso) return erro(7, "compromisso da entrega obrigatório");
  const int64_t limite = a->Etapas[*p].Limite;
  if (limite <= 0 || limite < agora) return erro(13, "prazo da etapa vencido");

  Acordo& m = *altera(e.Acordos, c.Acordo);
  Etapa& et = m.Etapas[*p];
  et.Estado = "entregue";
  et.Compromisso = c.Compromisso;
  et.EntregueEm = agora;
  // The next clock starts at delivery, not at the buyer's approval, so the provider can go on
  // during the review. Delivered at 1000 with a PrazoEtapa of 600, the next stage is due by 1600.
  if (*p + 1 < m.Etapas.size()) m.Etapas[*p + 1].Limite = somaSat(agora, m.PrazoEtapa);
  return std::nullopt;
}

std::optional<ErroTx> aceitarEtapa(Estado& e, const Corpo& c, int64_t agora) {
  size_t i;
  if (auto r = etapaEntregue(e, c, i)) return r;
  Acordo& a = *altera(e.Acordos, c.Acordo);
  paga(e, a, i, agora);
  fechaSeTerminou(e, a, agora);
  return std::nullopt;
}

std::optional<ErroTx> contestar(Estado& e, const Corpo& c, int64_t agora) {
  size_t i;
  if (auto r = etapaEntregue(e, c, i)) return r;
  Acordo& a = *altera(e.Acordos, c.Acordo);
  // Refunds this stage alone: the agreement goes on with the rest, and the bond is not forfeited.
  devolveEtapa(e, a, i, agora, "contestada");
  fechaSeTerminou(e, a, agora);
  return std::nullopt;
}

bool isentoAbrirAcordo(const Estado& e, const Corpo& c) { return propria(e, c.Provedor); }

void prazosAcordos(Estado& e, int64_t agora) {
  // The first function selects and drops empty entries, which is why the second can dereference
  // without a check.
  alteraOnde(
      e.Acordos, [&](std::string_view, const std::optional<Acordo>& a) { return a && venceu(*a, agora); },
      [&](std::string_view, std::optional<Acordo>& a) { vence(e, *a, agora); });
}

}  // namespace nuv
