// The pioneer fund: half the ceiling set aside at genesis, prizes for the
// first users of the marketplace, paid daily within caps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/base/erro.h"
#include "app/estado/estado.h"

namespace nuv {

// Genesis: the sale, founder and reserve split and the fund ledger.
Status iniciaPioneiros(Estado& e, const Mapa<uint64_t>& contas);

// A session that has just closed may earn its provider a prize.
void agendaIncentivo(Estado& e, const Sessao& s, int64_t agora);

// Daily payment of the prizes that are due.
void pagaPioneiros(Estado& e, int64_t agora);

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
