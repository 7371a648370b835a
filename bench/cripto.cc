// SHA-256 throughput and Ed25519 verifications per second, libsodium beside
// OpenSSL's libcrypto in the same run; app/cripto.cc uses the faster of each.
#include <benchmark/benchmark.h>

#include <string>

#include "app/base/cripto.h"

namespace {

// Fills n bytes by cycling a to z, so each run hashes the same input; dados(28) ends in "zab".
std::string dados(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

void BM_Sha256Sodium(benchmark::State& st) {
  std::string d = dados(size_t(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(nuv::alternativa::sha256Sodium(d));
  // Bytes per iteration times iterations gives the rate in bytes per second.
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}
void BM_Sha256OpenSSL(benchmark::State& st) {
  std::string d = dados(size_t(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(nuv::alternativa::sha256OpenSSL(d));
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}
// At 256 bytes the fixed cost of each call weighs heavily; at 1 << 20 (1 MiB) the hashing itself
// dominates.
BENCHMARK(BM_Sha256Sodium)->Arg(256)->Arg(1 << 20);
BENCHMARK(BM_Sha256OpenSSL)->Arg(256)->Arg(1 << 20);

struct Assinado {
  nuv::ParChaves par;
  std::string msg;
  std::array<uint8_t, 64> sig;
  // The fixed seed and text give both verifiers the same key, 307-byte message (7 of prefix plus
  // 300) and signature, so their rates compare directly.
  Assinado() {
    std::array<uint8_t, 32> semente{};
    semente[0] = 7;
    par = nuv::chavesDeSemente(semente);
    msg = "nuv-tx:" + dados(300);
    sig = nuv::assinaEd25519(par, msg);
  }
};

void BM_VerificaSodium(benchmark::State& st) {
  // Key derivation and signing happen here, before the timed loop.
  Assinado a;
  for (auto _ : st) {
    bool ok = nuv::alternativa::verificaSodium(a.par.publica.data(), a.msg, a.sig.data());
    // A refused signature marks the run as failed instead of reporting a speed for it.
    if (!ok) st.SkipWithError("assinatura recusada");
  }
  st.SetItemsProcessed(int64_t(st.iterations()));
}
void BM_VerificaOpenSSL(benchmark::State& st) {
  Assinado a;
  for (auto _ : st) {
    bool ok = nuv::alternativa::verificaOpenSSL(a.par.publica.data(), a.msg, a.sig.data());
    if (!ok) st.SkipWithError("assinatura recusada");
  }
  st.SetItemsProcessed(int64_t(st.iterations()));
}
BENCHMARK(BM_VerificaSodium);
BENCHMARK(BM_VerificaOpenSSL);

}  // namespace

BENCHMARK_MAIN();
