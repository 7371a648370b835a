// Validator operators: the wallet that a validator key binds with its own
// signature, its bond, and the limits on validator power.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/erro.h"
#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv {

// The text a validator key signs to bind an operator wallet.
std::string MensagemOperador(std::string_view chainID, std::string_view operador);
// Production: also the domain, the key, the previous operator, the binding
// sequence and the transaction deadline.
std::string MensagemOperadorProducao(std::string_view chainID, std::string_view dominio, std::string_view chave,
                                     std::string_view anterior, std::string_view operador, uint64_t seq, int64_t ate);

std::optional<ErroTx> vincularValidador(Estado& e, const Corpo& c, int64_t agora);
// Receives the time of the last committed block, not the block's own.
std::optional<ErroTx> retirarCaucao(Estado& e, const Corpo& c, int64_t tempoCommit);

// Protocol 8: operators whose validator left the set start their bond
// retention window at agora.
void iniciaRetencaoOperadores(Estado& e, int64_t agora);

// The power cap on a new or growing validator (code 20 when refused).
std::optional<ErroTx> limitePoder(const Estado& e, std::string_view chave, int64_t poder);

// True when the address operates some validator key with power above 0.
bool operadorAtivo(const Estado& e, std::string_view endereco);

// The engine's address of a validator key: lowercase hex of the first 20
// bytes of the SHA-256 of the raw key.
std::string EnderecoValidador(std::string_view chavePublica);

// Engine address -> validator key (base64), over every key of the validator
// set and then of the operators; keys that do not decode are skipped.
Mapa<std::string> chavesPorEndereco(const Estado& e);

// The pilot quorum rule with key `chave` set to `poder` (none changed when
// the key is empty): at least four validators, each under a third of the power.
Status confereQuorumPioneiros(const Estado& e, std::string_view chave, int64_t poder);

}  // namespace nuv
