// Voting weights and the program version floor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <utility>

#include "app/base/padroes.h"

#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

// Sets the parameter named by its JSON key (the value is stored unchanged in
// unsigned fields); false, with nothing changed, for an unknown key.
bool define(Parametros& p, std::string_view chave, int64_t valor);

// The least delay a protocol lets governance set.
int64_t governancaAtrasoMinimo(uint64_t protocolo);

// The bounds a proposal and its application apply to a parameter under the
// state's protocol; nothing for a key governance cannot change.
std::optional<Limites> limitesParametroGovernanca(const Estado& e, std::string_view chave);

// Proposals the validators must approve too.
bool propostaCritica(const Estado& e, const Proposta& p);

// (power of the validators counted as "sim", total validator power).
std::pair<int64_t, int64_t> casaValidadores(const Estado& e, const Proposta& p);

// Applies an approved proposal; false, with the reason in p.Motivo and the
// state unchanged, when it cannot take effect.
bool aplicaProposta(Estado& e, Proposta& p);

std::optional<ErroTx> propor(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> votar(Estado& e, const Corpo& c, int64_t agora);
std::optional<ErroTx> renunciarVoto(Estado& e, const Corpo& c, int64_t agora);

// The tally of proposals whose vote ended and the application of approved
// ones whose time has come, in ascending id order.
void prazosPropostas(Estado& e, int64_t agora);

// Sets a validator's power (0 removes it) and records the change for the
// engine; under protocol 8 it also moves the operator's bond retention.
void mudaValidador(Estado& e, std::string_view chave, int64_t poder);

// The 30-day usage period of a time.
inline int64_t periodoDe(int64_t t) { return t / 2592000; }

// Voting weight of one account at time t: 0 without account or with
// sem_voto; the balance under protocols 5 to 8; otherwise the fees it paid in
// the last 30 to 60 days.
uint64_t Peso(const Estado& e, std::string_view endereco, int64_t t);

// Sum of Peso over all accounts.
uint64_t PesoTotal(const Estado& e, int64_t t);

// True when version a ("x.y.z") is lower than version b.
bool VersaoMenor(std::string_view a, std::string_view b);

// The version floor in force at a time.
struct VersaoExigida {
  std::string versao, sha;
  int64_t em = 0;
};

// The stored floor, raised (protocols 5 to 8) by approved version proposals
// whose time has come but that maintenance has not applied yet.
VersaoExigida versaoExigida(const Estado& e, int64_t t);

}  // namespace nuv
