// The genesis economy: locks, vesting, the economy invariant and the checks
// a planned genesis must pass.
#include "app/economia/genese.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/aplicacao/aplicacao.h"
#include "app/base/json/escrita.h"
#include "app/economia/pioneiros.h"
#include "app/regras/invariantes.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::enderecoDe;

constexpr int64_t kGenese = 1700006400;  // a UTC midnight
constexpr uint64_t kTeto = 1000000;

// Builds a lock field by field, so the tables below can write one on a single line. An end of 0
// means the lock has no release date, and liberado is the part already paid out, which is 0 unless
// a case sets it.
BloqueioInicial bloqueio(uint64_t total, int64_t inicio, int64_t fim, uint64_t liberado = 0) {
  BloqueioInicial b;
  b.Total = total;
  b.Inicio = inicio;
  b.Fim = fim;
  b.Liberado = liberado;
  return b;
}

// A protocol 6 state as a genesis leaves it: balances, then the locks.
Estado estadoEconomia(uint64_t livre, std::vector<std::pair<std::string, BloqueioInicial>> bloqueios) {
  // The ceiling is set to the free balance plus each lock's total, but Emissao starts with the
  // free part alone. adicionaBloqueiosGenese then adds the locked part, which brings the two
  // level: with 1000 free and one lock of 100, Teto is 1100 and Emissao goes from 1000 to 1100.
  // Filling Emissao with the whole sum here would count the locks twice.
  Estado e = NovoEstado("nuv-economia-piloto-teste");
  e.Protocolo = 6;
  e.Tempo = kGenese;
  e.Params = ParametrosPadrao();
  e.VersaoMinima = "0.7.0";
  e.VersaoEm = kGenese;
  e.conta(enderecoDe(1)).Saldo = livre;
  e.Emissao = livre;
  EconomiaGenese eco;
  for (auto& [a, b] : bloqueios) eco.Bloqueios.insere(a, b);
  uint64_t teto = livre;
  for (const auto& [a, b] : eco.Bloqueios) teto += b.Total;
  eco.Teto = teto;
  e.Economia = std::move(eco);
  // EXPECT is used because the ASSERT macros return without a value and cannot compile in a
  // function that returns a state. A failure here marks the test as failed but still hands the
  // state back.
  EXPECT_TRUE(adicionaBloqueiosGenese(e).ok());
  return e;
}

void esperaErro(const Status& s, std::string_view msg, const std::string& caso = "") {
  // The assertion stops this helper before it asks a successful status for its error. It leaves
  // only the helper, so the calling test goes on to its next case.
  ASSERT_FALSE(s.ok()) << caso << ": esperava " << msg;
  EXPECT_EQ(s.erro().texto, msg) << caso;
}

// The amount due is total * elapsed / duration, rounded down, so the full total is reached only at
// the end. For 3 units from 1000 to 2000, time 1500 gives 3 * 500 / 1000 = 1.5, hence 1, and time
// 1999 gives 2.997, hence 2. Before the start, and with an end of 0, it is zero.
TEST(Vencido, CalendarioLinear) {
  struct Caso {
    BloqueioInicial b;
    int64_t t;
    uint64_t esperado;
  };
  const uint64_t muito = UINT64_MAX;
  // The last two rows cover starts below zero. From -100 to 100, time 0 is halfway, so 1000 yields
  // 500. The widest range lasts 2^64 - 1 seconds, which does not fit in int64_t, so the
  // differences cannot be taken in signed 64 bits; just over half of it has passed at 0, and 7
  // yields 3.
  const Caso casos[] = {
      {bloqueio(3, 1000, 2000), 999, 0},
      {bloqueio(3, 1000, 2000), 1000, 0},  // first second: nothing yet
      {bloqueio(3, 1000, 2000), 1001, 0},
      {bloqueio(3, 1000, 2000), 1500, 1},  // middle
      {bloqueio(3, 1000, 2000), 1999, 2},  // last second before the end
      {bloqueio(3, 1000, 2000), 2000, 3},
      {bloqueio(3, 1000, 2000), INT64_MAX, 3},
      {bloqueio(3, 1000, 0), 5000, 0},  // never released
      {bloqueio(3, 0, 0), INT64_MAX, 0},
      // The product needs 128 bits.
      {bloqueio(muito, 0, 316224000), 158112000, muito / 2},
      {bloqueio(muito, 0, 316224000), 316223999, uint64_t((static_cast<unsigned __int128>(muito) * 316223999) / 316224000)},
      {bloqueio(1000, -100, 100), 0, 500},
      {bloqueio(7, INT64_MIN, INT64_MAX), 0, 3},
  };
  for (const auto& c : casos)
    EXPECT_EQ(vencido(c.b, c.t), c.esperado) << c.b.Total << " " << c.b.Inicio << ".." << c.b.Fim << " t=" << c.t;
}

// Each accepted case must raise Emissao by the lock's total and leave the owner's balance at zero.
// The protocol also has to allow an economy: 6 and 7 accept one here, 4 and 5 refuse it.
TEST(AdicionaBloqueiosGenese, RegrasDaGenese) {
  const std::string a = enderecoDe(2);
  struct Caso {
    std::string nome;
    uint64_t protocolo;
    uint64_t emissao;
    BloqueioInicial b;
    // A null pointer means the case must succeed. Otherwise it points to the expected text, and
    // the rows that use ja depend on that string outliving the table.
    const char* erro;
  };
  const std::string ja = "bloqueio de gênese excede orçamento ou já iniciou: " + a;
  // The overflow pair sits on either side of the limit: UINT64_MAX - 4 plus 5 is one too many,
  // while UINT64_MAX - 5 plus 5 is exactly UINT64_MAX. A lock without an end may carry an old
  // start at this step, although confereEconomia refuses a nonzero start without an end.
  const Caso casos[] = {
      {"começa na gênese", 6, 10, bloqueio(5, kGenese, kGenese + 10), nullptr},
      {"começa antes", 6, 10, bloqueio(5, kGenese - 1, kGenese + 10), ja.c_str()},
      {"sem fim, começo antigo", 6, 10, bloqueio(5, 12, 0), nullptr},
      {"já liberado", 6, 10, bloqueio(5, kGenese, kGenese + 10, 1), ja.c_str()},
      {"estoura", 6, UINT64_MAX - 4, bloqueio(5, kGenese, kGenese + 10), ja.c_str()},
      {"cabe no limite", 7, UINT64_MAX - 5, bloqueio(5, kGenese, kGenese + 10), nullptr},
      {"protocolo 5", 5, 10, bloqueio(5, kGenese, kGenese + 10), "economia de gênese fora do protocolo de economia"},
      {"protocolo 4", 4, 10, bloqueio(5, kGenese, kGenese + 10), "economia de gênese fora do protocolo de economia"},
  };
  for (const auto& c : casos) {
    Estado e = NovoEstado("x");
    e.Protocolo = c.protocolo;
    e.Tempo = kGenese;
    e.Emissao = c.emissao;
    // The economy is optional in the state, so it has to be created before a lock can be put into
    // it.
    e.Economia.emplace();
    e.Economia->Bloqueios.insere(a, c.b);
    auto s = adicionaBloqueiosGenese(e);
    if (c.erro) {
      esperaErro(s, c.erro, c.nome);
    } else {
      ASSERT_TRUE(s.ok()) << c.nome << ": " << s.erro().texto;
      EXPECT_EQ(e.Emissao, c.emissao + c.b.Total) << c.nome;
      EXPECT_EQ(e.Saldo(a), 0u) << c.nome << ": locked amounts are credited to nobody";
    }
  }
  // Without an economy nothing happens in any protocol.
  Estado e = NovoEstado("x");
  e.Protocolo = 4;
  EXPECT_TRUE(adicionaBloqueiosGenese(e).ok());
}

// Each release pays the difference between what is due and what Liberado already records, then
// moves both the balance and Liberado. The test walks the clock forward and checks the invariants
// after each step, because a change to one without the other would create or lose units.
TEST(LiberaVesting, CreditaBlocoABlocoEMantemOInvariante) {
  const std::string a = enderecoDe(2), b = enderecoDe(3);
  // a: 1000 over 100 s from genesis + 10; b: never released.
  Estado e = estadoEconomia(500, {{a, bloqueio(1000, kGenese + 10, kGenese + 110)}, {b, bloqueio(40, 0, 0)}});
  ASSERT_TRUE(ConfereInvariantes(e).ok()) << ConfereInvariantes(e).erro().texto;
  // A lock does not create an account for its owner; only a release above zero does.
  EXPECT_EQ(e.contaSe(a), nullptr);

  // The lock pays 10 units per second: one second after its start 1000 * 1 / 100 = 10 is due, and
  // after 50 seconds 500. The moment genesis + 11 comes twice, and the second call must pay
  // nothing. Long after the end the balance stays at 1000.
  const std::pair<int64_t, uint64_t> passos[] = {
      {kGenese + 5, 0}, {kGenese + 10, 0}, {kGenese + 11, 10}, {kGenese + 11, 10}, {kGenese + 60, 500},
      {kGenese + 109, 990}, {kGenese + 110, 1000}, {kGenese + 5000, 1000},
  };
  for (const auto& [t, saldo] : passos) {
    // The state's own clock moves together with the argument, since conta stamps a new account
    // with Tempo and confereEconomia, which takes no time argument, judges the schedule from the
    // state.
    e.Tempo = t;
    ASSERT_TRUE(liberaVesting(e, t).ok()) << t;
    EXPECT_EQ(e.Saldo(a), saldo) << t;
    EXPECT_EQ(e.Economia->Bloqueios.at(a).Liberado, saldo) << t;
    EXPECT_EQ(e.Economia->Bloqueios.at(b).Liberado, 0u);
    auto inv = ConfereInvariantes(e);
    EXPECT_TRUE(inv.ok()) << t << ": " << inv.erro().texto;
  }
  // The account is created by the first release, at that block's time.
  EXPECT_EQ(e.contaSe(a)->Ultimo, kGenese + 11);
}

TEST(LiberaVesting, Falhas) {
  const std::string a = enderecoDe(2);
  {
    Estado e = estadoEconomia(1, {{a, bloqueio(1000, kGenese, kGenese + 100)}});
    // Halfway through only 500 of the 1000 are due, so 600 already released means the clock is
    // behind the record. The unsigned difference 500 - 600 would wrap to a huge credit, hence an
    // error instead of a payment.
    e.Economia->Bloqueios.altera(a).Liberado = 600;
    esperaErro(liberaVesting(e, kGenese + 50), "relógio de vesting anterior à liberação");
  }
  {
    Estado e = estadoEconomia(1, {{a, bloqueio(1000, kGenese, kGenese + 100)}});
    // The whole 1000 is due at the end, but the account has room for only 5 more units.
    e.conta(a).Saldo = UINT64_MAX - 5;
    esperaErro(liberaVesting(e, kGenese + 100), "saldo excede o limite inteiro");
    // Just fitting is fine.
    e.conta(a).Saldo = UINT64_MAX - 1000;
    // The same state is used again after the refusal. The balance can reach UINT64_MAX only if the
    // failed call left Liberado at zero; had it recorded the release, this call would have nothing
    // left to pay.
    EXPECT_TRUE(liberaVesting(e, kGenese + 100).ok());
    EXPECT_EQ(e.Saldo(a), UINT64_MAX);
  }
}

// Each case starts from a valid state with 1000 free units and one lock of 100, so Teto and
// Emissao are both 1100 and the clock stands at the genesis. One change is then applied, and the
// expected text shows which rule caught it.
TEST(ConfereEconomia, TabelaDeViolacoes) {
  const std::string a = enderecoDe(2);
  using Muda = std::function<void(Estado&)>;
  const std::string invalido = "bloqueio de gênese inválido: " + a;
  const std::string calendario = "liberação fora do calendário: " + a;
  struct Caso {
    std::string nome;
    Muda muda;
    std::string erro;  // empty when accepted
  };
  // Replaces the lock of address a and keeps the emission equal to the ceiling, so that a refusal
  // comes from the lock rules and not from the ceiling rule. The inner lambda captures by value
  // because b is a parameter that is gone once the outer lambda returns.
  auto lock = [&](BloqueioInicial b) {
    return [=](Estado& e) {
      e.Economia->Bloqueios.insere(a, b);
      e.Emissao = e.Economia->Teto;
    };
  };
  // The schedule must be met exactly: halfway through a lock of 100, a Liberado of 49 is refused
  // just as one ahead of time is, and 50 passes. The longest accepted duration is 3660 days, 3660
  // * 86400 = 316224000 seconds. A zero ceiling is refused even when the emission is zero too.
  const std::vector<Caso> casos = {
      {"intacta", [](Estado&) {}, ""},
      {"teto acima da emissão", [](Estado& e) { e.Economia->Teto++; }, "emissão deve equivaler ao teto declarado na gênese"},
      {"teto zero", [](Estado& e) { e.Economia->Teto = 0; e.Emissao = 0; }, "emissão deve equivaler ao teto declarado na gênese"},
      {"sem economia", [](Estado& e) { e.Economia.reset(); }, "emissão deve equivaler ao teto declarado na gênese"},
      {"atraso 86399", [](Estado& e) { e.Params.AtrasoSeg = 86399; }, "atraso de governança abaixo do piso do piloto econômico"},
      {"atraso 86400", [](Estado& e) { e.Params.AtrasoSeg = 86400; }, ""},
      {"total zero", lock(bloqueio(0, kGenese, kGenese + 10)), invalido},
      {"total acima da emissão", [&](Estado& e) { e.Economia->Bloqueios.insere(a, bloqueio(e.Emissao + 1, 0, 0)); }, invalido},
      {"início negativo", lock(bloqueio(100, -1, kGenese)), invalido},
      {"fim antes do início", lock(bloqueio(100, kGenese, kGenese - 1)), invalido},
      {"fim igual ao início", lock(bloqueio(100, kGenese, kGenese)), invalido},
      {"sem fim e início posto", lock(bloqueio(100, 5, 0)), invalido},
      {"3660 dias", lock(bloqueio(100, kGenese, kGenese + 316224000)), ""},
      {"3660 dias e um segundo", lock(bloqueio(100, kGenese, kGenese + 316224001)), invalido},
      {"endereço inválido",
       [](Estado& e) { e.Economia->Bloqueios.insere("nuv1XYZ", bloqueio(100, 0, 0)); }, "bloqueio de gênese inválido: nuv1XYZ"},
      {"liberado adiantado", lock(bloqueio(100, kGenese, kGenese + 10, 1)), calendario},
      {"liberado atrasado",
       [&](Estado& e) {
         // A start before the genesis time is valid here, unlike in adicionaBloqueiosGenese,
         // because this check also has to hold for a state whose locks are already running. Ten of
         // the twenty seconds have passed, so 50 units are due and 49 falls short.
         e.Economia->Bloqueios.insere(a, bloqueio(100, kGenese - 10, kGenese + 10, 49));
         e.Emissao = e.Economia->Teto;
       },
       calendario},
      {"liberado em dia",
       [&](Estado& e) { e.Economia->Bloqueios.insere(a, bloqueio(100, kGenese - 10, kGenese + 10, 50)); }, ""},
      {"protocolo 5 com economia", [](Estado& e) { e.Protocolo = 5; e.ChainID = "nuv-governanca-piloto-x"; },
       "economia de gênese fora do protocolo de economia"},
  };
  for (const auto& c : casos) {
    Estado e = estadoEconomia(1000, {{a, bloqueio(100, kGenese, kGenese + 10)}});
    c.muda(e);
    // The second argument is the governance floor, a function that protocol 6 does not call, so
    // null is enough for this table.
    auto s = confereEconomia(e, nullptr);
    if (c.erro.empty())
      EXPECT_TRUE(s.ok()) << c.nome << ": " << s.erro().texto;
    else
      esperaErro(s, c.erro, c.nome);
  }
  // Protocol 4 without an economy: nothing to check.
  Estado e = NovoEstado("x");
  e.Protocolo = 4;
  EXPECT_TRUE(confereEconomia(e, nullptr).ok());
}

TEST(ConfereEconomia, ProducaoInclueOPisoDeGovernanca) {
  Estado e = estadoEconomia(1000, {});
  e.Protocolo = 8;
  // Static storage lets the lambda below set the flag without capturing it, so it can still
  // convert to a plain function pointer. The explicit reset that follows matters when the test
  // runs more than once in a process, as the initial value is set only once.
  static bool chamado;
  chamado = false;
  auto piso = [](const Estado&) -> Status {
    chamado = true;
    return Erro{"parâmetros abaixo do piso de governança da produção"};
  };
  // In protocol 8 the floor is consulted and its error is returned unchanged.
  esperaErro(confereEconomia(e, piso), "parâmetros abaixo do piso de governança da produção");
  EXPECT_TRUE(chamado);
  // The floor would still return its error if it were called, so the success and the untouched
  // flag both show that protocol 6 skips it.
  e.Protocolo = 6;
  chamado = false;
  EXPECT_TRUE(confereEconomia(e, piso).ok());
  EXPECT_FALSE(chamado);
}

// ---- the planned genesis ----

struct Plano {
  // The two inputs of a planned genesis: the economy section with its ceiling and locks, and the
  // free balances by address. Keeping them in one object lets a case change either of them.
  EconomiaGenese economia;
  Mapa<uint64_t> contas;
};

const std::string kVenda = enderecoDe(10), kFundador = enderecoDe(11), kReserva = enderecoDe(12);

// The pioneer distribution of a ceiling of 1000000.
Plano planoPioneiros(int64_t duracao = 94608000) {
  // The parts add up to the ceiling: 500000 for the fund, 400000 for the sale wallet, and 100000
  // for the founder's share, split into 20000 free, 40000 locked for the founder and 40000 locked
  // for the reserve. The default duration is 1095 days, 1095 * 86400 = 94608000 seconds.
  Plano p;
  p.economia.Teto = kTeto;
  PioneirosGenese& pg = p.economia.Pioneiros.emplace();
  pg.Fundo = 500000;
  pg.CarteiraVenda = kVenda;
  pg.ContaFundador = kFundador;
  pg.ContaReserva = kReserva;
  p.economia.Bloqueios.insere(kFundador, bloqueio(40000, kGenese, kGenese + duracao));
  // The reserve lock has no end, so its amount counts in the emission but does not become a
  // balance.
  p.economia.Bloqueios.insere(kReserva, bloqueio(40000, 0, 0));
  p.contas.insere(kVenda, 400000);
  p.contas.insere(kFundador, 20000);
  return p;
}

TEST(ValidaEconomiaGenese, EconomiaSemPioneiros) {
  const std::string a = enderecoDe(2), b = enderecoDe(3);
  struct Caso {
    std::string nome;
    uint64_t teto;
    Mapa<uint64_t> contas;
    int64_t atraso;
    std::string erro;
  };
  // Without pioneers the ceiling must equal free balances plus locks, here 1000 + 500 = 1500, with
  // one unit either way refused. UINT64_MAX plus 1 has to be reported as an overflow, since a
  // wrapped sum could otherwise be compared with the ceiling as if it were real.
  const std::vector<Caso> casos = {
      {"teto exato", 1500, {{a, 1000}}, 86400, ""},
      {"teto excedido por um", 1499, {{a, 1000}}, 86400, "emissão deve equivaler ao teto declarado na gênese"},
      {"teto não alcançado", 1501, {{a, 1000}}, 86400, "emissão deve equivaler ao teto declarado na gênese"},
      {"emissão estoura", 1, {{a, UINT64_MAX}, {b, 1}}, 86400, "emissão de gênese excede o limite inteiro"},
      {"atraso curto", 1500, {{a, 1000}}, 3600, "atraso de governança abaixo do piso do piloto econômico"},
  };
  for (const auto& c : casos) {
    EconomiaGenese eco;
    eco.Teto = c.teto;
    eco.Bloqueios.insere(b, bloqueio(500, kGenese + 60, kGenese + 3600));
    auto s = ValidaEconomiaGenese(eco, c.contas, kGenese, c.atraso);
    if (c.erro.empty())
      EXPECT_TRUE(s.ok()) << c.nome << ": " << s.erro().texto;
    else
      esperaErro(s, c.erro, c.nome);
  }
  // A lock that has started before the genesis is refused by the lock rule.
  EconomiaGenese eco;
  eco.Teto = 1500;
  eco.Bloqueios.insere(b, bloqueio(500, kGenese - 1, kGenese + 3600));
  esperaErro(ValidaEconomiaGenese(eco, {{a, 1000}}, kGenese, 86400),
             "bloqueio de gênese excede orçamento ou já iniciou: " + b);
}

TEST(ValidaEconomiaGenese, DistribuicaoDosPioneiros) {
  using Muda = std::function<void(Plano&)>;
  // Several cases share these texts, so a matching message tells which group of rules refused the
  // plan, not which single condition.
  const char* distribuicao = "a distribuição inicial deve respeitar 40% de venda, 10% de fundador e 50% de pioneiros";
  const char* bloqueios = "bloqueios iniciais incompatíveis com a distribuição";
  const char* distintas = "as três carteiras da gênese devem ser distintas";
  struct Caso {
    std::string nome;
    Muda muda;
    std::string erro;
  };
  auto pg = [](Plano& p) -> PioneirosGenese& { return *p.economia.Pioneiros; };
  // Founder locks of 1095 and 1096 days pass and 1097 is refused: three years hold 1095 days, or
  // 1096 with a leap day. The duration is what counts, so the 1096 case may start 5 seconds late.
  // The accounts must be exactly the sale wallet and the founder, which is why a third one is
  // refused even with a balance of 0.
  const std::vector<Caso> casos = {
      {"1095 dias", [](Plano&) {}, ""},
      {"1096 dias", [](Plano& p) { p.economia.Bloqueios.insere(kFundador, bloqueio(40000, kGenese + 5, kGenese + 5 + 94694400)); }, ""},
      {"1097 dias", [](Plano& p) { p.economia.Bloqueios.insere(kFundador, bloqueio(40000, kGenese, kGenese + 94780800)); }, bloqueios},
      {"fundador antes da gênese",
       [](Plano& p) { p.economia.Bloqueios.insere(kFundador, bloqueio(40000, kGenese - 1, kGenese - 1 + 94608000)); },
       "bloqueio de gênese excede orçamento ou já iniciou: " + kFundador},
      {"reserva com fim", [](Plano& p) { p.economia.Bloqueios.insere(kReserva, bloqueio(40000, kGenese, kGenese + 94608000)); }, bloqueios},
      {"reserva menor", [](Plano& p) { p.economia.Bloqueios.insere(kReserva, bloqueio(39999, 0, 0)); }, bloqueios},
      {"terceiro bloqueio", [](Plano& p) { p.economia.Bloqueios.insere(enderecoDe(13), bloqueio(1, 0, 0)); }, bloqueios},
      {"teto não múltiplo de 100",
       [&](Plano& p) {
         p.economia.Teto = 1000050;
         pg(p).Fundo = 500000;
       },
       distribuicao},
      {"fundo menor", [&](Plano& p) { pg(p).Fundo = 499999; }, distribuicao},
      {"venda maior", [](Plano& p) { p.contas.insere(kVenda, 400001); }, distribuicao},
      {"fundador livre menor", [](Plano& p) { p.contas.insere(kFundador, 19999); }, distribuicao},
      {"terceira conta", [](Plano& p) { p.contas.insere(enderecoDe(13), 0); }, distribuicao},
      {"teto pequeno demais", [&](Plano& p) { p.economia.Teto = 99; }, distribuicao},
      {"venda igual ao fundador", [&](Plano& p) { pg(p).CarteiraVenda = kFundador; }, distintas},
      {"reserva inválida", [&](Plano& p) { pg(p).ContaReserva = "nuv1"; }, distintas},
      {"auditor sem grupo",
       [&](Plano& p) { pg(p).Auditores = {enderecoDe(20), enderecoDe(21)}; },
       "auditor de disponibilidade inválido ou duplicado"},
      {"auditores de um grupo só",
       [&](Plano& p) {
         // Two auditors are not enough by themselves: each needs a group, and the groups must
         // differ. Both in alfa is refused, while the next case, alfa and beta, passes.
         pg(p).Auditores = {enderecoDe(20), enderecoDe(21)};
         pg(p).Grupos.insere(enderecoDe(20), "alfa");
         pg(p).Grupos.insere(enderecoDe(21), "alfa");
       },
       "disponibilidade precisa de dois grupos de auditores"},
      {"auditores de dois grupos",
       [&](Plano& p) {
         pg(p).Auditores = {enderecoDe(20), enderecoDe(21)};
         pg(p).Grupos.insere(enderecoDe(20), "alfa");
         pg(p).Grupos.insere(enderecoDe(21), "beta");
       },
       ""},
      {"grupo com maiúscula", [&](Plano& p) { pg(p).Grupos.insere(enderecoDe(20), "Alfa"); },
       "vínculo inválido no cadastro de pioneiros"},
  };
  for (const auto& c : casos) {
    // A fresh valid plan for each case keeps one case's change from reaching the next.
    Plano p = planoPioneiros();
    c.muda(p);
    auto s = ValidaEconomiaGenese(p.economia, p.contas, kGenese, 86400);
    if (c.erro.empty())
      EXPECT_TRUE(s.ok()) << c.nome << ": " << s.erro().texto;
    else
      esperaErro(s, c.erro, c.nome);
  }
}

TEST(IniciaPioneiros, CriaOFundoComMetadeDoTeto) {
  Plano p = planoPioneiros();
  Estado e = NovoEstado("nuv-pioneiros-piloto-x");
  e.Protocolo = 7;
  e.Tempo = kGenese + 4000;  // the founder's lock may start later than the genesis
  e.Economia = p.economia;
  // The lock from the plan starts at kGenese, which is earlier than this state's time, and
  // adicionaBloqueiosGenese would refuse it. Inserting under the same key replaces it with one
  // that starts right at Tempo.
  e.Economia->Bloqueios.insere(kFundador, bloqueio(40000, kGenese + 4000, kGenese + 4000 + 94608000));
  for (const auto& [a, v] : p.contas) {
    e.conta(a).Saldo = v;
    e.Emissao += v;
  }
  ASSERT_TRUE(adicionaBloqueiosGenese(e).ok());
  // The free balances give 420000 and the two locks 80000. The fund is the missing half, and
  // iniciaPioneiros adds it, so it has to run after the locks for the emission to end at the
  // ceiling.
  EXPECT_EQ(e.Emissao, 500000u);
  ASSERT_TRUE(iniciaPioneiros(e, p.contas).ok());
  EXPECT_EQ(e.Emissao, kTeto);
  ASSERT_TRUE(e.Pioneiros);
  EXPECT_EQ(e.Pioneiros->Saldo, 500000u);
  EXPECT_EQ(e.Pioneiros->Dia, (kGenese + 4000) / 86400);
  // The extra 4000 seconds do not reach the next midnight, so the day is still 1700006400 / 86400
  // = 19676.
  EXPECT_EQ(json::paraJson(*e.Pioneiros), "{\"saldo\":500000,\"dia\":19676}");

  // The section belongs to protocols 7 and 8 only, and they need it.
  Estado seis = NovoEstado("x");
  seis.Protocolo = 6;
  seis.Economia = p.economia;
  esperaErro(iniciaPioneiros(seis, p.contas), "fundo incompatível com o protocolo da gênese");
  Estado sete = NovoEstado("x");
  sete.Protocolo = 7;
  esperaErro(iniciaPioneiros(sete, p.contas), "fundo de pioneiros obrigatório");
  Estado oito = NovoEstado("x");
  oito.Protocolo = 8;
  oito.Economia = p.economia;
  // Protocol 8 refuses a genesis that lists an auditor, and does so with a message of its own.
  oito.Economia->Pioneiros->Auditores = {enderecoDe(20)};
  esperaErro(iniciaPioneiros(oito, p.contas), "a versão inicial de produção conserva as recompensas bloqueadas");
}

}  // namespace
}  // namespace nuv

namespace nuv {
namespace {

// A protocol 6 network through the application object: the genesis adds the
// locks to the issuance and every block releases its share first.
TEST(EconomiaNaAplicacao, GeneseEVestingPorBloco) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs apart, and the removal clears what an earlier run with the
  // same id may have left behind.
  const std::string dir = (fs::temp_directory_path() / ("nuv-economia-" + std::to_string(::getpid()))).string();
  fs::remove_all(dir);
  auto app = std::move(NovaProtocolo(dir, 0)).valor();
  const std::string a = enderecoDe(1), b = enderecoDe(2);
  motor::PedidoInitChain g;
  g.tempo = {kGenese, 0};
  g.chain_id = "nuv-economia-piloto-teste";
  g.altura_inicial = 1;
  g.params.tem_versao = true;
  g.params.versao_app = 6;
  g.validadores.push_back({"ed25519", std::string(32, '\x01'), 10});
  // The ceiling of 1300 is the free 1000 plus the lock of 300, which runs from genesis + 10 to
  // genesis + 40 and so pays 10 units per second. The protocol in this text matches the
  // application version set in the parameters above.
  g.app_state = "{\"contas\":{\"" + a + "\":1000},\"economia\":{\"teto\":1300,\"bloqueios\":{\"" + b +
                "\":{\"total\":300,\"inicio\":" + std::to_string(kGenese + 10) + ",\"fim\":" +
                std::to_string(kGenese + 40) + "}}},\"protocolo\":6}";
  auto r = app->InitChain(g);
  ASSERT_TRUE(r.ok()) << r.erro().texto;
  EXPECT_EQ(app->estadoConfirmado().Emissao, 1300u);
  EXPECT_EQ(app->estadoConfirmado().Saldo(b), 0u);

  // At genesis + 20 ten seconds have passed, so 100 is due, and one second later 110. No block
  // falls exactly on the end at + 40; the one at + 41 must still pay the last 10 units and no
  // more.
  const std::pair<int64_t, uint64_t> blocos[] = {{kGenese + 5, 0}, {kGenese + 20, 100}, {kGenese + 21, 110},
                                                 {kGenese + 39, 290}, {kGenese + 41, 300}};
  int64_t altura = 0;
  for (const auto& [t, saldo] : blocos) {
    motor::PedidoFinalizeBlock bloco;
    bloco.altura = ++altura;
    bloco.tempo = {t, 0};
    auto f = app->FinalizeBlock(bloco);
    ASSERT_TRUE(f.ok()) << f.erro().texto;
    // The balances are read from the confirmed state, so each block is committed before the
    // checks.
    ASSERT_TRUE(app->Commit().ok());
    EXPECT_EQ(app->estadoConfirmado().Saldo(b), saldo) << t;
    EXPECT_EQ(app->estadoConfirmado().Economia->Bloqueios.at(b).Liberado, saldo) << t;
  }
  // A block whose time goes back is executed at the last time: nothing moves.
  motor::PedidoFinalizeBlock atras;
  // At genesis + 1 nothing would be due while 300 is already recorded as released, which
  // liberaVesting refuses as a clock behind the release. The block succeeds because the earlier
  // time does not reach that calculation.
  atras.altura = ++altura;
  atras.tempo = {kGenese + 1, 0};
  ASSERT_TRUE(app->FinalizeBlock(atras).ok());
  ASSERT_TRUE(app->Commit().ok());
  EXPECT_EQ(app->estadoConfirmado().Saldo(b), 300u);
  // The application is destroyed first, so it no longer uses the directory when that is deleted.
  app.reset();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nuv
