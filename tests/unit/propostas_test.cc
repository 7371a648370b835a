/*
 * Follows governance proposals from opening to settlement on a small hand-built state. propor
 * takes the deposit and assigns the next id, votar records a choice with its weight, and
 * prazosPropostas, given a time, counts votes after the window and applies approved proposals once
 * their delay is over. The protocol number passed to monta changes the limits, the source of
 * voting weight and the delay. Tests that create coins by hand also raise Emissao, which the
 * invariant check needs.
 */
#include "app/governanca/propostas.h"

#include <gtest/gtest.h>

#include <string>

#include "app/base/json/escrita.h"
#include "app/governanca/operadores.h"
#include "app/regras/invariantes.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::enderecoDe;

std::string msg(const std::optional<ErroTx>& r) { return r ? std::to_string(r->Codigo) + " " + r->Msg : "ok"; }

// The same n gives the same key, in the base64 form that indexes both Validadores and Operadores.
std::string chaveValidador(uint8_t n) {
  auto p = teste::chaves(n);
  return json::base64(p.publica.data(), p.publica.size());
}

constexpr int64_t kT0 = 1700000000;

struct Governanca : ::testing::Test {
  std::string a = enderecoDe(1), b = enderecoDe(2), c = enderecoDe(3);
  Estado e;

  // Replaces the whole state, so loops can call it for a clean start on each case. Emissao is the
  // sum of the three balances: 100000 + 50000 + 10000 = 160000. Under protocol 4 the delay is
  // zero, so an approved proposal is applied in the same prazosPropostas call that counts it.
  void monta(uint64_t protocolo) {
    e = NovoEstado("nuv-teste-1");
    e.Protocolo = protocolo;
    e.Tempo = kT0;
    e.Altura = 5;
    e.DominioCanais = std::string(64, 'd');
    // Direct assignment skips the governance limits: 600 seconds of voting is below the minimum of
    // 86400 that protocol 8 demands of a proposal.
    e.Params.DepositoProposta = 1000;
    e.Params.VotacaoSeg = 600;
    e.Params.AtrasoSeg = protocolo == 4 ? 0 : 86400;
    if (protocolo >= 5) e.VersaoMinima = "0.7.0";
    for (auto [x, saldo] : {std::pair{a, 100000ull}, {b, 50000ull}, {c, 10000ull}}) e.conta(x).Saldo = saldo;
    e.Emissao = 160000;
    e.Validadores.insere(chaveValidador(11), 10);
  }
  void SetUp() override { monta(4); }

  // propor picks the kind of proposal from TipoProp. The description already has the 10 characters
  // required, so a body fails only for what a test changes.
  Corpo corpo(const std::string& de, std::string_view tipo) {
    Corpo x;
    x.De = de;
    x.Tipo = tipo;
    x.Descricao = "uma proposta de teste";
    x.TipoProp = std::string(tipo);
    return x;
  }
  std::optional<ErroTx> parametro(const std::string& de, std::string chave, int64_t valor, int64_t agora = kT0) {
    Corpo x = corpo(de, "parametro");
    x.Parametro = std::move(chave);
    x.NovoValor = valor;
    return propor(e, x, agora);
  }
  std::optional<ErroTx> vota(const std::string& de, std::string id, std::string voto, int64_t agora = kT0) {
    Corpo x;
    x.De = de;
    x.Proposta = std::move(id);
    x.Voto = std::move(voto);
    return votar(e, x, agora);
  }
  // Fees paid this period: the weight of open voting.
  void usa(const std::string& x, uint64_t taxas) {
    // The amount is tied to the period of kT0. It sets voting weight only: no balance or collected
    // fee moves, so the supply needs no adjustment.
    Conta& k = e.conta(x);
    k.UsoP = periodoDe(kT0);
    k.UsoAtual = taxas;
  }
  // The id must exist, since the lookup result is dereferenced without a check.
  const Proposta& p(const std::string& id) { return *busca(e.Propostas, id); }
  void conserva() {
    auto s = ConfereInvariantes(e);
    EXPECT_TRUE(s) << s.erro().texto;
  }
};

TEST_F(Governanca, LimitesDeCadaParametro) {
  for (uint64_t prot : {4, 5, 8}) {
    monta(prot);
    for (const auto& [chave, lim] : limitesParam()) {
      auto l = limitesParametroGovernanca(e, chave);
      // Under protocol 8 the key is still in the general table, but governance treats it as
      // unknown.
      if (prot == 8 && chave == "quorum_bp") {
        EXPECT_FALSE(l);
        EXPECT_EQ(msg(parametro(a, chave, 2000)), "20 parâmetro desconhecido: quorum_bp");
        continue;
      }
      ASSERT_TRUE(l) << chave;
      // The maximum is the table's own under each protocol tried; the minimum may differ, and the
      // second table below covers it.
      EXPECT_EQ(l->Max, lim.Max) << chave;
      const std::string fora = "20 " + chave + " deve ficar entre " + std::to_string(l->Min) + " e " +
                               std::to_string(l->Max);
      // Both limits are inclusive: one step outside is refused, the limit itself is accepted. With
      // a minimum of 0 the first attempt sends -1.
      EXPECT_EQ(msg(parametro(a, chave, l->Min - 1)), fora) << prot;
      EXPECT_EQ(msg(parametro(a, chave, l->Max + 1)), fora) << prot;
      EXPECT_EQ(msg(parametro(a, chave, l->Min)), "ok") << chave << " " << prot;
      EXPECT_EQ(msg(parametro(a, chave, l->Max)), "ok") << chave << " " << prot;
      // The two accepted proposals took 2000 in deposits. Restoring the balance keeps the account
      // from running dry as the loop goes through the parameters.
      e.conta(a).Saldo = 100000;
      e.Propostas.clear();
    }
  }
  struct Caso {
    uint64_t protocolo;
    const char* chave;
    int64_t minimo;
  };
  // Minimums tighten with the protocol: the delay goes from 0 to 1 to 86400 seconds under 4, 5 and
  // 6, and aprovacao_bp from 5001 under 7 to 6667 under 8.
  const Caso minimos[] = {
      {4, "atraso_seg", 0},          {5, "atraso_seg", 1},          {6, "atraso_seg", 86400},
      {8, "atraso_seg", 86400},      {4, "taxa", 0},                {8, "taxa", 1000},
      {8, "votacao_seg", 86400},     {8, "aprovacao_bp", 6667},     {8, "caucao_validador", 50000000},
      {8, "deposito_proposta", 10000000}, {7, "aprovacao_bp", 5001}, {4, "quorum_bp", 500},
  };
  for (const auto& m : minimos) {
    monta(m.protocolo);
    EXPECT_EQ(limitesParametroGovernanca(e, m.chave)->Min, m.minimo) << m.protocolo << " " << m.chave;
  }
  EXPECT_EQ(msg(parametro(a, "nada", 1)), "20 parâmetro desconhecido: nada");
}

TEST_F(Governanca, ProporRecusas) {
  struct Caso {
    const char* nome;
    uint64_t protocolo;
    void (*mexe)(Corpo&);
    const char* esperado;
  };
  // The first description has 12 characters as typed but only 5 once the blanks at its ends,
  // no-break space included, are dropped, so length is measured after trimming.
  const Caso casos[] = {
      {"descrição curta", 4, [](Corpo& x) { x.Descricao = "  curta \u00a0\t  "; },
       "20 descreva a proposta (10+ caracteres)"},
      {"tipo", 4, [](Corpo& x) { x.TipoProp = "outro"; }, "20 tipo de proposta: parametro, validador ou versao"},
      {"tipo no piloto", 7, [](Corpo& x) { x.TipoProp = "outro"; },
       "20 tipo de proposta: parametro, validador, versao ou pioneiro"},
      {"pioneiro fora do piloto", 4, [](Corpo& x) { x.TipoProp = "pioneiro"; },
       "20 vínculo indisponível, inválido, existente ou com cadastro lotado"},
      {"chave curta", 4,
       [](Corpo& x) {
         x.TipoProp = "validador";
         x.Validador = "AAAA";
       },
       "20 validador deve ser a chave pública Ed25519 do motor de consenso, em base64 (32 bytes)"},
      {"poder", 4,
       [](Corpo& x) {
         x.TipoProp = "validador";
         x.Validador = chaveValidador(12);
         x.Poder = 1001;
       },
       "20 poder de 0 (tirar) a 1000"},
      {"poder negativo", 4,
       [](Corpo& x) {
         x.TipoProp = "validador";
         x.Validador = chaveValidador(12);
         x.Poder = -1;
       },
       "20 poder de 0 (tirar) a 1000"},
      {"poder acima do teto", 4,
       [](Corpo& x) {
         // The existing power is 10. A newcomer with 5 holds 5 of 15, exactly a third; with 6 it
         // would hold 6 of 16, which is more.
         x.TipoProp = "validador";
         x.Validador = chaveValidador(12);
         x.Poder = 6;
       },
       "20 poder máximo para este validador agora: 5 (nenhum validador novo ou que cresce passa de 1/3 do total)"},
      {"versão", 4,
       [](Corpo& x) {
         x.TipoProp = "versao";
         x.VersaoNova = "1.2";
         x.Sha256 = std::string(64, 'a');
       },
       "20 versão no formato 1.2.3 e sha256 do binário (64 hex)"},
      {"sha", 4,
       [](Corpo& x) {
         x.TipoProp = "versao";
         x.VersaoNova = "1.2.3";
         x.Sha256 = std::string(64, 'A');
       },
       "20 versão no formato 1.2.3 e sha256 do binário (64 hex)"},
      {"piso", 5,
       [](Corpo& x) {
         // Equal to the minimum version set by monta, so a proposal must be strictly higher. The
         // activation date is late enough not to trigger the "too early" refusal.
         x.TipoProp = "versao";
         x.VersaoNova = "0.7.0";
         x.Sha256 = std::string(64, 'a');
         x.AtivarEm = kT0 + 10000000;
       },
       "20 a versão proposta precisa elevar o piso vigente"},
      {"cedo", 5,
       [](Corpo& x) {
         x.TipoProp = "versao";
         x.VersaoNova = "0.8.0";
         x.Sha256 = std::string(64, 'a');
         // Voting ends at kT0 + 600 and the delay adds 86400, so this is one second short of kT0 +
         // 87000.
         x.AtivarEm = kT0 + 600 + 86400 - 1;
       },
       "20 a versão só pode valer depois da votação e do atraso"},
      {"90 dias", 8,
       [](Corpo& x) {
         x.TipoProp = "versao";
         x.VersaoNova = "0.8.0";
         x.Sha256 = std::string(64, 'a');
         // 90 days are 7776000 seconds; this is one more. The next test shows that the exact limit
         // is accepted.
         x.AtivarEm = kT0 + 7776001;
       },
       "20 a versão só pode ser agendada para os próximos 90 dias"},
  };
  for (const auto& k : casos) {
    monta(k.protocolo);
    Corpo x = corpo(a, "parametro");
    x.Parametro = "taxa";
    x.NovoValor = 2000;
    // The body is a valid fee proposal until this call, so the expected message comes from the
    // change made by the case.
    k.mexe(x);
    // A refusal must leave the state exactly as it was: no deposit taken, no id used.
    Estado antes = Copia(e);
    EXPECT_EQ(msg(propor(e, x, kT0)), k.esperado) << k.nome;
    EXPECT_TRUE(antes == e) << k.nome;
  }
  monta(4);
  // One unit less than the deposit of 1000.
  e.conta(c).Saldo = 999;
  EXPECT_EQ(msg(parametro(c, "taxa", 2000)), "8 saldo insuficiente para o depósito da proposta");
}

TEST_F(Governanca, VersaoNoLimiteDos90Dias) {
  monta(8);
  e.Params.VotacaoSeg = 86400;
  e.Params.DepositoProposta = 10000000;
  e.conta(a).Saldo = 20000000;
  // The account's original 100000 is already in Emissao, so only the difference is added.
  e.Emissao += 20000000 - 100000;
  Corpo x = corpo(a, "versao");
  x.VersaoNova = "0.8.0";
  x.Sha256 = std::string(64, 'a');
  x.AtivarEm = kT0 + 7776000;
  EXPECT_EQ(msg(propor(e, x, kT0)), "ok");
  // Production: holders' weights are frozen net of the deposit.
  ASSERT_TRUE(p("p1").ApuracaoCreditos);
  EXPECT_EQ(*p("p1").ApuracaoCreditos->Pesos.busca(a), 10000000u);
  // No percentage quorum is frozen under this protocol, in line with quorum_bp no longer being
  // open to governance there.
  EXPECT_EQ(p("p1").ApuracaoCreditos->QuorumBP, 0);
}

TEST_F(Governanca, DepositoEIdentificadores) {
  EXPECT_EQ(msg(parametro(a, "taxa", 2000)), "ok");
  EXPECT_EQ(msg(parametro(a, "taxa", 3000)), "ok");
  EXPECT_EQ(p("p1").Deposito, 1000u);
  EXPECT_EQ(p("p1").Estado, "votacao");
  EXPECT_EQ(p("p1").FimVotacao, kT0 + 600);
  EXPECT_EQ(p("p2").NovoValor, 3000);
  EXPECT_EQ(e.ProxProposta, 3u);
  // Two deposits of 1000 left the balance. They sit in the proposals' Deposito fields while
  // Emissao stays the same.
  EXPECT_EQ(e.Saldo(a), 98000u);
  conserva();
}

TEST_F(Governanca, VotosTrocadosERenunciados) {
  usa(a, 100);
  usa(b, 50);
  ASSERT_EQ(msg(parametro(a, "taxa", 2000)), "ok");
  EXPECT_EQ(msg(vota(a, "p1", "sim")), "ok");
  // The window includes its last second, kT0 + 600; one second later the same account is refused.
  // A new vote replaces the old one, so the weight remains 100 and is not added twice.
  EXPECT_EQ(msg(vota(a, "p1", "nao", kT0 + 600)), "ok");  // at the end of the window
  EXPECT_EQ(p("p1").Votos.busca(a)->Opcao, "nao");
  EXPECT_EQ(p("p1").Votos.busca(a)->Peso, 100u);
  EXPECT_EQ(msg(vota(a, "p1", "sim", kT0 + 601)), "21 proposta não está em votação");
  EXPECT_EQ(msg(vota(a, "p9", "sim")), "21 proposta não está em votação");
  EXPECT_EQ(msg(vota(a, "p1", "talvez")), "21 voto: sim, nao ou abstencao");
  EXPECT_EQ(msg(vota(c, "p1", "sim")), "21 só vota quem usa a rede: peso = taxas pagas nos últimos 30 a 60 dias");

  EXPECT_EQ(msg(vota(b, "p1", "sim")), "ok");
  Corpo r;
  r.De = b;
  r.Tipo = "renunciar_voto";
  // Renouncing also withdraws the vote already cast in an open proposal. Afterwards b is refused
  // with the same message as an account without fees, although its 50 in fees are still recorded.
  EXPECT_EQ(msg(renunciarVoto(e, r, kT0)), "ok");
  EXPECT_FALSE(p("p1").Votos.contains(b));
  EXPECT_TRUE(e.contaSe(b)->SemVoto);
  EXPECT_EQ(msg(vota(b, "p1", "sim")), "21 só vota quem usa a rede: peso = taxas pagas nos últimos 30 a 60 dias");
}

TEST_F(Governanca, QuorumEAprovacaoNosPontosBase) {
  // Weights: a 6667, b 3333 (total 10000, quorum 20 %, approval 66.67 %).
  struct Caso {
    uint64_t sim, nao, abst, outros;
    const char* estado;
    bool devolve;
  };
  // outros is the weight of an account that does not vote: it counts toward the quorum's total but
  // not toward approval. In the last row 2000 of 10000 meets the quorum, and approval is 2000 of
  // 2000.
  const Caso casos[] = {
      {6667, 3333, 0, 0, "aplicada", true},    // exactly 66.67 %
      {6666, 3334, 0, 0, "rejeitada", true},
      {5000, 5000, 0, 0, "rejeitada", true},   // a tie never passes
      {0, 0, 2000, 8000, "rejeitada", true},   // quorum from abstentions alone, no "sim"
      {0, 0, 1999, 8001, "sem_quorum", false},
      {2000, 0, 0, 8000, "aplicada", true},    // exactly the quorum
  };
  for (const auto& k : casos) {
    monta(4);
    const std::string d = enderecoDe(4);
    usa(a, k.sim);
    usa(b, k.nao);
    usa(c, k.abst);
    usa(d, k.outros);
    e.conta(d).Saldo = 1;
    e.Emissao += 1;
    ASSERT_EQ(msg(parametro(a, "taxa", 2000)), "ok");
    if (k.sim) ASSERT_EQ(msg(vota(a, "p1", "sim")), "ok");
    if (k.nao) ASSERT_EQ(msg(vota(b, "p1", "nao")), "ok");
    if (k.abst) ASSERT_EQ(msg(vota(c, "p1", "abstencao")), "ok");
    // Read after the deposit was taken, so a refund shows up as exactly 1000 more.
    const uint64_t antes = e.Saldo(a);
    prazosPropostas(e, kT0 + 600);
    EXPECT_EQ(p("p1").Estado, "votacao");  // counted only after the last second
    prazosPropostas(e, kT0 + 601);
    EXPECT_EQ(p("p1").Estado, k.estado) << k.sim << "/" << k.nao << "/" << k.abst;
    EXPECT_EQ(p("p1").Deposito, 0u);
    EXPECT_EQ(e.Saldo(a), antes + (k.devolve ? 1000 : 0));
    // The deposit has two possible ends: back to the proposer when the quorum is met, even if the
    // proposal is rejected, or into the collected fees when it is not.
    EXPECT_EQ(e.Taxas, k.devolve ? 0u : 1000u);
    EXPECT_EQ(e.Params.Taxa, std::string(k.estado) == "aplicada" ? 2000u : 1000u);
    conserva();
  }
}

TEST_F(Governanca, AtrasoEOrdemDosIds) {
  e.Params.AtrasoSeg = 50;
  usa(a, 10);
  // Each proposal asks for a different fee, so the final value reveals which one was applied last.
  // Numeric order would end at 2010; order by id text ends at 2009.
  for (int i = 1; i <= 10; i++) ASSERT_EQ(msg(parametro(a, "taxa", 2000 + i)), "ok");
  // Weight is not spent by voting: the same 10 in fees backs all ten votes.
  for (int i = 1; i <= 10; i++) ASSERT_EQ(msg(vota(a, "p" + std::to_string(i), "sim")), "ok");
  prazosPropostas(e, kT0 + 601);
  EXPECT_EQ(p("p1").Estado, "aprovada");
  // The delay of 50 runs from the time of the count, kT0 + 601, not from the end of voting at kT0
  // + 600.
  EXPECT_EQ(p("p1").AplicarEm, kT0 + 651);
  EXPECT_EQ(e.Params.Taxa, 1000u);
  prazosPropostas(e, kT0 + 651);
  // "p10" sorts before "p2": the last applied is "p9".
  EXPECT_EQ(p("p10").Estado, "aplicada");
  EXPECT_EQ(e.Params.Taxa, 2009u);
}

TEST_F(Governanca, ValidadorComOperadorEOperadorVotaPeloValidador) {
  const std::string v2 = chaveValidador(12);
  // A second validator brings the total power to 20, which lets the proposal below ask for 10: a
  // third of the resulting 30.
  e.Validadores.insere(chaveValidador(13), 10);
  Operador op;
  op.Endereco = c;
  op.Caucao = e.Params.caucaoValidador();
  e.Operadores.insere(chaveValidador(11), op);
  // The operator's bond is part of the supply, so Emissao grows with it.
  e.Emissao += op.Caucao;
  usa(a, 100);
  Corpo x = corpo(a, "validador");
  x.Validador = v2;
  x.Poder = 10;
  ASSERT_EQ(msg(propor(e, x, kT0)), "ok");
  // The operator has no fees but votes for its validator with weight 0.
  ASSERT_EQ(msg(vota(c, "p1", "sim")), "ok");
  EXPECT_EQ(p("p1").Votos.busca(c)->Peso, 0u);
  ASSERT_EQ(msg(vota(a, "p1", "sim")), "ok");
  prazosPropostas(e, kT0 + 601);
  // 10 of 20 is not more than two thirds of the validators' power.
  EXPECT_EQ(p("p1").Estado, "rejeitada");
  EXPECT_EQ(p("p1").SimValidadores, 10);
  EXPECT_EQ(p("p1").PoderValidadores, 20);
  EXPECT_EQ(p("p1").Motivo, "quem usa aprovou, mas os validadores não (precisa de mais de 2/3 do poder deles)");

  // With every validator behind it, a key without an operator cannot take power.
  e.Validadores.apaga(chaveValidador(13));
  // Total power is back to 10, so the cap falls from 10 to 5. The refused attempt uses no id, and
  // the next accepted proposal is p2.
  ASSERT_EQ(msg(propor(e, x, kT0)), "20 poder máximo para este validador agora: 5 (nenhum validador novo ou que cresce passa de 1/3 do total)");
  x.Poder = 5;
  ASSERT_EQ(msg(propor(e, x, kT0)), "ok");
  ASSERT_EQ(msg(vota(c, "p2", "sim")), "ok");
  ASSERT_EQ(msg(vota(a, "p2", "sim")), "ok");
  prazosPropostas(e, kT0 + 601);
  // Both votes pass; the missing operator is noticed only when the change is about to be applied,
  // so the proposal ends without effect instead of rejected.
  EXPECT_EQ(p("p2").Estado, "sem_efeito");
  EXPECT_EQ(p("p2").Motivo, "o validador não tem operador com caução (nuv-cadeia vincular + vincular_validador)");

  Operador op2;
  op2.Endereco = b;
  op2.Caucao = e.Params.caucaoValidador();
  e.Operadores.insere(v2, op2);
  e.Emissao += op2.Caucao;
  ASSERT_EQ(msg(propor(e, x, kT0)), "ok");
  ASSERT_EQ(msg(vota(c, "p3", "sim")), "ok");
  ASSERT_EQ(msg(vota(a, "p3", "sim")), "ok");
  // Emptied first so that the entry checked below can only come from applying p3.
  e.novosValidadores.clear();
  prazosPropostas(e, kT0 + 601);
  EXPECT_EQ(p("p3").Estado, "aplicada");
  EXPECT_EQ(*e.Validadores.busca(v2), 5);
  // Applying the change writes the power in two places: the validator table and the set of changes
  // in novosValidadores.
  EXPECT_EQ(*e.novosValidadores.busca(v2), 5);
  conserva();
}

TEST_F(Governanca, NaoTiraOUltimoValidador) {
  const std::string v = chaveValidador(11);
  Operador op;
  op.Endereco = c;
  op.Caucao = 1;
  e.Operadores.insere(v, op);
  e.Emissao += 1;
  usa(a, 100);
  Corpo x = corpo(a, "validador");
  x.Validador = v;
  // Zero asks for removal. propor accepts it even for the only validator, and c's vote carries
  // that validator's whole power, so nothing but the rule on the last validator can stop the
  // change at application.
  x.Poder = 0;
  ASSERT_EQ(msg(propor(e, x, kT0)), "ok");
  ASSERT_EQ(msg(vota(a, "p1", "sim")), "ok");
  ASSERT_EQ(msg(vota(c, "p1", "sim")), "ok");
  prazosPropostas(e, kT0 + 601);
  EXPECT_EQ(p("p1").Estado, "sem_efeito");
  EXPECT_EQ(p("p1").Motivo, "tiraria o último validador");
  EXPECT_EQ(*e.Validadores.busca(v), 10);
}

TEST_F(Governanca, ApuracaoDeCreditosEPisoDeVersao) {
  monta(5);
  e.Params.AtrasoSeg = 10;
  Operador op;
  op.Endereco = c;
  op.Caucao = 5;
  e.Operadores.insere(chaveValidador(11), op);
  e.Emissao += 5;
  Corpo x = corpo(a, "versao");
  x.VersaoNova = "0.8.0";
  x.Sha256 = std::string(64, 'b');
  x.AtivarEm = kT0 + 5000;
  ASSERT_EQ(msg(propor(e, x, kT0)), "ok");
  const Proposta& q = p("p1");
  ASSERT_TRUE(q.ApuracaoCreditos);
  // The proposer's weight is 100000 less the deposit of 1000. The operator's bond of 5 adds
  // nothing to c's 10000.
  EXPECT_EQ(q.PesoTotal, 99000u + 50000 + 10000);
  EXPECT_EQ(q.ApuracaoCreditos->AtrasoSeg, 10);
  // Only accounts frozen at the opening vote.
  const std::string novo = enderecoDe(9);
  // This account was created after the opening, so it is not among the frozen weights.
  e.conta(novo).Saldo = 0;
  EXPECT_EQ(msg(vota(novo, "p1", "sim")), "21 o titular precisa de peso na abertura e de direito de voto ativo");
  ASSERT_EQ(msg(vota(a, "p1", "sim")), "ok");
  EXPECT_EQ(p("p1").Votos.busca(a)->Peso, 99000u);
  // The validator votes through votar_validador (recorded here directly).
  e.Propostas.altera("p1")->VotosValidadores.insere(chaveValidador(11), VotoValidador{c, "sim"});
  prazosPropostas(e, kT0 + 601);
  EXPECT_EQ(p("p1").Estado, "aprovada");
  // Counting time plus delay would give kT0 + 611; the requested activation is later and wins.
  EXPECT_EQ(p("p1").AplicarEm, kT0 + 5000);  // raised to the requested activation
  // The frozen weights are discarded once the count is done.
  EXPECT_FALSE(p("p1").ApuracaoCreditos->Pesos.size());
  // The required version depends on the time asked about: the approved proposal already counts
  // from its activation second, before prazosPropostas has written it to VersaoMinima.
  EXPECT_EQ(versaoExigida(e, kT0 + 5000).versao, "0.8.0");
  EXPECT_EQ(versaoExigida(e, kT0 + 4999).versao, "0.7.0");
  prazosPropostas(e, kT0 + 5000);
  EXPECT_EQ(p("p1").Estado, "aplicada");
  EXPECT_EQ(e.VersaoMinima, "0.8.0");
  EXPECT_EQ(e.VersaoEm, kT0 + 5000);
  EXPECT_EQ(e.VersaoSha, std::string(64, 'b'));
}

TEST_F(Governanca, ProducaoSoAbstencaoSemQuorumLimpaVotos) {
  monta(8);
  e.Params.VotacaoSeg = 86400;
  e.Params.DepositoProposta = 1000;
  ASSERT_EQ(msg(parametro(a, "taxa", 2000)), "ok");
  // a holds the largest weight, 99000 of 159000, yet an abstention alone does not give a quorum
  // under protocol 8. The deposit goes to the fees.
  ASSERT_EQ(msg(vota(a, "p1", "abstencao")), "ok");
  prazosPropostas(e, kT0 + 86401);
  EXPECT_EQ(p("p1").Estado, "sem_quorum");
  EXPECT_EQ(e.Taxas, 1000u);
  EXPECT_TRUE(p("p1").Votos.ehNulo());
}

}  // namespace
}  // namespace nuv
