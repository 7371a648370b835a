// A paid data record, stored under "<owner address>/<key>".
#pragma once

#include <cstdint>
#include <string>

#include "app/base/json/tipos.h"

namespace nuv {

// Holds one stored entry with its owner, key, content, lifetime and amount paid, and gives its
// JSON form.
struct Registro {
  std::string Dono;
  std::string Chave;
  std::string Dados;
  int64_t Criado = 0;
  int64_t Expira = 0;  // 0: perpetual
  uint64_t Pago = 0;

  // Nothing is omitted when empty: a perpetual record shows "expira" as an explicit 0.
  static constexpr auto campos() {
    using json::campo;
    return std::tuple{
        campo(&Registro::Dono, "dono"),     campo(&Registro::Chave, "chave"),   campo(&Registro::Dados, "dados"),
        campo(&Registro::Criado, "criado"), campo(&Registro::Expira, "expira"), campo(&Registro::Pago, "pago"),
    };
  }
  bool operator==(const Registro&) const = default;
};

}  // namespace nuv
