// A block of 2000 signed transfers, executed and committed on states of
// 100 000 and 500 000 accounts, beside the floor of the same work measured in
// the same run: 2000 raw signature checks, SHA-256 over the state's JSON form,
// and writing and syncing those bytes to the same disk. The block is measured
// twice: as a node that sees its transactions first in the block, and as one
// that admitted them first (CheckTx, outside the timing), which does not
// verify their signatures again. Each prints the peak resident memory of the
// process so far and the peak while its blocks ran (everything resident then,
// including the other sizes' states: filter one size to see it alone), beside
// the size of the JSON form. Two more rows run blocks of marketplace kinds and
// of session charges with meter receipts. A last row runs the transfer block
// under protocol 7, where every block also releases a founder's lock and pays
// 2000 due pioneer prizes out of 40 000 waiting receipts.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/aplicacao/aplicacao.h"
#include "app/base/cripto.h"
#include "app/economia/genese.h"
#include "app/estado/estado.h"
#include "app/mercado/sessoes.h"
#include "tests/unit/assinante.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;

constexpr int kTransacoes = 2000;
constexpr const char* kRede = "nuv-bench-1";
constexpr const char* kRedePioneiros = "nuv-pioneiros-piloto-bench";
constexpr int64_t kGenese = 1700000000;
constexpr int kRecibos = 40000;

struct Remetente {
  ParChaves par;
  std::string endereco;
};

Remetente remetente(uint64_t i) {
  std::array<uint8_t, 32> semente{};
  for (int b = 0; b < 8; b++) semente[b] = static_cast<uint8_t>(i >> (8 * b));
  semente[31] = 0x5a;
  Remetente r{chavesDeSemente(semente), {}};
  r.endereco = Endereco(r.par.publica.data(), r.par.publica.size());
  return r;
}

std::string assinado(const Remetente& r, const Corpo& c) {
  std::string corpo = teste::Assinante::texto(c);
  auto a = assinaEd25519(r.par, "nuv-tx:" + corpo);
  return teste::Assinante::envelopeCom(corpo, hexMinusculoDe(r.par.publica.data(), 32), hexMinusculoDe(a.data(), 64));
}

std::string envelope(const Remetente& r, uint64_t nonce, const std::string& para, const char* rede = kRede) {
  Corpo c;
  c.Tipo = "transferir";
  c.Rede = rede;
  c.De = r.endereco;
  c.Nonce = nonce;
  c.Ate = kGenese + 3000;
  c.Para = para;
  c.Valor = 1;
  std::string corpo = teste::Assinante::texto(c);
  auto a = assinaEd25519(r.par, "nuv-tx:" + corpo);
  return teste::Assinante::envelopeCom(corpo, hexMinusculoDe(r.par.publica.data(), 32), hexMinusculoDe(a.data(), 64));
}

// An application over a genesis of `contas` funded accounts, the first
// kTransacoes of them with keys.
struct Rede {
  std::string dir;
  std::unique_ptr<Aplicacao> app;
  std::vector<Remetente> remetentes;
  int64_t altura = 0;
  uint64_t nonce = 0;
  const char* chainID = kRede;

  explicit Rede(size_t contas) {
    dir = (fs::temp_directory_path() / ("nuv-bench-bloco-" + std::to_string(contas))).string();
    fs::remove_all(dir);
    app = std::move(NovaProtocolo(dir, 0)).valor();
    std::string estado = "{\"contas\":{";
    std::map<std::string, int> enderecos;
    for (int i = 0; i < kTransacoes; i++) {
      remetentes.push_back(remetente(static_cast<uint64_t>(i)));
      enderecos[remetentes.back().endereco] = 1;
    }
    for (size_t i = enderecos.size(); enderecos.size() < contas; i++)
      enderecos["nuv1" + hexMinusculoDe(sha256(std::to_string(i)).data(), 20)] = 1;
    bool primeiro = true;
    for (const auto& [e, _] : enderecos) {
      estado += (primeiro ? "\"" : ",\"") + e + "\":1000000000";
      primeiro = false;
    }
    estado += "},\"protocolo\":4}";
    motor::PedidoInitChain g;
    g.tempo = {kGenese, 0};
    g.chain_id = kRede;
    g.altura_inicial = 1;
    g.validadores.push_back({"ed25519", std::string(32, '\x07'), 10});
    g.app_state = estado;
    auto r = app->InitChain(g);
    if (!r.ok()) throw std::runtime_error(r.erro().texto);
  }
  // Protocol 7 with `contas` funded accounts. Its genesis funds only the
  // sale wallet and the founder, so the state is written as it stands after
  // its first block and loaded the way a restarting node loads it.
  Rede(size_t contas, bool) {
    chainID = kRedePioneiros;
    dir = (fs::temp_directory_path() / ("nuv-bench-bloco-p7-" + std::to_string(contas))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    Estado e = NovoEstado(kRedePioneiros);
    e.Protocolo = 7;
    e.Altura = altura = 1;
    e.Tempo = kGenese + 1;
    e.DominioCanais = std::string(64, 'd');
    e.VersaoMinima = "0.7.0";
    e.VersaoEm = kGenese;
    for (int i = 0; i < 4; i++) e.Validadores.insere(std::string(43, char('A' + i)) + "=", 10);
    for (int i = 0; i < kTransacoes; i++) {
      remetentes.push_back(remetente(static_cast<uint64_t>(i)));
      e.conta(remetentes.back().endereco).Saldo = 1000000000;
    }
    std::vector<std::string> provedores;
    for (size_t i = 0; e.Contas.size() < contas; i++) {
      std::string a = "nuv1" + hexMinusculoDe(sha256(std::to_string(i)).data(), 20);
      e.conta(a).Saldo = 1000000000;
      if (provedores.size() < 100) provedores.push_back(a);
    }
    uint64_t emitido = 0;
    for (const auto& [a, c] : e.Contas) emitido += c->Saldo;

    const uint64_t c = 1000000000000;  // 1% of the ceiling
    EconomiaGenese& eco = e.Economia.emplace();
    PioneirosGenese& pg = eco.Pioneiros.emplace();
    pg.Fundo = 50 * c;
    pg.CarteiraVenda = "nuv1" + std::string(40, 'a');
    pg.ContaFundador = "nuv1" + std::string(40, 'b');
    pg.ContaReserva = "nuv1" + std::string(40, 'c');
    e.conta(pg.CarteiraVenda).Saldo = 40 * c;
    e.conta(pg.CarteiraVenda).SemVoto = true;
    e.conta(pg.ContaFundador).Saldo = 2 * c;
    for (size_t i = 0; i < provedores.size(); i++) pg.Grupos.insere(provedores[i], "g" + std::to_string(i % 10));
    BloqueioInicial fundador{4 * c, 0, kGenese, kGenese + 94608000};
    fundador.Liberado = vencido(fundador, e.Tempo);
    e.conta(pg.ContaFundador).Saldo += fundador.Liberado;
    eco.Bloqueios.insere(pg.ContaFundador, fundador);
    eco.Bloqueios.insere(pg.ContaReserva, BloqueioInicial{4 * c, 0, 0, 0});
    eco.Teto = emitido + 100 * c;
    e.Emissao = eco.Teto;

    // 2000 prizes fall due in each second after the state's time.
    LivroPioneiros& l = e.Pioneiros.emplace();
    l.Saldo = pg.Fundo;
    l.Dia = e.Tempo / 86400;
    for (int k = 0; k < kRecibos; k++) {
      PremioPioneiro r;
      r.ID = "s" + std::to_string(k + 1);
      r.Recurso = "r1";
      r.Provedor = provedores[size_t(k) % provedores.size()];
      r.Tipo = "doacao";
      r.Estado = "pendente";
      r.Previsto = 100;
      r.DisponivelEm = e.Tempo + 1 + k / kTransacoes;
      l.Recibos.insere(r.ID, r);
    }
    if (auto s = gravaAtomico(dir + "/estado.json", JsonEstado(e)); !s) throw std::runtime_error(s.erro().texto);
    auto r = NovaProtocolo(dir, 0);
    if (!r.ok()) throw std::runtime_error(r.erro().texto);
    app = std::move(r).valor();
  }
  ~Rede() { fs::remove_all(dir); }

  motor::PedidoFinalizeBlock proximoBloco() {
    motor::PedidoFinalizeBlock b;
    altura++;
    nonce++;
    b.altura = altura;
    b.tempo = {kGenese + altura, 0};
    for (int i = 0; i < kTransacoes; i++)
      b.txs.push_back(envelope(remetentes[i], nonce, remetentes[(i + 1) % kTransacoes].endereco, chainID));
    return b;
  }
};

// One network of each size and kind, built on first use. The first block
// after a start writes every leaf's JSON text into its cache; the rows
// measure the blocks after it, as a running node sees them.
template <class... Tipo>
Rede& redeAquecida(size_t contas, Tipo... pioneiros) {
  static std::map<size_t, std::unique_ptr<Rede>> redes;
  auto& r = redes[contas];
  if (!r) {
    r = std::make_unique<Rede>(contas, pioneiros...);
    auto f = r->app->FinalizeBlock(r->proximoBloco());
    if (!f.ok() || !r->app->Commit().ok()) throw std::runtime_error("bloco de aquecimento recusado");
  }
  return *r;
}
Rede& rede(size_t contas) { return redeAquecida(contas); }

// A block in which sender i sends the transaction that `monta` fills in,
// with the sender's next nonce.
motor::PedidoFinalizeBlock blocoCom(Rede& r, const std::function<void(int, Corpo&)>& monta) {
  motor::PedidoFinalizeBlock b;
  r.altura++;
  r.nonce++;
  b.altura = r.altura;
  b.tempo = {kGenese + r.altura, 0};
  for (int i = 0; i < kTransacoes; i++) {
    Corpo c;
    c.Rede = r.chainID;
    c.De = r.remetentes[i].endereco;
    c.Nonce = r.nonce;
    c.Ate = kGenese + 3000;
    monta(i, c);
    b.txs.push_back(assinado(r.remetentes[i], c));
  }
  return b;
}

bool executa(Rede& r, const motor::PedidoFinalizeBlock& b, std::string* erro) {
  auto f = r.app->FinalizeBlock(b);
  if (!f.ok()) return *erro = f.erro().texto, false;
  for (const auto& res : f.valor().resultados)
    if (res.codigo != 0) return *erro = res.log, false;
  auto c = r.app->Commit();
  if (!c.ok()) return *erro = c.erro().texto, false;
  return true;
}

// A block of marketplace kinds from the same senders: by sender, a new
// resource, a new group, an agreement with the next sender, or a session on
// the first sender's resource (which the block's first transaction renews).
motor::PedidoFinalizeBlock blocoMercado(Rede& r) {
  const std::string recurso = "r1";
  const bool existe = busca(r.app->estadoConfirmado().Recursos, recurso) != nullptr;
  return blocoCom(r, [&](int i, Corpo& c) {
    switch (i % 4) {
      case 0:
        c.Tipo = "registrar_recurso";
        c.Dias = 30;
        if (i == 0 && existe) {
          c.Recurso = recurso;
        } else {
          c.Nome = "Recurso " + std::to_string(i);
          c.Perfil = "api/1";
          c.Unidade = "consulta";
          c.Visibilidade = "publico";
          c.PrecoUnidade = 5;
        }
        break;
      case 1:
        c.Tipo = "criar_grupo";
        c.Nome = "Grupo " + std::to_string(i);
        break;
      case 2:
        c.Tipo = "abrir_acordo";
        c.Provedor = r.remetentes[(i + 1) % kTransacoes].endereco;
        c.NumEtapas = 4;
        c.PrecoEtapa = 100;
        c.Caucao = 50;
        c.AceiteSeg = c.PrazoEtapaSeg = c.JanelaSeg = 3600;
        c.Silencio = "paga";
        c.Recurso = "r1";
        c.Unidade = "mês";
        break;
      default:
        c.Tipo = "abrir_sessao";
        c.Recurso = recurso;
        c.Valor = 100;
        break;
    }
  });
}

void BM_BlocoMercadoMaisCommit(benchmark::State& state) {
  Rede& r = rede(static_cast<size_t>(state.range(0)));
  std::string erro;
  for (auto _ : state) {
    state.PauseTiming();
    auto bloco = blocoMercado(r);
    state.ResumeTiming();
    if (!executa(r, bloco, &erro)) state.SkipWithError(erro.c_str());
  }
  state.counters["bytes_estado"] = static_cast<double>(JsonEstado(r.app->estadoConfirmado()).size());
}

// Session charges: each even sender provides a resource on which the next
// sender holds a session; in every block the provider charges a receipt
// signed by the consumer (the meter) and the consumer recharges.
struct Cobrancas {
  std::vector<std::string> sessoes;  // by provider index / 2
  uint64_t unidades = 0;
};

void BM_BlocoCobrancasMaisCommit(benchmark::State& state) {
  Rede& r = rede(static_cast<size_t>(state.range(0)));
  Cobrancas cb;
  std::string erro;
  // Setup, outside the timing: resources, then sessions on them.
  std::vector<std::string> recursos(kTransacoes / 2);
  if (!executa(r, blocoCom(r, [&](int i, Corpo& c) {
                 c.Tipo = i % 2 == 0 ? "registrar_recurso" : "criar_grupo";
                 c.Dias = 30;
                 c.Nome = "Medido " + std::to_string(i);
                 c.Perfil = "api/1";
                 c.Unidade = "consulta";
                 c.Visibilidade = "publico";
                 c.PrecoUnidade = 1;
               }), &erro))
    return state.SkipWithError(erro.c_str());
  for (const auto& [id, rec] : r.app->estadoConfirmado().Recursos)
    for (int i = 0; i < kTransacoes; i += 2)
      if (rec && rec->Dono == r.remetentes[i].endereco && rec->Nome == "Medido " + std::to_string(i)) recursos[i / 2] = id;
  if (!executa(r, blocoCom(r, [&](int i, Corpo& c) {
                 if (i % 2 == 0) {
                   c.Tipo = "criar_grupo";
                   c.Nome = "Provedor";
                 } else {
                   c.Tipo = "abrir_sessao";
                   c.Recurso = recursos[i / 2];
                   c.Valor = 1000000;
                 }
               }), &erro))
    return state.SkipWithError(erro.c_str());
  cb.sessoes.resize(kTransacoes / 2);
  for (const auto& [id, s] : r.app->estadoConfirmado().Sessoes)
    for (int i = 1; i < kTransacoes; i += 2)
      if (s && s->Consumidor == r.remetentes[i].endereco && s->Recurso == recursos[i / 2] && s->Estado == "aberta")
        cb.sessoes[i / 2] = id;

  for (auto _ : state) {
    state.PauseTiming();
    cb.unidades += 10;
    auto bloco = blocoCom(r, [&](int i, Corpo& c) {
      const std::string& sessao = cb.sessoes[i / 2];
      c.Sessao = sessao;
      if (i % 2 == 0) {
        c.Tipo = "cobrar";
        c.Unidades = cb.unidades;
        const Remetente& medidor = r.remetentes[i + 1];
        auto a = assinaEd25519(medidor.par, MensagemRecibo(kRede, sessao, cb.unidades));
        c.Recibo = hexMinusculoDe(a.data(), a.size());
        c.ReciboChave = hexMinusculoDe(medidor.par.publica.data(), 32);
      } else {
        c.Tipo = "recarregar_sessao";
        c.Valor = 1;
      }
    });
    state.ResumeTiming();
    if (!executa(r, bloco, &erro)) state.SkipWithError(erro.c_str());
  }
  state.counters["bytes_estado"] = static_cast<double>(JsonEstado(r.app->estadoConfirmado()).size());
}

double picoMB() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The peak since the last zeraPico, from the kernel's high-water mark, so the
// blocks are measured apart from building their genesis.
void zeraPico() {
  ::malloc_trim(0);  // hand back what building the genesis freed
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double picoDesdeZeroMB() {
  double kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char linha[256];
    while (std::fgets(linha, sizeof linha, f))
      if (std::sscanf(linha, "VmHWM: %lf kB", &kb) == 1) break;
    std::fclose(f);
  }
  return kb / 1024.0;
}

Rede& redePioneiros(size_t contas) { return redeAquecida(contas, true); }

void bloco(benchmark::State& state, Rede& r, bool admitidas) {
  zeraPico();
  for (auto _ : state) {
    state.PauseTiming();
    auto bloco = r.proximoBloco();
    if (admitidas)
      for (const auto& tx : bloco.txs) {
        auto c = r.app->CheckTx({tx, false});
        if (!c.ok() || c.valor().codigo != 0) state.SkipWithError("CheckTx recusou");
      }
    state.ResumeTiming();
    auto f = r.app->FinalizeBlock(bloco);
    if (!f.ok()) state.SkipWithError(f.erro().texto.c_str());
    for (const auto& res : f.valor().resultados)
      if (res.codigo != 0) state.SkipWithError(res.log.c_str());
    auto c = r.app->Commit();
    if (!c.ok()) state.SkipWithError(c.erro().texto.c_str());
  }
  // The peaks are read before the size is taken: writing the JSON form
  // here would count a copy no block holds.
  const double pico = picoMB(), picoBlocos = picoDesdeZeroMB();
  const double bytes = static_cast<double>(std::filesystem::file_size(r.dir + "/estado.json"));
  state.counters["bytes_estado"] = bytes;
  state.counters["pico_rss_MB"] = pico;
  state.counters["pico_blocos_MB"] = picoBlocos;
  state.counters["blocos_por_json"] = picoBlocos * 1024 * 1024 / bytes;
}

void BM_BlocoMaisCommit(benchmark::State& state) { bloco(state, rede(size_t(state.range(0))), false); }
void BM_BlocoAdmitidoMaisCommit(benchmark::State& state) { bloco(state, rede(size_t(state.range(0))), true); }

// Protocol 7: the same block plus the founder's vesting and 2000 prize
// payments; the counter shows the prizes paid so far.
void BM_BlocoPioneirosMaisCommit(benchmark::State& state) {
  Rede& r = redePioneiros(size_t(state.range(0)));
  bloco(state, r, false);
  uint64_t pagos = 0;
  for (const auto& [id, p] : r.app->estadoConfirmado().Pioneiros->Recibos) pagos += p.Estado == "pago";
  state.counters["premios_pagos"] = static_cast<double>(pagos);
}

// The floor: what any implementation of the block must at least do.
void BM_Piso(benchmark::State& state) {
  Rede& r = rede(static_cast<size_t>(state.range(0)));
  std::vector<std::tuple<std::array<uint8_t, 32>, std::string, std::array<uint8_t, 64>>> assinaturas;
  for (int i = 0; i < kTransacoes; i++) {
    std::string msg = "nuv-tx:" + std::to_string(i);
    assinaturas.emplace_back(r.remetentes[i].par.publica, msg, assinaEd25519(r.remetentes[i].par, msg));
  }
  std::string json = JsonEstado(r.app->estadoConfirmado());
  std::string arquivo = r.dir + "/piso.json";
  for (auto _ : state) {
    for (const auto& [chave, msg, assinatura] : assinaturas)
      benchmark::DoNotOptimize(verificaEd25519(chave.data(), msg, assinatura.data()));
    benchmark::DoNotOptimize(sha256(json));
    int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    size_t feito = 0;
    while (feito < json.size()) {
      ssize_t n = ::write(fd, json.data() + feito, json.size() - feito);
      if (n <= 0) break;
      feito += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
  }
  state.counters["bytes_estado"] = static_cast<double>(json.size());
}

BENCHMARK(BM_Piso)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BlocoMaisCommit)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BlocoAdmitidoMaisCommit)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BlocoMercadoMaisCommit)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BlocoCobrancasMaisCommit)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BlocoPioneirosMaisCommit)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace nuv

BENCHMARK_MAIN();
