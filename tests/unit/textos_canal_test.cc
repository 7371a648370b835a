/*
 * Checks the strict text forms used for channels: whole numbers, tokens, hex, the price of a
 * batch, and the JSON arrays for rules, terms and receipts, then the pair of signatures over such
 * a text. Both sides sign and hash these bytes, so a value may have only one accepted spelling.
 * Most tests take a valid array, replace one element, rebuild the text with montaArrayCanal and
 * compare the exact error, which shows which check refused it.
 */
#include "app/canais/textos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/canais_fixture.h"

namespace nuv {
namespace {

using teste::CanalTeste;
using teste::kDominio;

TEST(NumeroCanal, Canonicos) {
  struct Caso {
    const char* texto;
    const char* erro;  // nullptr: valid
    uint64_t valor;
  };
  // No sign, no leading zero, no blanks, no exponent. The number of digits is part of the form:
  // 9999999999999999 has 16 and is reported as out of range, while 17 digits are already refused
  // as not canonical.
  const Caso casos[] = {
      {"0", nullptr, 0},
      {"7", nullptr, 7},
      {"1000000000000000", nullptr, 1000000000000000ull},
      {"999999999999999", nullptr, 999999999999999ull},
      {"1000000000000001", "inteiro fora do limite do canal", 0},
      {"9999999999999999", "inteiro fora do limite do canal", 0},
      {"00", "inteiro decimal não canônico", 0},
      {"01", "inteiro decimal não canônico", 0},
      {"", "inteiro decimal não canônico", 0},
      {"+1", "inteiro decimal não canônico", 0},
      {"-1", "inteiro decimal não canônico", 0},
      {"1 ", "inteiro decimal não canônico", 0},
      {"1e3", "inteiro decimal não canônico", 0},
      {"10000000000000000", "inteiro decimal não canônico", 0},  // 17 digits
  };
  for (const auto& c : casos) {
    auto r = numeroCanal(c.texto);
    if (c.erro) {
      // The assertion stops the test before erro() is read from a result that holds a value.
      ASSERT_FALSE(r) << c.texto;
      EXPECT_EQ(r.erro().texto, c.erro) << c.texto;
    } else {
      ASSERT_TRUE(r) << c.texto << ": " << r.erro().texto;
      EXPECT_EQ(r.valor(), c.valor);
    }
  }
}

TEST(TokenEHex, BytesPermitidos) {
  // The two ends of the accepted range, ! and ~. Space, quote, backslash, control characters,
  // anything beyond ASCII and the empty text are refused, so a token never needs escaping inside a
  // JSON string.
  EXPECT_TRUE(tokenCanal("!~abc"));
  for (std::string s : {"", "a b", "a\"b", "a\\b", "a\tb", "a\x7f", "\xc3\xa7"}) EXPECT_FALSE(tokenCanal(s)) << s;
  // The second argument counts bytes, not digits: 2 asks for exactly four lowercase hex digits.
  EXPECT_TRUE(hexMinusculo("00ff", 2));
  EXPECT_FALSE(hexMinusculo("00FF", 2));
  EXPECT_FALSE(hexMinusculo("00f", 2));
  EXPECT_FALSE(hexMinusculo("00fg", 2));
}

TEST(Precos, FormulasELimites) {
  struct Caso {
    uint64_t unidades, lote, valor;
    const char* formato;
    const char* erro;
    uint64_t preco;
  };
  constexpr uint64_t L = kLimiteCanal;
  // Format v1 charges whole batches, v2 in proportion and rounded down. For 25 units at 7 per 10,
  // v1 gives 2 * 7 = 14 and v2 gives 175 / 10 = 17. The limit applies to the result and not to the
  // v2 product: L units at 2 per 2 pass through 2L and end at L. Quantities are checked first, so
  // a batch of zero never becomes a divisor.
  const Caso casos[] = {
      {25, 10, 7, "v1", nullptr, 14},
      {25, 10, 7, "v2", nullptr, 17},
      {9, 10, 7, "v1", nullptr, 0},  // under one batch is free
      {0, 1, L, "v1", nullptr, 0},
      {L, 1, 1, "v1", nullptr, L},
      {L, L, L, "v1", nullptr, L},
      {2, 1, L, "v1", "valor acumulado fora do limite", 0},
      {L, 1, 0, "v1", nullptr, 0},
      {L + 1, 1, 1, "v1", "quantidades de canal inválidas", 0},
      {1, 0, 1, "v1", "quantidades de canal inválidas", 0},
      {1, L + 1, 1, "v1", "quantidades de canal inválidas", 0},
      {1, 1, L + 1, "v1", "quantidades de canal inválidas", 0},
      {L, L, L, "v2", nullptr, L},  // the product needs 128 bits
      {L, 1, 2, "v2", "valor proporcional fora do limite", 0},
      {L, 2, 2, "v2", nullptr, L},
      {1, 0, 1, "v2", "formato/quantidades de canal inválidos", 0},
      {L + 1, 1, 1, "v2", "formato/quantidades de canal inválidos", 0},
      {1, 1, 1, "v3", "formato/quantidades de canal inválidos", 0},
      {1, 1, 1, "", "formato/quantidades de canal inválidos", 0},
  };
  for (const auto& c : casos) {
    auto r = valorCanalFormato(c.unidades, c.lote, c.valor, c.formato);
    std::string nome = std::to_string(c.unidades) + "/" + std::to_string(c.lote) + "/" + std::to_string(c.valor) +
                       " " + c.formato;
    if (c.erro) {
      ASSERT_FALSE(r) << nome;
      EXPECT_EQ(r.erro().texto, c.erro) << nome;
    } else {
      ASSERT_TRUE(r) << nome << ": " << r.erro().texto;
      EXPECT_EQ(r.valor(), c.preco) << nome;
    }
  }
}

// The rule text with element i replaced.
std::string regraCom(size_t i, std::string v) {
  // Elements 4, 5 and 6 are version, batch and price, as the assertions on the parsed rule
  // confirm. The index must stay below seven, since el[i] is not checked.
  std::vector<std::string> el{"nuv-regra-v1", "nuv-teste-1", kDominio, "r1", "1", "10", "7"};
  el[i] = std::move(v);
  return montaArrayCanal(el);
}

TEST(LeRegraCanal, CasosDeTexto) {
  // Puts back the value already there, which gives the unchanged rule text.
  const std::string valida = regraCom(0, "nuv-regra-v1");
  struct Caso {
    std::string texto;
    const char* erro;
  };
  std::string espaco = valida;
  // Still valid JSON with the same content, but not the bytes montaArrayCanal writes, so it must
  // be refused.
  espaco.insert(espaco.find(',') + 1, " ");
  std::string escape = valida;
  // Replaces only the r with its escape, which decodes to the same r1. Allowing it would give one
  // rule two spellings.
  escape.replace(escape.find("r1"), 1, "\\u0072");
  std::string tab = valida;
  // A raw tab is not allowed inside a JSON string, so decoding fails first and the error is about
  // the format. leReciboCanal looks at the bytes before decoding and gives the other message for a
  // tab.
  tab.replace(tab.find("r1"), 1, "\t");
  // The fourth element alone has 4096 characters, so quotes and the other elements push the text
  // over the limit.
  std::string longo = montaArrayCanal({"nuv-regra-v1", "nuv-teste-1", kDominio, std::string(4096, 'x'), "1", "1", "1"});
  // A price of zero is accepted while a version or batch of zero is not. The domain must be 64
  // lowercase hex digits, so both the uppercase and the 62-digit value fail as identity.
  const Caso casos[] = {
      {valida, nullptr},
      {regraCom(0, "nuv-regra-v2"), nullptr},
      {regraCom(6, "0"), nullptr},
      {"", "texto de canal fora do limite"},
      {longo, "texto de canal fora do limite"},
      {espaco, "JSON de canal não canônico"},
      {valida + " ", "JSON de canal não canônico"},
      {escape, "texto de canal precisa ser ASCII sem controles/escapes"},
      {tab, "formato de canal desconhecido"},
      {regraCom(0, "nuv-regra-v3"), "formato de canal desconhecido"},
      {regraCom(0, "nuv-canal-v1"), "formato de canal desconhecido"},
      {"[\"nuv-regra-v1\"]", "formato de canal desconhecido"},
      {"{}", "formato de canal desconhecido"},
      {"[\"nuv-regra-v1\",1,2,3,4,5,6]", "formato de canal desconhecido"},
      {regraCom(3, "r\xc3\xa7"), "texto de canal precisa ser ASCII sem controles/escapes"},
      {regraCom(1, "nuv teste"), "identidade de regra inválida"},
      {regraCom(2, std::string(64, 'D')), "identidade de regra inválida"},
      {regraCom(2, std::string(62, 'd')), "identidade de regra inválida"},
      {regraCom(3, ""), "identidade de regra inválida"},
      {regraCom(4, "0"), "versão/lote/valor de regra inválidos"},
      {regraCom(4, "01"), "versão/lote/valor de regra inválidos"},
      {regraCom(5, "0"), "versão/lote/valor de regra inválidos"},
      {regraCom(6, "1000000000000001"), "versão/lote/valor de regra inválidos"},
      {regraCom(6, "-1"), "versão/lote/valor de regra inválidos"},
  };
  for (const auto& c : casos) {
    auto r = leRegraCanal(c.texto);
    if (c.erro) {
      ASSERT_FALSE(r) << c.texto;
      EXPECT_EQ(r.erro().texto, c.erro) << c.texto;
    } else {
      ASSERT_TRUE(r) << c.texto << ": " << r.erro().texto;
    }
  }
  auto r = leRegraCanal(valida);
  // Stops here if the valid text was refused, because the fields are read from the result next.
  ASSERT_TRUE(r);
  EXPECT_EQ(r.valor().versao, 1u);
  EXPECT_EQ(r.valor().lote, 10u);
  EXPECT_EQ(r.valor().valor, 7u);
}

TEST(LeRegraCanal, ComprimentoLimiteExato) {
  // 4096 bytes pass the length test and the parse; 4097 do not.
  std::string base = regraCom(3, "");
  // The rule with an empty fourth element gives the fixed part of the length, and the filler makes
  // up the rest to exactly 4096.
  std::string preenche(4096 - base.size(), 'x');
  std::string texto = regraCom(3, preenche);
  ASSERT_EQ(texto.size(), 4096u);
  EXPECT_TRUE(leRegraCanal(texto));
  std::string maior = regraCom(3, preenche + "x");
  EXPECT_EQ(leRegraCanal(maior).erro().texto, "texto de canal fora do limite");
}

// f supplies the parties and valid arrays. rh is merely 64 lowercase hex digits; no rule behind it
// is built in these tests, so the parsers are tested on form alone.
struct TermosTest : ::testing::Test {
  CanalTeste f;
  std::string rh = std::string(64, 'a');
};

TEST_F(TermosTest, ElementosInvalidos) {
  struct Caso {
    size_t i;
    std::string v;
    const char* erro;
  };
  // A number in bad form, such as 010, comes back with the message of the integer reader, while a
  // well-formed but unusable one, such as a batch of 0, gets the message for the group. The
  // reserve is tried one above and one below the right value of 14, since it must match exactly.
  const Caso casos[] = {
      {0, "nuv-canal-v3", "formato de canal desconhecido"},
      {1, "", "identidade dos termos inválida"},
      {2, std::string(64, 'A'), "identidade dos termos inválida"},
      {3, std::string(63, 'a'), "identidade dos termos inválida"},
      {4, "nuv1" + std::string(40, 'A'), "identidade dos termos inválida"},
      {5, f.consumidor.endereco, "identidade dos termos inválida"},  // the same party twice
      {6, "r 1", "identidade dos termos inválida"},
      {8, std::string(64, 'g'), "identidade dos termos inválida"},
      {9, "0", "lote/limite/prazos inválidos"},
      {9, "010", "inteiro decimal não canônico"},
      {10, "1000000000000001", "inteiro fora do limite do canal"},
      {11, "0", "lote/limite/prazos inválidos"},
      {12, "15", "reserva precisa ser exatamente o valor máximo da fórmula sob o limite"},
      {12, "13", "reserva precisa ser exatamente o valor máximo da fórmula sob o limite"},
      {13, std::to_string(teste::kT0 + 3600), "lote/limite/prazos inválidos"},  // start == end
      {15, "0", "lote/limite/prazos inválidos"},
      {15, "x", "inteiro decimal não canônico"},
  };
  for (const auto& c : casos) {
    // A fresh valid array for each case, so exactly one element is wrong.
    auto el = f.termos(rh);
    el[c.i] = c.v;
    auto r = leTermosCanal(montaArrayCanal(el));
    ASSERT_FALSE(r) << c.i << "=" << c.v;
    EXPECT_EQ(r.erro().texto, c.erro) << c.i << "=" << c.v;
  }
}

TEST_F(TermosTest, ReservaDependeDoFormato) {
  auto v1 = f.termos(rh, 25, teste::kT0, teste::kT0 + 3600, 600, 10, 7, "v1");
  // Same quantities, different format: two full batches at 7 under v1, and 25 * 7 / 10 rounded
  // down under v2.
  EXPECT_EQ(v1[12], "14");
  auto t1 = leTermosCanal(montaArrayCanal(v1));
  ASSERT_TRUE(t1) << t1.erro().texto;
  EXPECT_EQ(t1.valor().Formato, "v1");
  auto v2 = f.termos(rh, 25, teste::kT0, teste::kT0 + 3600, 600, 10, 7, "v2");
  EXPECT_EQ(v2[12], "17");
  auto t2 = leTermosCanal(montaArrayCanal(v2));
  ASSERT_TRUE(t2) << t2.erro().texto;
  EXPECT_EQ(t2.valor().Formato, "v2");
  EXPECT_EQ(t2.valor().Reserva, 17u);
  // The right reserve for v1 is wrong for the same terms under v2.
  v2[12] = "14";
  EXPECT_FALSE(leTermosCanal(montaArrayCanal(v2)));
  // A limit whose price overflows cannot be reserved at all.
  auto caro = f.termos(rh, 1000000000000000ull, teste::kT0, teste::kT0 + 3600, 600, 1, 2);
  // Writes a well-formed number, so the refusal comes from the price, 2 * 1000000000000000, being
  // over the limit and not from the integer reader.
  caro[12] = "0";
  EXPECT_EQ(leTermosCanal(montaArrayCanal(caro)).erro().texto,
            "reserva precisa ser exatamente o valor máximo da fórmula sob o limite");
}

TEST_F(TermosTest, Recibos) {
  auto base = f.recibo(rh, 1, 10, 7, teste::kT0);
  ASSERT_TRUE(leReciboCanal(montaArrayCanal(base)));
  struct Caso {
    size_t i;
    std::string v;
    const char* erro;
  };
  // Unlike the terms, a receipt folds badly formed numbers into its group message, so 01 and -5
  // give the same text as a sequence of 0. The quote case works because montaArrayCanal does not
  // escape what it is given.
  const Caso casos[] = {
      {0, "nuv-recibo-v2", "array nuv-recibo-v1 inválido"},
      {1, "a\"b", "array nuv-recibo-v1 inválido"},  // printable, but not JSON
      {1, "a\tb", "texto de canal precisa ser ASCII sem controles/escapes"},  // bytes come before decoding
      {2, std::string(64, 'F'), "identidade do recibo inválida"},
      {4, "", "identidade do recibo inválida"},
      {8, std::string(66, 'e'), "identidade do recibo inválida"},
      {5, "0", "sequência/unidades/valor/tempo do recibo inválidos"},
      {6, "01", "sequência/unidades/valor/tempo do recibo inválidos"},
      {9, "-5", "sequência/unidades/valor/tempo do recibo inválidos"},
  };
  for (const auto& c : casos) {
    auto el = base;
    el[c.i] = c.v;
    std::string t = montaArrayCanal(el);
    auto r = leReciboCanal(t);
    ASSERT_FALSE(r) << c.i << "=" << c.v;
    EXPECT_EQ(r.erro().texto, c.erro) << c.i << "=" << c.v;
  }
}

TEST_F(TermosTest, BundleAssinaturas) {
  std::string t = montaArrayCanal(f.termos(rh));
  auto ok = teste::bundle(t, kPrefixoAcordo, f.consumidor, f.provedor);
  const std::string& c = f.consumidor.endereco;
  const std::string& p = f.provedor.endereco;
  // Confirms that the untouched bundle passes; without that, the refusals below would prove
  // nothing.
  EXPECT_TRUE(confereBundleCanal(&ok, kPrefixoAcordo, c, p));

  // Two stages, two messages: first the form of keys and signatures, then whether they fit the
  // text, the prefix and the participants.
  const char* forma = "bundle exige duas chaves e assinaturas Ed25519";
  const char* partes = "as duas assinaturas não conferem com os participantes";
  struct Caso {
    const char* nome;
    BundleCanal b;
    std::string prefixo;
    const char* erro;
  };
  // Works on a copy of the valid bundle, so the changes of one case do not reach the next.
  auto mexe = [&](auto f2) {
    BundleCanal b = ok;
    f2(b);
    return b;
  };
  std::vector<Caso> casos = {
      {"chave maiúscula", mexe([](BundleCanal& b) { b.ChaveConsumidor[0] = 'A'; }), std::string(kPrefixoAcordo), forma},
      {"assinatura curta", mexe([](BundleCanal& b) { b.AssinaturaProvedor.pop_back(); }), std::string(kPrefixoAcordo),
       forma},
      {"trocadas", mexe([](BundleCanal& b) { std::swap(b.AssinaturaConsumidor, b.AssinaturaProvedor); }),
       std::string(kPrefixoAcordo), partes},
      {"papéis trocados",
       mexe([](BundleCanal& b) {
         // Each signature still matches the key next to it, so only comparing each key with the
         // address in its role can refuse this one.
         std::swap(b.AssinaturaConsumidor, b.AssinaturaProvedor);
         std::swap(b.ChaveConsumidor, b.ChaveProvedor);
       }),
       std::string(kPrefixoAcordo), partes},
      {"um byte do texto", mexe([](BundleCanal& b) { b.Texto[b.Texto.size() - 3]++; }), std::string(kPrefixoAcordo),
       partes},
      {"outro prefixo", ok, std::string(kPrefixoRecibo), partes},
      {"terceiro assina", teste::bundle(t, kPrefixoAcordo, f.outro, f.provedor), std::string(kPrefixoAcordo), partes},
  };
  for (const auto& k : casos) {
    // The prefix is part of what was signed: the same bundle checked under the receipt prefix
    // fails, so a signed agreement cannot be presented as a receipt.
    auto r = confereBundleCanal(&k.b, k.prefixo, c, p);
    ASSERT_FALSE(r) << k.nome;
    EXPECT_EQ(r.erro().texto, k.erro) << k.nome;
  }
  // A null bundle is an allowed argument and is reported like one with badly formed keys.
  EXPECT_EQ(confereBundleCanal(nullptr, kPrefixoAcordo, c, p).erro().texto, forma);
}

TEST(HashTextoCanal, Sha256Hex) {
  // The widely published SHA-256 test value for abc. It also shows that the text is hashed as it
  // is, with no prefix, and written in lowercase hex.
  EXPECT_EQ(hashTextoCanal("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace nuv
