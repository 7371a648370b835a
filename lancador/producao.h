// The production ceremony's manifest and checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/base/erro.h"
#include "app/base/json/tipos.h"
#include "app/estado/economia.h"
#include "motor/motor.h"

namespace nuv::lancador {

// One operator of the production network.
struct ValidadorProducao {
  std::string operador;
  std::string chave_publica;  // strict standard base64 of the Ed25519 key
  static constexpr auto campos() {
    using json::campo;
    return std::tuple{campo(&ValidadorProducao::operador, "operador"),
                      campo(&ValidadorProducao::chave_publica, "chave_publica")};
  }
};

// The public manifest the operators agree on.
struct ManifestoProducao {
  std::string genesis_time;
  Mapa<uint64_t> contas;
  std::optional<EconomiaGenese> economia;
  Lista<ValidadorProducao> validadores;
  static constexpr auto campos() {
    using json::campo;
    using M = ManifestoProducao;
    return std::tuple{campo(&M::genesis_time, "genesis_time"), campo(&M::contas, "contas"),
                      campo(&M::economia, "economia"), campo(&M::validadores, "validadores")};
  }
};

// RFC 3339 time to Unix seconds and nanoseconds.
bool LeRfc3339(std::string_view t, int64_t* segundos, int32_t* nanos);

// The 32 bytes of a key in strict standard base64 (fill characters required,
// no stray bits), or an error.
Resultado<std::string> ChaveBase64Estrita(std::string_view b64);

// The production genesis document of a manifest.
Resultado<motor::Genese> preparaGeneseProducao(const ManifestoProducao& m);

// A list of "id@host:porta" of independent operators.
bool paresProducao(std::string_view pares);

// The approved genesis: the exact bytes hash to `esperado`, it is a
// production genesis and it lists this operator's key (standard base64).
Status geneseProducaoConfiavel(const std::string& bytes, const std::string& esperado, const std::string& chave);

}  // namespace nuv::lancador
