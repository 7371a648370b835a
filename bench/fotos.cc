// State sync on the restoring side: a snapshot of 100 000 accounts offered,
// its chunks received and the whole state checked (hash, decoding, invariants)
// before it could be installed; and taking a snapshot at commit.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/aplicacao/aplicacao.h"
#include "app/aplicacao/fotos.h"
#include "app/base/cripto.h"
#include "tests/unit/fixture.h"

namespace {

struct Snapshot {
  std::string json;
  nuv::motor::PedidoOfferSnapshot oferta;
};

std::string bytes(const nuv::Digest& d) { return std::string(reinterpret_cast<const char*>(d.data()), d.size()); }

const Snapshot& snapshot(int64_t contas) {
  static std::unique_ptr<Snapshot> s;
  if (!s) {
    nuv::Estado e = nuv::teste::estadoGrande(size_t(contas));
    e.DominioCanais = std::string(64, 'a');
    e.Emissao = 0;
    for (const auto& [k, c] : e.Contas) e.Emissao += c->Saldo;
    s = std::make_unique<Snapshot>();
    s->json = nuv::JsonEstado(e);
    s->oferta.tem_foto = true;
    s->oferta.foto = {uint64_t(e.Altura), uint32_t(e.Protocolo), nuv::partesDe(s->json.size()),
                      bytes(nuv::sha256(s->json)), {}};
    s->oferta.app_hash = bytes(nuv::Hash(e));
  }
  return *s;
}

void BM_Restauro(benchmark::State& st) {
  const Snapshot& s = snapshot(st.range(0));
  const nuv::Estado vazio = nuv::NovoEstado("");
  for (auto _ : st) {
    std::optional<nuv::Restauro> r;
    std::optional<nuv::FotoRestaurada> pronta;
    nuv::ofereceFoto(s.oferta, 0, vazio, r);
    for (uint32_t i = 0; i < s.oferta.foto.pedacos; ++i)
      nuv::recebePedaco(r, i, std::string_view(s.json).substr(size_t(i) * nuv::kTamanhoPedaco, nuv::kTamanhoPedaco),
                        vazio, pronta);
    if (!pronta) st.SkipWithError("restauro recusado");
    st.PauseTiming();  // freeing the restored state is not restoring
    pronta.reset();
    st.ResumeTiming();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.json.size()));
  st.counters["json_MB"] = double(s.json.size()) / 1e6;
  st.counters["pedacos"] = s.oferta.foto.pedacos;
}

// Taking a snapshot at commit: the state file is hashed and linked, only the
// metadata is written. `ligado` 0 writes the bytes again from memory.
void BM_TiraFoto(benchmark::State& st) {
  const Snapshot& s = snapshot(100000);
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "nuv-bench-fotos";
  fs::remove_all(dir);
  fs::create_directories(dir / "fotos");
  const std::string estado = (dir / "estado.json").string();
  if (!nuv::gravaAtomico(estado, s.json).ok()) st.SkipWithError("gravar estado");
  int64_t altura = 1;
  for (auto _ : st) {
    const std::string fotos = (dir / "fotos").string();
    auto r = st.range(0) ? nuv::tiraFotoDoArquivo(fotos, 4, altura++, estado) : nuv::tiraFoto(fotos, 4, altura++, s.json);
    if (!r.ok()) st.SkipWithError(r.erro().texto.c_str());
  }
  fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_Restauro)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiraFoto)->ArgName("ligado")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
