// The application object that the consensus engine hosts.
//
// For now it only answers the engine so that a network can be created and run:
// it accepts the genesis and every transaction and keeps no state. The ledger
// replaces its insides; the engine adapter only sees these methods.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/erro.h"
#include "app/interface_motor.h"

namespace nuv {

inline constexpr const char* kVersaoPrograma = "0.7.0";
inline constexpr const char* kNomeApp = "nuv";

class Aplicacao {
 public:
  Resultado<motor::RespostaInfo> Info(const motor::PedidoInfo&);
  Resultado<motor::RespostaInitChain> InitChain(const motor::PedidoInitChain&);
  Resultado<motor::ResultadoTx> CheckTx(const motor::PedidoCheckTx&);
  Resultado<bool> ProcessProposal(const motor::PedidoProcessProposal&);
  Resultado<motor::RespostaFinalizeBlock> FinalizeBlock(const motor::PedidoFinalizeBlock&);
  Resultado<motor::RespostaCommit> Commit();
  Resultado<motor::RespostaQuery> Query(const motor::PedidoQuery&);
  Resultado<std::vector<motor::Foto>> ListSnapshots();
  Resultado<motor::ResultadoOferta> OfferSnapshot(const motor::PedidoOfferSnapshot&);
  Resultado<motor::Bytes> LoadSnapshotChunk(const motor::PedidoLoadSnapshotChunk&);
  Resultado<motor::RespostaApplySnapshotChunk> ApplySnapshotChunk(const motor::PedidoApplySnapshotChunk&);

  Status DefineDigestBinario(const std::string& digest);

  uint64_t protocolo() const { return protocolo_; }

 private:
  friend Resultado<std::unique_ptr<Aplicacao>> NovaProtocolo(const std::string& dir, uint64_t protocolo);

  std::mutex mu_;
  std::string dir_;
  uint64_t protocolo_ = 0;
  int64_t altura_ = 0;
  std::string digest_binario_;
};

bool ProtocoloSuportado(uint64_t protocolo);

// Creates the application over its directory (which gets a "fotos" directory).
Resultado<std::unique_ptr<Aplicacao>> NovaProtocolo(const std::string& dir, uint64_t protocolo);

}  // namespace nuv
