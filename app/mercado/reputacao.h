// Reputation: the counters every payment, contest and failure leaves on the
// accounts involved, and the two scores derived from them.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/estado/estado.h"

namespace nuv {

// Provider and buyer scores of a reputation record; 50 without one.
// A failure weighs twice a contest; a fresh record scores 50, never 100.
uint64_t PontosProvedor(const Rep* r);
uint64_t PontosComprador(const Rep* r);
// The same for an address (50 without account or record).
uint64_t PontosProvedor(const Estado& e, std::string_view endereco);
uint64_t PontosComprador(const Estado& e, std::string_view endereco);

// The partner rule: x first, then the old entries other than x, at most 32.
void parceiro(Rep& r, std::string_view x);

// A payment of `valor` from buyer to provider (a paid stage or a session
// charge with a cost): counted on both records, each one the other's
// newest partner. Accounts and records are created when missing, the
// provider's first.
void registraPagamento(Estado& e, std::string_view provedor, std::string_view comprador, uint64_t valor);

// A contested stage: counted against the provider, then on the buyer.
void registraContestacao(Estado& e, std::string_view provedor, std::string_view comprador);
// A missed delivery deadline, once per failed agreement.
void registraFalha(Estado& e, std::string_view provedor);

inline constexpr size_t kMaxParceiros = 32;

}  // namespace nuv
