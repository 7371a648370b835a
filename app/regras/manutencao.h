// Time-driven rules run once per block, after its transactions.
#pragma once

#include <cstdint>

#include "app/estado/estado.h"

namespace nuv {

// Every deadline routine of the ledger in its fixed order, then the bond
// retention of retired operators (protocol 8), then limpa. Cannot fail.
void Manutencao(Estado& e, int64_t agora);

// Deletes ended agreements, demands and proposals past their retention,
// expired data records and idle empty accounts. A limit equal to agora
// survives the block.
void limpa(Estado& e, int64_t agora);

}  // namespace nuv
