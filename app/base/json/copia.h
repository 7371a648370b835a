// A structural copy that gives exactly what writing a value in the JSON form
// and reading it back over dst gives, without the text in between: fields
// left out as empty keep what dst holds, a null map, list or byte string
// stays null, an optional value keeps its absence, texts have invalid UTF-8
// replaced by U+FFFD and map keys that become equal that way keep the value
// of the last one in byte order.
#pragma once

#include <string>
#include <type_traits>

#include "app/base/json/escrita.h"
#include "app/base/json/tipos.h"
#include "app/base/json/utf8.h"

namespace nuv::json {

inline void copiaTexto(const std::string& src, std::string& dst) {
  if (utf8Valido(src))
    dst = src;
  else
    dst = saneiaUtf8(src);
}

template <class T>
void copiaValor(const T& src, T& dst);

// The value a fresh T starts from (what emplace, emplace_back and a new map
// entry give).
template <class T>
const T& padrao() {
  static const T p{};
  return p;
}

template <class T>
bool ehNormal(const T& v);

// True when copying r over fresh, a fresh record, would leave exactly r:
// omitted fields must already hold what fresh holds, the others must be in
// normal form themselves (flags such as `nulo` included, since they decide
// how the value is written after a later change).
template <ComCampos T>
bool registroNormal(const T& r, const T& fresh) {
  bool ok = true;
  std::apply(
      [&](const auto&... c) {
        (
            [&] {
              if (!ok) return;
              const auto& m = r.*(c.membro);
              if ((c.opcoes & omiteVazio) && vazio(m))
                ok = m == fresh.*(c.membro);
              else if constexpr (ComCampos<std::remove_cvref_t<decltype(m)>>)
                ok = registroNormal(m, fresh.*(c.membro));
              else
                ok = ehNormal(m);
            }(),
            ...);
      },
      T::campos());
  return ok;
}

// True when v is in normal form: copying it into a fresh value gives v
// itself, so a copy may share it.
template <class T>
bool ehNormal(const T& v) {
  if constexpr (std::is_arithmetic_v<T>) {
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return utf8Valido(v);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return v.ehNulo() || !v.nulo;
  } else if constexpr (EhOptional<T>::value) {
    return !v || ehNormal(*v);
  } else if constexpr (EhLista<T>::value) {
    if (v.ehNulo()) return true;
    if (v.nulo) return false;
    for (const auto& e : v)
      if (!ehNormal(e)) return false;
    return true;
  } else if constexpr (EhMapa<T>::value) {
    if (v.ehNulo()) return true;
    if (v.nulo) return false;
    using V = typename T::mapped_type;
    return v.conferidoNormal([](const V& x) { return ehNormal(x); },
                             [](std::string_view k) { return utf8Valido(k); });
  } else if constexpr (ComCampos<T>) {
    return registroNormal(v, padrao<T>());
  } else {
    static_assert(sizeof(T) == 0, "tipo sem forma JSON");
  }
}

template <ComCampos T>
void copiaRegistro(const T& src, T& dst) {
  std::apply(
      [&](const auto&... c) {
        (
            [&] {
              const auto& m = src.*(c.membro);
              if ((c.opcoes & omiteVazio) && vazio(m)) return;
              copiaValor(m, dst.*(c.membro));
            }(),
            ...);
      },
      T::campos());
}

template <class T>
void copiaValor(const T& src, T& dst) {
  if constexpr (std::is_arithmetic_v<T>) {
    dst = src;
  } else if constexpr (std::is_same_v<T, std::string>) {
    copiaTexto(src, dst);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    if (src.ehNulo()) {
      dst.clear();
      dst.nulo = true;
    } else {
      dst.assign(src.begin(), src.end());
      dst.nulo = false;
    }
  } else if constexpr (EhOptional<T>::value) {
    if (!src) {
      dst.reset();
    } else {
      if (!dst) dst.emplace();
      copiaValor(*src, *dst);
    }
  } else if constexpr (EhLista<T>::value) {
    if (src.ehNulo()) {
      dst.clear();
      dst.nulo = true;
      return;
    }
    dst.nulo = false;
    size_t i = 0;
    for (const auto& e : src) {
      if (i >= dst.size()) dst.emplace_back();
      copiaValor(e, dst[i]);
      ++i;
    }
    dst.resize(i);
  } else if constexpr (EhMapa<T>::value) {
    if (src.ehNulo()) {
      dst.clear();
      dst.nulo = true;
      return;
    }
    dst.nulo = false;
    // Into an empty map the copy shares every node already in normal form
    // and copies only the entries that are not.
    if (dst.empty()) {
      using V = typename T::mapped_type;
      if (dst.adotaNormal(
              src, [](const V& x) { return ehNormal(x); }, [](const V& s, V& d) { copiaValor(s, d); },
              [](std::string_view k) { return utf8Valido(k); }))
        return;
    }
    for (const auto& [k, v] : src) {
      const bool valida = utf8Valido(k);
      const std::string chave = valida ? std::string() : saneiaUtf8(k);
      const std::string_view final = valida ? std::string_view(k) : std::string_view(chave);
      // A key already present (two keys equal once sanitised) starts again
      // from a fresh value, as reading the text would.
      const size_t antes = dst.size();
      auto& valor = dst.garante(final);
      if (dst.size() == antes) valor = typename T::mapped_type{};
      copiaValor(v, valor);
    }
  } else if constexpr (ComCampos<T>) {
    copiaRegistro(src, dst);
  } else {
    static_assert(sizeof(T) == 0, "tipo sem forma JSON");
  }
}

}  // namespace nuv::json
