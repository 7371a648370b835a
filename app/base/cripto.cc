/*
 * Wraps libcrypto and libsodium behind plain functions and converts bytes to hexadecimal and back.
 * The public one-shot hash and the verifier forward to implementations in alternativa, while key
 * derivation and signing call libsodium directly. A failed libcrypto hash aborts the process
 * instead of returning an unfilled digest, whereas a signature that does not verify is an ordinary
 * false.
 */
#include "app/base/cripto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>

namespace nuv {

namespace {

struct IniciaSodium {
  IniciaSodium() {
    // sodium_init gives 1 when the library was already initialised, so only a negative value is a
    // failure.
    if (sodium_init() < 0) std::abort();
  }
};
const IniciaSodium& sodium() {
  // The local static is built once, on first use, even when several threads arrive together.
  static IniciaSodium i;
  return i;
}

}  // namespace

namespace alternativa {

Digest sha256Sodium(std::string_view dados) {
  Digest d;
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(dados.data()), dados.size());
  return d;
}

Digest sha256OpenSSL(std::string_view dados) {
  Digest d;
  unsigned int n = 0;
  if (EVP_Digest(dados.data(), dados.size(), d.data(), &n, EVP_sha256(), nullptr) != 1 || n != 32) std::abort();
  return d;
}

bool verificaSodium(const uint8_t* chave, std::string_view msg, const uint8_t* assinatura) {
  sodium();
  return crypto_sign_verify_detached(assinatura, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                                     chave) == 0;
}

bool verificaOpenSSL(const uint8_t* chave, std::string_view msg, const uint8_t* assinatura) {
  EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, chave, 32);
  if (!k) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named and the whole message goes in a single
  // EVP_DigestVerify call. A null ctx ends as false, and EVP_MD_CTX_free accepts null.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, k) == 1 &&
            EVP_DigestVerify(ctx, assinatura, 64, reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(k);
  return ok;
}

}  // namespace alternativa

// libcrypto uses the CPU's SHA instructions: several times libsodium's speed.
Digest sha256(std::string_view dados) { return alternativa::sha256OpenSSL(dados); }

struct Sha256::Estado {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : e_(std::make_unique<Estado>()) {
  e_->ctx = EVP_MD_CTX_new();
  if (!e_->ctx || EVP_DigestInit_ex(e_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}

// Defined here because the header only declares Estado, and unique_ptr needs the full type to
// delete it.
Sha256::~Sha256() { EVP_MD_CTX_free(e_->ctx); }

void Sha256::atualiza(std::string_view dados) {
  if (EVP_DigestUpdate(e_->ctx, dados.data(), dados.size()) != 1) std::abort();
}

// Ends the computation: neither atualiza nor final may be called on this object afterwards.
Digest Sha256::final() {
  Digest d;
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(e_->ctx, d.data(), &n) != 1 || n != 32) std::abort();
  return d;
}

// libsodium verifies about twice as fast as libcrypto here. It also refuses
// keys and R values of small order, for which anyone can forge a signature.
bool verificaEd25519(const uint8_t* chave, std::string_view msg, const uint8_t* assinatura) {
  return alternativa::verificaSodium(chave, msg, assinatura);
}

ParChaves chavesDeSemente(const std::array<uint8_t, 32>& semente) {
  sodium();
  ParChaves p;
  crypto_sign_seed_keypair(p.publica.data(), p.privada.data(), semente.data());
  return p;
}

std::array<uint8_t, 64> assinaEd25519(const ParChaves& par, std::string_view msg) {
  sodium();
  std::array<uint8_t, 64> s;
  // The length pointer may be null because a detached signature is always 64 bytes.
  crypto_sign_detached(s.data(), nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                       par.privada.data());
  return s;
}

std::string hexMinusculoDe(const uint8_t* p, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    // Byte 175 splits into 10 and 15, written as "af".
    s[2 * i] = kHex[p[i] >> 4];
    s[2 * i + 1] = kHex[p[i] & 15];
  }
  return s;
}

namespace {
int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool bytesDeHex(std::string_view h, uint8_t* saida, size_t n) {
  if (h.size() != 2 * n) return false;
  for (size_t i = 0; i < n; ++i) {
    const int a = valorHex(h[2 * i]);
    const int b = valorHex(h[2 * i + 1]);
    // Bytes before the bad digit are already in saida, so its content must be ignored on false.
    if (a < 0 || b < 0) return false;
    saida[i] = static_cast<uint8_t>((a << 4) | b);
  }
  return true;
}

}  // namespace nuv
