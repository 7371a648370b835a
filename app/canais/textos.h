// Canonical texts shared off the ledger by channel parties, and the channel
// domain that binds every such text to one network.
#pragma once

#include <string>
#include <string_view>

#include "app/base/erro.h"
#include "app/base/interface_motor.h"

namespace nuv {

// A non-empty text of printable ASCII without space, double quote or
// backslash.
bool tokenCanal(std::string_view s);

// The channel domain of a network, from its genesis: 64 lowercase hex digits.
Resultado<std::string> dominioCanais(const motor::PedidoInitChain& genese);

// A JSON value re-encoded with sorted members, numbers as their literal text
// and strings escaped as the ledger writes them; text after the value is an
// error with `aposValor`.
Resultado<std::string> jsonCanonico(std::string_view texto, std::string_view aposValor);

}  // namespace nuv
