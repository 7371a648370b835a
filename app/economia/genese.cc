#include "app/economia/genese.h"

namespace nuv {

Status adicionaBloqueiosGenese(Estado&) { return sucesso(); }

uint64_t vencido(const BloqueioInicial&, int64_t) { return 0; }

Status liberaVesting(Estado&, int64_t) { return sucesso(); }

Status confereEconomia(const Estado&, ConfereGovernanca) { return sucesso(); }

Status ValidaEconomiaGenese(const EconomiaGenese&, const Mapa<uint64_t>&, int64_t, int64_t) { return sucesso(); }

}  // namespace nuv
