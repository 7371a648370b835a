// The per-block work on the whole state: writing its JSON form (from
// scratch, and after 2000 accounts changed since the last write), reading it
// back, hashing it (beside plain SHA-256 over the same bytes) and copying it,
// for states of 10 000, 100 000 and 500 000 accounts.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/base/arquivos.h"
#include "app/estado/estado.h"
#include "app/base/json/leitura.h"
#include "tests/unit/fixture.h"

namespace {

const nuv::Estado& estado(int64_t contas) {
  static std::map<int64_t, std::unique_ptr<nuv::Estado>> cache;
  auto& e = cache[contas];
  // As the node holds it: every block's state is a copy, built in key order.
  if (!e) e = std::make_unique<nuv::Estado>(nuv::Copia(nuv::teste::estadoGrande(size_t(contas))));
  return *e;
}

const std::string& json(int64_t contas) {
  static std::map<int64_t, std::string> cache;
  auto& s = cache[contas];
  if (s.empty()) {
    s = nuv::JsonEstado(estado(contas));
    s.reserve(s.size() + nuv::arquivos::kFolgaLeitura);  // as the node reads the file
  }
  return s;
}

void BM_EscreveJson(benchmark::State& st) {
  const auto& e = estado(st.range(0));
  size_t n = json(st.range(0)).size();
  for (auto _ : st) {
    std::string s = nuv::JsonEstado(e);
    benchmark::DoNotOptimize(s.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
  st.counters["json_MB"] = double(n) / 1e6;
}

// A state never written: every leaf is written from its entries.
void BM_EscreveJsonSemCache(benchmark::State& st) {
  const auto& e = estado(st.range(0));
  size_t n = json(st.range(0)).size();
  for (auto _ : st) {
    st.PauseTiming();
    auto c = std::make_unique<nuv::Estado>(nuv::teste::estadoGrande(size_t(st.range(0))));
    st.ResumeTiming();
    std::string s = nuv::JsonEstado(*c);
    benchmark::DoNotOptimize(s.data());
    st.PauseTiming();
    c.reset();
    st.ResumeTiming();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
  benchmark::DoNotOptimize(e.Contas.size());
}

// As after a block: a copy of a state written before, with 2000 accounts
// changed.
void BM_EscreveJson2000Mudadas(benchmark::State& st) {
  const auto& e = estado(st.range(0));
  size_t n = json(st.range(0)).size();  // also fills the caches of e
  nuv::teste::Sorteio s(99);
  std::vector<std::string> chaves;
  for (int i = 0; i < 2000; ++i) {
    auto it = e.Contas.lower_bound(s.endereco());
    chaves.push_back(std::string((it == e.Contas.end() ? e.Contas.begin() : it)->first));
  }
  std::string j;  // one buffer for every block
  // As in the node, each block's state comes from the one written before.
  auto atual = std::make_unique<nuv::Estado>(nuv::Copia(e));
  nuv::JsonEstado(*atual, j);
  for (auto _ : st) {
    st.PauseTiming();
    auto c = std::make_unique<nuv::Estado>(nuv::Copia(*atual));
    for (const auto& k : chaves) c->Contas.altera(k)->Saldo += 1;
    st.ResumeTiming();
    nuv::JsonEstado(*c, j);
    benchmark::DoNotOptimize(j.data());
    st.PauseTiming();
    atual = std::move(c);
    st.ResumeTiming();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
}

void BM_LeJson(benchmark::State& st) {
  const auto& s = json(st.range(0));
  for (auto _ : st) {
    auto e = std::make_unique<nuv::Estado>();
    auto r = nuv::LeEstado(nuv::json::TextoComFolga(s), *e);
    if (!r.ok()) st.SkipWithError(r.erro().texto.c_str());
    benchmark::DoNotOptimize(e->Contas.size());
    st.PauseTiming();  // freeing the state is not reading
    e.reset();
    // A node reads its state into a fresh heap, not one full of the
    // previous state's freed pieces.
    ::malloc_trim(0);
    st.ResumeTiming();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.size()));
}

// Reading as a node does at start: a fresh process reads the file into a
// heap that never held a state. (BM_LeJson reads again in one process: the
// freed state's space then sits in the allocator's bins, and carving the new
// state from them costs more than growing a fresh heap.) Each iteration runs
// this program again with kModoLeitura; the child times the read alone.
constexpr const char* kModoLeitura = "--le-estado";

int leEmProcessoNovo(const char* arquivo) {
  auto texto = nuv::arquivos::le(arquivo);
  if (!texto) return 1;
  nuv::Estado e;
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = nuv::LeEstado(nuv::json::TextoComFolga(texto.valor()), e).ok();
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!ok) return 1;
  std::printf("%.9f\n", segundos);
  return 0;
}

// Runs this program in kModoLeitura on the file; the seconds it reports, or
// -1 when it failed.
double rodaLeitura(const std::string& exe, const std::string& arquivo) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t filho = ::fork();
  if (filho == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(exe.c_str(), exe.c_str(), kModoLeitura, arquivo.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (filho < 0) {
    ::close(fds[0]);
    return -1;
  }
  std::string saida;
  char buf[64];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) saida.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(filho, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::strtod(saida.c_str(), nullptr);
}

void BM_LeJsonProcessoNovo(benchmark::State& st) {
  const auto& s = json(st.range(0));
  const auto dir = std::filesystem::temp_directory_path() / ("nuv-bench-leitura-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string arquivo = (dir / "estado.json").string();
  if (!nuv::arquivos::gravaAtomico(arquivo, s).ok()) {
    st.SkipWithError("gravar estado");
    return;
  }
  const auto exe = nuv::arquivos::executavel();
  if (!exe) {
    st.SkipWithError("executável");
    return;
  }
  for (auto _ : st) {
    const double segundos = rodaLeitura(exe.valor(), arquivo);
    if (segundos < 0) {
      st.SkipWithError("leitura falhou");
      break;
    }
    st.SetIterationTime(segundos);
  }
  std::filesystem::remove_all(dir);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.size()));
}

void BM_Hash(benchmark::State& st) {
  const auto& e = estado(st.range(0));
  size_t n = json(st.range(0)).size();
  for (auto _ : st) benchmark::DoNotOptimize(nuv::Hash(e));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
}

void BM_Sha256Puro(benchmark::State& st) {
  const auto& s = json(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(nuv::sha256(s));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.size()));
}

void BM_Copia(benchmark::State& st) {
  const auto& e = estado(st.range(0));
  size_t n = json(st.range(0)).size();
  for (auto _ : st) {
    auto c = std::make_unique<nuv::Estado>(nuv::Copia(e));
    benchmark::DoNotOptimize(c->Contas.size());
    st.PauseTiming();
    c.reset();
    st.ResumeTiming();
  }
  // Bytes of the JSON form the copy stands for, to compare with the others.
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
}

#define TAMANHOS ->Arg(10000)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_EscreveJson) TAMANHOS;
// Each iteration builds its state outside the timing: a few are enough.
BENCHMARK(BM_EscreveJsonSemCache) TAMANHOS->Iterations(3);
BENCHMARK(BM_EscreveJson2000Mudadas) TAMANHOS->Iterations(10);
BENCHMARK(BM_Sha256Puro) TAMANHOS;
BENCHMARK(BM_Hash) TAMANHOS;
BENCHMARK(BM_LeJson) TAMANHOS;
BENCHMARK(BM_LeJsonProcessoNovo)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Copia) TAMANHOS;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == kModoLeitura) return leEmProcessoNovo(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
