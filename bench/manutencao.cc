// The per-block checks and queries that walk the whole state: the invariants,
// limpa, the total voting weight and the "estado" summary, for states of
// 10 000 and 100 000 accounts.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "app/aplicacao/consultas.h"
#include "app/estado/estado.h"
#include "app/governanca/propostas.h"
#include "app/regras/invariantes.h"
#include "app/regras/manutencao.h"
#include "tests/unit/fixture.h"

namespace {

const nuv::Estado& estado(int64_t contas) {
  static std::map<int64_t, std::unique_ptr<nuv::Estado>> cache;
  auto& e = cache[contas];
  if (!e) {
    e = std::make_unique<nuv::Estado>(nuv::Copia(nuv::teste::estadoGrande(size_t(contas))));
    uint64_t total = 0;
    for (const auto& [k, c] : e->Contas) total += c->Saldo;
    e->Emissao = total;  // so that the whole walk runs and passes
    e->Protocolo = 4;
    e->DominioCanais = std::string(64, 'a');
  }
  return *e;
}

void BM_ConfereInvariantes(benchmark::State& st) {
  const auto& e = estado(st.range(0));
  if (auto s = nuv::ConfereInvariantes(e); !s) st.SkipWithError(s.erro().texto.c_str());
  for (auto _ : st) benchmark::DoNotOptimize(nuv::ConfereInvariantes(e).ok());
  st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}

// Nothing is old enough to go, so this is the cost of the walk every block pays.
void BM_Limpa(benchmark::State& st) {
  nuv::Estado e = nuv::Copia(estado(st.range(0)));
  for (auto _ : st) nuv::limpa(e, e.Tempo);
  st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}

void BM_PesoTotal(benchmark::State& st) {
  const auto& e = estado(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(nuv::PesoTotal(e, e.Tempo));
  st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}

void BM_ConsultaEstado(benchmark::State& st) {
  const auto& e = estado(st.range(0));
  for (auto _ : st) {
    auto r = nuv::Consulta(e, "estado");
    benchmark::DoNotOptimize(r.valor.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}

BENCHMARK(BM_ConfereInvariantes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limpa)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PesoTotal)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsultaEstado)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
