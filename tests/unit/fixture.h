// Shared test fixture: deterministic keys and addresses, a small state
// builder and a generator of full states from a seed. Header only and free
// of gtest, so benchmarks and fuzzers can use it too.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/base/cripto.h"
#include "app/estado/estado.h"

namespace nuv::teste {

// The key pair whose seed is n repeated.
inline ParChaves chaves(uint8_t n) {
  std::array<uint8_t, 32> semente;
  semente.fill(n);
  return chavesDeSemente(semente);
}

inline std::string enderecoDe(uint8_t n) {
  ParChaves p = chaves(n);
  return Endereco(p.publica.data(), p.publica.size());
}

// Builds a state step by step: EstadoTeste().protocolo(5).saldo(a, 10).estado().
class EstadoTeste {
 public:
  explicit EstadoTeste(std::string_view chainID = "nuv-teste-1") : e_(NovoEstado(chainID)) {}
  EstadoTeste& protocolo(uint64_t p) {
    e_.Protocolo = p;
    return *this;
  }
  EstadoTeste& tempo(int64_t t) {
    e_.Tempo = t;
    return *this;
  }
  EstadoTeste& altura(int64_t a) {
    e_.Altura = a;
    return *this;
  }
  EstadoTeste& saldo(std::string_view endereco, uint64_t valor) {
    e_.conta(endereco).Saldo = valor;
    return *this;
  }
  EstadoTeste& propria(std::string_view endereco) {
    e_.RedePropria.garante(std::string(endereco)) = true;
    return *this;
  }
  EstadoTeste& validador(std::string_view chave, int64_t poder) {
    e_.Validadores.garante(std::string(chave)) = poder;
    return *this;
  }
  Estado& estado() { return e_; }

 private:
  Estado e_;
};

// splitmix64: a fixed sequence for a seed.
class Sorteio {
 public:
  explicit Sorteio(uint64_t semente) : s_(semente) {}
  uint64_t proximo() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t ate(uint64_t n) { return n == 0 ? 0 : proximo() % n; }
  bool moeda(unsigned emCada = 2) { return ate(emCada) == 0; }
  int64_t i64() { return moeda() ? int64_t(ate(4000000000ull)) : int64_t(proximo()); }
  uint64_t u64() { return moeda() ? ate(1000000) : proximo(); }

  // Mostly plain text; sometimes the characters that need escaping,
  // multi-byte UTF-8 and invalid bytes.
  std::string texto(size_t max = 24) {
    static const char* pedacos[] = {"a", "z", "0", " ", "<", ">", "&", "\"", "\\", "\n", "\t", "\x01",
                                    "\x7f", "ç", "€", "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                    "\xFF", "\xC3", "\xED\xA0\x80", "\xEF\xBF\xBD", "/", "_"};
    size_t n = ate(max + 1);
    std::string s;
    bool simples = moeda(3) == false;
    for (size_t i = 0; i < n; ++i) {
      if (simples)
        s.push_back(char('a' + ate(26)));
      else
        s += pedacos[ate(sizeof pedacos / sizeof *pedacos)];
    }
    return s;
  }
  std::string endereco() {
    std::array<uint8_t, 20> b;
    for (auto& x : b) x = uint8_t(proximo());
    return "nuv1" + hexMinusculoDe(b.data(), b.size());
  }

 private:
  uint64_t s_;
};

namespace detalhe {

template <class T>
void preenche(Sorteio& s, T& v);

template <class T>
void preencheRegistro(Sorteio& s, T& r) {
  std::apply([&](const auto&... c) { (preenche(s, r.*(c.membro)), ...); }, T::campos());
}

// Fills any value from its field table, so new records are covered as soon
// as they are declared.
template <class T>
void preenche(Sorteio& s, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = s.moeda();
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    v = s.moeda(4) ? 0 : T(s.i64());
  } else if constexpr (std::is_integral_v<T>) {
    v = s.moeda(4) ? 0 : T(s.u64());
  } else if constexpr (std::is_same_v<T, std::string>) {
    v = s.moeda(4) ? std::string() : s.texto();
  } else if constexpr (std::is_same_v<T, Bytes>) {
    v.clear();
    v.nulo = s.moeda();
    if (!v.nulo)
      for (size_t i = s.ate(6); i > 0; --i) v.push_back(uint8_t(s.proximo()));
  } else if constexpr (json::EhOptional<T>::value) {
    if (s.moeda(3)) {
      v.reset();
    } else {
      v.emplace();
      preenche(s, *v);
    }
  } else if constexpr (json::EhLista<T>::value) {
    v.clear();
    v.nulo = s.moeda(3);
    if (!s.moeda(3)) {
      v.nulo = false;
      for (size_t i = s.ate(4); i > 0; --i) preenche(s, v.emplace_back());
    }
  } else if constexpr (json::EhMapa<T>::value) {
    v.clear();
    v.nulo = s.moeda(3);
    if (!s.moeda(3)) {
      v.nulo = false;
      for (size_t i = s.ate(4); i > 0; --i) preenche(s, v.garante(s.moeda() ? s.endereco() : s.texto(6)));
    }
  } else {
    preencheRegistro(s, v);
  }
}

}  // namespace detalhe

// A state with every kind of record, odd texts, null entries and null or
// empty maps and lists, from a seed.
inline Estado estadoAleatorio(uint64_t semente) {
  Sorteio s(semente);
  Estado e;
  detalhe::preenche(s, e);
  e.novosValidadores.garante("x") = 1;
  return e;
}

// A large plain state for benchmarks: n accounts (some with reputation) and
// one data record for every 20 accounts.
inline Estado estadoGrande(size_t contas, uint64_t semente = 1) {
  Sorteio s(semente);
  Estado e = NovoEstado("nuv-bench-1");
  e.Tempo = 1700000000;
  e.Altura = 12345;
  for (size_t i = 0; i < contas; ++i) {
    std::string a = s.endereco();
    Conta& c = e.conta(a);
    c.Saldo = s.ate(1000000000000ull);
    c.Nonce = s.ate(1000);
    c.Ultimo = 1700000000 - int64_t(s.ate(10000000));
    if (s.moeda(10)) {
      c.UsoP = 656;
      c.UsoAtual = s.ate(100000);
    }
    if (s.moeda(20)) {
      c.Rep.emplace();
      c.Rep->PagasProv = s.ate(100);
      c.Rep->Parceiros = {s.endereco(), s.endereco()};
    }
    if (i % 20 == 0) {
      Registro r;
      r.Dono = a;
      r.Chave = "notas-" + std::to_string(i);
      r.Dados = std::string(200 + s.ate(200), 'x') + "<dados>";
      r.Criado = 1700000000;
      r.Expira = 1800000000;
      r.Pago = 12345;
      e.Registros.garante(a + "/" + r.Chave) = std::move(r);
    }
  }
  return e;
}

}  // namespace nuv::teste
