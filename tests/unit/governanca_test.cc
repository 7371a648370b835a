/*
 * Checks the rules that decide votes, the required version and reputation scores. Peso and
 * PesoTotal turn an account's usage or balance, depending on the protocol, into voting weight.
 * VersaoMenor orders version texts, and versaoExigida uses the recorded floor and the approved
 * proposals to find the version in force at a given time. The score functions read a reputation
 * record, or none. Tests set the state's fields directly, so no proposal is voted on here.
 */
#include "app/governanca/propostas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/mercado/reputacao.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::EstadoTeste;
using teste::enderecoDe;

TEST(VersaoMenor, ComparaParteAParteComoNumeros) {
  struct Caso {
    const char* a;
    const char* b;
    bool menor;
  };
  // The 20-digit part does not fit in 64 bits. Expecting false shows that it is not read as 0,
  // because 0.0.0 would be lower than 1.0.0.
  const Caso casos[] = {
      {"0.7.0", "0.7.1", true},   {"0.7.1", "0.7.0", false}, {"0.7.0", "0.7.0", false},
      {"0.9.0", "0.10.0", true},  // numbers, not text
      {"1.0.0", "0.99.99", false}, {"0.7.9", "0.8.0", true}, {"0.7.0", "1.0.0", true},
      {"x.7.0", "0.7.0", false},  // a part that is not a number counts as 0
      {"0.7.0", "0.7.x", false},   {"0.7.x", "0.7.1", true}, {"007.0.0", "7.0.0", false},
      {"0.7", "0.7.1", true},      // a missing part counts as 0
      {"", "0.0.1", true},         {"0.0.0", "", false},
      {"1.2.3.9", "1.2.3", false},  // only the first three parts count
      {"99999999999999999999.0.0", "1.0.0", false},
  };
  for (const auto& c : casos) EXPECT_EQ(VersaoMenor(c.a, c.b), c.menor) << c.a << " < " << c.b;
}

struct PesoTest : ::testing::Test {
  std::string a = enderecoDe(1), b = enderecoDe(2);
};

TEST_F(PesoTest, UsoDosUltimos30a60Dias) {
  // 30 days in seconds. A time belongs to the period given by t / kPeriodo, so 11 * kPeriodo - 1
  // still falls in period 10.
  constexpr int64_t kPeriodo = 2592000;
  struct Caso {
    int64_t usoP;
    int64_t t;
    uint64_t peso;
  };
  const Caso casos[] = {
      {10, 10 * kPeriodo, 30},          // same period: current + previous
      {10, 11 * kPeriodo - 1, 30},      // last second of that period
      {10, 11 * kPeriodo, 20},          // next period: only current
      {10, 12 * kPeriodo - 1, 20},
      {10, 12 * kPeriodo, 0},           // two periods later
      {10, 9 * kPeriodo, 0},            // a time before the usage
      {0, 0, 30},
  };
  for (const auto& c : casos) {
    Estado e = EstadoTeste().protocolo(4).estado();
    Conta& conta = e.conta(a);
    // A balance that must not show up in any result, as this protocol weighs usage.
    conta.Saldo = 999;
    conta.UsoP = c.usoP;
    // In the period after usoP these 20 become the previous period's usage and the older 10 drop
    // out, which gives the 20 in the table.
    conta.UsoAtual = 20;
    conta.UsoAnterior = 10;
    EXPECT_EQ(Peso(e, a, c.t), c.peso) << c.usoP << " em " << c.t;
  }
}

TEST_F(PesoTest, ProtocolosPilotoPesamOSaldo) {
  for (uint64_t p : {5, 6, 7, 8}) {
    Estado e = EstadoTeste().protocolo(p).saldo(a, 777).estado();
    e.conta(a).UsoAtual = 5;
    // Period 0 matches time 0, so the usage is current and would give 5 if these protocols counted
    // it.
    e.conta(a).UsoP = 0;
    EXPECT_EQ(Peso(e, a, 0), 777u) << p;
  }
}

TEST_F(PesoTest, SemContaOuSemVotoPesaZero) {
  for (uint64_t p : {4, 5, 8}) {
    Estado e = EstadoTeste().protocolo(p).saldo(a, 777).estado();
    e.conta(a).UsoAtual = 5;
    // The account has both a balance and usage, so the zero can come only from this flag.
    e.conta(a).SemVoto = true;
    EXPECT_EQ(Peso(e, a, 0), 0u) << p;
    EXPECT_EQ(Peso(e, b, 0), 0u) << p;
    // The key now exists with a null value, a separate path from the missing key tested just
    // before.
    e.Contas.garante(b) = std::nullopt;
    EXPECT_EQ(Peso(e, b, 0), 0u) << p;
  }
}

TEST_F(PesoTest, UsoNoLimiteNaoTransborda) {
  Estado e = EstadoTeste().protocolo(4).estado();
  e.conta(a).UsoAtual = UINT64_MAX;
  e.conta(a).UsoAnterior = 5;
  e.conta(a).UsoP = INT64_MAX;  // no later period can follow it
  EXPECT_EQ(Peso(e, a, 0), 0u);
  e.conta(a).UsoP = 0;
  // The sum stops at the maximum; a wrapping addition of 5 would give 4.
  EXPECT_EQ(Peso(e, a, 0), UINT64_MAX);
}

TEST_F(PesoTest, PesoTotalSomaTodasAsContas) {
  Estado e = EstadoTeste().protocolo(5).saldo(a, 100).saldo(b, 23).saldo(enderecoDe(3), 1).estado();
  // Leaves out the third account's 1, so the total is 100 + 23 and not 124.
  e.conta(enderecoDe(3)).SemVoto = true;
  EXPECT_EQ(PesoTotal(e, 0), 123u);
  // The same accounts now weigh by usage: 7 from the current period plus 4 from the previous one,
  // with the balances ignored.
  e.Protocolo = 4;
  e.conta(a).UsoAtual = 7;
  e.conta(b).UsoAnterior = 4;
  EXPECT_EQ(PesoTotal(e, 0), 11u);
  EXPECT_EQ(PesoTotal(NovoEstado("x"), 0), 0u);
}

struct VersaoExigidaTest : ::testing::Test {
  Estado e = EstadoTeste().protocolo(5).estado();
  // Sets the floor that each test starts from: a version, its hash and the time it took effect.
  void SetUp() override {
    e.VersaoMinima = "0.7.0";
    e.VersaoSha = std::string(64, 'a');
    e.VersaoEm = 5;
  }
  void propoe(std::string id, std::string versao, std::string estado, int64_t aplicarEm, std::string tipo = "versao") {
    Proposta p;
    p.ID = id;
    p.Tipo = tipo;
    p.Versao = versao;
    // The hash repeats the last character of the version, so a test can tell which proposal won:
    // 0.8.5 gives 64 times '5'. The version must not be empty, as back() needs a character.
    p.Sha256 = std::string(64, versao.back());
    p.Estado = estado;
    p.AplicarEm = aplicarEm;
    e.Propostas.garante(id) = p;
  }
};

TEST_F(VersaoExigidaTest, SemPropostasDaOPisoGravado) {
  VersaoExigida v = versaoExigida(e, 1000);
  EXPECT_EQ(v.versao, "0.7.0");
  EXPECT_EQ(v.sha, std::string(64, 'a'));
  EXPECT_EQ(v.em, 5);
}

TEST_F(VersaoExigidaTest, AprovadaCujoTempoChegouEleva) {
  propoe("p1", "0.8.0", "aprovada", 100);
  propoe("p2", "0.9.1", "aprovada", 200);   // time not yet come at 150
  propoe("p3", "0.9.0", "rejeitada", 50);   // not approved
  propoe("p4", "0.8.5", "aprovada", 150);   // higher than p1, applies at exactly 150
  propoe("p5", "0.9.9", "aprovada", 10, "parametro");
  // At 150 both p1 and p4 apply and the higher version wins, bringing its own hash and time. p5
  // has the highest version of those whose time has come, but its type rules it out.
  VersaoExigida v = versaoExigida(e, 150);
  EXPECT_EQ(v.versao, "0.8.5");
  EXPECT_EQ(v.sha, std::string(64, '5'));
  EXPECT_EQ(v.em, 150);
  // One second before p4 applies, p1 is in force; at 99 no proposal has started and the floor
  // stands.
  EXPECT_EQ(versaoExigida(e, 149).versao, "0.8.0");
  EXPECT_EQ(versaoExigida(e, 99).versao, "0.7.0");
  EXPECT_EQ(versaoExigida(e, 200).versao, "0.9.1");
}

TEST_F(VersaoExigidaTest, PropostaMenorQueOPisoNaoBaixa) {
  e.VersaoMinima = "1.0.0";
  propoe("p1", "0.8.0", "aprovada", 1);
  // The proposal is approved and its time has come, yet the higher floor wins.
  EXPECT_EQ(versaoExigida(e, 10).versao, "1.0.0");
}

TEST_F(VersaoExigidaTest, ProtocoloBaseIgnoraPropostas) {
  // The same kind of proposal raises the floor under protocol 5; under 4 it has no effect.
  e.Protocolo = 4;
  propoe("p1", "0.8.0", "aprovada", 1);
  EXPECT_EQ(versaoExigida(e, 10).versao, "0.7.0");
}

TEST(Pontos, FormulasDeReputacao) {
  struct Caso {
    uint64_t pagasProv, falhasProv, contestProv, pagasComp, contestComp;
    uint64_t provedor, comprador;
  };
  // The expected values follow 100 * (paid + 1) divided by paid + 2 * failures + contests + 2 for
  // a provider, and by paid + contests + 2 for a buyer, rounded down. With 3 paid, 1 failure and 1
  // contest the provider gets 400 / 8 = 50.
  const Caso casos[] = {
      {0, 0, 0, 0, 0, 50, 50},     // fresh record
      {98, 0, 0, 98, 0, 99, 99},   // the highest reachable
      {1000000, 0, 0, 1000000, 0, 99, 99},
      {0, 1, 0, 0, 1, 25, 33},     // a failure weighs twice a contest
      {0, 0, 1, 0, 0, 33, 50},
      {3, 1, 1, 3, 2, 50, 57},     // 400/8, 400/7
      {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX, 25, 50},  // no divisor wraps to 0
  };
  for (const auto& c : casos) {
    Rep r;
    r.PagasProv = c.pagasProv;
    r.FalhasProv = c.falhasProv;
    r.ContestProv = c.contestProv;
    r.PagasComp = c.pagasComp;
    r.ContestComp = c.contestComp;
    EXPECT_EQ(PontosProvedor(&r), c.provedor) << c.pagasProv << "/" << c.falhasProv << "/" << c.contestProv;
    EXPECT_EQ(PontosComprador(&r), c.comprador) << c.pagasComp << "/" << c.contestComp;
  }
  // No record scores the same as a fresh one.
  EXPECT_EQ(PontosProvedor(nullptr), 50u);
  EXPECT_EQ(PontosComprador(nullptr), 50u);
}

}  // namespace
}  // namespace nuv
