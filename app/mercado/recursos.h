// Resources that providers register, and groups of accounts with roles.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

// "registrar_recurso": creates a resource, or updates the sender's own one.
std::optional<ErroTx> registrarRecurso(Estado& e, const Corpo& c, int64_t agora);
// "remover_recurso": deletes the sender's resource at once; no refund.
std::optional<ErroTx> removerRecurso(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> criarGrupo(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> convidar(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> aceitarConvite(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> sairGrupo(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> removerMembro(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> tornarAdmin(Estado& e, const Corpo& c, int64_t agora);

// Fee exemptions of own-wallet senders (the sender is known to be own).
bool isentoRegistrarRecurso(const Estado& e, const Corpo& c);
bool isentoRemoverRecurso(const Estado& e, const Corpo& c);
bool isentoGrupo(const Estado& e, const Corpo& c);   // sair_grupo, aceitar_convite
bool isentoMembro(const Estado& e, const Corpo& c);  // convidar, tornar_admin, remover_membro

// Both addresses are own wallets.
bool duplaInterna(const Estado& e, std::string_view a, std::string_view b);
// The address is a member (any role) of the group, which exists.
bool membroDoGrupo(const Estado& e, std::string_view grupo, std::string_view endereco);

// The unit price a consumer pays for a resource: 0 for an own-wallet pair
// or a free resource, the group price for a member of its group, else the
// unit price. precoExterno leaves out the own-wallet rule.
uint64_t precoPara(const Estado& e, const Recurso& r, std::string_view consumidor);
uint64_t precoExterno(const Estado& e, const Recurso& r, std::string_view consumidor);

// The resource and group part of the marketplace maintenance: expired
// resources, then expired invitations and empty groups.
void prazosRecursosGrupos(Estado& e, int64_t agora);

inline constexpr uint64_t kPrecoMaximo = 1000000000000000ull;  // 10^15

}  // namespace nuv
