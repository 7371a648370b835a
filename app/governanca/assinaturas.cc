#include "app/governanca/assinaturas.h"

namespace nuv {

void Assinaturas(Estado&, const std::vector<VotoBloco>&, const std::vector<std::string>&, bool, int64_t) {}

}  // namespace nuv
