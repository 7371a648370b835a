/*
 * Sends resource and group operations from several wallets and checks the resulting balances,
 * fees, stored records, JSON and refusal messages. The fixture's ok and recusa submit an
 * operation, at kT unless a time is given, and bloco runs the maintenance that drops expired
 * resources, expired invitations and groups left without members. Operations in a test build on
 * the same state, so their order matters. Ids come from running counters, and a literal r1 or g1
 * in a request depends on what the test has created before it.
 */
#include "app/mercado/recursos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/base/json/escrita.h"
#include "tests/unit/mercado_base.h"

namespace nuv {
namespace {

using teste::kDia;
using teste::enderecoDe;
using teste::kT;
using teste::kTaxa;

struct RecursosTest : teste::MercadoTest {
  // A public resource r1 of A at 5 per unit, registered for 10 days.
  void publico() { ok(A, "registrar_recurso", R"({"dias":10,"nome":"Arquivos do A","perfil":"arquivos/1","unidade":"kb","visibilidade":"publico","preco_unidade":5})"); }
  // Group g1 owned by A, with B as a member.
  void grupoComB() {
    // The next two requests name g1 literally, so this helper has to run before the test creates
    // another group.
    ok(A, "criar_grupo", R"({"nome":"Clube"})");
    ok(A, "convidar", R"({"grupo":"g1","para":")" + B + "\"}");
    ok(B, "aceitar_convite", R"({"grupo":"g1"})");
  }
};

TEST_F(RecursosTest, RegistroCobraAluguelEGuardaOsCampos) {
  const uint64_t antes = saldo(A);
  publico();
  EXPECT_EQ(e.ProxRecurso, 1u);
  EXPECT_EQ(saldo(A), antes - kTaxa - 10 * 10000);  // rent stored as 0 reads 10000 a day
  EXPECT_EQ(e.Taxas, kTaxa + 10 * 10000);
  // The comparison covers field order as well as values. Fields left unset, such as oferta, grupo
  // and modo_preco, do not appear. The expiry is 1700000000 + 10 * 86400 = 1700864000.
  EXPECT_EQ(json::paraJson(recurso("r1")),
            R"({"id":"r1","dono":")" + A +
                R"(","nome":"Arquivos do A","perfil":"arquivos/1","unidade":"kb","preco_unidade":5,"visibilidade":"publico","criado":1700000000,"expira":1700864000,"servido":0,"recebido":0,"sessoes":0})");

  // A partial update pays the rent again and extends from the old expiry.
  e.Params.AluguelRecursoDia = 7;
  // Sent one day into the registration with visibilidade absent, which makes it a partial update:
  // price and offer change, while the name in the request is ignored.
  ok(A, "registrar_recurso", R"({"dias":2,"recurso":"r1","preco_unidade":3,"oferta":"rápido","nome":"ignorado"})",
     kT + kDia);
  EXPECT_EQ(recurso("r1").PrecoUnidade, 3u);
  EXPECT_EQ(recurso("r1").Nome, "Arquivos do A");
  EXPECT_EQ(recurso("r1").Oferta, "rápido");
  // The two days are added to the old expiry at day 10, giving day 12; counting from the time of
  // the request would give day 3.
  EXPECT_EQ(recurso("r1").Expira, kT + 12 * kDia);
  // Two fees, ten days at the default 10000 and two days at the new rent of 7, so the rent in
  // force at the update applies to the added days.
  EXPECT_EQ(e.Taxas, 2 * kTaxa + 10 * 10000 + 2 * 7);
  // An update keeps the id and takes no new number from the counter.
  EXPECT_EQ(e.ProxRecurso, 1u);
}

TEST_F(RecursosTest, RecusasDoRegistro) {
  // The cases below need r1 as a resource of A, g1 as a group A belongs to, and g2 as a group A is
  // outside of.
  publico();
  grupoComB();
  ok(C, "criar_grupo", R"({"nome":"Outro"})");  // g2, of which A is not a member
  struct Caso {
    std::string campos;
    uint32_t codigo;
    const char* msg;
  };
  // The valid fields shared by new registrations, without braces, so that a row can add just the
  // part that gets it refused.
  const std::string novo = R"("nome":"Novo","perfil":"arquivos/1","unidade":"kb")";
  // A request that names recurso without visibilidade may change the price but not the mode, group
  // price or minimum. Zero counts as a given group price, so preco_grupo 0 still triggers the
  // membership check on g2. A group price of 1000000000000001 gets the message about needing a
  // group even with g1 named. The last row keeps the minimum below the price, so the rule about a
  // minimum above the price is not what refuses it.
  const Caso casos[] = {
      {R"({"dias":0,"recurso":"r1"})", 50, "dias de registro de 1 a 365"},
      {R"({"dias":366,"recurso":"r1"})", 50, "dias de registro de 1 a 365"},
      {R"({"dias":1,"recurso":"r9"})", 50, "recurso não existe ou não é seu"},
      {R"({"dias":1,"nome":"x","perfil":"arquivos/1","unidade":"kb","visibilidade":"publico","preco_unidade":1})", 50,
       "nome (2 a 60 letras) e perfil (tipo/versão) obrigatórios"},
      {R"({"dias":1,"nome":"Nome!","perfil":"arquivos/1","unidade":"kb","visibilidade":"publico","preco_unidade":1})",
       50, "nome (2 a 60 letras) e perfil (tipo/versão) obrigatórios"},
      {R"({"dias":1,"nome":"Nome","perfil":"Arquivos/1","unidade":"kb","visibilidade":"publico","preco_unidade":1})",
       50, "nome (2 a 60 letras) e perfil (tipo/versão) obrigatórios"},
      {R"({"dias":1,"nome":"Nome","perfil":"arquivos/1","visibilidade":"publico","preco_unidade":1})", 50,
       "unidade e visibilidade obrigatórias"},
      {"{\"dias\":1," + novo + R"(,"preco_unidade":1})", 50, "unidade e visibilidade obrigatórias"},
      {R"({"dias":1,"recurso":"r1","unidade":"litro"})", 50, "unidade: kb, consulta ou minuto"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"privada","preco_unidade":1})", 50, "visibilidade: publico ou grupo"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"publico","preco_unidade":1,"modo_preco":"leilao"})", 50,
       "modo de preço: fixo, mercado ou gratis"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"publico","preco_unidade":5,"modo_preco":"gratis"})", 50,
       "recurso grátis não tem preço"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"publico"})", 50, "preço por unidade obrigatório (ou modo grátis)"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"publico","preco_unidade":5,"modo_preco":"mercado","preco_minimo":6})",
       50, "o preço mínimo não pode passar do preço atual"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"publico","preco_unidade":5,"preco_minimo":2})", 50,
       "preço mínimo só no modo mercado"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"publico","preco_unidade":5,"preco_grupo":2})", 50,
       "preço de grupo precisa de um grupo"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"publico","preco_unidade":5,"grupo":"g1","preco_grupo":1000000000000001})",
       50, "preço de grupo precisa de um grupo"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"grupo","preco_unidade":5,"grupo":"g2"})", 50,
       "só membros registram recursos no grupo (ou dão preço especial a ele)"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"grupo","preco_unidade":5,"grupo":"g9"})", 50,
       "só membros registram recursos no grupo (ou dão preço especial a ele)"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"publico","preco_unidade":5,"grupo":"g2","preco_grupo":0})", 50,
       "só membros registram recursos no grupo (ou dão preço especial a ele)"},
      {R"({"dias":1,"recurso":"r1","modo_preco":"fixo"})", 50,
       "para mudar o preço, mande a configuração completa (com visibilidade)"},
      {R"({"dias":1,"recurso":"r1","preco_grupo":0})", 50,
       "para mudar o preço, mande a configuração completa (com visibilidade)"},
      {R"({"dias":1,"recurso":"r1","preco_minimo":1})", 50,
       "para mudar o preço, mande a configuração completa (com visibilidade)"},
      {"{\"dias\":1," + novo + R"(,"visibilidade":"publico","preco_unidade":1000000000000001})", 50, "preço inválido"},
      {R"({"dias":1,"recurso":"r1","preco_unidade":1000000000000001})", 50, "preço inválido"},
      {"{\"dias\":1," + novo +
           R"(,"visibilidade":"publico","modo_preco":"mercado","preco_unidade":1000000000000002,"preco_minimo":1000000000000001})",
       50, "preço inválido"},
  };
  // The rows run in sequence on one state, so r1, g1 and g2 must still be as set up when the last
  // one is reached.
  for (const Caso& c : casos) recusa(A, "registrar_recurso", c.campos, c.codigo, c.msg);
  // Someone else's resource.
  recusa(B, "registrar_recurso", R"({"dias":1,"recurso":"r1"})", 50, "recurso não existe ou não é seu");
  // Rent beyond the balance after the fee.
  e.conta(D).Saldo = kTaxa + 29999;
  // Emissao moves by the same amount as the balance of D, here and in the top-up below, so the
  // issued total stays in step with the edited balance.
  e.Emissao -= teste::kSaldoInicial - (kTaxa + 29999);
  // Three days cost 3 * 10000 = 30000, and D has 29999 left once the fee is taken, one unit short.
  // This refusal has code 8, not the 50 of the registration rules.
  recusa(D, "registrar_recurso", "{\"dias\":3," + novo + R"(,"visibilidade":"publico","preco_unidade":1})", 8,
         "saldo insuficiente para o aluguel do registro (30000)");
  // The refused attempt still cost the fee, so D holds 29999. Adding kTaxa + 1 gives exactly kTaxa
  // + 30000, the price of the second attempt, which is why the balance ends at zero.
  e.conta(D).Saldo += kTaxa + 1;
  e.Emissao += kTaxa + 1;
  ok(D, "registrar_recurso", "{\"dias\":3," + novo + R"(,"visibilidade":"publico","preco_unidade":1})");
  EXPECT_EQ(saldo(D), 0u);
}

TEST_F(RecursosTest, CarteiraPropriaRegistraDeGraca) {
  const uint64_t taxas = e.Taxas;
  ok(P, "registrar_recurso", R"({"dias":365,"nome":"Rede","perfil":"rede/1","unidade":"consulta","visibilidade":"publico","modo_preco":"gratis"})");
  // Renewal and removal follow the registration to show that P is exempt from fee and rent in
  // these operations too.
  ok(P, "registrar_recurso", R"({"dias":1,"recurso":"r1"})");
  ok(P, "remover_recurso", R"({"recurso":"r1"})");
  // At the default rent, 365 days would have added 3650000 here.
  EXPECT_EQ(e.Taxas, taxas);
  EXPECT_EQ(saldo(P), teste::kSaldoInicial);
}

TEST_F(RecursosTest, ModosDePrecoEPrecoDeGrupo) {
  // The group must exist before r4 is registered below, since its group price refers to g1 and is
  // checked there with B as a member.
  grupoComB();
  // "fixo" is stored as the empty mode and left out of the JSON form.
  ok(A, "registrar_recurso", R"({"dias":1,"nome":"Fixo","perfil":"api/2","unidade":"consulta","visibilidade":"publico","preco_unidade":9,"modo_preco":"fixo"})");
  EXPECT_EQ(recurso("r1").ModoPreco, "");
  EXPECT_EQ(json::paraJson(recurso("r1")).find("modo_preco"), std::string::npos);

  // A free resource ignores a price in a partial update, which still pays.
  ok(A, "registrar_recurso", R"({"dias":1,"nome":"Livre","perfil":"api/2","unidade":"consulta","visibilidade":"publico","modo_preco":"gratis"})");
  // Read after r2 is registered, so the difference below is the cost of the partial update alone.
  const uint64_t taxas = e.Taxas;
  ok(A, "registrar_recurso", R"({"dias":1,"recurso":"r2","preco_unidade":5})");
  EXPECT_EQ(recurso("r2").PrecoUnidade, 0u);
  // One day from the registration plus one from the update; ignoring the price does not stop the
  // extension.
  EXPECT_EQ(recurso("r2").Expira, kT + 2 * kDia);
  EXPECT_EQ(e.Taxas, taxas + kTaxa + 10000);

  // A partial update may go below the stored minimum.
  ok(A, "registrar_recurso", R"({"dias":1,"nome":"Mercado","perfil":"api/2","unidade":"consulta","visibilidade":"publico","modo_preco":"mercado","preco_unidade":10,"preco_minimo":8})");
  ok(A, "registrar_recurso", R"({"dias":1,"recurso":"r3","preco_unidade":4})");
  EXPECT_EQ(recurso("r3").PrecoUnidade, 4u);
  // A full configuration refuses a minimum above the price, but this update leaves 8 stored next
  // to a price of 4. Code that reads both cannot assume PrecoMinimo <= PrecoUnidade.
  EXPECT_EQ(recurso("r3").PrecoMinimo, 8u);

  // A public resource with a zero group price: free for members only.
  ok(A, "registrar_recurso", R"({"dias":1,"nome":"Clube","perfil":"api/2","unidade":"consulta","visibilidade":"publico","preco_unidade":6,"grupo":"g1","preco_grupo":0})");
  // This reference is used up to the next operation; after that the test looks r4 up again.
  const Recurso& r = recurso("r4");
  EXPECT_EQ(r.Visibilidade, "publico");
  EXPECT_EQ(r.Grupo, "g1");
  // The price is optional because zero and absent mean different things: zero is free for the
  // group, absent means there is no group price. ASSERT stops the test before the following lines
  // rely on it.
  ASSERT_TRUE(r.PrecoGrupo.has_value());
  EXPECT_NE(json::paraJson(r).find(R"("preco_grupo":0)"), std::string::npos);
  EXPECT_EQ(precoPara(e, r, B), 0u);
  EXPECT_EQ(precoPara(e, r, C), 6u);

  // A full configuration without a group price clears group and price.
  ok(A, "registrar_recurso", R"({"dias":1,"recurso":"r4","visibilidade":"publico","preco_unidade":7,"grupo":"g1"})");
  // The request does name g1, but on this public resource the group is dropped when no group price
  // comes with it.
  EXPECT_EQ(recurso("r4").Grupo, "");
  EXPECT_FALSE(recurso("r4").PrecoGrupo.has_value());

  // Own wallets pay nothing to each other; precoExterno ignores that rule.
  ok(P, "registrar_recurso", R"({"dias":1,"nome":"Interno","perfil":"api/2","unidade":"consulta","visibilidade":"publico","preco_unidade":3})");
  EXPECT_EQ(precoPara(e, recurso("r5"), Q), 0u);
  EXPECT_EQ(precoExterno(e, recurso("r5"), Q), 3u);
  EXPECT_EQ(precoPara(e, recurso("r5"), A), 3u);
}

TEST_F(RecursosTest, RenovacaoDeRegistroVencidoContaDeAgora) {
  publico();  // expires at kT + 10 days
  // Five seconds past the expiry, with no bloco call in between, so the expired r1 is still stored
  // and can be renewed.
  const int64_t depois = kT + 10 * kDia + 5;
  ok(A, "registrar_recurso", R"({"dias":1,"recurso":"r1"})", depois);  // same block, before maintenance
  // The later of the old expiry and the current time is the base. Extending from the old expiry
  // would end five seconds earlier, at kT + 11 days.
  EXPECT_EQ(recurso("r1").Expira, depois + kDia);
}

TEST_F(RecursosTest, RemocaoEVencimento) {
  publico();
  recusa(B, "remover_recurso", R"({"recurso":"r1"})", 50, "recurso não existe ou não é seu");
  // A missing resource and one owned by another wallet give the same message.
  recusa(A, "remover_recurso", R"({"recurso":"r2"})", 50, "recurso não existe ou não é seu");
  ok(A, "remover_recurso", R"({"recurso":"r1"})");
  EXPECT_FALSE(e.Recursos.contains("r1"));
  publico();  // r2: numbers are never reused
  ASSERT_TRUE(e.Recursos.contains("r2"));
  // Copied out now, since the resource is gone by the end of the test.
  const int64_t expira = recurso("r2").Expira;
  // The expiry second itself still counts as valid: a resource is dropped when the block time is
  // greater than Expira, not when it is equal.
  bloco(expira);
  EXPECT_TRUE(e.Recursos.contains("r2"));
  bloco(expira + 1);
  EXPECT_FALSE(e.Recursos.contains("r2"));
}

TEST_F(RecursosTest, GrupoCriadoComMapasVazios) {
  recusa(A, "criar_grupo", R"({"nome":"x"})", 51, "nome do grupo: 2 a 60 letras");
  // Long enough at eight characters, so it is the angle brackets that get it refused. The next
  // name shows that accents, parentheses and a slash are accepted.
  recusa(A, "criar_grupo", R"({"nome":"Ação <b>"})", 51, "nome do grupo: 2 a 60 letras");
  ok(A, "criar_grupo", R"({"nome":"Ação (sul)/2"})");
  // Unlike unset resource fields, an empty convites map is written out as {}, and the creator is
  // stored as a member with the role "dono".
  EXPECT_EQ(json::paraJson(grupo("g1")), R"({"id":"g1","nome":"Ação (sul)/2","dono":")" + A + R"(","membros":{")" + A +
                                             R"(":"dono"},"convites":{},"criado":1700000000})");
  // An own wallet creates groups for free.
  const uint64_t taxas = e.Taxas;
  ok(P, "criar_grupo", R"({"nome":"Rede"})");
  EXPECT_EQ(e.Taxas, taxas);
  // Two groups were created, so the two refused names above took no number from the counter.
  EXPECT_EQ(e.ProxGrupo, 2u);
}

TEST_F(RecursosTest, ConvitesEAceite) {
  ok(A, "criar_grupo", R"({"nome":"Clube"})");
  // Shared piece of the requests below, without braces.
  const std::string g = R"("grupo":"g1")";
  recusa(A, "convidar", R"({"grupo":"g9","para":")" + B + "\"}", 51, "grupo não existe");
  recusa(C, "convidar", "{" + g + R"(,"para":")" + B + "\"}", 51, "só o dono ou um admin do grupo faz isso");
  // One message covers two causes: a malformed address here, and an address that is already a
  // member, A itself, in the next line.
  recusa(A, "convidar", "{" + g + R"(,"para":"nuv1XYZ"})", 51, "endereço inválido ou já é membro");
  recusa(A, "convidar", "{" + g + R"(,"para":")" + A + "\"}", 51, "endereço inválido ou já é membro");
  ok(A, "convidar", "{" + g + R"(,"para":")" + B + "\"}");
  // An invitation lasts 604800 seconds, which is seven days, counted from the request.
  EXPECT_EQ(*grupo("g1").Convites.busca(B), kT + 604800);
  // Re-inviting renews the expiry.
  ok(A, "convidar", "{" + g + R"(,"para":")" + B + "\"}", kT + 10);
  const int64_t expira = kT + 10 + 604800;
  EXPECT_EQ(*grupo("g1").Convites.busca(B), expira);

  // Someone not invited and a group that does not exist get the same answer.
  recusa(C, "aceitar_convite", "{" + g + "}", 51, "não há convite válido para você neste grupo");
  recusa(B, "aceitar_convite", R"({"grupo":"g2"})", 51, "não há convite válido para você neste grupo");
  // One second after the expiry it is gone; at the exact second it holds.
  {
    // The refusal is tried at expira + 1, later than the acceptance that follows at expira.
    // Putting the saved copy back lets that acceptance start from the state as it was before the
    // later attempt.
    Estado salvo = Copia(e);
    recusa(B, "aceitar_convite", "{" + g + "}", 51, "não há convite válido para você neste grupo", expira + 1);
    e = std::move(salvo);
  }
  ok(B, "aceitar_convite", "{" + g + "}", expira);
  EXPECT_EQ(*grupo("g1").Membros.busca(B), "membro");
  // Accepting uses up the invitation; the address moves from Convites to Membros and is not left
  // in both.
  EXPECT_TRUE(grupo("g1").Convites.empty());
  recusa(A, "convidar", "{" + g + R"(,"para":")" + B + "\"}", 51, "endereço inválido ou já é membro", expira);
  // A plain member cannot invite.
  recusa(B, "convidar", "{" + g + R"(,"para":")" + C + "\"}", 51, "só o dono ou um admin do grupo faz isso", expira);
}

TEST_F(RecursosTest, GrupoCheio) {
  ok(A, "criar_grupo", R"({"nome":"Clube"})");
  teste::Sorteio s(7);
  std::string primeiro;
  {
    // Fills the group directly in the state instead of sending 100 invitations. The inner block
    // ends the reference before further operations run.
    Grupo& g = *altera(e.Grupos, "g1");
    for (int i = 0; i < 100; ++i) {
      std::string x = s.endereco();
      if (i == 0) primeiro = x;
      // Expires after kT, the time of the invitations below, so these entries are still pending
      // when the limit is checked.
      g.Convites.insere(x, kT + 1000);
    }
  }
  // With 100 pending, even renewing one already invited is refused.
  recusa(A, "convidar", R"({"grupo":"g1","para":")" + B + "\"}", 51, "grupo cheio");
  recusa(A, "convidar", R"({"grupo":"g1","para":")" + primeiro + "\"}", 51, "grupo cheio");
  // Leaves 99 pending, which makes room for exactly one more; the invitation to B brings the count
  // back to 100.
  altera(e.Grupos, "g1")->Convites.apaga(primeiro);
  ok(A, "convidar", R"({"grupo":"g1","para":")" + B + "\"}");

  // 500 members: full too, whatever the invitations.
  {
    Grupo& g = *altera(e.Grupos, "g1");
    // Pending invitations are cleared so that the member count alone causes the refusal. The loop
    // below tests the size instead of counting insertions, because A is already a member and a
    // repeated address would not make the map grow.
    g.Convites.clear();
    while (g.Membros.size() < 500) g.Membros.insere(s.endereco(), "membro");
  }
  recusa(A, "convidar", R"({"grupo":"g1","para":")" + C + "\"}", 51, "grupo cheio");
}

TEST_F(RecursosTest, SucessaoDoDono) {
  // Members X < Y < Z by address; the owner O leaves.
  struct Caso {
    const char* papeis;  // roles of X, Y, Z: a admin, m membro
    int sucessor;        // index into X, Y, Z
  };
  // The admin with the highest address succeeds; if there is no admin, the plain member with the
  // lowest address does. With "ama" X and Z are admins and Z wins, index 2; with "mmm" X wins,
  // index 0.
  const Caso casos[] = {{"ama", 2}, {"amm", 0}, {"mma", 2}, {"aaa", 2}, {"mmm", 0}, {"mam", 1}};
  for (const Caso& caso : casos) {
    // Starts over for each case, so the new group is g1 again and the roles of the previous case
    // are gone.
    SetUp();
    std::vector<std::string> v{B, C, D};
    // The table speaks of address order, and the order of B, C and D is not assumed, so they are
    // sorted first.
    std::sort(v.begin(), v.end());
    ok(A, "criar_grupo", R"({"nome":"Clube"})");
    for (int i = 0; i < 3; ++i) {
      ok(A, "convidar", R"({"grupo":"g1","para":")" + v[i] + "\"}");
      ok(v[i], "aceitar_convite", R"({"grupo":"g1"})");
      // Promotion has to follow acceptance, since an address that is merely invited cannot be made
      // admin.
      if (caso.papeis[i] == 'a') ok(A, "tornar_admin", R"({"grupo":"g1","para":")" + v[i] + "\"}");
    }
    ok(A, "sair_grupo", R"({"grupo":"g1"})");
    const Grupo& g = grupo("g1");
    EXPECT_EQ(g.Dono, v[caso.sucessor]) << caso.papeis;
    // Ownership is held in two places, Dono and the role in Membros, and succession has to update
    // both.
    EXPECT_EQ(*g.Membros.busca(v[caso.sucessor]), "dono") << caso.papeis;
    EXPECT_FALSE(g.Membros.contains(A));
    EXPECT_EQ(g.Membros.size(), 3u);
  }
}

TEST_F(RecursosTest, UltimoASairApagaOGrupoNaManutencao) {
  ok(A, "criar_grupo", R"({"nome":"Clube"})");
  recusa(B, "sair_grupo", R"({"grupo":"g1"})", 51, "você não é membro");
  recusa(A, "sair_grupo", R"({"grupo":"g2"})", 51, "você não é membro");
  ok(A, "sair_grupo", R"({"grupo":"g1"})");
  // Leaving empties the group but does not delete it, so until the next maintenance a group with
  // an empty Dono and no members exists in the state.
  EXPECT_EQ(grupo("g1").Dono, "");
  EXPECT_TRUE(grupo("g1").Membros.empty());
  // Same time as the operations, which shows that the removal depends on the group being empty and
  // not on time passing.
  bloco(kT);
  EXPECT_FALSE(e.Grupos.contains("g1"));
}

TEST_F(RecursosTest, RemoverMembroETornarAdmin) {
  grupoComB();
  ok(A, "convidar", R"({"grupo":"g1","para":")" + C + "\"}");
  ok(C, "aceitar_convite", R"({"grupo":"g1"})");
  // D stays invited without accepting, which serves two checks below: an invited address cannot be
  // promoted, and its invitation can be withdrawn.
  ok(A, "convidar", R"({"grupo":"g1","para":")" + D + "\"}");

  recusa(B, "tornar_admin", R"({"grupo":"g1","para":")" + C + "\"}", 51, "só o dono promove um membro a admin");
  recusa(A, "tornar_admin", R"({"grupo":"g1","para":")" + D + "\"}", 51, "só o dono promove um membro a admin");
  recusa(A, "tornar_admin", R"({"grupo":"g9","para":")" + B + "\"}", 51, "só o dono promove um membro a admin");
  ok(A, "tornar_admin", R"({"grupo":"g1","para":")" + B + "\"}");
  // C becomes an admin as well, so that the later removal by B is one admin removing another.
  ok(A, "tornar_admin", R"({"grupo":"g1","para":")" + C + "\"}");
  // Admins cannot promote, and cannot remove the owner.
  recusa(B, "tornar_admin", R"({"grupo":"g1","para":")" + B + "\"}", 51, "só o dono promove um membro a admin");
  recusa(B, "remover_membro", R"({"grupo":"g1","para":")" + A + "\"}", 51, "o dono não pode ser removido");
  recusa(D, "remover_membro", R"({"grupo":"g1","para":")" + B + "\"}", 51, "só o dono ou um admin do grupo faz isso");
  // An admin removes another admin, and an invitation.
  ok(B, "remover_membro", R"({"grupo":"g1","para":")" + C + "\"}");
  EXPECT_FALSE(grupo("g1").Membros.contains(C));
  // The same operation that removes members also cancels a pending invitation.
  ok(B, "remover_membro", R"({"grupo":"g1","para":")" + D + "\"}");
  EXPECT_FALSE(grupo("g1").Convites.contains(D));
  // Someone neither member nor invited: accepted, nothing changes.
  const std::string antes = json::paraJson(grupo("g1"));
  ok(B, "remover_membro", R"({"grupo":"g1","para":")" + C + "\"}");
  EXPECT_EQ(json::paraJson(grupo("g1")), antes);
  // The owner may name itself: role "admin", still the owner.
  ok(A, "tornar_admin", R"({"grupo":"g1","para":")" + A + "\"}");
  EXPECT_EQ(*grupo("g1").Membros.busca(A), "admin");
  // Overwriting the role in Membros leaves Dono untouched, so the role "dono" cannot be relied on
  // to find the owner.
  EXPECT_EQ(grupo("g1").Dono, A);
}

TEST_F(RecursosTest, ConvitesVencidosSaemNaManutencao) {
  ok(A, "criar_grupo", R"({"nome":"Clube"})");
  ok(A, "convidar", R"({"grupo":"g1","para":")" + B + "\"}");
  // Sent 100 seconds later than the one to B, so the two invitations expire at different times and
  // can be told apart below.
  ok(A, "convidar", R"({"grupo":"g1","para":")" + C + "\"}", kT + 100);
  // The exact expiry second of the invitation to B: both remain, matching the acceptance rule,
  // which also holds at that second. One second later B is dropped, while C has 99 seconds left.
  bloco(kT + 604800);
  EXPECT_EQ(grupo("g1").Convites.size(), 2u);
  bloco(kT + 604801);
  EXPECT_FALSE(grupo("g1").Convites.contains(B));
  EXPECT_TRUE(grupo("g1").Convites.contains(C));
}

TEST_F(RecursosTest, IsencoesDaCarteiraPropria) {
  ok(P, "criar_grupo", R"({"nome":"Rede"})");
  // Read once the group exists; the invitation, acceptance and promotion between P and Q must
  // leave it unchanged.
  const uint64_t taxas = e.Taxas;
  ok(P, "convidar", R"({"grupo":"g1","para":")" + Q + "\"}");
  ok(Q, "aceitar_convite", R"({"grupo":"g1"})");
  ok(P, "tornar_admin", R"({"grupo":"g1","para":")" + Q + "\"}");
  EXPECT_EQ(e.Taxas, taxas);
  // Inviting an outside address costs the fee.
  ok(P, "convidar", R"({"grupo":"g1","para":")" + A + "\"}");
  // The exemption depends on the invited address as well as the sender: P pays one kTaxa for
  // inviting A but paid nothing for inviting Q.
  EXPECT_EQ(e.Taxas, taxas + kTaxa);
}

}  // namespace
}  // namespace nuv
