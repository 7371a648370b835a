// The pioneer fund: prizes, their daily payment within caps, the fund
// invariant, availability attestations and the fund's query answers.
#include "app/economia/pioneiros.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/base/json/escrita.h"
#include "app/economia/disponibilidade.h"
#include "app/economia/genese.h"
#include "app/regras/invariantes.h"
#include "app/regras/tipos.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::enderecoDe;

constexpr int64_t kGenese = 1700006400;  // a UTC midnight and the start of a four-hour window
// Seconds in a UTC day. It serves both as the length of the day the caps are counted over and as
// the wait between scheduling a prize and paying it.
constexpr int64_t kDia = 86400;
const std::string kVenda = enderecoDe(10), kFundador = enderecoDe(11), kReserva = enderecoDe(12);
// Providers A and B in group "alfa", consumers in "beta" and "gama", auditors
// in "beta", "gama" and "beta" again; X is bound to nothing.
const std::string kProvA = enderecoDe(30), kProvB = enderecoDe(31), kConsBeta = enderecoDe(32),
                  kConsGama = enderecoDe(33), kAud1 = enderecoDe(40), kAud2 = enderecoDe(41), kAud3 = enderecoDe(42),
                  kX = enderecoDe(50);

// Builds a resource that meets the conditions of an availability probe: public, of the CPU
// profile, measured in minutes and unexpired for 30 days. Tests then spoil one of these at a time.
Recurso recursoCpu(std::string id, const std::string& dono) {
  Recurso r;
  r.ID = std::move(id);
  r.Dono = dono;
  r.Nome = "cpu";
  r.Perfil = "cpu/1";
  r.Unidade = "minuto";
  r.Visibilidade = "publico";
  r.Criado = kGenese;
  r.Expira = kGenese + 30 * kDia;
  return r;
}

// A protocol 7 state right after its genesis, with bindings, auditors and
// two public CPU resources of provider A.
Estado estadoPioneiros(uint64_t teto = 1000000) {
  // One percent of the supply. The parts add up to the whole: fund 50, sale wallet 40, founder 2
  // free and 4 locked, reserve 4 locked. With the default of 1000000, c is 10000 and the fund
  // 500000.
  const uint64_t c = teto / 100;
  Estado e = NovoEstado("nuv-pioneiros-piloto-teste");
  e.Protocolo = 7;
  e.Tempo = kGenese;
  e.DominioCanais = std::string(64, 'c');
  e.Params = ParametrosPadrao();
  e.VersaoMinima = "0.7.0";
  e.VersaoEm = kGenese;
  EconomiaGenese eco;
  eco.Teto = teto;
  PioneirosGenese& p = eco.Pioneiros.emplace();
  p.Fundo = 50 * c;
  p.CarteiraVenda = kVenda;
  p.ContaFundador = kFundador;
  p.ContaReserva = kReserva;
  for (const auto& [a, g] : std::vector<std::pair<std::string, std::string>>{{kProvA, "alfa"},
                                                                             {kProvB, "alfa"},
                                                                             {kConsBeta, "beta"},
                                                                             {kConsGama, "gama"},
                                                                             {kAud1, "beta"},
                                                                             {kAud2, "gama"},
                                                                             {kAud3, "beta"}})
    p.Grupos.insere(a, g);
  // The auditors are also bound to groups above; a probe compares the auditor's group with the
  // provider's, so being on this list is not enough.
  p.Auditores = {kAud1, kAud2, kAud3};
  BloqueioInicial fundador;
  fundador.Total = 4 * c;
  fundador.Inicio = kGenese;
  // 94608000 seconds are 1095 days, three years of 365 days.
  fundador.Fim = kGenese + 94608000;
  eco.Bloqueios.insere(kFundador, fundador);
  BloqueioInicial reserva;
  reserva.Total = 4 * c;
  eco.Bloqueios.insere(kReserva, reserva);
  e.Economia = std::move(eco);
  // The unlocked balances. The same map fills the accounts and is passed to iniciaPioneiros, so
  // the two cannot drift apart.
  const Mapa<uint64_t> contas{{kVenda, 40 * c}, {kFundador, 2 * c}};
  for (const auto& [a, v] : contas) {
    e.conta(a).Saldo = v;
    e.Emissao += v;
  }
  // EXPECT is used here because ASSERT returns without a value, which does not compile in a
  // function that returns an Estado.
  EXPECT_TRUE(adicionaBloqueiosGenese(e).ok());
  auto s = iniciaPioneiros(e, contas);
  EXPECT_TRUE(s.ok()) << s.erro().texto;
  e.conta(kVenda).SemVoto = true;
  e.Recursos.insere("r1", recursoCpu("r1", kProvA));
  e.Recursos.insere("r2", recursoCpu("r2", kProvA));
  // Owned by a member of "beta", so it gives the tests a resource outside the group "alfa".
  e.Recursos.insere("r3", recursoCpu("r3", kConsBeta));
  return e;
}

// Moves the clock as a block does, releasing what vested meanwhile.
void ate(Estado& e, int64_t t) {
  e.Tempo = t;
  auto s = liberaVesting(e, t);
  // A failed ASSERT leaves this helper but not the calling test, which goes on with the state as
  // it is.
  ASSERT_TRUE(s.ok()) << s.erro().texto;
}

// Takes the name of the table row so that a failure inside a loop tells which case broke.
void esperaInvariantes(const Estado& e, const std::string& caso = "") {
  auto s = ConfereInvariantes(e);
  EXPECT_TRUE(s.ok()) << caso << ": " << s.erro().texto;
}

// A closed free session that earns a prize: the consumer is also the meter, consumer and provider
// are in different groups, and the price is left unset. Table cases change one property from here.
Sessao sessao(std::string id = "s1") {
  Sessao s;
  s.ID = std::move(id);
  s.PioneiroPerfil = "cpu/1";
  s.Consumidor = kConsBeta;
  s.Provedor = kProvA;
  s.Medidor = kConsBeta;
  s.Recurso = "r1";
  s.Unidade = "minuto";
  s.Cobrancas = 1;
  s.Usado = 12;
  s.AbertaEm = kGenese;
  // Thirty minutes on the clock against 12 used; the gap lets the tests show that the smaller of
  // the two counts.
  s.Ultima = kGenese + 30 * 60;
  s.Estado = "fechada";
  return s;
}

// The prize for free use is a rate times a quantity. CPU and GPU count the smaller of minutes used
// and whole minutes elapsed; files count bytes. A profile with the wrong unit, or an unknown
// profile, gives 0.
TEST(PremioUsoGratuito, PorPerfilEUnidade) {
  struct Caso {
    std::string nome;
    std::function<void(Sessao&)> muda;
    uint64_t esperado;
  };
  // CPU pays 1000 a minute, so min(12, 30) gives 12000; GPU pays 5000. Files pay 100 per MiB,
  // rounded down: 1048575 × 100 / 1048576 is 99. The caps all meet at 50000000: 50000 CPU minutes
  // or 10000 GPU minutes.
  const std::vector<Caso> casos = {
      {"cpu: 30 min pelo relógio, 12 usados", [](Sessao&) {}, 12000},
      {"cpu: 30 min usados de 30", [](Sessao& s) { s.Usado = 30; }, 30000},
      {"cpu: 59 s contam 0 min", [](Sessao& s) { s.Ultima = s.AbertaEm + 59; }, 0},
      {"cpu: relógio para trás", [](Sessao& s) { s.Ultima = s.AbertaEm - 600; }, 0},
      {"cpu: teto de 50000 min",
       [](Sessao& s) {
         s.Usado = UINT64_MAX;
         // The distance between these two times does not fit in a signed 64-bit integer, and the
         // use is at its maximum too. The expected answer is still the cap, not a wrapped number.
         s.AbertaEm = INT64_MIN;
         s.Ultima = INT64_MAX;
       },
       50000000},
      {"gpu: 10 min", [](Sessao& s) { s.PioneiroPerfil = "gpu/1"; s.Usado = 10; }, 50000},
      {"gpu: teto de 10000 min",
       [](Sessao& s) {
         s.PioneiroPerfil = "gpu/1";
         s.Usado = 20000;
         // The clock is moved along with the use so that both say 20000 minutes; otherwise the
         // elapsed time would limit the prize before the cap did.
         s.Ultima = s.AbertaEm + 20000 * 60;
       },
       50000000},
      {"arquivos: 1 MiB menos 1 byte", [](Sessao& s) { s.PioneiroPerfil = "arquivos/1"; s.Unidade = "byte"; s.Usado = 1048575; }, 99},
      {"arquivos: 1 MiB", [](Sessao& s) { s.PioneiroPerfil = "arquivos/1"; s.Unidade = "byte"; s.Usado = 1048576; }, 100},
      {"arquivos: teto", [](Sessao& s) { s.PioneiroPerfil = "arquivos/1"; s.Unidade = "byte"; s.Usado = UINT64_MAX; }, 50000000},
      {"arquivos medidos em minutos", [](Sessao& s) { s.PioneiroPerfil = "arquivos/1"; }, 0},
      {"cpu medida em bytes", [](Sessao& s) { s.Unidade = "byte"; }, 0},
      {"outro perfil", [](Sessao& s) { s.PioneiroPerfil = "llm/1"; }, 0},
  };
  for (const auto& c : casos) {
    // A new session for each row, so that changes do not pile up.
    Sessao s = sessao();
    c.muda(s);
    EXPECT_EQ(premioUsoGratuito(s), c.esperado) << c.nome;
  }
}

TEST(AgendaIncentivo, QuemGanhaPremio) {
  struct Caso {
    std::string nome;
    std::function<void(Sessao&)> muda;
    const char* tipo;  // nullptr: no prize
    uint64_t previsto;
  };
  // Makes a change that turns the free session into a paid one with a consistent total. Capturing
  // by value is required, since the returned function outlives the two arguments.
  auto paga = [](uint64_t usado, uint64_t preco) {
    return [=](Sessao& s) {
      s.PrecoUnidade = preco;
      s.Usado = usado;
      s.Pago = usado * preco;
    };
  };
  // A paid session earns 5 % of what was paid, rounded down: 1999 gives 99, and 19 gives 0, which
  // leaves no receipt. 1000000 × 2000 would give 100000000 and is cut to 50000000. Both sides must
  // be bound to groups, and to different ones.
  const std::vector<Caso> casos = {
      {"grátis de cpu", [](Sessao&) {}, "doacao", 12000},
      {"paga 1999", paga(1999, 1), "uso_pago", 99},
      {"paga 19: prêmio 0", paga(19, 1), nullptr, 0},
      {"paga acima do teto", paga(1000000, 2000), "uso_pago", 50000000},
      {"mesmo grupo", [](Sessao& s) { s.Consumidor = s.Medidor = kProvB; }, nullptr, 0},
      {"medidor não é o consumidor", [](Sessao& s) { s.Medidor = kProvA; }, nullptr, 0},
      {"consumidor sem grupo", [](Sessao& s) { s.Consumidor = s.Medidor = kX; }, nullptr, 0},
      {"provedor sem grupo", [](Sessao& s) { s.Provedor = kX; }, nullptr, 0},
      {"interna", [](Sessao& s) { s.Interno = true; }, nullptr, 0},
      {"sem cobrança", [](Sessao& s) { s.Cobrancas = 0; }, nullptr, 0},
      {"nada usado", [](Sessao& s) { s.Usado = 0; }, nullptr, 0},
      {"sem perfil de pioneiro", [](Sessao& s) { s.PioneiroPerfil.clear(); }, nullptr, 0},
  };
  const int64_t agora = kGenese + 500;
  for (const auto& c : casos) {
    // Receipts are keyed by the session id, which is "s1" in all rows, so a shared state would
    // refuse the second prize as a duplicate.
    Estado e = estadoPioneiros();
    ate(e, agora);
    Sessao s = sessao();
    c.muda(s);
    agendaIncentivo(e, s, agora);
    const PremioPioneiro* r = e.Pioneiros->Recibos.busca("s1");
    if (!c.tipo) {
      EXPECT_EQ(r, nullptr) << c.nome;
      continue;
    }
    ASSERT_NE(r, nullptr) << c.nome;
    // Scheduling promises an amount but moves no money: the receipt is pending, its value is 0,
    // and it falls due one day after the call.
    EXPECT_EQ(json::paraJson(*r), "{\"id\":\"s1\",\"recurso\":\"r1\",\"provedor\":\"" + s.Provedor + "\",\"tipo\":\"" +
                                      c.tipo + "\",\"estado\":\"pendente\",\"previsto\":" +
                                      std::to_string(c.previsto) + ",\"valor\":0,\"disponivel_em\":" +
                                      std::to_string(agora + kDia) + "}")
        << c.nome;
    esperaInvariantes(e, c.nome);
  }
}

// A refused prize returns false. The refusals covered are a repeated id, an amount of zero, a due
// time that overflows and a state without a fund.
TEST(AgendaPremio, RecusasSemEfeito) {
  Estado e = estadoPioneiros();
  ASSERT_TRUE(agendaPremio(e, "s1", "r1", kProvA, "doacao", 10, kGenese));
  // The same id is never scheduled twice; the first receipt stays.
  EXPECT_FALSE(agendaPremio(e, "s1", "r1", kProvA, "doacao", 20, kGenese + 1));
  EXPECT_EQ(e.Pioneiros->Recibos.at("s1").Previsto, 10u);
  EXPECT_FALSE(agendaPremio(e, "s2", "r1", kProvA, "doacao", 0, kGenese));
  EXPECT_FALSE(agendaPremio(e, "s2", "r1", kProvA, "doacao", 5, INT64_MAX - kDia + 1));
  // The last time that still works: adding the one-day wait gives exactly INT64_MAX, while one
  // second more, as above, would overflow.
  EXPECT_TRUE(agendaPremio(e, "s3", "r1", kProvA, "doacao", 5, INT64_MAX - kDia));
  Estado semFundo = estadoPioneiros();
  semFundo.Pioneiros.reset();
  EXPECT_FALSE(agendaPremio(semFundo, "s1", "r1", kProvA, "doacao", 10, kGenese));
}

// Prizes are cut by a daily cap of 50000000 per group, not per provider. The fund is made large
// enough that the cap is what limits them.
TEST(PagaPioneiros, TetoPorGrupoEDia) {
  Estado e = estadoPioneiros(200000000000);  // a fund of 10^11
  const uint64_t fundo = e.Pioneiros->Saldo;
  const int64_t t0 = kGenese + 3600;
  ate(e, t0);
  // A and B both belong to "alfa", so these three ask for 120000000 against one cap of 50000000.
  ASSERT_TRUE(agendaPremio(e, "s1", "r1", kProvA, "uso_pago", 40000000, t0));
  ASSERT_TRUE(agendaPremio(e, "s2", "r2", kProvB, "uso_pago", 40000000, t0));
  ASSERT_TRUE(agendaPremio(e, "s3", "r1", kProvA, "uso_pago", 40000000, t0));
  ASSERT_TRUE(agendaPremio(e, "s4", "r3", kConsBeta, "doacao", 7, t0));  // another group, its own cap
  esperaInvariantes(e, "agendados");

  // One second early nothing moves.
  ate(e, t0 + kDia - 1);
  pagaPioneiros(e, e.Tempo);
  EXPECT_EQ(e.Pioneiros->Saldo, fundo);
  EXPECT_EQ(e.Pioneiros->Recibos.at("s1").Estado, "pendente");

  // Receipts record the height after this one, hence the 42 expected below.
  e.Altura = 41;
  ate(e, t0 + kDia);
  pagaPioneiros(e, e.Tempo);
  struct Esperado {
    const char* id;
    const char* estado;
    uint64_t valor;
  };
  // The four fall due in the same second, so they are settled in id order. s1 takes 40000000, s2
  // gets the 10000000 left and still counts as paid, s3 gets nothing and is marked limited. s4
  // draws on the cap of "beta".
  for (const Esperado& x : {Esperado{"s1", "pago", 40000000}, Esperado{"s2", "pago", 10000000},
                            Esperado{"s3", "limitado", 0}, Esperado{"s4", "pago", 7}}) {
    const PremioPioneiro& r = e.Pioneiros->Recibos.at(x.id);
    EXPECT_EQ(r.Estado, x.estado) << x.id;
    EXPECT_EQ(r.Valor, x.valor) << x.id;
    EXPECT_EQ(r.Quando, t0 + kDia) << x.id;
    EXPECT_EQ(r.Altura, 42) << x.id;
  }
  EXPECT_EQ(e.Pioneiros->Gasto.at("alfa"), 50000000u);
  EXPECT_EQ(e.Pioneiros->Gasto.at("beta"), 7u);
  EXPECT_EQ(e.Pioneiros->Totais.at(kProvA), 40000000u);
  EXPECT_EQ(e.Pioneiros->Totais.at(kProvB), 10000000u);
  EXPECT_EQ(e.Saldo(kProvA), 40000000u);
  EXPECT_EQ(e.Saldo(kProvB), 10000000u);
  // What left the fund is what was credited: 40000000 + 10000000 + 7.
  EXPECT_EQ(e.Pioneiros->Saldo, fundo - 50000007);
  esperaInvariantes(e, "pagos");

  // The first block of the next UTC day starts the caps again.
  ASSERT_TRUE(agendaPremio(e, "s5", "r1", kProvA, "uso_pago", 30000000, e.Tempo));
  const int64_t amanha = (e.Tempo / kDia + 1) * kDia;
  // The last second of the old day: s5 is not yet due and the spending of "alfa" must still stand.
  ate(e, amanha - 1);
  pagaPioneiros(e, e.Tempo);
  EXPECT_EQ(e.Pioneiros->Gasto.at("alfa"), 50000000u);
  ate(e, amanha + 4000);
  pagaPioneiros(e, e.Tempo);
  EXPECT_EQ(e.Pioneiros->Dia, amanha / kDia);
  EXPECT_EQ(e.Pioneiros->Recibos.at("s5").Valor, 30000000u);
  // The new day starts from an empty map, so the entry for "beta" is gone rather than set to zero.
  EXPECT_EQ(e.Pioneiros->Gasto.size(), 1u);
  EXPECT_EQ(e.Pioneiros->Gasto.at("alfa"), 30000000u);
  esperaInvariantes(e, "dia seguinte");

  // Settled receipts go 30 days after their payment, pending ones never.
  ASSERT_TRUE(agendaPremio(e, "s6", "r1", kProvA, "uso_pago", 1, e.Tempo));
  // The moment s1 to s4 were settled; the 2592000 seconds of retention, 30 days, run from here.
  const int64_t pagoEm = t0 + kDia;
  ate(e, pagoEm + 2592000);
  e.Pioneiros->Dia = e.Tempo / kDia;
  e.Pioneiros->Recibos.altera("s6").DisponivelEm = INT64_MAX - 10;  // keep it pending
  pagaPioneiros(e, e.Tempo);
  // At exactly 30 days the receipt is still there; the removal needs one second more.
  EXPECT_TRUE(e.Pioneiros->Recibos.contains("s1"));
  ate(e, e.Tempo + 1);
  pagaPioneiros(e, e.Tempo);
  for (const char* id : {"s1", "s2", "s3", "s4"}) EXPECT_FALSE(e.Pioneiros->Recibos.contains(id)) << id;
  // s5 was paid about a day after the others, so its own 30 days have not run out.
  EXPECT_TRUE(e.Pioneiros->Recibos.contains("s5"));
  EXPECT_TRUE(e.Pioneiros->Recibos.contains("s6"));
  // Totals outlive the receipts they came from: 40000000 + 30000000, although the receipt for s1
  // has been removed.
  EXPECT_EQ(e.Pioneiros->Totais.at(kProvA), 70000000u);
}

// When the fund is smaller than a prize, the prize takes what is left and counts as paid. The next
// one is limited even though its own group has spent nothing that day.
TEST(PagaPioneiros, FundoEsgotadoLimita) {
  Estado e = estadoPioneiros();  // a fund of 500000
  ASSERT_TRUE(agendaPremio(e, "s1", "r1", kProvA, "uso_pago", 50000000, kGenese));
  ASSERT_TRUE(agendaPremio(e, "s2", "r3", kConsBeta, "doacao", 100, kGenese));
  ate(e, kGenese + kDia);
  pagaPioneiros(e, e.Tempo);
  EXPECT_EQ(e.Pioneiros->Recibos.at("s1").Valor, 500000u);
  EXPECT_EQ(e.Pioneiros->Recibos.at("s1").Estado, "pago");
  EXPECT_EQ(e.Pioneiros->Recibos.at("s2").Estado, "limitado");
  EXPECT_EQ(e.Pioneiros->Recibos.at("s2").Valor, 0u);
  EXPECT_EQ(e.Pioneiros->Saldo, 0u);
  // With nothing left in the fund, a prize is refused when it is scheduled, not just when it would
  // be paid.
  EXPECT_FALSE(agendaPremio(e, "s3", "r1", kProvA, "doacao", 1, e.Tempo));
  esperaInvariantes(e);
}

// Payment order decides who gets the last of a cap or of the fund, so it has to be fixed: by due
// time first, then by id compared as text, which puts "s10" before "s9".
TEST(ListaPremios, PorVencimentoEId) {
  Mapa<PremioPioneiro> m;
  auto poe = [&](const char* id, int64_t em) {
    PremioPioneiro r;
    r.ID = id;
    r.DisponivelEm = em;
    m.insere(id, r);
  };
  poe("s9", 5);
  poe("s10", 5);
  poe("s1", 7);
  poe("s2", 3);
  std::string ordem;
  for (const PremioPioneiro* r : listaPremios(m)) ordem += r->ID + " ";
  EXPECT_EQ(ordem, "s2 s10 s9 s1 ");
}

// Each row damages a valid book in one way and names the error expected. The checks run in a set
// order, so a row avoids breaking something that is checked earlier.
TEST(ConferePioneiros, TabelaDeViolacoes) {
  using Muda = std::function<void(Estado&)>;
  // The explicit reference return type matters: without it the lambda would return a copy, and the
  // changes made through it would be lost.
  auto recibo = [](Estado& e, const char* id) -> PremioPioneiro& { return e.Pioneiros->Recibos.altera(id); };
  struct Caso {
    std::string nome;
    Muda muda;
    std::string erro;
  };
  // The starting point is a fund of 500000 with 1000 credited to A, leaving 499000. One unit more
  // in the credits exceeds the fund; one less no longer adds up to it, and the two give different
  // errors.
  const std::vector<Caso> casos = {
      {"intacto", [](Estado&) {}, ""},
      {"dia errado", [](Estado& e) { e.Pioneiros->Dia--; }, "livro de pioneiros inválido"},
      {"sem livro", [](Estado& e) { e.Pioneiros.reset(); }, "livro de pioneiros inválido"},
      {"sem seção", [](Estado& e) { e.Economia->Pioneiros.reset(); }, "livro de pioneiros inválido"},
      {"saldo acima do fundo", [](Estado& e) { e.Pioneiros->Saldo = e.Economia->Pioneiros->Fundo + 1; },
       "limites do fundo de pioneiros excedidos"},
      {"vínculo com grupo inválido", [](Estado& e) { e.Economia->Pioneiros->Grupos.insere(kX, "9x"); },
       "vínculo inválido no cadastro de pioneiros"},
      {"vínculo com endereço inválido", [](Estado& e) { e.Economia->Pioneiros->Grupos.insere("nuv1x", "x"); },
       "vínculo inválido no cadastro de pioneiros"},
      {"crédito a quem não é pioneiro",
       [](Estado& e) {
         e.Pioneiros->Totais.insere(kX, 1);
         // Lowered by the same unit that was credited, so the sums still agree and the unbound
         // wallet is the one fault left.
         e.Pioneiros->Saldo -= 1;
       },
       "saldo do fundo diverge dos créditos"},
      {"crédito zero", [](Estado& e) { e.Pioneiros->Totais.insere(kProvB, 0); }, "saldo do fundo diverge dos créditos"},
      {"créditos além do fundo", [](Estado& e) { e.Pioneiros->Totais.altera(kProvA) += 1; },
       "saldo do fundo diverge dos créditos"},
      {"créditos aquém do fundo", [](Estado& e) { e.Pioneiros->Totais.altera(kProvA) -= 1; },
       "saldo do fundo não conserva os créditos"},
      {"gasto zero", [](Estado& e) { e.Pioneiros->Gasto.insere("beta", 0); }, "teto diário inválido no fundo"},
      {"gasto acima do teto", [](Estado& e) { e.Pioneiros->Gasto.insere("alfa", 50000001); },
       "teto diário inválido no fundo"},
      {"recibo sob outra chave",
       [](Estado& e) {
         PremioPioneiro r = e.Pioneiros->Recibos.at("s2");
         e.Pioneiros->Recibos.apaga("s2");
         // The record keeps "s2" as its own id, so key and content disagree.
         e.Pioneiros->Recibos.insere("s3", r);
       },
       "recibo de pioneiro inválido"},
      {"id de sessão em disponibilidade", [&](Estado& e) { recibo(e, "s2").Tipo = "disponibilidade"; },
       "recibo de pioneiro inválido"},
      {"tipo desconhecido", [&](Estado& e) { recibo(e, "s2").Tipo = "bonus"; }, "recibo de pioneiro inválido"},
      {"recurso sem número", [&](Estado& e) { recibo(e, "s2").Recurso = "r01"; }, "recibo de pioneiro inválido"},
      {"provedor sem vínculo", [&](Estado& e) { recibo(e, "s2").Provedor = kX; }, "recibo de pioneiro inválido"},
      {"previsto acima do teto", [&](Estado& e) { recibo(e, "s2").Previsto = 50000001; }, "recibo de pioneiro inválido"},
      {"previsto zero", [&](Estado& e) { recibo(e, "s2").Previsto = 0; }, "recibo de pioneiro inválido"},
      {"vence depois de amanhã", [&](Estado& e) { recibo(e, "s2").DisponivelEm = e.Tempo + kDia + 1; },
       "recibo de pioneiro inválido"},
      {"pendente com valor", [&](Estado& e) { recibo(e, "s2").Valor = 1; }, "recibo pendente contém pagamento"},
      {"pendente com altura", [&](Estado& e) { recibo(e, "s2").Altura = 1; }, "recibo pendente contém pagamento"},
      {"pago sem valor",
       [&](Estado& e) {
         recibo(e, "s1").Valor = 0;
       },
       "pagamento de pioneiro inválido"},
      {"limitado com valor", [&](Estado& e) { recibo(e, "s1").Estado = "limitado"; }, "pagamento de pioneiro inválido"},
      {"pago no futuro", [&](Estado& e) { recibo(e, "s1").Quando = e.Tempo + 1; }, "pagamento de pioneiro inválido"},
      {"pago antes do vencimento", [&](Estado& e) { recibo(e, "s1").Quando = recibo(e, "s1").DisponivelEm - 1; },
       "pagamento de pioneiro inválido"},
      {"pago sem altura", [&](Estado& e) { recibo(e, "s1").Altura = 0; }, "pagamento de pioneiro inválido"},
      {"pago em altura futura", [&](Estado& e) { recibo(e, "s1").Altura = e.Altura + 2; },
       "pagamento de pioneiro inválido"},
      {"pago acima do previsto", [&](Estado& e) { recibo(e, "s1").Previsto = 10; }, "pagamento de pioneiro inválido"},
      {"estado desconhecido", [&](Estado& e) { recibo(e, "s1").Estado = "pagando"; },
       "estado de recibo de pioneiro inválido"},
      {"auditor repetido", [](Estado& e) { e.Economia->Pioneiros->Auditores.push_back(kAud1); },
       "auditor de disponibilidade inválido ou duplicado"},
      {"produção com recibos",
       [](Estado& e) {
         e.Protocolo = 8;
         // Auditors are refused under protocol 8 with the same text, so they are removed to make
         // the receipts the cause.
         e.Economia->Pioneiros->Auditores.clear();
       },
       "pagamentos do fundo ainda não habilitados no protocolo de produção"},
      {"fora do protocolo", [](Estado& e) { e.Protocolo = 6; }, "estado de pioneiros fora do protocolo"},
      {"disponibilidade fora do protocolo",
       [](Estado& e) {
         e.Protocolo = 6;
         e.Pioneiros.reset();
         e.Economia->Pioneiros.reset();
         // The availability book is put back alone, to show that it is refused outside the
         // protocol even without a pioneer book.
         e.Disponibilidade.emplace();
       },
       "estado de pioneiros fora do protocolo"},
  };
  for (const auto& c : casos) {
    // s1 paid 1000 to A; s2 pending for A.
    Estado e = estadoPioneiros();
    ASSERT_TRUE(agendaPremio(e, "s1", "r1", kProvA, "uso_pago", 1000, kGenese));
    ate(e, kGenese + kDia);
    // The payment below is therefore recorded at height 4, the highest allowed; the row with a
    // future height uses 5.
    e.Altura = 3;
    pagaPioneiros(e, e.Tempo);
    // Scheduled after the payment run so that it stays pending. The rows need one settled and one
    // pending receipt.
    ASSERT_TRUE(agendaPremio(e, "s2", "r1", kProvA, "doacao", 5, e.Tempo));
    c.muda(e);
    auto s = conferePioneiros(e);
    if (c.erro.empty()) {
      EXPECT_TRUE(s.ok()) << c.nome << ": " << s.erro().texto;
      esperaInvariantes(e, c.nome);
    } else {
      // ASSERT stops here, so the error is not read from a result that has none.
      ASSERT_FALSE(s.ok()) << c.nome;
      EXPECT_EQ(s.erro().texto, c.erro) << c.nome;
    }
  }
}

// Under protocol 8 the fund must be whole and have no auditors. One unit missing is enough for a
// refusal.
TEST(ConferePioneiros, ProducaoIntocada) {
  Estado e = estadoPioneiros();
  e.Protocolo = 8;
  e.Economia->Pioneiros->Auditores.clear();
  EXPECT_TRUE(conferePioneiros(e).ok());
  e.Pioneiros->Saldo--;
  EXPECT_EQ(conferePioneiros(e).erro().texto, "pagamentos do fundo ainda não habilitados no protocolo de produção");
  // Restored so that the next refusal can be caused by the auditors alone.
  e.Pioneiros->Saldo++;
  e.Economia->Pioneiros->Auditores = {kAud1, kAud2};
  EXPECT_EQ(conferePioneiros(e).erro().texto, "pagamentos do fundo ainda não habilitados no protocolo de produção");
}

// dadosVinculoPioneiroValidos judges the address, the group name and the protocol.
// podeVincularPioneiro also requires that the wallet is not yet bound and that the register has
// room.
TEST(VinculoPioneiro, Predicados) {
  Estado e = estadoPioneiros();
  EXPECT_TRUE(dadosVinculoPioneiroValidos(e, kX, "delta"));
  EXPECT_TRUE(podeVincularPioneiro(e, kX, "delta"));
  EXPECT_TRUE(dadosVinculoPioneiroValidos(e, kProvA, "delta"));
  EXPECT_FALSE(podeVincularPioneiro(e, kProvA, "delta"));  // already bound
  EXPECT_TRUE(podeVincularPioneiro(e, kX, "a"));
  // One letter plus 31 hyphens make 32 characters, the longest name accepted here; the next name
  // has 33.
  EXPECT_TRUE(podeVincularPioneiro(e, kX, "a" + std::string(31, '-')));
  EXPECT_FALSE(podeVincularPioneiro(e, kX, "a" + std::string(32, '_')));
  EXPECT_FALSE(podeVincularPioneiro(e, kX, "-a"));
  EXPECT_FALSE(podeVincularPioneiro(e, kX, "Delta"));
  EXPECT_FALSE(podeVincularPioneiro(e, "nuv1", "delta"));
  EXPECT_EQ(grupoDisponibilidade(e, kProvA), "alfa");
  EXPECT_EQ(grupoDisponibilidade(e, kX), "");
  // A full register.
  Estado cheio = estadoPioneiros();
  teste::Sorteio s(7);
  // Loops on the size rather than counting insertions, because an address drawn twice would not
  // make the map grow.
  while (cheio.Economia->Pioneiros->Grupos.size() < kMaxVinculosPioneiros)
    cheio.Economia->Pioneiros->Grupos.insere(s.endereco(), "g");
  EXPECT_FALSE(podeVincularPioneiro(cheio, kX, "delta"));
  esperaInvariantes(cheio, "2048 vínculos");
  // A full register is still valid for the invariants; this entry, one above
  // kMaxVinculosPioneiros, is what they reject.
  cheio.Economia->Pioneiros->Grupos.insere(kX, "g");
  EXPECT_EQ(conferePioneiros(cheio).erro().texto, "limites do fundo de pioneiros excedidos");
  // Only protocol 7 binds.
  e.Protocolo = 8;
  EXPECT_FALSE(dadosVinculoPioneiroValidos(e, kX, "delta"));
}

// Clients read these answers as text, so the first two are compared whole, including the order of
// the keys.
TEST(ConsultasDoFundo, RespostasExatas) {
  Estado e = estadoPioneiros();
  e.Altura = 9;
  EXPECT_EQ(consultaPioneiros(e),
            "{\"altura\":9,\"carteira_venda\":\"" + kVenda + "\",\"conta_fundador\":\"" + kFundador +
                "\",\"conta_reserva\":\"" + kReserva +
                "\",\"cpu_disponibilidade\":true,\"cpu_por_minuto\":1000,\"espera_seg\":86400,\"fundo\":500000,"
                "\"gpu_por_minuto\":5000,\"liquido_bps\":500,\"protocolo\":7,\"recompensa_disponibilidade\":2000,"
                "\"recompensas_ativas\":true,\"rede\":\"nuv-pioneiros-piloto-teste\",\"saldo\":500000,"
                "\"teto_grupo_dia\":50000000,\"transferencia_por_mib\":100}");
  EXPECT_EQ(consultaPremios(e, kProvA), "{\"endereco\":\"" + kProvA +
                                            "\",\"recibos\":[],\"rede\":\"nuv-pioneiros-piloto-teste\",\"total\":0}");

  // Newest first (the reverse of payment order), at most 100.
  for (int i = 1; i <= 120; i++)
    ASSERT_TRUE(agendaPremio(e, "s" + std::to_string(i), "r1", i == 7 ? kProvB : kProvA, "doacao", 1, kGenese + i));
  // Prizes fall due one day after genesis plus their number, so exactly s1, s2 and s3 are paid. At
  // 1 unit each, that gives the total of 3.
  ate(e, kGenese + kDia + 3);
  pagaPioneiros(e, e.Tempo);
  const std::string r = consultaPremios(e, kProvA);
  EXPECT_NE(r.find("\"total\":3}"), std::string::npos) << r;  // s1, s2 and s3 were due
  // s7 belongs to B, which leaves A with 119 receipts. The newest hundred run from s120 down to
  // s21.
  const size_t s120 = r.find("\"id\":\"s120\""), s119 = r.find("\"id\":\"s119\""), s21 = r.find("\"id\":\"s21\"");
  EXPECT_LT(s120, s119);
  EXPECT_NE(s21, std::string::npos);
  EXPECT_EQ(r.find("\"id\":\"s20\""), std::string::npos);  // the 101st newest
  EXPECT_EQ(r.find("\"id\":\"s7\""), std::string::npos);   // another provider's
  e.Protocolo = 8;
  EXPECT_NE(consultaPioneiros(e).find("\"recompensas_ativas\":false"), std::string::npos);
}

// ---- availability ----

class Disponibilidade : public ::testing::Test {
 protected:
  static constexpr int64_t kJanela = kGenese;
  Estado e = estadoPioneiros();

  // The commitment is one character repeated 64 times, so two probes have independent commitments
  // when their characters differ.
  Corpo ateste(const std::string& auditor, const std::string& recurso, char digito, int64_t janela = kJanela) {
    Corpo c;
    c.Tipo = "atestar_disponibilidade";
    c.Rede = e.ChainID;
    c.De = auditor;
    c.Recurso = recurso;
    c.JanelaPioneiro = janela;
    c.Memo = std::string(64, digito);
    return c;
  }
  // Moves the clock first, then sends the probe. An empty result means it was accepted, which is
  // why the tests use ASSERT_FALSE.
  std::optional<ErroTx> atesta(const Corpo& c, int64_t agora) {
    ate(e, agora);
    return atestarDisponibilidade(e, c, agora);
  }
  // A refusal leaves the state exactly as it was.
  void esperaRecusa(const Corpo& c, int64_t agora, const std::string& msg) {
    e.Tempo = agora;  // nothing is checked against the schedule here
    // The state is compared as JSON text, so a refusal that had created an empty book or left a
    // pending entry would be noticed.
    const std::string antes = JsonEstado(e);
    auto r = atestarDisponibilidade(e, c, agora);
    ASSERT_TRUE(r.has_value()) << msg;
    EXPECT_EQ(r->Codigo, 86u);
    EXPECT_EQ(r->Msg, msg);
    EXPECT_EQ(JsonEstado(e), antes) << msg;
  }
};

TEST_F(Disponibilidade, IdDoPremio) {
  EXPECT_EQ(incentivoIDDisponibilidade("alfa", 1700006400),
            "disp-d42d4324698553ef5bc4b5acbcb8e5bf3ba5e786544be19b8f6158e4ec3a8839");
  // Windows last 14400 seconds, and a time belongs to the one it falls in: 14399 seconds in is
  // still the same window, 14400 is the start of the next.
  EXPECT_EQ(slotDisponibilidade(kJanela + 14399), kJanela);
  EXPECT_EQ(slotDisponibilidade(kJanela + 14400), kJanela + 14400);
}

// Goes through the conditions a first probe must meet: auditor, time, commitment, resource,
// groups. Each request is valid except for the point under test.
TEST_F(Disponibilidade, RecusasDaPrimeiraSondagem) {
  const char* janela = "a sondagem precisa estar na janela UTC ativa após dois minutos";
  const char* recurso = "recurso de CPU público e ativo medido em minutos obrigatório";
  const char* grupos = "auditor e provedor precisam pertencer a grupos distintos";
  esperaRecusa(ateste(kX, "r1", 'a'), kJanela + 200, "auditor de pioneiros não registrado");
  // Being bound to a group does not make a wallet an auditor.
  esperaRecusa(ateste(kProvA, "r1", 'a'), kJanela + 200, "auditor de pioneiros não registrado");
  esperaRecusa(ateste(kAud1, "r1", 'a'), kJanela + 119, janela);
  esperaRecusa(ateste(kAud1, "r1", 'a'), kJanela + 14400 + 1, janela);  // the previous window, a second late
  esperaRecusa(ateste(kAud1, "r1", 'a', kJanela + 14400), kJanela + 200, janela);
  esperaRecusa(ateste(kAud1, "r1", 'A'), kJanela + 200, "compromisso de sondagem inválido");
  Corpo curto = ateste(kAud1, "r1", 'a');
  curto.Memo.pop_back();
  esperaRecusa(curto, kJanela + 200, "compromisso de sondagem inválido");
  esperaRecusa(ateste(kAud1, "r9", 'a'), kJanela + 200, recurso);
  // Visibility, profile, unit and expiry are each spoiled alone. The expiry at 199 seconds lies
  // one second before the probe at 200.
  for (auto muda : std::vector<std::function<void(Recurso&)>>{
           [](Recurso& r) { r.Visibilidade = "grupo"; }, [](Recurso& r) { r.Perfil = "gpu/1"; },
           [](Recurso& r) { r.Unidade = "hora"; }, [](Recurso& r) { r.Expira = kJanela + 199; }}) {
    // esperaRecusa shows that the probe changed nothing, but the change to the resource itself has
    // to be undone before the next round.
    Estado salvo = e;
    muda(*e.Recursos.altera("r1"));
    esperaRecusa(ateste(kAud1, "r1", 'a'), kJanela + 200, recurso);
    e = salvo;
  }
  // The resource of a "beta" consumer probed by a "beta" auditor.
  esperaRecusa(ateste(kAud1, "r3", 'a'), kJanela + 200, grupos);
  // X has no group at all, which is refused with the same text as a shared group.
  e.Recursos.insere("r4", recursoCpu("r4", kX));
  esperaRecusa(ateste(kAud1, "r4", 'a'), kJanela + 200, grupos);
  // After all these refusals no availability book exists; it is created by the first accepted
  // probe.
  EXPECT_FALSE(e.Disponibilidade);
}

// A prize needs two probes of the same resource in one window, from auditors of different groups
// and with different commitments. The first waits as pending; the second turns it into a receipt
// of 2000.
TEST_F(Disponibilidade, DuasSondagensIndependentesPremiam) {
  // 120 seconds into the window is the first accepted second.
  ASSERT_FALSE(atesta(ateste(kAud1, "r1", 'a'), kJanela + 120));
  ASSERT_FALSE(atesta(ateste(kAud1, "r2", 'a'), kJanela + 130));
  esperaInvariantes(e, "pendente");
  EXPECT_EQ(json::paraJson(*e.Disponibilidade),
            "{\"janela\":1700006400,\"pendentes\":{\"r1\":{\"auditor\":\"" + kAud1 + "\",\"provedor\":\"" + kProvA +
                "\",\"compromisso\":\"" + std::string(64, 'a') + "\"},\"r2\":{\"auditor\":\"" + kAud1 +
                "\",\"provedor\":\"" + kProvA + "\",\"compromisso\":\"" + std::string(64, 'a') + "\"}}}");

  const char* independente = "segunda sondagem precisa de auditor e compromisso independentes";
  esperaRecusa(ateste(kAud3, "r1", 'b'), kJanela + 300, independente);  // same group as the first
  esperaRecusa(ateste(kAud2, "r1", 'a'), kJanela + 300, independente);  // same commitment

  ASSERT_FALSE(atesta(ateste(kAud2, "r1", 'b'), kJanela + 300));
  // The id depends on the group and the window, not on the resource, which ties the reward to one
  // prize per group and window.
  const std::string id = incentivoIDDisponibilidade("alfa", kJanela);
  EXPECT_EQ(e.Disponibilidade->Premiadas.at("alfa"), id);
  EXPECT_TRUE(e.Disponibilidade->Pendentes.empty());  // r2's probe went with the group's prize
  // The day of waiting runs from the second probe, at 300 seconds, not from the first or from the
  // start of the window.
  const PremioPioneiro& r = e.Pioneiros->Recibos.at(id);
  EXPECT_EQ(json::paraJson(r), "{\"id\":\"" + id + "\",\"recurso\":\"r1\",\"provedor\":\"" + kProvA +
                                   "\",\"tipo\":\"disponibilidade\",\"estado\":\"pendente\",\"previsto\":2000,"
                                   "\"valor\":0,\"disponivel_em\":" +
                                   std::to_string(kJanela + 300 + kDia) + "}");
  esperaInvariantes(e, "premiado");

  // One prize per group and window.
  esperaRecusa(ateste(kAud1, "r2", 'c'), kJanela + 400, "grupo já reconhecido na janela");
  // Another group may still be rewarded in the same window.
  ASSERT_FALSE(atesta(ateste(kAud2, "r3", 'c'), kJanela + 500));
  esperaInvariantes(e, "outro grupo");

  // The next window drops the book; the prize is paid a day later.
  ate(e, kJanela + 14400);
  // The book covers a single window, so it is dropped whole, with the probe of r3 still pending in
  // it. The receipt lives in the pioneer book and is not affected.
  limpaDisponibilidade(e, e.Tempo);
  EXPECT_FALSE(e.Disponibilidade);
  ate(e, kJanela + 300 + kDia);
  pagaPioneiros(e, e.Tempo);
  EXPECT_EQ(e.Pioneiros->Recibos.at(id).Estado, "pago");
  EXPECT_EQ(e.Saldo(kProvA), 2000u);
  esperaInvariantes(e, "pago");
}

TEST_F(Disponibilidade, FundoVazioNaoRegistraNada) {
  ASSERT_FALSE(atesta(ateste(kAud1, "r1", 'a'), kJanela + 120));
  // Drain the fund through a paid prize.
  ASSERT_TRUE(agendaPremio(e, "s1", "r3", kConsBeta, "uso_pago", 50000000, kGenese - kDia + 60));
  // s1 was given a scheduling time of nearly a day before genesis, so it fell due 60 seconds into
  // this window. It asks for more than the fund holds and takes all 500000.
  ate(e, kJanela + 150);
  pagaPioneiros(e, e.Tempo);
  ASSERT_EQ(e.Pioneiros->Saldo, 0u);
  // This probe would complete the pair, but the prize cannot be scheduled on an empty fund. The
  // request is refused as a whole and the first probe stays pending.
  esperaRecusa(ateste(kAud2, "r1", 'b'), kJanela + 200, "fundo indisponível ou sondagem já registrada");
}

// A pending probe holds only while its resource would still pass the conditions for a probe and
// still belongs to the same provider.
TEST_F(Disponibilidade, LimpezaDasPendentes) {
  struct Caso {
    std::string nome;
    std::function<void(Estado&)> muda;
    bool fica;
  };
  // The new owner is in the same group as the old one, yet the probe goes, because it names the
  // provider. The expiry at 999 seconds lies just before the cleaning at 1000.
  const std::vector<Caso> casos = {
      {"nada muda", [](Estado&) {}, true},
      {"recurso venceu", [](Estado& e) { e.Recursos.altera("r1")->Expira = kJanela + 999; }, false},
      {"recurso removido", [](Estado& e) { e.Recursos.apaga("r1"); }, false},
      {"mudou de dono", [](Estado& e) { e.Recursos.altera("r1")->Dono = kProvB; }, false},
      {"deixou de ser público", [](Estado& e) { e.Recursos.altera("r1")->Visibilidade = "grupo"; }, false},
      {"deixou de ser cpu", [](Estado& e) { e.Recursos.altera("r1")->Perfil = "gpu/1"; }, false},
  };
  for (const auto& c : casos) {
    // Taken before the probe, so that each case starts without a book and the same probe is
    // accepted again.
    Estado salvo = e;
    ASSERT_FALSE(atesta(ateste(kAud1, "r1", 'a'), kJanela + 120));
    c.muda(e);
    ate(e, kJanela + 1000);
    limpaDisponibilidade(e, e.Tempo);
    // r1 is the one pending entry, so losing it leaves nothing to keep and the book itself
    // disappears.
    EXPECT_EQ(e.Disponibilidade.has_value(), c.fica) << c.nome;
    esperaInvariantes(e, c.nome);
    e = salvo;
  }
}

// The request is turned away at two points: opera refuses it for protocol 6, and PreConfere
// already refuses it for protocol 8. The code is 86 in both, the texts differ.
TEST_F(Disponibilidade, SoNoProtocoloSete) {
  Corpo c = ateste(kAud1, "r1", 'a');
  e.Protocolo = 6;
  auto r = opera(e, c, kJanela + 200, kJanela);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Codigo, 86u);
  EXPECT_EQ(r->Msg, "incentivo de disponibilidade fora do protocolo");
  e.Protocolo = 8;
  r = PreConfere(e, c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Codigo, 86u);
  EXPECT_EQ(r->Msg, "recompensas aguardam ativação no protocolo de produção");
}

// Starts from a valid book with one pending probe of r1 by the first auditor, and breaks it one
// way per row. An empty book counts as invalid, which is why the cleaning drops it instead of
// leaving it behind.
TEST_F(Disponibilidade, InvarianteDoLivro) {
  ASSERT_FALSE(atesta(ateste(kAud1, "r1", 'a'), kJanela + 120));
  struct Caso {
    std::string nome;
    std::function<void(Estado&)> muda;
    std::string erro;
  };
  // A rewarded entry must carry the id computed from its own group and the current window, and a
  // rewarded group may have no pending probes. A pending probe must still come from a listed
  // auditor.
  const std::vector<Caso> casos = {
      {"janela passada", [](Estado& e) { e.Tempo = kJanela + 14400; }, "janela de disponibilidade inválida"},
      {"livro vazio", [](Estado& e) { e.Disponibilidade->Pendentes.clear(); }, "janela de disponibilidade inválida"},
      {"sem auditores", [](Estado& e) { e.Economia->Pioneiros->Auditores.clear(); },
       "janela de disponibilidade inválida"},
      {"prêmio de outra janela",
       [](Estado& e) { e.Disponibilidade->Premiadas.insere("gama", incentivoIDDisponibilidade("gama", kJanela - 14400)); },
       "identificação de disponibilidade premiada inválida"},
      {"grupo premiado vazio",
       [](Estado& e) { e.Disponibilidade->Premiadas.insere("", incentivoIDDisponibilidade("", kJanela)); },
       "identificação de disponibilidade premiada inválida"},
      {"pendente de grupo premiado",
       [](Estado& e) { e.Disponibilidade->Premiadas.insere("alfa", incentivoIDDisponibilidade("alfa", kJanela)); },
       "ateste de disponibilidade armazenado inválido"},
      {"pendente de auditor que saiu",
       [](Estado& e) { e.Economia->Pioneiros->Auditores = {kAud2, kAud3}; },
       "ateste de disponibilidade armazenado inválido"},
      {"compromisso maiúsculo",
       [](Estado& e) { e.Disponibilidade->Pendentes.altera("r1").Compromisso = std::string(64, 'A'); },
       "ateste de disponibilidade armazenado inválido"},
      {"chave de recurso inválida",
       [](Estado& e) {
         // A copy of a valid probe, so the malformed resource key is the one thing wrong.
         auto a = e.Disponibilidade->Pendentes.at("r1");
         e.Disponibilidade->Pendentes.insere("r01", a);
       },
       "ateste de disponibilidade armazenado inválido"},
  };
  for (const auto& c : casos) {
    Estado salvo = e;
    c.muda(e);
    // Calls the pioneer check directly instead of the full set of invariants, so the text compared
    // is the one this check gives.
    auto s = conferePioneiros(e);
    ASSERT_FALSE(s.ok()) << c.nome;
    EXPECT_EQ(s.erro().texto, c.erro) << c.nome;
    e = salvo;
  }
}

}  // namespace
}  // namespace nuv
