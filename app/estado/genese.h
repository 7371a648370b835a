// The application state a genesis document carries: written by the commands
// that create a network, read by the application at genesis.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "app/estado/estado.h"
#include "app/base/json/tipos.h"

namespace nuv {

struct AppStateGenese {
  Mapa<uint64_t> contas;
  Lista<std::string> contas_proprias;
  std::optional<EconomiaGenese> economia;
  std::optional<Parametros> params;  // when present it replaces the defaults as a whole
  uint64_t protocolo = 0;

  // Members in sorted key order: the genesis file shows them as written.
  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using A = AppStateGenese;
    return std::tuple{
        campo(&A::contas, "contas"),
        campo(&A::contas_proprias, "contas_proprias"),
        campo(&A::economia, "economia", omiteVazio),
        campo(&A::params, "params", omiteVazio),
        campo(&A::protocolo, "protocolo"),
    };
  }
};

}  // namespace nuv
