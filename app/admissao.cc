/*
 * Decides whether a transaction may enter the pool, charges and runs it inside a block, and moves
 * the congestion fee between blocks. PreConfere and aplica both begin with the production refusals
 * and the fee from taxaPara, but only aplica changes the state: nonce, balance and collected fees
 * first, then usage, then the handler through opera. One table by kind supplies both the handler
 * and the fee exemption. ajustaTaxa writes the TaxaAtual that taxa reads for later transactions.
 */
#include "app/admissao.h"

#include <algorithm>
#include <array>

#include "app/aritmetica.h"
#include "app/registros.h"

namespace nuv {

namespace {

bool propria(const Estado& e, std::string_view endereco) { return e.RedePropria.contains(endereco); }

// The record under id, or nullptr when there is none (or the entry is null).
template <class T>
const T* busca(const Mapa<std::optional<T>>& m, std::string_view id) {
  auto it = m.find(id);
  if (it == m.end() || !it->second) return nullptr;
  return &*it->second;
}

// Handlers that need no clock.
template <std::optional<ErroTx> (*F)(Estado&, const Corpo&)>
std::optional<ErroTx> semTempo(Estado& e, const Corpo& c, int64_t) {
  return F(e, c);
}

// Fee exemptions of own-wallet senders, by kind. The sender is already
// known to be own when these run.
bool sempre(const Estado&, const Corpo&) { return true; }

// taxaPara has already found the sender to be own, so a transfer is free only when both ends are
// own wallets.
bool isentoTransferir(const Estado& e, const Corpo& c) { return propria(e, c.Para); }

// A group that is not found gives false, so the sender pays the ordinary fee; the same holds for
// the other exemptions that look up a record.
bool isentoMembro(const Estado& e, const Corpo& c) {
  const Grupo* g = busca(e.Grupos, c.Grupo);
  return g && propria(e, g->Dono) && propria(e, c.Para);
}

bool isentoGrupo(const Estado& e, const Corpo& c) {
  const Grupo* g = busca(e.Grupos, c.Grupo);
  return g && propria(e, g->Dono);
}

// Without an id the own-wallet sender pays nothing; with an id, only the owner of that existing
// resource is exempt.
bool isentoRegistrarRecurso(const Estado& e, const Corpo& c) {
  if (c.Recurso.empty()) return true;
  const Recurso* r = busca(e.Recursos, c.Recurso);
  return r && r->Dono == c.De;
}

bool isentoRemoverRecurso(const Estado& e, const Corpo& c) {
  const Recurso* r = busca(e.Recursos, c.Recurso);
  return r && r->Dono == c.De;
}

bool isentoAbrirSessao(const Estado& e, const Corpo& c) {
  const Recurso* r = busca(e.Recursos, c.Recurso);
  return r && propria(e, r->Dono);
}

// Both parties must be own wallets and the sender must be one of them; an own wallet outside the
// session still pays.
bool isentoSessao(const Estado& e, const Corpo& c) {
  const Sessao* s = busca(e.Sessoes, c.Sessao);
  return s && propria(e, s->Provedor) && propria(e, s->Consumidor) &&
         (c.De == s->Provedor || c.De == s->Consumidor);
}

bool isentoAbrirAcordo(const Estado& e, const Corpo& c) { return propria(e, c.Provedor); }

bool isentoCobrir(const Estado& e, const Corpo& c) {
  const Demanda* d = busca(e.Demandas, c.Demanda);
  return d && propria(e, d->Comprador);
}

// Relies on the Interno mark of the channel instead of testing both parties against the own
// wallets again.
bool isentoCanal(const Estado& e, const Corpo& c) {
  const Canal* k = busca(e.Canais, c.Canal);
  return k && k->Interno && (c.De == k->Provedor || c.De == k->Consumidor);
}

bool isentoRevogarPolitica(const Estado& e, const Corpo& c) {
  const PoliticaApp* p = busca(e.PoliticasApps, c.AppID);
  return p && p->Dono == c.De;
}

// Dispatch table. A kind whose area is not built yet has no handler and is
// refused as unknown; the area plugs its handler in here. The exemptions of
// "abrir_canal", "definir_regra_canal" and "definir_politica_app" depend on
// parsing their canonical texts and come with those parsers.
constexpr std::array<TipoTransacao, 38> kTipos{{
    {"transferir", &semTempo<transferir>, &isentoTransferir},
    {"gravar", &gravar, nullptr},
    {"apagar_registro", &semTempo<apagarRegistro>, nullptr},
    {"registrar_recurso", nullptr, &isentoRegistrarRecurso},
    {"remover_recurso", nullptr, &isentoRemoverRecurso},
    {"criar_grupo", nullptr, &sempre},
    {"convidar", nullptr, &isentoMembro},
    {"aceitar_convite", nullptr, &isentoGrupo},
    {"sair_grupo", nullptr, &isentoGrupo},
    {"remover_membro", nullptr, &isentoMembro},
    {"tornar_admin", nullptr, &isentoMembro},
    {"abrir_sessao", nullptr, &isentoAbrirSessao},
    {"recarregar_sessao", nullptr, &isentoSessao},
    {"cobrar", nullptr, &isentoSessao},
    {"fechar_sessao", nullptr, &isentoSessao},
    {"abrir_acordo", nullptr, &isentoAbrirAcordo},
    {"cancelar_acordo", nullptr, nullptr},
    {"aceitar_acordo", nullptr, nullptr},
    {"entregar", nullptr, nullptr},
    {"aceitar_etapa", nullptr, nullptr},
    {"contestar", nullptr, nullptr},
    {"demandar", nullptr, nullptr},
    {"cobrir", nullptr, &isentoCobrir},
    {"cancelar_demanda", nullptr, nullptr},
    {"trocar_provedor", nullptr, nullptr},
    {"definir_regra_canal", nullptr, nullptr},
    {"abrir_canal", nullptr, nullptr},
    {"liquidar_canal", nullptr, &isentoCanal},
    {"fechar_canal", nullptr, &isentoCanal},
    {"definir_politica_app", nullptr, nullptr},
    {"revogar_politica_app", nullptr, &isentoRevogarPolitica},
    {"propor", nullptr, nullptr},
    {"votar", nullptr, nullptr},
    {"renunciar_voto", nullptr, nullptr},
    {"votar_validador", nullptr, nullptr},
    {"vincular_validador", nullptr, nullptr},
    {"retirar_caucao", nullptr, nullptr, true},
    {"atestar_disponibilidade", nullptr, nullptr},
}};

bool protocoloCincoAOito(uint64_t p) { return p >= 5 && p <= 8; }

}  // namespace

std::span<const TipoTransacao> TiposTransacao() { return kTipos; }

// The pointer leads into the constant table, so it stays valid for the whole run. The search is
// linear and compares exact text.
const TipoTransacao* tipoTransacao(std::string_view tipo) {
  for (const auto& t : kTipos)
    if (t.tipo == tipo) return &t;
  return nullptr;
}

// A TaxaAtual of 0 means no congestion, and the maximum then falls back to the base fee.
uint64_t taxa(const Estado& e) { return std::max(e.Params.Taxa, e.TaxaAtual); }

uint64_t taxaPara(const Estado& e, const Corpo& c) {
  // Unknown kinds and kinds with a null exemption fall through to the full fee, even for own
  // wallets.
  if (propria(e, c.De)) {
    const TipoTransacao* t = tipoTransacao(c.Tipo);
    if (t && t->isencao && t->isencao(e, c)) return 0;
  }
  return taxa(e);
}

std::optional<ErroTx> restricaoProducao(const Estado& e, const Corpo& c) {
  if (e.Protocolo != 8 || !e.Economia) return std::nullopt;
  if (e.Economia->Pioneiros) {
    // An empty sale wallet names nobody (and must not match an empty `para`).
    const std::string& venda = e.Economia->Pioneiros->CarteiraVenda;
    // The sale wallet is barred as sender of every kind, but as recipient only in "transferir".
    if (!venda.empty() && (c.De == venda || (c.Tipo == "transferir" && c.Para == venda)))
      return erro(86, "a carteira de venda está aguardando liquidação verificada por consenso");
  }
  if (c.Tipo == "atestar_disponibilidade")
    return erro(86, "recompensas aguardam ativação no protocolo de produção");
  return std::nullopt;
}

std::optional<ErroTx> PreConfere(const Estado& e, const Corpo& c) {
  if (auto r = restricaoProducao(e, c)) return r;
  const uint64_t t = taxaPara(e, c);
  auto it = e.Contas.find(c.De);
  // An exempt sender has t = 0 and passes the balance test with nothing in the account, but the
  // account itself must still exist.
  if (it == e.Contas.end() || !it->second || it->second->Saldo < t) return erro(4, "sem saldo para a taxa (%d)", t);
  // Any later nonce enters the pool, so a client may queue ahead.
  if (c.Nonce <= it->second->Nonce) return erro(5, "nonce repetido (esperado > %d)", it->second->Nonce);
  // Validity is judged at the committed time here and at the block time in aplica, so an admitted
  // transaction can still be refused in its block.
  return validade(c, e.Tempo);
}

std::optional<ErroTx> aplica(Estado& e, const Corpo& c, int64_t agora, int64_t tempoCommit) {
  // The admission checks run again because earlier transactions of the block may have changed the
  // balance, the nonce or the fee exemption.
  if (auto r = restricaoProducao(e, c)) return r;
  const uint64_t t = taxaPara(e, c);
  auto it = e.Contas.find(c.De);
  if (it == e.Contas.end() || !it->second || it->second->Saldo < t) return erro(4, "sem saldo para a taxa (%d)", t);
  Conta& conta = *it->second;
  const uint64_t esperado = conta.Nonce + 1;
  // Execution takes only the next nonce: with 7 on the account, 8 runs, while 9 passes PreConfere
  // but is refused here without a charge.
  if (c.Nonce != esperado) return erro(5, "nonce fora de ordem (esperado %d)", esperado);
  if (auto r = validade(c, agora)) return r;

  // From here on the charge stays, whatever the handler answers.
  conta.Nonce = c.Nonce;
  // Cannot wrap below zero, since a balance under t was refused above.
  conta.Saldo -= t;
  e.Taxas = somaSat(e.Taxas, t);
  // Protocols 5 to 8 record only the time of last use; the others also keep the fees per period,
  // and registraUso sets Ultimo itself.
  if (protocoloCincoAOito(e.Protocolo)) {
    conta.Ultimo = agora;
  } else {
    registraUso(conta, agora, t);
  }
  return opera(e, c, agora, tempoCommit);
}

std::optional<ErroTx> Aplica(Estado& e, const Corpo& c, int64_t agora) { return aplica(e, c, agora, e.Tempo); }

std::optional<ErroTx> opera(Estado& e, const Corpo& c, int64_t agora, int64_t tempoCommit) {
  const TipoTransacao* t = tipoTransacao(c.Tipo);
  // Outside protocols 5 to 8 this kind gets the same answer as one that is not in the table.
  if (!t || (t->tipo == "votar_validador" && !protocoloCincoAOito(e.Protocolo)))
    return erro(6, "tipo desconhecido: %q", c.Tipo);
  if (t->tipo == "atestar_disponibilidade" && e.Protocolo != 7)
    return erro(86, "incentivo de disponibilidade fora do protocolo");
  if (!t->manipulador) return erro(6, "tipo desconhecido: %q", c.Tipo);
  return t->manipulador(e, c, t->tempoDoCommit ? tempoCommit : agora);
}

void ajustaTaxa(Estado& e, uint64_t n) {
  const uint64_t base = e.Params.Taxa;
  // Starts from the base when TaxaAtual is 0 or lies below it.
  uint64_t atual = std::max(base, e.TaxaAtual);
  if (n > 200) {
    // The step is an eighth but at least 1, so small fees can still rise: 800 goes to 900, and 5
    // goes to 6.
    const uint64_t passo = std::max<uint64_t>(atual / 8, 1);
    // On overflow or past kTaxaMaxima the fee stays where it is; it is not raised to the cap.
    if (auto maior = soma(atual, passo); maior && *maior <= kTaxaMaxima) atual = *maior;
  } else if (n < 50 && atual > base) {
    // The fall is also an eighth and stops at the base: 900 over a base of 800 would give 788, so
    // it becomes 800. Below 8 the step is zero and the fee drops straight to the base, since it
    // could not fall otherwise. Blocks of 50 to 200 transactions leave the fee alone.
    const uint64_t passo = atual / 8;
    if (passo == 0) {
      atual = base;
    } else {
      atual = std::max(atual - passo, base);
    }
  }
  // Back at the base, 0 is stored, so that taxa follows Params.Taxa directly.
  e.TaxaAtual = atual > base ? atual : 0;
}

void registraUso(Conta& c, int64_t agora, uint64_t taxa) {
  // Periods are counted from time zero: 5184000 lies in period 2. An account last used in period 1
  // then passes its current sum to UsoAnterior, while one last used in period 0 gets 0 there.
  const int64_t p = agora / kPeriodoUso;
  if (c.UsoP < p) {
    // The period rolls lazily, at the account's next transaction.
    c.UsoAnterior = p == c.UsoP + 1 ? c.UsoAtual : 0;
    c.UsoAtual = 0;
    c.UsoP = p;
  }
  c.UsoAtual = somaSat(c.UsoAtual, taxa);
  c.Ultimo = agora;
}

}  // namespace nuv
