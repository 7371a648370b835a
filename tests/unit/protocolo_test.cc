/*
 * Runs a table of network names, protocol numbers and app versions through ConfereProtocoloGenese
 * and checks that it accepts the row or answers with the exact expected message. The message texts
 * are part of what is tested, so changing one in the checked function means changing it here too.
 */
#include "app/economia/protocolo.h"

#include <gtest/gtest.h>

namespace nuv {
namespace {

struct CasoProtocolo {
  const char* rede;
  uint64_t protocolo;
  uint64_t versao;
  const char* erro;  // nullptr when accepted
};

TEST(ConfereProtocoloGenese, TabelaDeRedesEVersoes) {
  const char* piloto5 = "o protocolo 5 requer rede nuv-governanca-piloto-NOME e a mesma versão de app na gênese";
  const char* piloto6 = "o protocolo 6 requer rede nuv-economia-piloto-NOME e a mesma versão de app na gênese";
  const char* piloto7 = "o protocolo 7 requer rede nuv-pioneiros-piloto-NOME e a mesma versão de app na gênese";
  const char* producao = "gênese de produção incompatível com a rede ou versão declarada";
  // The rows differ from an accepted one in a single respect where possible: an empty NOME after
  // the prefix, a version that differs from the protocol, or another letter case. Protocol 4
  // passes with an empty network and version 99, so neither is compared there.
  const CasoProtocolo casos[] = {
      {"qualquer", 4, 0, nullptr},
      {"", 4, 99, nullptr},
      {"nuv-governanca-piloto-a", 5, 5, nullptr},
      {"nuv-governanca-piloto-", 5, 5, piloto5},
      {"nuv-governanca-piloto-a", 5, 4, piloto5},
      {"nuv-economia-piloto-x", 5, 5, piloto5},
      {"nuv-economia-piloto-x", 6, 6, nullptr},
      {"nuv-economia-piloto-", 6, 6, piloto6},
      {"nuv-economia-piloto-x", 6, 5, piloto6},
      {"NUV-economia-piloto-x", 6, 6, piloto6},
      {"nuv-pioneiros-piloto-1", 7, 7, nullptr},
      {"nuv-pioneiros-piloto-", 7, 7, piloto7},
      {"nuv-pioneiros-piloto-1", 7, 6, piloto7},
      {"nuv-mainnet-1", 8, 8, nullptr},
      {"nuv-mainnet-1", 8, 7, producao},
      {"nuv-mainnet-2", 8, 8, producao},
      {"nuv-mainnet-1x", 8, 8, producao},
      {"x", 0, 0, "gênese protocolo 0 incompatível; não há migração automática"},
      {"x", 3, 3, "gênese protocolo 3 incompatível; não há migração automática"},
      {"nuv-mainnet-1", 9, 9, "gênese protocolo 9 incompatível; não há migração automática"},
  };
  for (const auto& c : casos) {
    auto s = ConfereProtocoloGenese(c.rede, c.protocolo, c.versao);
    SCOPED_TRACE(std::string(c.rede) + " p" + std::to_string(c.protocolo) + " v" + std::to_string(c.versao));
    if (c.erro == nullptr) {
      // The streamed erro() is evaluated only if the expectation fails, so it is not read from an
      // accepted result.
      EXPECT_TRUE(s.ok()) << s.erro().texto;
    } else {
      // ASSERT leaves the test here, because the next line reads erro() and needs a refused
      // result.
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.erro().texto, c.erro);
    }
  }
}

}  // namespace
}  // namespace nuv
