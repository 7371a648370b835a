// Containers of the records and the field descriptors that the generic JSON
// writer, reader and copy work from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/base/caixa.h"
#include "app/base/mapa.h"

namespace nuv {

// A list; written as null while `nulo` is set and it is empty (see Mapa).
template <class T>
class Lista : public std::vector<T> {
 public:
  using Base = std::vector<T>;
  using Base::Base;
  bool nulo = true;

  void cria() { nulo = false; }
  bool ehNulo() const { return nulo && this->empty(); }
  bool operator==(const Lista& o) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(o) && ehNulo() == o.ehNulo();
  }
};

// A byte string, written as standard padded base64 (null while `nulo` and empty).
class Bytes : public std::vector<uint8_t> {
 public:
  using Base = std::vector<uint8_t>;
  using Base::Base;
  bool nulo = true;

  bool ehNulo() const { return nulo && empty(); }
  bool operator==(const Bytes& o) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(o) && ehNulo() == o.ehNulo();
  }
};

namespace json {

// Options of one field.
enum Opcao : unsigned {
  omiteVazio = 1u,  // left out when zero, false, empty or absent
  aspas = 2u,       // an integer written and read as a decimal string
};

template <class C, class M>
struct Campo {
  using Classe = C;
  using Tipo = M;
  M C::*membro;
  std::string_view chave;
  unsigned opcoes;
};

template <class C, class M>
constexpr Campo<C, M> campo(M C::*membro, std::string_view chave, unsigned opcoes = 0) {
  return Campo<C, M>{membro, chave, opcoes};
}

// A record declares its fields once: static constexpr auto campos() returning
// a tuple of campo(...) in declared order.
template <class T>
concept ComCampos = requires { T::campos(); };

template <class T>
struct EhOptional : std::false_type {};
template <class T>
struct EhOptional<std::optional<T>> : std::true_type {};
template <class T>
struct EhOptional<Caixa<T>> : std::true_type {};
template <class T>
struct EhMapa : std::false_type {};
template <class T>
struct EhMapa<Mapa<T>> : std::true_type {};
template <class T>
struct EhLista : std::false_type {};
template <class T>
struct EhLista<Lista<T>> : std::true_type {};

}  // namespace json
}  // namespace nuv
