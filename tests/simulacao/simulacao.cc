// Applies a seeded sequence of blocks of random transactions to a real
// application object, with no network, and prints "height app-hash" for each
// block. Run again over the same directory with a larger --blocos, it goes on
// from the saved state: the lines must be the ones a single run prints.
#include <sodium.h>

#include <cstdio>
#include <string>

#include "app/aplicacao/aplicacao.h"
#include "app/base/cripto.h"
#include "comum/bandeiras.h"
#include "tests/simulacao/gerador.h"

namespace {

using namespace nuv;

// Block times come from this constant and the height, not from a clock: block 1 gets 1700000005
// and block 100 gets 1700000500. Reading the real time here would break the promise that a resumed
// run prints the same lines.
constexpr int64_t kGenese = 1700000000;
constexpr int64_t kIntervalo = 5;  // seconds between blocks
constexpr uint64_t kSaldoInicial = 1'000'000'000;

int falha(const std::string& texto) {
  std::fprintf(stderr, "erro: %s\n", texto.c_str());
  return 1;
}

std::string hex(const std::string& bytes) {
  return hexMinusculoDe(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The state document is assembled as text, so for two wallets it reads
// {"contas":{"X":1000000000,"Y":1000000000},"protocolo":4}. The protocol number goes both into the
// parameters and into that document, from the same argument, so the two agree.
motor::PedidoInitChain genese(const std::vector<simulacao::Carteira>& cs, const std::string& rede, uint64_t protocolo) {
  motor::PedidoInitChain g;
  g.tempo = {kGenese, 0};
  g.chain_id = rede;
  g.altura_inicial = 1;
  g.params.tem_versao = true;
  g.params.versao_app = protocolo;
  g.validadores.push_back({"ed25519", std::string(32, '\x07'), 10});
  std::string estado = "{\"contas\":{";
  for (size_t i = 0; i < cs.size(); ++i) {
    if (i) estado += ',';
    estado += "\"" + cs[i].endereco + "\":" + std::to_string(kSaldoInicial);
  }
  estado += "},\"protocolo\":" + std::to_string(protocolo) + "}";
  g.app_state = estado;
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return falha("libsodium não iniciou");
  bandeiras::Conjunto f("nuv-simulacao");
  std::string dir, rede;
  int64_t semente = 1, blocos = 100, protocolo = 4, ncarteiras = 16, porBloco = 40;
  f.texto(&dir, "dir", "", "diretório da aplicação (retoma o estado salvo nele)");
  f.texto(&rede, "rede", "nuv-simulacao-1", "chain-id");
  f.inteiro(&semente, "semente", 1, "semente da sequência de blocos");
  f.inteiro(&blocos, "blocos", 100, "última altura a aplicar");
  f.inteiro(&protocolo, "protocolo", 4, "protocolo da rede");
  f.inteiro(&ncarteiras, "carteiras", 16, "carteiras que enviam");
  f.inteiro(&porBloco, "por-bloco", 40, "transações por bloco");
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string queixa;
  if (f.analisa(args, &queixa, stderr) != bandeiras::Conjunto::Fim::ok) return 2;
  if (dir.empty()) return falha("falta --dir");
  // Zero is accepted for --por-bloco, which gives empty blocks, and for --blocos, which stops
  // after genesis.
  if (ncarteiras < 1 || porBloco < 0 || blocos < 0) return falha("valores inválidos");

  auto app = NovaProtocolo(dir, uint64_t(protocolo));
  if (!app) return falha(app.erro().texto);
  Aplicacao& a = *app.valor();
  auto cs = simulacao::carteiras(uint64_t(semente), size_t(ncarteiras));
  simulacao::Gerador gerador(uint64_t(semente), cs, rede);
  // Height 0 means the directory holds no committed block yet, so genesis has to be applied. A
  // resumed run skips it.
  if (a.estadoConfirmado().Altura == 0) {
    if (auto r = a.InitChain(genese(cs, rede, uint64_t(protocolo))); !r) return falha(r.erro().texto);
  }
  // With 100 blocks saved, --blocos 150 applies 101 to 150, and --blocos 100 prints nothing.
  for (int64_t h = a.estadoConfirmado().Altura + 1; h <= blocos; ++h) {
    motor::PedidoFinalizeBlock b;
    b.altura = h;
    b.tempo = {kGenese + h * kIntervalo, 0};
    // The transactions are drawn from the confirmed state before this block is applied, so a
    // resumed run draws the same ones.
    b.txs = gerador.bloco(a.estadoConfirmado(), h, b.tempo.segundos, size_t(porBloco));
    auto r = a.FinalizeBlock(b);
    if (!r) return falha(r.erro().texto);
    // Commit must come before the next turn, whose height check and generator both read the
    // confirmed state.
    if (auto c = a.Commit(); !c) return falha(c.erro().texto);
    size_t aceitas = 0;
    // A non-zero code is not a failure of the run, since some transactions are wrong on purpose.
    for (const auto& t : r.valor().resultados) aceitas += t.codigo == 0;
    std::printf("%lld %s %zu/%zu\n", static_cast<long long>(h), hex(r.valor().app_hash).c_str(), aceitas, b.txs.size());
  }
  return 0;
}
