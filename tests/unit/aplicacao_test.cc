#include "app/aplicacao.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace nuv {
namespace {

std::string dirTemporario(const std::string& nome) {
  auto d = std::filesystem::temp_directory_path() / ("nuv-teste-" + nome + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(d);
  return d.string();
}

TEST(NovaProtocolo, AceitaSoProtocolosSuportados) {
  for (uint64_t p : {3ull, 9ull, 1ull}) {
    auto r = NovaProtocolo(dirTemporario("p"), p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erro().texto, "protocolo local " + std::to_string(p) + " incompatível");
  }
  for (uint64_t p : {0ull, 4ull, 5ull, 6ull, 7ull, 8ull}) {
    auto dir = dirTemporario("p" + std::to_string(p));
    auto r = NovaProtocolo(dir, p);
    ASSERT_TRUE(r.ok()) << r.erro().texto;
    auto st = std::filesystem::status(std::filesystem::path(dir) / "fotos");
    EXPECT_EQ(st.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir);
  }
}

TEST(DefineDigestBinario, ExigeHexMinusculoEIdentico) {
  auto dir = dirTemporario("digest");
  auto app = NovaProtocolo(dir, 8);
  ASSERT_TRUE(app.ok());
  const std::string a(64, 'a'), b(64, 'b');
  EXPECT_FALSE(app.valor()->DefineDigestBinario(std::string(64, 'A')).ok());
  EXPECT_FALSE(app.valor()->DefineDigestBinario(std::string(63, 'a')).ok());
  EXPECT_TRUE(app.valor()->DefineDigestBinario(a).ok());
  EXPECT_TRUE(app.valor()->DefineDigestBinario(a).ok());
  auto r = app.valor()->DefineDigestBinario(b);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erro().texto, "identidade do binário inválida");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nuv
