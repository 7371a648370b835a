// The invariants every state must satisfy: a supported protocol with sound
// governance settings, no empty map entries, keys that agree with their
// records, real own wallets, and money that is conserved.
#pragma once

#include <optional>
#include <string_view>

#include "app/base/erro.h"
#include "app/estado/estado.h"
#include "app/base/texto.h"

namespace nuv {

// Nothing when every invariant holds, else the first violation found.
Status ConfereInvariantes(const Estado& e);

// Nothing when every entry of the map holds a record, else
// "<nome>[<key quoted>] é nulo" for the first empty entry in key order.
template <class T>
Status confereNaoNulos(std::string_view nome, const Mapa<std::optional<T>>& m) {
  for (const auto& [k, v] : m)
    if (!v) return Erro{Formata("%s[%q] é nulo", nome, k)};
  return sucesso();
}

}  // namespace nuv
