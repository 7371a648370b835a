/*
 * Checks and charges the fee that transactions share, and moves that fee with congestion.
 * confereCobranca is the read-only check before a transaction enters the pool; cobra checks again
 * at execution, because balance and nonce may have changed since, and then writes. ajustaTaxa
 * stores the congestion fee that taxa reads afterwards.
 */
#include "app/nucleo/admissao.h"

#include <algorithm>

#include "app/base/aritmetica.h"

namespace nuv {

namespace {

bool protocoloCincoAOito(uint64_t p) { return p >= 5 && p <= 8; }

}  // namespace

uint64_t taxa(const Estado& e) { return std::max(e.Params.Taxa, e.TaxaAtual); }

std::optional<ErroTx> restricaoProducao(const Estado& e, const Corpo& c) {
  if (e.Protocolo != 8 || !e.Economia) return std::nullopt;
  if (e.Economia->Pioneiros) {
    // An empty sale wallet names nobody (and must not match an empty `para`).
    const std::string& venda = e.Economia->Pioneiros->CarteiraVenda;
    if (!venda.empty() && (c.De == venda || (c.Tipo == "transferir" && c.Para == venda)))
      return erro(86, "a carteira de venda está aguardando liquidação verificada por consenso");
  }
  if (c.Tipo == "atestar_disponibilidade")
    return erro(86, "recompensas aguardam ativação no protocolo de produção");
  return std::nullopt;
}

std::optional<ErroTx> confereCobranca(const Estado& e, const Corpo& c, uint64_t fee) {
  const Conta* conta = e.contaSe(c.De);
  if (!conta || conta->Saldo < fee) return erro(4, "sem saldo para a taxa (%d)", fee);
  // Any later nonce enters the pool, so a client may queue ahead.
  if (c.Nonce <= conta->Nonce) return erro(5, "nonce repetido (esperado > %d)", conta->Nonce);
  return validade(c, e.Tempo);
}

std::optional<ErroTx> cobra(Estado& e, const Corpo& c, uint64_t fee, int64_t agora) {
  const Conta* atual = e.contaSe(c.De);
  if (!atual || atual->Saldo < fee) return erro(4, "sem saldo para a taxa (%d)", fee);
  const uint64_t esperado = atual->Nonce + 1;
  // Stricter than confereCobranca: with a stored nonce of 4, both 5 and 9 may enter the pool, but
  // only 5 executes now.
  if (c.Nonce != esperado) return erro(5, "nonce fora de ordem (esperado %d)", esperado);
  if (auto r = validade(c, agora)) return r;

  // From here on the charge stays, whatever the handler answers.
  Conta& conta = e.conta(c.De);
  conta.Nonce = c.Nonce;
  conta.Saldo -= fee;
  e.Taxas = somaSat(e.Taxas, fee);
  // Under these protocols only the time of last use is kept; the usage periods do not move.
  if (protocoloCincoAOito(e.Protocolo)) {
    conta.Ultimo = agora;
  } else {
    registraUso(conta, agora, fee);
  }
  return std::nullopt;
}

void ajustaTaxa(Estado& e, uint64_t n) {
  const uint64_t base = e.Params.Taxa;
  uint64_t atual = std::max(base, e.TaxaAtual);
  // From 50 to 200 transactions the fee holds. With a base of 1000, a block of 201 raises it by an
  // eighth to 1125; a block of 49 then takes off 140, and the base stops the fall at 1000. A rise
  // that would overflow or pass the cap is skipped.
  if (n > 200) {
    const uint64_t passo = std::max<uint64_t>(atual / 8, 1);
    if (auto maior = soma(atual, passo); maior && *maior <= kTaxaMaxima) atual = *maior;
  } else if (n < 50 && atual > base) {
    const uint64_t passo = atual / 8;
    // Below 8 an eighth rounds to 0 and the fee would never come down, so it drops straight to the
    // base.
    if (passo == 0) {
      atual = base;
    } else {
      atual = std::max(atual - passo, base);
    }
  }
  // Zero stands for "no congestion", so a later change of the base fee takes effect without an old
  // value in the way.
  e.TaxaAtual = atual > base ? atual : 0;
}

void registraUso(Conta& c, int64_t agora, uint64_t taxa) {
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
