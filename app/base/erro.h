// Node-level errors: a text that may wrap the text of a cause. Errors of a
// transaction are ErroTx values instead; neither is ever thrown.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace nuv {

struct Erro {
  std::string texto;
};

// The error "prefix: cause", like wrapping a cause with %w.
inline Erro envolve(std::string_view prefixo, const Erro& causa) {
  std::string t(prefixo);
  t += ": ";
  t += causa.texto;
  return Erro{std::move(t)};
}

// A value or an error.
template <class T>
class Resultado {
 public:
  Resultado(T valor) : v_(std::move(valor)) {}
  Resultado(Erro erro) : v_(std::move(erro)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& valor() & { return std::get<0>(v_); }
  const T& valor() const& { return std::get<0>(v_); }
  T&& valor() && { return std::get<0>(std::move(v_)); }
  const Erro& erro() const { return std::get<1>(v_); }

 private:
  std::variant<T, Erro> v_;
};

// Success or an error, for operations without a value.
struct Nada {};
using Status = Resultado<Nada>;
inline Status sucesso() { return Nada{}; }

}  // namespace nuv
