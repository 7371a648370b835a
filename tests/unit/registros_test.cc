/*
 * Checks how transfers and stored records change the state, and which requests are refused with
 * which code and exact text. The fixture gives account a 100000000 units at time kAgora and leaves
 * account b without an account. Small builders make the request bodies, which mostly go straight
 * to transferir, gravar or apagarRegistro; two tests go through aplica instead, which also takes
 * the flat fee. Refusal tables compare the state with an earlier copy, so a refusal that wrote
 * something would show.
 */
#include "app/nucleo/registros.h"

#include <gtest/gtest.h>

#include <string>

#include "app/nucleo/admissao.h"
#include "app/regras/tipos.h"
#include "tests/unit/fixture.h"

namespace nuv {
namespace {

using teste::EstadoTeste;
using teste::enderecoDe;

constexpr int64_t kAgora = 1700000000;
constexpr int64_t kDia = 86400;

// The ASSERT returns from this helper only, before the empty optional would be dereferenced; the
// calling test goes on with its next line.
void esperaErro(const std::optional<ErroTx>& e, uint32_t codigo, std::string_view msg) {
  ASSERT_TRUE(e.has_value()) << "aceitou";
  EXPECT_EQ(e->Codigo, codigo) << e->Msg;
  EXPECT_EQ(e->Msg, msg);
}

// Evaluates x once, since most calls change the state. The streamed message runs only on failure,
// which is when _r holds an error to read. Being a macro, it reports the line of the caller.
#define ESPERA_OK(x)                                              \
  do {                                                            \
    auto _r = (x);                                                \
    EXPECT_FALSE(_r.has_value()) << _r->Codigo << " " << _r->Msg; \
  } while (0)

struct RegistrosTest : ::testing::Test {
  std::string a = enderecoDe(1), b = enderecoDe(2);
  Estado e;

  // Replaces the whole state, so a test can call it again to start afresh, as BaseDaNovaValidade
  // does for each case.
  void SetUp() override {
    e = NovoEstado("nuv-teste-1");
    e.Params = ParametrosPadrao();
    e.Tempo = kAgora;
    e.conta(a).Saldo = 100000000;
  }

  // Leaves Nonce and Ate unset, which is enough for handlers called directly; bodies meant for
  // aplica must have both filled in by the test.
  Corpo de(std::string_view tipo, const std::string& quem) {
    Corpo c;
    c.Tipo = tipo;
    c.De = quem;
    return c;
  }
  Corpo transferencia(const std::string& para, uint64_t valor) {
    Corpo c = de("transferir", a);
    c.Para = para;
    c.Valor = valor;
    return c;
  }
  Corpo escrita(std::string_view chave, std::string dados, int64_t dias, bool perpetuo = false) {
    Corpo c = de("gravar", a);
    c.Chave = chave;
    c.Dados = std::move(dados);
    c.Dias = dias;
    c.Perpetuo = perpetuo;
    return c;
  }
  // Gives nullptr both for a missing key and for an entry that holds no value. The pointer leads
  // into e.Registros, so fetch it again after a write instead of keeping it.
  const Registro* registro(std::string_view dono, std::string_view chave) {
    auto it = e.Registros.find(chaveRegistro(dono, chave));
    return it == e.Registros.end() || !it->second ? nullptr : &*it->second;
  }
};

// The balance covers amount plus fee with nothing over: 5000 + 1000 = 6000. Ate equal to the block
// time still counts as in time.
TEST_F(RegistrosTest, TransferenciaDoSaldoTodoDepoisDaTaxa) {
  e.Params.Taxa = 1000;
  e.Contas.garante(a)->Saldo = 6000;
  Corpo c = transferencia(b, 5000);
  c.Nonce = 1;
  c.Ate = kAgora;
  ESPERA_OK(aplica(e, c, kAgora, kAgora));
  EXPECT_EQ(e.Saldo(a), 0u);
  EXPECT_EQ(e.Saldo(b), 5000u);
  EXPECT_EQ(e.Taxas, 1000u);
}

TEST_F(RegistrosTest, TransferenciaRecusada) {
  std::string maiusculo = b;
  // Starts at 4 to leave the prefix as it is, so only the case of the remaining characters
  // differs.
  for (size_t i = 4; i < maiusculo.size(); ++i)
    maiusculo[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(maiusculo[i])));
  // If those characters were all digits, toupper would change nothing and the case would send a
  // valid address.
  ASSERT_NE(maiusculo, b);
  // Twice the largest amount, so 1000000000000001 is refused for its size and not for lack of
  // funds. 2000000000000001 breaks both rules and must still report the amount, which fixes the
  // order of the two checks.
  e.Contas.garante(a)->Saldo = 2000000000000000ull;
  struct Caso {
    std::string para;
    uint64_t valor;
    uint32_t codigo;
    const char* msg;
  };
  const Caso casos[] = {
      {maiusculo, 1, 7, "destino inválido"},
      {"", 1, 7, "destino inválido"},
      {b.substr(0, 43), 1, 7, "destino inválido"},
      {"nuv2" + b.substr(4), 1, 7, "destino inválido"},
      {b, 0, 7, "valor inválido"},
      {b, 1000000000000001ull, 7, "valor inválido"},
      {"xyz", 0, 7, "destino inválido"},  // the address is checked first
      {b, 2000000000000001ull, 7, "valor inválido"},
  };
  const Estado antes = Copia(e);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.para + " " + std::to_string(c.valor));
    esperaErro(transferir(e, transferencia(c.para, c.valor)), c.codigo, c.msg);
  }
  e.Contas.garante(a)->Saldo = 999;
  esperaErro(transferir(e, transferencia(b, 1000)), 8, "saldo insuficiente");
  // The test itself lowered this balance, so it is put back before the whole state is compared.
  e.Contas.garante(a)->Saldo = antes.Saldo(a);
  EXPECT_TRUE(e == antes);
  // The largest amount passes with the balance for it.
  ESPERA_OK(transferir(e, transferencia(b, 1000000000000000ull)));
  EXPECT_EQ(e.Saldo(b), 1000000000000000ull);
}

TEST_F(RegistrosTest, TransferenciaCriaContaDoDestino) {
  // Moves the clock off kAgora so that Ultimo can be seen to come from e.Tempo; transferir gets no
  // time argument.
  e.Tempo = kAgora + 50;
  ASSERT_FALSE(e.Contas.contains(b));
  ESPERA_OK(transferir(e, transferencia(b, 700)));
  ASSERT_TRUE(e.Contas.contains(b));
  EXPECT_EQ(e.Contas.garante(b)->Saldo, 700u);
  EXPECT_EQ(e.Contas.garante(b)->Nonce, 0u);
  EXPECT_EQ(e.Contas.garante(b)->Ultimo, kAgora + 50);
  EXPECT_EQ(e.Saldo(a), 100000000u - 700);

  // An existing account keeps its fields and gets its last activity refreshed.
  e.Tempo = kAgora + 90;
  e.Contas.garante(b)->Nonce = 4;
  ESPERA_OK(transferir(e, transferencia(b, 300)));
  EXPECT_EQ(e.Contas.garante(b)->Saldo, 1000u);
  EXPECT_EQ(e.Contas.garante(b)->Nonce, 4u);
  EXPECT_EQ(e.Contas.garante(b)->Ultimo, kAgora + 90);
}

// Debit and credit hit the same account, so working from two separate copies of it would create or
// lose money. The balance must still cover the amount, although the net change is zero.
TEST_F(RegistrosTest, TransferenciaParaSiMesmo) {
  e.Tempo = kAgora + 7;
  ESPERA_OK(transferir(e, transferencia(a, 100000000)));
  EXPECT_EQ(e.Saldo(a), 100000000u);
  EXPECT_EQ(e.Contas.garante(a)->Ultimo, kAgora + 7);
  esperaErro(transferir(e, transferencia(a, 100000001)), 8, "saldo insuficiente");
}

TEST_F(RegistrosTest, PrecoEValidadeDeUmaGravacao) {
  const std::string cem(100, 'x');
  ESPERA_OK(gravar(e, escrita("notas", cem, 30), kAgora));
  const Registro* r = registro(a, "notas");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Dono, a);
  EXPECT_EQ(r->Chave, "notas");
  EXPECT_EQ(r->Dados, cem);
  EXPECT_EQ(r->Criado, kAgora);
  EXPECT_EQ(r->Expira, kAgora + 2592000);
  // Price is bytes times price per byte and day times days: 100 * 10 * 30 = 30000.
  EXPECT_EQ(r->Pago, 30000u);
  EXPECT_EQ(e.Saldo(a), 100000000u - 30000);
  EXPECT_EQ(e.Taxas, 30000u);

  // Again before expiry: new text, ten more days from the old expiry.
  ESPERA_OK(gravar(e, escrita("notas", "curto", 10), kAgora + 100));
  r = registro(a, "notas");
  EXPECT_EQ(r->Dados, "curto");
  EXPECT_EQ(r->Criado, kAgora);
  EXPECT_EQ(r->Expira, kAgora + 2592000 + 864000);
  // Pago adds up over rewrites. The second write pays for its own text and its own ten days only,
  // 5 * 10 * 10 = 500; the days left from the first write carry over at no further charge.
  EXPECT_EQ(r->Pago, 30000u + 5 * 10 * 10);
  EXPECT_EQ(e.Taxas, 30000u + 500);
}

TEST_F(RegistrosTest, BaseDaNovaValidade) {
  struct Caso {
    const char* nome;
    int64_t expiraAntes;  // -1: no record
    int64_t agora;
    bool perpetuo;
    int64_t expiraDepois;
  };
  const int64_t T = kAgora;
  const Caso casos[] = {
      {"sem registro", -1, T, false, T + 10 * kDia},
      {"em curso", T + 500, T, false, T + 500 + 10 * kDia},
      {"vence neste instante: conta de agora", T, T, false, T + 10 * kDia},
      {"vencido ainda não removido", T - 1, T, false, T + 10 * kDia},
      {"perpétuo reescrito com prazo conta de agora", 0, T, false, T + 10 * kDia},
      {"em curso tornado perpétuo", T + 500, T, true, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Restores balance and parameters, so no case pays from what an earlier one left.
    SetUp();
    e.Registros.clear();
    // Zero passes this test on purpose: it stores a perpetual record, while -1 stores none.
    if (c.expiraAntes >= 0) {
      Registro r{a, "k", "velho", T - 1000, c.expiraAntes, 1};
      // Written under the map key directly, owner, slash and record key, because gravar could not
      // create a record that has already expired.
      e.Registros.garante(a + "/k") = r;
    }
    ESPERA_OK(gravar(e, escrita("k", "novo", 10, c.perpetuo), c.agora));
    const Registro* r = registro(a, "k");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Expira, c.expiraDepois);
    // The creation time survives every rewrite, even of a record that had expired but was still
    // stored.
    EXPECT_EQ(r->Criado, c.expiraAntes >= 0 ? T - 1000 : T);
  }
}

TEST_F(RegistrosTest, GravacaoPerpetua) {
  // `dias` is ignored, even when it is out of range.
  ESPERA_OK(gravar(e, escrita("p", std::string(100, 'y'), 0, true), kAgora));
  const Registro* r = registro(a, "p");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Expira, 0);
  // A perpetual record is priced as 3650 days: 100 * 10 * 3650 = 3650000.
  EXPECT_EQ(r->Pago, 100u * 10 * 3650);
  EXPECT_EQ(e.Saldo(a), 100000000u - 3650000);
  ESPERA_OK(gravar(e, escrita("p2", "z", 99999, true), kAgora));
}

TEST_F(RegistrosTest, GravacaoRecusada) {
  const std::string msgChave = "chave do registro: letras minúsculas, números, ponto, hífen ou sublinhado (até 64)";
  const std::string msgDados = "dados de 1 a 4096 bytes de texto";
  const std::string msgDias = "dias de 1 a 3650 (ou perpétuo)";
  struct Caso {
    std::string chave, dados;
    int64_t dias;
    uint32_t codigo;
    std::string msg;
  };
  // Checks run in the order key, data, days, and the last two rows break several at once to pin
  // it. Length is counted in bytes, and text that is not valid UTF-8, such as a lone 0xff or an
  // encoded surrogate, is refused as data.
  const Caso casos[] = {
      {"Notas", "x", 1, 30, msgChave},
      {"a/b", "x", 1, 30, msgChave},
      {"", "x", 1, 30, msgChave},
      {std::string(65, 'k'), "x", 1, 30, msgChave},
      {"ação", "x", 1, 30, msgChave},
      {"a b", "x", 1, 30, msgChave},
      {"ok", "", 1, 30, msgDados},
      {"ok", std::string(4097, 'd'), 1, 30, msgDados},
      {"ok", "a\xff", 1, 30, msgDados},
      {"ok", "\xed\xa0\x80", 1, 30, msgDados},
      {"ok", "x", 0, 30, msgDias},
      {"ok", "x", 3651, 30, msgDias},
      {"ok", "x", -1, 30, msgDias},
      {"Ruim", "", 0, 30, msgChave},  // the key is checked first
      {"ok", "", 0, 30, msgDados},
  };
  const Estado antes = Copia(e);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.chave + " " + std::to_string(c.dias));
    esperaErro(gravar(e, escrita(c.chave, c.dados, c.dias), kAgora), c.codigo, c.msg);
  }
  // One unit short of the price of 30000, which the message must quote.
  e.Contas.garante(a)->Saldo = 29999;
  esperaErro(gravar(e, escrita("notas", std::string(100, 'x'), 30), kAgora), 8, "saldo insuficiente para guardar (30000)");
  e.Contas.garante(a)->Saldo = antes.Saldo(a);
  EXPECT_TRUE(e == antes);
}

TEST_F(RegistrosTest, LimitesAceitos) {
  ESPERA_OK(gravar(e, escrita("a.b_c-9", std::string(4096, 'd'), 1), kAgora));
  ESPERA_OK(gravar(e, escrita(std::string(64, 'k'), "é", 3650), kAgora));
  EXPECT_EQ(registro(a, std::string(64, 'k'))->Expira, kAgora + 3650 * kDia);
  // The limit follows the parameter.
  e.Params.MaxRegistroBytes = 64;
  esperaErro(gravar(e, escrita("x", std::string(65, 'd'), 1), kAgora), 30, "dados de 1 a 64 bytes de texto");
  ESPERA_OK(gravar(e, escrita("x", std::string(64, 'd'), 1), kAgora));
}

TEST_F(RegistrosTest, SaldoExatoParaGuardar) {
  e.Contas.garante(a)->Saldo = 30000;
  ESPERA_OK(gravar(e, escrita("notas", std::string(100, 'x'), 30), kAgora));
  EXPECT_EQ(e.Saldo(a), 0u);
}

// Parameters a genesis may set without bounds.
TEST_F(RegistrosTest, PrecosForaDosLimitesDeGovernanca) {
  // The price must stop at the 64-bit maximum instead of wrapping. 2^62 * 100 * 30 is a multiple
  // of 2^64, so wrapped arithmetic would give 0 and store the record free of charge.
  e.Params.PrecoByteDia = 1ull << 62;
  esperaErro(gravar(e, escrita("k", std::string(100, 'x'), 30), kAgora), 8,
             "saldo insuficiente para guardar (18446744073709551615)");
  e.Params.PrecoByteDia = 10;
  // A negative factor gives a price of zero; turned into an unsigned number it would become a huge
  // one.
  e.Params.FatorPerpetuo = -5;
  ESPERA_OK(gravar(e, escrita("k", "x", 0, true), kAgora));
  EXPECT_EQ(registro(a, "k")->Pago, 0u);
  EXPECT_EQ(e.Saldo(a), 100000000u);
  // With a maximum of zero no data fits, not even one byte, and the message shows the empty range
  // as it is.
  e.Params.MaxRegistroBytes = 0;
  esperaErro(gravar(e, escrita("k", "x", 1), kAgora), 30, "dados de 1 a 0 bytes de texto");
}

TEST_F(RegistrosTest, ApagarRegistro) {
  ESPERA_OK(gravar(e, escrita("notas", "x", 1), kAgora));
  const uint64_t saldo = e.Saldo(a);
  // Another account cannot reach it: the key is always formed from the sender.
  Corpo outro = de("apagar_registro", b);
  outro.Chave = "notas";
  // Account b gets the same answer as for a key that was never written.
  esperaErro(apagarRegistro(e, outro), 31, "registro não existe");
  Corpo nunca = de("apagar_registro", a);
  nunca.Chave = "nunca";
  esperaErro(apagarRegistro(e, nunca), 31, "registro não existe");

  Corpo meu = de("apagar_registro", a);
  meu.Chave = "notas";
  ESPERA_OK(apagarRegistro(e, meu));
  EXPECT_EQ(registro(a, "notas"), nullptr);
  EXPECT_FALSE(e.Registros.contains(a + "/notas"));
  EXPECT_EQ(e.Saldo(a), saldo);  // nothing refunded
  esperaErro(apagarRegistro(e, meu), 31, "registro não existe");
}

TEST_F(RegistrosTest, PeloDespachoDoBloco) {
  e.Params.Taxa = 1000;
  Corpo c = escrita("notas", std::string(100, 'x'), 30);
  c.Nonce = 1;
  c.Ate = kAgora;
  // The two times differ so that Criado shows which one is used: the third argument, not the
  // fourth. Nonces go 1, then 2, for the two requests from the same account.
  ESPERA_OK(aplica(e, c, kAgora, kAgora - 5));
  EXPECT_EQ(registro(a, "notas")->Criado, kAgora);
  // The flat fee and the storage price end up in the same total.
  EXPECT_EQ(e.Taxas, 1000u + 30000);
  Corpo apaga = de("apagar_registro", a);
  apaga.Chave = "notas";
  apaga.Nonce = 2;
  apaga.Ate = kAgora;
  ESPERA_OK(aplica(e, apaga, kAgora, kAgora - 5));
  EXPECT_EQ(registro(a, "notas"), nullptr);
}

}  // namespace
}  // namespace nuv
