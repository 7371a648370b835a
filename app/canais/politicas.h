// Application policies: an owner binds an application id to a manifest, a
// delegated key and a validity period, version by version, with revocation
// kept as a tombstone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/erro.h"
#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

// A policy text: the policy it describes (not revoked, with its hash and
// text), and the chain id and domain it names when asked for.
Resultado<PoliticaApp> lePoliticaApp(std::string_view texto, std::string* rede = nullptr,
                                     std::string* dominio = nullptr);

std::optional<ErroTx> definirPoliticaApp(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> revogarPoliticaApp(Estado& e, const Corpo& c, int64_t agora);

bool isentoDefinirPoliticaApp(const Estado& e, const Corpo& c);
bool isentoRevogarPoliticaApp(const Estado& e, const Corpo& c);

// A stored policy agrees with its canonical text, its key and its tombstone.
Status conferePoliticaApp(const Estado& e, std::string_view chave, const PoliticaApp& p);

}  // namespace nuv
