// The credit tally: dual approval, the validators' vote and the checks every
// node runs on each proposal.
#include "app/governanca/apuracao.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::enderecoDe;

// The first two addresses hold the balances and frozen weights in the fixtures below; the last two
// operate the validator keys. Keeping the roles apart lets a case show that a holder may not cast
// a validator's vote.
const std::string kA = enderecoDe(1), kB = enderecoDe(2), kOp = enderecoDe(3), kOp2 = enderecoDe(4);
// 43 characters plus one "=" give 44, the length of a 32-byte value in base64.
const std::string kV1 = std::string(43, 'A') + "=", kV2 = std::string(43, 'B') + "=";
// Base instant in Unix seconds. State time, proposal creation and voting ends are offsets from it,
// so nothing here depends on the real clock.
constexpr int64_t kT = 1700000000;

// A counted proposal: holders 6667 "sim" to 3333 "nao" of 10000 frozen,
// validators 21 of 30.
Proposta contada() {
  Proposta p;
  p.ID = "p1";
  p.Tipo = "validador";
  p.Estado = "aprovada";
  p.Sim = 6667;
  p.Nao = 3333;
  p.PesoTotal = 10000;
  p.SimValidadores = 21;
  p.PoderValidadores = 30;
  ApuracaoCreditos& a = p.ApuracaoCreditos.emplace();
  // In basis points: 2000 of the 10000 frozen asks for a turnout of 2000, and 6667 asks for 66.67%
  // of "sim" over "sim" plus "nao".
  a.QuorumBP = 2000;
  a.AprovacaoBP = 6667;
  a.AtrasoSeg = 86400;
  a.HashPesos = std::string(64, '0');
  return p;
}

// Changes one tally at a time from a proposal that passes exactly on the holders' limit, so each
// case shows which side of a comparison equality falls on.
TEST(ApuracaoDuplaAprovada, LimitesExatos) {
  struct Caso {
    std::string nome;
    std::function<void(Proposta&)> muda;
    bool aprovada;
  };
  // Holders pass on equality: 6667 of 10000 meets 6667 basis points and 6666 does not. Validators
  // need strictly more than two thirds: 20 * 3 = 60 equals 30 * 2 and fails, while 21 * 3 = 63
  // passes. Abstentions count for the quorum but not for the approval ratio, so 1000 "sim" with
  // 1000 abstentions reaches the 2000 quorum with full approval, and 999 abstentions stop at 1999.
  // Tallies above the frozen total or the validators' power are refused, not clamped.
  const std::vector<Caso> casos = {
      {"titulares em 66,67% e validadores acima de 2/3", [](Proposta&) {}, true},
      {"titulares um abaixo", [](Proposta& p) { p.Sim = 6666; p.Nao = 3334; }, false},
      {"validadores em exatos 2/3", [](Proposta& p) { p.SimValidadores = 20; }, false},
      {"validadores um acima de 2/3", [](Proposta& p) { p.SimValidadores = 21; }, true},
      {"validadores todos", [](Proposta& p) { p.SimValidadores = 30; }, true},
      {"validadores acima do poder", [](Proposta& p) { p.SimValidadores = 31; }, false},
      {"sem validadores", [](Proposta& p) { p.SimValidadores = 0; }, false},
      {"sem sim", [](Proposta& p) { p.Sim = 0; p.Nao = 0; p.Abstencao = 10000; }, false},
      {"quórum exato com abstenções", [](Proposta& p) { p.Sim = 1000; p.Nao = 0; p.Abstencao = 1000; }, true},
      {"quórum um abaixo", [](Proposta& p) { p.Sim = 1000; p.Nao = 0; p.Abstencao = 999; }, false},
      {"quórum zero basta um sim",
       [](Proposta& p) {
         // With no quorum, a single "sim" out of 10000 is enough, yet zero votes still fail in the
         // cases without any "sim".
         p.ApuracaoCreditos->QuorumBP = 0;
         p.Sim = 1;
         p.Nao = 0;
       },
       true},
      {"votos além do total", [](Proposta& p) { p.Abstencao = 1; }, false},
      {"sim além do total", [](Proposta& p) { p.Sim = 10001; p.Nao = 0; }, false},
      {"sem apuração", [](Proposta& p) { p.ApuracaoCreditos.reset(); }, false},
      {"totais enormes", [](Proposta& p) {
         // UINT64_MAX is divisible by 3, so the two tallies add up to exactly the total. Any
         // product with basis points passes 64 bits here, so plain 64-bit multiplication would
         // wrap and could give the wrong answer.
         p.PesoTotal = UINT64_MAX;
         p.Sim = UINT64_MAX / 3 * 2;
         p.Nao = UINT64_MAX / 3;
         // The share is 66.666...%, which meets 6666 but would miss the usual 6667.
         p.ApuracaoCreditos->AprovacaoBP = 6666;
         p.SimValidadores = INT64_MAX;
         p.PoderValidadores = INT64_MAX;
       },
       true},
  };
  for (const auto& c : casos) {
    // Built anew for each case, so one case's change cannot leak into the next.
    Proposta p = contada();
    c.muda(p);
    EXPECT_EQ(apuracaoDuplaAprovada(p), c.aprovada) << c.nome;
  }
}

// A pilot state with two validators, both with operators, and one critical
// proposal in vote.
Estado estadoVoto(uint64_t protocolo = 5) {
  // Protocol 8 gets the production chain name and every other protocol the pilot name. A case that
  // later sets only Protocolo keeps the name chosen here.
  Estado e = teste::EstadoTeste(protocolo == 8 ? "nuv-mainnet-1" : "nuv-governanca-piloto-t")
                 .protocolo(protocolo)
                 .tempo(kT)
                 .saldo(kA, 7000)
                 .saldo(kB, 3000)
                 .validador(kV1, 20)
                 .validador(kV2, 10)
                 .estado();
  e.VersaoMinima = "0.7.0";
  Operador o;
  o.Endereco = kOp;
  e.Operadores.insere(kV1, o);
  o.Endereco = kOp2;
  e.Operadores.insere(kV2, o);
  Proposta p;
  p.ID = "p1";
  p.Tipo = "validador";
  p.Estado = "votacao";
  p.CriadaEm = kT;
  p.FimVotacao = kT + 100;
  // Must equal the sum of the frozen weights inserted below, 7000 + 3000; the table of violations
  // moves it by one in each direction to break that rule.
  p.PesoTotal = 10000;
  p.Votos.cria();
  ApuracaoCreditos& a = p.ApuracaoCreditos.emplace();
  a.Pesos.insere(kA, 7000);
  a.Pesos.insere(kB, 3000);
  a.QuorumBP = 2000;
  a.AprovacaoBP = 6667;
  a.AtrasoSeg = 86400;
  // The hash covers the JSON of the weights, so it has to be taken after both inserts. Cases that
  // edit Pesos afterwards do not recompute it.
  const Digest h = sha256(json::paraJson(a.Pesos));
  a.HashPesos = hexMinusculoDe(h.data(), h.size());
  e.Propostas.insere("p1", p);
  return e;
}

// Builds a vote on "p1" by wallet `de` for validator key `chave`. Ate stays unset, and callers
// that need it fill it in.
Corpo votoValidador(const std::string& de, const std::string& chave, const char* voto = "sim") {
  Corpo c;
  c.Tipo = "votar_validador";
  c.De = de;
  c.Proposta = "p1";
  c.Validador = chave;
  c.Voto = voto;
  return c;
}

// A validator's vote needs a critical proposal still in vote, a valid option, and a sender who is
// the active operator of a key that has power. Each case breaks one of these, and the expected
// message tells which check refused it.
TEST(VotarValidador, QuemPodeVotar) {
  const char* semVotacao = "não há votação crítica do piloto em curso para esta ação";
  const char* naoOpera = "a carteira não opera a chave validadora indicada";
  struct Caso {
    std::string nome;
    std::function<void(Estado&, Corpo&)> muda;
    const char* erro;
  };
  // Gives a mutable reference into the state, so cases edit the stored proposal itself. It
  // dereferences the lookup unchecked and needs "p1" to exist.
  auto proposta = [](Estado& e) -> Proposta& { return *e.Propostas.altera("p1"); };
  // The end of voting is inclusive: it lies at kT + 100, so a vote at that second counts and one
  // at kT + 101 is refused. Options are case sensitive, as "Sim" shows.
  const std::vector<Caso> casos = {
      {"operador vota", [](Estado&, Corpo&) {}, nullptr},
      {"no último segundo", [](Estado&, Corpo& c) { c.Ate = kT + 100; }, nullptr},
      {"depois do fim", [](Estado&, Corpo& c) { c.Ate = kT + 101; }, semVotacao},
      {"proposta inexistente", [](Estado&, Corpo& c) { c.Proposta = "p2"; }, semVotacao},
      {"parâmetro no piloto", [&](Estado& e, Corpo&) { proposta(e).Tipo = "parametro"; }, semVotacao},
      {"parâmetro na produção",
       [&](Estado& e, Corpo&) {
         // A "parametro" proposal is refused under protocol 5 and accepted under 8, so which types
         // need the validators' vote depends on the protocol.
         e.Protocolo = 8;
         proposta(e).Tipo = "parametro";
       },
       nullptr},
      {"sem apuração", [&](Estado& e, Corpo&) { proposta(e).ApuracaoCreditos.reset(); }, semVotacao},
      {"já apurada", [&](Estado& e, Corpo&) { proposta(e).Estado = "aprovada"; }, semVotacao},
      {"opção inválida", [](Estado&, Corpo& c) { c.Voto = "Sim"; }, "voto: sim, nao ou abstencao"},
      {"outra carteira", [](Estado&, Corpo& c) { c.De = kA; }, naoOpera},
      {"operador de outra chave", [](Estado&, Corpo& c) { c.Validador = kV2; }, naoOpera},
      {"operador afastado", [](Estado& e, Corpo&) { e.Operadores.altera(kV1)->Afastado = kT; }, naoOpera},
      {"chave sem poder", [](Estado& e, Corpo&) { e.Validadores.insere(kV1, 0); }, naoOpera},
      {"chave fora do conjunto", [](Estado& e, Corpo&) { e.Validadores.apaga(kV1); }, naoOpera},
  };
  for (const auto& c : casos) {
    Estado e = estadoVoto();
    Corpo corpo = votoValidador(kOp, kV1);
    // Halfway through the 100-second window, so cases that leave the time alone never fail because
    // of it.
    corpo.Ate = kT + 50;  // used here as the block time
    c.muda(e, corpo);
    // Taken after the case's own change, so any later difference can only come from the vote. A
    // refused vote must leave the state byte for byte the same in JSON.
    const std::string antes = JsonEstado(e);
    // An empty result means the vote was recorded; otherwise it carries the error code and
    // message.
    auto r = votarValidador(e, corpo, corpo.Ate);
    if (!c.erro) {
      ASSERT_FALSE(r) << c.nome << ": " << r->Msg;
      const VotoValidador& v = e.Propostas.at("p1")->VotosValidadores.at(kV1);
      EXPECT_EQ(v.Operador, kOp);
      EXPECT_EQ(v.Opcao, "sim");
    } else {
      ASSERT_TRUE(r) << c.nome;
      // Every refusal shares code 21, so only the message tells the reasons apart.
      EXPECT_EQ(r->Codigo, 21u) << c.nome;
      EXPECT_EQ(r->Msg, c.erro) << c.nome;
      EXPECT_EQ(JsonEstado(e), antes) << c.nome;
    }
  }
  // A later vote of the same key replaces the first.
  Estado e = estadoVoto();
  ASSERT_FALSE(votarValidador(e, votoValidador(kOp, kV1, "sim"), kT));
  ASSERT_FALSE(votarValidador(e, votoValidador(kOp, kV1, "nao"), kT));
  EXPECT_EQ(e.Propostas.at("p1")->VotosValidadores.size(), 1u);
  EXPECT_EQ(e.Propostas.at("p1")->VotosValidadores.at(kV1).Opcao, "nao");
}

// Runs the check on a proposal in vote, mostly with one field pushed outside its rule. The exact
// text is compared, so it also fixes which check reports first when several could.
TEST(ConfereApuracaoCreditos, TabelaDeViolacoes) {
  struct Caso {
    std::string nome;
    std::function<void(Estado&, Proposta&)> muda;
    std::string erro;  // empty when accepted; "%s" is p1
  };
  // Weights that add up to more than the total and weights that fall short get different messages:
  // 10000 against 9999 is "pesos de abertura inválidos", against 10001 it is "total de abertura
  // divergente".
  const std::vector<Caso> casos = {
      {"em votação", [](Estado&, Proposta&) {}, ""},
      {"com votos de titulares",
       [](Estado&, Proposta& p) {
         // A holder's vote must carry exactly the weight frozen at opening, 7000 and 3000 here;
         // 6999 is refused further down.
         p.Votos.insere(kA, Voto{"sim", 7000});
         p.Votos.insere(kB, Voto{"abstencao", 3000});
       },
       ""},
      {"sem apuração", [](Estado&, Proposta& p) { p.ApuracaoCreditos.reset(); }, "parâmetros ou peso de abertura inválidos"},
      {"aprovação 5000", [](Estado&, Proposta& p) { p.ApuracaoCreditos->AprovacaoBP = 5000; },
       "parâmetros ou peso de abertura inválidos"},
      {"atraso abaixo do piso econômico",
       [](Estado& e, Proposta& p) {
         // One second under a day is refused at protocol 6, while the next case accepts a single
         // second at protocol 5: the floor depends on the protocol.
         e.Protocolo = 6;
         p.ApuracaoCreditos->AtrasoSeg = 86399;
       },
       "parâmetros ou peso de abertura inválidos"},
      {"atraso de 1 s no protocolo 5", [](Estado&, Proposta& p) { p.ApuracaoCreditos->AtrasoSeg = 1; }, ""},
      {"hash maiúsculo", [](Estado&, Proposta& p) { p.ApuracaoCreditos->HashPesos = std::string(64, 'A'); },
       "parâmetros ou peso de abertura inválidos"},
      {"peso acima da emissão", [](Estado& e, Proposta& p) { p.PesoTotal = e.Emissao + 1; },
       "parâmetros ou peso de abertura inválidos"},
      {"quórum 499 no piloto", [](Estado&, Proposta& p) { p.ApuracaoCreditos->QuorumBP = 499; },
       "quórum de abertura inválido"},
      {"quórum na produção", [](Estado& e, Proposta&) { e.Protocolo = 8; },
       "parâmetros de abertura abaixo dos pisos de produção"},
      {"versão fora do formato",
       [](Estado&, Proposta& p) {
         p.Tipo = "versao";
         p.Versao = "1.2";
         // A well-formed hash, so that the two-part version "1.2" is what fails.
         p.Sha256 = std::string(64, 'a');
       },
       "versão ou hash inválidos"},
      {"pioneiro fora do protocolo 7",
       [](Estado&, Proposta& p) {
         p.Tipo = "pioneiro";
         // Address and group are both filled in, yet the bond is refused because the fixture runs
         // protocol 5.
         p.PioneiroEndereco = kA;
         p.PioneiroGrupo = "alfa";
       },
       "vínculo de pioneiro inválido"},
      {"vínculo em tipo errado", [](Estado&, Proposta& p) { p.PioneiroGrupo = "alfa"; },
       "vínculo de pioneiro em tipo incorreto"},
      {"peso congelado zero", [](Estado&, Proposta& p) { p.ApuracaoCreditos->Pesos.insere(kA, 0); },
       "pesos de abertura inválidos"},
      {"pesos além do total", [](Estado&, Proposta& p) { p.PesoTotal = 9999; }, "pesos de abertura inválidos"},
      {"pesos aquém do total", [](Estado&, Proposta& p) { p.PesoTotal = 10001; }, "total de abertura divergente"},
      {"peso de endereço inválido",
       [](Estado&, Proposta& p) {
         // Moves the 3000 to a malformed address, keeping the sum at 10000 so that the total
         // cannot be the cause.
         p.ApuracaoCreditos->Pesos.apaga(kB);
         p.ApuracaoCreditos->Pesos.insere("nuv1x", 3000);
       },
       "pesos de abertura inválidos"},
      {"voto com outro peso", [](Estado&, Proposta& p) { p.Votos.insere(kA, Voto{"sim", 6999}); },
       "voto de titular diverge da abertura"},
      {"voto sem peso congelado", [](Estado&, Proposta& p) { p.Votos.insere(kOp, Voto{"sim", 1}); },
       "voto de titular diverge da abertura"},
      {"voto de opção inválida", [](Estado&, Proposta& p) { p.Votos.insere(kA, Voto{"talvez", 7000}); },
       "voto de titular diverge da abertura"},
      {"pesos após a apuração",
       [](Estado&, Proposta& p) {
         // Leaves the frozen weights in place. They may exist only during voting, and the next
         // case passes once they are cleared.
         p.Estado = "rejeitada";
       },
       "pesos de abertura fora de votação"},
      {"rejeitada sem pesos",
       [](Estado&, Proposta& p) {
         p.Estado = "rejeitada";
         p.ApuracaoCreditos->Pesos.clear();
       },
       ""},
  };
  for (const auto& c : casos) {
    Estado e = estadoVoto();
    // Twice the frozen total, so a PesoTotal of 10001 gets past the emission limit and reaches the
    // comparison with the sum of weights.
    e.Emissao = 20000;
    // A copy: the case edits this one while the state keeps its own "p1" unchanged.
    Proposta p = *e.Propostas.at("p1");
    c.muda(e, p);
    auto s = confereApuracaoCreditos(e, p);
    if (c.erro.empty()) {
      EXPECT_TRUE(s.ok()) << c.nome << ": " << s.erro().texto;
    } else {
      ASSERT_FALSE(s.ok()) << c.nome;
      EXPECT_EQ(s.erro().texto, "proposta p1: " + c.erro) << c.nome;
    }
  }
}

// Covers proposals already tallied, where the detailed weights and votes are gone and the totals,
// the delay and the production floors remain to be checked.
TEST(ConfereApuracaoCreditos, PropostaContada) {
  struct Caso {
    std::string nome;
    std::function<void(Estado&, Proposta&)> muda;
    std::string erro;
  };
  const std::vector<Caso> casos = {
      {"aprovada com atraso", [](Estado&, Proposta&) {}, ""},
      {"aplicar no limite do atraso", [](Estado&, Proposta& p) { p.AplicarEm = p.FimVotacao + 86400; },
       "aplicação sem o atraso registrado"},
      {"versão antes da ativação",
       [](Estado&, Proposta& p) {
         p.Tipo = "versao";
         p.Versao = "0.8.0";
         p.Sha256 = std::string(64, 'a');
         // The delay after voting is respected, but the change would apply one second before its
         // activation time, which is refused with the same message.
         p.AtivarEm = p.AplicarEm + 1;
       },
       "aplicação sem o atraso registrado"},
      {"produção sem aprovação dos validadores",
       [](Estado& e, Proposta& p) {
         e.Protocolo = 8;
         // Production rejects the fixture's 2000 quorum, so it has to be zero for the check to
         // reach the validators' 20 of 30, exactly two thirds and not enough.
         p.ApuracaoCreditos->QuorumBP = 0;
         p.SimValidadores = 20;
       },
       "mudança de produção sem as duas aprovações"},
      {"produção com as duas aprovações",
       [](Estado& e, Proposta& p) {
         e.Protocolo = 8;
         p.ApuracaoCreditos->QuorumBP = 0;
       },
       ""},
      {"produção com votos guardados",
       [](Estado& e, Proposta& p) {
         e.Protocolo = 8;
         p.ApuracaoCreditos->QuorumBP = 0;
         // Individual validator votes must be dropped once counted; only the totals may stay.
         p.VotosValidadores.insere(kV1, VotoValidador{kOp, "sim"});
       },
       "votos detalhados preservados após a apuração"},
      {"produção com votação curta",
       [](Estado& e, Proposta& p) {
         e.Protocolo = 8;
         p.ApuracaoCreditos->QuorumBP = 0;
         p.FimVotacao = p.CriadaEm + 86399;
         // Recomputed from the shortened end so the delay still holds, leaving the 86399-second
         // vote as the only breach.
         p.AplicarEm = p.FimVotacao + 86401;
       },
       "parâmetros de abertura abaixo dos pisos de produção"},
  };
  for (const auto& c : casos) {
    Estado e = estadoVoto();
    // Equal to PesoTotal, which is allowed; only a weight above the emission is refused.
    e.Emissao = 10000;
    Proposta p = contada();
    p.CriadaEm = kT;
    p.FimVotacao = kT + 86400;
    // The delay must be exceeded, not just met: 86401 passes, and the case with 86400 fails.
    p.AplicarEm = p.FimVotacao + 86401;
    c.muda(e, p);
    auto s = confereApuracaoCreditos(e, p);
    if (c.erro.empty()) {
      EXPECT_TRUE(s.ok()) << c.nome << ": " << s.erro().texto;
    } else {
      ASSERT_FALSE(s.ok()) << c.nome;
      EXPECT_EQ(s.erro().texto, "proposta p1: " + c.erro) << c.nome;
    }
  }
}

// Starts with the parameters at their production limits and moves one at a time. Voting also has a
// ceiling of 30 days, 2592000 seconds, the quorum must be zero, and a validator bond of 0 is
// accepted although 49999999 is not.
TEST(ConfereGovernancaProducao, PisoDosParametros) {
  struct Caso {
    std::string nome;
    std::function<void(Parametros&)> muda;
    bool aceito;
  };
  const std::vector<Caso> casos = {
      {"no piso", [](Parametros&) {}, true},
      {"votação de 86399 s", [](Parametros& p) { p.VotacaoSeg = 86399; }, false},
      {"votação de 30 dias e 1 s", [](Parametros& p) { p.VotacaoSeg = 2592001; }, false},
      {"quórum", [](Parametros& p) { p.QuorumBP = 1; }, false},
      {"aprovação 6666", [](Parametros& p) { p.AprovacaoBP = 6666; }, false},
      {"taxa 999", [](Parametros& p) { p.Taxa = 999; }, false},
      {"depósito menor", [](Parametros& p) { p.DepositoProposta = 9999999; }, false},
      {"caução menor", [](Parametros& p) { p.CaucaoValidador = 49999999; }, false},
      {"caução padrão (0)", [](Parametros& p) { p.CaucaoValidador = 0; }, true},
  };
  for (const auto& c : casos) {
    Estado e = estadoVoto(8);
    e.Params.VotacaoSeg = 86400;
    e.Params.QuorumBP = 0;
    e.Params.AprovacaoBP = 6667;
    e.Params.Taxa = 1000;
    e.Params.DepositoProposta = 10000000;
    e.Params.CaucaoValidador = 50000000;
    c.muda(e.Params);
    auto s = confereGovernancaProducao(e);
    EXPECT_EQ(s.ok(), c.aceito) << c.nome;
    if (!s.ok()) {
      EXPECT_EQ(s.erro().texto, "parâmetros abaixo do piso de governança da produção");
    }
  }
}

}  // namespace
}  // namespace nuv

namespace nuv {
namespace {

// Fills the state step by step, so each stage depends on the one before: first the active
// proposals, then the stored ones, then the frozen weights.
TEST(ConfereGovernancaProducao, OrcamentoDePropostas) {
  Estado e = estadoVoto(8);
  e.Params.VotacaoSeg = 86400;
  e.Params.QuorumBP = 0;
  e.Params.Taxa = 1000;
  Proposta base = *e.Propostas.at("p1");
  // Copies carry no weights, so they use up none of the weight budget tested at the end; the
  // stored "p1" keeps its own two.
  base.ApuracaoCreditos->Pesos.clear();
  // Eight active proposals fit; a ninth does not.
  for (int i = 2; i <= 8; i++) {
    Proposta p = base;
    p.ID = "p" + std::to_string(i);
    // Alternates the two states because both count as active. With "p1" in vote, ids 2 to 8 bring
    // the count to eight.
    p.Estado = i % 2 ? "aprovada" : "votacao";
    e.Propostas.insere(p.ID, p);
  }
  EXPECT_TRUE(confereGovernancaProducao(e).ok());
  Proposta nona = base;
  nona.ID = "p9";
  e.Propostas.insere("p9", nona);
  EXPECT_EQ(confereGovernancaProducao(e).erro().texto, "o orçamento de propostas ativas da governança foi atingido");
  // Settled proposals count only towards the 512 stored.
  for (int i = 9; i <= 512; i++) {
    Proposta p = base;
    p.ID = "p" + std::to_string(i);
    p.Estado = "rejeitada";
    e.Propostas.insere(p.ID, p);
  }
  EXPECT_TRUE(confereGovernancaProducao(e).ok());
  e.Propostas.insere("p513", base);
  // Rejected, so that the active count stays at eight and only the 513th stored entry breaks a
  // limit.
  e.Propostas.altera("p513")->Estado = "rejeitada";
  EXPECT_EQ(confereGovernancaProducao(e).erro().texto, "o limite de propostas armazenadas foi atingido");
  // Frozen weights beyond 65536 in all.
  e.Propostas.apaga("p513");
  // Adds 65537 entries to the two "p1" already holds. The stored count is back at 512 by now, so
  // the weights alone cause the refusal.
  for (int i = 0; i <= 65536; i++) e.Propostas.altera("p1")->ApuracaoCreditos->Pesos.insere("k" + std::to_string(i), 1);
  EXPECT_EQ(confereGovernancaProducao(e).erro().texto, "o orçamento de propostas ativas da governança foi atingido");
}

}  // namespace
}  // namespace nuv
