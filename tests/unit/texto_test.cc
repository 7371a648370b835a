#include "app/base/texto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace nuv {
namespace {

// Expected texts as strconv.Quote writes them.
TEST(TextoTest, AspasComoQuote) {
  struct Caso {
    std::string entrada, esperado;
  };
  const Caso casos[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\x00\x01\a\b\f\n\r\t\v\x1b\x7f", 11), R"("\x00\x01\a\b\f\n\r\t\v\x1b\x7f")"},
      {"ação ñ €", "\"ação ñ €\""},
      // no-break space and soft hyphen are not printable; inverted ! is
      {"\u00a0\u00ad\u00a1", R"("\u00a0\u00ad)" "\u00a1\""},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\U0001F600", "\"\U0001F600\""},
      {"\U000E0001", R"("\U000e0001")"},
      {"\U0010FFFF", R"("\U0010ffff")"},
      {"\u0378", R"("\u0378")"},  // unassigned
      {"e\u0301", "\"e\u0301\""},   // combining mark is printable
      {"\u200b\ufeff", R"("\u200b\ufeff")"},
      {"\u3000 ", R"("\u3000 ")"},  // only the ASCII space counts as printable
      {"\ufffd", "\"\ufffd\""},     // a real U+FFFD is kept
      {"\U0001F1E6\U000F0000", "\"\U0001F1E6" R"(\U000f0000")"},
      // invalid UTF-8: every bad byte on its own
      {"\xff", R"("\xff")"},
      {"x\x80y", R"("x\x80y")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},      // surrogate
      {"\xe2\x82", R"("\xe2\x82")"},              // truncated
      {"\xc0\xaf", R"("\xc0\xaf")"},              // overlong
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xf0\x9f\x98", R"("\xf0\x9f\x98")"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Aspas(c.entrada), c.esperado) << c.esperado;
  }
}

TEST(TextoTest, ImprimivelNasBordas) {
  EXPECT_TRUE(ImprimivelTexto(' '));
  EXPECT_TRUE(ImprimivelTexto('~'));
  EXPECT_FALSE(ImprimivelTexto(0x7F));
  EXPECT_FALSE(ImprimivelTexto(0x9F));
  EXPECT_FALSE(ImprimivelTexto(0xA0));
  EXPECT_TRUE(ImprimivelTexto(0xA1));
  EXPECT_FALSE(ImprimivelTexto(0xAD));
  EXPECT_TRUE(ImprimivelTexto(0x4E00));
  EXPECT_FALSE(ImprimivelTexto(0xD800));
  EXPECT_FALSE(ImprimivelTexto(0xE000));  // private use
  EXPECT_TRUE(ImprimivelTexto(0x323AF));
  EXPECT_FALSE(ImprimivelTexto(0x323B0));
  EXPECT_FALSE(ImprimivelTexto(0x110000));
}

TEST(TextoTest, FormataVerbos) {
  EXPECT_EQ(Formata("transação vencida (ate %d < %d)", int64_t{999}, int64_t{1000}),
            "transação vencida (ate 999 < 1000)");
  EXPECT_EQ(Formata("tipo desconhecido: %q", std::string("x\"y")), R"(tipo desconhecido: "x\"y")");
  EXPECT_EQ(Formata("%q|%d|%v|%s|%x|%v", "r\"e", -5, true, "s", 255,
                    std::numeric_limits<int64_t>::min()),
            R"("r\"e"|-5|true|s|ff|-9223372036854775808)");
  EXPECT_EQ(Formata("%d", std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(Formata("%v e %v", std::string("texto"), uint64_t{7}), "texto e 7");
  EXPECT_EQ(Formata("100%% certo"), "100% certo");
  EXPECT_EQ(Formata("%x", std::string("\x01\xab")), "01ab");
}

// What Go's fmt writes for a verb that does not fit, a missing argument and
// surplus arguments.
TEST(TextoTest, FormataErrosDeVerbo) {
  EXPECT_EQ(Formata("%d|%s", "a", int64_t{5}), "%!d(string=a)|%!s(int64=5)");
  EXPECT_EQ(Formata("%d %d", 1), "1 %!d(MISSING)");
  EXPECT_EQ(Formata("%d", 1, "x", 2), "1%!(EXTRA string=x, int64=2)");
  EXPECT_EQ(Formata("fim %"), "fim %!(NOVERB)");
}

}  // namespace
}  // namespace nuv
