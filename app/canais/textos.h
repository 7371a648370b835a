// Canonical texts shared off the ledger by channel parties, and the channel
// domain that binds every such text to one network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/erro.h"
#include "app/base/interface_motor.h"
#include "app/estado/canais.h"

namespace nuv {

// The largest amount, count or time a channel text may carry: 10^15.
inline constexpr uint64_t kLimiteCanal = 1000000000000000ull;
inline constexpr size_t kMaxTextoCanal = 4096;

inline constexpr std::string_view kPrefixoAcordo = "nuv-canal-acordo:";
inline constexpr std::string_view kPrefixoRecibo = "nuv-canal-recibo:";

// A non-empty text of printable ASCII without space, double quote or
// backslash.
bool tokenCanal(std::string_view s);

// Exactly 2n characters of 0-9 and a-f.
bool hexMinusculo(std::string_view s, size_t n);

// A canonical decimal integer from 0 to 10^15.
Resultado<uint64_t> numeroCanal(std::string_view s);

// The elements of a canonical array of `n` strings whose first is `tag`.
Resultado<std::vector<std::string>> arrayCanal(std::string_view texto, size_t n, std::string_view tag);
// The same for a format with two versions.
Resultado<std::vector<std::string>> arrayCanalVersoes(std::string_view texto, size_t n, std::string_view tag1,
                                                      std::string_view tag2);

// A provider's price rule text.
struct RegraTexto {
  std::vector<std::string> elementos;
  uint64_t versao = 0, lote = 0, valor = 0;
};
Resultado<RegraTexto> leRegraCanal(std::string_view texto);

// The terms of a channel; a parse result, never stored.
struct TermosCanal {
  std::string Rede, Dominio, ID, Consumidor, Provedor, Recurso, Unidade, RegraHash, Formato;
  uint64_t LoteUnidades = 0, ValorLote = 0, LimiteUnidades = 0, Reserva = 0;
  int64_t Inicio = 0, Expira = 0, Janela = 0;
};
Resultado<TermosCanal> leTermosCanal(std::string_view texto);

// A cumulative usage receipt; a parse result, never stored.
struct ReciboCanal {
  std::string Rede, Dominio, Canal, TermosHash, HashResultado;
  uint64_t Seq = 0, Unidades = 0, Valor = 0;
  int64_t EmitidoEm = 0;
};
Resultado<ReciboCanal> leReciboCanal(std::string_view texto);

// Whole-batch price: valor × floor(unidades ÷ lote).
Resultado<uint64_t> valorCanal(uint64_t unidades, uint64_t lote, uint64_t valor);
// "v1" whole batches, "v2" proportional: floor(unidades × valor ÷ lote).
Resultado<uint64_t> valorCanalFormato(uint64_t unidades, uint64_t lote, uint64_t valor, std::string_view formato);

// Both parties signed prefixo + texto with keys whose addresses are the
// consumer's and the provider's. A null bundle is refused.
Status confereBundleCanal(const BundleCanal* b, std::string_view prefixo, std::string_view consumidor,
                          std::string_view provedor);

// The compact array of strings: what arrayCanal reads back when every
// element is free of double quotes, backslashes and control bytes.
std::string montaArrayCanal(const std::vector<std::string>& elementos);

// SHA-256 of the text, as 64 lowercase hex digits.
std::string hashTextoCanal(std::string_view texto);

// The channel domain of a network, from its genesis: 64 lowercase hex digits.
Resultado<std::string> dominioCanais(const motor::PedidoInitChain& genese);

// A JSON value re-encoded with sorted members, numbers as their literal text
// and strings escaped as the ledger writes them; text after the value is an
// error with `aposValor`.
Resultado<std::string> jsonCanonico(std::string_view texto, std::string_view aposValor);

}  // namespace nuv
