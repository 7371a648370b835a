// The table of the 38 transaction kinds and what needs it: the fee a body
// pays (own wallets are exempt per kind), admission to the pool, execution
// in a block and the dispatch to each kind's handler.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

// A handler: checks everything, then changes the state.
using Manipulador = std::optional<ErroTx> (*)(Estado&, const Corpo&, int64_t agora);
// True when an own-wallet sender pays no fee for this body.
using CondicaoIsencao = bool (*)(const Estado&, const Corpo&);

struct TipoTransacao {
  std::string_view tipo;
  Manipulador manipulador;
  CondicaoIsencao isencao;  // nullptr: never free
  // The handler receives the time of the last committed block instead of
  // the current block time.
  bool tempoDoCommit = false;
};

// The 38 kinds, in the order of the kinds table.
std::span<const TipoTransacao> TiposTransacao();
const TipoTransacao* tipoTransacao(std::string_view tipo);

// The fee this body pays: 0 or taxa(e).
uint64_t taxaPara(const Estado& e, const Corpo& c);

// Admission on the committed state; changes nothing.
std::optional<ErroTx> PreConfere(const Estado& e, const Corpo& c);

// Execution on the block's working state: checks, charges fee and nonce,
// records usage, then runs the handler (whose refusal keeps the charge).
std::optional<ErroTx> aplica(Estado& e, const Corpo& c, int64_t agora, int64_t tempoCommit);
// aplica with the state's own Tempo as the time of the last committed block.
std::optional<ErroTx> Aplica(Estado& e, const Corpo& c, int64_t agora);

// Runs the handler of c.Tipo.
std::optional<ErroTx> opera(Estado& e, const Corpo& c, int64_t agora, int64_t tempoCommit);

}  // namespace nuv
