// A wallet for tests: a key from a one-byte seed, its address, and signed
// envelopes around body texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/nucleo/transacao.h"
#include "tests/unit/fixture.h"

namespace nuv::teste {

struct Assinante {
  ParChaves par;
  std::string endereco;

  explicit Assinante(uint8_t semente = 1) {
    par = chaves(semente);
    endereco = Endereco(par.publica.data(), par.publica.size());
  }

  std::string chaveHex() const { return hexMinusculoDe(par.publica.data(), par.publica.size()); }

  // Hex signature of "nuv-tx:" followed by the body text.
  std::string assina(std::string_view corpo) const {
    std::string msg = "nuv-tx:";
    msg += corpo;
    const auto a = assinaEd25519(par, msg);
    return hexMinusculoDe(a.data(), a.size());
  }

  // The envelope bytes with the given key and signature texts.
  static std::string envelopeCom(std::string_view corpo, std::string_view chave, std::string_view assinatura) {
    std::string s = "{\"corpo\":";
    json::escreveTexto(s, corpo);
    s += ",\"chave\":";
    json::escreveTexto(s, chave);
    s += ",\"assinatura\":";
    json::escreveTexto(s, assinatura);
    s += '}';
    return s;
  }

  std::string envelope(std::string_view corpo) const { return envelopeCom(corpo, chaveHex(), assina(corpo)); }

  // The text of a body as a wallet writes it (only the keys that are set).
  static std::string texto(const Corpo& c) {
    return json::paraJson(c);
  }

  // A body from this sender, signed and wrapped.
  std::string envelope(const Corpo& c) const { return envelope(texto(c)); }

  // A body with the sender's address, the network and a deadline filled in.
  Corpo corpo(std::string_view tipo, std::string_view rede, uint64_t nonce, int64_t ate) const {
    Corpo c;
    c.Tipo = tipo;
    c.Rede = rede;
    c.De = endereco;
    c.Nonce = nonce;
    c.Ate = ate;
    return c;
  }
};

}  // namespace nuv::teste
