/*
 * Exercises demands from posting to award by sending transactions and advancing block time.
 * Posting locks the buyer's maximum. Bids are ranked once a block passes the end of the window,
 * and the winner gets an agreement for a period demand or a session for a usage demand, with
 * unused money returned. Ids such as d1, a1, r1 and s1 are handed out in creation order, so the
 * order of calls in a test decides the names it later refers to. The tests also cover refusals,
 * tie-breaking, forgotten demands and switching provider.
 */
#include "app/mercado/demandas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/mercado/reputacao.h"
#include "tests/unit/mercado_base.h"

namespace nuv {
namespace {

using teste::kDia;
using teste::kSaldoInicial;
using teste::enderecoDe;
using teste::kT;
using teste::kTaxa;

// Must equal the leilao_seg of 60 written into the JSON by the helpers, because the tests compute
// closing times from it.
constexpr int64_t kLeilao = 60;

struct DemandasTest : teste::MercadoTest {
  // A period demand of D: n stages at most `max` each, bond `caucao`.
  void periodo(int n = 3, uint64_t max = 100, uint64_t caucao = 50, std::string_view extra = "") {
    ok(D, "demandar",
       R"({"perfil":"site/1","etapas":)" + std::to_string(n) + R"(,"preco_etapa":)" + std::to_string(max) +
           R"(,"caucao":)" + std::to_string(caucao) +
           R"(,"leilao_seg":60,"prazo_etapa_seg":1000,"janela_seg":500,"silencio":"paga","descricao":"um site")" +
           std::string(extra) + "}");
  }
  // Builds the body of a bid. The default resource name suits period demands; a usage bid has to
  // name a registered resource id such as "r1".
  std::string lance(std::string_view demanda, uint64_t preco, std::string_view recurso = "loja") {
    return R"({"demanda":")" + std::string(demanda) + R"(","preco_etapa":)" + std::to_string(preco) +
           R"(,"oferta":"oferta","recurso":")" + std::string(recurso) + "\"}";
  }
  // A resource of `dono` for usage demands (profile api/1, by query).
  void recursoDe(const std::string& dono, uint64_t preco = 5, std::string_view extra = "") {
    ok(dono, "registrar_recurso",
       R"({"dias":30,"nome":"Api","perfil":"api/1","unidade":"consulta","visibilidade":"publico","preco_unidade":)" +
           std::to_string(preco) + std::string(extra) + "}");
  }
  // D's usage demand.
  void uso(uint64_t max, uint64_t valor, std::string_view extra = "") {
    ok(D, "demandar",
       R"({"perfil":"api/1","modo":"uso","unidade":"consulta","preco_etapa":)" + std::to_string(max) + R"(,"valor":)" +
           std::to_string(valor) + R"(,"leilao_seg":60)" + std::string(extra) + "}");
  }
};

TEST_F(DemandasTest, PeriodoViraAcordoAtivoComOVencedor) {
  periodo();
  // 3 stages at 100 are locked at once, on top of the fee.
  EXPECT_EQ(saldo(D), kSaldoInicial - kTaxa - 300);
  EXPECT_EQ(demanda("d1").Estado, "aberta");
  EXPECT_EQ(demanda("d1").FechaEm, kT + kLeilao);
  EXPECT_EQ(e.ProxDemanda, 2u);
  ok(A, "cobrir", lance("d1", 90), kT + 1);
  ok(B, "cobrir", lance("d1", 80), kT + 2);
  ok(C, "cobrir", lance("d1", 80), kT + kLeilao);  // at the exact end; loses the tie on time
  // The end of the window is inclusive: C's bid in that very second is accepted and this block
  // leaves the demand open. Only a block one second later awards it.
  bloco(kT + kLeilao);
  EXPECT_EQ(demanda("d1").Estado, "aberta");
  // Read after the bids, so their fees are already gone and the differences below come from the
  // award alone.
  const uint64_t d = saldo(D), b = saldo(B);
  bloco(kT + kLeilao + 1);
  const Demanda& dm = demanda("d1");
  EXPECT_EQ(dm.Estado, "coberta");
  EXPECT_EQ(dm.Acordo, "a1");
  EXPECT_EQ(dm.Deposito, 0u);
  EXPECT_EQ(dm.FimEm, kT + kLeilao + 1);
  // The buyer locked 3 × 100 = 300 and B won at 80, so 240 moves to the agreement and 60 comes
  // back.
  EXPECT_EQ(saldo(D), d + 60);
  // The bond is taken at the award and not when bidding, which is why a bidder can run out of
  // money in between.
  EXPECT_EQ(saldo(B), b - 50);
  const Acordo& a = acordo("a1");
  EXPECT_EQ(a.Provedor, B);
  EXPECT_EQ(a.Comprador, D);
  EXPECT_EQ(a.Estado, "ativo");
  EXPECT_EQ(a.Deposito, 240u);
  EXPECT_EQ(a.CaucaoPresa, 50u);
  EXPECT_EQ(a.Recurso, "site/1:loja");
  EXPECT_EQ(a.Unidade, "demanda d1");
  EXPECT_EQ(a.Silencio, "paga");
  EXPECT_EQ(a.Etapas.size(), 3u);
  // The first stage's deadline runs from the block that made the award, not from the end of the
  // bidding window.
  EXPECT_EQ(a.Etapas[0].Limite, kT + kLeilao + 1 + 1000);
  EXPECT_EQ(a.AceiteAte, kT + kLeilao + 1);
  // Retained for dias_acordo_fechado days after it left "aberta".
  bloco(kT + kLeilao + 1 + 30 * kDia);
  EXPECT_TRUE(e.Demandas.contains("d1"));
}

TEST_F(DemandasTest, RecusasDaDemanda) {
  const std::string base =
      R"("perfil":"site/1","etapas":3,"preco_etapa":100,"caucao":50,"leilao_seg":60,"prazo_etapa_seg":1000,"janela_seg":500,"silencio":"paga")";
  // Returns the valid base demand with one value replaced, so each case breaks a single rule. The
  // value is taken to end at the next comma or brace, so this works only for flat values. Strings
  // must be passed with their quotes.
  auto com = [&](std::string_view chave, std::string_view valor) {
    std::string t = "{" + base + "}";
    const size_t i = t.find("\"" + std::string(chave) + "\":");
    const size_t ini = t.find(':', i) + 1;
    const size_t fim = t.find_first_of(",}", ini);
    t.replace(ini, fim - ini, valor);
    return t;
  };
  struct Caso {
    std::string campos;
    uint32_t codigo;
    const char* msg;
  };
  // Numeric cases sit one step outside a limit: 29 and 3601 seconds around the window of 30 s to 1
  // hour, and 7776001, one second more than 90 days. The price of 1000000000000000 passes the
  // check on the single value and fails only once multiplied by 3 stages. Code 40 marks bad fields
  // and code 8 a lack of balance, as with 3 × 400000000 = 1200000000.
  const Caso casos[] = {
      {com("perfil", "\"site\""), 40, "perfil no formato tipo/versão (ex.: arquivos/1)"},
      {"{" + base + R"(,"modo":"mensal"})", 40, "modo: uso ou periodo"},
      {com("etapas", "0"), 40, "preço máximo, períodos ou caução inválidos"},
      {com("etapas", "1001"), 40, "preço máximo, períodos ou caução inválidos"},
      {com("preco_etapa", "0"), 40, "preço máximo, períodos ou caução inválidos"},
      {com("caucao", "1000000000000001"), 40, "preço máximo, períodos ou caução inválidos"},
      {com("leilao_seg", "29"), 40, "janela de lances de 30 s a 1 hora"},
      {com("leilao_seg", "3601"), 40, "janela de lances de 30 s a 1 hora"},
      {com("prazo_etapa_seg", "29"), 40, "prazos fora dos limites"},
      {com("janela_seg", "7776001"), 40, "prazos fora dos limites"},
      {com("silencio", "\"\""), 40, "silencio deve ser \"devolve\" ou \"paga\""},
      {"{" + base + R"(,"pontos_min":101})", 40, "pontuação mínima de 0 a 100"},
      {"{" + base + R"(,"pontos_min":-1})", 40, "pontuação mínima de 0 a 100"},
      {com("preco_etapa", "1000000000000000"), 40, "valor total grande demais"},
      {com("preco_etapa", "400000000"), 8, "saldo insuficiente para o depósito (1200000000)"},
      // Usage demands.
      {R"({"perfil":"api/1","modo":"uso","unidade":"hora","valor":10,"leilao_seg":60})", 40,
       "unidade: kb, consulta ou minuto"},
      {R"({"perfil":"api/1","modo":"uso","unidade":"kb","preco_etapa":1000000000000001,"valor":10,"leilao_seg":60})", 40,
       "preço máximo por unidade inválido"},
      {R"({"perfil":"api/1","modo":"uso","unidade":"kb","preco_etapa":11,"valor":10,"leilao_seg":60})", 40,
       "o depósito precisa cobrir ao menos uma unidade"},
      {R"({"perfil":"api/1","modo":"uso","unidade":"kb","valor":1000000000000001,"leilao_seg":60})", 40,
       "o depósito precisa cobrir ao menos uma unidade"},
      {R"({"perfil":"api/1","modo":"uso","unidade":"kb","valor":10,"criterio":"idade","leilao_seg":60})", 40,
       "critério: preco ou nota"},
      {R"({"perfil":"api/1","modo":"uso","unidade":"kb","valor":10,"quantos":4,"leilao_seg":60})", 40,
       "de 1 a 3 servidores"},
      {R"({"perfil":"api/1","modo":"uso","unidade":"kb","valor":10,"leilao_seg":3601})", 40,
       "janela de lances de 30 s a 1 hora"},
      {R"({"perfil":"api/1","modo":"uso","unidade":"kb","valor":10,"leilao_seg":60,"pontos_min":200})", 40,
       "pontuação mínima de 0 a 100"},
      {R"({"perfil":"api/1","modo":"uso","unidade":"kb","valor":10,"leilao_seg":60,"medidor":"eu"})", 40,
       "medidor inválido"},
      {R"({"perfil":"api/1","modo":"uso","unidade":"kb","valor":999999001,"leilao_seg":60})", 8,
       "saldo insuficiente para o depósito (999999001)"},
  };
  for (const Caso& c : casos) recusa(D, "demandar", c.campos, c.codigo, c.msg);
}

TEST_F(DemandasTest, RecusasDosLances) {
  // The named resource and the minimum of 40 points add two conditions that a plain period demand
  // does not have.
  periodo(3, 100, 50, R"(,"recurso":"loja","pontos_min":40)");
  recusa(A, "cobrir", lance("d9", 10), 41, "demanda não está aberta para lances");
  // The demand is still marked open because no block has closed it, so the bid must be refused by
  // comparing times. A missing demand gives the same message.
  recusa(A, "cobrir", lance("d1", 10), 41, "demanda não está aberta para lances", kT + kLeilao + 1);
  recusa(D, "cobrir", lance("d1", 10), 41, "quem pediu não cobre a própria demanda");
  recusa(A, "cobrir", lance("d1", 101), 41, "lance acima do preço máximo (100)");
  // A zero bid is refused with the text for a price that is too high, so the message alone does
  // not tell the two apart.
  recusa(A, "cobrir", lance("d1", 0), 41, "lance acima do preço máximo (100)");
  recusa(A, "cobrir", lance("d1", 10, "outra"), 41, "informe a oferta e o recurso que atendem a demanda");
  recusa(A, "cobrir", R"({"demanda":"d1","preco_etapa":10,"recurso":"loja"})", 41,
         "informe a oferta e o recurso que atendem a demanda");
  e.conta(A).Rep.emplace().FalhasProv = 1;  // 25 points
  recusa(A, "cobrir", lance("d1", 10), 41, "pontuação de provedor 25 abaixo do mínimo pedido (40)");
  // After the fee C has 49 left, one short of the bond of 50. The issued total is lowered by the
  // same amount that was taken from C, to keep it in step with the balances.
  e.conta(C).Saldo = kTaxa + 49;
  e.Emissao -= kSaldoInicial - kTaxa - 49;
  recusa(C, "cobrir", lance("d1", 10), 8, "saldo insuficiente para a caução (50)");
  // B has no reputation, which counts as 50 points and so clears the minimum of 40.
  ok(B, "cobrir", lance("d1", 10));
  // Own wallets do not bid on each other's demands.
  ok(P, "demandar",
     R"({"perfil":"site/1","etapas":1,"preco_etapa":100,"leilao_seg":60,"prazo_etapa_seg":1000,"janela_seg":500,"silencio":"paga"})");
  // P and Q belong to the same own network. The refusal carries code 40, not the 41 of the other
  // bid rules.
  recusa(Q, "cobrir", lance("d2", 10), 40, "rede própria usa sessões diretas gratuitas; demandas pagas são para terceiros");
  // Cancelling.
  recusa(A, "cancelar_demanda", R"({"demanda":"d1"})", 41, "demanda não existe ou não é sua");
  // B's bid is enough to block the cancellation, even for the owner.
  recusa(D, "cancelar_demanda", R"({"demanda":"d1"})", 41, "só dá para cancelar uma demanda aberta e sem lances");
  const uint64_t p = saldo(P);
  // No block has run since the window ended, so the demand is still open and its owner can
  // withdraw it. The full 100 returns, less the fee of this transaction.
  ok(P, "cancelar_demanda", R"({"demanda":"d2"})", kT + kLeilao + 5);  // after the window, before maintenance
  EXPECT_EQ(saldo(P), p - kTaxa + 100);
  EXPECT_EQ(demanda("d2").Estado, "cancelada");
  recusa(P, "cancelar_demanda", R"({"demanda":"d2"})", 41, "só dá para cancelar uma demanda aberta e sem lances",
         kT + kLeilao + 5);
}

// A provider has at most one live bid per demand. Sending a new one overwrites the old entry at
// its position but takes the new time, so A, first at 80, now ranks behind B at the same price.
TEST_F(DemandasTest, LanceRepetidoTrocaNoLugarEPerdeODesempate) {
  periodo();
  ok(A, "cobrir", lance("d1", 80), kT + 1);
  ok(B, "cobrir", lance("d1", 80), kT + 2);
  ok(A, "cobrir", lance("d1", 80), kT + 3);  // same price, now later
  ASSERT_EQ(demanda("d1").Lances.size(), 2u);
  EXPECT_EQ(demanda("d1").Lances[0].Provedor, A);
  EXPECT_EQ(demanda("d1").Lances[0].Em, kT + 3);
  bloco(kT + kLeilao + 1);
  EXPECT_EQ(acordo("a1").Provedor, B);
}

TEST_F(DemandasTest, CinquentaLances) {
  periodo(1, 100, 0);
  {
    // 49 bids are written straight into the state, which avoids needing 49 funded accounts. A's
    // bid is the 50th and fills the list.
    Demanda& d = *altera(e.Demandas, "d1");
    teste::Sorteio s(3);
    for (int i = 0; i < 49; ++i) d.Lances.push_back(Lance{s.endereco(), 50, "o", "r", kT});
  }
  ok(A, "cobrir", lance("d1", 60));
  recusa(B, "cobrir", lance("d1", 60), 41, "demanda já tem 50 lances");
  ok(A, "cobrir", lance("d1", 40));  // an existing bidder still replaces its bid
  // Index 49 is A's own slot, so the replacement did not append and the limit of 50 still holds.
  EXPECT_EQ(demanda("d1").Lances[49].Preco, 40u);
}

TEST_F(DemandasTest, Desempates) {
  struct Lc {
    int quem;  // index into A, B, C
    uint64_t preco;
    int64_t em;
  };
  struct Caso {
    const char* nome;
    std::vector<Lc> lances;
    int vencedor;
  };
  // Bidders are named by index, and the lowest address is worked out here because the order of A,
  // B and C is not known in advance.
  std::vector<std::string> quem{A, B, C};
  const std::string menor = std::min({A, B, C});
  const int iMenor = int(std::find(quem.begin(), quem.end(), menor) - quem.begin());
  const int iOutro = (iMenor + 1) % 3;
  // Each case settles on the next criterion: price, then time, then address. The losing bids at 80
  // and 90 have time 0, so an early bid cannot beat a cheaper one. In the last case the lower
  // address is listed second, so keeping the list order would give the wrong winner.
  const Caso casos[] = {
      {"preço", {{0, 90, 1}, {1, 70, 2}, {2, 80, 0}}, 1},
      {"tempo", {{0, 80, 5}, {1, 80, 3}, {2, 90, 0}}, 1},
      {"endereço", {{iOutro, 80, 3}, {iMenor, 80, 3}}, iMenor},
  };
  for (const Caso& c : casos) {
    Demanda d;
    for (const Lc& l : c.lances) d.Lances.push_back(Lance{quem[l.quem], l.preco, "", "", l.em});
    EXPECT_EQ(ordenaLances(e, d).front().Provedor, quem[c.vencedor]) << c.nome;
  }
  // "nota": 100 by a 99-point provider (key 5100) beats 60 by a 0-point one
  // (key 9000); no reputation counts as 50 points (key 100 × price).
  e.conta(A).Rep.emplace().PagasProv = 1000000;
  e.conta(B).Rep.emplace().FalhasProv = 1000000;
  EXPECT_EQ(PontosProvedor(e, A), 99u);
  EXPECT_EQ(PontosProvedor(e, B), 0u);
  Demanda d;
  d.Criterio = "nota";
  d.Lances.push_back(Lance{B, 60, "", "", 1});
  d.Lances.push_back(Lance{A, 100, "", "", 2});
  d.Lances.push_back(Lance{C, 52, "", "", 3});  // key 5200
  // The keys match price × (150 − points), lowest first: 100 × 51 = 5100 for A, 52 × 100 = 5200
  // for C and 60 × 150 = 9000 for B. The cheapest bid ends up last.
  auto r = ordenaLances(e, d);
  EXPECT_EQ(r[0].Provedor, A);
  EXPECT_EQ(r[1].Provedor, C);
  EXPECT_EQ(r[2].Provedor, B);
  EXPECT_EQ(d.Lances[0].Provedor, B);  // the stored list is not reordered
}

TEST_F(DemandasTest, VencedorSemSaldoParaACaucaoEPulado) {
  periodo();
  ok(A, "cobrir", lance("d1", 70));
  ok(B, "cobrir", lance("d1", 90));
  // A spends its balance after bidding.
  ok(A, "transferir", R"({"para":")" + C + R"(","valor":)" + std::to_string(saldo(A) - kTaxa - 49) + "}");
  bloco(kT + kLeilao + 1);
  EXPECT_EQ(acordo("a1").Provedor, B);
  // B is next in rank, at 90 for 3 stages, so 270 stays locked. The award does not fall through
  // because the best bidder cannot pay.
  EXPECT_EQ(acordo("a1").Deposito, 270u);
}

TEST_F(DemandasTest, SemLancesDevolveTudo) {
  periodo();
  uso(5, 100);
  const uint64_t d = saldo(D);
  bloco(kT + kLeilao + 1);
  EXPECT_EQ(demanda("d1").Estado, "sem_oferta");
  EXPECT_EQ(demanda("d2").Estado, "sem_oferta");
  // Both deposits return in full: 300 from the period demand and 100 from the usage one.
  EXPECT_EQ(saldo(D), d + 400);
  bloco(kT + kLeilao + 1 + 30 * kDia);
  EXPECT_TRUE(e.Demandas.contains("d1"));
  // One second past the 30 days counted from the closing block, the demand is forgotten. The block
  // just before shows that the limit itself is still included.
  bloco(kT + kLeilao + 2 + 30 * kDia);
  EXPECT_FALSE(e.Demandas.contains("d1"));
}

// With three valid bids the deposit of 100 is split 34, 33, 33, the remainder going to the first
// session. With only two it is split 50 and 50, so an unfilled place does not leave money idle.
TEST_F(DemandasTest, UsoDivideODepositoEntreOsVencedores) {
  for (int n : {3, 2}) {
    // Called by hand so that the second round starts from a new state and the ids begin again at
    // r1, d1 and s1.
    SetUp();
    recursoDe(A);
    recursoDe(B);
    recursoDe(C);
    uso(5, 100, R"(,"quantos":3,"medidor":")" + enderecoDe(9) + "\"");
    EXPECT_EQ(demanda("d1").Quantos, 3);
    ok(A, "cobrir", lance("d1", 3, "r1"), kT + 1);
    ok(B, "cobrir", lance("d1", 4, "r2"), kT + 2);
    ok(C, "cobrir", lance("d1", 5, "r3"), kT + 3);
    // The bid stays in the demand, but its resource is gone when the winners are chosen, so C is
    // passed over.
    if (n == 2) ok(C, "remover_recurso", R"({"recurso":"r3"})");  // its bid no longer serves
    bloco(kT + kLeilao + 1);
    const Demanda& d = demanda("d1");
    EXPECT_EQ(d.Estado, "coberta");
    // The single field holds the best bidder's session even when the list names several.
    EXPECT_EQ(d.Sessao, "s1");
    if (n == 3) {
      EXPECT_EQ(d.Sessoes, Lista<std::string>({"s1", "s2", "s3"}));
      EXPECT_EQ(sessao("s1").Deposito, 34u);
      EXPECT_EQ(sessao("s2").Deposito, 33u);
      EXPECT_EQ(sessao("s3").Deposito, 33u);
    } else {
      EXPECT_EQ(d.Sessoes.size(), 2u);
      EXPECT_EQ(sessao("s1").Deposito, 50u);
      EXPECT_EQ(sessao("s2").Deposito, 50u);
    }
    const Sessao& s = sessao("s1");
    EXPECT_EQ(s.Provedor, A);
    EXPECT_EQ(s.PrecoUnidade, 3u);  // the bid's price, not the resource's
    EXPECT_EQ(s.Medidor, enderecoDe(9));
    EXPECT_EQ(s.Demanda, "d1");
    EXPECT_EQ(s.Unidade, "consulta");
    EXPECT_EQ(recurso("r1").Sessoes, 1u);
  }
}

TEST_F(DemandasTest, UmVencedorNaoListaSessoes) {
  recursoDe(A);
  uso(5, 100);
  ok(A, "cobrir", lance("d1", 4, "r1"));
  bloco(kT + kLeilao + 1);
  EXPECT_EQ(demanda("d1").Sessao, "s1");
  // With one winner the list stays empty and only the single field is set, so a reader has to look
  // at both.
  EXPECT_TRUE(demanda("d1").Sessoes.empty());
  // When the demand names no meter, the buyer takes that role.
  EXPECT_EQ(demanda("d1").Medidor, D);
}

// Each resource differs from what the demand wants in one respect: r1 has a price floor, r2 the
// wrong unit, r3 a group that D is not in, r4 another owner and r5 no price. Each refusal can then
// be traced to one rule.
TEST_F(DemandasTest, LancesDeUso) {
  ok(A, "criar_grupo", R"({"nome":"Clube"})");
  recursoDe(A, 5, R"(,"modo_preco":"mercado","preco_minimo":3)");  // r1
  ok(A, "registrar_recurso",
     R"({"dias":30,"nome":"Api","perfil":"api/1","unidade":"kb","visibilidade":"publico","preco_unidade":5})");  // r2
  ok(A, "registrar_recurso",
     R"({"dias":30,"nome":"Api","perfil":"api/1","unidade":"consulta","visibilidade":"grupo","grupo":"g1","preco_unidade":5})");  // r3
  recursoDe(B);  // r4
  ok(B, "registrar_recurso",
     R"({"dias":30,"nome":"Livre","perfil":"api/1","unidade":"consulta","visibilidade":"publico","modo_preco":"gratis"})");  // r5
  uso(10, 100);
  recusa(A, "cobrir", lance("d1", 4, "r4"), 41, "lance precisa de um recurso SEU registrado na cadeia");
  // A resource that does not exist is reported like one owned by somebody else.
  recusa(A, "cobrir", lance("d1", 4, "r9"), 41, "lance precisa de um recurso SEU registrado na cadeia");
  recusa(A, "cobrir", lance("d1", 4, "r2"), 41, "o recurso não é do tipo pedido (api/1, por consulta)");
  recusa(A, "cobrir", lance("d1", 4, "r3"), 41, "recurso privado: quem pediu não é membro do grupo g1");
  // The seller's own floor of 3 applies even though the buyer would accept anything up to 10.
  recusa(A, "cobrir", lance("d1", 2, "r1"), 41, "lance abaixo do preço mínimo do próprio recurso (3)");
  recusa(A, "cobrir", lance("d1", 0, "r1"), 41, "lance zero só com recurso grátis para quem pediu");
  recusa(A, "cobrir", lance("d1", 11, "r1"), 41, "lance acima do preço máximo (10)");
  ok(A, "cobrir", lance("d1", 3, "r1"));
  ok(B, "cobrir", lance("d1", 0, "r5"));  // free for the buyer: a zero bid is fine
  // A demand naming one resource takes bids on that one only.
  uso(0, 100, R"(,"recurso":"r5")");
  recusa(B, "cobrir", lance("d2", 0, "r4"), 41, "a demanda pede o recurso r5");
  recusa(B, "cobrir", lance("d2", 1, "r5"), 41, "lance acima do preço máximo (0)");
  ok(B, "cobrir", lance("d2", 0, "r5"));
}

TEST_F(DemandasTest, TrocaDeProvedor) {
  recursoDe(A);
  recursoDe(B);
  recursoDe(C);
  uso(5, 100);
  ok(A, "cobrir", lance("d1", 3, "r1"), kT + 1);
  ok(B, "cobrir", lance("d1", 4, "r2"), kT + 2);
  ok(C, "cobrir", lance("d1", 5, "r3"), kT + 3);
  bloco(kT + kLeilao + 1);
  // One provider was asked for, so only the cheapest bid opens a session. The other two bids
  // remain in the demand as candidates for a switch.
  ASSERT_EQ(sessao("s1").Provedor, A);
  const int64_t t = kT + kLeilao + 10;
  recusa(C, "trocar_provedor", R"({"sessao":"s1","valor":10})", 55,
         "só dá para trocar uma sessão aberta sua que nasceu de uma demanda", t);
  // The deposit is measured against the next bidder's price of 4. A value of 3 would have covered
  // a unit from A, the provider being left.
  recusa(D, "trocar_provedor", R"({"sessao":"s1","valor":3})", 55,
         "o depósito da nova sessão precisa cobrir ao menos uma unidade (4)", t);
  recusa(D, "trocar_provedor", R"({"sessao":"s1","valor":999999999})", 8, "saldo insuficiente para o depósito", t);
  const uint64_t d = saldo(D);
  ok(D, "trocar_provedor", R"({"sessao":"s1","valor":10})", t);
  EXPECT_EQ(saldo(D), d - kTaxa - 10);
  // The old session only starts closing, and its deposit is not returned at this point: D has paid
  // just the fee and the new 10.
  EXPECT_EQ(sessao("s1").Estado, "fechando");
  EXPECT_EQ(sessao("s2").Provedor, B);
  EXPECT_EQ(sessao("s2").PrecoUnidade, 4u);
  EXPECT_EQ(sessao("s2").Deposito, 10u);
  // After a switch the list is filled in with the first session as well, although it was empty
  // while there was a single winner.
  EXPECT_EQ(demanda("d1").Sessoes, Lista<std::string>({"s1", "s2"}));
  // A closing session cannot be switched a second time, so one session cannot lead to two
  // replacements.
  recusa(D, "trocar_provedor", R"({"sessao":"s1","valor":10})", 55,
         "só dá para trocar uma sessão aberta sua que nasceu de uma demanda", t);
  ok(D, "trocar_provedor", R"({"sessao":"s2","valor":10})", t);
  EXPECT_EQ(sessao("s3").Provedor, C);
  EXPECT_EQ(demanda("d1").Sessoes, Lista<std::string>({"s1", "s2", "s3"}));
  // A and B already had a session from this demand and are not offered again, so no candidate is
  // left after C.
  recusa(D, "trocar_provedor", R"({"sessao":"s3","valor":10})", 55, "não há outro lance válido nesta demanda", t);
  // Once the demand has been forgotten, there is nothing to switch to.
  e.Demandas.apaga("d1");
  recusa(D, "trocar_provedor", R"({"sessao":"s3","valor":10})", 55, "a demanda desta sessão já saiu da memória", t);
}

}  // namespace
}  // namespace nuv
