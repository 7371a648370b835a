// Availability attestations: two independent auditors probe a provider's
// public CPU resource in the same four-hour window and its group earns a
// prize from the pioneer fund.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/erro.h"
#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

inline constexpr int64_t kJanelaDisponibilidade = 14400;  // four hours, aligned on UTC

// Start of the window that holds t.
int64_t slotDisponibilidade(int64_t t);

// "disp-" and the SHA-256 of ["grupo",janela].
std::string incentivoIDDisponibilidade(std::string_view grupo, int64_t janela);

// "atestar_disponibilidade" (protocol 7 only; the dispatch refuses it elsewhere).
std::optional<ErroTx> atestarDisponibilidade(Estado& e, const Corpo& c, int64_t agora);

// Schedules the availability prize id for the owner of a resource.
std::optional<ErroTx> agendaDisponibilidade(Estado& e, std::string_view id, const Recurso& r, uint64_t valor,
                                            int64_t agora);

// Drops the book of a past window and the probes that no longer qualify.
void limpaDisponibilidade(Estado& e, int64_t agora);

// The availability invariant (called at the end of the fund invariant).
Status confereDisponibilidade(const Estado& e);

}  // namespace nuv
