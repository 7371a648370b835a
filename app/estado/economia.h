// The genesis economy with its locks, the pioneer fund ledger and the
// availability book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/base/json/tipos.h"

namespace nuv {

// The fund's settings from genesis, kept inside EconomiaGenese. The running balance and the
// receipts live apart, in LivroPioneiros.
struct PioneirosGenese {
  uint64_t Fundo = 0;
  std::string CarteiraVenda;
  std::string ContaFundador;
  std::string ContaReserva;
  // Several addresses may carry the same group name, and spending is booked by that name. Two
  // addresses bound to "g1" share one entry in LivroPioneiros::Gasto, and so one daily cap of
  // kTetoGrupoDia.
  Mapa<std::string> Grupos;  // address -> group name
  Lista<std::string> Auditores;

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using P = PioneirosGenese;
    // An empty grupos is still written, while an empty auditores is left out.
    return std::tuple{
        campo(&P::Fundo, "fundo"),
        campo(&P::CarteiraVenda, "carteira_venda"),
        campo(&P::ContaFundador, "conta_fundador"),
        campo(&P::ContaReserva, "conta_reserva"),
        campo(&P::Grupos, "grupos"),
        campo(&P::Auditores, "auditores", omiteVazio),
    };
  }
  bool operator==(const PioneirosGenese&) const = default;
};

struct BloqueioInicial {
  uint64_t Total = 0;
  uint64_t Liberado = 0;
  int64_t Inicio = 0;
  // The 0 is left out of the JSON form and comes back through this default. With another default,
  // a permanent lock would read back with an end date.
  int64_t Fim = 0;  // 0: never released

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using B = BloqueioInicial;
    return std::tuple{
        campo(&B::Total, "total"),
        campo(&B::Liberado, "liberado", omiteVazio),
        campo(&B::Inicio, "inicio", omiteVazio),
        campo(&B::Fim, "fim", omiteVazio),
    };
  }
  bool operator==(const BloqueioInicial&) const = default;
};

// Estado holds this as an optional, and the pioneer part is optional again within it, so code must
// check both before reaching the fund's settings.
struct EconomiaGenese {
  std::optional<PioneirosGenese> Pioneiros;
  uint64_t Teto = 0;
  Mapa<BloqueioInicial> Bloqueios;

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using E = EconomiaGenese;
    return std::tuple{
        campo(&E::Pioneiros, "pioneiros", omiteVazio),
        campo(&E::Teto, "teto"),
        campo(&E::Bloqueios, "bloqueios", omiteVazio),
    };
  }
  bool operator==(const EconomiaGenese&) const = default;
};

// A prize receipt. agendaPremio stores it as "pendente", and pagaPioneiros later handles those
// that are due and removes old ones.
struct PremioPioneiro {
  std::string ID;
  std::string Recurso;
  std::string Provedor;
  std::string Tipo;    // "uso_pago", "doacao" or "disponibilidade"
  std::string Estado;  // "pendente", "pago" or "limitado"
  uint64_t Previsto = 0;
  uint64_t Valor = 0;
  // Set kEsperaPremio after scheduling: a prize scheduled at 1000 is payable from 87400.
  // listaPremios sorts by this time first and by ID on a tie.
  int64_t DisponivelEm = 0;
  int64_t Quando = 0;
  int64_t Altura = 0;

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using P = PremioPioneiro;
    return std::tuple{
        campo(&P::ID, "id"),
        campo(&P::Recurso, "recurso"),
        campo(&P::Provedor, "provedor"),
        campo(&P::Tipo, "tipo"),
        campo(&P::Estado, "estado"),
        campo(&P::Previsto, "previsto"),
        campo(&P::Valor, "valor"),
        campo(&P::DisponivelEm, "disponivel_em"),
        campo(&P::Quando, "quando", omiteVazio),
        campo(&P::Altura, "altura", omiteVazio),
    };
  }
  bool operator==(const PremioPioneiro&) const = default;
};

// The fund's running ledger. Without it in Estado::Pioneiros, agendaPremio returns false and
// stores nothing.
struct LivroPioneiros {
  uint64_t Saldo = 0;
  int64_t Dia = 0;
  // These sums belong to the day in Dia, so the two have to move together; sums kept past a change
  // of day would count against the new day's cap.
  Mapa<uint64_t> Gasto;   // group name -> paid today
  Mapa<uint64_t> Totais;  // provider address -> paid ever
  // Keyed by prize id; agendaPremio refuses an id already present, which keeps one event from
  // being scheduled twice while its receipt is stored.
  Mapa<PremioPioneiro> Recibos;

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using L = LivroPioneiros;
    return std::tuple{
        campo(&L::Saldo, "saldo"),
        campo(&L::Dia, "dia"),
        campo(&L::Gasto, "gasto", omiteVazio),
        campo(&L::Totais, "totais", omiteVazio),
        campo(&L::Recibos, "recibos", omiteVazio),
    };
  }
  bool operator==(const LivroPioneiros&) const = default;
};

// One probe of a resource, kept in DisponibilidadePioneiros::Pendentes under the resource id,
// which is why the record does not repeat that id.
struct AtesteDisponibilidade {
  std::string Auditor;
  std::string Provedor;
  std::string Compromisso;

  static constexpr auto campos() {
    using json::campo;
    using A = AtesteDisponibilidade;
    return std::tuple{campo(&A::Auditor, "auditor"), campo(&A::Provedor, "provedor"),
                      campo(&A::Compromisso, "compromisso")};
  }
  bool operator==(const AtesteDisponibilidade&) const = default;
};

struct DisponibilidadePioneiros {
  int64_t Janela = 0;
  Mapa<AtesteDisponibilidade> Pendentes;  // resource id -> first probe
  // One slot per group: however many resources its addresses offer, a group holds a single prize
  // id here at a time.
  Mapa<std::string> Premiadas;            // group name -> prize id

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using D = DisponibilidadePioneiros;
    return std::tuple{
        campo(&D::Janela, "janela"),
        campo(&D::Pendentes, "pendentes", omiteVazio),
        campo(&D::Premiadas, "premiadas", omiteVazio),
    };
  }
  bool operator==(const DisponibilidadePioneiros&) const = default;
};

}  // namespace nuv
