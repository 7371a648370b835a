// The JSON writer. Compact output, fields in declared order, map keys in
// byte order, escaping safe for web pages. Hand-written because the bytes are
// hashed and must come out exactly so.
#pragma once

#include <charconv>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/base/json/tipos.h"

namespace nuv::json {

// One growing buffer the whole JSON form is written into. Each value
// reserves its worst case once and then writes without further checks.
class Saida {
 public:
  // Receives the bytes written so far when the buffer fills (and at esvazia).
  using Escoa = void (*)(void* ctx, std::string_view bytes);

  explicit Saida(size_t inicial = 4096);
  // A buffer that hands its bytes to escoa instead of growing, so a large
  // form can be hashed while it is written, from cache.
  Saida(size_t inicial, Escoa escoa, void* ctx);
  ~Saida();
  Saida(const Saida&) = delete;
  Saida& operator=(const Saida&) = delete;

  // Room for n more bytes; returns where to write them.
  char* reserva(size_t n) {
    if (size_t(fim_ - p_) < n) cresce(n);
    return p_;
  }
  void avanca(char* q) { p_ = q; }
  void byte(char c) {
    reserva(1);
    *p_++ = c;
  }
  void bytes(const char* d, size_t n) {
    reserva(n);
    std::memcpy(p_, d, n);
    p_ += n;
  }
  void bytes(std::string_view v) { bytes(v.data(), v.size()); }
  // Bytes that outlive the writing (a cached text): with an escoa and no
  // mark, a long piece goes to it as it stands, not through the buffer.
  void passa(std::string_view v) {
    if (escoa_ && marcas_ == 0 && v.size() >= kDireto) {
      esvazia();
      escoa_(ctx_, v);
    } else {
      bytes(v);
    }
  }
  std::string_view vista() const { return std::string_view(b_, size_t(p_ - b_)); }
  std::string texto() const { return std::string(vista()); }
  size_t tamanho() const { return size_t(p_ - b_); }
  // Hands what is buffered to escoa.
  void esvazia();

  // Holds what is written from here on in the buffer, unflushed, until the
  // matching desmarca; marks nest. Gives the offset to pass to desde.
  size_t marca() {
    ++marcas_;
    return tamanho();
  }
  std::string_view desde(size_t marca) const { return std::string_view(b_ + marca, size_t(p_ - b_) - marca); }
  void desmarca() { --marcas_; }
  bool marcado() const { return marcas_ > 0; }

 private:
  static constexpr size_t kDireto = 512;
  void cresce(size_t n);
  unsigned marcas_ = 0;
  Escoa escoa_ = nullptr;
  void* ctx_ = nullptr;
  char* b_ = nullptr;
  char* p_ = nullptr;
  char* fim_ = nullptr;
};

// Writes a JSON string literal: quotes, the escapes \" \\ \n \r \t, other
// control characters as \u00XX, "<" ">" "&" as \u003c \u003e \u0026,
// U+2028 and U+2029 escaped, and each byte that does not start a valid UTF-8
// sequence as \ufffd.
void escreveTexto(Saida& s, std::string_view v);
void escreveTexto(std::string& s, std::string_view v);

// Standard padded base64.
void escreveBase64(Saida& s, const uint8_t* p, size_t n);
std::string base64(const uint8_t* p, size_t n);

inline void escreveU64(Saida& s, uint64_t v) {
  char* q = s.reserva(24);
  s.avanca(std::to_chars(q, q + 24, v).ptr);
}
inline void escreveI64(Saida& s, int64_t v) {
  char* q = s.reserva(24);
  s.avanca(std::to_chars(q, q + 24, v).ptr);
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
void escreveValor(Saida& s, const T& v, unsigned opcoes = 0);

// The text ,"key": of a field, built at compile time so that writing it is
// a copy of known size.
template <size_t N>
struct LiteralChave {
  char d[N + 4];
};
template <class T, size_t I>
constexpr auto literalChave() {
  constexpr auto c = std::get<I>(T::campos());
  LiteralChave<c.chave.size()> l{};
  l.d[0] = ',';
  l.d[1] = '"';
  for (size_t i = 0; i < c.chave.size(); ++i) l.d[2 + i] = c.chave[i];
  l.d[c.chave.size() + 2] = '"';
  l.d[c.chave.size() + 3] = ':';
  return l;
}

template <class T, size_t I>
inline void escreveCampo(Saida& s, const T& r, bool& primeiro) {
  static constexpr auto c = std::get<I>(T::campos());
  static constexpr auto lit = literalChave<T, I>();
  constexpr size_t n = sizeof(lit.d);
  const auto& m = r.*(c.membro);
  if constexpr ((c.opcoes & omiteVazio) != 0) {
    if (vazio(m)) return;
  }
  char* q = s.reserva(n);
  if (primeiro) {
    std::memcpy(q, lit.d + 1, n - 1);
    q += n - 1;
  } else {
    std::memcpy(q, lit.d, n);
    q += n;
  }
  primeiro = false;
  s.avanca(q);
  escreveValor(s, m, c.opcoes);
}

template <ComCampos T>
void escreveRegistro(Saida& s, const T& r) {
  s.byte('{');
  bool primeiro = true;
  constexpr size_t N = std::tuple_size_v<decltype(T::campos())>;
  [&]<size_t... I>(std::index_sequence<I...>) { (escreveCampo<T, I>(s, r, primeiro), ...); }
  (std::make_index_sequence<N>{});
  s.byte('}');
}

template <class T>
void escreveValor(Saida& s, const T& v, unsigned opcoes) {
  if constexpr (std::is_same_v<T, bool>) {
    if (v)
      s.bytes("true", 4);
    else
      s.bytes("false", 5);
  } else if constexpr (std::is_integral_v<T>) {
    if (opcoes & aspas) s.byte('"');
    if constexpr (std::is_signed_v<T>)
      escreveI64(s, v);
    else
      escreveU64(s, v);
    if (opcoes & aspas) s.byte('"');
  } else if constexpr (std::is_same_v<T, std::string>) {
    escreveTexto(s, v);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    if (v.ehNulo()) {
      s.bytes("null", 4);
    } else {
      s.byte('"');
      escreveBase64(s, v.data(), v.size());
      s.byte('"');
    }
  } else if constexpr (EhOptional<T>::value) {
    if (!v)
      s.bytes("null", 4);
    else
      escreveValor(s, *v, opcoes);
  } else if constexpr (EhLista<T>::value) {
    if (v.ehNulo()) {
      s.bytes("null", 4);
      return;
    }
    s.byte('[');
    bool primeiro = true;
    for (const auto& e : v) {
      if (!primeiro) s.byte(',');
      primeiro = false;
      escreveValor(s, e, opcoes);
    }
    s.byte(']');
  } else if constexpr (EhMapa<T>::value) {
    if (v.ehNulo()) {
      s.bytes("null", 4);
      return;
    }
    s.byte('{');
    bool primeiro = true;
    v.paraCadaFolha([&](const auto& f) {
      if (!primeiro) s.byte(',');
      primeiro = false;
      // A leaf is written again only where it changed: entries whose bit is
      // set in sujos, or all of them when the text was dropped.
      const auto* antigo = f.json && f.json->opcoes() == opcoes ? f.json.get() : nullptr;
      if (antigo && f.sujos == 0) {
        s.passa(antigo->texto());
        return;
      }
      // Maps inside an entry are not cached apart: the leaf holding the
      // entry caches them.
      const bool guarda = !s.marcado();
      const size_t ini = s.marca();
      uint32_t fim[TextoFolha::kMaxEntradas];
      for (uint32_t i = 0; i < f.size(); ++i) {
        if (i) s.byte(',');
        if (antigo && !((f.sujos >> i) & 1u)) {
          s.bytes(antigo->entrada(i));
        } else {
          // Entries are separate allocations: fetch the next one while
          // this one is written.
          if (i + 1 < f.size()) __builtin_prefetch(f.itens[i + 1]);
          escreveTexto(s, f.chave(i));
          s.byte(':');
          escreveValor(s, f.valor(i), opcoes);
        }
        fim[i] = uint32_t(s.tamanho() - ini);
      }
      if (guarda) {
        f.json = TextoFolha::cria(s.desde(ini), fim, f.size(), opcoes);
        f.sujos = 0;
      }
      s.desmarca();
    });
    s.byte('}');
  } else if constexpr (ComCampos<T>) {
    escreveRegistro(s, v);
  } else {
    static_assert(sizeof(T) == 0, "tipo sem forma JSON");
  }
}

// Appends the JSON form of a value to a string.
template <class T>
void escreveValor(std::string& s, const T& v, unsigned opcoes = 0) {
  Saida o;
  escreveValor(o, v, opcoes);
  s.append(o.vista());
}

// Writes the JSON form of a value.
template <class T>
void escreve(Saida& s, const T& v) {
  escreveValor(s, v, 0);
}

// Appends the JSON form of a value to s.
template <class T>
void escreve(std::string& s, const T& v) {
  Saida o;
  escreveValor(o, v, 0);
  s.append(o.vista());
}

// The JSON form of a value.
template <class T>
std::string paraJson(const T& v) {
  Saida o;
  escreveValor(o, v, 0);
  return o.texto();
}

}  // namespace nuv::json
