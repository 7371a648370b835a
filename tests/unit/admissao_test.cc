/*
 * Checks how one transaction body is judged against the ledger state, first on admission and then
 * inside a block. PreConfere reads the state and returns an error or nothing, while aplica checks
 * again at the block's time, charges fee and nonce and then runs the handler, so its error may
 * come before or after the charge. The tests tell the two apart by comparing the state with a copy
 * or by reading Nonce and Taxas. The fee rules, the usage record of an account and the table of
 * kinds are also tested on their own. A typical test starts from base() and builds its bodies with
 * corpo or transferencia.
 */
#include "app/nucleo/admissao.h"
#include "app/regras/tipos.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::EstadoTeste;
using teste::enderecoDe;

// Serves as the state's time and as the usual block time. Some expected messages spell out numbers
// derived from it, such as 1699999999 for one second earlier, so changing it means changing those
// texts too.
constexpr int64_t kAgora = 1700000000;

// Only a is funded by base(); the others have no account until a test gives them one. base() and
// the tests build separate Contas, so they rely on enderecoDe giving the same address for the same
// number.
struct Contas {
  std::string a = enderecoDe(1), b = enderecoDe(2), c = enderecoDe(3), fora = enderecoDe(9);
};

// The default deadline lies 60 seconds after kAgora, well inside the window admission allows.
// Other fields keep their defaults, which is enough for tests that stop at the fee, the nonce or
// the deadline.
Corpo corpo(std::string_view tipo, std::string_view de, uint64_t nonce, int64_t ate = kAgora + 60) {
  Corpo c;
  c.Tipo = tipo;
  c.Rede = "nuv-teste-1";
  c.De = de;
  c.Nonce = nonce;
  c.Ate = ate;
  return c;
}

// A value of 0 still builds a body that gets charged and is then refused by its handler, which is
// how a test reaches a failure after the charge.
Corpo transferencia(std::string_view de, std::string_view para, uint64_t valor, uint64_t nonce) {
  Corpo c = corpo("transferir", de, nonce);
  c.Para = para;
  c.Valor = valor;
  return c;
}

// The ASSERT guards the dereferences below it. It leaves only this helper, so the calling test
// goes on after a failure, and failures are reported at these lines and not at the caller's.
void esperaErro(const std::optional<ErroTx>& e, uint32_t codigo, std::string_view msg) {
  ASSERT_TRUE(e.has_value()) << "aceitou";
  EXPECT_EQ(e->Codigo, codigo) << e->Msg;
  EXPECT_EQ(e->Msg, msg);
}

// Evaluates x once, which matters because aplica changes the state. The message reads _r only when
// the expectation fails, that is when an error is present. The do/while makes it one statement, so
// it can be the body of a for without braces, and being a macro it reports the line of the test.
#define ESPERA_OK(x)                                         \
  do {                                                       \
    auto _r = (x);                                           \
    EXPECT_FALSE(_r.has_value()) << _r->Codigo << " " << _r->Msg; \
  } while (0)

// Gives a 100 times the fee, so fees and small transfers never run it dry by accident. Taxa is
// fixed at 1000 because many expected balances and messages contain that number.
Estado base() {
  Contas k;
  Estado e = EstadoTeste().tempo(kAgora).saldo(k.a, 100000).estado();
  e.Params.Taxa = 1000;
  return e;
}

// Admission takes any nonce above the account's, gaps included, so that several transactions can
// wait at once; a block takes only the next one.
TEST(AdmissaoTest, NoncesNaFilaENoBloco) {
  Contas k;
  Estado e = base();
  e.Contas.garante(k.a)->Nonce = 5;
  // With the account at 5, nonce 9 passes although 8 is not there. The three checks are
  // independent, since admission records nothing.
  for (uint64_t n : {6, 7, 9}) ESPERA_OK(PreConfere(e, transferencia(k.a, k.b, 1, n)));
  for (uint64_t n : {5, 4, 0}) esperaErro(PreConfere(e, transferencia(k.a, k.b, 1, n)), 5, "nonce repetido (esperado > 5)");

  ESPERA_OK(aplica(e, transferencia(k.a, k.b, 1, 6), kAgora, kAgora));
  const Estado antes = Copia(e);
  // The account now stands at 6, so only 7 fits: 9 leaves a gap and 6 is already used. Both get
  // the same message.
  esperaErro(aplica(e, transferencia(k.a, k.b, 1, 9), kAgora, kAgora), 5, "nonce fora de ordem (esperado 7)");
  esperaErro(aplica(e, transferencia(k.a, k.b, 1, 6), kAgora, kAgora), 5, "nonce fora de ordem (esperado 7)");
  EXPECT_TRUE(e == antes);  // refused before the charge: nothing changed
  ESPERA_OK(aplica(e, transferencia(k.a, k.b, 1, 7), kAgora, kAgora));
  EXPECT_EQ(e.Contas.garante(k.a)->Nonce, 7u);
}

// Covers a passing and a failing check, because either could leave a trace. The failing one comes
// from b, which has no account, so the copy also shows that the lookup did not create one.
TEST(AdmissaoTest, AdmissaoNaoMudaNada) {
  Contas k;
  Estado e = base();
  const Estado antes = Copia(e);
  ESPERA_OK(PreConfere(e, transferencia(k.a, k.b, 1, 1)));
  esperaErro(PreConfere(e, transferencia(k.b, k.a, 1, 1)), 4, "sem saldo para a taxa (1000)");
  EXPECT_TRUE(e == antes);
}

// The deadline is compared with the time kept in the state on admission, but with the time passed
// to aplica in a block.
TEST(AdmissaoTest, PrazoNaAdmissaoUsaOTempoDoEstado) {
  Contas k;
  Estado e = base();
  esperaErro(PreConfere(e, corpo("transferir", k.a, 1, kAgora - 1)), 14,
             "transação vencida (ate 1699999999 < 1700000000)");
  // The real limit is 3720 seconds ahead, 120 more than the hour named in the message: 3721 is
  // refused and 3720 passes.
  esperaErro(PreConfere(e, corpo("transferir", k.a, 1, kAgora + 3721)), 14, "validade longa demais (máx. 1 hora)");
  // The body has no recipient and no value, yet it passes: admission does not run the handler.
  ESPERA_OK(PreConfere(e, corpo("transferir", k.a, 1, kAgora + 3720)));
  // In a block the block time counts.
  const Estado antes = Copia(e);
  // At the state's time this body would still have 10 seconds left. The block runs at second 11,
  // so it has expired, and it is refused before anything is charged.
  esperaErro(aplica(e, corpo("transferir", k.a, 1, kAgora + 10), kAgora + 11, kAgora), 14,
             "transação vencida (ate 1700000010 < 1700000011)");
  EXPECT_TRUE(e == antes);
}

// A handler's refusal undoes what the handler did but not the charge. Without the charge, a
// failing transaction would cost its sender nothing and could be repeated under the same nonce.
TEST(AdmissaoTest, ManipuladorQueFalhaAindaCobra) {
  Contas k;
  Estado e = base();
  e.Protocolo = 5;
  esperaErro(aplica(e, transferencia(k.a, k.b, 0, 1), kAgora, kAgora), 7, "valor inválido");
  const Conta& a = *e.Contas.garante(k.a);
  // 100000 less the fee of 1000; the refused transfer took nothing more.
  EXPECT_EQ(a.Saldo, 99000u);
  EXPECT_EQ(a.Nonce, 1u);
  EXPECT_EQ(a.Ultimo, kAgora);
  EXPECT_EQ(e.Taxas, 1000u);
  // The recipient's account must not appear as a side effect of the failed transfer.
  EXPECT_FALSE(e.Contas.contains(k.b));
  // The failed transaction used up nonce 1, so a corrected one has to be sent with 2.
  esperaErro(aplica(e, transferencia(k.a, k.b, 5, 1), kAgora, kAgora), 5, "nonce fora de ordem (esperado 2)");
  ESPERA_OK(aplica(e, transferencia(k.a, k.b, 5, 2), kAgora, kAgora));
  EXPECT_EQ(e.Saldo(k.b), 5u);
}

// A sender needs an account even when the fee is 0. The exemption makes the amount zero, so
// comparing balances alone would let b through.
TEST(AdmissaoTest, SemContaNaoPagaNemTaxaZero) {
  Contas k;
  Estado e = base();
  // Marks b as an own wallet without giving it an account, which is the combination under test.
  e.RedePropria.garante(k.b) = true;
  Corpo c = corpo("criar_grupo", k.b, 1);
  // Confirms that the exemption applies; otherwise the refusals below could come from an ordinary
  // unpaid fee.
  ASSERT_EQ(taxaPara(e, c), 0u);
  esperaErro(PreConfere(e, c), 4, "sem saldo para a taxa (0)");
  esperaErro(aplica(e, c, kAgora, kAgora), 4, "sem saldo para a taxa (0)");
  // An entry read as null is no account either.
  e.Contas.garante(k.b) = std::nullopt;
  esperaErro(aplica(e, c, kAgora, kAgora), 4, "sem saldo para a taxa (0)");
}

// The boundary is inclusive: a balance of 1000 pays a fee of 1000, and 999 does not.
TEST(AdmissaoTest, SaldoIgualATaxaBasta) {
  Contas k;
  Estado e = base();
  e.Contas.garante(k.a)->Saldo = 1000;
  // The fee would leave nothing for the value of 1, but admission compares the balance with the
  // fee alone. Whether the value can be paid is left to the handler.
  ESPERA_OK(PreConfere(e, transferencia(k.a, k.b, 1, 1)));
  e.Contas.garante(k.a)->Saldo = 999;
  esperaErro(PreConfere(e, transferencia(k.a, k.b, 1, 1)), 4, "sem saldo para a taxa (1000)");
  esperaErro(aplica(e, transferencia(k.a, k.b, 1, 1), kAgora, kAgora), 4, "sem saldo para a taxa (1000)");

  // 1500 covers the fee of 1000 and the 500 sent exactly, so the account ends at 0. The fee is
  // taken first, and the handler sees only what remains.
  e.Contas.garante(k.a)->Saldo = 1500;
  ESPERA_OK(aplica(e, transferencia(k.a, k.b, 500, 1), kAgora, kAgora));
  EXPECT_EQ(e.Saldo(k.a), 0u);
  EXPECT_EQ(e.Saldo(k.b), 500u);
}

// The fee is the larger of Params.Taxa and TaxaAtual. With a base of 1000 and congestion at 1125
// it is 1125; raising the base to 2000 makes the base win again.
TEST(AdmissaoTest, TaxaEhAMaiorEntreBaseECongestao) {
  Contas k;
  Estado e = base();
  EXPECT_EQ(taxa(e), 1000u);
  e.TaxaAtual = 1125;
  EXPECT_EQ(taxa(e), 1125u);
  EXPECT_EQ(taxaPara(e, transferencia(k.a, k.b, 1, 1)), 1125u);
  e.Params.Taxa = 2000;
  EXPECT_EQ(taxa(e), 2000u);
}

// The own-wallet exemptions: each case builds a state and a body; the fee is
// either 0 or the full fee.
TEST(AdmissaoTest, TabelaDeIsencoesDaRedePropria) {
  Contas k;  // a and b own, c and fora outside
  // Stores a group under its id. Only the owner is filled in, because the exemption looks at who
  // owns the group and not at its members.
  auto grupo = [](Estado& e, const std::string& id, const std::string& dono) {
    Grupo g;
    g.ID = id;
    g.Dono = dono;
    e.Grupos.garante(id) = g;
  };
  auto recurso = [](Estado& e, const std::string& id, const std::string& dono) {
    Recurso r;
    r.ID = id;
    r.Dono = dono;
    e.Recursos.garante(id) = r;
  };
  // Stores the single session s1. Its exemption needs both parties to be own wallets and the
  // sender to be one of them.
  auto sessao = [](Estado& e, const std::string& prov, const std::string& cons) {
    Sessao s;
    s.ID = "s1";
    s.Provedor = prov;
    s.Consumidor = cons;
    e.Sessoes.garante("s1") = s;
  };
  // Stores the single channel c1. Here the Interno flag and the sender being a party decide the
  // exemption.
  auto canal = [](Estado& e, const std::string& prov, const std::string& cons, bool interno) {
    Canal ch;
    ch.ID = "c1";
    ch.Provedor = prov;
    ch.Consumidor = cons;
    ch.Interno = interno;
    e.Canais.garante("c1") = ch;
  };
  struct Caso {
    const char* nome;
    const char* tipo;
    // Runs after the body has been built with a as sender, so a case may replace De as well as
    // fill in the other fields.
    std::function<void(Estado&, Corpo&)> prepara;
    bool isento;
  };
  const std::string a = k.a, b = k.b, c = k.c;
  // The cases come in near pairs that differ in one condition, so a failure points to the
  // condition that broke. Kinds without an exemption rule, and unknown kinds, pay the full fee.
  const Caso casos[] = {
      {"transferir para própria", "transferir", [&](Estado&, Corpo& x) { x.Para = b; }, true},
      {"transferir para si", "transferir", [&](Estado&, Corpo& x) { x.Para = a; }, true},
      {"transferir para fora", "transferir", [&](Estado&, Corpo& x) { x.Para = c; }, false},
      {"remetente de fora para própria", "transferir",
       [&](Estado&, Corpo& x) {
         x.De = c;
         x.Para = a;
       },
       false},
      {"criar grupo", "criar_grupo", [](Estado&, Corpo&) {}, true},
      {"criar grupo de fora", "criar_grupo", [&](Estado&, Corpo& x) { x.De = c; }, false},
      {"convidar própria em grupo próprio", "convidar",
       [&](Estado& e, Corpo& x) {
         // The group belongs to b and not to the sender: for groups it is enough that the owner is
         // an own wallet.
         grupo(e, "g1", b);
         x.Grupo = "g1";
         x.Para = b;
       },
       true},
      {"convidar de fora", "convidar",
       [&](Estado& e, Corpo& x) {
         grupo(e, "g1", a);
         x.Grupo = "g1";
         x.Para = c;
       },
       false},
      {"convidar em grupo de fora", "tornar_admin",
       [&](Estado& e, Corpo& x) {
         // The recipient is an own wallet, so the outside owner alone makes this case pay.
         grupo(e, "g1", c);
         x.Grupo = "g1";
         x.Para = b;
       },
       false},
      {"remover membro sem grupo", "remover_membro", [&](Estado&, Corpo& x) { x.Para = b; x.Grupo = "g9"; }, false},
      {"remover membro", "remover_membro",
       [&](Estado& e, Corpo& x) {
         grupo(e, "g1", a);
         x.Grupo = "g1";
         x.Para = b;
       },
       true},
      {"sair de grupo próprio", "sair_grupo",
       [&](Estado& e, Corpo& x) {
         grupo(e, "g1", b);
         x.Grupo = "g1";
       },
       true},
      {"aceitar convite de grupo de fora", "aceitar_convite",
       [&](Estado& e, Corpo& x) {
         grupo(e, "g1", c);
         x.Grupo = "g1";
       },
       false},
      {"grupo sem dono", "sair_grupo",
       [&](Estado& e, Corpo& x) {
         // An empty owner must not count as an own wallet.
         grupo(e, "g1", "");
         x.Grupo = "g1";
       },
       false},
      {"registrar recurso novo", "registrar_recurso", [](Estado&, Corpo&) {}, true},
      {"atualizar recurso seu", "registrar_recurso",
       [&](Estado& e, Corpo& x) {
         recurso(e, "r1", a);
         x.Recurso = "r1";
       },
       true},
      {"atualizar recurso de outra própria", "registrar_recurso",
       [&](Estado& e, Corpo& x) {
         // Here b being an own wallet is not enough: changing or removing a resource is free only
         // for the very wallet that owns it.
         recurso(e, "r1", b);
         x.Recurso = "r1";
       },
       false},
      {"atualizar recurso inexistente", "registrar_recurso", [&](Estado&, Corpo& x) { x.Recurso = "r7"; }, false},
      {"remover recurso seu", "remover_recurso",
       [&](Estado& e, Corpo& x) {
         recurso(e, "r1", a);
         x.Recurso = "r1";
       },
       true},
      {"remover recurso de outra", "remover_recurso",
       [&](Estado& e, Corpo& x) {
         recurso(e, "r1", b);
         x.Recurso = "r1";
       },
       false},
      {"abrir sessão em recurso próprio", "abrir_sessao",
       [&](Estado& e, Corpo& x) {
         // Opening a session is looser than changing the resource: the owner only has to be an own
         // wallet.
         recurso(e, "r1", b);
         x.Recurso = "r1";
       },
       true},
      {"abrir sessão em recurso de fora", "abrir_sessao",
       [&](Estado& e, Corpo& x) {
         recurso(e, "r1", c);
         x.Recurso = "r1";
       },
       false},
      {"cobrar como provedor", "cobrar",
       [&](Estado& e, Corpo& x) {
         sessao(e, a, b);
         x.Sessao = "s1";
       },
       true},
      {"fechar como consumidor", "fechar_sessao",
       [&](Estado& e, Corpo& x) {
         sessao(e, b, a);
         x.Sessao = "s1";
       },
       true},
      {"recarregar sessão alheia", "recarregar_sessao",
       [&](Estado& e, Corpo& x) {
         // Both parties are own wallets, but the sender a is neither of them.
         sessao(e, b, b);
         x.Sessao = "s1";
       },
       false},
      {"cobrar com consumidor de fora", "cobrar",
       [&](Estado& e, Corpo& x) {
         sessao(e, a, c);
         x.Sessao = "s1";
       },
       false},
      {"abrir acordo com provedor próprio", "abrir_acordo", [&](Estado&, Corpo& x) { x.Provedor = b; }, true},
      {"abrir acordo com provedor de fora", "abrir_acordo", [&](Estado&, Corpo& x) { x.Provedor = c; }, false},
      {"cobrir demanda própria", "cobrir",
       [&](Estado& e, Corpo& x) {
         Demanda d;
         d.Comprador = b;
         e.Demandas.garante("d1") = d;
         x.Demanda = "d1";
       },
       true},
      {"cobrir demanda de fora", "cobrir",
       [&](Estado& e, Corpo& x) {
         Demanda d;
         d.Comprador = c;
         e.Demandas.garante("d1") = d;
         x.Demanda = "d1";
       },
       false},
      {"liquidar canal interno", "liquidar_canal",
       [&](Estado& e, Corpo& x) {
         canal(e, b, a, true);
         x.Canal = "c1";
       },
       true},
      {"fechar canal não interno", "fechar_canal",
       [&](Estado& e, Corpo& x) {
         // The same parties as in the free case above; only the flag differs, so membership of the
         // parties does not replace it.
         canal(e, b, a, false);
         x.Canal = "c1";
       },
       false},
      {"fechar canal interno alheio", "fechar_canal",
       [&](Estado& e, Corpo& x) {
         canal(e, b, b, true);
         x.Canal = "c1";
       },
       false},
      {"revogar política sua", "revogar_politica_app",
       [&](Estado& e, Corpo& x) {
         PoliticaApp p;
         p.Dono = a;
         e.PoliticasApps.garante("app") = p;
         x.AppID = "app";
       },
       true},
      {"revogar política alheia", "revogar_politica_app",
       [&](Estado& e, Corpo& x) {
         PoliticaApp p;
         p.Dono = b;
         e.PoliticasApps.garante("app") = p;
         x.AppID = "app";
       },
       false},
      {"gravar nunca", "gravar", [](Estado&, Corpo&) {}, false},
      {"propor nunca", "propor", [](Estado&, Corpo&) {}, false},
      {"tipo desconhecido", "xyz", [](Estado&, Corpo&) {}, false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Estado e = base();
    e.RedePropria.garante(k.a) = true;
    e.RedePropria.garante(k.b) = true;
    // Congestion is put above the base of 1000, so a paying case must give 1300. A result of 1000
    // would mean that the full fee ignored congestion.
    e.TaxaAtual = 1300;
    Corpo x = corpo(caso.tipo, k.a, 1);
    caso.prepara(e, x);
    EXPECT_EQ(taxaPara(e, x), caso.isento ? 0u : 1300u);
  }
}

// Follows the exemption through a real charge: the free transfer takes only its value but still
// uses nonce 1, so the next one needs 2.
TEST(AdmissaoTest, IsencaoCobraNadaNoBloco) {
  Contas k;
  Estado e = base();
  e.RedePropria.garante(k.a) = true;
  e.RedePropria.garante(k.b) = true;
  ESPERA_OK(aplica(e, transferencia(k.a, k.b, 10, 1), kAgora, kAgora));
  EXPECT_EQ(e.Saldo(k.a), 100000u - 10);
  EXPECT_EQ(e.Taxas, 0u);
  ESPERA_OK(aplica(e, transferencia(k.a, k.c, 10, 2), kAgora, kAgora));
  // c is outside, so this transfer pays: 100000 - 10 - 10 - 1000 = 98980.
  EXPECT_EQ(e.Saldo(k.a), 100000u - 20 - 1000);
  EXPECT_EQ(e.Taxas, 1000u);
}

// More than 200 transactions raise the fee by an eighth, fewer than 50 lower it by an eighth, and
// counts from 50 to 200 leave it alone. TaxaAtual goes back to 0, meaning no congestion, once it
// would fall to the base or below.
TEST(AjustaTaxaTest, Sequencias) {
  struct Passo {
    uint64_t n;
    uint64_t taxaAtual;  // after the block
  };
  struct Caso {
    const char* nome;
    uint64_t base, inicial;
    std::vector<Passo> passos;
  };
  // Eighths round down: 1000 + 125 = 1125, 1125 + 140 = 1265, 1265 - 158 = 1107, and 1107 - 138 =
  // 969 is below 1000, so 0. A rise is at least 1, which lets a base of zero move. A rise that
  // would pass 10^15 is skipped and not cut to the ceiling, while 888888888888889 +
  // 111111111111111 lands on it exactly and is allowed.
  const Caso casos[] = {
      {"sobe e volta à base", 1000, 0, {{201, 1125}, {10, 0}}},
      {"faixa sem mudança", 1000, 0, {{201, 1125}, {200, 1125}, {50, 1125}, {49, 0}}},
      {"sobe duas vezes", 1000, 0, {{201, 1125}, {300, 1265}, {0, 1107}, {0, 0}}},
      {"passo zero volta à base", 5, 7, {{0, 0}}},
      {"base zero sobe de 1", 0, 0, {{201, 1}, {201, 2}, {0, 0}}},
      {"congestão abaixo da base recomeça da base", 2000, 1125, {{201, 2250}}},
      {"teto de 10^15", 1000, 1000000000000000ull - 1, {{201, 1000000000000000ull - 1}}},
      {"no teto exato sobe", 1000, 888888888888889ull, {{201, 1000000000000000ull}}},
      {"quieto sem congestão", 1000, 0, {{0, 0}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Estado e = base();
    e.Params.Taxa = c.base;
    e.TaxaAtual = c.inicial;
    for (const auto& p : c.passos) {
      ajustaTaxa(e, p.n);
      EXPECT_EQ(e.TaxaAtual, p.taxaAtual) << "n=" << p.n;
    }
  }
}

// Fees are summed per period, numbered as time divided by P. Moving to the next period shifts the
// current sum into the previous one; skipping a period clears the previous sum.
TEST(RegistraUsoTest, Periodos) {
  constexpr int64_t P = kPeriodoUso;
  struct Caso {
    const char* nome;
    int64_t usoP;
    uint64_t atual, anterior;
    int64_t agora;
    uint64_t taxa;
    int64_t esperaP;
    uint64_t esperaAtual, esperaAnterior;
  };
  // The period turns exactly at 11 * P, and 11 * P - 1 still belongs to 10. A clock that goes back
  // adds to the period already open, and a fee of zero still shifts the sums.
  const Caso casos[] = {
      {"mesmo período soma", 10, 300, 7, 10 * P + 5, 100, 10, 400, 7},
      {"período seguinte carrega", 10, 300, 7, 11 * P, 100, 11, 100, 300},
      {"último segundo do período", 10, 300, 7, 11 * P - 1, 100, 10, 400, 7},
      {"pulou um período zera", 10, 300, 7, 12 * P, 100, 12, 100, 0},
      {"conta nova", 0, 0, 0, 656 * P + 1, 1000, 656, 1000, 0},
      {"relógio antes do período não volta", 10, 300, 7, 9 * P, 100, 10, 400, 7},
      {"taxa zero ainda rola o período", 10, 300, 7, 11 * P, 0, 11, 0, 300},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Conta conta;
    conta.UsoP = c.usoP;
    conta.UsoAtual = c.atual;
    conta.UsoAnterior = c.anterior;
    registraUso(conta, c.agora, c.taxa);
    EXPECT_EQ(conta.UsoP, c.esperaP);
    EXPECT_EQ(conta.UsoAtual, c.esperaAtual);
    EXPECT_EQ(conta.UsoAnterior, c.esperaAnterior);
    // Ultimo takes the given time even when that time lies before the recorded period.
    EXPECT_EQ(conta.Ultimo, c.agora);
  }
}

// Usage is recorded under protocols below 5 and above 8. The values 4, 5, 8 and 9 stand on both
// sides of the two borders.
TEST(RegistraUsoTest, SoNoProtocoloBase) {
  Contas k;
  for (uint64_t protocolo : {4u, 5u, 8u, 9u}) {
    SCOPED_TRACE(protocolo);
    Estado e = base();
    e.Protocolo = protocolo;
    Corpo t1 = transferencia(k.a, k.b, 1, 1), t2 = transferencia(k.a, k.b, 1, 2);
    // The deadline equals the block time, which is still valid, since only an earlier one has
    // expired. The default deadline belongs to kAgora and not to these block times.
    t1.Ate = 20 * kPeriodoUso;
    t2.Ate = 21 * kPeriodoUso;
    ESPERA_OK(aplica(e, t1, 20 * kPeriodoUso, 0));
    ESPERA_OK(aplica(e, t2, 21 * kPeriodoUso, 0));
    const Conta& a = *e.Contas.garante(k.a);
    EXPECT_EQ(a.Ultimo, 21 * kPeriodoUso);
    const bool conta = protocolo < 5 || protocolo > 8;
    // Ultimo moves under every protocol tried, while the usage fields stay at 0 from 5 to 8.
    // Otherwise the second block shifts the first fee of 1000 into UsoAnterior.
    EXPECT_EQ(a.UsoP, conta ? 21 : 0);
    EXPECT_EQ(a.UsoAtual, conta ? 1000u : 0u);
    EXPECT_EQ(a.UsoAnterior, conta ? 1000u : 0u);
  }
}

TEST(OperaTest, TiposDesconhecidos) {
  Contas k;
  struct Caso {
    uint64_t protocolo;
    std::string tipo;
    uint32_t codigo;
    std::string msg;
  };
  // Kinds match by exact text, capitals included, and the message escapes quotes and newlines in
  // the name it repeats. A kind that is known but not enabled under the protocol gives 86 and not
  // 6.
  const Caso casos[] = {
      {4, "xyz", 6, "tipo desconhecido: \"xyz\""},
      {4, "", 6, "tipo desconhecido: \"\""},
      {4, "Transferir", 6, "tipo desconhecido: \"Transferir\""},
      {4, "a\"b\n", 6, "tipo desconhecido: \"a\\\"b\\n\""},
      {4, "votar_validador", 6, "tipo desconhecido: \"votar_validador\""},
      {9, "votar_validador", 6, "tipo desconhecido: \"votar_validador\""},
      {4, "atestar_disponibilidade", 86, "incentivo de disponibilidade fora do protocolo"},
      {6, "atestar_disponibilidade", 86, "incentivo de disponibilidade fora do protocolo"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tipo);
    Estado e = base();
    e.Protocolo = c.protocolo;
    esperaErro(aplica(e, corpo(c.tipo, k.a, 1), kAgora, kAgora), c.codigo, c.msg);
    EXPECT_EQ(e.Contas.garante(k.a)->Nonce, 1u);  // charged all the same
    EXPECT_EQ(e.Taxas, 1000u);
  }
}

// The count is fixed on purpose to catch a kind added or dropped unnoticed, so it has to change
// together with the table. The set shows that no name is listed twice, which would make a lookup
// ambiguous.
TEST(OperaTest, TabelaDosTipos) {
  const auto tipos = TiposTransacao();
  ASSERT_EQ(tipos.size(), 38u);
  std::set<std::string_view> vistos;
  for (const auto& t : tipos) EXPECT_TRUE(vistos.insert(t.tipo).second) << t.tipo;
  for (std::string_view t : {"transferir", "gravar", "apagar_registro"}) {
    ASSERT_NE(tipoTransacao(t), nullptr);
    EXPECT_NE(tipoTransacao(t)->manipulador, nullptr) << t;
  }
  EXPECT_EQ(tipoTransacao("inexistente"), nullptr);
}

// The restriction applies only under protocol 8 with an economy present. It comes before the
// account, fee and nonce checks, so a refusal costs the sender nothing.
TEST(RestricaoProducaoTest, CarteiraDeVenda) {
  Contas k;
  const std::string venda = k.c;
  auto producao = [&](uint64_t protocolo, bool comEconomia) {
    Estado e = base();
    e.Protocolo = protocolo;
    if (comEconomia) {
      e.Economia.emplace();
      e.Economia->Pioneiros.emplace();
      e.Economia->Pioneiros->CarteiraVenda = venda;
    }
    return e;
  };
  const std::string msgVenda = "a carteira de venda está aguardando liquidação verificada por consenso";

  Estado e = producao(8, true);
  esperaErro(aplica(e, transferencia(k.a, venda, 10, 1), kAgora, kAgora), 86, msgVenda);
  EXPECT_EQ(e.Contas.garante(k.a)->Nonce, 0u);  // refused before the charge
  esperaErro(PreConfere(e, transferencia(k.a, venda, 10, 1)), 86, msgVenda);
  // From the sale wallet, whatever the kind, even without an account.
  esperaErro(PreConfere(e, corpo("gravar", venda, 1)), 86, msgVenda);
  esperaErro(aplica(e, corpo("atestar_disponibilidade", k.a, 1), kAgora, kAgora), 86,
             "recompensas aguardam ativação no protocolo de produção");
  // Another kind naming the sale wallet in `para` passes this check.
  Corpo convite = corpo("convidar", k.a, 1);
  // Names the sale wallet in Para with a kind other than a transfer, so the result shows that the
  // kind matters and not just the field.
  convite.Para = venda;
  EXPECT_FALSE(restricaoProducao(e, convite).has_value());
  ESPERA_OK(aplica(e, transferencia(k.a, k.b, 10, 1), kAgora, kAgora));

  // Each combination lacks one of the two conditions: a protocol other than 8, or no economy.
  for (const auto& [protocolo, economia] : {std::pair{7u, true}, std::pair{8u, false}, std::pair{4u, true}}) {
    Estado x = producao(protocolo, economia);
    EXPECT_FALSE(restricaoProducao(x, transferencia(k.a, venda, 10, 1)).has_value()) << protocolo;
  }
  // An empty sale wallet matches no recipient.
  Estado vazia = producao(8, true);
  vazia.Economia->Pioneiros->CarteiraVenda.clear();
  EXPECT_FALSE(restricaoProducao(vazia, transferencia(k.a, "", 10, 1)).has_value());
}

}  // namespace
}  // namespace nuv
