/*
 * Checks paid agreements split into stages, from the buyer's deposit through acceptance, delivery
 * and review to closing, and the reputation scores they leave. The fixture builds JSON bodies and
 * sends them for A, the provider, and B, the buyer; the tests then compare balances, agreement
 * fields and reputation. Time is an explicit argument: messages run at a given second, and
 * bloco(t) runs the maintenance that settles lapsed deadlines, so a lapse changes the state at
 * that call. The helpers that accept and deliver name agreement a1, so they need a state where it
 * was the first one opened. The last test works on bare reputation records.
 */
#include "app/mercado/acordos.h"

#include <gtest/gtest.h>

#include <string>

#include "app/mercado/reputacao.h"
#include "tests/unit/mercado_base.h"

namespace nuv {
namespace {

using teste::kDia;
using teste::kSaldoInicial;
using teste::enderecoDe;
using teste::kT;
using teste::kTaxa;

// These repeat the numbers written into the text of termos and must change together with them.
constexpr int64_t kAceite = 3600, kPrazo = 1000, kJanela = 500;

struct AcordosTest : teste::MercadoTest {
  // B buys from A: n stages of `preco`, bond `caucao`.
  std::string termos(int n, uint64_t preco, uint64_t caucao, std::string_view silencio = "devolve") {
    // RecusasDaAbertura edits this text by searching for pieces such as "etapas":3, so the spacing
    // and spelling of the fields matter to it.
    return R"({"provedor":")" + A + R"(","etapas":)" + std::to_string(n) + R"(,"preco_etapa":)" +
           std::to_string(preco) + R"(,"caucao":)" + std::to_string(caucao) +
           R"(,"aceite_seg":3600,"prazo_etapa_seg":1000,"janela_seg":500,"silencio":")" + std::string(silencio) +
           R"(","recurso":"r1","unidade":"mês","oferta":"hospedagem"})";
  }
  // By default B deposits 3 × 100 = 300, and A will later lock a bond of 50.
  void abre(int n = 3, uint64_t preco = 100, uint64_t caucao = 50, std::string_view silencio = "devolve") {
    ok(B, "abrir_acordo", termos(n, preco, caucao, silencio));
  }
  void aceita(int64_t t = kT) { ok(A, "aceitar_acordo", R"({"acordo":"a1"})", t); }
  // The extra text goes just before the closing brace, so it has to bring its own leading comma.
  std::string etapa(int n, std::string_view extra = "") {
    return R"({"acordo":"a1","etapa":)" + std::to_string(n) + std::string(extra) + "}";
  }
  void entrega(int n, int64_t t) { ok(A, "entregar", etapa(n, R"(,"compromisso":"sha256:abcdef")"), t); }
};

TEST_F(AcordosTest, TresEtapasAceitasPagamTudoEDevolvemACaucao) {
  abre();
  EXPECT_EQ(saldo(B), kSaldoInicial - kTaxa - 300);
  const Acordo& a = acordo("a1");
  EXPECT_EQ(a.Estado, "proposto");
  EXPECT_EQ(a.Deposito, 300u);
  EXPECT_EQ(a.AceiteAte, kT + kAceite);
  EXPECT_EQ(e.Proximo, 2u);
  aceita(kT + 10);
  // Accepting takes the bond from the provider's balance along with the fee.
  EXPECT_EQ(saldo(A), kSaldoInicial - kTaxa - 50);
  EXPECT_EQ(acordo("a1").CaucaoPresa, 50u);
  // The first stage's deadline counts from acceptance, not from opening.
  EXPECT_EQ(acordo("a1").Etapas[0].Limite, kT + 10 + kPrazo);
  for (int i = 1; i <= 3; ++i) {
    entrega(i, kT + 10 * i + 20);
    ok(B, "aceitar_etapa", etapa(i), kT + 10 * i + 25);
  }
  const Acordo& f = acordo("a1");
  EXPECT_EQ(f.Estado, "encerrado");
  EXPECT_EQ(f.Pago, 300u);
  EXPECT_EQ(f.Devolvido, 0u);
  EXPECT_EQ(f.Multa, 0u);
  EXPECT_EQ(f.CaucaoPresa, 0u);
  EXPECT_EQ(f.Deposito, 0u);
  // The third stage is accepted at kT + 10 × 3 + 25 = kT + 55, and that closes the agreement.
  EXPECT_EQ(f.EncerradoEm, kT + 55);
  // A paid four fees, one to accept and three to deliver. The bond of 50 went out and came back,
  // so it leaves no trace in the sum.
  EXPECT_EQ(saldo(A), kSaldoInicial - 4 * kTaxa + 300);
  // B also paid four fees, one to open and three to accept stages.
  EXPECT_EQ(saldo(B), kSaldoInicial - 4 * kTaxa - 300);
  EXPECT_EQ(rep(A).PagasProv, 3u);
  EXPECT_EQ(rep(A).RecebidoProv, 300u);
  EXPECT_EQ(rep(B).PagasComp, 3u);
  EXPECT_EQ(rep(B).PagoComp, 300u);
  EXPECT_EQ(rep(A).Parceiros, Lista<std::string>({B}));
  EXPECT_EQ(rep(B).Parceiros, Lista<std::string>({A}));
}

TEST_F(AcordosTest, RecusasDaAbertura) {
  struct Caso {
    std::string de, campos;
    uint32_t codigo;
    std::string msg;
  };
  // Replaces the first occurrence in a copy of the body. The piece must be there, because replace
  // throws on the npos that a failed find returns.
  auto troca = [&](std::string t, std::string_view de, std::string_view para) {
    t.replace(t.find(de), de.size(), para);
    return t;
  };
  const std::string t = termos(3, 100, 50);
  // The cases start from a body that would be accepted, and several sit one step past a limit: 29
  // s against 30, and 7776001 s against 90 days (7776000 s). Two stages at 500000000000001 are
  // each within the price limit but total 1000000000000002, which is refused. The last case fails
  // on balance with code 8, since 3 × 400000000 is more than B has.
  const Caso casos[] = {
      {P, troca(t, A, Q), 7, "rede própria usa sessão gratuita sem depósito; acordos pagos são para terceiros"},
      {B, troca(t, A, "nuv1zz"), 7, "provedor inválido"},
      {B, troca(t, A, B), 7, "provedor inválido"},
      {B, troca(t, "\"etapas\":3", "\"etapas\":0"), 7, "número de etapas inválido (1 a 1000)"},
      {B, troca(t, "\"etapas\":3", "\"etapas\":1001"), 7, "número de etapas inválido (1 a 1000)"},
      {B, troca(t, "\"preco_etapa\":100", "\"preco_etapa\":0"), 7, "preço ou caução inválidos"},
      {B, troca(t, "\"preco_etapa\":100", "\"preco_etapa\":1000000000000001"), 7, "preço ou caução inválidos"},
      {B, troca(t, "\"caucao\":50", "\"caucao\":1000000000000001"), 7, "preço ou caução inválidos"},
      {B, troca(t, "\"aceite_seg\":3600", "\"aceite_seg\":29"), 7, "prazos fora dos limites (30 s a 90 dias)"},
      {B, troca(t, "\"prazo_etapa_seg\":1000", "\"prazo_etapa_seg\":7776001"), 7,
       "prazos fora dos limites (30 s a 90 dias)"},
      {B, troca(t, "\"janela_seg\":500", "\"janela_seg\":-1"), 7, "prazos fora dos limites (30 s a 90 dias)"},
      {B, troca(t, "\"silencio\":\"devolve\"", "\"silencio\":\"Paga\""), 7, "silencio deve ser \"devolve\" ou \"paga\""},
      {B, troca(t, "\"recurso\":\"r1\"", "\"recurso\":\"\""), 7, "recurso e unidade são obrigatórios"},
      {B, troca(t, "\"unidade\":\"mês\"", "\"unidade\":\"\""), 7, "recurso e unidade são obrigatórios"},
      {B, troca(troca(t, "\"etapas\":3", "\"etapas\":1000"), "\"preco_etapa\":100", "\"preco_etapa\":1000000000000000"),
       7, "valor total grande demais"},
      {B, troca(troca(t, "\"etapas\":3", "\"etapas\":2"), "\"preco_etapa\":100", "\"preco_etapa\":500000000000001"), 7,
       "valor total grande demais"},
      {B, troca(t, "\"preco_etapa\":100", "\"preco_etapa\":400000000"), 8,
       "saldo insuficiente para o depósito (1200000000)"},
  };
  for (const Caso& c : casos) recusa(c.de, "abrir_acordo", c.campos, c.codigo, c.msg);
  // Either side alone may be an own wallet, and then the fee is due.
  const uint64_t taxas = e.Taxas;
  // The first refusal above had own wallets on both sides, P and Q. Here P faces A, and then B
  // faces P.
  ok(P, "abrir_acordo", t);
  ok(B, "abrir_acordo", troca(t, A, P));
  EXPECT_EQ(e.Taxas, taxas + 2 * kTaxa);
  // The whole balance after the fee is enough.
  e.conta(D).Saldo = kTaxa + 300;
  // The balance of D was cut by hand, so the issued total is lowered by the same amount to keep
  // the two in step.
  e.Emissao -= kSaldoInicial - kTaxa - 300;
  ok(D, "abrir_acordo", t);
  EXPECT_EQ(saldo(D), 0u);
}

// The refusals also fix the order of the checks: in a proposed agreement, the wrong party gets
// code 10 and the right party gets 11 for the state. Code 9 is an unknown agreement and 12 a stage
// that cannot take the action.
TEST_F(AcordosTest, PartesEEstadosErrados) {
  abre();
  recusa(B, "aceitar_acordo", R"({"acordo":"a9"})", 9, "acordo não existe");
  recusa(A, "cancelar_acordo", R"({"acordo":"a1"})", 10, "só o comprador cancela");
  recusa(B, "aceitar_acordo", R"({"acordo":"a1"})", 10, "só o provedor aceita");
  recusa(A, "entregar", etapa(1, R"(,"compromisso":"12345678")"), 11, "acordo não está ativo");
  recusa(B, "entregar", etapa(1, R"(,"compromisso":"12345678")"), 10, "só o provedor entrega");
  recusa(B, "aceitar_etapa", etapa(1), 11, "acordo não está ativo");
  recusa(A, "contestar", etapa(1), 10, "só o comprador confere a etapa");
  aceita();
  recusa(A, "aceitar_acordo", R"({"acordo":"a1"})", 11, "acordo não está aberto para aceite");
  recusa(B, "cancelar_acordo", R"({"acordo":"a1"})", 11, "só um acordo ainda não aceito pode ser cancelado");
  recusa(B, "aceitar_etapa", etapa(0), 12, "etapa inexistente");
  recusa(B, "aceitar_etapa", etapa(4), 12, "etapa inexistente");
  recusa(B, "contestar", etapa(1), 12, "a etapa 1 não está aguardando conferência");
  recusa(A, "entregar", etapa(2, R"(,"compromisso":"12345678")"), 12, "a próxima etapa a entregar é a 1");
  // Seven characters are refused here and eight are accepted in the next step, which pins the
  // minimum length.
  recusa(A, "entregar", etapa(1, R"(,"compromisso":"1234567")"), 7, "compromisso da entrega obrigatório");
  ok(A, "entregar", etapa(1, R"(,"compromisso":"12345678")"));
  recusa(B, "aceitar_etapa", etapa(2), 12, "a etapa 2 não está aguardando conferência");
  // Deliveries may run ahead of the review: stages 2 and 3 go in while stage 1 is unanswered.
  entrega(2, kT);
  entrega(3, kT);
  // With no stage left to deliver, the message names stage 0.
  recusa(A, "entregar", etapa(3, R"(,"compromisso":"12345678")"), 12, "a próxima etapa a entregar é a 0");
  ok(B, "aceitar_etapa", etapa(1));
  // Stage 1 was settled by the step before, so a second answer is refused and cannot pay twice.
  recusa(B, "aceitar_etapa", etapa(1), 12, "a etapa 1 não está aguardando conferência");
}

TEST_F(AcordosTest, CancelamentoEExpiracaoDevolvemODeposito) {
  abre();
  ok(B, "cancelar_acordo", R"({"acordo":"a1"})");
  EXPECT_EQ(acordo("a1").Estado, "cancelado");
  EXPECT_EQ(acordo("a1").Devolvido, 300u);
  EXPECT_EQ(acordo("a1").Etapas[2].Estado, "devolvida");
  // The deposit came back whole; the missing amount is the fees for opening and cancelling.
  EXPECT_EQ(saldo(B), kSaldoInicial - 2 * kTaxa);

  abre();  // a2
  const int64_t limite = kT + kAceite;
  // Accepting at the exact limit works; an unaccepted agreement expires at
  // the first block after it.
  {
    // The accept at the limit is tried and then undone, because the expiry check below needs the
    // same agreement still proposed.
    Estado salvo = Copia(e);
    ok(A, "aceitar_acordo", R"({"acordo":"a2"})", limite);
    EXPECT_EQ(acordo("a2").Estado, "ativo");
    e = std::move(salvo);
  }
  bloco(limite);
  EXPECT_EQ(acordo("a2").Estado, "proposto");
  // Refused by the clock alone: no block has marked the agreement as expired yet.
  recusa(A, "aceitar_acordo", R"({"acordo":"a2"})", 11, "acordo não está aberto para aceite", limite + 1);
  bloco(limite + 1);
  EXPECT_EQ(acordo("a2").Estado, "expirado");
  EXPECT_EQ(acordo("a2").EncerradoEm, limite + 1);
  // Three fees, for two openings and one cancellation. Expiry returns the deposit and charges
  // nothing.
  EXPECT_EQ(saldo(B), kSaldoInicial - 3 * kTaxa);
  // Kept for dias_acordo_fechado days, then forgotten.
  bloco(limite + 1 + 30 * kDia);
  EXPECT_TRUE(e.Acordos.contains("a2"));
  // Closed at limite + 1, the agreement is exactly 30 days old in the block before and is kept;
  // one second more removes it.
  bloco(limite + 2 + 30 * kDia);
  EXPECT_FALSE(e.Acordos.contains("a2"));
}

TEST_F(AcordosTest, CaucaoSemSaldo) {
  ok(B, "abrir_acordo", termos(1, 100, 2 * kSaldoInicial / 3));
  // Leaves A one unit short of the bond once the fee is taken. The next line reads this new
  // balance, so the order matters.
  e.conta(A).Saldo = kTaxa + 2 * kSaldoInicial / 3 - 1;
  e.Emissao -= kSaldoInicial - e.conta(A).Saldo;
  recusa(A, "aceitar_acordo", R"({"acordo":"a1"})", 8, "saldo insuficiente para a caução (666666666)");
}

TEST_F(AcordosTest, EntregaAtrasadaFalhaEPerdeACaucao) {
  abre();
  aceita();
  // With the usual 500 s, the review would end at kT + 600, before stage 2 is due at kT + 1100.
  // The longer window keeps stage 1 open when stage 2 fails.
  e.Acordos.altera("a1")->Janela = 5000;  // stage 1 stays under review
  entrega(1, kT + 100);
  const int64_t limite = kT + 100 + kPrazo;
  // A later stage's deadline counts from the delivery of the one before it.
  EXPECT_EQ(acordo("a1").Etapas[1].Limite, limite);
  // A late delivery is refused even before maintenance marks the stage as failed.
  recusa(A, "entregar", etapa(2, R"(,"compromisso":"12345678")"), 13, "prazo da etapa vencido", limite + 1);
  const uint64_t b = saldo(B);
  bloco(limite);  // a deadline equal to the block time has not passed
  EXPECT_EQ(acordo("a1").Etapas[1].Estado, "pendente");
  bloco(limite + 1);
  const Acordo& a = acordo("a1");
  EXPECT_EQ(a.Etapas[0].Estado, "entregue");
  EXPECT_EQ(a.Etapas[1].Estado, "falhou");
  // One missed deadline fails the stages not yet delivered too, but it counts as a single failure
  // in the reputation below.
  EXPECT_EQ(a.Etapas[2].Estado, "falhou");
  EXPECT_EQ(a.Multa, 50u);
  EXPECT_EQ(a.CaucaoPresa, 0u);
  EXPECT_EQ(a.Devolvido, 200u);
  EXPECT_EQ(a.Estado, "ativo");
  // B gets back two undelivered stages of 100 and the bond of 50. The 100 of stage 1 stays
  // deposited until it is answered.
  EXPECT_EQ(saldo(B), b + 200 + 50);
  EXPECT_EQ(rep(A).FalhasProv, 1u);
  // Settling the last stage closes it, with no bond left to return.
  const uint64_t prov = saldo(A);
  ok(B, "aceitar_etapa", etapa(1), limite + 2);
  EXPECT_EQ(acordo("a1").Estado, "encerrado");
  EXPECT_EQ(acordo("a1").Pago, 100u);
  EXPECT_EQ(saldo(A), prov + 100);
  // One paid stage and one failure give 200 / 5 = 40. A failure weighs 2 in the divisor, and the
  // last 2 is there for a provider with no history as well.
  EXPECT_EQ(PontosProvedor(e, A), (100u * 1 + 100) / (1 + 2 + 2));
}

TEST_F(AcordosTest, FalhaComEtapaAindaEmConferencia) {
  abre();
  aceita();
  entrega(1, kT + 400);  // review window ends at kT + 900
  const int64_t limite = kT + 400 + kPrazo;
  bloco(kT + 800);
  // At kT + 1401 both the review of stage 1 and the deadline of stage 2 have passed. Since stage 1
  // is settled first, the failure leaves nothing under review and the agreement closes in this
  // same block.
  bloco(limite + 1);  // silence (devolve) settles stage 1 first; then the failure
  const Acordo& a = acordo("a1");
  EXPECT_EQ(a.Etapas[0].Estado, "devolvida");
  EXPECT_EQ(a.Etapas[1].Estado, "falhou");
  EXPECT_EQ(a.Estado, "encerrado");
  EXPECT_EQ(rep(A).FalhasProv, 1u);
  EXPECT_EQ(rep(A).PagasProv, 0u);
  // No paid stage and one failure: 100 / (2 + 2) = 25. The stage returned by silence does not
  // enter the score.
  EXPECT_EQ(PontosProvedor(e, A), 25u);
}

TEST_F(AcordosTest, FalhaDeixaAtivoEnquantoUmaEtapaAguarda) {
  abre(3, 100, 50, "paga");
  aceita();
  e.Acordos.altera("a1")->Janela = 5000;  // a long review window
  entrega(1, kT + 10);
  // Stage 2 was due at kT + 1010, so this block, one second later, fails it while stage 1 is still
  // under review.
  bloco(kT + 10 + kPrazo + 1);
  EXPECT_EQ(acordo("a1").Estado, "ativo");
  EXPECT_EQ(acordo("a1").CaucaoPresa, 0u);
  EXPECT_EQ(acordo("a1").Multa, 50u);
  ok(B, "contestar", etapa(1), kT + 2000);
  const Acordo& a = acordo("a1");
  EXPECT_EQ(a.Estado, "encerrado");
  // The failure returned 200 for stages 2 and 3, and contesting stage 1 returns the other 100 and
  // closes the agreement.
  EXPECT_EQ(a.Devolvido, 300u);
  EXPECT_EQ(rep(A).ContestProv, 1u);
  EXPECT_EQ(rep(B).ContestComp, 1u);
}

TEST_F(AcordosTest, SilencioPagaOuDevolve) {
  for (std::string_view silencio : {"paga", "devolve"}) {
    // Starts again from a fresh state, so that the agreement of the second turn is also a1.
    SetUp();
    abre(1, 100, 0, silencio);
    aceita();
    entrega(1, kT + 10);
    // The window ends at exactly this second and has not lapsed yet, so the stage stays delivered.
    bloco(kT + 10 + kJanela);
    EXPECT_EQ(acordo("a1").Etapas[0].Estado, "entregue");
    {
      // The buyer's answer in the block where the window lapses comes
      // before maintenance, and wins.
      Estado salvo = Copia(e);
      ok(B, "aceitar_etapa", etapa(1), kT + 11 + kJanela);
      // Maintenance at the same second must leave the buyer's answer as it is.
      bloco(kT + 11 + kJanela);
      EXPECT_EQ(acordo("a1").Etapas[0].Estado, "paga");
      e = std::move(salvo);
    }
    bloco(kT + 11 + kJanela);
    const Acordo& a = acordo("a1");
    EXPECT_EQ(a.Estado, "encerrado");
    if (silencio == "paga") {
      EXPECT_EQ(a.Etapas[0].Estado, "paga");
      EXPECT_EQ(rep(A).PagasProv, 1u);
      EXPECT_EQ(rep(B).PagasComp, 1u);
    } else {
      EXPECT_EQ(a.Etapas[0].Estado, "devolvida");
      // Silence that returns the money leaves no reputation record on either side, while silence
      // that pays counts for both.
      EXPECT_FALSE(e.contaSe(A)->Rep.has_value());
      EXPECT_FALSE(e.contaSe(B)->Rep.has_value());
    }
  }
}

TEST_F(AcordosTest, ContestacaoEPontos) {
  abre(4, 100, 0);
  aceita();
  for (int i = 1; i <= 4; ++i) entrega(i, kT + i);
  ok(B, "contestar", etapa(2), kT + 10);
  // B paid two fees, deposited 400 and got back the 100 of the contested stage.
  EXPECT_EQ(saldo(B), kSaldoInicial - 2 * kTaxa - 400 + 100);
  for (int i : {4, 1, 3}) ok(B, "aceitar_etapa", etapa(i), kT + 10);  // any order
  EXPECT_EQ(acordo("a1").Estado, "encerrado");
  // Three paid and one contested: (300 + 100) / (3 + 1 + 2) = 66, rounded down.
  EXPECT_EQ(PontosProvedor(e, A), 66u);
  EXPECT_EQ(PontosComprador(e, B), (300u + 100) / (3 + 1 + 2));
  // C has no history and gets the neutral score, 100 / 2 = 50.
  EXPECT_EQ(PontosProvedor(e, C), 50u);
}

TEST(Reputacao, PontosEParceiros) {
  struct Caso {
    Rep r;
    uint64_t prov, comp;
  };
  // The plain rows follow the same formula: one failure gives 100 / 4 = 25. The UINT64_MAX rows
  // check that the sums do not wrap around: 100 times such a count does not fit in 64 bits, yet
  // the score must come out as 99 or 0.
  const Caso casos[] = {
      {Rep{}, 50, 50},
      {Rep{.PagasProv = 3, .ContestProv = 1}, 66, 50},
      {Rep{.FalhasProv = 1}, 25, 50},
      {Rep{.PagasProv = UINT64_MAX}, 99, 50},
      {Rep{.PagasComp = 1, .ContestComp = UINT64_MAX}, 50, 0},
      {Rep{.FalhasProv = UINT64_MAX, .ContestProv = UINT64_MAX}, 0, 50},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(PontosProvedor(&c.r), c.prov);
    EXPECT_EQ(PontosComprador(&c.r), c.comp);
  }
  // A null record scores like an empty one.
  EXPECT_EQ(PontosProvedor(nullptr), 50u);

  Rep r;
  // New partners go to the front and the list stops at 32, so after p0 to p39 the oldest eight, p0
  // to p7, are gone and p8 is last.
  for (int i = 0; i < 40; ++i) parceiro(r, "p" + std::to_string(i));
  ASSERT_EQ(r.Parceiros.size(), 32u);
  EXPECT_EQ(r.Parceiros.front(), "p39");
  EXPECT_EQ(r.Parceiros.back(), "p8");
  // A partner already listed moves to the front instead of being added again, so the size stays 32
  // and nobody is pushed out.
  parceiro(r, "p20");
  EXPECT_EQ(r.Parceiros.size(), 32u);
  EXPECT_EQ(r.Parceiros[0], "p20");
  EXPECT_EQ(r.Parceiros[1], "p39");
  EXPECT_EQ(std::count(r.Parceiros.begin(), r.Parceiros.end(), "p20"), 1);
}

}  // namespace
}  // namespace nuv
