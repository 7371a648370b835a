/*
 * Applies the outcome of the previous block's commit to the validators. Assinaturas maps consensus
 * addresses to keys, sends double signers to punir, updates the absence counts and then splits the
 * fee pool by power among the operators that signed. Fines feed the same pool, e.Taxas, so a fine
 * taken in this call can be paid out in it. That is why punishment comes before payment.
 */
#include "app/governanca/assinaturas.h"

#include "app/base/aritmetica.h"
#include "app/governanca/operadores.h"
#include "app/governanca/propostas.h"

namespace nuv {

namespace {

int64_t tempoAfastamento(const Estado& e, int64_t agora) {
  // Afastado uses 0 for "in service", so production stores at least 1.
  return e.Protocolo == 8 && agora < 2 ? 1 : agora;
}

}  // namespace

void punir(Estado& e, std::string_view chave, int64_t bp, std::string_view motivo, int64_t agora) {
  const int64_t* poderAtual = e.Validadores.busca(chave);
  const int64_t poder = poderAtual ? *poderAtual : 0;
  const Operador* op = busca(e.Operadores, chave);
  // Without an operator there is no bond to fine, but the record still marks the key as removed.
  if (e.Protocolo == 8 && !op && poder > 0) {
    Operador n;
    n.Afastado = tempoAfastamento(e, agora);
    n.Motivo = std::string(motivo);
    e.Operadores.insere(chave, std::move(n));
  } else if (op && op->Afastado == 0) {
    const uint64_t b = uint64_t(std::clamp<int64_t>(bp, 0, 10000));
    // Splitting the bond keeps the product within 64 bits. A bond of 12345 at 500 gives 500 * 1 +
    // 500 * 2345 / 10000 = 617.
    const uint64_t multa = std::min(op->Caucao, b * (op->Caucao / 10000) + b * (op->Caucao % 10000) / 10000);
    Operador& m = *e.Operadores.altera(chave);
    m.Caucao -= multa;
    e.Taxas = somaSat(e.Taxas, multa);
    m.Afastado = tempoAfastamento(e, agora);
    m.Motivo = std::string(motivo);
  }
  if (poder >= 1) {
    __int128 resto = 0;
    for (const auto& [k, p] : e.Validadores)
      if (k != chave) resto += p;
    // The key keeps its power when no other has any, so the set is not left empty.
    if (resto > 0) mudaValidador(e, chave, 0);
  }
}

void Assinaturas(Estado& e, const std::vector<VotoBloco>& votos, const std::vector<std::string>& maConduta,
                 bool temTransacoes, int64_t agora) {
  const Mapa<std::string> chaves = chavesPorEndereco(e);
  for (const std::string& endereco : maConduta) {
    const std::string* chave = chaves.busca(endereco);
    if (chave) punir(e, *chave, 10000, "assinou dois blocos diferentes na mesma altura", agora);
  }

  struct Pago {
    std::string chave;
    int64_t poder;
  };
  std::vector<Pago> pagos;
  uint64_t total = 0;
  const int64_t maximo = e.Params.maxAusencias();
  for (const VotoBloco& v : votos) {
    const std::string* chave = chaves.busca(v.Endereco);
    if (!chave) continue;
    const int64_t* poder = e.Validadores.busca(*chave);
    if (!poder || *poder < 1) continue;
    if (v.Ausente) {
      const int64_t* antes = e.Ausencias.busca(*chave);
      const int64_t n = antes ? *antes : 0;
      if (e.Protocolo == 8) {
        // In production the count stops at the maximum and brings no punishment here.
        if (n < maximo) e.Ausencias.insere(*chave, n + 1);
      } else if (n + 1 >= maximo) {
        // With a maximum of 3, the third absence in a row clears the count and punishes.
        e.Ausencias.apaga(*chave);
        punir(e, *chave, e.Params.multaAusenciaBP(), "ficou fora do ar por muito tempo", agora);
      } else {
        e.Ausencias.insere(*chave, n + 1);
      }
      continue;
    }
    // Any vote not marked absent ends the run, even when Assinou is false.
    if (e.Ausencias.contains(*chave)) e.Ausencias.apaga(*chave);
    const Operador* op = busca(e.Operadores, *chave);
    if (v.Assinou && op && op->Afastado == 0 && v.Poder > 0) {
      pagos.push_back({*chave, v.Poder});
      total = somaSat(total, uint64_t(v.Poder));
    }
  }

  if (!temTransacoes || total == 0 || e.Taxas == 0) return;
  // Shares are taken from the pool as it stood at the start, so they do not depend on the order of
  // payment. Rounding leaves a rest: a pool of 100 over three equal powers pays 33 each and keeps
  // 1.
  const uint64_t f = e.Taxas;
  for (const Pago& p : pagos) {
    const uint64_t w = uint64_t(p.poder);
    // floor(w × F / P), exact in 128 bits.
    const unsigned __int128 parte = (unsigned __int128)w * (f / total) + (unsigned __int128)w * (f % total) / total;
    if (parte == 0 || parte > e.Taxas) continue;
    const uint64_t valor = uint64_t(parte);
    Operador& op = *e.Operadores.altera(p.chave);
    op.Recebido = somaSat(op.Recebido, valor);
    Conta& c = e.conta(op.Endereco);
    c.Saldo = somaSat(c.Saldo, valor);
    e.Taxas -= valor;
  }
}

}  // namespace nuv
