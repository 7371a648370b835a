/*
 * Runs path queries against states built by hand and compares the reply's code, log, value and
 * height with exact expectations. A path is first split into segments. A shape that matches
 * nothing gives code 404 with height 0, while a recognised path with a missing record or a bad
 * argument gives code 9 with the state's own height. Successful replies carry JSON compared as
 * text, so key order, list order and omitted fields are part of what is checked. Each test owns
 * its state and edits it directly, without running transactions, so ids, deposits and times must
 * be set consistently by the test itself.
 */
#include "app/aplicacao/consultas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/base/json/escrita.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::EstadoTeste;
using teste::enderecoDe;

// Three distinct wallets. Their byte order is not assumed: the test that needs them sorted uses
// min and max.
const std::string kA = enderecoDe(1), kB = enderecoDe(2), kP = enderecoDe(3);

// Slashes are stripped from both ends only, and an empty inner segment is kept. "registro//x"
// therefore has three segments, and a path of nothing but slashes still yields one empty segment,
// not an empty list.
TEST(Consulta, SegmentosDoCaminho) {
  struct Caso {
    const char* caminho;
    std::vector<std::string_view> segmentos;
  };
  const Caso casos[] = {
      {"estado", {"estado"}},
      {"/estado/", {"estado"}},
      {"///estado///", {"estado"}},
      {"", {""}},
      {"///", {""}},
      {"conta/x", {"conta", "x"}},
      {"registro//x", {"registro", "", "x"}},
      {"/a/b/c/", {"a", "b", "c"}},
      {"a%2Fb/C", {"a%2Fb", "C"}},  // verbatim: no decoding, no case change
  };
  for (const auto& c : casos) EXPECT_EQ(SegmentosConsulta(c.caminho), c.segmentos) << c.caminho;
}

TEST(Consulta, CaminhoSemLinhaDa404SemAltura) {
  Estado e = EstadoTeste().altura(42).estado();
  // Covers an empty path, an unknown word, a difference in letter case only, and known words with
  // too few or too many segments. All share one message, and height 0 tells them apart from the
  // code 9 replies, which report the state's height.
  for (const char* caminho : {"", "/", "///", "nada", "Estado", "estado/x", "conta", "conta/a/b", "registro/a",
                              "registros", "registros/a/b", "parametros/x", "validadores/x"}) {
    motor::RespostaQuery r = Consulta(e, caminho);
    EXPECT_EQ(r.codigo, 404u) << caminho;
    EXPECT_EQ(r.log, "consulta desconhecida") << caminho;
    EXPECT_TRUE(r.valor.empty()) << caminho;
    EXPECT_EQ(r.altura, 0) << caminho;
  }
}

TEST(Consulta, BarrasEmVoltaNaoMudamAResposta) {
  Estado e = EstadoTeste().altura(3).saldo(kA, 5).estado();
  for (const char* base : {"estado", "parametros", "validadores"}) {
    // The doubled leading slash and the trailing one disappear in the split, so both spellings
    // reach the same query and must give byte-identical JSON.
    motor::RespostaQuery r1 = Consulta(e, base), r2 = Consulta(e, std::string("//") + base + "/");
    EXPECT_EQ(r1.codigo, 0u) << base;
    EXPECT_EQ(r1.valor, r2.valor) << base;
    EXPECT_EQ(r2.altura, 3) << base;
  }
}

TEST(Consulta, ContaInexistenteEhZerada) {
  Estado e = EstadoTeste().altura(7).saldo(kA, 5).estado();
  // Only kA has a balance, so this asks about an account that was not set up. The answer is a
  // success with zeros, 50 points on both sides and a null "rep", and not a code 9 reply.
  motor::RespostaQuery r = Consulta(e, "conta/" + kB);
  EXPECT_EQ(r.codigo, 0u);
  EXPECT_EQ(r.altura, 7);
  EXPECT_EQ(r.valor, R"({"endereco":")" + kB +
                         R"(","nonce":0,"peso_voto":0,"pontos_comprador":50,"pontos_provedor":50,"propria":false,)"
                         R"("rep":null,"saldo":0,"sem_voto":false,"ultimo":0})");
  // No address check: the segment is answered verbatim.
  r = Consulta(e, "conta/<x>");
  EXPECT_EQ(r.codigo, 0u);
  EXPECT_NE(r.valor.find(R"("endereco":"\u003cx\u003e")"), std::string::npos);
}

TEST(Consulta, ContaComReputacaoEPeso) {
  Estado e = EstadoTeste().protocolo(5).tempo(100).saldo(kA, 900).propria(kA).estado();
  // This reference stays in use across the later queries, so each change made through it shows up
  // in the next reply.
  Conta& c = e.conta(kA);
  c.Nonce = 4;
  c.Ultimo = 99;
  c.Rep.emplace();
  // These counts lead to 99 provider points and 33 buyer points in the reply, against 50 for an
  // account with no history. The two sides are scored separately from one "rep" object.
  c.Rep->PagasProv = 98;
  c.Rep->ContestComp = 1;
  c.Rep->Parceiros = {kB};
  motor::RespostaQuery r = Consulta(e, "conta/" + kA);
  // Counters left at zero are dropped from "rep", so it shows just the three fields set above. At
  // protocol 5 the voting weight equals the balance, 900.
  EXPECT_EQ(r.valor, R"({"endereco":")" + kA +
                         R"(","nonce":4,"peso_voto":900,"pontos_comprador":33,"pontos_provedor":99,"propria":true,)"
                         R"("rep":{"pagas_prov":98,"contest_comp":1,"parceiros":[")" +
                         kB + R"("]},"saldo":900,"sem_voto":false,"ultimo":99})");

  // Giving up the vote zeroes the weight although the balance is still 900.
  c.SemVoto = true;
  r = Consulta(e, "conta/" + kA);
  EXPECT_NE(r.valor.find(R"("peso_voto":0,)"), std::string::npos);
  EXPECT_NE(r.valor.find(R"("sem_voto":true,)"), std::string::npos);

  // Under the base protocol the weight is the recent usage, not the balance.
  c.SemVoto = false;
  e.Protocolo = 4;
  c.UsoP = 0;
  // The weight becomes 12 while the balance stays 900, which shows that the protocol number
  // selects the formula.
  c.UsoAtual = 12;
  r = Consulta(e, "conta/" + kA);
  EXPECT_NE(r.valor.find(R"("peso_voto":12,)"), std::string::npos);
}

// Builds one state with open and closed examples of each kind, then checks every figure of the
// summary. Deposits are small and distinct, so a kind left out of a sum, or counted twice, changes
// the total by a recognisable amount.
TEST(Consulta, ResumoDoEstado) {
  // The balances 30 and 70 give both "livres":100 and, at protocol 5, "peso_total_voto":100. The
  // own wallets are declared with kB first, so the reply's order cannot come from the order of
  // these calls.
  Estado e = EstadoTeste("nuv-x").altura(9).tempo(50).saldo(kB, 30).saldo(kA, 70).propria(kB).propria(kA)
                 .validador("v1", 3).validador("v2", 4).estado();
  e.Protocolo = 5;
  e.Emissao = 1234;
  e.Taxas = 11;
  e.TaxaAtual = 1500;
  e.DominioCanais = "dd";
  e.VersaoMinima = "0.7.0";
  // One local is edited and stored again for each agreement, so a field that is not reset carries
  // over. CaucaoPresa is cleared for a2 and is still 0 in a3, which is why a3 adds only its
  // deposit of 1.
  Acordo a;
  a.Estado = "ativo";
  a.Deposito = 5;
  a.CaucaoPresa = 6;
  e.Acordos.garante("a1") = a;
  a.Estado = "encerrado";
  a.Deposito = 0;
  a.CaucaoPresa = 0;
  e.Acordos.garante("a2") = a;
  a.Estado = "proposto";
  // "ativo" and "proposto" count as open and "encerrado" does not, hence 3 agreements of which 2
  // are open.
  a.Deposito = 1;
  e.Acordos.garante("a3") = a;
  Registro reg;
  // This takes 5 bytes in UTF-8, two for each accented letter and one for the "o". With the 3
  // bytes of "abc" the summary must report "bytes_registros":8.
  reg.Dados = "ção";  // bytes, not characters
  e.Registros.garante("x/1") = reg;
  reg.Dados = "abc";
  e.Registros.garante("x/2") = reg;
  Canal c;
  c.Estado = "fechado";
  e.Canais.garante("c1") = c;
  // A channel that is closing still counts as active and still holds its deposit. Only the closed
  // one is left out, so 2 channels give 1 active.
  c.Estado = "fechando";
  c.Deposito = 7;
  e.Canais.garante("c2") = c;
  Demanda d;
  d.Estado = "aberta";
  d.Deposito = 8;
  e.Demandas.garante("d1") = d;
  d.Estado = "coberta";
  d.Deposito = 0;
  e.Demandas.garante("d2") = d;
  Proposta p;
  p.Estado = "votacao";
  p.Deposito = 9;
  e.Propostas.garante("p1") = p;
  p.Estado = "aprovada";
  p.Deposito = 0;
  e.Propostas.garante("p2") = p;
  Sessao s;
  s.Estado = "aberta";
  s.Deposito = 10;
  e.Sessoes.garante("s1") = s;
  // A closing session counts as open like "aberta" does, while "fechada" does not, so three
  // sessions give "sessoes_abertas":2.
  s.Estado = "fechando";
  s.Deposito = 0;
  e.Sessoes.garante("s2") = s;
  s.Estado = "fechada";
  e.Sessoes.garante("s3") = s;
  Recurso rec;
  // The amounts received by the resources add up to "pago_por_uso": 13 + 14 = 27.
  rec.Recebido = 13;
  e.Recursos.garante("r1") = rec;
  rec.Recebido = 14;
  e.Recursos.garante("r2") = rec;
  e.Grupos.garante("g1") = Grupo{};
  e.PoliticasApps.garante("app") = PoliticaApp{};
  e.RegrasCanais.garante("r1") = RegraCanal{};
  Operador o;
  o.Caucao = 20;
  e.Operadores.garante("v1") = o;
  e.Pioneiros.emplace().Saldo = 100;
  // Of the 50 in this lock 20 no longer count, so it contributes 30 to the locked total.
  e.Economia.emplace().Bloqueios.garante("l") = BloqueioInicial{50, 20, 0, 0};

  // The list of own wallets comes out sorted by address, so the expected text is built from min
  // and max.
  const std::string proprias = "[\"" + std::min(kA, kB) + "\",\"" + std::max(kA, kB) + "\"]";
  // In order: pioneer balance, what is left of the initial lock, a1's bond and deposit, a3's
  // deposit, then proposal p1, demand d1, session s1, channel c2 and the operator's bond. The sum
  // is 196.
  const uint64_t presos = 100 + 30 + (6 + 5) + 1 + 9 + 8 + 10 + 7 + 20;
  motor::RespostaQuery r = Consulta(e, "estado");
  ASSERT_EQ(r.codigo, 0u);
  EXPECT_EQ(r.altura, 9);
  // The keys are in byte order, unlike those of single records. "tamanho_estado" must equal the
  // length of the state's own JSON, so it is computed here from the same unchanged state. The
  // current fee of 1500 appears beside the base of 1000 without replacing it.
  EXPECT_EQ(r.valor,
            R"({"acordos":3,"acordos_abertos":2,"altura":9,"bytes_registros":8,"canais":2,"canais_ativos":1,"contas":2,)"
            R"("contas_proprias":)" + proprias +
                R"(,"demandas_abertas":1,"dominio_canais":"dd","emissao":1234,"grupos":1,"livres":100,)"
                R"("pago_por_uso":27,"peso_total_voto":100,)"
                R"("politica":{"pagamentos_terceiros":true,"uso_interno_gratis":true},"politicas_apps":1,"presos":)" +
                std::to_string(presos) +
                R"(,"propostas_em_votacao":1,"protocolo":5,"recursos_registrados":2,"rede":"nuv-x","registros":2,)"
                R"("regras_canais":1,"sessoes_abertas":2,"tamanho_estado":)" +
                std::to_string(JsonEstado(e).size()) +
                R"(,"taxa_base":1000,"taxa_por_transacao":1500,"taxas":11,"tempo":50,"unidade":1000000,)"
                R"("validadores":2,"versao":"0.7.0","versao_minima":"0.7.0"})");
}

// A state fresh from NovoEstado must print an empty list, not null, for the own wallets, and
// charge the base fee of 1000 when no current fee has been set by the test.
TEST(Consulta, ResumoDeEstadoNovo) {
  Estado e = NovoEstado("nuv-teste-1");
  motor::RespostaQuery r = Consulta(e, "estado");
  ASSERT_EQ(r.codigo, 0u);
  EXPECT_NE(r.valor.find(R"("contas_proprias":[],)"), std::string::npos);
  EXPECT_NE(r.valor.find(R"("taxa_por_transacao":1000,)"), std::string::npos);
  // The closing brace is part of the search because this key is the last one in the object.
  EXPECT_NE(r.valor.find(R"("versao_minima":""})"), std::string::npos);
}

TEST(Consulta, ParametrosEValidadores) {
  Estado e = EstadoTeste().altura(2).estado();
  e.Params.MaxAusencias = 5;
  motor::RespostaQuery r = Consulta(e, "parametros");
  EXPECT_EQ(r.codigo, 0u);
  EXPECT_EQ(r.valor, json::paraJson(e.Params));
  // Comparing with paraJson alone would also pass if both sides lost the field, so the changed
  // value is looked for by name.
  EXPECT_NE(r.valor.find(R"("max_ausencias":5)"), std::string::npos);

  r = Consulta(e, "validadores");
  EXPECT_EQ(r.valor, "{}");
  // A map flagged as null must still be answered as an empty object. The entries added afterwards
  // have to appear, so the flag cannot hide them.
  e.Validadores.nulo = true;
  EXPECT_EQ(Consulta(e, "validadores").valor, "{}");
  // Inserted in reverse, so the expected output shows that keys are sorted and not listed in
  // insertion order.
  e.Validadores.garante("b") = 2;
  e.Validadores.garante("a") = 1;
  EXPECT_EQ(Consulta(e, "validadores").valor, R"({"a":1,"b":2})");
}

// Stores records under "owner/key", the same joined form that the lookups need. Each test starts
// from a fresh copy, because GoogleTest builds a new fixture object per test.
struct RegistrosConsultaTest : ::testing::Test {
  Estado e = EstadoTeste().altura(6).estado();
  void grava(const std::string& dono, const std::string& chave, int64_t expira) {
    Registro r;
    r.Dono = dono;
    r.Chave = chave;
    r.Dados = "d-" + chave;
    r.Expira = expira;
    e.Registros.garante(dono + "/" + chave) = r;
  }
  void SetUp() override {
    // The keys go in out of order and another owner's record sits between them, so the listing has
    // to sort and filter to pass.
    grava(kA, "b", 0);
    grava(kA, "a.2", 5);
    grava(kB, "z", 0);
    grava(kA, "a", 0);
  }
};

TEST_F(RegistrosConsultaTest, RegistroPorDonoEChave) {
  motor::RespostaQuery r = Consulta(e, "registro/" + kA + "/a.2");
  EXPECT_EQ(r.codigo, 0u);
  EXPECT_EQ(r.altura, 6);
  // Record fields follow a fixed order, not the alphabet, and zero values of "criado" and "pago"
  // are printed.
  EXPECT_EQ(r.valor, R"({"dono":")" + kA + R"(","chave":"a.2","dados":"d-a.2","criado":0,"expira":5,"pago":0})");

  // A key nobody has, a key that exists only under the other owner, and an empty owner. The last
  // has the right number of segments, so it gets code 9 and not 404. Its explicit std::string
  // gives the braced list a single element type, which the loop needs.
  for (std::string caminho : {"registro/" + kA + "/c", "registro/" + kB + "/a", std::string("registro//a")}) {
    r = Consulta(e, caminho);
    EXPECT_EQ(r.codigo, 9u) << caminho;
    EXPECT_EQ(r.log, "registro não existe (ou venceu)") << caminho;
    EXPECT_TRUE(r.valor.empty()) << caminho;
    EXPECT_EQ(r.altura, 6) << caminho;
  }
}

TEST_F(RegistrosConsultaTest, RegistrosDeUmDonoEmOrdemDeChave) {
  motor::RespostaQuery r = Consulta(e, "registros/" + kA);
  EXPECT_EQ(r.codigo, 0u);
  std::string esperado = "[";
  for (const char* k : {"a", "a.2", "b"}) {
    if (esperado.size() > 1) esperado += ",";
    // The lookup with garante relies on the fixture having stored these keys, since the result is
    // dereferenced straight away.
    esperado += json::paraJson(*e.Registros.garante(kA + "/" + k));
  }
  esperado += "]";
  EXPECT_EQ(r.valor, esperado);
  // An owner without records gets an empty list, unlike the lookup of a single missing record,
  // which is an error.
  EXPECT_EQ(Consulta(e, "registros/" + kP).valor, "[]");
}

// A small marketplace with one record of every kind that a path reads.
struct MercadoConsultaTest : ::testing::Test {
  Estado e = EstadoTeste().altura(9).tempo(1000).estado();

  // Puts a default-constructed record in the slot for `id` and returns a reference for filling it
  // in. The record's own ID is not set here, so callers that want it in the JSON must assign it as
  // well as pass the key.
  template <class T>
  T& poe(Mapa<std::optional<T>>& mapa, const std::string& id) {
    auto& v = mapa.garante(id);
    v.emplace();
    return *v;
  }
  void SetUp() override {
    Recurso& r = poe(e.Recursos, "r1");
    r.ID = "r1";
    r.Dono = kP;
    r.Unidade = "min";
    r.PrecoUnidade = 30;
    r.Visibilidade = "publico";
    // Later than the state's time of 1000, so both resources can be quoted until a test moves the
    // date back.
    r.Expira = 5000;
    Recurso& rg = poe(e.Recursos, "r2");
    // Copies r1 first and then overrides what differs. The reference to r1 is read after r2 was
    // inserted, so this depends on the map keeping earlier references valid.
    rg = r;
    rg.ID = "r2";
    rg.Visibilidade = "grupo";
    rg.Grupo = "g1";
    rg.PrecoGrupo = 7;
    Grupo& g = poe(e.Grupos, "g1");
    g.ID = "g1";
    g.Dono = kP;
    g.Membros.garante(kP) = "dono";
    g.Membros.garante(kA) = "membro";
    g.Convites.garante(kB) = 10;  // expired, not yet removed
    Sessao& s = poe(e.Sessoes, "s1");
    s.ID = "s1";
    s.Consumidor = kA;
    s.Provedor = kP;
    // The meter is neither the consumer nor the provider, which lets a test tell the three roles
    // apart.
    s.Medidor = enderecoDe(9);
    s.Estado = "aberta";
    Demanda& d = poe(e.Demandas, "d1");
    d.ID = "d1";
    Acordo& a = poe(e.Acordos, "a1");
    a.ID = "a1";
    a.Comprador = kA;
    a.Provedor = kP;
    Proposta& pr = poe(e.Propostas, "p1");
    pr.ID = "p1";
    Canal& c = poe(e.Canais, "c1");
    c.ID = "c1";
    c.Consumidor = kA;
    c.Provedor = kP;
    RegraCanal& rc = poe(e.RegrasCanais, "r1");
    rc.Dono = kP;
    PoliticaApp& pa = poe(e.PoliticasApps, "app.um");
    pa.AppID = "app.um";
    pa.Dono = kA;
  }
};

// Every path that reads one record: present, missing, and a malformed
// argument where the path checks one.
TEST_F(MercadoConsultaTest, RegistroPresenteAusenteEInvalido) {
  struct Caso {
    std::string presente;
    // Left empty when the body is not compared, as for the price path, whose reply is a computed
    // quote and not a stored record.
    std::string esperado;
    std::string ausente;
    const char* mensagem;
  };
  // The expected texts are taken from the state before any query runs, and each missing id has the
  // same path shape as the present one, so the failure comes from the lookup and not from path
  // matching.
  const Caso casos[] = {
      {"recurso/r1", json::paraJson(*e.Recursos.at("r1")), "recurso/r9", "recurso não registrado (ou o registro venceu)"},
      {"grupo/g1", json::paraJson(*e.Grupos.at("g1")), "grupo/g9", "grupo não existe"},
      {"sessao/s1", json::paraJson(*e.Sessoes.at("s1")), "sessao/s9", "sessão não existe (ou já saiu da memória)"},
      {"demanda/d1", json::paraJson(*e.Demandas.at("d1")), "demanda/d9", "demanda não existe (ou já saiu da memória)"},
      {"acordo/a1", json::paraJson(*e.Acordos.at("a1")), "acordo/a9", "acordo não existe (ou já saiu da memória)"},
      {"proposta/p1", json::paraJson(*e.Propostas.at("p1")), "proposta/p9", "proposta não existe"},
      {"canal/c1", json::paraJson(*e.Canais.at("c1")), "canal/c9", "canal inexistente"},
      {"regra_canal/r1", json::paraJson(*e.RegrasCanais.at("r1")), "regra_canal/r9", "regra de canal inexistente"},
      {"politica_app/app.um", json::paraJson(*e.PoliticasApps.at("app.um")), "politica_app/app.dois",
       "política de app inexistente"},
      {"preco/r1/" + kA, "", "preco/r9/" + kA, "recurso ou consumidor inválido"},
  };
  for (const auto& c : casos) {
    motor::RespostaQuery r = Consulta(e, c.presente);
    EXPECT_EQ(r.codigo, 0u) << c.presente;
    EXPECT_EQ(r.altura, 9) << c.presente;
    if (!c.esperado.empty()) {
      EXPECT_EQ(r.valor, c.esperado) << c.presente;
    }
    r = Consulta(e, c.ausente);
    EXPECT_EQ(r.codigo, 9u) << c.ausente;
    EXPECT_EQ(r.log, c.mensagem) << c.ausente;
    EXPECT_TRUE(r.valor.empty()) << c.ausente;
    EXPECT_EQ(r.altura, 9) << c.ausente;
  }
  // These have the right shape but a bad argument: a malformed wallet, a wallet cut to 20
  // characters, and a well-formed wallet refused by group g1. kB holds only an invitation there,
  // which does not entitle it to the group's resource.
  const std::pair<std::string, const char*> invalidos[] = {
      {"politicas_app/nuv1xyz", "carteira inválida"},
      {"canais/" + kA.substr(0, 20), "carteira inválida"},
      {"preco/r1/nuv1xyz", "recurso ou consumidor inválido"},
      {"preco/r2/" + kB, "consumidor não autorizado no grupo"},
  };
  for (const auto& [caminho, mensagem] : invalidos) {
    motor::RespostaQuery r = Consulta(e, caminho);
    EXPECT_EQ(r.codigo, 9u) << caminho;
    EXPECT_EQ(r.log, mensagem) << caminho;
  }
  // An expired resource cannot be quoted.
  e.Recursos.altera("r1")->Expira = 999;
  EXPECT_EQ(Consulta(e, "preco/r1/" + kA).log, "recurso ou consumidor inválido");
  // Wrong segment counts are unmatched.
  for (const char* caminho : {"recurso//r1", "preco/r1", "canal", "sessoes", "grupos/a/b", "proposta/p1/x"})
    EXPECT_EQ(Consulta(e, caminho).codigo, 404u) << caminho;
}

TEST_F(MercadoConsultaTest, ListasPorEndereco) {
  // Joins the given JSON texts as the reply does. A length above 1 means something already follows
  // the opening bracket, so a comma is due.
  auto lista = [&](std::initializer_list<std::string> json) {
    std::string s = "[";
    for (const auto& j : json) s += (s.size() > 1 ? "," : "") + j;
    return s + "]";
  };
  const std::string r1 = json::paraJson(*e.Recursos.at("r1")), r2 = json::paraJson(*e.Recursos.at("r2"));
  EXPECT_EQ(Consulta(e, "recursos").valor, lista({r1, r2}));
  EXPECT_EQ(Consulta(e, "/recursos/").valor, lista({r1, r2}));
  // Segments after the address are ignored here and for "acordos" below, whereas "grupos/a/b" is a
  // 404.
  EXPECT_EQ(Consulta(e, "recursos/" + kP + "/ignorado/tambem").valor, lista({r1, r2}));
  EXPECT_EQ(Consulta(e, "recursos/" + kA).valor, "[]");
  // The meter sees the session it meters; an expired invitation still lists the group.
  const std::string s1 = json::paraJson(*e.Sessoes.at("s1"));
  EXPECT_EQ(Consulta(e, "sessoes/" + enderecoDe(9)).valor, lista({s1}));
  EXPECT_EQ(Consulta(e, "sessoes/" + kB).valor, "[]");
  const std::string g1 = json::paraJson(*e.Grupos.at("g1"));
  // kB is not a member. Its invitation ran out at 10, long before the state's time of 1000, but
  // counts for as long as it is stored.
  EXPECT_EQ(Consulta(e, "grupos/" + kB).valor, lista({g1}));
  EXPECT_EQ(Consulta(e, "grupos/" + kA).valor, lista({g1}));
  EXPECT_EQ(Consulta(e, "grupos/" + enderecoDe(9)).valor, "[]");
  EXPECT_EQ(Consulta(e, "canais/" + kP).valor, lista({json::paraJson(*e.Canais.at("c1"))}));
  EXPECT_EQ(Consulta(e, "politicas_app/" + kA).valor, lista({json::paraJson(*e.PoliticasApps.at("app.um"))}));
  EXPECT_EQ(Consulta(e, "politicas_app/" + kP).valor, "[]");
  EXPECT_EQ(Consulta(e, "acordos/" + kA + "/x").valor, lista({json::paraJson(*e.Acordos.at("a1"))}));
}

TEST_F(MercadoConsultaTest, MaisNovosPrimeiroECorteDosAcordos) {
  for (int i = 2; i <= 10; ++i) {
    std::string id = "d" + std::to_string(i);
    poe(e.Demandas, id).ID = id;
  }
  motor::RespostaQuery r = Consulta(e, "demandas");
  // d10 first although "d10" < "d9" in byte order.
  EXPECT_EQ(r.valor.find(R"("id":"d10")"), r.valor.find(R"("id":"d)"));
  EXPECT_LT(r.valor.find(R"("id":"d10")"), r.valor.find(R"("id":"d9")"));

  // With a1 from the fixture this makes 250 agreements. The 200 highest numbers are a51 to a250,
  // so a51 must be present and a50 absent.
  for (int i = 2; i <= 250; ++i) {
    std::string id = "a" + std::to_string(i);
    Acordo& a = poe(e.Acordos, id);
    a.ID = id;
    a.Comprador = kB;
  }
  std::string todos = Consulta(e, "acordos").valor;
  EXPECT_EQ(todos.find(R"("id":"a250")"), todos.find(R"("id":"a)"));
  EXPECT_NE(todos.find(R"("id":"a51")"), std::string::npos);
  EXPECT_EQ(todos.find(R"("id":"a50")"), std::string::npos);  // cut to the 200 highest
  size_t n = 0;
  // Counts the ids by searching again from one character past the previous match.
  for (size_t i = todos.find(R"("id":)"); i != std::string::npos; i = todos.find(R"("id":)", i + 1)) ++n;
  EXPECT_EQ(n, 200u);
  std::string deB = Consulta(e, "acordos/" + kB).valor;
  // a1 is between kA and kP, so it has no place in kB's list.
  EXPECT_EQ(deB.find(R"("id":"a1")"), std::string::npos);
  EXPECT_EQ(deB.find(R"("id":"a250")"), deB.find(R"("id":"a)"));
}

TEST_F(MercadoConsultaTest, PrecoGratisPropriaEGrupo) {
  auto preco = [&](const std::string& caminho) { return Consulta(e, caminho).valor; };
  EXPECT_EQ(preco("preco/r1/" + kA), R"({"consumidor":")" + kA +
                                         R"(","interno":false,"preco_externo":30,"preco_unidade":30,"provedor":")" + kP +
                                         R"(","recurso":"r1","unidade":"min"})");
  // A group member pays the group price.
  EXPECT_NE(preco("preco/r2/" + kA).find(R"("preco_externo":7,"preco_unidade":7)"), std::string::npos);
  // Own wallets: nothing inside, the outside price still shown.
  e.RedePropria.garante(kA) = true;
  e.RedePropria.garante(kP) = true;
  EXPECT_NE(preco("preco/r1/" + kA).find(R"("interno":true,"preco_externo":30,"preco_unidade":0)"),
            std::string::npos);
  e.Recursos.altera("r1")->ModoPreco = "gratis";
  // The own wallets are cleared so that the zero price can come only from the resource being free.
  // In that case the outside price is zero too.
  e.RedePropria.clear();
  EXPECT_NE(preco("preco/r1/" + kA).find(R"("preco_externo":0,"preco_unidade":0)"), std::string::npos);
}

// Validators are listed first, in key order, with an operator only where one is bound. Operators
// whose validator is not in the set follow, with power 0 and no absence count. v0 sorts before vA
// yet comes last, which shows that the two groups are not merged.
TEST(Consulta, OperadoresEmDuasPassagens) {
  Estado e = EstadoTeste().validador("vB", 10).validador("vA", 5).estado();
  e.Ausencias.garante("vB") = 3;
  Operador op;
  op.Endereco = kA;
  op.Caucao = 70;
  e.Operadores.garante("vB") = op;
  op.Endereco = kB;
  e.Operadores.garante("v0") = op;  // bound, not a validator (any more)
  motor::RespostaQuery r = Consulta(e, "operadores");
  ASSERT_EQ(r.codigo, 0u);
  // The three limits at the top were not set by this test, so these are the values reported in
  // that case. The assignments further down must replace them.
  EXPECT_EQ(r.valor, R"({"caucao_exigida":50000000,"max_ausencias":8640,"multa_ausencia_bp":1000,"validadores":[)"
                     R"({"ausencias":0,"poder":5,"validador":"vA"},)"
                     R"({"ausencias":3,"operador":)" + json::paraJson(*e.Operadores.at("vB")) +
                         R"(,"poder":10,"validador":"vB"},)"
                         R"({"operador":)" + json::paraJson(*e.Operadores.at("v0")) +
                         R"(,"poder":0,"validador":"v0"}]})");
  e.Params.CaucaoValidador = 9;
  e.Params.MaxAusencias = 2;
  e.Params.MultaAusenciaBP = 30;
  // rfind with position 0 can match only at the start, so this is a prefix test that ignores the
  // validator list.
  EXPECT_EQ(Consulta(e, "operadores").valor.rfind(R"({"caucao_exigida":9,"max_ausencias":2,"multa_ausencia_bp":30,)", 0),
            0u);
}

TEST(Consulta, EconomiaEIncentivosSoQuandoExistem) {
  Estado e = EstadoTeste().altura(4).estado();
  // Until the optional part of the state exists, these paths are answered as unknown, even with an
  // argument that would otherwise be rejected as a bad address.
  for (const char* caminho : {"economia", "incentivos", "incentivos/x"}) EXPECT_EQ(Consulta(e, caminho).codigo, 404u);
  e.Economia.emplace();
  motor::RespostaQuery r = Consulta(e, "economia");
  EXPECT_EQ(r.codigo, 0u);
  EXPECT_EQ(r.valor, json::paraJson(*e.Economia));
  e.Pioneiros.emplace();
  // The same kind of path now passes matching, so the malformed address gets its own message with
  // code 9.
  r = Consulta(e, "incentivos/nuv1zz");
  EXPECT_EQ(r.codigo, 9u);
  EXPECT_EQ(r.log, "endereço de pioneiro inválido");
  EXPECT_EQ(Consulta(e, "incentivos").codigo, 0u);
}

}  // namespace
}  // namespace nuv
