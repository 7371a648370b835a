/*
 * Checks how application policies are defined, replaced and revoked in the channel state, and
 * which texts are refused. Tests build a canonical text array, put it in a signed-style Corpo and
 * pass it with an explicit time to the functions under test. They share the fixture's state e, so
 * version 1 must be stored before a revocation or a version 2 can succeed. Results are compared as
 * code plus message.
 */
#include "app/canais/politicas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/canais_fixture.h"

namespace nuv {
namespace {

using teste::kT0;

// An empty optional means success and becomes "ok"; an error becomes code, space, message, so one
// comparison covers both.
std::string msg(const std::optional<ErroTx>& r) { return r ? std::to_string(r->Codigo) + " " + r->Msg : "ok"; }

struct Politicas : ::testing::Test, teste::CanalTeste {
  std::string app = std::string(64, '1');

  // Positions matter because com() below replaces elements by index: 1 is the network, 2 the
  // domain, 4 the owner, 5 the version, 8 the start and 9 the expiry. Numbers travel as decimal
  // strings.
  std::vector<std::string> elementos(uint64_t versao, const teste::Assinante& dono, int64_t inicio = kT0 - 10,
                                     int64_t expira = kT0 + 86400) const {
    return {"nuv-politica-app-v1", rede, teste::kDominio, app, dono.endereco, std::to_string(versao),
            std::string(64, 'f'), std::string(64, '2'), std::to_string(inicio), std::to_string(expira)};
  }
  std::string texto(uint64_t versao, const teste::Assinante& dono) const {
    return montaArrayCanal(elementos(versao, dono));
  }
  // The sender is separate from the owner written inside the text, so a test can make the two
  // disagree.
  std::optional<ErroTx> define(const std::string& t, const teste::Assinante& de, int64_t agora = kT0) {
    Corpo c = corpo(de, "definir_politica_app");
    c.PoliticaApp = t;
    return definirPoliticaApp(e, c, agora);
  }
  // The version stays a string because its spelling counts: "01" is refused while "1" is current.
  std::optional<ErroTx> revoga(std::string versao, const teste::Assinante& de, int64_t agora) {
    Corpo c = corpo(de, "revogar_politica_app");
    c.AppID = app;
    c.PoliticaVersao = std::move(versao);
    return revogarPoliticaApp(e, c, agora);
  }
  // Dereferences the lookup directly, so a policy for app must already be stored.
  const PoliticaApp& politica() { return *busca(e.PoliticasApps, app); }
  void confereEstado() {
    auto s = confere();
    EXPECT_TRUE(s) << s.erro().texto;
  }
};

TEST_F(Politicas, VersoesDonoETombstone) {
  ASSERT_EQ(msg(define(texto(1, provedor), provedor)), "ok");
  EXPECT_EQ(politica().Versao, 1u);
  EXPECT_EQ(politica().Hash, hashTextoCanal(texto(1, provedor)));
  EXPECT_FALSE(politica().Revogada);
  confereEstado();

  // Version 2 is the right next number here, so only the change of owner can cause the refusal.
  EXPECT_EQ(msg(define(texto(2, consumidor), consumidor)), "64 dono da aplicação é imutável");
  EXPECT_EQ(msg(define(texto(3, provedor), provedor)), "64 versão da política precisa ser exatamente 2");
  // Sending the stored text again is not a silent success: with version 1 in place only 2 is
  // accepted.
  EXPECT_EQ(msg(define(texto(1, provedor), provedor)), "64 versão da política precisa ser exatamente 2");

  // Revocation: exact version, by the owner; twice keeps the first time.
  EXPECT_EQ(msg(revoga("01", provedor, kT0 + 1)), "65 dono/versão esperada da política não conferem");
  EXPECT_EQ(msg(revoga("2", provedor, kT0 + 1)), "65 dono/versão esperada da política não conferem");
  EXPECT_EQ(msg(revoga("1", consumidor, kT0 + 1)), "65 dono/versão esperada da política não conferem");
  // The invariant check refuses a revocation dated after the state's clock, so the clock moves to
  // kT0 + 5 before confereEstado runs.
  e.Tempo = kT0 + 5;
  EXPECT_EQ(msg(revoga("1", provedor, kT0 + 5)), "ok");
  EXPECT_EQ(msg(revoga("1", provedor, kT0 + 9)), "ok");
  EXPECT_TRUE(politica().Revogada);
  EXPECT_EQ(politica().RevogadaEm, kT0 + 5);
  confereEstado();

  // The next version replaces the tombstone.
  EXPECT_EQ(msg(define(texto(2, provedor), provedor, kT0 + 10)), "ok");
  EXPECT_FALSE(politica().Revogada);
  EXPECT_EQ(politica().RevogadaEm, 0);
  confereEstado();

  // An application without any policy gets the same error as a wrong owner or version.
  Corpo r = corpo(outro, "revogar_politica_app");
  r.AppID = std::string(64, '9');
  r.PoliticaVersao = "1";
  EXPECT_EQ(msg(revogarPoliticaApp(e, r, kT0)), "65 dono/versão esperada da política não conferem");
}

TEST_F(Politicas, TextoERedeRecusados) {
  // Changes one element of an otherwise valid text, so each refusal comes from that element alone.
  auto com = [&](size_t i, std::string v) {
    auto el = elementos(1, provedor);
    el[i] = std::move(v);
    return montaArrayCanal(el);
  };
  struct Caso {
    std::string texto;
    int64_t agora;
    const char* esperado;
  };
  // The first four texts are well formed but do not fit the network, domain, sender or time; the
  // other five are malformed in themselves. Expiry is exclusive: at kT0 + 86400 the policy is
  // already refused. A start equal to the expiry is refused too, as are uppercase hex digits.
  const Caso casos[] = {
      {com(1, "nuv-outra-1"), kT0, "64 rede/domínio/dono/validade da política inválidos"},
      {com(2, std::string(64, 'c')), kT0, "64 rede/domínio/dono/validade da política inválidos"},
      {com(4, consumidor.endereco), kT0, "64 rede/domínio/dono/validade da política inválidos"},
      {texto(1, provedor), kT0 + 86400, "64 rede/domínio/dono/validade da política inválidos"},  // expires now
      {com(7, std::string(63, '2') + "A"), kT0, "64 política: identidade/hash/chave da política inválidos"},
      {com(6, std::string(64, 'F')), kT0, "64 política: identidade/hash/chave da política inválidos"},
      {com(5, "0"), kT0, "64 política: versão/prazos de política inválidos"},
      {com(8, std::to_string(kT0 + 86400)), kT0, "64 política: versão/prazos de política inválidos"},
      {com(0, "nuv-politica-app-v2"), kT0, "64 política: array nuv-politica-app-v1 inválido"},
  };
  for (const auto& c : casos) EXPECT_EQ(msg(define(c.texto, provedor, c.agora)), c.esperado) << c.texto;
  // A refused definition must leave no entry behind.
  EXPECT_TRUE(e.PoliticasApps.empty());
  // A start in the future is accepted.
  EXPECT_EQ(msg(define(com(8, std::to_string(kT0 + 1000)), provedor)), "ok");
}

TEST_F(Politicas, IsencoesEInvariantes) {
  e.RedePropria.insere(provedor.endereco, true);
  Corpo c = corpo(provedor, "definir_politica_app");
  c.PoliticaApp = texto(1, provedor);
  EXPECT_TRUE(isentoDefinirPoliticaApp(e, c));
  // The sender is still the listed address, but the text now names another owner, and the
  // exemption is gone.
  c.PoliticaApp = texto(1, consumidor);
  EXPECT_FALSE(isentoDefinirPoliticaApp(e, c));
  ASSERT_EQ(msg(define(texto(1, provedor), provedor)), "ok");

  struct Caso {
    const char* nome;
    void (*mexe)(PoliticaApp&);
    const char* erro;
  };
  const Caso casos[] = {
      {"versão", [](PoliticaApp& p) { p.Versao = 2; }, "política diverge do texto canônico"},
      {"hash", [](PoliticaApp& p) { p.Hash[0] = '0'; }, "política diverge do texto canônico"},
      {"revogada sem tempo", [](PoliticaApp& p) { p.Revogada = true; }, "tombstone de política inválido"},
      {"tempo sem revogação", [](PoliticaApp& p) { p.RevogadaEm = 5; }, "tombstone de política inválido"},
      {"revogada no futuro",
       [](PoliticaApp& p) {
         // Flag and time agree with each other here; only the date, one second past the state's
         // clock, is wrong.
         p.Revogada = true;
         p.RevogadaEm = kT0 + 1;
       },
       "tombstone de política inválido"},
  };
  for (const auto& k : casos) {
    // Works on a copy, so each case starts from the valid stored policy and the state stays
    // intact.
    PoliticaApp p = politica();
    k.mexe(p);
    auto s = conferePoliticaApp(e, app, p);
    ASSERT_FALSE(s) << k.nome;
    EXPECT_EQ(s.erro().texto, k.erro) << k.nome;
  }
  // The policy itself is valid; filing it under another application's key is what breaks the match
  // with its text.
  EXPECT_EQ(conferePoliticaApp(e, std::string(64, '3'), politica()).erro().texto,
            "política diverge do texto canônico");
}

}  // namespace
}  // namespace nuv
