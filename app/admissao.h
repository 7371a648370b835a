// Admission to the pool, execution in a block, dispatch by kind, and fees.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/estado.h"
#include "app/transacao.h"

namespace nuv {

// A handler: checks everything, then changes the state.
using Manipulador = std::optional<ErroTx> (*)(Estado&, const Corpo&, int64_t agora);
// True when an own-wallet sender pays no fee for this body.
using CondicaoIsencao = bool (*)(const Estado&, const Corpo&);

struct TipoTransacao {
  std::string_view tipo;
  Manipulador manipulador;  // nullptr: the kind is not handled yet ("tipo desconhecido")
  CondicaoIsencao isencao;  // nullptr: never free
  // The handler receives the time of the last committed block instead of
  // the current block time.
  bool tempoDoCommit = false;
};

// The 38 kinds, in the order of the kinds table.
std::span<const TipoTransacao> TiposTransacao();
const TipoTransacao* tipoTransacao(std::string_view tipo);

// The current fee: the greater of the base fee and the congestion fee.
uint64_t taxa(const Estado& e);
// The fee this body pays: 0 or taxa(e).
uint64_t taxaPara(const Estado& e, const Corpo& c);

// Refusals of the production protocol (sale wallet, availability rewards).
std::optional<ErroTx> restricaoProducao(const Estado& e, const Corpo& c);

// Admission on the committed state; changes nothing.
std::optional<ErroTx> PreConfere(const Estado& e, const Corpo& c);

// Execution on the block's working state: checks, charges fee and nonce,
// records usage, then runs the handler (whose refusal keeps the charge).
std::optional<ErroTx> aplica(Estado& e, const Corpo& c, int64_t agora, int64_t tempoCommit);
// aplica with the state's own Tempo as the time of the last committed block.
std::optional<ErroTx> Aplica(Estado& e, const Corpo& c, int64_t agora);

// Runs the handler of c.Tipo.
std::optional<ErroTx> opera(Estado& e, const Corpo& c, int64_t agora, int64_t tempoCommit);

// Congestion adjustment at the end of a block of n transactions.
void ajustaTaxa(Estado& e, uint64_t n);

// Usage bookkeeping of 30-day periods: fees paid in the current and in the
// previous period.
void registraUso(Conta& c, int64_t agora, uint64_t taxa);

inline constexpr int64_t kPeriodoUso = 2592000;  // 30 days
inline constexpr uint64_t kTaxaMaxima = 1000000000000000ull;  // 10^15

}  // namespace nuv
