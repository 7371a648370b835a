/*
 * Checks the command-line flag parser: which argument shapes set a value, which complaints come
 * back, and what gets printed. In most tests an Exemplo registers four kinds of flag in its
 * Conjunto, analisa() writes the parsed values through the registered pointers, and a Saida
 * collects the printed text so that it can be compared exactly. Parsing stops at the first
 * argument that is not a flag, and restantes() gives back what is left.
 */
#include "comum/bandeiras.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace nuv::bandeiras {
namespace {

// Captures what the parser prints on its error stream.
class Saida {
 public:
  Saida() : f_(std::tmpfile()) {}
  ~Saida() { std::fclose(f_); }
  std::FILE* f() { return f_; }
  // The flush pushes out buffered bytes, and the rewind makes each call return the whole text
  // written so far.
  std::string texto() {
    std::fflush(f_);
    std::rewind(f_);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) s.append(buf, n);
    return s;
  }

 private:
  std::FILE* f_;
};

struct Exemplo {
  std::string home, rede;
  int64_t atraso = 0;
  bool piloto = false;
  Lista genese;
  // The set keeps the addresses of the fields above and analisa() writes through them later, so an
  // Exemplo has to stay where it was built.
  Conjunto c{"iniciar"};
  Exemplo() {
    c.texto(&home, "home", "", "diretório do nó");
    c.texto(&rede, "rede", "nuv-agentes-lab-1", "chain-id da rede");
    c.inteiro(&atraso, "atraso", -1, "atraso em segundos");
    c.booleano(&piloto, "governanca-creditos", false, "piloto");
    c.lista(&genese, "genese", "conta=saldo (repetível)");
  }
};

TEST(Bandeiras, FormasDeValorETracos) {
  Exemplo e;
  Saida s;
  std::string queixa;
  // One or two dashes and "=" or a separate argument are equivalent. The second -home comes after
  // "resto", so it is left unparsed and home stays "/a".
  ASSERT_EQ(e.c.analisa({"-home", "/a", "--rede=x", "--atraso", "0x10", "-governanca-creditos", "--genese", "a",
                         "-genese=b", "-genese", "a", "resto", "-home", "/b"},
                        &queixa, s.f()),
            Conjunto::Fim::ok);
  EXPECT_EQ(e.home, "/a");
  EXPECT_EQ(e.rede, "x");
  EXPECT_EQ(e.atraso, 16);
  EXPECT_TRUE(e.piloto);
  EXPECT_EQ(e.genese.valores, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(e.genese.texto(), "a,b,a");
  EXPECT_EQ(e.c.restantes(), (std::vector<std::string>{"resto", "-home", "/b"}));
  EXPECT_EQ(s.texto(), "");
}

TEST(Bandeiras, BooleanoSoComIgual) {
  Exemplo e;
  Saida s;
  std::string queixa;
  // A bare boolean flag does not consume the next argument; if it did, the last word here would
  // turn piloto off again.
  ASSERT_EQ(e.c.analisa({"-governanca-creditos=false", "-governanca-creditos", "false"}, &queixa, s.f()),
            Conjunto::Fim::ok);
  EXPECT_TRUE(e.piloto);  // "false" is the first non-flag argument
  EXPECT_EQ(e.c.restantes(), (std::vector<std::string>{"false"}));
  Exemplo f;
  // "--" ends the flags and is itself dropped from the remaining arguments.
  ASSERT_EQ(f.c.analisa({"--", "-home", "x"}, &queixa, s.f()), Conjunto::Fim::ok);
  EXPECT_EQ(f.home, "");
  EXPECT_EQ(f.c.restantes(), (std::vector<std::string>{"-home", "x"}));
}

TEST(Bandeiras, QueixasEListaDeFlags) {
  // Sorted by flag name, not by registration order. A default is shown for -1 and for the chain
  // id, but not where it is empty or false.
  const std::string lista =
      "Usage of iniciar:\n"
      "  -atraso int\n    \tatraso em segundos (default -1)\n"
      "  -genese value\n    \tconta=saldo (repetível)\n"
      "  -governanca-creditos\n    \tpiloto\n"
      "  -home string\n    \tdiretório do nó\n"
      "  -rede string\n    \tchain-id da rede (default \"nuv-agentes-lab-1\")\n";
  struct Caso {
    std::vector<std::string> args;
    std::string queixa;
  };
  // 9223372036854775808 is INT64_MAX + 1, so it is well formed but out of range, while "1__0"
  // fails as syntax because of the doubled underscore.
  const Caso casos[] = {
      {{"-nada"}, "flag provided but not defined: -nada"},
      {{"-home"}, "flag needs an argument: -home"},
      {{"---home", "x"}, "bad flag syntax: ---home"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-atraso", "dez"}, "invalid value \"dez\" for flag -atraso: parse error"},
      {{"-atraso=9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -atraso: value out of range"},
      {{"-atraso", "1__0"}, "invalid value \"1__0\" for flag -atraso: parse error"},
      {{"-governanca-creditos=talvez"}, "invalid boolean value \"talvez\" for -governanca-creditos: parse error"},
  };
  for (const auto& c : casos) {
    Exemplo e;
    Saida s;
    std::string queixa;
    EXPECT_EQ(e.c.analisa(c.args, &queixa, s.f()), Conjunto::Fim::erro) << c.queixa;
    EXPECT_EQ(queixa, c.queixa);
    EXPECT_EQ(s.texto(), c.queixa + "\n" + lista);
  }
  // Asking for help prints the list without a complaint line above it, yet queixa is still filled
  // in.
  for (const char* ajuda : {"-h", "--help"}) {
    Exemplo e;
    Saida s;
    std::string queixa;
    EXPECT_EQ(e.c.analisa({ajuda}, &queixa, s.f()), Conjunto::Fim::ajuda);
    EXPECT_EQ(queixa, kAjudaPedida);
    EXPECT_EQ(s.texto(), lista);
  }
}

TEST(Bandeiras, ModoQueDevolveAQueixa) {
  std::string home;
  Conjunto c("genese-hash");
  c.texto(&home, "home", "", "diretório do nó");
  EXPECT_TRUE(analisaOuErro(c, {"-home", "x"}).ok());
  auto s = analisaOuErro(c, {"-casa", "x"});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.erro().texto, "flag provided but not defined: -casa");
  auto h = analisaOuErro(c, {"-help"});
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.erro().texto, "flag: help requested");
}

TEST(Bandeiras, InteirosEmQualquerBase) {
  struct Caso {
    const char* texto;
    int64_t valor;
  };
  // A leading 0 alone means octal, so "017" and "0o17" both give 15. An underscore may also follow
  // the base prefix, as in "0x_1F".
  const Caso casos[] = {{"-9223372036854775808", INT64_MIN}, {"0b101", 5}, {"0o17", 15}, {"017", 15},
                        {"0", 0},  {"+7", 7},  {"1_000", 1000}, {"0x_1F", 31}};
  for (const auto& c : casos) {
    Exemplo e;
    Saida s;
    std::string queixa;
    ASSERT_EQ(e.c.analisa({"-atraso", c.texto}, &queixa, s.f()), Conjunto::Fim::ok) << c.texto << " " << queixa;
    EXPECT_EQ(e.atraso, c.valor) << c.texto;
  }
}

}  // namespace
}  // namespace nuv::bandeiras
