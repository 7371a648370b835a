// The fee and the sender's bookkeeping that every transaction kind shares:
// the current fee, its congestion adjustment, the 30-day usage periods, the
// production protocol's refusals and the charge itself. Which kinds are free
// for own wallets, and the dispatch to a kind's handler, sit a layer above,
// with the table of kinds.
#pragma once

#include <cstdint>
#include <optional>

#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

// The current fee: the greater of the base fee and the congestion fee.
uint64_t taxa(const Estado& e);

// Refusals of the production protocol (sale wallet, availability rewards).
std::optional<ErroTx> restricaoProducao(const Estado& e, const Corpo& c);

// Steps 2 to 6 of executing a transaction whose fee is `fee`: the balance
// covers the fee, the nonce is the next one, the deadline holds; then the fee
// is charged, the nonce advanced and the usage recorded. After it succeeds
// the charge stays whatever the handler answers.
std::optional<ErroTx> cobra(Estado& e, const Corpo& c, uint64_t fee, int64_t agora);

// Steps 2 to 4 of admission on the committed state; changes nothing.
std::optional<ErroTx> confereCobranca(const Estado& e, const Corpo& c, uint64_t fee);

// Congestion adjustment at the end of a block of n transactions.
void ajustaTaxa(Estado& e, uint64_t n);

// Usage bookkeeping of 30-day periods: fees paid in the current and in the
// previous period.
void registraUso(Conta& c, int64_t agora, uint64_t taxa);

// True when the address is one of the network's own wallets.
inline bool propria(const Estado& e, std::string_view endereco) { return e.RedePropria.contains(endereco); }

inline constexpr int64_t kPeriodoUso = 2592000;  // 30 days
inline constexpr uint64_t kTaxaMaxima = 1000000000000000ull;  // 10^15

}  // namespace nuv
