// Payment channels: a provider's price rule, channels opened from terms
// both parties signed, settled with cumulative receipts, closed after their
// window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/base/erro.h"
#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

std::optional<ErroTx> definirRegraCanal(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> abrirCanal(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> liquidarCanal(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> fecharCanal(Estado& e, const Corpo& c, int64_t agora);

bool isentoDefinirRegraCanal(const Estado& e, const Corpo& c);
bool isentoAbrirCanal(const Estado& e, const Corpo& c);
bool isentoCanal(const Estado& e, const Corpo& c);  // liquidar_canal, fechar_canal

// The channel a transaction names in its event: for "abrir_canal" the id
// inside its terms when they parse, otherwise the body's `canal`.
std::string canalDoEvento(const Corpo& c);

// Channel deadlines, then rules whose resource is gone.
void prazosCanais(Estado& e, int64_t agora);

// Consistency of a stored rule and of a stored channel (their signatures
// are checked by confereProvasCanais only).
Status confereRegraCanal(const Estado& e, const RegraCanal& r);
Status confereCanal(const Estado& e, const Canal& c);
// The signatures of every channel's terms and last receipt.
Status confereProvasCanais(const Estado& e);

}  // namespace nuv
