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

const std::string kA = enderecoDe(1), kB = enderecoDe(2), kP = enderecoDe(3);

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
    motor::RespostaQuery r1 = Consulta(e, base), r2 = Consulta(e, std::string("//") + base + "/");
    EXPECT_EQ(r1.codigo, 0u) << base;
    EXPECT_EQ(r1.valor, r2.valor) << base;
    EXPECT_EQ(r2.altura, 3) << base;
  }
}

TEST(Consulta, ContaInexistenteEhZerada) {
  Estado e = EstadoTeste().altura(7).saldo(kA, 5).estado();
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
  Conta& c = e.conta(kA);
  c.Nonce = 4;
  c.Ultimo = 99;
  c.Rep.emplace();
  c.Rep->PagasProv = 98;
  c.Rep->ContestComp = 1;
  c.Rep->Parceiros = {kB};
  motor::RespostaQuery r = Consulta(e, "conta/" + kA);
  EXPECT_EQ(r.valor, R"({"endereco":")" + kA +
                         R"(","nonce":4,"peso_voto":900,"pontos_comprador":33,"pontos_provedor":99,"propria":true,)"
                         R"("rep":{"pagas_prov":98,"contest_comp":1,"parceiros":[")" +
                         kB + R"("]},"saldo":900,"sem_voto":false,"ultimo":99})");

  c.SemVoto = true;
  r = Consulta(e, "conta/" + kA);
  EXPECT_NE(r.valor.find(R"("peso_voto":0,)"), std::string::npos);
  EXPECT_NE(r.valor.find(R"("sem_voto":true,)"), std::string::npos);

  // Under the base protocol the weight is the recent usage, not the balance.
  c.SemVoto = false;
  e.Protocolo = 4;
  c.UsoP = 0;
  c.UsoAtual = 12;
  r = Consulta(e, "conta/" + kA);
  EXPECT_NE(r.valor.find(R"("peso_voto":12,)"), std::string::npos);
}

TEST(Consulta, ResumoDoEstado) {
  Estado e = EstadoTeste("nuv-x").altura(9).tempo(50).saldo(kB, 30).saldo(kA, 70).propria(kB).propria(kA)
                 .validador("v1", 3).validador("v2", 4).estado();
  e.Protocolo = 5;
  e.Emissao = 1234;
  e.Taxas = 11;
  e.TaxaAtual = 1500;
  e.DominioCanais = "dd";
  e.VersaoMinima = "0.7.0";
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
  a.Deposito = 1;
  e.Acordos.garante("a3") = a;
  Registro reg;
  reg.Dados = "ção";  // bytes, not characters
  e.Registros.garante("x/1") = reg;
  reg.Dados = "abc";
  e.Registros.garante("x/2") = reg;
  Canal c;
  c.Estado = "fechado";
  e.Canais.garante("c1") = c;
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
  s.Estado = "fechando";
  s.Deposito = 0;
  e.Sessoes.garante("s2") = s;
  s.Estado = "fechada";
  e.Sessoes.garante("s3") = s;
  Recurso rec;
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
  e.Economia.emplace().Bloqueios.garante("l") = BloqueioInicial{50, 20, 0, 0};

  const std::string proprias = "[\"" + std::min(kA, kB) + "\",\"" + std::max(kA, kB) + "\"]";
  const uint64_t presos = 100 + 30 + (6 + 5) + 1 + 9 + 8 + 10 + 7 + 20;
  motor::RespostaQuery r = Consulta(e, "estado");
  ASSERT_EQ(r.codigo, 0u);
  EXPECT_EQ(r.altura, 9);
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

TEST(Consulta, ResumoDeEstadoNovo) {
  Estado e = NovoEstado("nuv-teste-1");
  motor::RespostaQuery r = Consulta(e, "estado");
  ASSERT_EQ(r.codigo, 0u);
  EXPECT_NE(r.valor.find(R"("contas_proprias":[],)"), std::string::npos);
  EXPECT_NE(r.valor.find(R"("taxa_por_transacao":1000,)"), std::string::npos);
  EXPECT_NE(r.valor.find(R"("versao_minima":""})"), std::string::npos);
}

TEST(Consulta, ParametrosEValidadores) {
  Estado e = EstadoTeste().altura(2).estado();
  e.Params.MaxAusencias = 5;
  motor::RespostaQuery r = Consulta(e, "parametros");
  EXPECT_EQ(r.codigo, 0u);
  EXPECT_EQ(r.valor, json::paraJson(e.Params));
  EXPECT_NE(r.valor.find(R"("max_ausencias":5)"), std::string::npos);

  r = Consulta(e, "validadores");
  EXPECT_EQ(r.valor, "{}");
  e.Validadores.nulo = true;
  EXPECT_EQ(Consulta(e, "validadores").valor, "{}");
  e.Validadores.garante("b") = 2;
  e.Validadores.garante("a") = 1;
  EXPECT_EQ(Consulta(e, "validadores").valor, R"({"a":1,"b":2})");
}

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
  EXPECT_EQ(r.valor, R"({"dono":")" + kA + R"(","chave":"a.2","dados":"d-a.2","criado":0,"expira":5,"pago":0})");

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
    esperado += json::paraJson(*e.Registros.garante(kA + "/" + k));
  }
  esperado += "]";
  EXPECT_EQ(r.valor, esperado);
  EXPECT_EQ(Consulta(e, "registros/" + kP).valor, "[]");
}

}  // namespace
}  // namespace nuv
