// Availability attestations: two independent auditors probe a provider's
// public CPU resource in the same four-hour window and its group earns a
// prize from the pioneer fund.
#pragma once

#include <cstdint>
#include <optional>

#include "app/base/erro.h"
#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

// "atestar_disponibilidade" (protocol 7 only; the dispatch refuses it elsewhere).
std::optional<ErroTx> atestarDisponibilidade(Estado& e, const Corpo& c, int64_t agora);

// Drops the book of a past window and the probes that no longer qualify.
void limpaDisponibilidade(Estado& e, int64_t agora);

// The availability invariant (called at the end of the fund invariant).
Status confereDisponibilidade(const Estado& e);

}  // namespace nuv
