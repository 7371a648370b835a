// Message texts with the verbs the ledger's messages are written with:
// %d (decimal integer), %s (text as is), %q (double-quoted, escaped the way
// strconv.Quote does it), %v (default form: decimal, text as is, true/false)
// and %x (lowercase hex). The messages are part of the interface, so their
// bytes must come out exactly as the reference texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace nuv {

// True for the characters that %q writes as they are: letters, marks,
// numbers, punctuation, symbols and the ASCII space (Unicode 15.0).
bool ImprimivelTexto(char32_t r);

// Appends s as a double-quoted literal: \" and \\, \a \b \f \n \r \t \v,
// other control characters as \xHH, other non-printable characters as \uHHHH
// or \UHHHHHHHH, and each byte of invalid UTF-8 as \xHH.
void AcrescentaAspas(std::string& saida, std::string_view s);
std::string Aspas(std::string_view s);

// One argument of Formata.
struct ArgFormato {
  enum class Tipo { Int, Uint, Texto, Bool };
  Tipo tipo;
  int64_t i = 0;
  uint64_t u = 0;
  std::string_view s;
  bool b = false;
};

template <class T>
ArgFormato ArgDe(const T& v) {
  ArgFormato a{};
  if constexpr (std::is_same_v<T, bool>) {
    a.tipo = ArgFormato::Tipo::Bool;
    a.b = v;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    a.tipo = ArgFormato::Tipo::Int;
    a.i = v;
  } else if constexpr (std::is_integral_v<T>) {
    a.tipo = ArgFormato::Tipo::Uint;
    a.u = v;
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "Formata: tipo sem forma de texto");
    a.tipo = ArgFormato::Tipo::Texto;
    a.s = std::string_view(v);
  }
  return a;
}

std::string FormataArgs(std::string_view modelo, const ArgFormato* args, size_t n);

// Formata("transação vencida (ate %d < %d)", ate, agora). A verb that does not
// fit its argument, a missing argument and a surplus argument are written the
// way Go's fmt writes them (%!d(string=x), %!d(MISSING), %!(EXTRA ...)).
template <class... A>
std::string Formata(std::string_view modelo, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormataArgs(modelo, nullptr, 0);
  } else {
    const ArgFormato lista[] = {ArgDe(args)...};
    return FormataArgs(modelo, lista, sizeof...(A));
  }
}

}  // namespace nuv
