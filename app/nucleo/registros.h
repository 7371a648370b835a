// Transfers and paid data records. Each handler checks everything before it
// changes anything; the fee was charged before it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

// "transferir": `valor` from the sender to `para`.
std::optional<ErroTx> transferir(Estado& e, const Corpo& c);

// "gravar": writes `dados` under `chave` for `dias` days or for good.
std::optional<ErroTx> gravar(Estado& e, const Corpo& c, int64_t agora);

// "apagar_registro": removes the sender's record `chave`; nothing is refunded.
std::optional<ErroTx> apagarRegistro(Estado& e, const Corpo& c);

// The map key of a record: owner address, "/", key.
std::string chaveRegistro(std::string_view dono, std::string_view chave);

inline constexpr uint64_t kValorMaximo = 1000000000000000ull;  // 10^15
inline constexpr int64_t kMaxDiasRegistro = 3650;

}  // namespace nuv
