// The requests and responses that the consensus engine exchanges with the
// application, as plain structs. The engine adapter (motor/) translates them
// from and to the engine's own encoding; nothing here knows that encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nuv::motor {

using Bytes = std::string;  // raw bytes; std::string keeps them contiguous and cheap to move

struct Instante {  // a point in time as the engine gives it
  int64_t segundos = 0;
  int32_t nanos = 0;
};

struct AtributoEvento {
  std::string chave;
  std::string valor;
  bool indexar = false;
};

struct Evento {
  std::string tipo;
  std::vector<AtributoEvento> atributos;
};

struct PedidoInfo {
  std::string versao;  // the engine's own version
  uint64_t versao_bloco = 0;
  uint64_t versao_p2p = 0;
  std::string versao_abci;
};

struct RespostaInfo {
  std::string dados;
  std::string versao;
  uint64_t versao_app = 0;
  int64_t ultima_altura = 0;
  Bytes ultimo_hash;
};

struct ValidadorGenese {  // a validator as the genesis or an update carries it
  std::string tipo_chave;  // "ed25519", "secp256k1", ...
  Bytes chave;             // raw public key bytes
  int64_t poder = 0;
};

struct ParametrosConsenso {
  bool tem_evidencia = false;
  int64_t evidencia_idade_blocos = 0;
  int64_t evidencia_idade_segundos = 0;  // maximum age as a duration, whole seconds
  int64_t evidencia_idade_nanos = 0;     // and its nanosecond rest
  bool tem_versao = false;
  uint64_t versao_app = 0;
};

struct PedidoInitChain {
  Instante tempo;
  std::string chain_id;
  ParametrosConsenso params;
  std::vector<ValidadorGenese> validadores;
  Bytes app_state;
  int64_t altura_inicial = 0;
};

struct RespostaInitChain {
  std::vector<ValidadorGenese> validadores;
  Bytes app_hash;
};

struct PedidoQuery {
  Bytes dados;
  std::string caminho;
  int64_t altura = 0;
  bool prova = false;
};

struct RespostaQuery {
  uint32_t codigo = 0;
  std::string log;
  std::string info;
  Bytes chave;
  Bytes valor;
  int64_t altura = 0;
  std::string codespace;
};

struct PedidoCheckTx {
  Bytes tx;
  bool recheck = false;
};

struct ResultadoTx {  // the result of one transaction, admitted or executed
  uint32_t codigo = 0;
  Bytes dados;
  std::string log;
  std::string info;
  int64_t gas_pedido = 0;
  int64_t gas_usado = 0;
  std::vector<Evento> eventos;
  std::string codespace;
};

struct PedidoProcessProposal {
  std::vector<Bytes> txs;
  Bytes hash;
  int64_t altura = 0;
  Instante tempo;
  Bytes proponente;
};

enum class FlagVoto : int32_t { desconhecido = 0, ausente = 1, commit = 2, nulo = 3 };

struct VotoCommit {
  Bytes endereco;  // consensus address, 20 bytes
  int64_t poder = 0;
  FlagVoto flag = FlagVoto::desconhecido;
};

enum class TipoMaConduta : int32_t { desconhecido = 0, voto_duplo = 1, ataque_cliente_leve = 2 };

struct MaConduta {
  TipoMaConduta tipo = TipoMaConduta::desconhecido;
  Bytes endereco;
  int64_t poder = 0;
  int64_t altura = 0;
  Instante tempo;
  int64_t poder_total = 0;
};

struct PedidoFinalizeBlock {
  std::vector<Bytes> txs;
  int32_t rodada_commit = 0;
  std::vector<VotoCommit> votos;
  std::vector<MaConduta> ma_condutas;
  Bytes hash;
  int64_t altura = 0;
  Instante tempo;
  Bytes proponente;
};

struct RespostaFinalizeBlock {
  std::vector<Evento> eventos;
  std::vector<ResultadoTx> resultados;
  std::vector<ValidadorGenese> atualizacoes_validadores;
  Bytes app_hash;
};

struct RespostaCommit {
  int64_t altura_retida = 0;
};

struct Foto {  // a snapshot as the engine lists and offers it
  uint64_t altura = 0;
  uint32_t formato = 0;
  uint32_t pedacos = 0;
  Bytes hash;
  Bytes metadados;
};

enum class ResultadoOferta : int32_t { desconhecido = 0, aceita = 1, aborta = 2, rejeita = 3, rejeita_formato = 4, rejeita_remetente = 5 };

struct PedidoOfferSnapshot {
  bool tem_foto = false;
  Foto foto;
  Bytes app_hash;
};

struct PedidoLoadSnapshotChunk {
  uint64_t altura = 0;
  uint32_t formato = 0;
  uint32_t pedaco = 0;
};

enum class ResultadoPedaco : int32_t { desconhecido = 0, aceita = 1, aborta = 2, repete = 3, repete_foto = 4, rejeita_foto = 5 };

struct PedidoApplySnapshotChunk {
  uint32_t indice = 0;
  Bytes pedaco;
  std::string remetente;
};

struct RespostaApplySnapshotChunk {
  ResultadoPedaco resultado = ResultadoPedaco::desconhecido;
  std::vector<uint32_t> repetir_pedacos;
  std::vector<std::string> rejeitar_remetentes;
};

// A failed engine call: the engine stops with this text.
struct ErroMotor {
  std::string texto;
};

}  // namespace nuv::motor
