// Traffic for a running network: random transactions of every kind from a
// seed's wallets, sent with broadcast_tx_sync at a chosen rate (wallet i
// always to node i mod N, so each wallet's nonces reach one pool in order),
// and a report of what was committed: transactions per second and the
// latency from broadcast to the block that holds them.
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "carteira/carteira.h"
#include "comum/bandeiras.h"
#include "tests/simulacao/gerador.h"

namespace {

using namespace nuv;
using Relogio = std::chrono::steady_clock;

int falha(const std::string& texto) {
  std::fprintf(stderr, "erro: %s\n", texto.c_str());
  return 1;
}

// A default-built answer has code 0, the value that counts as admitted, so the caller must see
// that a result arrived before it reads the code.
struct RespostaTx {
  uint32_t code = 0;
  std::string log;
  static constexpr auto campos() {
    using json::campo;
    return std::tuple{campo(&RespostaTx::code, "code"), campo(&RespostaTx::log, "log")};
  }
};
struct EnvelopeTx {
  std::optional<RespostaTx> result;
  static constexpr auto campos() { return std::tuple{json::campo(&EnvelopeTx::result, "result")}; }
};

struct DadosBloco {
  Lista<std::string> txs;
  static constexpr auto campos() { return std::tuple{json::campo(&DadosBloco::txs, "txs")}; }
};
struct CorpoBloco {
  DadosBloco data;
  static constexpr auto campos() { return std::tuple{json::campo(&CorpoBloco::data, "data")}; }
};
struct ResultadoBloco {
  CorpoBloco block;
  static constexpr auto campos() { return std::tuple{json::campo(&ResultadoBloco::block, "block")}; }
};
// With the three structs above, this follows the path result, block, data, txs of the node's
// answer. An answer with no result leaves the optional empty, and the follower then asks for that
// height again.
struct EnvelopeBloco {
  std::optional<ResultadoBloco> result;
  static constexpr auto campos() { return std::tuple{json::campo(&EnvelopeBloco::result, "result")}; }
};

std::string base64(std::string_view b) {
  return json::base64(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

// Decoded bytes are never longer than their base64 text, so a buffer of the text's size is enough
// and is then cut to the real length. Text that does not decode gives an empty string, as empty
// input does.
std::string debase64(std::string_view t) {
  std::string s(t.size(), '\0');
  size_t n = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(s.data()), s.size(), t.data(), t.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  s.resize(n);
  return s;
}

// The key is the SHA-256 of the raw transaction. The sender hashes what it signed and the follower
// hashes what it decoded from the block, so both must work on raw bytes, not on base64, for the
// keys to match.
std::string chaveTx(std::string_view tx) {
  Digest d = sha256(tx);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// Sent transactions waiting for their block, and the latencies measured.
struct Acompanhamento {
  // Guards the map and the latency list while the threads run. The counters on the atomic line are
  // raised by several senders without it.
  std::mutex mu;
  std::map<std::string, Relogio::time_point> pendentes;
  std::vector<double> latenciasMs;
  std::atomic<uint64_t> enviadas{0}, admitidas{0}, recusadas{0}, erros{0};
  // Written by the block follower alone and read by main after that thread is joined.
  uint64_t confirmadas = 0, blocos = 0, maiorBloco = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return falha("libsodium não iniciou");
  bandeiras::Conjunto f("nuv-trafego");
  std::string rpcs;
  int64_t semente = 1, ncarteiras = 16, taxa = 50, duracao = 20;
  bool enderecos = false;
  f.texto(&rpcs, "rpc", "http://127.0.0.1:26657", "endereços JSON-RPC dos nós, separados por vírgula");
  f.inteiro(&semente, "semente", 1, "semente das carteiras e das transações");
  f.inteiro(&ncarteiras, "carteiras", 16, "carteiras que enviam (financie-as na gênese: veja --enderecos)");
  f.inteiro(&taxa, "taxa", 50, "transações por segundo");
  f.inteiro(&duracao, "duracao", 20, "segundos de envio");
  f.booleano(&enderecos, "enderecos", false, "imprime os endereços das carteiras e sai");
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string queixa;
  if (f.analisa(args, &queixa, stderr) != bandeiras::Conjunto::Fim::ok) return 2;
  // The rate must be positive because the interval between sends divides by it.
  if (ncarteiras < 1 || taxa < 1 || duracao < 1) return falha("carteiras, taxa e duração devem ser positivas");

  auto cs = simulacao::carteiras(uint64_t(semente), size_t(ncarteiras));
  // This comes before any network call, so the addresses can be had while the network's genesis is
  // still being prepared.
  if (enderecos) {
    for (const auto& c : cs) std::printf("%s\n", c.endereco.c_str());
    return 0;
  }
  std::vector<carteira::Url> nos;
  // Splits on commas: for "a,b" the pieces start at 0 and 2, and i = 4 ends the loop. The <= makes
  // even an empty string go through LeUrl once, so nos[0] exists whenever the loop finishes.
  for (size_t i = 0; i <= rpcs.size();) {
    size_t j = std::min(rpcs.find(',', i), rpcs.size());
    auto u = carteira::LeUrl(rpcs.substr(i, j - i));
    if (!u) return falha(u.erro().texto);
    nos.push_back(u.valor());
    i = j + 1;
  }
  auto st = carteira::ChamaRpc(nos[0], "status", "{}");
  if (!st) return falha(st.erro().texto);
  auto status = carteira::LeStatus(st.valor());
  if (!status) return falha(status.erro().texto);
  // Read before anything is sent, so the follower, which starts one block later, cannot miss a
  // block holding our transactions.
  const int64_t alturaInicial = status.valor().altura;
  std::atomic<int64_t> tempoRede{status.valor().tempo};

  // Nonces as the ledger has them now.
  Estado local = NovoEstado(status.valor().rede);
  // Just the nonce is copied from the network into the local state; balances are not fetched.
  for (const auto& c : cs) {
    auto r = carteira::ChamaRpc(nos[0], "abci_query", "{\"path\":\"conta/" + c.endereco + "\"}");
    if (!r) return falha(r.erro().texto);
    auto q = carteira::LeConsulta(r.valor());
    if (!q || q.valor().codigo != 0) return falha("consulta da conta " + c.endereco);
    struct Nonce {
      uint64_t nonce = 0;
      static constexpr auto campos() { return std::tuple{json::campo(&Nonce::nonce, "nonce")}; }
    } n;
    if (!json::le(q.valor().valor, n)) return falha("resposta de conta ilegível");
    local.conta(c.endereco).Nonce = n.nonce;
  }

  simulacao::Gerador gerador(uint64_t(semente), cs, status.valor().rede);
  Acompanhamento reg;
  const auto inicio = Relogio::now();
  const auto fimEnvio = inicio + std::chrono::seconds(duracao);
  std::atomic<bool> enviando{true};

  // One sender per node, each with the wallets that go to that node.
  std::vector<std::thread> envios;
  for (size_t no = 0; no < nos.size(); ++no) {
    envios.emplace_back([&, no] {
      // A separate stream for each sender: seed 1 gives 7919 for node 0 and 7920 for node 1. No
      // generator state is shared between threads.
      simulacao::Sorteio s(uint64_t(semente) * 7919 + no);
      // A private copy lets the sender advance nonces without a lock.
      Estado meu = Copia(local);
      std::vector<size_t> minhas;
      // With 16 wallets and 3 nodes, node 0 gets wallets 0, 3, 6, 9, 12 and 15. The sets do not
      // overlap, so two threads cannot use the same nonce of one wallet. A node beyond the number
      // of wallets gets none and its sender ends.
      for (size_t w = no; w < cs.size(); w += nos.size()) minhas.push_back(w);
      if (minhas.empty()) return;
      // The total rate is shared among the nodes: 4 nodes at 50 per second give 0.08 s between
      // sends of one thread.
      const double intervalo = double(nos.size()) / double(taxa);
      for (uint64_t k = 0;; ++k) {
        // Send times are counted from the common start, not from the previous send, so a slow call
        // does not shift the later ones; overdue sends go out without sleeping. One node at 50 per
        // second for 20 s has slots k = 0 to 999.
        auto quando = inicio + std::chrono::duration_cast<Relogio::duration>(std::chrono::duration<double>(k * intervalo));
        if (quando >= fimEnvio) break;
        std::this_thread::sleep_until(quando);
        const auto& w = cs[minhas[s.ate(minhas.size())]];
        Conta& conta = meu.conta(w.endereco);
        Corpo c = gerador.corpo(s, meu, w, conta.Nonce + 1, tempoRede.load(), simulacao::Gerador::tipoAleatorio(s));
        std::string tx = gerador.assina(w, c);
        const auto t0 = Relogio::now();
        {
          std::lock_guard l(reg.mu);
          // Recorded before the broadcast, because the block may be read by the other thread
          // before this call returns.
          reg.pendentes[chaveTx(tx)] = t0;
        }
        ++reg.enviadas;
        auto r = carteira::ChamaRpc(nos[no], "broadcast_tx_sync", "{\"tx\":\"" + base64(tx) + "\"}");
        EnvelopeTx resp;
        // A failed call does not tell whether the node took the transaction, so it stays pending
        // and can still be matched in a block.
        if (!r || !json::le(r.valor(), resp) || !resp.result) {
          ++reg.erros;
          continue;
        }
        if (resp.result->code == 0) {
          ++reg.admitidas;
          // The nonce moves on only after admission, and only if the body carries the expected
          // one. From nonce 7, an admitted body with 8 moves it to 8, while one with another nonce
          // leaves it at 7.
          if (c.Nonce == conta.Nonce + 1) conta.Nonce = c.Nonce;
        } else {
          ++reg.recusadas;
          std::lock_guard l(reg.mu);
          // A refused transaction will not be waited for, so it must not count as unconfirmed at
          // the end.
          reg.pendentes.erase(chaveTx(tx));
        }
      }
    });
  }

  // Follows the blocks of node 0 and matches their transactions.
  std::thread blocos([&] {
    int64_t proxima = alturaInicial + 1;
    // Leaves up to about ten seconds after the last send slot for late blocks.
    auto fimEspera = fimEnvio + std::chrono::seconds(10);
    while (Relogio::now() < fimEspera) {
      auto st = carteira::ChamaRpc(nos[0], "status", "{}");
      auto s = st ? carteira::LeStatus(st.valor()) : Resultado<carteira::StatusNo>(Erro{"status"});
      if (!s) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      // Senders pass this time to the bodies they build, so it follows the chain's clock and not
      // the local one.
      tempoRede = s.valor().tempo;
      // Catches up over all heights since the last pass. A failed fetch breaks out without
      // advancing proxima, so that height is tried again and not skipped.
      for (; proxima <= s.valor().altura; ++proxima) {
        auto b = carteira::ChamaRpc(nos[0], "block", "{\"height\":\"" + std::to_string(proxima) + "\"}");
        EnvelopeBloco eb;
        if (!b || !json::le(b.valor(), eb) || !eb.result) break;
        // Latency runs to the moment the block was read here, so it includes the polling delay of
        // this loop.
        const auto agora = Relogio::now();
        std::lock_guard l(reg.mu);
        ++reg.blocos;
        reg.maiorBloco = std::max<uint64_t>(reg.maiorBloco, eb.result->block.data.txs.size());
        for (const auto& t64 : eb.result->block.data.txs) {
          auto it = reg.pendentes.find(chaveTx(debase64(t64)));
          if (it == reg.pendentes.end()) continue;
          ++reg.confirmadas;
          reg.latenciasMs.push_back(std::chrono::duration<double, std::milli>(agora - it->second).count());
          reg.pendentes.erase(it);
        }
      }
      {
        std::lock_guard l(reg.mu);
        // An empty map is not enough to stop while senders are running, as more may be added.
        if (!enviando && reg.pendentes.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  for (auto& t : envios) t.join();
  // Cleared after the senders are joined; clearing it earlier could stop the follower between two
  // sends.
  enviando = false;
  blocos.join();

  auto& l = reg.latenciasMs;
  std::sort(l.begin(), l.end());
  // Picks an element of the sorted list without interpolating: with 1000 values, 0.99 gives index
  // 990. The index is capped at the last element, and an empty list gives 0.
  auto quantil = [&](double q) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, size_t(q * double(l.size())))]; };
  std::printf("enviadas %llu (admitidas %llu, recusadas na admissão %llu, erros de rede %llu) em %lld s a %lld tx/s\n",
              (unsigned long long)reg.enviadas.load(), (unsigned long long)reg.admitidas.load(),
              (unsigned long long)reg.recusadas.load(), (unsigned long long)reg.erros.load(), (long long)duracao,
              (long long)taxa);
  std::printf("confirmadas %llu em %llu blocos: %.1f tx/s sustentadas; maior bloco %llu tx (limite da configuração: "
              "2000 tx por bloco)\n",
              (unsigned long long)reg.confirmadas, (unsigned long long)reg.blocos,
              double(reg.confirmadas) / double(duracao), (unsigned long long)reg.maiorBloco);
  std::printf("latência do envio ao bloco: mediana %.0f ms, p99 %.0f ms, máxima %.0f ms\n", quantil(0.5), quantil(0.99),
              l.empty() ? 0.0 : l.back());
  std::printf("não confirmadas ao fim: %zu\n", reg.pendentes.size());
  return 0;
}
