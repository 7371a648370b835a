// The persistent sorted map against std::map: long random sequences of
// changes on several copies that share nodes, with contents, iteration order
// in both directions and the searches compared after each step.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/base/json/escrita.h"
#include "app/base/mapa.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using Ref = std::map<std::string, std::string, std::less<>>;
using M = Mapa<std::string>;

void confereIgual(const M& m, const Ref& r, const std::string& onde) {
  ASSERT_EQ(m.size(), r.size()) << onde;
  ASSERT_EQ(m.empty(), r.empty()) << onde;
  auto a = m.begin();
  for (const auto& [k, v] : r) {
    ASSERT_TRUE(a != m.end()) << onde;
    ASSERT_EQ(a->first, k) << onde;
    ASSERT_EQ(a->second, v) << onde;
    ++a;
  }
  ASSERT_TRUE(a == m.end()) << onde;
  // Backwards from the end.
  auto b = m.end();
  for (auto it = r.rbegin(); it != r.rend(); ++it) {
    --b;
    ASSERT_EQ(b->first, it->first) << onde;
  }
  ASSERT_TRUE(b == m.begin()) << onde;
}

std::string chave(teste::Sorteio& s, uint64_t espaco) {
  // Keys of varied length sharing prefixes, so that byte order and the
  // separators of inner nodes are exercised.
  uint64_t n = s.ate(espaco);
  std::string k = "k" + std::to_string(n % 7) + std::to_string(n);
  if (n % 5 == 0) k += std::string(n % 23, char('a' + n % 26));
  if (n % 11 == 0) k.push_back(char(0xC3 + n % 3));
  return k;
}

// Searches for a few keys give what std::map gives.
void confereBuscas(const M& m, const Ref& r, teste::Sorteio& s, uint64_t espaco, const std::string& onde) {
  for (int i = 0; i < 4; ++i) {
    std::string k = chave(s, espaco);
    if (s.moeda()) k += "~";
    auto f = m.find(k);
    auto rf = r.find(k);
    ASSERT_EQ(f == m.end(), rf == r.end()) << onde << " " << k;
    ASSERT_EQ(m.contains(k), rf != r.end());
    ASSERT_EQ(m.busca(k) == nullptr, rf == r.end());
    auto lb = m.lower_bound(k);
    auto rlb = r.lower_bound(k);
    ASSERT_EQ(lb == m.end(), rlb == r.end()) << onde << " " << k;
    if (rlb != r.end()) ASSERT_EQ(lb->first, rlb->first);
    auto ub = m.upper_bound(k);
    auto rub = r.upper_bound(k);
    ASSERT_EQ(ub == m.end(), rub == r.end()) << onde << " " << k;
    if (rub != r.end()) ASSERT_EQ(ub->first, rub->first);
  }
}

TEST(Mapa, DiferencialContraStdMapComCopias) {
  for (uint64_t semente : {1u, 2u, 3u}) {
    teste::Sorteio s(semente);
    const uint64_t espaco = semente == 3 ? 4000 : 700;
    std::vector<M> mapas(1);
    std::vector<Ref> refs(1);
    for (int passo = 0; passo < 12000; ++passo) {
      const std::string onde = "semente " + std::to_string(semente) + " passo " + std::to_string(passo);
      size_t i = s.ate(mapas.size());
      M& m = mapas[i];
      Ref& r = refs[i];
      std::string k = chave(s, espaco);
      switch (s.ate(12)) {
        case 0:
        case 1:
          m.garante(k) += "g";
          r[k] += "g";
          break;
        case 2: {
          // Half of these keys are above every key, taking the right edge.
          if (s.moeda(2) && !r.empty()) k = r.rbegin()->first + "+";
          bool novo;
          M::EmOrdem(m).garante(k, novo) += "f";
          ASSERT_EQ(novo, !r.count(k)) << onde;
          r[k] += "f";
          break;
        }
        case 3: {
          std::string v = std::to_string(passo);
          m.insere(k, v);
          r[k] = v;
          break;
        }
        case 4:
        case 5: {
          bool havia = r.erase(k) > 0;
          ASSERT_EQ(m.apaga(k), havia) << onde;
          break;
        }
        case 6:
          if (auto* v = m.alteraSe(k)) {
            ASSERT_TRUE(r.count(k)) << onde;
            *v += "a";
            r[k] += "a";
          } else {
            ASSERT_FALSE(r.count(k)) << onde;
          }
          break;
        case 7: {
          // Removes a run of keys, as the maintenance passes do.
          const char c = char('0' + s.ate(10));
          size_t n = m.apagaSe([&](std::string_view kk, const std::string&) { return kk.size() > 2 && kk[2] == c; });
          size_t nr = std::erase_if(r, [&](const auto& e) { return e.first.size() > 2 && e.first[2] == c; });
          ASSERT_EQ(n, nr) << onde;
          break;
        }
        case 8:
          alteraOnde(
              m, [&](std::string_view kk, const std::string&) { return kk.back() == k.back(); },
              [&](std::string_view, std::string& v) { v += "o"; });
          for (auto& [kk, v] : r)
            if (kk.back() == k.back()) v += "o";
          break;
        case 9:
          // A copy in the middle; both sides then change on their own.
          if (mapas.size() < 5) {
            mapas.push_back(m);
            refs.push_back(r);
          } else {
            const size_t j = s.ate(5);
            mapas[j] = mapas[i];
            refs[j] = refs[i];
            continue;  // the references may have moved
          }
          break;
        case 10:
          if (s.moeda(40)) {
            m.clear();
            r.clear();
          } else {
            m.garante(k);
            r[k];
          }
          break;
        default: {
          // A run of insertions, as reading a text does: mostly ascending
          // from a random start or from above every key (filling leaves at
          // the right edge), with some keys repeated or out of order.
          const std::string base = s.moeda(2) && !r.empty() ? r.rbegin()->first : k;
          M::EmOrdem emOrdem(m);
          for (int j = 0; j < 40; ++j) {
            std::string kk = base + "/" + std::to_string(1000 + j - (j > 0 && s.moeda(6) ? 1 : 0));
            if (s.moeda(8)) kk = chave(s, espaco);
            bool novo;
            emOrdem.garante(kk, novo) += "s";
            ASSERT_EQ(novo, !r.count(kk)) << onde << " " << kk;
            r[kk] += "s";
          }
          break;
        }
      }
      confereIgual(mapas[i], refs[i], onde);
      confereBuscas(mapas[i], refs[i], s, espaco, onde);
      if (passo % 500 == 0)
        for (size_t j = 0; j < mapas.size(); ++j) confereIgual(mapas[j], refs[j], onde + " copia " + std::to_string(j));
    }
    for (size_t j = 0; j < mapas.size(); ++j) confereIgual(mapas[j], refs[j], "fim copia " + std::to_string(j));
  }
}

// Enough entries for several levels of inner nodes, emptied in random order
// while a copy taken when full must stay as it was.
TEST(Mapa, CrescerEEsvaziarComCopiaIntacta) {
  teste::Sorteio s(7);
  M m;
  Ref r;
  for (int i = 0; i < 60000; ++i) {
    std::string k = s.endereco().substr(0, 12 + s.ate(30));
    m.garante(k) = std::to_string(i);
    r[k] = std::to_string(i);
  }
  confereIgual(m, r, "cheio");
  const M copia = m;
  const Ref refCopia = r;
  std::vector<std::string> chaves;
  for (const auto& [k, v] : r) chaves.push_back(k);
  for (size_t i = chaves.size(); i > 1; --i) std::swap(chaves[i - 1], chaves[s.ate(i)]);
  for (size_t i = 0; i < chaves.size(); ++i) {
    ASSERT_TRUE(m.apaga(chaves[i]));
    r.erase(chaves[i]);
    if (i % 4999 == 0) confereIgual(m, r, "apagando " + std::to_string(i));
  }
  EXPECT_TRUE(m.empty());
  EXPECT_TRUE(m.begin() == m.end());
  confereIgual(copia, refCopia, "copia");
}

TEST(Mapa, ReferenciaDeMudancaSobreviveAVizinhos) {
  M m;
  std::string& a = m.garante("m");
  a = "primeiro";
  // Many insertions around it split its leaf and the nodes above it.
  for (int i = 0; i < 5000; ++i) m.garante("m" + std::to_string(i)) = "x";
  for (int i = 0; i < 5000; ++i) m.garante("l" + std::to_string(i)) = "y";
  a += "!";
  EXPECT_EQ(m.at("m"), "primeiro!");
  // A copy holds what was there; a change through a fresh reference on
  // one side is not seen by the other.
  M c = m;
  m.altera("m") = "mudado";
  EXPECT_EQ(c.at("m"), "primeiro!");
  EXPECT_EQ(m.at("m"), "mudado");
  c.apaga("m");
  EXPECT_EQ(m.at("m"), "mudado");
  EXPECT_FALSE(c.contains("m"));
}

// Entries keep the key's length in 16 bits and how many leaves share them in
// 16 bits; keys around and above that length, and an entry shared by more
// leaves than that, behave like any other.
TEST(Mapa, ChavesLongasEEntradaMuitoCompartilhada) {
  M m;
  Ref r;
  for (size_t n : {size_t(65534), size_t(65535), size_t(65536), size_t(70000)})
    for (char fim : {'a', 'b'}) {
      std::string k(n, 'k');
      k.back() = fim;
      m.garante(k) = std::to_string(n) + fim;
      r[k] = std::to_string(n) + fim;
    }
  m.garante("curta") = "c";
  r["curta"] = "c";
  confereIgual(m, r, "longas");
  const M antes = m;
  std::string longa(65535, 'k');
  longa.back() = 'b';
  m.altera(longa) = "mudada";
  EXPECT_EQ(antes.at(longa), "65535b");
  EXPECT_EQ(m.at(longa), "mudada");

  // Every copy changes the leaf, so each holds its own leaf sharing "a".
  M base;
  base.garante("a") = "comum";
  std::vector<M> copias(size_t(M::Item::kMaxRefs) + 10, base);
  for (size_t i = 0; i < copias.size(); ++i) copias[i].garante("b" + std::to_string(i)) = "x";
  for (size_t i = 0; i < copias.size(); i += 997) ASSERT_EQ(copias[i].at("a"), "comum") << i;
  copias.back().altera("a") = "so-esta";
  copias.front().altera("a") = "so-a-primeira";
  EXPECT_EQ(copias[1].at("a"), "comum");
  EXPECT_EQ(copias[copias.size() - 2].at("a"), "comum");
  EXPECT_EQ(copias.back().at("a"), "so-esta");
  EXPECT_EQ(base.at("a"), "comum");
}

TEST(Mapa, IgualdadeENulo) {
  M a, b;
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a.ehNulo());
  b.cria();
  EXPECT_FALSE(a == b);
  a.garante("x") = "1";
  b.garante("x") = "1";
  EXPECT_TRUE(a == b);
  M c = a;
  EXPECT_TRUE(c == a);
  c.altera("x") = "2";
  EXPECT_FALSE(c == a);
  M lista{{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(lista.begin()->first, "a");
  EXPECT_EQ(lista.size(), 2u);
}

// The cached JSON text of the leaves: after any change the form written is
// the one a map built afresh gives.
TEST(Mapa, JsonEmCacheIgualAoNovo) {
  teste::Sorteio s(11);
  M m;
  m.cria();
  Ref r;
  // The last round's copy: its leaves' texts go to m's copies as m changes,
  // and it must still write what it held.
  M antiga;
  std::string antigaJson = "null";
  for (int rodada = 0; rodada < 60; ++rodada) {
    for (int j = 0; j < 200; ++j) {
      std::string k = chave(s, 3000);
      if (s.moeda(4)) {
        m.apaga(k);
        r.erase(k);
      } else {
        std::string v = s.texto(8);
        m.insere(k, v);
        r[k] = v;
      }
    }
    M copia = m;  // shares the caches filled below
    std::string escrito = json::paraJson(m);
    ASSERT_EQ(json::paraJson(m), escrito);  // from cache
    M novo;
    novo.cria();
    for (const auto& [k, v] : r) novo.insere(k, v);
    ASSERT_EQ(escrito, json::paraJson(novo)) << "rodada " << rodada;
    ASSERT_EQ(json::paraJson(copia), escrito);
    ASSERT_EQ(json::paraJson(antiga), antigaJson) << "rodada " << rodada;
    antiga = copia;
    antigaJson = escrito;
  }
}

}  // namespace
}  // namespace nuv
