// Channel texts signed by two test parties, over a small state with one
// provider's resource, ready for the channel and policy handlers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/base/cripto.h"
#include "app/canais/textos.h"
#include "app/estado/estado.h"
#include "app/regras/invariantes.h"
#include "tests/unit/assinante.h"

namespace nuv::teste {

inline constexpr int64_t kT0 = 1700000000;
// 64 lowercase hex digits. Tests for a foreign domain use 64 times 'c', which keeps the shape and
// changes just the value.
inline const std::string kDominio(64, 'd');

// Hex signature of prefix + text.
inline std::string assinaTexto(const Assinante& a, std::string_view prefixo, std::string_view texto) {
  // The prefix goes into the signed bytes but not into the bundle's Texto, so a verifier has to
  // put the same prefix back in front.
  std::string msg(prefixo);
  msg += texto;
  auto s = assinaEd25519(a.par, msg);
  return hexMinusculoDe(s.data(), s.size());
}

// Both parties sign the same bytes, and each key comes from the wallet that signs. Passing a
// wallet that the text does not name therefore gives signatures that match their keys but not the
// participants.
inline BundleCanal bundle(std::string_view texto, std::string_view prefixo, const Assinante& consumidor,
                          const Assinante& provedor) {
  BundleCanal b;
  b.Texto = std::string(texto);
  b.ChaveConsumidor = consumidor.chaveHex();
  b.AssinaturaConsumidor = assinaTexto(consumidor, prefixo, texto);
  b.ChaveProvedor = provedor.chaveHex();
  b.AssinaturaProvedor = assinaTexto(provedor, prefixo, texto);
  return b;
}

inline const std::string kCanalId = std::string(63, '0') + "1";

// A consistent open channel of the state's network on resource "r1" (unit
// "kb", 1 per unit): reserve `reserva`, nothing settled, opened at `inicio`
// + 50; and the rule frozen in it.
inline Canal canalAberto(const Estado& e, const Assinante& consumidor, const Assinante& provedor, uint64_t reserva,
                         int64_t inicio) {
  // The rule is built first because the terms below carry its hash. Its fields repeat the values
  // inside r.Texto and have to change together with them.
  RegraCanal r;
  r.Formato = "v1";
  r.Texto = montaArrayCanal({"nuv-regra-v1", e.ChainID, e.DominioCanais, "r1", "1", "1", "1"});
  r.Hash = hashTextoCanal(r.Texto);
  r.Versao = 1;
  r.Recurso = "r1";
  r.Unidade = "kb";
  r.Dono = provedor.endereco;
  r.LoteUnidades = 1;
  r.ValorLote = 1;
  // With a batch of 1 unit at value 1, the maximum price equals the unit limit, so `reserva` is
  // written twice: once as the limit and once as the reserve. A reserve of 500 means 500 units at
  // 1 each.
  const std::string termos = montaArrayCanal(
      {"nuv-canal-v1", e.ChainID, e.DominioCanais, kCanalId, consumidor.endereco, provedor.endereco, "r1", "kb",
       r.Hash, "1", "1", std::to_string(reserva), std::to_string(reserva), std::to_string(inicio),
       std::to_string(inicio + 4000), "600"});
  // The fields from here on must agree with the signed terms, since confereCanal() reports a
  // channel that diverges from them. The channel is just returned: the caller has to insert it in
  // the state and account for the deposit.
  Canal k;
  k.Formato = "v1";
  k.ID = kCanalId;
  k.Acordo = bundle(termos, kPrefixoAcordo, consumidor, provedor);
  k.TermosHash = hashTextoCanal(termos);
  k.Consumidor = consumidor.endereco;
  k.Provedor = provedor.endereco;
  k.Recurso = "r1";
  k.Unidade = "kb";
  k.RegraHash = r.Hash;
  k.Regra = r;
  k.LoteUnidades = 1;
  k.ValorLote = 1;
  k.LimiteUnidades = reserva;
  k.ReservaInicial = reserva;
  k.Deposito = reserva;
  k.Inicio = inicio;
  k.Expira = inicio + 4000;
  k.Janela = 600;
  // Falls inside the 600 seconds after the start in which a channel may be opened.
  k.AbertoEm = inicio + 50;
  k.Estado = "aberto";
  return k;
}

// Starting state for the channel tests: three funded wallets with distinct seeds and one public
// resource owned by the provider. The builders below produce element lists first and signed
// bundles second, so a test can alter one element before signing.
struct CanalTeste {
  Assinante provedor{2}, consumidor{3}, outro{4};
  std::string rede = "nuv-teste-1";
  std::string id = std::string(63, '0') + "1";
  std::string resultado = std::string(64, 'e');
  Estado e;

  CanalTeste() {
    e = NovoEstado(rede);
    e.DominioCanais = kDominio;
    e.Tempo = kT0;
    e.Altura = 10;
    e.conta(provedor.endereco).Saldo = 1000000;
    e.conta(consumidor.endereco).Saldo = 1000000;
    e.conta(outro.endereco).Saldo = 1000000;
    // Equals the three balances of 1000000 set above. A test that edits a balance by hand must
    // adjust this too, or confere() fails.
    e.Emissao = 3000000;
    Recurso r;
    r.ID = "r1";
    r.Dono = provedor.endereco;
    r.Nome = "cpu";
    r.Perfil = "cpu/1";
    r.Unidade = "kb";
    r.PrecoUnidade = 5;
    r.Visibilidade = "publico";
    r.Criado = kT0 - 100;
    // Valid for 100 days, longer than the 30-day channel term that the deadline tests reach.
    r.Expira = kT0 + 100 * 86400;
    e.Recursos.insere("r1", r);
  }

  std::string regra(uint64_t versao, uint64_t lote = 10, uint64_t valor = 7, std::string tag = "nuv-regra-v1") const {
    return montaArrayCanal(
        {tag, rede, kDominio, "r1", std::to_string(versao), std::to_string(lote), std::to_string(valor)});
  }

  // Terms elements with a reserve that matches the formula.
  std::vector<std::string> termos(const std::string& regraHash, uint64_t limite = 25, int64_t inicio = kT0,
                                  int64_t expira = kT0 + 3600, int64_t janela = 600, uint64_t lote = 10,
                                  uint64_t valor = 7, std::string formato = "v1") const {
    // The reserve is the price of the full limit: 25 units in batches of 10 make 2 whole batches,
    // at 7 each 14. If the formula gives no value, "0" is written instead.
    auto reserva = valorCanalFormato(limite, lote, valor, formato);
    // Tests replace elements by position, so the order matters: 1 is the network, 2 the domain, 3
    // the channel id, 6 the resource, 7 the unit, 8 the rule hash and 12 the reserve.
    return {formato == "v2" ? "nuv-canal-v2" : "nuv-canal-v1",
            rede,
            kDominio,
            id,
            consumidor.endereco,
            provedor.endereco,
            "r1",
            "kb",
            regraHash,
            std::to_string(lote),
            std::to_string(valor),
            std::to_string(limite),
            std::to_string(reserva ? reserva.valor() : 0),
            std::to_string(inicio),
            std::to_string(expira),
            std::to_string(janela)};
  }

  // Units and value are running totals for the channel, not increments. Unlike in termos(), the
  // value is taken as given, so a test can state a wrong one.
  std::vector<std::string> recibo(const std::string& termosHash, uint64_t seq, uint64_t unidades, uint64_t valor,
                                  int64_t emitido) const {
    return {"nuv-recibo-v1", rede, kDominio, id, termosHash, std::to_string(seq), std::to_string(unidades),
            std::to_string(valor), resultado, std::to_string(emitido)};
  }

  BundleCanal acordo(const std::vector<std::string>& t) const {
    return bundle(montaArrayCanal(t), kPrefixoAcordo, consumidor, provedor);
  }
  BundleCanal reciboAssinado(const std::vector<std::string>& r) const {
    return bundle(montaArrayCanal(r), kPrefixoRecibo, consumidor, provedor);
  }

  // Nonce and deadline stay unset, which is enough for calling a handler directly; a body meant
  // for Aplica() needs both.
  Corpo corpo(const Assinante& de, std::string_view tipo) const {
    Corpo c;
    c.Tipo = tipo;
    c.Rede = rede;
    c.De = de.endereco;
    return c;
  }

  // Money is conserved and every record is consistent.
  Status confere() const { return ConfereInvariantes(e); }
};

}  // namespace nuv::teste
