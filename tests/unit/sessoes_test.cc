/*
 * Follows a paid usage session from opening to removal. The consumer locks a deposit, the provider
 * charges it with receipts signed by the session's meter, and closing starts a window for last
 * charges before the rest of the deposit goes back. Receipts carry the running total of units, not
 * the increase, so the order of charges matters. ok and recusa send a JSON body from one account,
 * optionally at a given time, while bloco runs the step that moves sessions on as time passes.
 */
#include "app/mercado/sessoes.h"

#include <gtest/gtest.h>

#include <string>

#include "app/base/cripto.h"
#include "tests/unit/mercado_base.h"

namespace nuv {
namespace {

using teste::kDia;
using teste::kSaldoInicial;
using teste::enderecoDe;
using teste::kT;
using teste::kTaxa;

struct SessoesTest : teste::MercadoTest {
  void SetUp() override {
    // The base setup has to come first, since the calls below already act on its accounts. B must
    // be invited before it can accept.
    teste::MercadoTest::SetUp();
    // r1: A's public resource at 3 per kb, 2 for the members of g1 (B).
    ok(A, "criar_grupo", R"({"nome":"Clube"})");
    ok(A, "convidar", R"({"grupo":"g1","para":")" + B + "\"}");
    ok(B, "aceitar_convite", R"({"grupo":"g1"})");
    ok(A, "registrar_recurso",
       R"({"dias":10,"nome":"Arquivos","perfil":"arquivos/1","unidade":"kb","visibilidade":"publico","preco_unidade":3,"grupo":"g1","preco_grupo":2})");
  }
  // A receipt for `unidades` of session `s` signed by the key of seed n.
  std::string recibo(std::string_view s, uint64_t unidades, uint8_t semente, std::string_view rede = "nuv-teste-1") {
    ParChaves k = teste::chaves(semente);
    auto a = assinaEd25519(k, MensagemRecibo(rede, s, unidades));
    return R"({"sessao":")" + std::string(s) + R"(","unidades":)" + std::to_string(unidades) + R"(,"recibo":")" +
           hexMinusculoDe(a.data(), a.size()) + R"(","recibo_chave":")" + hexMinusculoDe(k.publica.data(), 32) +
           "\"}";
  }
  // C (seed 3) opens s1 on r1 with a deposit.
  void abre(uint64_t valor, std::string_view medidor = "") {
    std::string campos = R"({"recurso":"r1","valor":)" + std::to_string(valor);
    if (!medidor.empty()) campos += R"(,"medidor":")" + std::string(medidor) + "\"";
    ok(C, "abrir_sessao", campos + "}");
  }
};

TEST_F(SessoesTest, TextoDoRecibo) {
  // The signer and the checker must build the same bytes, so the layout is fixed literally,
  // including zero and the largest 64-bit total in plain decimal.
  EXPECT_EQ(MensagemRecibo("nuv-1", "s12", 0), "nuv-recibo:nuv-1:s12:0");
  EXPECT_EQ(MensagemRecibo("x", "s1", UINT64_MAX), "nuv-recibo:x:s1:18446744073709551615");
}

TEST_F(SessoesTest, AberturaFixaPrecoEContaSessoes) {
  abre(10);
  const Sessao& s = sessao("s1");
  EXPECT_EQ(s.Consumidor, C);
  EXPECT_EQ(s.Provedor, A);
  EXPECT_EQ(s.Unidade, "kb");
  EXPECT_EQ(s.PrecoUnidade, 3u);
  EXPECT_EQ(s.Medidor, C);
  EXPECT_EQ(s.Deposito, 10u);
  EXPECT_EQ(s.Estado, "aberta");
  EXPECT_EQ(s.Expira, kT + 30 * kDia);
  EXPECT_FALSE(s.Interno);
  // The deposit leaves the balance on opening, together with one fee.
  EXPECT_EQ(saldo(C), kSaldoInicial - kTaxa - 10);
  EXPECT_EQ(recurso("r1").Sessoes, 1u);
  // A member pays the group price; a later price change does not reach it.
  ok(B, "abrir_sessao", R"({"recurso":"r1","valor":2})");
  EXPECT_EQ(sessao("s2").PrecoUnidade, 2u);
  ok(A, "registrar_recurso", R"({"dias":1,"recurso":"r1","preco_unidade":9})");
  // The price is copied into the session when it opens, so raising the resource to 9 leaves s1 at
  // 3.
  EXPECT_EQ(sessao("s1").PrecoUnidade, 3u);
  // Holds the number last given out, not the next one: after s1 and s2 it is 2.
  EXPECT_EQ(e.ProxSessao, 2u);
}

TEST_F(SessoesTest, RecusasDaAbertura) {
  ok(A, "registrar_recurso",
     R"({"dias":1,"nome":"Privado","perfil":"arquivos/1","unidade":"kb","visibilidade":"grupo","grupo":"g1","preco_unidade":3})");
  const int64_t expira = recurso("r1").Expira;
  recusa(C, "abrir_sessao", R"({"recurso":"r9","valor":10})", 52, "recurso não está registrado (ou o registro venceu)");
  recusa(C, "abrir_sessao", R"({"recurso":"r1","valor":10})", 52, "recurso não está registrado (ou o registro venceu)",
         expira + 1);
  // The case above ran past the expiry of r1, so the state is rebuilt and the private resource
  // registered again before the rest.
  SetUp();
  ok(A, "registrar_recurso",
     R"({"dias":1,"nome":"Privado","perfil":"arquivos/1","unidade":"kb","visibilidade":"grupo","grupo":"g1","preco_unidade":3})");
  recusa(A, "abrir_sessao", R"({"recurso":"r1","valor":10})", 52, "não abre sessão com o próprio recurso");
  recusa(C, "abrir_sessao", R"({"recurso":"r2","valor":10})", 52, "recurso privado: só membros do grupo g1");
  // One unit costs 3, so a deposit of 2 buys nothing. The row after it, above the largest amount,
  // gets the same message.
  recusa(C, "abrir_sessao", R"({"recurso":"r1","valor":2})", 52, "depósito precisa cobrir ao menos uma unidade");
  recusa(C, "abrir_sessao", R"({"recurso":"r1","valor":1000000000000001})", 52,
         "depósito precisa cobrir ao menos uma unidade");
  recusa(C, "abrir_sessao", R"({"recurso":"r1","valor":3,"medidor":"nuv1abc"})", 52, "medidor inválido");
  // The fee comes out of the same balance, so the largest possible deposit is balance minus fee;
  // this is one more. The opening at the end uses exactly the largest and leaves zero.
  const std::string maisUm = std::to_string(saldo(C) - kTaxa + 1);
  recusa(C, "abrir_sessao", R"({"recurso":"r1","valor":)" + maisUm + "}", 8, "saldo insuficiente para o depósito");
  // At the resource's exact expiry it still opens; a member opens the private one.
  ok(B, "abrir_sessao", R"({"recurso":"r2","valor":3})");
  ok(C, "abrir_sessao", R"({"recurso":"r1","valor":)" + std::to_string(saldo(C) - kTaxa) + "}", recurso("r1").Expira);
  EXPECT_EQ(saldo(C), 0u);
}

TEST_F(SessoesTest, CarteirasPropriasUsamDeGraca) {
  ok(P, "registrar_recurso",
     R"({"dias":1,"nome":"Rede","perfil":"rede/1","unidade":"consulta","visibilidade":"publico","preco_unidade":4})");
  // Read after the registration, so the later comparison covers only opening, charging and
  // closing.
  const uint64_t taxas = e.Taxas;
  recusa(Q, "abrir_sessao", R"({"recurso":"r2","valor":1})", 52, "sessão da rede própria não aceita depósito");
  ok(Q, "abrir_sessao", R"({"recurso":"r2"})");
  const Sessao& s = sessao("s1");
  EXPECT_TRUE(s.Interno);
  EXPECT_EQ(s.PrecoUnidade, 0u);
  recusa(Q, "recarregar_sessao", R"({"sessao":"s1","valor":5})", 52, "sessão da rede própria não aceita recarga");
  // Seed 12 has to be the key of Q, because no meter was named on opening. Usage and charges are
  // still counted although the price is zero.
  ok(P, "cobrar", recibo("s1", 7, 12));
  EXPECT_EQ(sessao("s1").Usado, 7u);
  EXPECT_EQ(sessao("s1").Cobrancas, 1u);
  ok(Q, "fechar_sessao", R"({"sessao":"s1"})");
  EXPECT_EQ(e.Taxas, taxas);  // all free between own wallets
  EXPECT_FALSE(e.contaSe(P)->Rep.has_value());
  // An outside consumer pays the resource's price.
  ok(C, "abrir_sessao", R"({"recurso":"r2","valor":4})");
  EXPECT_EQ(sessao("s2").PrecoUnidade, 4u);
}

TEST_F(SessoesTest, CobrancaLimitadaPeloDeposito) {
  abre(10);
  ok(A, "cobrar", recibo("s1", 5, 3));
  const Sessao& s = sessao("s1");
  // The receipt asks for 5 units, but 10 / 3 covers only 3. Those cost 9 and leave 1, and Usado
  // records the units paid for, not the units claimed.
  EXPECT_EQ(s.Usado, 3u);
  EXPECT_EQ(s.Deposito, 1u);
  EXPECT_EQ(s.Pago, 9u);
  EXPECT_EQ(s.Cobrancas, 1u);
  EXPECT_EQ(s.Ultima, kT);
  // Four fees for A, three in SetUp and one for this charge, plus ten days of registration at
  // 10000 each, then the 9 received.
  EXPECT_EQ(saldo(A), kSaldoInicial - 4 * kTaxa - 10000 * 10 + 9);
  EXPECT_EQ(rep(A).PagasProv, 1u);
  EXPECT_EQ(rep(A).RecebidoProv, 9u);
  EXPECT_EQ(rep(C).PagasComp, 1u);
  EXPECT_EQ(rep(C).Parceiros, Lista<std::string>({A}));
  EXPECT_EQ(recurso("r1").Servido, 3u);
  EXPECT_EQ(recurso("r1").Recebido, 9u);
  recusa(A, "cobrar", recibo("s1", 5, 3), 53, "depósito da sessão esgotado");
  recusa(A, "cobrar", recibo("s1", 3, 3), 53, "recibo não traz uso novo (já cobradas 3 unidades)");
  recusa(A, "cobrar", recibo("s1", 2, 3), 53, "recibo não traz uso novo (já cobradas 3 unidades)");
  ok(C, "recarregar_sessao", R"({"sessao":"s1","valor":5})");
  // The receipt for 5 that was refused above works once there is money: 1 + 5 = 6 pays exactly the
  // two units still open, which brings Pago to 15.
  ok(A, "cobrar", recibo("s1", 5, 3));
  EXPECT_EQ(sessao("s1").Usado, 5u);
  EXPECT_EQ(sessao("s1").Deposito, 0u);
  EXPECT_EQ(sessao("s1").Pago, 15u);
  EXPECT_EQ(sessao("s1").Expira, kT + 30 * kDia);  // recharging never moves it
}

TEST_F(SessoesTest, RecibosForjados) {
  abre(30, enderecoDe(7));  // the meter is a key of its own
  std::string outro = recibo("s1", 4, 7);
  // Changes the number but keeps the signature made for 4.
  outro.replace(outro.find("\"unidades\":4"), 12, "\"unidades\":5");
  std::string truncado = recibo("s1", 4, 7);
  // Cuts the last two hex digits of the signature, just before its closing quote.
  truncado.erase(truncado.find("\",\"recibo_chave\"") - 2, 2);
  std::string deOutra = recibo("s2", 4, 7);
  deOutra.replace(deOutra.find("s2"), 2, "s1");
  std::string maiusculas = recibo("s1", 4, 7);
  // Raises every a to f in the body, field names included, so "sessao" becomes "sEssAo". Its
  // acceptance below therefore also needs field names to match without regard to case.
  for (char& ch : maiusculas)
    if (ch >= 'a' && ch <= 'f') ch = char(ch - 32);
  const std::string casos[] = {
      recibo("s1", 4, 3),                 // signed by the consumer, not the meter
      recibo("s1", 4, 7, "nuv-outra-1"),  // another network
      deOutra,                            // another session's text
      outro,                              // units not the signed ones
      truncado,                           // a signature one byte short
      R"({"sessao":"s1","unidades":4})",  // nothing signed
  };
  for (const std::string& c : casos) recusa(A, "cobrar", c, 53, "recibo não foi assinado pelo medidor da sessão");
  recusa(B, "cobrar", recibo("s1", 4, 7), 53, "sessão não existe ou você não é o provedor");
  // A stranger and an unknown session get the same text, so the answer does not tell which it was.
  recusa(A, "cobrar", recibo("s9", 4, 7), 53, "sessão não existe ou você não é o provedor");
  // Hexadecimal of either case is accepted.
  ok(A, "cobrar", maiusculas);
  EXPECT_EQ(sessao("s1").Usado, 4u);
}

TEST_F(SessoesTest, JanelaDeFechamento) {
  e.Params.JanelaFechamentoSeg = 100;
  abre(30);
  recusa(B, "fechar_sessao", R"({"sessao":"s1"})", 54, "sessão não existe ou não é sua");
  recusa(C, "fechar_sessao", R"({"sessao":"s7"})", 54, "sessão não existe ou não é sua");
  ok(A, "fechar_sessao", R"({"sessao":"s1"})", kT + 10);
  EXPECT_EQ(sessao("s1").Estado, "fechando");
  // Start of closing plus the window: 10 + 100. Either party may start it, here the provider.
  EXPECT_EQ(sessao("s1").FechaEm, kT + 110);
  recusa(C, "fechar_sessao", R"({"sessao":"s1"})", 54, "sessão já está fechando ou fechada", kT + 20);
  recusa(C, "recarregar_sessao", R"({"sessao":"s1","valor":1})", 52, "sessão não existe, não é sua ou não está aberta",
         kT + 20);
  {
    // The refusal runs at kT + 111 and the next charge at kT + 110, so the state is put back to
    // keep the later time from carrying over.
    Estado salvo = Copia(e);
    recusa(A, "cobrar", recibo("s1", 1, 3), 53, "sessão já fechada", kT + 111);
    e = std::move(salvo);
  }
  ok(A, "cobrar", recibo("s1", 2, 3), kT + 110);  // at the exact end of the window
  bloco(kT + 110);
  EXPECT_EQ(sessao("s1").Estado, "fechando");
  const uint64_t c = saldo(C);
  bloco(kT + 111);
  EXPECT_EQ(sessao("s1").Estado, "fechada");
  EXPECT_EQ(sessao("s1").Fim, kT + 111);
  EXPECT_EQ(sessao("s1").Deposito, 0u);
  // Two units at 3 were charged from 30, so 24 go back to the consumer.
  EXPECT_EQ(saldo(C), c + 24);
  recusa(A, "cobrar", recibo("s1", 3, 3), 53, "sessão já fechada", kT + 112);
  // Kept dias_acordo_fechado days after its end.
  bloco(kT + 111 + 30 * kDia);
  EXPECT_TRUE(e.Sessoes.contains("s1"));
  // The end is strict here too: at exactly 30 days the session is still kept, one second later it
  // is gone.
  bloco(kT + 112 + 30 * kDia);
  EXPECT_FALSE(e.Sessoes.contains("s1"));
}

TEST_F(SessoesTest, ExpiracaoComecaOFechamento) {
  abre(30);
  const int64_t expira = sessao("s1").Expira;
  bloco(expira);
  EXPECT_EQ(sessao("s1").Estado, "aberta");
  bloco(expira + 1);
  EXPECT_EQ(sessao("s1").Estado, "fechando");
  EXPECT_EQ(sessao("s1").FechaEm, expira + 1 + 600);  // 0 reads as 600 s
  bloco(expira + 601);
  EXPECT_EQ(sessao("s1").Estado, "fechando");
  // The window ends at expira + 601 and closing needs a later time, hence the unchanged state one
  // second before.
  bloco(expira + 602);
  EXPECT_EQ(sessao("s1").Estado, "fechada");
}

TEST_F(SessoesTest, SessaoGratisContaSemReputacao) {
  ok(A, "registrar_recurso",
     R"({"dias":1,"nome":"Livre","perfil":"api/1","unidade":"consulta","visibilidade":"publico","modo_preco":"gratis"})");
  ok(C, "abrir_sessao", R"({"recurso":"r2","valor":0})");
  ok(A, "cobrar", recibo("s1", 10, 3));
  ok(A, "cobrar", recibo("s1", 1000000, 3));
  EXPECT_EQ(sessao("s1").Cobrancas, 2u);
  EXPECT_EQ(sessao("s1").Pago, 0u);
  EXPECT_FALSE(e.contaSe(A)->Rep.has_value());
  // Receipts give totals, so 10 followed by 1000000 makes 1000000 served, not 1000010.
  EXPECT_EQ(recurso("r2").Servido, 1000000u);
  // After the resource is gone, charges go on without touching it.
  ok(A, "remover_recurso", R"({"recurso":"r2"})");
  ok(A, "cobrar", recibo("s1", 1000001, 3));
}

TEST_F(SessoesTest, ProtocoloSeteMarcaPioneiro) {
  abre(3);
  EXPECT_EQ(sessao("s1").PioneiroPerfil, "");
  // The pioneer profile is set only under protocol 7; the handler reads it.
  e.Protocolo = 7;
  Corpo c = corpo(C, "abrir_sessao", R"({"recurso":"r1","valor":3})");
  // Calls the handler directly with a body built by hand, so only abrirSessao itself runs under
  // the changed protocol number.
  ASSERT_FALSE(abrirSessao(e, c, kT).has_value());
  EXPECT_EQ(sessao("s2").PioneiroPerfil, "arquivos/1");
}

}  // namespace
}  // namespace nuv
