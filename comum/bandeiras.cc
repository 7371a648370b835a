/*
 * Turns a vector of argument strings into values stored straight in the caller's variables.
 * Registering a flag writes its default through the given pointer, except for lists, and stores in
 * a map a closure that parses text into that same pointer, so flags must be registered before
 * analisa runs and the variables must still exist then. analisa walks the arguments once, looks up
 * each name and runs its closure, then keeps what follows the flags in restantes_. The two free
 * functions at the end turn its result into a process exit or a Status.
 */
#include "comum/bandeiras.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/base/texto.h"

namespace nuv::bandeiras {

namespace {

char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether underscores in a number literal only separate digits.
bool sublinhadoOk(std::string_view s) {
  // viu is the kind of the last character: '^' at the start, '0' for a digit or base prefix, '_'
  // for an underscore, '!' for anything else. An underscore needs '0' before it and a digit after
  // it, so 1_000 and 0x_1f pass while 1__0 and 10_ fail.
  char viu = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (minuscula(s[1]) == 'b' || minuscula(s[1]) == 'o' || minuscula(s[1]) == 'x')) {
    i = 2;
    viu = '0';
    hex = minuscula(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && minuscula(c) >= 'a' && minuscula(c) <= 'f')) {
      viu = '0';
      continue;
    }
    if (c == '_') {
      if (viu != '0') return false;
      viu = '_';
      continue;
    }
    if (viu == '_') return false;
    viu = '!';
  }
  return viu != '_';
}

// A signed 64-bit integer in any of the bases a literal may name (0x, 0o, 0b,
// a leading 0 for octal), with "_" between digits. On failure *erro is
// "parse error" or "value out of range".
bool inteiroDe(std::string_view s0, int64_t* v, std::string* erro) {
  std::string_view s = s0;
  bool negativo = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negativo = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) {
    *erro = "parse error";
    return false;
  }
  unsigned base = 10;
  if (s[0] == '0') {
    // At least one character must follow the prefix. A bare 0x drops to the octal branch, where x
    // counts as digit 33 and is a parse error.
    if (s.size() >= 3 && minuscula(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && minuscula(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && minuscula(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      // For a lone 0 this leaves nothing to loop over and n stays 0; 010 gives 8.
      base = 8;
      s.remove_prefix(1);
    }
  }
  uint64_t n = 0;
  bool sublinhados = false;
  for (char c : s) {
    if (c == '_') {
      sublinhados = true;
      continue;
    }
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (minuscula(c) >= 'a' && minuscula(c) <= 'z')
      d = static_cast<unsigned>(minuscula(c) - 'a' + 10);
    else {
      *erro = "parse error";
      return false;
    }
    if (d >= base) {
      *erro = "parse error";
      return false;
    }
    // Tested before multiplying, since the unsigned product would wrap silently. In base 10 with n
    // = 1844674407370955161, a digit 5 still fits and a digit 6 is out of range.
    if (n > (std::numeric_limits<uint64_t>::max() - d) / base) {
      *erro = "value out of range";
      return false;
    }
    n = n * base + d;
  }
  if (sublinhados && !sublinhadoOk(s0)) {
    *erro = "parse error";
    return false;
  }
  // The negative side reaches one further: 2^63 is refused as a positive number, but with a minus
  // sign 0 - n wraps to the same bits, which are INT64_MIN.
  const uint64_t limite = uint64_t{1} << 63;
  if ((!negativo && n >= limite) || (negativo && n > limite)) {
    *erro = "value out of range";
    return false;
  }
  *v = negativo ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
  return true;
}

bool booleanoDe(std::string_view s, bool* v) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") {
    *v = true;
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    *v = false;
    return true;
  }
  return false;
}

}  // namespace

std::string Lista::texto() const {
  std::string t;
  for (size_t i = 0; i < valores.size(); i++) {
    if (i > 0) t += ',';
    t += valores[i];
  }
  return t;
}

void Conjunto::texto(std::string* destino, const std::string& nome, const std::string& padrao,
                     const std::string& ajuda) {
  *destino = padrao;
  // Assigning through the map index replaces an earlier flag of the same name.
  bandeiras_[nome] = Bandeira{Tipo::texto, ajuda, padrao, [destino](const std::string& v, std::string*) {
                                *destino = v;
                                return true;
                              }};
}

void Conjunto::inteiro(int64_t* destino, const std::string& nome, int64_t padrao, const std::string& ajuda) {
  *destino = padrao;
  bandeiras_[nome] = Bandeira{Tipo::inteiro, ajuda, std::to_string(padrao),
                              [destino](const std::string& v, std::string* erro) {
                                // Parsing goes to a local first, so a rejected value leaves
                                // *destino as it was.
                                int64_t n = 0;
                                if (!inteiroDe(v, &n, erro)) return false;
                                *destino = n;
                                return true;
                              }};
}

void Conjunto::booleano(bool* destino, const std::string& nome, bool padrao, const std::string& ajuda) {
  *destino = padrao;
  bandeiras_[nome] = Bandeira{Tipo::booleano, ajuda, padrao ? "true" : "false",
                              [destino](const std::string& v, std::string* erro) {
                                bool b = false;
                                if (!booleanoDe(v, &b)) {
                                  *erro = "parse error";
                                  return false;
                                }
                                *destino = b;
                                return true;
                              }};
}

// The list is not cleared: values already in it are shown as the default, and occurrences on the
// command line are appended after them.
void Conjunto::lista(Lista* destino, const std::string& nome, const std::string& ajuda) {
  bandeiras_[nome] = Bandeira{Tipo::lista, ajuda, destino->texto(), [destino](const std::string& v, std::string*) {
                                destino->valores.push_back(v);
                                return true;
                              }};
}

void Conjunto::imprimeUso(std::FILE* saida) const {
  std::string t = nome_.empty() ? "Usage:\n" : "Usage of " + nome_ + ":\n";
  for (const auto& [nome, b] : bandeiras_) {
    std::string linha = "  -" + nome;
    switch (b.tipo) {
      case Tipo::texto:
        linha += " string";
        break;
      case Tipo::inteiro:
        linha += " int";
        break;
      case Tipo::lista:
        linha += " value";
        break;
      case Tipo::booleano:
        break;
    }
    // One-letter boolean flags keep their help on the same line.
    linha += linha.size() <= 4 ? "\t" : "\n    \t";
    for (char c : b.ajuda) linha += c == '\n' ? std::string("\n    \t") : std::string(1, c);
    bool zero = b.padrao.empty() || (b.tipo == Tipo::inteiro && b.padrao == "0") ||
                (b.tipo == Tipo::booleano && b.padrao == "false");
    if (!zero) linha += b.tipo == Tipo::texto ? " (default " + Aspas(b.padrao) + ")" : " (default " + b.padrao + ")";
    t += linha + "\n";
  }
  std::fputs(t.c_str(), saida);
}

Conjunto::Fim Conjunto::analisa(const std::vector<std::string>& args, std::string* queixa, std::FILE* saida_erro) {
  auto falha = [&](std::string q) {
    std::fprintf(saida_erro, "%s\n", q.c_str());
    imprimeUso(saida_erro);
    *queixa = std::move(q);
    return Fim::erro;
  };
  size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    // An empty string or a lone - is an ordinary argument and ends the flags without being
    // consumed.
    if (s.size() < 2 || s[0] != '-') break;
    size_t tracos = 1;
    if (s[1] == '-') {
      tracos = 2;
      if (s.size() == 2) {  // "--" ends the flags
        i++;
        break;
      }
    }
    std::string nome = s.substr(tracos);
    if (nome.empty() || nome[0] == '-' || nome[0] == '=') return falha("bad flag syntax: " + s);
    i++;
    bool tem_valor = false;
    std::string valor;
    // Only the first = splits, so -a=b=c gives a the value b=c.
    if (auto igual = nome.find('=', 1); igual != std::string::npos) {
      valor = nome.substr(igual + 1);
      tem_valor = true;
      nome.resize(igual);
    }
    auto it = bandeiras_.find(nome);
    if (it == bandeiras_.end()) {
      // Reached just when no flag of that name is registered, so a program may define its own h or
      // help.
      if (nome == "help" || nome == "h") {
        imprimeUso(saida_erro);
        *queixa = kAjudaPedida;
        return Fim::ajuda;
      }
      return falha("flag provided but not defined: -" + nome);
    }
    Bandeira& b = it->second;
    std::string erro;
    // A boolean does not take the next argument: in -v false, the word false is left over and
    // stops the parsing. Turning the flag off needs the form with =, as in -v=false.
    if (b.tipo == Tipo::booleano) {
      if (!b.define(tem_valor ? valor : "true", &erro))
        return falha("invalid boolean value " + Aspas(valor) + " for -" + nome + ": " + erro);
      continue;
    }
    // The next argument is taken whatever it looks like, so -n -5 sets -5. With -f= the value is
    // present and empty, and nothing more is consumed.
    if (!tem_valor && i < args.size()) {
      valor = args[i++];
      tem_valor = true;
    }
    if (!tem_valor) return falha("flag needs an argument: -" + nome);
    if (!b.define(valor, &erro)) return falha("invalid value " + Aspas(valor) + " for flag -" + nome + ": " + erro);
  }
  // Set on success alone; after a complaint or help it keeps its former content, though flags
  // parsed earlier have already changed their variables.
  restantes_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Fim::ok;
}

void analisaOuSai(Conjunto& c, const std::vector<std::string>& args) {
  std::string queixa;
  switch (c.analisa(args, &queixa)) {
    case Conjunto::Fim::ok:
      return;
    case Conjunto::Fim::ajuda:
      std::exit(0);
    case Conjunto::Fim::erro:
      std::exit(2);
  }
}

// A help request also comes back as an Erro, carrying the text of kAjudaPedida.
Status analisaOuErro(Conjunto& c, const std::vector<std::string>& args) {
  std::string queixa;
  if (c.analisa(args, &queixa) == Conjunto::Fim::ok) return sucesso();
  return Erro{queixa};
}

}  // namespace nuv::bandeiras
