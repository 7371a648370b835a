// Validator liveness: fees paid to the operators of the validators that
// signed, absences counted and fined, double signing punished.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/estado/estado.h"

namespace nuv {

// One validator's vote on the previous block's commit.
struct VotoBloco {
  std::string Endereco;  // consensus address, 20 bytes
  int64_t Poder = 0;
  bool Assinou = false;
  bool Ausente = false;
};

// Fines a validator's operator `bp` basis points of its bond, marks it
// removed and takes the key out of the set (never the last one with power).
void punir(Estado& e, std::string_view chave, int64_t bp, std::string_view motivo, int64_t agora);

// Misbehaviour first, then the votes, then the fee pool shared among the
// operators of the signers when the block carried a transaction.
void Assinaturas(Estado& e, const std::vector<VotoBloco>& votos, const std::vector<std::string>& maConduta,
                 bool temTransacoes, int64_t agora);

}  // namespace nuv
