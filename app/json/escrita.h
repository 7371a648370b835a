// The JSON writer. Compact output, fields in declared order, map keys in
// byte order, escaping safe for web pages. Hand-written because the bytes are
// hashed and must come out exactly so.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/json/tipos.h"

namespace nuv::json {

// Appends a JSON string literal: quotes, the escapes \" \\ \n \r \t, other
// control characters as \u00XX, "<" ">" "&" as \u003c \u003e \u0026,
// U+2028 and U+2029 escaped, and each byte that does not start a valid UTF-8
// sequence as \ufffd.
void escreveTexto(std::string& s, std::string_view v);

// Standard padded base64.
void escreveBase64(std::string& s, const uint8_t* p, size_t n);
std::string base64(const uint8_t* p, size_t n);

inline void escreveU64(std::string& s, uint64_t v) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  s.append(b, r.ptr);
}
inline void escreveI64(std::string& s, int64_t v) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  s.append(b, r.ptr);
}

// True when a field marked omiteVazio is left out.
template <class T>
bool vazio(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_integral_v<T>) {
    return v == 0;
  } else if constexpr (std::is_same_v<T, std::string> || EhMapa<T>::value || EhLista<T>::value ||
                       std::is_same_v<T, Bytes>) {
    return v.empty();
  } else if constexpr (EhOptional<T>::value) {
    return !v.has_value();
  } else {
    return false;  // a record held by value is always written
  }
}

template <class T>
void escreveValor(std::string& s, const T& v, unsigned opcoes = 0);

template <ComCampos T>
void escreveRegistro(std::string& s, const T& r) {
  s.push_back('{');
  bool primeiro = true;
  std::apply(
      [&](const auto&... c) {
        (
            [&] {
              const auto& m = r.*(c.membro);
              if ((c.opcoes & omiteVazio) && vazio(m)) return;
              if (!primeiro) s.push_back(',');
              primeiro = false;
              s.push_back('"');
              s.append(c.chave);
              s.append("\":", 2);
              escreveValor(s, m, c.opcoes);
            }(),
            ...);
      },
      T::campos());
  s.push_back('}');
}

template <class T>
void escreveValor(std::string& s, const T& v, unsigned opcoes) {
  if constexpr (std::is_same_v<T, bool>) {
    if (v)
      s.append("true", 4);
    else
      s.append("false", 5);
  } else if constexpr (std::is_integral_v<T>) {
    if (opcoes & aspas) s.push_back('"');
    if constexpr (std::is_signed_v<T>)
      escreveI64(s, v);
    else
      escreveU64(s, v);
    if (opcoes & aspas) s.push_back('"');
  } else if constexpr (std::is_same_v<T, std::string>) {
    escreveTexto(s, v);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    if (v.ehNulo()) {
      s.append("null", 4);
    } else {
      s.push_back('"');
      escreveBase64(s, v.data(), v.size());
      s.push_back('"');
    }
  } else if constexpr (EhOptional<T>::value) {
    if (!v)
      s.append("null", 4);
    else
      escreveValor(s, *v, opcoes);
  } else if constexpr (EhLista<T>::value) {
    if (v.ehNulo()) {
      s.append("null", 4);
      return;
    }
    s.push_back('[');
    bool primeiro = true;
    for (const auto& e : v) {
      if (!primeiro) s.push_back(',');
      primeiro = false;
      escreveValor(s, e, opcoes);
    }
    s.push_back(']');
  } else if constexpr (EhMapa<T>::value) {
    if (v.ehNulo()) {
      s.append("null", 4);
      return;
    }
    s.push_back('{');
    bool primeiro = true;
    for (const auto& [k, e] : v) {
      if (!primeiro) s.push_back(',');
      primeiro = false;
      escreveTexto(s, k);
      s.push_back(':');
      escreveValor(s, e, opcoes);
    }
    s.push_back('}');
  } else if constexpr (ComCampos<T>) {
    escreveRegistro(s, v);
  } else {
    static_assert(sizeof(T) == 0, "tipo sem forma JSON");
  }
}

// Appends the JSON form of a value to s.
template <class T>
void escreve(std::string& s, const T& v) {
  escreveValor(s, v, 0);
}

// The JSON form of a value.
template <class T>
std::string paraJson(const T& v) {
  std::string s;
  escreve(s, v);
  return s;
}

}  // namespace nuv::json
