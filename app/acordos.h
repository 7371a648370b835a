// Staged agreements and the reputation scores derived from their payments.
#pragma once

#include <cstdint>

#include "app/modelo/conta.h"

namespace nuv {

// Provider and buyer scores of a reputation record; 50 without one.
// A failure weighs twice a contest; a fresh record scores 50, never 100.
uint64_t PontosProvedor(const Rep* r);
uint64_t PontosComprador(const Rep* r);

}  // namespace nuv
