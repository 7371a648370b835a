#include "app/acordos.h"

namespace nuv {

namespace {

// The counters are unsigned 64-bit; the score is computed exactly in 128
// bits so that no counter value can wrap the divisor to zero.
using u128 = unsigned __int128;

uint64_t pontos(u128 pagas, u128 contra) { return uint64_t((100 * pagas + 100) / (pagas + contra + 2)); }

}  // namespace

uint64_t PontosProvedor(const Rep* r) {
  if (!r) return 50;
  return pontos(r->PagasProv, 2 * u128(r->FalhasProv) + r->ContestProv);
}

uint64_t PontosComprador(const Rep* r) {
  if (!r) return 50;
  return pontos(r->PagasComp, r->ContestComp);
}

}  // namespace nuv
