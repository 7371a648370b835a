// Demands for bids: buyers post them, providers bid, and maintenance turns
// a closed auction into an agreement or usage sessions.
#pragma once

#include <cstdint>
#include <optional>

#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

std::optional<ErroTx> demandar(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> cobrir(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> cancelarDemanda(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> trocarProvedor(Estado& e, const Corpo& c, int64_t agora);

bool isentoCobrir(const Estado& e, const Corpo& c);

// Closes the demands whose bidding window has passed, in ascending id order.
void prazosDemandas(Estado& e, int64_t agora);

}  // namespace nuv
