/*
 * Checks how a signed transaction envelope becomes a body or a coded refusal, and when its
 * validity window holds. An Assinante writes a body, signs its exact bytes and wraps text, key and
 * signature in JSON; Decodifica then gives back the body or an error whose code and message are
 * compared literally. Many cases break two rules at once or sit right at a limit, so they fix the
 * order of the checks as well as their result. Decodifica takes no clock, so expiry is tested
 * apart, through validade.
 */
#include "app/nucleo/transacao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "tests/unit/assinante.h"

namespace nuv {
namespace {

using teste::Assinante;

// The bodies written out by hand below repeat this name as a literal. Changing only one side makes
// them fail with code 3 instead of reaching the check under test.
constexpr std::string_view kRede = "nuv-teste";

// Callers edit this text by position: one drops the last two characters to turn valor 5 into 6,
// another drops the closing brace to append a memo. Keep valor last, with a single digit.
std::string corpoBase(const Assinante& a) {
  return R"({"tipo":"transferir","rede":"nuv-teste","de":")" + a.endereco +
         R"(","nonce":1,"ate":100,"para":"nuv1x","valor":5})";
}

// Expects a refusal with this code and message.
void esperaErro(const CorpoOuErro& r, uint32_t codigo, std::string_view msg) {
  // A fatal assertion returns only from this helper, so erro() is not read on an accepted result,
  // while the calling test goes on to its next case.
  ASSERT_FALSE(r.ok()) << "aceitou";
  EXPECT_EQ(r.erro().Codigo, codigo) << r.erro().Msg;
  EXPECT_EQ(r.erro().Msg, msg);
}

TEST(DecodificaTest, AceitaEnvelopeValido) {
  Assinante a;
  auto r = Decodifica(a.envelope(corpoBase(a)), kRede);
  // The streamed message is evaluated only when the assertion fails, so erro() is not called on a
  // success.
  ASSERT_TRUE(r.ok()) << r.erro().Msg;
  EXPECT_EQ(r.corpo().Tipo, "transferir");
  EXPECT_EQ(r.corpo().De, a.endereco);
  EXPECT_EQ(r.corpo().Nonce, 1u);
  EXPECT_EQ(r.corpo().Ate, 100);
  EXPECT_EQ(r.corpo().Valor, 5u);
  // The body names neither preco_grupo nor canal_acordo, so both optionals stay empty; a
  // preco_grupo of 0 would count as present.
  EXPECT_FALSE(r.corpo().PrecoGrupo.has_value());
  EXPECT_FALSE(r.corpo().CanalAcordo.has_value());
}

// Step 1 and step 3 at their limits. Trailing white space pads the envelope;
// text after the body's first value is not read, so spaces pad the body.
TEST(DecodificaTest, LimitesDeTamanho) {
  Assinante a;
  const std::string env = a.envelope(corpoBase(a));
  // The padding length is unsigned, so the envelope must be shorter than the limit; a longer one
  // would wrap to a huge count and make the string constructor throw.
  std::string exato = env + std::string(kMaxTransacao - env.size(), ' ');
  // Pins the limit as a number, so a changed constant shows up here. One more space gives 74241
  // bytes and the refusal below.
  ASSERT_EQ(exato.size(), 74240u);
  EXPECT_TRUE(Decodifica(exato, kRede).ok());
  esperaErro(Decodifica(exato + " ", kRede), 1, "transação grande demais");

  const std::string base = corpoBase(a);
  // The body limit is 512 bytes under the envelope limit. Quote escapes, key, signature and JSON
  // framing must fit in that gap, or the envelope check would answer first and hide the body
  // check.
  const std::string corpoExato = base + std::string(kMaxCorpo - base.size(), ' ');
  ASSERT_EQ(corpoExato.size(), 73728u);
  auto r = Decodifica(a.envelope(corpoExato), kRede);
  EXPECT_TRUE(r.ok()) << r.erro().Msg;
  esperaErro(Decodifica(a.envelope(corpoExato + " "), kRede), 1, "corpo grande demais");

  // The body is measured after string decoding: \u0020 is one byte.
  std::string escapado = "{\"corpo\":";
  // Writes the body without its last space as a quoted JSON string. The escape then goes in just
  // before the closing quote, so decoding restores corpoExato and its signature still matches.
  json::escreveTexto(escapado, corpoExato.substr(0, corpoExato.size() - 1));
  escapado.insert(escapado.size() - 1, "\\u0020");
  escapado += ",\"chave\":\"" + a.chaveHex() + "\",\"assinatura\":\"" + a.assina(corpoExato) + "\"}";
  r = Decodifica(escapado, kRede);
  EXPECT_TRUE(r.ok()) << r.erro().Msg;

  // Sizes come before the key and the signature.
  esperaErro(Decodifica(Assinante::envelopeCom(corpoExato + " ", "zz", "zz"), kRede), 1, "corpo grande demais");
}

// Only white space may follow the envelope: a stray letter or a second envelope is refused, unlike
// text after the body's own value. The corpo member must be a string, so a number or a nested
// object fails too.
TEST(DecodificaTest, EnvelopeInvalido) {
  Assinante a;
  const std::string corpo = corpoBase(a);
  const std::string bom = a.envelope(corpo);
  const std::string casos[] = {
      "",
      "nada",
      "[]",
      "\"texto\"",
      "{\"corpo\":5,\"chave\":\"\",\"assinatura\":\"\"}",
      "{\"corpo\":{},\"chave\":\"\",\"assinatura\":\"\"}",
      bom + "x",
      bom + " " + bom,
      bom.substr(0, bom.size() - 1),
      "{\"corpo\":\"a\nb\"}",  // raw control character inside a string
  };
  for (const auto& c : casos) {
    esperaErro(Decodifica(c, kRede), 1, "envelope inválido");
  }
}

TEST(DecodificaTest, EnvelopeLeituraTolerante) {
  Assinante a;
  const std::string corpo = corpoBase(a);
  // Unknown keys are ignored and key names match in any letter case.
  std::string env = "{\"extra\":[1,{\"x\":null}],\"CORPO\":";
  // Appends the body with its quotes and escapes, so the member is a JSON string and not a nested
  // object.
  json::escreveTexto(env, corpo);
  env += ",\"Chave\":\"" + a.chaveHex() + "\",\"ASSINATURA\":\"" + a.assina(corpo) + "\"}\n";
  auto r = Decodifica(env, kRede);
  ASSERT_TRUE(r.ok()) << r.erro().Msg;
  EXPECT_EQ(r.corpo().De, a.endereco);
}

TEST(DecodificaTest, ChaveEAssinatura) {
  Assinante a;
  const std::string corpo = corpoBase(a);
  const std::string chave = a.chaveHex();
  const std::string ass = a.assina(corpo);
  auto maiusculas = [](std::string s) {
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  struct Caso {
    const char* nome;
    std::string chave, assinatura;
    uint32_t codigo;
    const char* msg;
  };
  // Each broken key or signature differs in one way: the non-hex ones keep their full length, so
  // only the digit is wrong. The last three rows are well formed and fail at verification. The
  // final one also names a sender who doesn't own the key, yet reports the signature, which shows
  // that verification comes before the sender check.
  const Caso casos[] = {
      {"chave vazia", "", ass, 2, "chave inválida"},
      {"chave curta", chave.substr(2), ass, 2, "chave inválida"},
      {"chave ímpar", chave.substr(1), ass, 2, "chave inválida"},
      {"chave longa", chave + "00", ass, 2, "chave inválida"},
      {"chave não hex", "g" + chave.substr(1), ass, 2, "chave inválida"},
      {"chave ruim antes de assinatura ruim", "00", "00", 2, "chave inválida"},
      {"assinatura curta", chave, ass.substr(2), 2, "assinatura inválida"},
      {"assinatura longa", chave, ass + "00", 2, "assinatura inválida"},
      {"assinatura não hex", chave, ass.substr(0, 127) + "x", 2, "assinatura inválida"},
      {"assinatura de outro texto", chave, a.assina(corpo + " "), 2, "assinatura não confere"},
      {"assinatura de outra chave", chave, Assinante(2).assina(corpo), 2, "assinatura não confere"},
      {"chave de outro dono", Assinante(2).chaveHex(), ass, 2, "assinatura não confere"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    esperaErro(Decodifica(Assinante::envelopeCom(corpo, c.chave, c.assinatura), kRede), c.codigo, c.msg);
  }
  // Hex in upper case is accepted and gives the same sender.
  auto r = Decodifica(Assinante::envelopeCom(corpo, maiusculas(chave), maiusculas(ass)), kRede);
  ASSERT_TRUE(r.ok()) << r.erro().Msg;
  EXPECT_EQ(r.corpo().De, a.endereco);
}

TEST(DecodificaTest, CorpoAlteradoDepoisDeAssinado) {
  Assinante a;
  const std::string corpo = corpoBase(a);
  const std::string ass = a.assina(corpo);
  // All three variants are still readable JSON, so only the signature can reject them. Even white
  // space outside the object counts, because the bytes are signed and not the parsed values.
  for (const std::string& outro : {corpo + " ", " " + corpo, corpo.substr(0, corpo.size() - 2) + "6}"}) {
    esperaErro(Decodifica(Assinante::envelopeCom(outro, a.chaveHex(), ass), kRede), 2, "assinatura não confere");
  }
}

// The signed bytes are the body after string decoding: invalid UTF-8 and
// lone surrogate escapes read as U+FFFD, escapes as what they stand for.
TEST(DecodificaTest, AssinaturaSobreOCorpoDecodificado) {
  Assinante a;
  const std::string base = corpoBase(a);
  // Drops the closing brace and leaves the memo string open, so the same prefix serves both the
  // signed text and the raw envelope.
  const std::string comMemo = base.substr(0, base.size() - 1) + ",\"memo\":\"";
  const std::string lido = comMemo + "x\xef\xbf\xbdy\xef\xbf\xbd\"}";  // what the node reads
  // Raw invalid byte and an escaped lone surrogate in the envelope.
  std::string env = "{\"corpo\":\"" ;
  for (char ch : comMemo) {
    if (ch == '"') env += "\\\"";
    else env += ch;
  }
  env += "x\xffy\\ud800\\\"}\",\"chave\":\"" + a.chaveHex() + "\",\"assinatura\":\"" + a.assina(lido) + "\"}";
  auto r = Decodifica(env, kRede);
  ASSERT_TRUE(r.ok()) << r.erro().Msg;
  EXPECT_EQ(r.corpo().Memo, "x\xef\xbf\xbdy\xef\xbf\xbd");
}

// Bodies that fail step 7, each signed correctly.
TEST(DecodificaTest, CorpoInvalido) {
  Assinante a;
  const std::string de = a.endereco;
  // Starts with valid tipo, rede and de, so the added text is what makes the body fail.
  auto com = [&](std::string_view resto) {
    return "{\"tipo\":\"transferir\",\"rede\":\"nuv-teste\",\"de\":\"" + de + "\"" + std::string(resto) + "}";
  };
  const std::string casos[] = {
      com(",\"extra\":1"),                 // unknown key
      com(",\"nonce\":\"1\""),             // number as text
      com(",\"nonce\":-1"),                // unsigned with a sign
      com(",\"nonce\":1.0"),               // fraction
      com(",\"nonce\":1e2"),               // exponent
      com(",\"nonce\":18446744073709551616"),  // beyond 64 bits
      com(",\"ate\":9223372036854775808"),
      com(",\"perpetuo\":1"),
      com(",\"tipo\":5"),
      com(",\"canal_acordo\":{\"texto\":\"t\",\"outro\":\"x\"}"),  // unknown key inside the bundle
      com(",\"canal_acordo\":\"t\""),
      "[]",
      "null",
      "",
      "   ",
      "{\"tipo\":",
  };
  // Every body is signed as it stands, even the empty one, so the refusal comes from reading the
  // body and not from the signature.
  for (const auto& c : casos) {
    SCOPED_TRACE(c);
    auto r = Decodifica(a.envelope(c), kRede);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erro().Codigo, 1u) << r.erro().Msg;
    EXPECT_TRUE(r.erro().Msg.starts_with("corpo inválido: ")) << r.erro().Msg;
    // The prefix alone is not enough: some detail must follow it.
    EXPECT_GT(r.erro().Msg.size(), std::string_view("corpo inválido: ").size());
  }
}

TEST(DecodificaTest, CorpoLeituraDeChaves) {
  Assinante a;
  const std::string de = a.endereco;
  // Letter case aside, a repeated key wins last, nulls leave fields alone,
  // and text after the body is not examined.
  const std::string corpo = "{\"TIPO\":\"gravar\",\"Rede\":\"nuv-teste\",\"dE\":\"" + de +
                            "\",\"nonce\":3,\"nonce\":4,\"valor\":null,\"preco_grupo\":0,"
                            "\"ate\":-5,\"canal_acordo\":{\"TEXTO\":\"t\"}} lixo {";
  // An ate of -5 passes here because decoding doesn't judge time; validade does.
  auto r = Decodifica(a.envelope(corpo), kRede);
  ASSERT_TRUE(r.ok()) << r.erro().Msg;
  EXPECT_EQ(r.corpo().Tipo, "gravar");
  EXPECT_EQ(r.corpo().Nonce, 4u);
  EXPECT_EQ(r.corpo().Valor, 0u);
  EXPECT_EQ(r.corpo().Ate, -5);
  ASSERT_TRUE(r.corpo().PrecoGrupo.has_value());  // 0 is not absent
  EXPECT_EQ(*r.corpo().PrecoGrupo, 0u);
  ASSERT_TRUE(r.corpo().CanalAcordo.has_value());
  EXPECT_EQ(r.corpo().CanalAcordo->Texto, "t");
}

TEST(DecodificaTest, RedeERemetente) {
  Assinante a, b(2);
  Corpo c = a.corpo("transferir", "outra-rede", 1, 10);
  esperaErro(Decodifica(a.envelope(c), kRede), 3, "rede errada: \"outra-rede\"");
  c.Rede = "nuv-teste\n";
  // The refused name is quoted with its newline escaped, so the message stays on one line.
  esperaErro(Decodifica(a.envelope(c), kRede), 3, "rede errada: \"nuv-teste\\n\"");
  c.Rede = "";
  esperaErro(Decodifica(a.envelope(c), kRede), 3, "rede errada: \"\"");

  // Signed correctly by a, but naming b as the sender.
  c = a.corpo("transferir", kRede, 1, 10);
  // Changing c before calling envelope means the new body gets signed, so the signature holds and
  // only the sender comparison can fail.
  c.De = b.endereco;
  esperaErro(Decodifica(a.envelope(c), kRede), 2, "o remetente não é o dono da chave");
  // The address with upper-case hex is not the key's address either.
  c.De = a.endereco;
  for (size_t i = 4; i < c.De.size(); ++i) c.De[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c.De[i])));
  // Guards the case itself: an address with no lower-case letters after its fourth character would
  // be left unchanged and prove nothing.
  ASSERT_NE(c.De, a.endereco);
  esperaErro(Decodifica(a.envelope(c), kRede), 2, "o remetente não é o dono da chave");
}

TEST(DecodificaTest, TamanhoDosTextos) {
  Assinante a;
  using Membro = std::string Corpo::*;
  // Member pointers let one loop try the same 200-byte limit on each short text. Runs of x are
  // accepted even in Sha256, so decoding checks the length of these fields and not their format.
  const Membro curtos[] = {&Corpo::Oferta,  &Corpo::Recurso,   &Corpo::Unidade,   &Corpo::Compromisso,
                           &Corpo::Motivo,  &Corpo::Memo,      &Corpo::Chave,     &Corpo::Parametro,
                           &Corpo::Validador, &Corpo::VersaoNova, &Corpo::Sha256, &Corpo::ModoPreco,
                           &Corpo::Criterio, &Corpo::AssinaturaValidador};
  for (Membro m : curtos) {
    Corpo c = a.corpo("transferir", kRede, 1, 10);
    c.*m = std::string(200, 'x');
    EXPECT_TRUE(Decodifica(a.envelope(c), kRede).ok());
    c.*m = std::string(201, 'x');
    esperaErro(Decodifica(a.envelope(c), kRede), 1, "texto longo demais");
    // Bytes, not characters: 100 two-byte characters are 200 bytes.
    std::string dois;
    for (int i = 0; i < 100; ++i) dois += "é";
    c.*m = dois;
    EXPECT_TRUE(Decodifica(a.envelope(c), kRede).ok());
    c.*m = dois + "x";
    esperaErro(Decodifica(a.envelope(c), kRede), 1, "texto longo demais");
  }
  Corpo c = a.corpo("gravar", kRede, 1, 10);
  c.Dados = std::string(5000, 'd');  // the record's own rules limit it
  c.Nome = std::string(3000, 'n');
  c.Para = std::string(3000, 'p');
  EXPECT_TRUE(Decodifica(a.envelope(c), kRede).ok());
  c.Descricao = std::string(2000, 'd');
  EXPECT_TRUE(Decodifica(a.envelope(c), kRede).ok());
  c.Descricao += "d";
  esperaErro(Decodifica(a.envelope(c), kRede), 1, "descrição longa demais");
  // Descricao is still 2001 bytes long here, so both limits are broken and the message tells which
  // check ran first.
  c.Memo = std::string(201, 'm');  // the short texts are checked first
  esperaErro(Decodifica(a.envelope(c), kRede), 1, "texto longo demais");
}

// Every key of the table reads back into its own field.
TEST(DecodificaTest, TodosOsCamposIdaEVolta) {
  // Nonce and ate start at the extremes of their types, and filling skips fields already set, so
  // those values and the valid tipo, rede and de survive. The counter n gives the filled texts and
  // numbers distinct values, so a key tied to the wrong one of them breaks the final comparison.
  Assinante a;
  Corpo c = a.corpo("propor", kRede, std::numeric_limits<uint64_t>::max(), std::numeric_limits<int64_t>::min());
  int n = 0;
  std::apply(
      [&](const auto&... cp) {
        (
            [&] {
              auto& m = c.*(cp.membro);
              using T = std::remove_cvref_t<decltype(m)>;
              ++n;
              if constexpr (std::is_same_v<T, std::string>) {
                if (m.empty()) m = "v" + std::to_string(n);
              } else if constexpr (std::is_same_v<T, bool>) {
                // The bool branch has to come before the integral one, because bool is an integral
                // type as well.
                m = true;
              } else if constexpr (std::is_integral_v<T>) {
                if (m == 0) m = static_cast<T>(1000 + n);
              } else if constexpr (std::is_same_v<T, std::optional<uint64_t>>) {
                // Zero is the telling value: it must come back as present, not as an empty
                // optional.
                m = 0;
              } else {
                // Whatever type is not matched above lands here, so a field of a new type needs a
                // branch of its own.
                m = BundleCanal{"t" + std::to_string(n), "cc", "ac", "cp", "ap"};
              }
            }(),
            ...);
      },
      Corpo::campos());
  c.Ate = std::numeric_limits<int64_t>::min();
  auto r = Decodifica(a.envelope(c), kRede);
  ASSERT_TRUE(r.ok()) << r.erro().Msg;
  EXPECT_TRUE(r.corpo() == c);
}

TEST(CamposCorpoTest, ListaParaACarteira) {
  const auto& campos = CamposCorpo();
  // The count and the first and last keys pin the table's size and ends; adding a key means
  // updating this number.
  ASSERT_EQ(campos.size(), 67u);
  EXPECT_EQ(campos.front().chave, "politica_app");
  EXPECT_EQ(campos.back().chave, "seq_vinculo");
  std::set<std::string_view> chaves;
  for (const auto& c : campos) {
    // insert reports false in second when the key is already in the set, so a duplicate fails and
    // is named.
    EXPECT_TRUE(chaves.insert(c.chave).second) << c.chave;
  }
  const std::pair<std::string_view, TipoCampo> tipos[] = {
      {"nonce", TipoCampo::Natural},          {"ate", TipoCampo::Inteiro},
      {"perpetuo", TipoCampo::Booleano},      {"preco_grupo", TipoCampo::NaturalOpcional},
      {"canal_recibo", TipoCampo::Bundle},    {"dados", TipoCampo::Texto},
  };
  for (const auto& [chave, tipo] : tipos) {
    // The init capture copies the structured binding into an ordinary lambda member, which also
    // suits compilers that refuse to capture a binding by name.
    auto it = std::find_if(campos.begin(), campos.end(), [chave = chave](const CampoCorpo& c) { return c.chave == chave; });
    ASSERT_NE(it, campos.end()) << chave;
    EXPECT_EQ(it->tipo, tipo) << chave;
  }
}

TEST(ValidadeTest, Janela) {
  struct Caso {
    int64_t ate, agora;
    const char* msg;  // nullptr: accepted
  };
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // An ate equal to agora still counts, and so does one up to 3720 later: with agora 1000, 4720
  // passes and 4721 doesn't. The rows at the ends of int64_t need a check that doesn't overflow:
  // kMax minus kMin doesn't fit, and neither does kMax plus 3720.
  const Caso casos[] = {
      {999, 1000, "transação vencida (ate 999 < 1000)"},
      {1000, 1000, nullptr},
      {4720, 1000, nullptr},
      {4721, 1000, "validade longa demais (máx. 1 hora)"},
      {-5, 3, "transação vencida (ate -5 < 3)"},
      {kMax, kMin, "validade longa demais (máx. 1 hora)"},
      {kMin, kMax, "transação vencida (ate -9223372036854775808 < 9223372036854775807)"},
      {kMax, kMax, nullptr},
      {kMax, kMax - 3720, nullptr},
      {kMin + 3721, kMin, "validade longa demais (máx. 1 hora)"},
  };
  for (const auto& c : casos) {
    Corpo b;
    b.Ate = c.ate;
    auto e = validade(b, c.agora);
    if (c.msg == nullptr) {
      // The message reads e only when the expectation fails, which is just when e holds an error.
      EXPECT_FALSE(e.has_value()) << c.ate << " " << c.agora << ": " << e->Msg;
    } else {
      ASSERT_TRUE(e.has_value()) << c.ate << " " << c.agora;
      EXPECT_EQ(e->Codigo, 14u);
      EXPECT_EQ(e->Msg, c.msg);
    }
  }
}

}  // namespace
}  // namespace nuv
