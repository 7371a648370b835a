// SHA-256 and Ed25519 (RFC 8032, pure: no pre-hash, no context). Each comes
// from the library that measured faster on this machine (bench_cripto prints
// both); the other one stays reachable under `alternativa` for that benchmark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nuv {

using Digest = std::array<uint8_t, 32>;

Digest sha256(std::string_view dados);

// Incremental SHA-256, for hashing pieces without joining them.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void atualiza(std::string_view dados);
  Digest final();

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

// True when assinatura (64 bytes) is a valid signature of msg under chave (32 bytes).
bool verificaEd25519(const uint8_t* chave, std::string_view msg, const uint8_t* assinatura);

// Keys and signing, for wallets and tests.
struct ParChaves {
  std::array<uint8_t, 32> publica{};
  std::array<uint8_t, 64> privada{};  // seed followed by the public key
};
ParChaves chavesDeSemente(const std::array<uint8_t, 32>& semente);
std::array<uint8_t, 64> assinaEd25519(const ParChaves& par, std::string_view msg);

// Lowercase hexadecimal.
std::string hexMinusculoDe(const uint8_t* p, size_t n);
// Hexadecimal of either letter case to exactly n bytes; false otherwise.
bool bytesDeHex(std::string_view h, uint8_t* saida, size_t n);

namespace alternativa {
Digest sha256Sodium(std::string_view dados);
Digest sha256OpenSSL(std::string_view dados);
bool verificaSodium(const uint8_t* chave, std::string_view msg, const uint8_t* assinatura);
bool verificaOpenSSL(const uint8_t* chave, std::string_view msg, const uint8_t* assinatura);
}  // namespace alternativa

}  // namespace nuv
