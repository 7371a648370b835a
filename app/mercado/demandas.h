// Demands for bids: buyers post them, providers bid, and maintenance turns
// a closed auction into an agreement or usage sessions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// Whether the provider's resource can serve the demand at agora; the first
// rule that fails otherwise.
std::optional<ErroTx> recursoServe(const Estado& e, const Demanda& d, std::string_view provedor,
                                   std::string_view recurso, int64_t agora);
// A copy of the bids, best first: by price (weighted by the bidder's current
// provider points under "nota"), then earlier, then lower address.
std::vector<Lance> ordenaLances(const Estado& e, const Demanda& d);

}  // namespace nuv
