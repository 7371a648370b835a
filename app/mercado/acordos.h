// Staged agreements: escrow paid stage by stage, with bonds and penalties.
#pragma once

#include <cstdint>
#include <optional>

#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

std::optional<ErroTx> abrirAcordo(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> cancelarAcordo(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> aceitarAcordo(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> entregar(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> aceitarEtapa(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> contestar(Estado& e, const Corpo& c, int64_t agora);

bool isentoAbrirAcordo(const Estado& e, const Corpo& c);

// Deadlines of agreements and their stages, in ascending id order.
void prazosAcordos(Estado& e, int64_t agora);

}  // namespace nuv
