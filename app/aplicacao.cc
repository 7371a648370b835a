/*
 * Gives the consensus engine minimal replies, with a block height as the only thing its calls
 * change. NovaProtocolo checks the protocol, prepares the directory and builds the object. Each
 * engine method takes mu_ before it answers, so calls run one at a time. InitChain sets the height
 * to zero, FinalizeBlock replaces it, and Query reports it.
 */
#include "app/aplicacao.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace nuv {

using namespace motor;

bool ProtocoloSuportado(uint64_t p) { return p == 0 || (p >= 4 && p <= 8); }

Resultado<std::unique_ptr<Aplicacao>> NovaProtocolo(const std::string& dir, uint64_t protocolo) {
  // Checked first, so an unsupported protocol leaves no directory behind.
  if (!ProtocoloSuportado(protocolo)) return Erro{fmt::format("protocolo local {} incompatível", protocolo)};
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path fotos = fs::path(dir) / "fotos";
  // The error_code overload returns the failure as a value, so it can be handed on as an Erro
  // instead of thrown.
  fs::create_directories(fotos, ec);
  if (ec) return Erro{fmt::format("mkdir {}: {}", fotos.string(), ec.message())};
  // Replaces the whole mode, so a directory that already existed also ends with access for its
  // owner alone.
  fs::permissions(fotos, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return Erro{fmt::format("chmod {}: {}", fotos.string(), ec.message())};
  auto app = std::unique_ptr<Aplicacao>(new Aplicacao());
  app->dir_ = dir;
  app->protocolo_ = protocolo;
  return app;
}

Status Aplicacao::DefineDigestBinario(const std::string& digest) {
  std::lock_guard trava(mu_);
  bool valido = digest.size() == 64;
  // Uppercase hex is refused, so equal digests have one spelling and can be compared as text.
  for (char c : digest) valido = valido && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  // The first valid digest sticks: giving the same one again succeeds, and a different one is
  // refused.
  if (!valido || (!digest_binario_.empty() && digest_binario_ != digest)) return Erro{"identidade do binário inválida"};
  digest_binario_ = digest;
  return sucesso();
}

Resultado<RespostaInfo> Aplicacao::Info(const PedidoInfo&) {
  std::lock_guard trava(mu_);
  RespostaInfo r;
  r.dados = kNomeApp;
  r.versao = kVersaoPrograma;
  r.versao_app = protocolo_;
  return r;
}

Resultado<RespostaInitChain> Aplicacao::InitChain(const PedidoInitChain&) {
  std::lock_guard trava(mu_);
  altura_ = 0;
  return RespostaInitChain{};
}

Resultado<ResultadoTx> Aplicacao::CheckTx(const PedidoCheckTx&) {
  std::lock_guard trava(mu_);
  ResultadoTx r;
  r.gas_pedido = 1;
  return r;
}

Resultado<bool> Aplicacao::ProcessProposal(const PedidoProcessProposal&) {
  std::lock_guard trava(mu_);
  return true;
}

Resultado<RespostaFinalizeBlock> Aplicacao::FinalizeBlock(const PedidoFinalizeBlock& pedido) {
  std::lock_guard trava(mu_);
  RespostaFinalizeBlock r;
  // One default result for each transaction, so the reply matches the block in length and order.
  r.resultados.resize(pedido.txs.size());
  altura_ = pedido.altura;
  return r;
}

Resultado<RespostaCommit> Aplicacao::Commit() {
  std::lock_guard trava(mu_);
  return RespostaCommit{};
}

Resultado<RespostaQuery> Aplicacao::Query(const PedidoQuery&) {
  std::lock_guard trava(mu_);
  RespostaQuery r;
  r.altura = altura_;
  return r;
}

Resultado<std::vector<Foto>> Aplicacao::ListSnapshots() {
  std::lock_guard trava(mu_);
  return std::vector<Foto>{};
}

Resultado<ResultadoOferta> Aplicacao::OfferSnapshot(const PedidoOfferSnapshot&) {
  std::lock_guard trava(mu_);
  // Every offer is turned down, and ApplySnapshotChunk accordingly answers with an abort.
  return ResultadoOferta::rejeita;
}

Resultado<Bytes> Aplicacao::LoadSnapshotChunk(const PedidoLoadSnapshotChunk&) {
  std::lock_guard trava(mu_);
  return Bytes{};
}

Resultado<RespostaApplySnapshotChunk> Aplicacao::ApplySnapshotChunk(const PedidoApplySnapshotChunk&) {
  std::lock_guard trava(mu_);
  RespostaApplySnapshotChunk r;
  r.resultado = ResultadoPedaco::aborta;
  return r;
}

}  // namespace nuv
