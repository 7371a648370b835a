// The application object that the consensus engine hosts: it owns the
// committed state and, between a block and its commit, the block's working
// state; every engine call takes its one lock for its whole duration.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/base/arquivos.h"
#include "app/base/erro.h"
#include "app/estado/estado.h"
#include "app/base/interface_motor.h"
#include "app/aplicacao/fotos.h"
#include "app/governanca/assinaturas.h"
#include "app/nucleo/transacao.h"

namespace nuv {

inline constexpr const char* kVersaoPrograma = "0.7.0";
inline constexpr const char* kNomeApp = "nuv";
inline constexpr int64_t kIntervaloFotoPadrao = 1000;

// The votes of the last commit, in the engine's order, each address in
// lowercase hex.
std::vector<VotoBloco> votosDoBloco(const motor::PedidoFinalizeBlock& bloco);
// The validator addresses of the block's double-signing and light-client
// attack reports, in report order, in lowercase hex.
std::vector<std::string> enderecosMaConduta(const motor::PedidoFinalizeBlock& bloco);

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

  // For tests and tools; not for use while the engine runs.
  const Estado& estadoConfirmado() const { return estado_; }
  int64_t intervaloFoto() const { return intervalo_foto_; }
  size_t assinaturasGuardadas() const { return assinadas_.size(); }
  uint64_t protocolo() const { return protocolo_; }

 private:
  friend Resultado<std::unique_ptr<Aplicacao>> NovaProtocolo(const std::string& dir, uint64_t protocolo);

  // A finalised block waiting for its commit: the state, its state file
  // written up to the flush, and its hash.
  struct Trabalho {
    Estado estado;
    std::optional<arquivos::GravacaoAtomica> arquivo;
    Digest hash;
  };

  Status confereRelease(const Estado& e, int64_t t) const;
  std::vector<CorpoOuErro> decodificaBloco(const std::vector<std::string>& txs, std::string_view rede) const;
  std::string arquivoEstado() const;
  Status gravaEstado(const Estado& e) const;
  std::string dirFotos() const;

  std::mutex mu_;
  std::string dir_;
  uint64_t protocolo_ = 0;
  Estado estado_;
  std::optional<Trabalho> trabalho_;
  std::string ultimo_hash_;
  std::string digest_binario_;
  int64_t intervalo_foto_ = kIntervaloFotoPadrao;
  std::optional<Restauro> restauro_;
  // Transactions whose signature CheckTx verified: a few times the pool.
  AssinaturasConferidas assinadas_{8192};
};

bool ProtocoloSuportado(uint64_t protocolo);

// Creates the application over its directory: a fresh state, or the state
// saved there by the last commit.
Resultado<std::unique_ptr<Aplicacao>> NovaProtocolo(const std::string& dir, uint64_t protocolo);

using arquivos::gravaAtomico;

}  // namespace nuv
