// Decoding a transaction beside the Ed25519 verification it contains, with
// the same library in the same run. Decodifica should keep at least 80 % of
// the raw verification rate: everything but the signature must be cheap.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/base/cripto.h"
#include "app/nucleo/transacao.h"
#include "tests/unit/assinante.h"

namespace {

using nuv::teste::Assinante;

constexpr std::string_view kRede = "nuv-bench-1";

nuv::Corpo transferencia(const Assinante& a) {
  nuv::Corpo c = a.corpo("transferir", kRede, 42, 1700000060);
  c.Para = nuv::teste::enderecoDe(2);
  c.Valor = 123456789;
  return c;
}

nuv::Corpo gravacao(const Assinante& a) {
  nuv::Corpo c = a.corpo("gravar", kRede, 43, 1700000060);
  c.Chave = "notas.2026";
  c.Dados = std::string(4096, 'x');
  c.Dias = 30;
  return c;
}

void verificaCru(benchmark::State& st, const nuv::Corpo& c) {
  Assinante a;
  const std::string corpo = Assinante::texto(c);
  const std::string msg = "nuv-tx:" + corpo;
  const auto ass = nuv::assinaEd25519(a.par, msg);
  for (auto _ : st) {
    bool ok = nuv::verificaEd25519(a.par.publica.data(), msg, ass.data());
    benchmark::DoNotOptimize(ok);
    if (!ok) st.SkipWithError("assinatura recusada");
  }
  st.SetItemsProcessed(st.iterations());
}

void decodifica(benchmark::State& st, const nuv::Corpo& c) {
  Assinante a;
  const std::string tx = a.envelope(c);
  for (auto _ : st) {
    auto r = nuv::Decodifica(tx, kRede);
    benchmark::DoNotOptimize(r);
    if (!r.ok()) st.SkipWithError(r.erro().Msg.c_str());
  }
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * int64_t(tx.size()));
}

void BM_VerificaEd25519(benchmark::State& st) { verificaCru(st, transferencia(Assinante())); }
void BM_Decodifica(benchmark::State& st) { decodifica(st, transferencia(Assinante())); }
void BM_VerificaEd25519_4KB(benchmark::State& st) { verificaCru(st, gravacao(Assinante())); }
void BM_Decodifica_4KB(benchmark::State& st) { decodifica(st, gravacao(Assinante())); }

// Size checks alone: an oversized transaction must cost no signature check.
void BM_RecusaGrande(benchmark::State& st) {
  const std::string tx(nuv::kMaxTransacao + 1, ' ');
  for (auto _ : st) {
    auto r = nuv::Decodifica(tx, kRede);
    benchmark::DoNotOptimize(r);
  }
  st.SetItemsProcessed(st.iterations());
}

// Repeated and interleaved (see main), so that load from other processes
// falls on both sides of each ratio alike.
BENCHMARK(BM_VerificaEd25519)->Repetitions(5);
BENCHMARK(BM_Decodifica)->Repetitions(5);
BENCHMARK(BM_VerificaEd25519_4KB)->Repetitions(5);
BENCHMARK(BM_Decodifica_4KB)->Repetitions(5);
BENCHMARK(BM_RecusaGrande);

// Prints the console report, then each decoding rate as a share of the raw
// verification rate of the same body size.
class Razao : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // The median of the repetitions when there are several, else the run.
    for (const auto& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      const bool mediana = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (mediana || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
        taxas_[r.run_name.function_name] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    razao("BM_Decodifica", "BM_VerificaEd25519");
    razao("BM_Decodifica_4KB", "BM_VerificaEd25519_4KB");
  }

 private:
  void razao(const std::string& dec, const std::string& ver) {
    if (!taxas_.count(dec) || !taxas_.count(ver)) return;
    std::printf("%s: %.0f/s, %s: %.0f/s, razão %.1f %% (meta: >= 80 %%)\n", dec.c_str(), taxas_[dec], ver.c_str(),
                taxas_[ver], 100.0 * taxas_[dec] / taxas_[ver]);
  }
  std::map<std::string, double> taxas_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string intercala = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, intercala.data());
  argc = int(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Razao rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  return 0;
}
