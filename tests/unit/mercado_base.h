// Fixture of the marketplace tests: a few funded accounts (two of them own
// wallets), bodies written as JSON, transactions run the way a block runs
// them (fee, nonce, handler) and the invariants checked after every one, so
// that every case also shows the money conserved.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/base/json/leitura.h"
#include "app/nucleo/admissao.h"
#include "app/regras/invariantes.h"
#include "app/regras/manutencao.h"
#include "app/regras/tipos.h"
#include "tests/unit/fixture.h"

namespace nuv::teste {

inline constexpr int64_t kT = 1700000000;
inline constexpr int64_t kDia = 86400;
inline constexpr uint64_t kSaldoInicial = 1000000000;
inline constexpr uint64_t kTaxa = 1000;

struct MercadoTest : ::testing::Test {
  Estado e;
  // Sellers and buyers, and two own wallets.
  const std::string A = enderecoDe(1), B = enderecoDe(2), C = enderecoDe(3), D = enderecoDe(4);
  const std::string P = enderecoDe(11), Q = enderecoDe(12);

  void SetUp() override {
    e = NovoEstado("nuv-teste-1");
    e.Tempo = kT;
    for (const std::string* x : {&A, &B, &C, &D, &P, &Q}) e.conta(*x).Saldo = kSaldoInicial;
    e.RedePropria.garante(P) = true;
    e.RedePropria.garante(Q) = true;
    e.Emissao = 6 * kSaldoInicial;
    confere();
  }

  // Conservation and record consistency.
  void confere() {
    Status s = ConfereInvariantes(e);
    ASSERT_TRUE(s.ok()) << s.erro().texto;
  }

  // A body from `de`, with the kind's keys given as a JSON object.
  Corpo corpo(const std::string& de, std::string_view tipo, std::string_view campos = "{}", int64_t agora = kT) {
    Corpo c;
    Status s = json::le(campos, c);
    EXPECT_TRUE(s.ok()) << campos;
    c.Tipo = tipo;
    c.Rede = e.ChainID;
    c.De = de;
    const Conta* conta = e.contaSe(de);
    c.Nonce = (conta ? conta->Nonce : 0) + 1;
    c.Ate = agora + 600;
    return c;
  }

  // Runs one transaction at `agora` in a block; the invariants must hold.
  std::optional<ErroTx> roda(const std::string& de, std::string_view tipo, std::string_view campos,
                             int64_t agora = kT) {
    if (agora > e.Tempo) e.Tempo = agora;
    Corpo c = corpo(de, tipo, campos, agora);
    auto r = aplica(e, c, agora, agora);
    confere();
    return r;
  }

  void ok(const std::string& de, std::string_view tipo, std::string_view campos, int64_t agora = kT) {
    auto r = roda(de, tipo, campos, agora);
    EXPECT_FALSE(r.has_value()) << tipo << " " << campos << ": " << r->Codigo << " " << r->Msg;
  }

  // The transaction is refused with this code and message and changes
  // nothing but the fee and the nonce.
  void recusa(const std::string& de, std::string_view tipo, std::string_view campos, uint32_t codigo,
              std::string_view msg, int64_t agora = kT) {
    if (agora > e.Tempo) e.Tempo = agora;
    Corpo c = corpo(de, tipo, campos, agora);
    Estado esperado = Copia(e);
    ASSERT_FALSE(cobra(esperado, c, taxaPara(esperado, c), agora).has_value());
    auto r = aplica(e, c, agora, agora);
    ASSERT_TRUE(r.has_value()) << tipo << " " << campos << " aceito";
    EXPECT_EQ(r->Codigo, codigo) << tipo << " " << campos << ": " << r->Msg;
    EXPECT_EQ(r->Msg, msg) << tipo << " " << campos;
    EXPECT_EQ(JsonEstado(e), JsonEstado(esperado)) << tipo << " " << campos;
    confere();
  }

  // The block maintenance at `agora`.
  void bloco(int64_t agora) {
    if (agora > e.Tempo) e.Tempo = agora;
    Manutencao(e, agora);
    confere();
  }

  const Recurso& recurso(std::string_view id) { return *busca(e.Recursos, id); }
  const Grupo& grupo(std::string_view id) { return *busca(e.Grupos, id); }
  const Acordo& acordo(std::string_view id) { return *busca(e.Acordos, id); }
  const Sessao& sessao(std::string_view id) { return *busca(e.Sessoes, id); }
  const Demanda& demanda(std::string_view id) { return *busca(e.Demandas, id); }
  uint64_t saldo(const std::string& x) { return e.Saldo(x); }
  const Rep& rep(const std::string& x) {
    static const Rep vazio;
    const Conta* c = e.contaSe(x);
    return c && c->Rep ? *c->Rep : vazio;
  }
};

}  // namespace nuv::teste
