/*
 * Runs the two-sided vote on proposals: holders weighted by balances frozen at opening, and
 * validators weighted by power. preparaApuracao freezes weights and thresholds into the proposal,
 * votarValidador records validator choices, and quorumTitulares and apuracaoDuplaAprovada judge
 * the counted totals later. The confere functions recheck the same rules on a whole state, so a
 * rule changed in one place must be changed in the other. Protocol 8 is production and has its own
 * floors and budget. Products of weights use 128 bits and no division, so no result depends on
 * rounding.
 */
#include "app/governanca/apuracao.h"

#include "app/base/aritmetica.h"
#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/base/padroes.h"
#include "app/economia/pioneiros.h"
#include "app/governanca/propostas.h"

namespace nuv {

namespace {

using u128 = unsigned __int128;

constexpr size_t kMaxPropostasProducao = 512;
constexpr int64_t kMaxAtivasProducao = 8;
// Total of frozen weights over all stored proposals, not a limit for each one.
constexpr int64_t kMaxPesosProducao = 65536;

bool opcaoValida(std::string_view v) { return v == "sim" || v == "nao" || v == "abstencao"; }

// States that confereApuracaoCreditos accepts only with the recorded delay respected and, in
// production or for a "pioneiro" proposal, with both approvals.
bool contada(const Proposta& p) { return p.Estado == "aprovada" || p.Estado == "aplicada" || p.Estado == "sem_efeito"; }

// Capitals are refused, so a hash has one accepted spelling.
bool hexMinusculo64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The frozen weights of a proposal still being voted: valid addresses, each
// above 0 and within what remains of peso_total.
bool pesosValidos(const Proposta& p, const ApuracaoCreditos& a) {
  // Subtracting from a remainder avoids a sum that could overflow. With a total of 10 and weights
  // 6 and 5, the 5 exceeds the remaining 4 and is refused.
  uint64_t resto = p.PesoTotal;
  for (const auto& [endereco, peso] : a.Pesos) {
    if (!EnderecoValido(endereco) || peso == 0 || peso > resto) return false;
    resto -= peso;
  }
  return true;
}

}  // namespace

// Builds the tally in a local and touches the proposal only at the end, so a refusal leaves p as
// it was.
std::optional<ErroTx> preparaApuracao(const Estado& e, Proposta& p, std::optional<uint64_t> orcamento,
                                      uint64_t deducaoAutor) {
  ApuracaoCreditos a;
  // Production freezes 0 whatever the parameter says; confereApuracaoCreditos rejects anything
  // else under protocol 8.
  a.QuorumBP = e.Protocolo == 8 ? 0 : e.Params.QuorumBP;
  a.AprovacaoBP = e.Params.AprovacaoBP;
  a.AtrasoSeg = e.Params.AtrasoSeg;
  a.Pesos.cria();
  uint64_t soma = 0;
  for (const auto& [endereco, c] : e.Contas) {
    if (!c) continue;
    uint64_t peso = Peso(e, endereco, e.Tempo);
    // Compared before subtracting because the weight is unsigned: a weight of 50 with a deduction
    // of 80 gives 0, and the author is then skipped.
    if (endereco == p.Autor) peso = peso > deducaoAutor ? peso - deducaoAutor : 0;
    if (peso == 0) continue;
    // Tested before the insert and after zero weights are skipped: a budget of 2 admits two
    // holders and refuses at the third one with weight.
    if (orcamento && a.Pesos.size() >= *orcamento)
      return erro(20, "o orçamento de pesos congelados para votação foi atingido");
    a.Pesos.insere(endereco, peso);
    soma = somaSat(soma, peso);
  }
  // The hash covers the exact JSON text of the map, so a change in how maps are written changes
  // it.
  Digest d = sha256(json::paraJson(a.Pesos));
  a.HashPesos = hexMinusculoDe(d.data(), d.size());
  p.PesoTotal = soma;
  p.ApuracaoCreditos = std::move(a);
  return std::nullopt;
}

// One pass over the proposals counts the active ones and subtracts the frozen weights they all
// still hold. With `abertura` the new proposal is counted in advance: 7 active ones leave room for
// it, 8 do not.
std::optional<ErroTx> espacoGovernancaProducao(const Estado& e, bool abertura, uint64_t* restantes) {
  if (e.Propostas.size() + (abertura ? 1 : 0) > kMaxPropostasProducao)
    return erro(20, "o limite de propostas armazenadas foi atingido");
  int64_t ativas = abertura ? 1 : 0;
  // Signed, so that overspending shows as a negative value; it is converted to unsigned only after
  // that has been ruled out.
  int64_t resto = kMaxPesosProducao;
  for (const auto& [id, p] : e.Propostas) {
    if (!p) continue;
    if (p->Estado == "votacao" || p->Estado == "aprovada") ativas++;
    if (p->ApuracaoCreditos) resto -= int64_t(p->ApuracaoCreditos->Pesos.size());
  }
  if (ativas > kMaxAtivasProducao || resto < 0)
    return erro(20, "o orçamento de propostas ativas da governança foi atingido");
  if (restantes) *restantes = uint64_t(resto);
  return std::nullopt;
}

std::optional<ErroTx> votarValidador(Estado& e, const Corpo& c, int64_t agora) {
  const Proposta* p = busca(e.Propostas, c.Proposta);
  // A vote sent exactly at FimVotacao is still accepted.
  if (!p || !p->ApuracaoCreditos || !propostaCritica(e, *p) || p->Estado != "votacao" || p->FimVotacao < agora)
    return erro(21, "não há votação crítica do piloto em curso para esta ação");
  if (!opcaoValida(c.Voto)) return erro(21, "voto: sim, nao ou abstencao");
  const Operador* o = busca(e.Operadores, c.Validador);
  const int64_t* poder = e.Validadores.busca(c.Validador);
  // The sender must be the operator on record, not removed, and the key must have power now.
  if (!o || o->Endereco != c.De || o->Afastado != 0 || !poder || *poder <= 0)
    return erro(21, "a carteira não opera a chave validadora indicada");
  // Stored under the validator key and not the sender, so an account that runs two validators has
  // a vote for each.
  altera(e.Propostas, c.Proposta)->VotosValidadores.insere(c.Validador, VotoValidador{c.De, c.Voto});
  return std::nullopt;
}

bool quorumTitulares(const Proposta& p) {
  if (!p.ApuracaoCreditos) return false;
  const int64_t q = p.ApuracaoCreditos->QuorumBP;
  // Abstentions alone do not meet a quorum of 0.
  if (q == 0) return p.Sim > 0 || p.Nao > 0;
  if (q < 0 || p.PesoTotal == 0) return false;
  // With a quorum of 2000 and a total of 1001, 200 votes give 2000000 against 2002000 and fail,
  // while 201 give 2010000 and pass.
  return (u128(p.Sim) + p.Nao + p.Abstencao) * 10000 >= u128(q) * p.PesoTotal;
}

bool apuracaoDuplaAprovada(const Proposta& p) {
  if (!p.ApuracaoCreditos || p.Sim == 0) return false;
  // Checks that the three totals fit in PesoTotal without adding them, since the sum could wrap.
  if (p.Sim > p.PesoTotal || p.Nao > p.PesoTotal - p.Sim || p.Abstencao > p.PesoTotal - p.Sim - p.Nao) return false;
  if (p.SimValidadores <= 0 || p.SimValidadores > p.PoderValidadores) return false;
  if (!quorumTitulares(p)) return false;
  const int64_t aprovacao = p.ApuracaoCreditos->AprovacaoBP;
  // Abstentions count for the quorum but not here. At 6667, 2 "sim" against 1 "nao" gives 20000
  // against 20001 and is refused.
  if (aprovacao < 0 || u128(p.Sim) * 10000 < (u128(p.Sim) + p.Nao) * u128(aprovacao)) return false;
  // Strictly more than two thirds: of a power of 90, 60 is not enough and 61 is.
  return u128(p.SimValidadores) * 3 > u128(p.PoderValidadores) * 2;
}

// Checks the frozen thresholds first, then the rules of the protocol and of the proposal type, and
// last the weights and votes, which exist only while voting is open.
Status confereApuracaoCreditos(const Estado& e, const Proposta& p) {
  const std::string& id = p.ID;
  const ApuracaoCreditos* a = p.ApuracaoCreditos ? &*p.ApuracaoCreditos : nullptr;
  if (!a || a->QuorumBP < 0 || a->QuorumBP > 10000 || a->AprovacaoBP < 5001 || a->AprovacaoBP > 10000 ||
      a->AtrasoSeg < governancaAtrasoMinimo(e.Protocolo) || a->AtrasoSeg > 2592000 || !hexMinusculo64(a->HashPesos) ||
      p.PesoTotal > e.Emissao)
    return Erro{Formata("proposta %s: parâmetros ou peso de abertura inválidos", id)};

  if (e.Protocolo == 8) {
    // The difference is taken in 128 bits so extreme times cannot overflow; voting must last at
    // least 86400 seconds.
    if (a->QuorumBP != 0 || a->AprovacaoBP < 6667 || __int128(p.FimVotacao) - p.CriadaEm < 86400)
      return Erro{Formata("proposta %s: parâmetros de abertura abaixo dos pisos de produção", id)};
    if (p.Estado != "votacao" && (!p.Votos.empty() || !p.VotosValidadores.empty()))
      return Erro{Formata("proposta %s: votos detalhados preservados após a apuração", id)};
    if (contada(p) && !apuracaoDuplaAprovada(p))
      return Erro{Formata("proposta %s: mudança de produção sem as duas aprovações", id)};
  } else if (a->QuorumBP < 500) {
    return Erro{Formata("proposta %s: quórum de abertura inválido", id)};
  }

  if (p.Tipo == "versao" && (!casa(reVersao(), p.Versao) || !casa(reSha(), p.Sha256)))
    return Erro{Formata("proposta %s: versão ou hash inválidos", id)};

  if (p.Tipo == "pioneiro") {
    if (!dadosVinculoPioneiroValidos(e, p.PioneiroEndereco, p.PioneiroGrupo))
      return Erro{Formata("proposta %s: vínculo de pioneiro inválido", id)};
    if (contada(p) && !apuracaoDuplaAprovada(p))
      return Erro{Formata("proposta %s: vínculo de pioneiro sem as duas aprovações", id)};
    if (p.Estado == "aplicada") {
      // An applied link must be in the pioneer register with the same group.
      const std::string* g = e.Economia->Pioneiros->Grupos.busca(p.PioneiroEndereco);
      if (!g || *g != p.PioneiroGrupo)
        return Erro{Formata("proposta %s: vínculo aplicado diverge do cadastro de pioneiros", id)};
    }
  } else if (!p.PioneiroEndereco.empty() || !p.PioneiroGrupo.empty()) {
    return Erro{Formata("proposta %s: vínculo de pioneiro em tipo incorreto", id)};
  }

  // The delay must be exceeded, not just met: with voting ending at 1000 and a delay of 100,
  // applying at 1100 fails and at 1101 passes.
  if (contada(p) && (__int128(p.AplicarEm) - p.FimVotacao <= a->AtrasoSeg ||
                     (p.Tipo == "versao" && p.AplicarEm < p.AtivarEm)))
    return Erro{Formata("proposta %s: aplicação sem o atraso registrado", id)};

  if (p.Estado != "votacao") {
    // Once voting is over only HashPesos remains of the weights, so the sums and votes below have
    // nothing to be compared with.
    if (!a->Pesos.empty()) return Erro{Formata("proposta %s: pesos de abertura fora de votação", id)};
    return sucesso();
  }
  if (!pesosValidos(p, *a)) return Erro{Formata("proposta %s: pesos de abertura inválidos", id)};
  uint64_t soma = 0;
  for (const auto& [endereco, peso] : a->Pesos) soma += peso;  // bounded by peso_total just above
  if (soma != p.PesoTotal) return Erro{Formata("proposta %s: total de abertura divergente", id)};
  for (const auto& [endereco, voto] : p.Votos) {
    // Each vote must carry precisely the weight frozen for its address; an address without a
    // frozen weight has no vote.
    const uint64_t* congelado = a->Pesos.busca(endereco);
    if (voto.Peso == 0 || !congelado || voto.Peso != *congelado || !opcaoValida(voto.Opcao))
      return Erro{Formata("proposta %s: voto de titular diverge da abertura", id)};
  }
  return sucesso();
}

// QuorumBP must be exactly 0 here, unlike the other parameters, which only have to stay within
// their bounds.
Status confereGovernancaProducao(const Estado& e) {
  const Parametros& p = e.Params;
  if (p.VotacaoSeg < 86400 || p.VotacaoSeg > 2592000 || p.QuorumBP != 0 || p.AprovacaoBP < 6667 || p.Taxa < 1000 ||
      p.DepositoProposta < 10000000 || p.caucaoValidador() < 50000000)
    return Erro{"parâmetros abaixo do piso de governança da produção"};
  // The proposal budget, with no proposal being opened.
  if (auto r = espacoGovernancaProducao(e, false, nullptr)) return Erro{r->Msg};
  return sucesso();
}

}  // namespace nuv
