// The canonical channel and policy texts and the signed bundle: every
// reader must refuse or accept without crashing, and whatever it accepts
// must be canonical (its compact re-encoding is the text itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/base/json/leitura.h"
#include "app/canais/politicas.h"
#include "app/canais/textos.h"

namespace {

void exige(bool c) {
  if (!c) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  using namespace nuv;
  const std::string_view texto(reinterpret_cast<const char*>(dados), n);
  if (auto r = leRegraCanal(texto)) exige(montaArrayCanal(r.valor().elementos) == texto);
  if (auto t = leTermosCanal(texto)) {
    auto preco = valorCanalFormato(t.valor().LimiteUnidades, t.valor().LoteUnidades, t.valor().ValorLote,
                                   t.valor().Formato);
    exige(preco && preco.valor() == t.valor().Reserva && t.valor().Inicio < t.valor().Expira);
  }
  if (auto r = leReciboCanal(texto)) exige(r.valor().Seq >= 1);
  if (auto p = lePoliticaApp(texto)) exige(p.valor().Texto == texto && p.valor().Inicio < p.valor().Expira);
  (void)numeroCanal(texto);
  BundleCanal b;
  if (json::le(texto, b)) {
    (void)confereBundleCanal(&b, kPrefixoAcordo, "nuv1" + std::string(40, '0'), "nuv1" + std::string(40, '1'));
    (void)leTermosCanal(b.Texto);
  }
  return 0;
}
