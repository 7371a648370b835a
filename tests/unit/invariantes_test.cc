/*
 * Checks that ConfereInvariantes accepts consistent states and refuses broken ones with an exact
 * message. valido() builds a protocol 4 state, piloto() turns it into protocols 5 to 7, and
 * producao() turns piloto(7) into protocol 8. The tests then damage such a state, often through a
 * table of Violacao cases, and hand it to esperaErro(). Since a single violation is reported, a
 * case must break its own rule without tripping one that is checked earlier. Expected messages
 * quote sums of the builders' amounts, so a new amount in a builder also changes Emissao and those
 * numbers.
 */
#include "app/regras/invariantes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/base/json/leitura.h"
#include "tests/unit/canais_fixture.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::EstadoTeste;
using teste::enderecoDe;

const std::string kA = enderecoDe(1), kB = enderecoDe(2), kP1 = enderecoDe(3), kP2 = enderecoDe(4), kL = enderecoDe(7);

// An open channel holding 40, whose texts name the state's network.
void poeCanal(Estado& e) {
  Canal c = teste::canalAberto(e, teste::Assinante(1), teste::Assinante(2), 40, 900);
  // The rule has to be copied out before the next line moves c away. Both keys are fixed, so a
  // second call replaces the channel and its 40 units are not counted twice.
  e.RegrasCanais.garante("r1") = c.Regra;
  e.Canais.garante(teste::kCanalId) = std::move(c);
}

// A consistent state with money in every place that can hold it.
Estado valido() {
  Estado e = EstadoTeste().protocolo(4).altura(5).tempo(1000).saldo(kA, 1000).saldo(kB, 500).saldo(kP1, 0).saldo(kP2, 0)
                 .propria(kP1).propria(kP2).validador("v", 10).estado();
  // Must be set before poeCanal() runs below, because the channel's texts are valid only with a
  // domain. The rule wants 64 characters and refuses capitals.
  e.DominioCanais = std::string(64, 'a');

  Acordo a;
  a.ID = "a1";
  a.Comprador = kA;
  a.Provedor = kB;
  a.PrecoEtapa = 100;
  // Three stages at 100 make 300, which must equal Pago + Devolvido + Deposito. One stage is paid,
  // one failed and one pending, so each of the three amounts is 100.
  a.Etapas = {Etapa{"paga"}, Etapa{"falhou"}, Etapa{"pendente"}};
  a.Pago = 100;
  a.Devolvido = 100;
  a.Deposito = 100;
  a.Caucao = 50;
  // This field, not Caucao, is what counts in the money total: setting it to 0 lowers the sum from
  // 1880 to 1830. Caucao is the limit for Multa.
  a.CaucaoPresa = 50;
  a.Estado = "ativo";
  e.Acordos.garante("a1") = a;

  // Carries neither a credit tally nor validator votes, since protocol 4 refuses both. piloto()
  // adds the tally later.
  Proposta p;
  p.ID = "p1";
  p.Estado = "votacao";
  p.Deposito = 10;
  e.Propostas.garante("p1") = p;

  Demanda d;
  d.ID = "d1";
  // Only an open demand may hold a deposit; with the state "coberta" the same 20 units are
  // refused.
  d.Estado = "aberta";
  d.Deposito = 20;
  e.Demandas.garante("d1") = d;

  Sessao s;
  s.ID = "s1";
  s.Consumidor = kA;
  s.Provedor = kB;
  s.PrecoUnidade = 3;
  s.Usado = 4;
  // Must be Usado × PrecoUnidade, here 4 × 3 = 12.
  s.Pago = 12;
  s.Deposito = 30;
  s.Estado = "aberta";
  e.Sessoes.garante("s1") = s;
  // Both ends are own wallets, so the session has to be marked Interno and keep price and deposit
  // at zero, however much was used.
  Sessao interna;
  interna.ID = "s2";
  interna.Consumidor = kP1;
  interna.Provedor = kP2;
  interna.Interno = true;
  interna.Usado = 9;
  interna.Estado = "aberta";
  e.Sessoes.garante("s2") = interna;

  poeCanal(e);

  Operador o;
  o.Endereco = kB;
  o.Caucao = 60;
  e.Operadores.garante("v") = o;

  e.Taxas = 70;
  // In order: balances of kA and kB, agreement deposit and held bond, proposal, demand, session,
  // channel, operator bond and fees, 1880 in total. Amounts already paid or returned, such as the
  // session's 12, are left out because they are no longer held there.
  e.Emissao = 1000 + 500 + 100 + 50 + 10 + 20 + 30 + 40 + 60 + 70;
  return e;
}

// The text is compared whole, so numbers and keys inside it count too. ASSERT_FALSE protects the
// read of s.erro() and leaves only this helper, so a loop over cases goes on after a failure.
void esperaErro(const Estado& e, std::string_view msg) {
  Status s = ConfereInvariantes(e);
  ASSERT_FALSE(s.ok()) << "aceitou; esperava " << msg;
  EXPECT_EQ(s.erro().texto, msg);
}

TEST(Invariantes, EstadoConsistentePassa) {
  Status s = ConfereInvariantes(valido());
  EXPECT_TRUE(s.ok()) << s.erro().texto;
  // A state straight from NovoEstado must pass as well, before any account or contract is added to
  // it.
  Status novo = ConfereInvariantes(NovoEstado("nuv-teste-1"));
  EXPECT_TRUE(novo.ok()) << novo.erro().texto;
}

// One way to break a state: muda alters it in place, and msg is the full text expected. msg is a
// std::string because some texts are joined with an address at run time.
struct Violacao {
  const char* nome;
  std::function<void(Estado&)> muda;
  std::string msg;
};

TEST(Invariantes, CadaViolacaoDaSuaMensagem) {
  // Some cases show which check speaks first. Zeroing the channel's deposit also spoils the money
  // total, yet the channel's own rule is what gets reported. In the case with PrecoEtapa at 2^63,
  // three stages need 3 × 2^63 = 2^64 + 2^63, and the message prints just the low 64 bits,
  // 9223372036854775808.
  const Violacao casos[] = {
      {"unidade a mais", [](Estado& e) { e.conta(kA).Saldo++; }, "moeda não conserva: 1881 != emissão 1880"},
      {"unidade a menos", [](Estado& e) { e.Taxas--; }, "moeda não conserva: 1879 != emissão 1880"},
      {"caução presa conta", [](Estado& e) { e.Acordos.garante("a1")->CaucaoPresa = 0; },
       "moeda não conserva: 1830 != emissão 1880"},
      {"canal conta", [](Estado& e) { e.Canais.garante(teste::kCanalId)->Deposito = 0; },
       "reserva/pago/devolvido do canal não conservam valor"},
      {"soma estoura",
       [](Estado& e) {
         // This balance alone fills 64 bits, so adding any other amount overflows. That must give
         // its own error instead of a wrapped total being compared with Emissao.
         e.conta(kA).Saldo = UINT64_MAX;
         e.Emissao = UINT64_MAX;
       },
       "estouro na soma"},
      {"conta nula", [](Estado& e) { e.Contas.garante("nuv1zz") = std::nullopt; }, R"(contas["nuv1zz"] é nulo)"},
      {"acordo nulo", [](Estado& e) { e.Acordos.garante("a\"2") = std::nullopt; }, R"(acordos["a\"2"] é nulo)"},
      {"operador nulo", [](Estado& e) { e.Operadores.garante("w") = std::nullopt; }, R"(operadores["w"] é nulo)"},
      {"política nula", [](Estado& e) { e.PoliticasApps.garante("app") = std::nullopt; }, R"(politicas_apps["app"] é nulo)"},
      {"canal nulo", [](Estado& e) { e.Canais.garante("c0") = std::nullopt; }, R"(canais["c0"] é nulo)"},
      {"regra nula", [](Estado& e) { e.RegrasCanais.garante("r0") = std::nullopt; }, R"(regras_canais["r0"] é nulo)"},
      {"canal em outra chave", [](Estado& e) { e.Canais.garante(teste::kCanalId)->ID = "c2"; }, "chave do canal diverge"},
      {"regra em outra chave", [](Estado& e) { e.RegrasCanais.garante("r1")->Recurso = "r2"; }, "chave da regra diverge"},
      {"demanda fechada com depósito", [](Estado& e) { e.Demandas.garante("d1")->Estado = "coberta"; },
       "demanda d1 fechada com dinheiro preso"},
      {"sessão interna com preço",
       [](Estado& e) { e.Sessoes.garante("s2")->PrecoUnidade = 1; }, "sessão s2 viola a gratuidade da rede própria"},
      {"sessão interna com depósito", [](Estado& e) { e.Sessoes.garante("s2")->Deposito = 1; },
       "sessão s2 viola a gratuidade da rede própria"},
      {"sessão interna não marcada", [](Estado& e) { e.Sessoes.garante("s2")->Interno = false; },
       "sessão s2 viola a gratuidade da rede própria"},
      {"sessão externa marcada interna",
       [](Estado& e) {
         // s1 joins kA and kB, which are not own wallets, so the mark is false here. The case
         // above it covers the opposite mistake.
         auto& s = *e.Sessoes.garante("s1");
         s.Interno = true;
       },
       "sessão s1 viola a gratuidade da rede própria"},
      {"sessão fechada com depósito", [](Estado& e) { e.Sessoes.garante("s1")->Estado = "fechada"; },
       "sessão s1 fechada com dinheiro preso"},
      {"sessão paga errado", [](Estado& e) { e.Sessoes.garante("s1")->Usado = 5; }, "sessão s1: pago 12 != usado 5 × preço 3"},
      {"acordo entre carteiras próprias",
       [](Estado& e) {
         // Both sides have to be own wallets for this rule; its message points to a free session,
         // as s2 is.
         e.Acordos.garante("a1")->Comprador = kP1;
         e.Acordos.garante("a1")->Provedor = kP2;
       },
       "acordo a1 interno deve usar sessão gratuita"},
      {"acordo soma errada", [](Estado& e) { e.Acordos.garante("a1")->Etapas.push_back(Etapa{"pendente"}); },
       "acordo a1: pago 100 + devolvido 100 + preso 100 != 400"},
      {"acordo com produto acima de 64 bits", [](Estado& e) { e.Acordos.garante("a1")->PrecoEtapa = uint64_t(1) << 63; },
       "acordo a1: pago 100 + devolvido 100 + preso 100 != 9223372036854775808"},
      {"multa acima da caução", [](Estado& e) { e.Acordos.garante("a1")->Multa = 51; }, "acordo a1: multa maior que a caução"},
      {"etapas não batem",
       [](Estado& e) {
         // The failed stage becomes a paid one, so there are still three stages and the total of
         // 300 holds. What breaks is the split: two paid stages need 200, but Pago is 100.
         e.Acordos.garante("a1")->Etapas[1].Estado = "paga";
       },
       "acordo a1: etapas não batem com pago/devolvido"},
      {"acordo encerrado com dinheiro", [](Estado& e) { e.Acordos.garante("a1")->Estado = "encerrado"; },
       "acordo a1 fechado com dinheiro preso"},
      {"voto de validador no protocolo base",
       [](Estado& e) { e.Propostas.garante("p1")->VotosValidadores.garante("v") = VotoValidador{kB, "sim"}; },
       "proposta p1: apuração do piloto fora de seu protocolo"},
      {"apuração no protocolo base", [](Estado& e) { e.Propostas.garante("p1")->ApuracaoCreditos.emplace(); },
       "proposta p1: apuração do piloto fora de seu protocolo"},
      {"validadores sem poder",
       [](Estado& e) {
         // A set with entries whose powers add up to 0 is refused, also when 10 and -10 cancel
         // out. An empty set is a different case and passes.
         e.Validadores.garante("v") = 0;
         e.Validadores.garante("w") = 0;
       },
       "conjunto de validadores sem poder"},
      {"poder negativo compensa", [](Estado& e) { e.Validadores.garante("w") = -10; }, "conjunto de validadores sem poder"},
      {"domínio ausente", [](Estado& e) { e.DominioCanais.clear(); }, "domínio de canais ausente/inválido"},
      {"domínio maiúsculo", [](Estado& e) { e.DominioCanais = std::string(64, 'A'); },
       "domínio de canais ausente/inválido"},
      {"domínio curto", [](Estado& e) { e.DominioCanais = std::string(63, 'a'); }, "domínio de canais ausente/inválido"},
      {"própria sem conta", [](Estado& e) { e.RedePropria.garante(enderecoDe(9)) = true; },
       "identidade inválida na rede própria"},
      {"própria inválida",
       [](Estado& e) {
         // The account is created too, so the malformed address is the only fault left. The
         // previous case has a good address but no account.
         std::string x = "nuv1" + std::string(40, 'A');
         e.conta(x);
         e.RedePropria.garante(x) = true;
       },
       "identidade inválida na rede própria"},
      {"própria desmarcada", [](Estado& e) { e.RedePropria.garante(kP1) = false; }, "identidade inválida na rede própria"},
      {"altura negativa", [](Estado& e) { e.Altura = -1; }, "altura ou tempo negativo"},
      {"tempo negativo", [](Estado& e) { e.Tempo = -1; }, "altura ou tempo negativo"},
      {"ausências negativas", [](Estado& e) { e.Ausencias.garante("v") = -1; }, "contador de ausências inválido"},
      {"protocolo desconhecido", [](Estado& e) { e.Protocolo = 9; },
       "protocolo de estado 9 incompatível; migração automática não permitida"},
      {"protocolo 3", [](Estado& e) { e.Protocolo = 3; },
       "protocolo de estado 3 incompatível; migração automática não permitida"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Built anew for each case, so no damage carries over to the next one.
    Estado e = valido();
    c.muda(e);
    esperaErro(e, c.msg);
  }
}

TEST(Invariantes, PrimeiraViolacaoNaOrdem) {
  // Null entries come before the own wallets, which come before the money.
  Estado e = valido();
  // Faults are added from the last check to the first and never repaired, so each new message
  // proves that its check runs before the earlier ones. The wrong total from this line is hidden
  // at once by the absence counter.
  e.Taxas++;
  e.Ausencias.garante("v") = -1;
  esperaErro(e, "contador de ausências inválido");
  e.Contas.garante("nuv1zz") = std::nullopt;
  // Two maps now hold a null, and the accounts are reported before the demands.
  e.Demandas.garante("d0") = std::nullopt;
  esperaErro(e, R"(contas["nuv1zz"] é nulo)");
  // Key mismatches in channels are found even before null entries in other maps.
  e.Canais.garante(teste::kCanalId)->ID = "outro";
  esperaErro(e, "chave do canal diverge");
  e.Protocolo = 12;
  esperaErro(e, "protocolo de estado 12 incompatível; migração automática não permitida");
}

TEST(Invariantes, NuloLidoDoJson) {
  Estado e = valido();
  std::string j = JsonEstado(e);
  std::string alvo = "\"contas\":{";
  size_t pos = j.find(alvo);
  ASSERT_NE(pos, std::string::npos);
  // The entry goes right after the opening brace and ends in a comma, which is valid JSON only
  // because other accounts follow it.
  j.insert(pos + alvo.size(), "\"" + kA.substr(0, 43) + "\":null,");
  Estado lido;
  ASSERT_TRUE(LeEstado(j, lido).ok());
  completa(lido);
  esperaErro(lido, "contas[\"" + kA.substr(0, 43) + "\"] é nulo");
}

TEST(Invariantes, DominioSoApartirDaAltura1) {
  Estado e = valido();
  e.DominioCanais.clear();
  // Without a domain no channel text can be valid.
  e.Canais.clear();
  e.RegrasCanais.clear();
  // Takes out the 40 units that went away with the channel, so that the missing domain is the only
  // thing under test.
  e.Emissao -= 40;
  e.Altura = 0;
  EXPECT_TRUE(ConfereInvariantes(e).ok());
  e.Altura = 1;
  esperaErro(e, "domínio de canais ausente/inválido");
}

TEST(Invariantes, ConjuntoVazioDeValidadoresPassa) {
  Estado e = valido();
  e.Validadores.clear();
  EXPECT_TRUE(ConfereInvariantes(e).ok());
}

// A pilot state of a protocol from 5 to 7 that passes.
Estado piloto(uint64_t protocolo) {
  Estado e = valido();
  e.Protocolo = protocolo;
  e.ChainID = protocolo == 5 ? "nuv-governanca-piloto-1" : protocolo == 6 ? "nuv-economia-piloto-1" : "nuv-pioneiros-piloto-1";
  e.VersaoMinima = "0.7.0";
  // The proposal in vote carries the credit tally these protocols freeze.
  Proposta& p = *e.Propostas.altera("p1");
  p.CriadaEm = 0;
  // The window from 0 to 86400 contains the state's time of 1000, and PesoTotal matches the single
  // weight of 1000 given to kA below.
  p.FimVotacao = 86400;
  p.PesoTotal = 1000;
  ApuracaoCreditos& a = p.ApuracaoCreditos.emplace();
  a.Pesos.insere(kA, 1000);
  a.HashPesos = std::string(64, 'e');
  a.QuorumBP = 2000;
  a.AprovacaoBP = 6667;
  a.AtrasoSeg = 86400;
  // Rebuilds the channel, because the one from valido() names the network that was set before
  // ChainID changed.
  poeCanal(e);
  if (protocolo >= 6) {
    // A lock half released at the state's time 1000, and under protocol 7
    // a fund of 80 with its ledger; the ceiling is what was issued.
    EconomiaGenese& eco = e.Economia.emplace();
    // Of 100 units, 50 are released over the span from 0 to 2000. At time 1000 the schedule allows
    // 100 × 1000 / 2000 = 50, so 51 would be refused.
    eco.Bloqueios.insere(kL, BloqueioInicial{100, 50, 0, 2000});
    // Only the part still locked is added, since that is what the lock contributes to the money
    // total.
    e.Emissao += 50;
    if (protocolo == 7) {
      PioneirosGenese& pg = eco.Pioneiros.emplace();
      pg.Fundo = 80;
      pg.CarteiraVenda = kP1;
      // The ledger's balance has to agree with Fundo, yet the 80 units enter the total once.
      e.Pioneiros.emplace().Saldo = 80;
      e.Emissao += 80;
      e.conta(kP1).SemVoto = true;
    }
    // Comes last, so the ceiling takes in the lock and the fund: 1930 under protocol 6 and 2010
    // under protocol 7.
    eco.Teto = e.Emissao;
  }
  return e;
}

Estado producao() {
  Estado e = piloto(7);
  e.Protocolo = 8;
  e.ChainID = "nuv-mainnet-1";
  e.Params.QuorumBP = 0;
  e.Propostas.altera("p1")->ApuracaoCreditos->QuorumBP = 0;
  poeCanal(e);
  // The sale wallet must keep 40% of the ceiling.
  const uint64_t venda = e.Economia->Teto / 100 * 40;
  e.conta(kA).Saldo -= venda;
  e.conta(kP1).Saldo = venda;
  return e;
}

TEST(Invariantes, ConfiguracaoDosPilotos) {
  for (uint64_t p : {5, 6, 7}) {
    Status s = ConfereInvariantes(piloto(p));
    EXPECT_TRUE(s.ok()) << p << ": " << s.erro().texto;
  }
  Status s = ConfereInvariantes(producao());
  EXPECT_TRUE(s.ok()) << s.erro().texto;

  // Applied to piloto(5). The values sit just outside the limits: 499 and 10001 for the quorum,
  // 5000 and 10001 for approval, and one second over 30 days for the delay.
  const Violacao casos[] = {
      {"rede errada", [](Estado& e) { e.ChainID = "nuv-teste-1"; },
       "o protocolo 5 requer rede nuv-governanca-piloto-NOME e a mesma versão de app na gênese"},
      {"piso vazio", [](Estado& e) { e.VersaoMinima.clear(); }, "piso de versão do piloto inválido"},
      {"piso fora do formato", [](Estado& e) { e.VersaoMinima = "1.2"; }, "piso de versão do piloto inválido"},
      {"sha errado", [](Estado& e) { e.VersaoSha = std::string(64, 'A'); }, "piso de versão do piloto inválido"},
      {"atraso zero", [](Estado& e) { e.Params.AtrasoSeg = 0; }, "o piloto exige atraso positivo de até 30 dias"},
      {"atraso longo", [](Estado& e) { e.Params.AtrasoSeg = 2592001; }, "o piloto exige atraso positivo de até 30 dias"},
      {"quórum baixo", [](Estado& e) { e.Params.QuorumBP = 499; }, "limiares de governança do piloto inválidos"},
      {"quórum alto", [](Estado& e) { e.Params.QuorumBP = 10001; }, "limiares de governança do piloto inválidos"},
      {"aprovação por maioria simples", [](Estado& e) { e.Params.AprovacaoBP = 5000; },
       "limiares de governança do piloto inválidos"},
      {"aprovação acima de tudo", [](Estado& e) { e.Params.AprovacaoBP = 10001; },
       "limiares de governança do piloto inválidos"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Estado e = piloto(5);
    c.muda(e);
    esperaErro(e, c.msg);
  }

  Estado e = piloto(5);
  // Exactly 30 days (30 × 86400) is still allowed. p1 keeps its own delay of 86400, so an open
  // proposal need not follow a later change of the parameter.
  e.Params.AtrasoSeg = 2592000;
  e.VersaoSha = std::string(64, 'f');
  EXPECT_TRUE(ConfereInvariantes(e).ok());
}

TEST(Invariantes, QuorumZeroSoEmProducao) {
  Estado p5 = piloto(5);
  p5.Params.QuorumBP = 0;
  esperaErro(p5, "limiares de governança do piloto inválidos");
  Estado p8 = producao();
  p8.Params.QuorumBP = 0;
  Status s = ConfereInvariantes(p8);
  EXPECT_TRUE(s.ok()) << s.erro().texto;
  // Protocol 8 lifts the lower limit to zero but not below it.
  p8.Params.QuorumBP = -1;
  esperaErro(p8, "limiares de governança do piloto inválidos");
}

TEST(Invariantes, PilotoAceitaApuracaoEVotosDeValidador) {
  Estado e = piloto(5);
  // The same vote is an error under protocol 4. From protocol 5 on it is accepted, and the tally
  // turns from forbidden into required.
  e.Propostas.garante("p1")->VotosValidadores.garante("v") = VotoValidador{kB, "sim"};
  Status s = ConfereInvariantes(e);
  EXPECT_TRUE(s.ok()) << s.erro().texto;
  // A proposal of these protocols without its tally is refused.
  e.Propostas.garante("p1")->ApuracaoCreditos.reset();
  esperaErro(e, "proposta p1: parâmetros ou peso de abertura inválidos");
  e = piloto(5);
  EXPECT_TRUE(s.ok()) << s.erro().texto;
}

TEST(Invariantes, CarteiraDeVenda) {
  {
    Estado e = piloto(7);
    e.conta(kP1).SemVoto = false;
    esperaErro(e, "o estoque reservado para venda não pode votar");
  }
  {
    Estado e = piloto(7);
    // No account exists at this address, so there is nothing marked SemVoto and the same message
    // results.
    e.Economia->Pioneiros->CarteiraVenda = enderecoDe(9);
    esperaErro(e, "o estoque reservado para venda não pode votar");
  }
  {
    Estado e = producao();
    // Leaves 799 of the required 800. The unit goes to kA so that the money total still holds and
    // cannot be the reason for the refusal.
    e.conta(kP1).Saldo -= 1;
    e.conta(kA).Saldo += 1;
    esperaErro(e, "o estoque de venda permanece bloqueado até uma versão com liquidação verificada");
  }
  {
    // Under protocol 7 the balance is not held.
    Estado e = piloto(7);
    ASSERT_EQ(e.Saldo(kP1), 0u);
    EXPECT_TRUE(ConfereInvariantes(e).ok());
  }
}

TEST(Invariantes, BloqueiosEFundoContamNaMoeda) {
  // The total for piloto(7) is 1880 + 50 locked + 80 in the fund = 2010. Without the lock it falls
  // to 1960.
  const Violacao casos[] = {
      {"bloqueio sumido", [](Estado& e) { e.Economia->Bloqueios.apaga(kL); }, "moeda não conserva: 1960 != emissão 2010"},
      {"fundo some com o teto",
       [](Estado& e) {
         // Both sides drop together; lowering only one would break the ledger check instead of the
         // total.
         e.Economia->Pioneiros->Fundo--;
         e.Pioneiros->Saldo--;
       },
       "moeda não conserva: 2009 != emissão 2010"},
      {"liberado fora do calendário", [](Estado& e) { e.Economia->Bloqueios.altera(kL).Liberado = 51; },
       "liberação fora do calendário: " + kL},
      {"livro do fundo sumido", [](Estado& e) { e.Pioneiros.reset(); }, "livro de pioneiros inválido"},
      {"economia fora do protocolo", [](Estado& e) { e.Protocolo = 4; }, "economia de gênese fora do protocolo de economia"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Estado e = piloto(7);
    c.muda(e);
    esperaErro(e, c.msg);
  }
}

TEST(Invariantes, ConfereNaoNulosPrimeiraChaveEmOrdem) {
  // The nulls are b and c, and the first in key order is named. The filled entry a comes before
  // them and does not stop the search.
  Mapa<std::optional<Registro>> m;
  m.garante("b") = std::nullopt;
  m.garante("a") = Registro{};
  m.garante("c") = std::nullopt;
  Status s = confereNaoNulos("registros", m);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.erro().texto, R"(registros["b"] é nulo)");
  m.apaga("b");
  m.apaga("c");
  EXPECT_TRUE(confereNaoNulos("registros", m).ok());
}

}  // namespace
}  // namespace nuv
