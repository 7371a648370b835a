/*
 * Tests writing, reading and copying records as JSON. Folha and Teste list their fields in
 * campos(), and json::paraJson, json::le and json::copiaValor work from such lists. The writing
 * tests pin exact text, the reading tests pin what is accepted, refused or left untouched, and the
 * copy test requires the same result as writing and then reading back. Much of it turns on the
 * difference between null and empty: a list, map or byte string can be either, and cria() makes an
 * empty one.
 */
#include <gtest/gtest.h>

#include "app/base/json/json.h"
#include "app/base/json/leitura.h"

namespace nuv {
namespace {

using json::aspas;
using json::campo;
using json::omiteVazio;

struct Folha {
  std::string Nome;
  uint64_t N = 0;
  static constexpr auto campos() {
    return std::tuple{campo(&Folha::Nome, "nome"), campo(&Folha::N, "n", omiteVazio)};
  }
  bool operator==(const Folha&) const = default;
};

// Covers the supported kinds of value, several of them both with and without omiteVazio. The order
// in campos() is the order of the written text, so moving an entry changes the expected strings
// below.
struct Teste {
  bool B = false;
  int64_t I = 0;
  uint64_t U = 0;
  uint64_t Q = 0;
  int64_t QI = 0;
  std::string S;
  std::string SO;
  Bytes Bs;
  Folha F;
  std::optional<Folha> FO;
  std::optional<Folha> FN;
  std::optional<uint64_t> UO;
  Lista<Folha> L;
  Lista<std::string> LO;
  Mapa<int64_t> M;
  Mapa<std::optional<Folha>> MO;
  Mapa<bool> MV;
  uint32_t U32 = 0;
  static constexpr auto campos() {
    return std::tuple{
        campo(&Teste::B, "b"),          campo(&Teste::I, "i"),
        campo(&Teste::U, "u"),          campo(&Teste::Q, "q", aspas),
        campo(&Teste::QI, "qi", aspas | omiteVazio),
        campo(&Teste::S, "s"),          campo(&Teste::SO, "so", omiteVazio),
        campo(&Teste::Bs, "bs"),        campo(&Teste::F, "f"),
        campo(&Teste::FO, "fo", omiteVazio), campo(&Teste::FN, "fn"),
        campo(&Teste::UO, "uo", omiteVazio), campo(&Teste::L, "l"),
        campo(&Teste::LO, "lo", omiteVazio), campo(&Teste::M, "m"),
        campo(&Teste::MO, "mo", omiteVazio), campo(&Teste::MV, "mv", omiteVazio),
        campo(&Teste::U32, "u32", omiteVazio),
    };
  }
  bool operator==(const Teste&) const = default;
};

TEST(JsonEscrita, RegistroVazioEscreveNulosEZeros) {
  // Without omiteVazio an empty field is still written: numbers as 0, or "0" under aspas, and
  // unset optionals, lists, maps and bytes as null.
  Teste t;
  EXPECT_EQ(json::paraJson(t),
            R"({"b":false,"i":0,"u":0,"q":"0","s":"","bs":null,"f":{"nome":""},"fn":null,"l":null,"m":null})");
}

TEST(JsonEscrita, CamposPreenchidos) {
  Teste t;
  t.B = true;
  t.I = -5;
  t.U = UINT64_MAX;
  t.Q = 12;
  t.QI = -3;
  t.S = "x";
  t.SO = "y";
  t.Bs = Bytes{1, 2, 3, 4};
  t.F.N = 7;
  // For an optional, omiteVazio looks at presence and not at content, so an empty Folha is written
  // as {"nome":""}.
  t.FO.emplace();
  t.FN.emplace();
  t.UO = 0;  // present zero is written
  t.L.push_back(Folha{"a", 0});
  t.LO.cria();  // empty and omitted
  // Added as b, a, B but written as B, a, b: keys come out in byte order, whatever the order of
  // insertion.
  t.M.garante("b") = 2;
  t.M.garante("a") = 1;
  t.M.garante("B") = 3;
  t.MO.garante("k") = std::nullopt;
  EXPECT_EQ(json::paraJson(t),
            R"({"b":true,"i":-5,"u":18446744073709551615,"q":"12","qi":"-3","s":"x","so":"y","bs":"AQIDBA==",)"
            R"("f":{"nome":"","n":7},"fo":{"nome":""},"fn":{"nome":""},"uo":0,"l":[{"nome":"a"}],)"
            R"("m":{"B":3,"a":1,"b":2},"mo":{"k":null}})");
}

TEST(JsonEscrita, MapaEListaCriadosVaziosNaoSaoNull) {
  Teste t;
  t.L.cria();
  t.M.cria();
  std::string s = json::paraJson(t);
  EXPECT_NE(s.find(R"("l":[])"), std::string::npos);
  EXPECT_NE(s.find(R"("m":{})"), std::string::npos);
}

TEST(JsonEscrita, Escapes) {
  struct Caso {
    std::string entrada, saida;
  };
  // The characters <, > and & are escaped, while 0x7f and valid UTF-8 stay raw. Invalid bytes
  // become U+FFFD one by one, so the cut sequence E2 82 before x gives two. The control characters
  // use an explicit length of 6, because the leading zero byte would otherwise end the literal.
  const Caso casos[] = {
      {"abc", R"("abc")"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"\"\\", R"("\"\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x08\x0c\x1f\x7f", 6), "\"\\u0000\\u0001\\u0008\\u000c\\u001f\x7f\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"ação €", "\"ação €\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"a\xFFz", R"("a\ufffdz")"},
      {"\xC3", R"("\ufffd")"},                        // truncated sequence
      {"\xE2\x82x", R"("\ufffd\ufffdx")"},             // each bad byte on its own
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},     // encoded surrogate
      {"\xC0\xAF", R"("\ufffd\ufffd")"},               // overlong
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},            // a real U+FFFD stays raw
  };
  for (const auto& c : casos) {
    std::string s;
    json::escreveTexto(s, c.entrada);
    EXPECT_EQ(s, c.saida) << c.entrada;
  }
}

TEST(JsonEscrita, Base64) {
  struct Caso {
    std::string in, out;
  };
  // Uses the standard alphabet with padding: FF FE FD splits into the values 63, 63, 59 and 61,
  // which are "//79".
  const Caso casos[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                        {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : casos)
    EXPECT_EQ(json::base64(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()), c.out);
}

// Filled with extremes and awkward text for the tests that read back, clear or copy. SO and FN
// stay unset, so a round trip also covers an omitted field and a written null.
Teste exemplo() {
  Teste t;
  t.B = true;
  t.I = INT64_MIN;
  t.U = 42;
  t.Q = 99;
  t.QI = INT64_MAX;
  t.S = "olá <mundo>\n\"x\"";
  t.Bs = Bytes{0, 255};
  t.F = Folha{"f", 3};
  t.FO = Folha{"g", 0};
  t.UO = 5;
  t.L = {Folha{"a", 1}, Folha{"b", 2}};
  t.LO = {"x", "y"};
  t.M = {{"z", -1}, {"a", 2}};
  t.MO = {{"k", Folha{"v", 1}}, {"n", std::nullopt}};
  t.MV = {{"s", true}};
  t.U32 = 4000000000u;
  return t;
}

TEST(JsonLeitura, IdaEVolta) {
  Teste t = exemplo();
  std::string s = json::paraJson(t);
  Teste r;
  auto st = json::le(s, r);
  ASSERT_TRUE(st.ok()) << st.erro().texto;
  // Comparing the text as well as the values shows that writing is stable after a round trip.
  EXPECT_EQ(json::paraJson(r), s);
  EXPECT_EQ(r, t);
}

TEST(JsonLeitura, ChavesSemCasoPreferindoExata) {
  Folha f;
  ASSERT_TRUE(json::le(R"({"NOME":"a","Nome":"b"})", f).ok());
  EXPECT_EQ(f.Nome, "b");  // repeated key: the last one read wins
  Folha g;
  ASSERT_TRUE(json::le("{\"nome\":\"a\",\"N\":3}", g).ok());
  EXPECT_EQ(g.N, 3u);
  // Folding pairs s with U+017F and k with U+212A.
  Folha h;
  ASSERT_TRUE(json::le("{\"nome\":\"a\",\"\\u006e\":4}", h).ok());
  EXPECT_EQ(h.N, 4u);
  Teste t;
  // The bytes C5 BF are U+017F, which folds to s and so fills S.
  ASSERT_TRUE(json::le("{\"\xC5\xBF\":\"x\"}", t).ok());
  EXPECT_EQ(t.S, "x");
}

TEST(JsonLeitura, DesconhecidasIgnoradasOuRecusadas) {
  // The unknown key holds nested arrays and objects, which must be skipped as a whole for "n"
  // after it to be read.
  const std::string txt = R"({"nome":"a","extra":{"x":[1,2,{"y":null}]},"n":1})";
  Folha f;
  ASSERT_TRUE(json::le(txt, f).ok());
  EXPECT_EQ(f.Nome, "a");
  EXPECT_EQ(f.N, 1u);
  Folha g;
  json::OpcoesLeitura op;
  op.recusaDesconhecidas = true;
  auto st = json::le(txt, g, op);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.erro().texto.find("extra"), std::string::npos);
  // The refusal reaches nested records too.
  Teste t;
  EXPECT_FALSE(json::le(R"({"f":{"nome":"a","zz":1}})", t, op).ok());
  // Map keys are not fields.
  EXPECT_TRUE(json::le(R"({"m":{"qualquer":1}})", t, op).ok());
}

TEST(JsonLeitura, Inteiros) {
  struct Caso {
    std::string txt;
    bool ok;
  };
  // A bare number follows JSON's grammar, so 01 is refused, while the quoted form takes "007" and
  // even "null". -0 is fine for a signed field but not for an unsigned one, and the limits of each
  // width are tested on both sides.
  const Caso casos[] = {
      {R"({"u":0})", true},
      {R"({"u":18446744073709551615})", true},
      {R"({"u":18446744073709551616})", false},
      {R"({"u":-1})", false},
      {R"({"u":-0})", false},
      {R"({"u":1.0})", false},
      {R"({"u":1e3})", false},
      {R"({"u":"1"})", false},
      {R"({"u":01})", false},
      {R"({"u":null})", true},
      {R"({"i":-0})", true},
      {R"({"i":-9223372036854775808})", true},
      {R"({"i":9223372036854775808})", false},
      {R"({"i":-9223372036854775809})", false},
      {R"({"i":true})", false},
      {R"({"q":"12"})", true},
      {R"({"q":"007"})", true},
      {R"({"q":12})", false},
      {R"({"q":"+1"})", false},
      {R"({"q":"-1"})", false},
      {R"({"q":"null"})", true},
      {R"({"q":null})", true},
      {R"({"q":""})", false},
      {R"({"qi":"-12"})", true},
      {R"({"u32":4294967295})", true},
      {R"({"u32":4294967296})", false},
      {R"({"x":1e999999})", true},  // ignored keys are only checked for form
      {R"({"x":01})", false},
  };
  for (const auto& c : casos) {
    Teste t;
    EXPECT_EQ(json::le(c.txt, t).ok(), c.ok) << c.txt;
  }
}

TEST(JsonLeitura, NullEmCadaTipo) {
  // Starts from filled fields, so that a value kept and a value cleared can be told apart.
  Teste t = exemplo();
  ASSERT_TRUE(json::le(R"({"b":null,"i":null,"s":null,"f":null,"fo":null,"uo":null,"l":null,"m":null,"bs":null})", t)
                  .ok());
  EXPECT_TRUE(t.B);  // scalars and records by value are left alone
  EXPECT_EQ(t.I, INT64_MIN);
  EXPECT_EQ(t.S, "olá <mundo>\n\"x\"");
  EXPECT_EQ(t.F.Nome, "f");
  EXPECT_FALSE(t.FO.has_value());  // optional values, maps, lists, bytes cleared
  EXPECT_FALSE(t.UO.has_value());
  EXPECT_TRUE(t.L.ehNulo());
  EXPECT_TRUE(t.M.ehNulo());
  EXPECT_TRUE(t.Bs.ehNulo());
}

TEST(JsonLeitura, ChaveRepetidaLeSobreOAnterior) {
  Teste t;
  // The second "f" is read into the record left by the first, so Nome stays "a" while N becomes 2.
  // The second "m" likewise adds to the map instead of replacing it.
  ASSERT_TRUE(json::le(R"({"f":{"nome":"a"},"f":{"n":2},"m":{"a":1},"m":{"b":2}})", t).ok());
  EXPECT_EQ(t.F, (Folha{"a", 2}));
  EXPECT_EQ(t.M.size(), 2u);
}

TEST(JsonLeitura, UmValorOuPrimeiroValor) {
  Folha f;
  EXPECT_TRUE(json::le(" {\"nome\":\"a\"} \n", f).ok());
  EXPECT_FALSE(json::le(R"({"nome":"a"} {})", f).ok());
  EXPECT_FALSE(json::le(R"({"nome":"a"}x)", f).ok());
  json::OpcoesLeitura op;
  // Reading stops where the first value ends, and what follows is not examined. The brace inside
  // "a}" must not be taken for that end, and an unfinished or empty input still fails.
  op.primeiroValor = true;
  Folha g;
  EXPECT_TRUE(json::le(R"({"nome":"a}"} lixo " \xff {)", g, op).ok());
  EXPECT_EQ(g.Nome, "a}");
  EXPECT_FALSE(json::le(R"({"nome":"a")", g, op).ok());
  EXPECT_FALSE(json::le("", g, op).ok());
  EXPECT_FALSE(json::le("[1]", g).ok());
  EXPECT_FALSE(json::le("\"x\"", g).ok());
  Folha h{"z", 1};
  EXPECT_TRUE(json::le("null", h).ok());  // a bare null changes nothing
  EXPECT_EQ(h, (Folha{"z", 1}));
}

TEST(JsonLeitura, TextosEscapesEUtf8) {
  struct Caso {
    std::string txt;
    bool ok;
    std::string valor;
  };
  // A surrogate pair gives one character, and a lone half becomes U+FFFD without swallowing the
  // escape after it. A bad raw byte is replaced, but a raw tab is an error. The expected literals
  // are split before "A" because A is a hex digit and would extend the \xBD escape.
  const Caso casos[] = {
      {R"({"nome":"a\u00e7\u0026\n\/"})", true, "aç&\n/"},
      {R"({"nome":"\ud83d\ude00"})", true, "\xF0\x9F\x98\x80"},
      {R"({"nome":"\ud800"})", true, "\xEF\xBF\xBD"},
      {R"({"nome":"\udc00\u0041"})", true, "\xEF\xBF\xBD" "A"},
      {R"({"nome":"\ud800\u0041"})", true, "\xEF\xBF\xBD" "A"},
      {"{\"nome\":\"a\xFF\"}", true, "a\xEF\xBF\xBD"},
      {R"({"nome":"\x"})", false, ""},
      {R"({"nome":"\u12"})", false, ""},
      {"{\"nome\":\"a\tb\"}", false, ""},
      {R"({"nome":1})", false, ""},
  };
  for (const auto& c : casos) {
    Folha f;
    auto st = json::le(c.txt, f);
    EXPECT_EQ(st.ok(), c.ok) << c.txt;
    if (c.ok && st.ok()) {
      EXPECT_EQ(f.Nome, c.valor) << c.txt;
    }
  }
}

TEST(JsonLeitura, Base64) {
  struct Caso {
    std::string txt;
    bool ok;
    size_t n;
  };
  // Line breaks inside the text are skipped, so "Zm\r\n9v" still gives 3 bytes. Missing padding,
  // data after the padding and the character - are refused.
  const Caso casos[] = {{R"({"bs":""})", true, 0},      {R"({"bs":"Zg=="})", true, 1},
                        {R"({"bs":"Zm8="})", true, 2},  {R"({"bs":"Zm9v"})", true, 3},
                        {R"({"bs":"Zm9"})", false, 0},  {R"({"bs":"Z==="})", false, 0},
                        {R"({"bs":"Zg==Zg=="})", false, 0}, {R"({"bs":"Zm\r\n9v"})", true, 3},
                        {R"({"bs":"Zm-v"})", false, 0}};
  for (const auto& c : casos) {
    Teste t;
    auto st = json::le(c.txt, t);
    EXPECT_EQ(st.ok(), c.ok) << c.txt;
    if (st.ok()) {
      EXPECT_EQ(t.Bs.size(), c.n) << c.txt;
      // Even "" yields bytes that are present but empty; only a JSON null makes them null.
      EXPECT_FALSE(t.Bs.ehNulo());
    }
  }
}

TEST(JsonLeitura, ErrosDeForma) {
  // Several faults sit under the unknown key "x", which shows that ignored values must be well
  // formed too. The last case holds a real tab, as it is not a raw literal.
  const char* casos[] = {R"({"nome":"a",})", R"({"nome" "a"})", R"({"nome":"a")", R"({"l":[{"nome":"a"},]})",
                         R"({"x":[1 2]})",   R"({"x":tru})",    R"({"x":nul})",    "{\"x\":\"\t\"}"};
  for (const char* c : casos) {
    Teste t;
    EXPECT_FALSE(json::le(c, t).ok()) << c;
  }
}

TEST(JsonCopia, IgualAIdaEVolta) {
  Teste t = exemplo();
  // A plain member copy would keep this bad byte, whereas copiaValor must replace it just as
  // writing and reading do.
  t.S = "inv\xFFlido";
  t.M.garante("\xFE") = 1;
  t.M.garante("\xFF") = 2;  // both become U+FFFD; the last in byte order wins
  t.LO.clear();
  t.LO.cria();  // empty and omitted: reads back as null
  t.FN.emplace();
  Teste porJson;
  ASSERT_TRUE(json::le(json::paraJson(t), porJson).ok());
  Teste copia;
  json::copiaValor(t, copia);
  EXPECT_EQ(copia, porJson);
  EXPECT_EQ(json::paraJson(copia), json::paraJson(porJson));
  // FE was stored with 1 and FF with 2; both keys turn into U+FFFD, so one entry is left, with the
  // value 2.
  EXPECT_EQ(copia.M.at("\xEF\xBF\xBD"), 2);
  EXPECT_TRUE(copia.LO.ehNulo());
}

}  // namespace
}  // namespace nuv
