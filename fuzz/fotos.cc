// Arbitrary bytes offered as a snapshot and delivered as chunks: a restore
// either refuses, or yields a state that passes every check and hashes to the
// trusted application hash. Nothing else may come out of it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/aplicacao/fotos.h"
#include "app/base/cripto.h"
#include "app/regras/invariantes.h"

namespace {

std::string bytes(const nuv::Digest& d) { return std::string(reinterpret_cast<const char*>(d.data()), d.size()); }

}  // namespace

// The first byte picks the trusted hash (of the bytes as sent, or a wrong
// one) and the protocol.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  if (n < 1 || n - 1 > nuv::kTamanhoPedaco) return 0;
  const uint8_t modo = dados[0];
  const std::string json(reinterpret_cast<const char*>(dados + 1), n - 1);
  const uint64_t protocolo = 4 + (modo >> 4) % 5;

  nuv::motor::PedidoOfferSnapshot oferta;
  oferta.tem_foto = true;
  oferta.foto.altura = 5;
  oferta.foto.formato = uint32_t(protocolo);
  oferta.foto.pedacos = 1;
  oferta.foto.hash = bytes(nuv::sha256(json));
  oferta.app_hash = bytes(nuv::HashDoJson(protocolo, json));
  if (modo & 1) oferta.app_hash[0] ^= 1;

  const nuv::Estado confirmado = nuv::NovoEstado("");
  std::optional<nuv::Restauro> r;
  if (nuv::ofereceFoto(oferta, 0, confirmado, r) != nuv::motor::ResultadoOferta::aceita) std::abort();
  std::optional<nuv::FotoRestaurada> pronta;
  auto res = nuv::recebePedaco(r, 0, json, confirmado, pronta);
  if (!pronta) {
    if (res == nuv::motor::ResultadoPedaco::aceita && r) std::abort();  // a one-chunk restore cannot wait for more
    return 0;
  }
  if (res != nuv::motor::ResultadoPedaco::aceita) std::abort();
  if (modo & 1) std::abort();  // installed against a hash it does not have
  if (!nuv::ConfereInvariantes(pronta->estado).ok()) std::abort();
  if (bytes(nuv::Hash(pronta->estado)) != oferta.app_hash) std::abort();
  if (pronta->estado.Altura != 5 || pronta->estado.ChainID.empty() || pronta->json != json) std::abort();
  return 0;
}
