// The credit tally of the pilots and production: holders' weights frozen
// when a proposal is tabled, the validators' vote on critical proposals, the
// production budget of proposals and the checks every node runs on them.
#pragma once

#include <cstdint>
#include <optional>

#include "app/base/erro.h"
#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

// Freezes every account's weight (its balance; the author's less
// `deducaoAutor`) into the proposal's credit tally with the thresholds in
// force, and adds their sum to peso_total. With a budget, more frozen
// weights than it allows refuse the proposal (code 20).
std::optional<ErroTx> preparaApuracao(const Estado& e, Proposta& p, std::optional<uint64_t> orcamento,
                                      uint64_t deducaoAutor);

// Production: room for one more proposal when `abertura`; gives in
// *restantes how many frozen weights may still be created.
std::optional<ErroTx> espacoGovernancaProducao(const Estado& e, bool abertura, uint64_t* restantes);

// "votar_validador" (protocols 5 to 8 only; the dispatch refuses it elsewhere).
std::optional<ErroTx> votarValidador(Estado& e, const Corpo& c, int64_t agora);

// The holders' quorum of a proposal with a credit tally, on its counted
// totals: with a frozen quorum of 0 any "sim" or "nao" weight, otherwise the
// frozen share of peso_total.
bool quorumTitulares(const Proposta& p);

// Both electorates approved: holders (quorum and the frozen approval share,
// exactly) and more than two thirds of the validator power.
bool apuracaoDuplaAprovada(const Proposta& p);

// A proposal's frozen tally agrees with the rules of the state's protocol.
Status confereApuracaoCreditos(const Estado& e, const Proposta& p);
// Production: the governance floor and the proposal budget.
Status confereGovernancaProducao(const Estado& e);

}  // namespace nuv
