// Metered sessions: a consumer's deposit charged by the provider with
// receipts signed by the session's meter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

std::optional<ErroTx> abrirSessao(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> recarregarSessao(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> cobrar(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> fecharSessao(Estado& e, const Corpo& c, int64_t agora);

bool isentoAbrirSessao(const Estado& e, const Corpo& c);
bool isentoSessao(const Estado& e, const Corpo& c);  // cobrar, fechar_sessao, recarregar_sessao

// The exact text a meter signs: "nuv-recibo:" chain ":" session ":" units.
std::string MensagemRecibo(std::string_view chainID, std::string_view sessao, uint64_t unidades);

// A new open session numbered from the counter, opened at agora and
// expiring maxSessaoDias later; the caller fills in the parties.
Sessao& novaSessao(Estado& e, int64_t agora);
// The session starts closing: its window ends janelaFechamento from agora.
void comecaFechar(Estado& e, Sessao& s, int64_t agora);

// The marketplace maintenance: sessions, then resources and groups.
void prazosGestao(Estado& e, int64_t agora);

}  // namespace nuv
