// Staged agreements: escrow paid stage by stage, with bonds and penalties.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The id of a new agreement: "a" and the counter, which then grows.
std::string novoAcordo(Estado& e);
// Index of the first pending stage.
std::optional<size_t> proxima(const Acordo& a);
// Stage i paid to the provider, counted in both reputations.
void paga(Estado& e, Acordo& a, size_t i, int64_t agora);
// Stage i refunded to the buyer, left in `estado`; a contest is counted.
void devolveEtapa(Estado& e, Acordo& a, size_t i, int64_t agora, std::string_view estado);
// Every pending stage refunded, the bond back to the provider, the agreement
// ended in `estado`.
void devolveTudo(Estado& e, Acordo& a, int64_t agora, std::string_view estado);
// Ends the agreement when no stage is pending or delivered.
void fechaSeTerminou(Estado& e, Acordo& a, int64_t agora);

}  // namespace nuv
