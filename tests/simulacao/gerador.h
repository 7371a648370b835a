// Random transactions of every kind over a fixed set of wallets, from a seed:
// mostly plausible bodies built from the objects the state holds, some
// deliberately wrong. The same seed, height and state give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/base/cripto.h"
#include "app/estado/estado.h"
#include "app/nucleo/transacao.h"

namespace nuv::simulacao {

struct Carteira {
  ParChaves par;
  std::string endereco;
};

// Wallet i of a run: its key comes from the seed and i.
std::vector<Carteira> carteiras(uint64_t semente, size_t n);

// A small deterministic generator (splitmix64), seeded per use.
class Sorteio {
 public:
  explicit Sorteio(uint64_t semente) : s_(semente) {}
  uint64_t proximo();
  uint64_t ate(uint64_t n) { return n == 0 ? 0 : proximo() % n; }
  bool chance(unsigned porCento) { return ate(100) < porCento; }

 private:
  uint64_t s_;
};

class Gerador {
 public:
  Gerador(uint64_t semente, std::vector<Carteira> carteiras, std::string rede);

  // `quantos` signed envelopes for the block at `altura`, given the state
  // the block starts from (nonces are taken from it and advanced locally).
  std::vector<std::string> bloco(const Estado& e, int64_t altura, int64_t tempo, size_t quantos);

  // One body of the given kind from wallet `de` (not signed).
  Corpo corpo(Sorteio& s, const Estado& e, const Carteira& de, uint64_t nonce, int64_t tempo,
              std::string_view tipo);

  std::string assina(const Carteira& de, const Corpo& c) const;

  // A kind drawn as on a real network: transfers and records dominate, every
  // other kind comes up too.
  static std::string_view tipoAleatorio(Sorteio& s);

  const std::vector<Carteira>& todas() const { return carteiras_; }

 private:
  uint64_t semente_;
  std::vector<Carteira> carteiras_;
  std::string rede_;
};

}  // namespace nuv::simulacao
