// The genesis economy: a fixed ceiling, amounts locked at genesis and their
// linear release block by block.
#pragma once

#include <cstdint>

#include "app/base/erro.h"
#include "app/estado/estado.h"

namespace nuv {

// Genesis: adds the locks to the emission (protocols 6 to 8 only).
Status adicionaBloqueiosGenese(Estado& e);

// What a lock has vested at time t.
uint64_t vencido(const BloqueioInicial& b, int64_t t);

// Start of every block: credits what each lock vested since the last block.
Status liberaVesting(Estado& e, int64_t agora);

// The economy invariant. Under production the governance floor is part of
// it; that check belongs to governance, which sits above this area, so the
// caller hands it in.
using ConfereGovernanca = Status (*)(const Estado&);
Status confereEconomia(const Estado& e, ConfereGovernanca governancaProducao);

// The checks a genesis with an economy must pass before the command line
// writes it: issuance, locks, the pioneer fund and the ceiling.
Status ValidaEconomiaGenese(const EconomiaGenese& economia, const Mapa<uint64_t>& contas, int64_t tempoGenese,
                            int64_t atrasoSeg);

}  // namespace nuv
