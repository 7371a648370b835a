// Reads a state from arbitrary bytes. When it reads, its JSON form must read
// back to the same bytes, and the structural copy must give the same bytes as
// that round trip.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/estado/estado.h"
#include "app/base/json/leitura.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  std::string_view texto(reinterpret_cast<const char*>(dados), n);
  for (bool estrito : {false, true}) {
    nuv::json::OpcoesLeitura op;
    op.recusaDesconhecidas = estrito;
    op.primeiroValor = estrito;
    nuv::Estado e;
    if (!nuv::LeEstado(texto, e, op).ok()) continue;
    std::string primeira = nuv::JsonEstado(e);
    nuv::Estado r;
    if (!nuv::LeEstado(primeira, r).ok()) std::abort();
    std::string segunda = nuv::JsonEstado(r);
    if (segunda != primeira) std::abort();

    nuv::Estado c = nuv::Copia(e);
    nuv::Estado v = nuv::NovoEstado(e.ChainID);
    if (!nuv::LeEstado(primeira, v).ok()) std::abort();
    nuv::completa(v);
    if (nuv::JsonEstado(c) != nuv::JsonEstado(v)) std::abort();
  }
  return 0;
}
