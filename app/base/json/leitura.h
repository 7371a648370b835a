// The JSON reader: simdjson (On Demand) underneath, the mapping onto the
// records from their field tables. The reading rules are this system's:
// keys matched without regard to letter case (an exact match preferred),
// unknown keys ignored or refused as the caller says, integers only as JSON
// integers of the right sign and range, null leaves a scalar or a record held
// by value unchanged and clears a map, list, byte string or optional value,
// a repeated key is read again over what the first one left (last wins for
// scalars), invalid UTF-8 inside strings reads as U+FFFD and escaped lone
// surrogates as U+FFFD. Strings and numbers are decoded here rather than by
// simdjson because those last rules differ from simdjson's.
#pragma once

#include <simdjson.h>

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/base/erro.h"
#include "app/base/json/tipos.h"

namespace nuv::json {

struct OpcoesLeitura {
  // A key that matches no field of a record refuses the whole text.
  bool recusaDesconhecidas = false;
  // Only the first JSON value is read; what follows it is not examined.
  // Otherwise the text must be exactly one value (white space around it).
  bool primeiroValor = false;
};

namespace detalhe {

using simdjson::ondemand::value;

struct Contexto {
  const OpcoesLeitura* op = nullptr;
  const char* fim = nullptr;  // end of the padded input
  std::string erro;
  std::string chave;  // buffer of an unescaped key
};

// Reads the string whose content starts at p (just past the opening quote)
// into dst. Keys use the view form: out points into the input when the
// string holds no escape, else into buf.
bool leTextoEm(const char* p, Contexto& c, std::string& dst);
bool leTextoVista(const char* p, Contexto& c, std::string& buf, std::string_view& out);

bool leU64(std::string_view tok, uint64_t& v, Contexto& c);
bool leI64(std::string_view tok, int64_t& v, Contexto& c);
// The content of a quoted number ("aspas" fields).
bool leU64Aspas(std::string_view txt, uint64_t& v, bool& nada, Contexto& c);
bool leI64Aspas(std::string_view txt, int64_t& v, bool& nada, Contexto& c);
bool leBase64(std::string_view txt, Bytes& b, Contexto& c);

// Reads and checks a value no field wants.
bool pula(value& v, Contexto& c);
bool falha(Contexto& c, simdjson::error_code e);
bool erroTipo(Contexto& c, std::string_view esperado, simdjson::ondemand::json_type t);

// True when the key of a field (lower-case ASCII) matches the key read,
// letter case aside, as the reference decoder folds it.
bool chaveDobrada(std::string_view campo, std::string_view lida);

std::string_view token(value& v);

template <class T>
bool leValor(value& v, T& dst, unsigned opcoes, Contexto& c);

template <class T>
struct Tabela {
  using Leitor = bool (*)(T&, value&, Contexto&);
  struct Entrada {
    std::string_view chave;
    Leitor le;
  };
  static constexpr auto campos = T::campos();
  static constexpr size_t N = std::tuple_size_v<std::remove_const_t<decltype(campos)>>;

  template <size_t I>
  static bool leCampo(T& obj, value& v, Contexto& c) {
    constexpr auto cp = std::get<I>(campos);
    return leValor(v, obj.*(cp.membro), cp.opcoes, c);
  }
  template <size_t... I>
  static constexpr std::array<Entrada, N> monta(std::index_sequence<I...>) {
    return {Entrada{std::get<I>(campos).chave, &leCampo<I>}...};
  }
  static constexpr std::array<Entrada, N> entradas = monta(std::make_index_sequence<N>{});

  // Index of the field for a key, or -1. Keys usually come in declared
  // order, so the field after the last one found is tried first.
  static int acha(std::string_view k, size_t dica) {
    if (dica < N && entradas[dica].chave == k) return int(dica);
    for (size_t i = 0; i < N; ++i)
      if (entradas[i].chave == k) return int(i);
    for (size_t i = 0; i < N; ++i)
      if (chaveDobrada(entradas[i].chave, k)) return int(i);
    return -1;
  }
};

template <ComCampos T>
bool leRegistro(value& v, T& dst, Contexto& c) {
  simdjson::ondemand::object obj;
  if (auto e = v.get_object().get(obj)) return falha(c, e);
  size_t dica = 0;
  for (auto r : obj) {
    // The field is used where it lies in its result: copying it out costs a
    // stalled load (a store-forwarding miss) on every field of the state.
    if (auto e = r.error()) return falha(c, e);
    auto&& f = std::move(r).value_unsafe();
    std::string_view k;
    if (!leTextoVista(f.key().raw(), c, c.chave, k)) return false;
    int i = Tabela<T>::acha(k, dica);
    if (i < 0) {
      if (c.op->recusaDesconhecidas) {
        c.erro = "campo desconhecido \"" + std::string(k) + "\"";
        return false;
      }
      if (!pula(f.value(), c)) return false;
      continue;
    }
    dica = size_t(i) + 1;
    if (!Tabela<T>::entradas[size_t(i)].le(dst, f.value(), c)) return false;
  }
  return true;
}

template <class T>
bool leValor(value& v, T& dst, unsigned opcoes, Contexto& c) {
  using simdjson::ondemand::json_type;
  json_type t;
  if (auto e = v.type().get(t)) return falha(c, e);
  if (t == json_type::null) {
    bool nulo = false;
    if (auto e = v.is_null().get(nulo)) return falha(c, e);
    if (!nulo) return falha(c, simdjson::N_ATOM_ERROR);
    if constexpr (EhOptional<T>::value) {
      dst.reset();
    } else if constexpr (EhMapa<T>::value || EhLista<T>::value || std::is_same_v<T, Bytes>) {
      dst.clear();
      dst.nulo = true;
    }
    return true;
  }
  if constexpr (std::is_same_v<T, bool>) {
    if (t != json_type::boolean) return erroTipo(c, "booleano", t);
    if (auto e = v.get_bool().get(dst)) return falha(c, e);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(sizeof(T) == 8 || std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>);
    if (opcoes & aspas) {
      if (t != json_type::string) return erroTipo(c, "número entre aspas", t);
      std::string txt;
      simdjson::ondemand::raw_json_string r;
      if (auto e = v.get_raw_json_string().get(r)) return falha(c, e);
      if (!leTextoEm(r.raw(), c, txt)) return false;
      bool nada = false;
      if constexpr (std::is_signed_v<T>) {
        int64_t x;
        if (!leI64Aspas(txt, x, nada, c)) return false;
        if (nada) return true;
        if (x < int64_t(std::numeric_limits<T>::min()) || x > int64_t(std::numeric_limits<T>::max())) {
          c.erro = "número fora do intervalo: " + txt;
          return false;
        }
        dst = T(x);
      } else {
        uint64_t x;
        if (!leU64Aspas(txt, x, nada, c)) return false;
        if (nada) return true;
        if (x > uint64_t(std::numeric_limits<T>::max())) {
          c.erro = "número fora do intervalo: " + txt;
          return false;
        }
        dst = T(x);
      }
      return true;
    }
    if (t != json_type::number) return erroTipo(c, "número", t);
    std::string_view tok = token(v);
    if constexpr (std::is_signed_v<T>) {
      int64_t x;
      if (!leI64(tok, x, c)) return false;
      if (x < int64_t(std::numeric_limits<T>::min()) || x > int64_t(std::numeric_limits<T>::max())) {
        c.erro = "número fora do intervalo: " + std::string(tok);
        return false;
      }
      dst = T(x);
    } else {
      uint64_t x;
      if (!leU64(tok, x, c)) return false;
      if (x > uint64_t(std::numeric_limits<T>::max())) {
        c.erro = "número fora do intervalo: " + std::string(tok);
        return false;
      }
      dst = T(x);
    }
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (t != json_type::string) return erroTipo(c, "texto", t);
    simdjson::ondemand::raw_json_string r;
    if (auto e = v.get_raw_json_string().get(r)) return falha(c, e);
    return leTextoEm(r.raw(), c, dst);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    if (t != json_type::string) return erroTipo(c, "texto base64", t);
    simdjson::ondemand::raw_json_string r;
    if (auto e = v.get_raw_json_string().get(r)) return falha(c, e);
    std::string txt;
    if (!leTextoEm(r.raw(), c, txt)) return false;
    return leBase64(txt, dst, c);
  } else if constexpr (EhOptional<T>::value) {
    if (!dst) dst.emplace();
    return leValor(v, *dst, opcoes, c);
  } else if constexpr (EhLista<T>::value) {
    if (t != json_type::array) return erroTipo(c, "lista", t);
    simdjson::ondemand::array arr;
    if (auto e = v.get_array().get(arr)) return falha(c, e);
    dst.nulo = false;
    size_t i = 0;
    for (auto r : arr) {
      if (auto e = r.error()) return falha(c, e);
      auto&& el = std::move(r).value_unsafe();
      if (i >= dst.size()) dst.emplace_back();
      if (!leValor(el, dst[i], opcoes, c)) return false;
      ++i;
    }
    dst.resize(i);
    return true;
  } else if constexpr (EhMapa<T>::value) {
    if (t != json_type::object) return erroTipo(c, "objeto", t);
    simdjson::ondemand::object obj;
    if (auto e = v.get_object().get(obj)) return falha(c, e);
    dst.nulo = false;
    // Keys usually come in order: each goes to the right edge with one
    // comparison. A repeated key starts again from a fresh value.
    typename T::EmOrdem emOrdem(dst);
    for (auto r : obj) {
      if (auto e = r.error()) return falha(c, e);
      auto&& f = std::move(r).value_unsafe();
      std::string_view k;
      if (!leTextoVista(f.key().raw(), c, c.chave, k)) return false;
      bool novo;
      auto& valor = emOrdem.garante(k, novo);
      if (!novo) valor = typename T::mapped_type{};
      if (!leValor(f.value(), valor, opcoes, c)) return false;
    }
    return true;
  } else if constexpr (ComCampos<T>) {
    if (t != json_type::object) return erroTipo(c, "objeto", t);
    return leRegistro(v, dst, c);
  } else {
    static_assert(sizeof(T) == 0, "tipo sem forma JSON");
  }
}

// Prepares the text (padding, invalid UTF-8, the first value) and opens the
// document; calls ler with the root value, or handles a root that is a bare
// null. Not a template so that simdjson's document handling lives in one place.
// legivel: how many bytes from texto.data() may be read; with enough past
// the text's end, the text is parsed where it lies instead of copied.
using LeRaiz = bool (*)(value&, void*, Contexto&);
Status leDocumento(std::string_view texto, size_t legivel, const OpcoesLeitura& op, LeRaiz ler, void* destino);

template <class T>
bool leRaiz(value& v, void* destino, Contexto& c) {
  return leValor(v, *static_cast<T*>(destino), 0, c);
}

}  // namespace detalhe

// Reads a JSON text into destino, over what destino already holds: keys
// absent from the text leave their fields as they were.
template <class T>
Status le(std::string_view texto, T& destino, const OpcoesLeitura& op = {}) {
  return detalhe::leDocumento(texto, texto.size(), op, &detalhe::leRaiz<T>, &destino);
}

// A text held in a string whose spare capacity may be read past its end (a
// string from arquivos::le has enough): read where it lies, with no copy of
// the whole text. The result is the same as reading the text itself.
struct TextoComFolga {
  explicit TextoComFolga(const std::string& s) : texto(s), legivel(s.capacity()) {}
  std::string_view texto;
  size_t legivel;
};
template <class T>
Status le(TextoComFolga t, T& destino, const OpcoesLeitura& op = {}) {
  return detalhe::leDocumento(t.texto, t.legivel, op, &detalhe::leRaiz<T>, &destino);
}

}  // namespace nuv::json
