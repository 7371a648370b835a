// Payment channels, their price rules and application policies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/base/json/tipos.h"

namespace nuv {

// A canonical text signed by both parties of a channel.
struct BundleCanal {
  std::string Texto;
  std::string ChaveConsumidor;
  std::string AssinaturaConsumidor;
  std::string ChaveProvedor;
  std::string AssinaturaProvedor;

  // The JSON form, and with it the state hash and Copia, takes its fields from this list, while
  // operator== looks at the members themselves. A new member missing here would still be compared
  // but would be lost in a copy.
  static constexpr auto campos() {
    using json::campo;
    using B = BundleCanal;
    return std::tuple{
        campo(&B::Texto, "texto"),
        campo(&B::ChaveConsumidor, "chave_consumidor"),
        campo(&B::AssinaturaConsumidor, "assinatura_consumidor"),
        campo(&B::ChaveProvedor, "chave_provedor"),
        campo(&B::AssinaturaProvedor, "assinatura_provedor"),
    };
  }
  // Canal's defaulted comparison is built on this one, for Acordo and UltimoRecibo.
  bool operator==(const BundleCanal&) const = default;
};

// A price rule, kept by key in Estado::RegrasCanais and also embedded whole in each Canal.
struct RegraCanal {
  std::string Formato;  // "v1" or "v2"
  std::string Texto;
  std::string Hash;
  uint64_t Versao = 0;
  std::string Recurso;
  std::string Unidade;
  std::string Dono;
  uint64_t LoteUnidades = 0;
  uint64_t ValorLote = 0;

  static constexpr auto campos() {
    using json::aspas;
    using json::campo;
    using R = RegraCanal;
    // Each integer in this header's records carries aspas, unlike those of Conta or Parametros.
    // The marks belong to the hashed JSON form, so adding or dropping one is a change of format.
    return std::tuple{
        campo(&R::Formato, "formato"),
        campo(&R::Texto, "texto"),
        campo(&R::Hash, "hash"),
        campo(&R::Versao, "versao", aspas),
        campo(&R::Recurso, "recurso"),
        campo(&R::Unidade, "unidade"),
        campo(&R::Dono, "dono"),
        campo(&R::LoteUnidades, "lote_unidades", aspas),
        campo(&R::ValorLote, "valor_lote", aspas),
    };
  }
  bool operator==(const RegraCanal&) const = default;
};

// One channel of Estado::Canais: the signed agreement, its price rule, amounts, times and the
// latest receipt. A default-made one has an empty Estado, which is none of the three named stages,
// so code that builds a channel has to set it.
struct Canal {
  std::string Formato;  // "v1" or "v2"
  std::string ID;
  BundleCanal Acordo;
  std::string TermosHash;
  std::string Consumidor;
  std::string Provedor;
  std::string Recurso;
  std::string Unidade;
  std::string RegraHash;
  // Held by value: replacing or removing the entry in Estado::RegrasCanais leaves the rule of an
  // existing channel as it was.
  RegraCanal Regra;
  bool Interno = false;
  std::string Isencao;  // "", "rede_propria" or "recurso_gratis"
  // The amounts and counts from here to UltimoSeq are unsigned, so a subtraction below zero wraps:
  // 3 - 5 gives 18446744073709551614. Compare before subtracting.
  uint64_t LoteUnidades = 0;
  uint64_t ValorLote = 0;
  uint64_t LimiteUnidades = 0;
  uint64_t ReservaInicial = 0;
  uint64_t Deposito = 0;
  uint64_t Pago = 0;
  uint64_t Devolvido = 0;
  uint64_t Unidades = 0;
  uint64_t UltimoSeq = 0;
  std::string UltimoReciboHash;
  // No receipt and a receipt of empty strings are different values, and operator== tells them
  // apart.
  std::optional<BundleCanal> UltimoRecibo;
  int64_t Inicio = 0;
  int64_t Expira = 0;
  int64_t Janela = 0;
  int64_t AbertoEm = 0;
  int64_t CorteUso = 0;
  int64_t FechaEm = 0;
  int64_t Fim = 0;
  // Inside this struct the name means this member and hides the ledger type nuv::Estado.
  std::string Estado;  // "aberto", "fechando" or "fechado"

  static constexpr auto campos() {
    using json::aspas;
    using json::campo;
    using json::omiteVazio;
    using C = Canal;
    // Only isencao and ultimo_recibo drop out when empty; a false interno, a zero fim or an empty
    // ultimo_recibo_hash is still written.
    return std::tuple{
        campo(&C::Formato, "formato"),
        campo(&C::ID, "id"),
        campo(&C::Acordo, "acordo"),
        campo(&C::TermosHash, "termos_hash"),
        campo(&C::Consumidor, "consumidor"),
        campo(&C::Provedor, "provedor"),
        campo(&C::Recurso, "recurso"),
        campo(&C::Unidade, "unidade"),
        campo(&C::RegraHash, "regra_hash"),
        campo(&C::Regra, "regra"),
        campo(&C::Interno, "interno"),
        campo(&C::Isencao, "isencao", omiteVazio),
        campo(&C::LoteUnidades, "lote_unidades", aspas),
        campo(&C::ValorLote, "valor_lote", aspas),
        campo(&C::LimiteUnidades, "limite_unidades", aspas),
        campo(&C::ReservaInicial, "reserva_inicial", aspas),
        campo(&C::Deposito, "deposito", aspas),
        campo(&C::Pago, "pago", aspas),
        campo(&C::Devolvido, "devolvido", aspas),
        campo(&C::Unidades, "unidades", aspas),
        campo(&C::UltimoSeq, "ultimo_seq", aspas),
        campo(&C::UltimoReciboHash, "ultimo_recibo_hash"),
        campo(&C::UltimoRecibo, "ultimo_recibo", omiteVazio),
        campo(&C::Inicio, "inicio", aspas),
        campo(&C::Expira, "expira", aspas),
        campo(&C::Janela, "janela", aspas),
        campo(&C::AbertoEm, "aberto_em", aspas),
        campo(&C::CorteUso, "corte_uso", aspas),
        campo(&C::FechaEm, "fecha_em", aspas),
        campo(&C::Fim, "fim", aspas),
        campo(&C::Estado, "estado"),
    };
  }
  bool operator==(const Canal&) const = default;
};

struct PoliticaApp {
  std::string AppID;
  std::string Dono;
  uint64_t Versao = 0;
  std::string ManifestHash;
  std::string ChaveDelegada;
  int64_t Inicio = 0;
  int64_t Expira = 0;
  bool Revogada = false;
  int64_t RevogadaEm = 0;
  std::string Hash;
  std::string Texto;

  static constexpr auto campos() {
    using json::aspas;
    using json::campo;
    using P = PoliticaApp;
    // Nothing is left out here: a policy that was never revoked still writes revogada and
    // revogada_em.
    return std::tuple{
        campo(&P::AppID, "app_id"),
        campo(&P::Dono, "dono"),
        campo(&P::Versao, "versao", aspas),
        campo(&P::ManifestHash, "manifest_hash"),
        campo(&P::ChaveDelegada, "chave_delegada"),
        campo(&P::Inicio, "inicio", aspas),
        campo(&P::Expira, "expira", aspas),
        campo(&P::Revogada, "revogada"),
        campo(&P::RevogadaEm, "revogada_em", aspas),
        campo(&P::Hash, "hash"),
        campo(&P::Texto, "texto"),
    };
  }
  bool operator==(const PoliticaApp&) const = default;
};

}  // namespace nuv
