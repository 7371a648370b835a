// Protocol numbers and the chain ids and application versions they require.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/base/erro.h"

namespace nuv {

inline constexpr std::string_view kRedeProducao = "nuv-mainnet-1";

// The chain-id prefix of a pilot protocol (5, 6, 7), empty for the others.
std::string_view PrefixoRedePiloto(uint64_t protocolo);

// Whether a genesis with this chain id, declared protocol and engine
// application version may run under this program.
Status ConfereProtocoloGenese(std::string_view chain_id, uint64_t protocolo, uint64_t versao_app);

}  // namespace nuv
