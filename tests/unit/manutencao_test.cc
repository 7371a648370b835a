/*
 * Runs limpa and Manutencao on small hand-built states and checks which records leave, and at
 * which second. The Limpa cases start from a fresh state, call limpa with a chosen block time and
 * look at what is left in the maps. They pin one boundary throughout: a record whose limit equals
 * the block time stays, and it goes one second later. The RetencaoTest cases share a fixture state
 * and check when Manutencao sets an operator's InicioRetencao. The last case shows that Manutencao
 * also does the work of limpa.
 */
#include "app/regras/manutencao.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::EstadoTeste;
using teste::enderecoDe;

constexpr int64_t kDia = 86400;
constexpr int64_t kT = 1700000000;

Estado base() {
  Estado e = EstadoTeste().tempo(kT).estado();
  e.Params = ParametrosPadrao();  // 30 days for ended agreements and empty accounts
  return e;
}

TEST(Limpa, RegistroVenceSoDepoisDoInstante) {
  Estado e = base();
  // The map key carries the "dono/" prefix while Chave holds only the part after it.
  auto grava = [&](std::string chave, int64_t expira) {
    Registro r;
    r.Chave = chave;
    r.Expira = expira;
    e.Registros.garante("dono/" + chave) = r;
  };
  grava("antes", kT - 1);
  grava("igual", kT);
  grava("depois", kT + 1);
  // Expira 0 means the record has no end, not that it ended long ago.
  grava("perpetuo", 0);
  limpa(e, kT);
  EXPECT_FALSE(e.Registros.contains("dono/antes"));
  EXPECT_TRUE(e.Registros.contains("dono/igual"));
  EXPECT_TRUE(e.Registros.contains("dono/depois"));
  EXPECT_TRUE(e.Registros.contains("dono/perpetuo"));
  // One second on, "igual" is past its limit and "depois" now sits exactly on it, so only the
  // former goes.
  limpa(e, kT + 1);
  EXPECT_FALSE(e.Registros.contains("dono/igual"));
  EXPECT_TRUE(e.Registros.contains("dono/depois"));
  limpa(e, INT64_MAX);
  EXPECT_TRUE(e.Registros.contains("dono/perpetuo"));
  // Size 1 also proves that "depois" has gone by now.
  EXPECT_EQ(e.Registros.size(), 1u);
}

TEST(Limpa, AcordoEncerradoSaiDepoisDaRetencao) {
  struct Caso {
    const char* estado;
    int64_t agora;
    bool apagado;
  };
  // Placed so that fim + 30 * kDia is kT itself.
  const int64_t fim = kT - 30 * kDia;
  const Caso casos[] = {
      {"encerrado", fim + 30 * kDia, false},  // limit equal to the block time
      {"encerrado", fim + 30 * kDia + 1, true},
      {"cancelado", fim + 30 * kDia + 1, true},
      {"expirado", fim + 30 * kDia + 1, true},
      {"ativo", INT64_MAX, false},
      {"proposto", INT64_MAX, false},
  };
  for (const auto& c : casos) {
    Estado e = base();
    Acordo a;
    a.Estado = c.estado;
    // Set for "ativo" and "proposto" too, so what keeps those rows is their state and not a
    // missing end time.
    a.EncerradoEm = fim;
    e.Acordos.garante("a1") = a;
    limpa(e, c.agora);
    EXPECT_EQ(!e.Acordos.contains("a1"), c.apagado) << c.estado << " em " << c.agora;
  }
}

TEST(Limpa, RetencaoSegueOParametro) {
  Estado e = base();
  // Two days replace the default 30, and this one parameter governs demands as well as agreements.
  // With the default, both records would survive the second call.
  e.Params.DiasAcordoFechado = 2;
  Acordo a;
  a.Estado = "encerrado";
  a.EncerradoEm = kT;
  e.Acordos.garante("a1") = a;
  Demanda d;
  d.Estado = "coberta";
  d.FimEm = kT;
  e.Demandas.garante("d1") = d;
  limpa(e, kT + 2 * kDia);
  EXPECT_EQ(e.Acordos.size(), 1u);
  EXPECT_EQ(e.Demandas.size(), 1u);
  limpa(e, kT + 2 * kDia + 1);
  EXPECT_TRUE(e.Acordos.empty());
  EXPECT_TRUE(e.Demandas.empty());
}

TEST(Limpa, DemandaAbertaNuncaSai) {
  Estado e = base();
  for (const char* estado : {"aberta", "coberta", "sem_oferta", "cancelada"}) {
    Demanda d;
    d.Estado = estado;
    // An end time long past for all four states, so only the state can save a demand.
    d.FimEm = 1;
    e.Demandas.garante(std::string("d-") + estado) = d;
  }
  limpa(e, INT64_MAX);
  ASSERT_EQ(e.Demandas.size(), 1u);
  EXPECT_TRUE(e.Demandas.contains("d-aberta"));
}

TEST(Limpa, PropostaSaiSemDepositoTrintaDiasDepoisDoFimDaVotacao) {
  struct Caso {
    const char* estado;
    uint64_t deposito;
    int64_t agora;
    bool apagada;
  };
  const int64_t fim = kT;
  // 30 days in seconds: 30 * 86400 = 2592000.
  const int64_t limite = fim + 2592000;
  const Caso casos[] = {
      {"rejeitada", 0, limite, false}, {"rejeitada", 0, limite + 1, true},   {"sem_quorum", 0, limite + 1, true},
      {"aplicada", 0, limite + 1, true}, {"rejeitada", 5, INT64_MAX, false},  // deposit still held
      {"votacao", 0, INT64_MAX, false},  {"aprovada", 0, INT64_MAX, false},   {"sem_efeito", 0, INT64_MAX, false},
  };
  // A proposal leaves only when its state is final, its deposit is 0 and the limit has passed. A
  // deposit of 5 keeps a rejected one even at INT64_MAX.
  for (const auto& c : casos) {
    Estado e = base();
    Proposta p;
    p.Estado = c.estado;
    p.Deposito = c.deposito;
    p.FimVotacao = fim;
    e.Propostas.garante("p1") = p;
    limpa(e, c.agora);
    EXPECT_EQ(!e.Propostas.contains("p1"), c.apagada) << c.estado << " " << c.deposito << " em " << c.agora;
  }
}

TEST(Limpa, ContasVaziasOciosas) {
  const std::string comum = enderecoDe(1), propria = enderecoDe(2), semVoto = enderecoDe(3), comSaldo = enderecoDe(4),
                    recente = enderecoDe(5);
  // Time 0 gives these accounts Ultimo 0, so their limit is exactly 30 * kDia. Each account but
  // comum has one reason to outlive it.
  Estado e = EstadoTeste().tempo(0).saldo(comum, 0).saldo(propria, 0).propria(propria).saldo(semVoto, 0)
                 .saldo(comSaldo, 1).estado();
  e.Params = ParametrosPadrao();
  e.conta(semVoto).SemVoto = true;
  // A nonce other than 0 lets the end of the test tell a new account from the old one.
  e.conta(comum).Nonce = 7;
  // Its limit is 1 + 30 days, which equals the time of the second call, so it stays there and goes
  // only in the third.
  e.conta(recente).Ultimo = 1;
  limpa(e, 30 * kDia);  // Ultimo 0 + 30 days equals the block time: kept
  EXPECT_EQ(e.Contas.size(), 5u);
  limpa(e, 30 * kDia + 1);
  EXPECT_FALSE(e.Contas.contains(comum));
  EXPECT_TRUE(e.Contas.contains(propria));
  EXPECT_TRUE(e.Contas.contains(semVoto));
  EXPECT_TRUE(e.Contas.contains(comSaldo));
  EXPECT_TRUE(e.Contas.contains(recente));
  limpa(e, INT64_MAX);
  EXPECT_EQ(e.Contas.size(), 3u);
  EXPECT_TRUE(e.Contas.contains(comSaldo));

  // A credit after the deletion starts a new account from nonce 0.
  e.Tempo = 40 * kDia;
  // conta creates the missing account and stamps Ultimo from e.Tempo, so Tempo has to be set
  // first.
  Conta& nova = e.conta(comum);
  EXPECT_EQ(nova.Nonce, 0u);
  EXPECT_EQ(nova.Ultimo, 40 * kDia);
}

// Adding a retention to INT64_MAX would overflow. A limit wrapped to a negative number would look
// long past and delete all three records, so the sum must stay at the top of the range.
TEST(Limpa, LimitesEnormesNaoVoltamNoTempo) {
  Estado e = base();
  e.Params.DiasAcordoFechado = INT64_MAX;
  e.Params.DiasContaVazia = INT64_MAX;
  Acordo a;
  a.Estado = "encerrado";
  a.EncerradoEm = INT64_MAX;
  e.Acordos.garante("a1") = a;
  e.conta(enderecoDe(1)).Ultimo = INT64_MAX;
  Proposta p;
  p.Estado = "aplicada";
  p.FimVotacao = INT64_MAX;
  e.Propostas.garante("p1") = p;
  limpa(e, INT64_MAX);
  EXPECT_EQ(e.Acordos.size(), 1u);
  EXPECT_EQ(e.Contas.size(), 1u);
  EXPECT_EQ(e.Propostas.size(), 1u);
}

// An entry without a value has no state or date to judge, so limpa must step over it and leave it
// in place.
TEST(Limpa, EntradasNulasFicamParaAsInvariantes) {
  Estado e = base();
  e.Acordos.garante("a1") = std::nullopt;
  e.Contas.garante("x") = std::nullopt;
  limpa(e, INT64_MAX);
  EXPECT_TRUE(e.Acordos.contains("a1"));
  EXPECT_TRUE(e.Contas.contains("x"));
}

struct RetencaoTest : ::testing::Test {
  Estado e = EstadoTeste().protocolo(8).altura(10).estado();
  // The reference points into the map, so a test sees through it what Manutencao writes. Clearing
  // Operadores ends it, hence a new call to op after each clear.
  Operador& op(const std::string& chave, int64_t ultimaAtiva, int64_t inicio = 0) {
    Operador o;
    o.Endereco = enderecoDe(1);
    o.Caucao = 50000000;
    o.UltimaAlturaAtiva = ultimaAtiva;
    o.InicioRetencao = inicio;
    return *(e.Operadores.garante(chave) = o);
  }
};

TEST_F(RetencaoTest, ComecaQuandoAAlturaChegaESemPoder) {
  struct Caso {
    int64_t ultimaAtiva;
    int64_t inicio;
    int64_t poder;  // -1: no entry in the validator table
    int64_t esperado;
  };
  const Caso casos[] = {
      {10, 0, -1, kT},     // previous height 10 reached
      {9, 0, -1, kT},
      {11, 0, -1, 0},      // not yet
      {0, 0, -1, 0},       // never retired
      {10, 0, 0, kT},      // still in the table with power 0
      {10, 0, 5, 0},       // still has power
      {10, 77, -1, 77},    // already started
  };
  for (const auto& c : casos) {
    // All rows share the fixture's state, so both tables are emptied first; otherwise the power 5
    // of one row would still be there in the next.
    e.Operadores.clear();
    e.Validadores.clear();
    Operador& o = op("chave", c.ultimaAtiva, c.inicio);
    if (c.poder >= 0) e.Validadores.garante("chave") = c.poder;
    Manutencao(e, kT);
    EXPECT_EQ(o.InicioRetencao, c.esperado) << c.ultimaAtiva << " " << c.inicio << " " << c.poder;
  }
}

// InicioRetencao 0 means not started, so a start at time 0 or earlier is stored as 1. From 1 on,
// the time is stored as it is.
TEST_F(RetencaoTest, InicioNuncaFicaZero) {
  for (int64_t agora : {-5, 0, 1}) {
    e.Operadores.clear();
    Operador& o = op("chave", 3);
    Manutencao(e, agora);
    EXPECT_EQ(o.InicioRetencao, 1) << agora;
  }
  e.Operadores.clear();
  Operador& o = op("chave", 3);
  Manutencao(e, 2);
  EXPECT_EQ(o.InicioRetencao, 2);
}

TEST_F(RetencaoTest, SoNoProtocoloDeProducao) {
  for (uint64_t p : {4, 5, 6, 7}) {
    e.Protocolo = p;
    e.Operadores.clear();
    // The same operator would start its retention under protocol 8: height 3 is behind and it has
    // no power.
    Operador& o = op("chave", 3);
    Manutencao(e, kT);
    EXPECT_EQ(o.InicioRetencao, 0) << p;
  }
}

TEST(Manutencao, TerminaComLimpa) {
  Estado e = base();
  Registro r;
  r.Expira = kT;
  e.Registros.garante("dono/x") = r;
  // The balance keeps this account, so the expired record is all that leaves.
  e.conta(enderecoDe(1)).Saldo = 5;
  Manutencao(e, kT + 1);
  EXPECT_TRUE(e.Registros.empty());
  EXPECT_EQ(e.Contas.size(), 1u);
}

}  // namespace
}  // namespace nuv
