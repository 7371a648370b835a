// The pioneer fund: half the ceiling set aside at genesis, prizes for the
// first users of the marketplace, paid daily within caps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/erro.h"
#include "app/estado/estado.h"

namespace nuv {

// Constants of the fund (the summary query reports them).
inline constexpr int64_t kEsperaPremio = 86400;           // from scheduling to payment
inline constexpr uint64_t kTetoGrupoDia = 50000000;       // paid per provider group and UTC day
inline constexpr uint64_t kTetoPremio = 50000000;         // one prize
inline constexpr uint64_t kLiquidoBps = 500;              // share of a paid session
inline constexpr uint64_t kCpuPorMinuto = 1000;
inline constexpr uint64_t kMaxMinutosCpu = 50000;
inline constexpr uint64_t kGpuPorMinuto = 5000;
inline constexpr uint64_t kMaxMinutosGpu = 10000;
inline constexpr uint64_t kTransferenciaPorMiB = 100;
inline constexpr uint64_t kRecompensaDisponibilidade = 2000;
inline constexpr size_t kMaxVinculosPioneiros = 2048;
inline constexpr int64_t kGuardaRecibo = 2592000;  // a settled receipt is kept 30 days

// Genesis: the sale, founder and reserve split and the fund ledger.
Status iniciaPioneiros(Estado& e, const Mapa<uint64_t>& contas);

// Prize of a free session, by its pioneer profile and unit.
uint64_t premioUsoGratuito(const Sessao& s);

// A session that has just closed may earn its provider a prize. Called by
// the session deadlines when a session moves from "fechando" to "fechada".
void agendaIncentivo(Estado& e, const Sessao& s, int64_t agora);

// Stores a pending prize receipt under id, payable a day after agora. False
// (and nothing stored) without a fund ledger or a fund balance, for an
// amount of 0, a time too close to the end of the clock, or an id already
// stored.
bool agendaPremio(Estado& e, std::string_view id, std::string_view recurso, std::string_view provedor,
                  std::string_view tipo, uint64_t valor, int64_t agora);

// Daily payment of the prizes that are due and removal of old receipts.
void pagaPioneiros(Estado& e, int64_t agora);

// The receipts in payment order: disponivel_em, then id.
std::vector<const PremioPioneiro*> listaPremios(const Mapa<PremioPioneiro>& recibos);

// The group bound to an address in the pioneer section; empty when unbound.
std::string grupoDisponibilidade(const Estado& e, std::string_view endereco);

// Whether an address can be bound to a group by a "pioneiro" proposal.
bool dadosVinculoPioneiroValidos(const Estado& e, std::string_view endereco, std::string_view grupo);
bool podeVincularPioneiro(const Estado& e, std::string_view endereco, std::string_view grupo);

// The fund invariant, ending with the availability invariant.
Status conferePioneiros(const Estado& e);

// The query answers about the fund, as JSON.
std::string consultaPioneiros(const Estado& e);
std::string consultaPremios(const Estado& e, std::string_view endereco);

}  // namespace nuv
