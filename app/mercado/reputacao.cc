/*
 * Counts payments, contests and failures on the accounts involved and turns them into scores. The
 * recording functions create a missing record and add with saturation, so a full counter stays at
 * its maximum instead of wrapping to zero. The score functions only read, so asking for a score
 * creates nothing.
 */
#include "app/mercado/reputacao.h"

#include <algorithm>

#include "app/base/aritmetica.h"

namespace nuv {

namespace {

// The counters are unsigned 64-bit; the score is computed exactly in 128
// bits so that no counter value can wrap the divisor to zero.
using u128 = unsigned __int128;

// Rounds down. With 8 payments and one failure, contra is 2 and the score is 900 / 12 = 75;
// without counts it is 100 / 2 = 50. The 2 in the divisor keeps the result below 100.
uint64_t pontos(u128 pagas, u128 contra) { return uint64_t((100 * pagas + 100) / (pagas + contra + 2)); }

const Rep* repDe(const Estado& e, std::string_view endereco) {
  const Conta* c = e.contaSe(endereco);
  return c && c->Rep ? &*c->Rep : nullptr;
}

Rep& rep(Conta& c) {
  if (!c.Rep) c.Rep.emplace();
  return *c.Rep;
}

}  // namespace

uint64_t PontosProvedor(const Rep* r) {
  if (!r) return 50;
  return pontos(r->PagasProv, 2 * u128(r->FalhasProv) + r->ContestProv);
}

uint64_t PontosComprador(const Rep* r) {
  if (!r) return 50;
  return pontos(r->PagasComp, r->ContestComp);
}

uint64_t PontosProvedor(const Estado& e, std::string_view endereco) { return PontosProvedor(repDe(e, endereco)); }
uint64_t PontosComprador(const Estado& e, std::string_view endereco) { return PontosComprador(repDe(e, endereco)); }

void parceiro(Rep& r, std::string_view x) {
  Lista<std::string> nova;
  nova.cria();
  nova.emplace_back(x);
  for (const auto& p : r.Parceiros) {
    // A partner already listed moves to the front without a duplicate; a new one pushes the last
    // entry off a full list.
    if (nova.size() >= kMaxParceiros) break;
    if (p != x) nova.push_back(p);
  }
  r.Parceiros = std::move(nova);
}

void registraPagamento(Estado& e, std::string_view provedor, std::string_view comprador, uint64_t valor) {
  Rep& p = rep(e.conta(provedor));
  p.PagasProv = somaSat(p.PagasProv, uint64_t(1));
  p.RecebidoProv = somaSat(p.RecebidoProv, valor);
  parceiro(p, comprador);
  // The provider's record is finished before this call, which may create an account, so p is not
  // used after it.
  Rep& b = rep(e.conta(comprador));
  b.PagasComp = somaSat(b.PagasComp, uint64_t(1));
  b.PagoComp = somaSat(b.PagoComp, valor);
  parceiro(b, provedor);
}

void registraContestacao(Estado& e, std::string_view provedor, std::string_view comprador) {
  Rep& p = rep(e.conta(provedor));
  p.ContestProv = somaSat(p.ContestProv, uint64_t(1));
  Rep& b = rep(e.conta(comprador));
  b.ContestComp = somaSat(b.ContestComp, uint64_t(1));
}

void registraFalha(Estado& e, std::string_view provedor) {
  Rep& p = rep(e.conta(provedor));
  p.FalhasProv = somaSat(p.FalhasProv, uint64_t(1));
}

}  // namespace nuv
