/*
 * Checks the hashing and Ed25519 wrappers against known vectors and against their libsodium and
 * OpenSSL alternatives.
 */
#include <gtest/gtest.h>

#include "app/base/cripto.h"

namespace nuv {
namespace {

std::string hex(const Digest& d) { return hexMinusculoDe(d.data(), d.size()); }

TEST(Cripto, Sha256VetoresConhecidos) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Both backends must agree, so either can stand in for the other.
  EXPECT_EQ(alternativa::sha256Sodium("abc"), alternativa::sha256OpenSSL("abc"));
}

// Splitting the input over several updates must not change the digest.
TEST(Cripto, Sha256IncrementalIgualAoInteiro) {
  Sha256 h;
  h.atualiza("nuv-estado-v4:\n");
  h.atualiza("{}");
  EXPECT_EQ(h.final(), sha256("nuv-estado-v4:\n{}"));
}

// RFC 8032, section 7.1, test 2.
TEST(Cripto, Ed25519VetorDaRfc) {
  std::array<uint8_t, 32> semente;
  const char* sk = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
  // Reads two hex digits per byte of the seed.
  for (int i = 0; i < 32; ++i) semente[i] = uint8_t(std::stoi(std::string(sk + 2 * i, 2), nullptr, 16));
  ParChaves par = chavesDeSemente(semente);
  EXPECT_EQ(hexMinusculoDe(par.publica.data(), 32), "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  // The explicit length makes this exactly one byte, 0x72.
  std::string msg("\x72", 1);
  auto sig = assinaEd25519(par, msg);
  EXPECT_EQ(hexMinusculoDe(sig.data(), 64),
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(verificaEd25519(par.publica.data(), msg, sig.data()));
  EXPECT_TRUE(alternativa::verificaOpenSSL(par.publica.data(), msg, sig.data()));
  // The byte 0x73 differs from the signed message in one bit.
  EXPECT_FALSE(verificaEd25519(par.publica.data(), "s", sig.data()));
  // Turns the last signature byte from 00 into 01, which must be enough to fail verification.
  sig[63] ^= 1;
  EXPECT_FALSE(verificaEd25519(par.publica.data(), msg, sig.data()));
}

}  // namespace
}  // namespace nuv
