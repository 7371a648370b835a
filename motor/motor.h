// The engine operations the launcher needs, over the engine linked into this
// executable. Objects owned by the engine side are held by handle and released
// when their C++ owner goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/base/erro.h"
#include "app/base/interface_motor.h"

namespace nuv {
class Aplicacao;
}

namespace nuv::motor {

// An object owned by the engine side.
class Handle {
 public:
  Handle() = default;
  explicit Handle(uint64_t h) : h_(h) {}
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = 0; }
  Handle& operator=(Handle&& o) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();
  uint64_t get() const { return h_; }

 private:
  uint64_t h_ = 0;
};

// The paths and settings the launcher reads back from a configuration.
struct InfoConfig {
  std::string raiz;
  std::string moniker;
  std::string log_level;
  std::string arquivo_genese;
  std::string arquivo_chave_validador;
  std::string arquivo_estado_validador;
  std::string arquivo_chave_no;
  std::string rpc_laddr;
  std::string p2p_laddr;
};

class Configuracao {
 public:
  // Every setting at the engine's default, with the root directories set.
  static Configuracao Padrao(const std::string& raiz);

  void DefineRaiz(const std::string& raiz);
  // Lays settings over the configuration: a JSON object of the file's keys,
  // sections as nested objects, durations as texts such as "10s".
  Status Define(const std::string& json);

  enum class Falha { nenhuma, leitura, valores };
  // Parses the configuration file's text and lays its values over this one;
  // *falha says whether the text could not be read or the values not applied.
  Status LeArquivo(const std::string& texto, Falha* falha);
  Status Valida() const;
  // The engine ends the process if the file cannot be written.
  void Escreve(const std::string& caminho) const;
  InfoConfig Info() const;

  uint64_t handle() const { return h_.get(); }

 private:
  Handle h_;
};

// Creates the home and its config and data directories, and a default
// configuration file if there is none.
Status GaranteRaiz(const std::string& raiz);

struct ChavePublica {
  std::string endereco;  // consensus address, hex as the engine writes it
  std::string chave;     // standard padded base64 of the public key
  std::string tipo;
};

// Generates a fresh validator key and empty signing state and saves both.
Resultado<ChavePublica> GeraValidador(const std::string& arquivo_chave, const std::string& arquivo_estado);

struct Validador {
  Handle h;
  ChavePublica chave;
};
// Loads the validator key and signing state; the engine ends the process with
// its own message when either file is unreadable.
Validador CarregaValidador(const std::string& arquivo_chave, const std::string& arquivo_estado);

struct ChaveNo {
  Handle h;
  std::string id;
};
// Loads the node key, generating and saving it first when `gerar` is set and
// the file is missing.
Resultado<ChaveNo> CarregaChaveNo(const std::string& arquivo, bool gerar);

// The engine's notion of now, in UTC.
Instante Agora();

struct ValidadorDocumentoGenese {
  std::string endereco;  // filled when read back
  std::string tipo;      // filled when read back
  std::string chave;     // standard padded base64
  int64_t poder = 0;
  std::string nome;
};

// The fields of a genesis document.
struct DescricaoGenese {
  Instante tempo;
  std::string chain_id;
  int64_t altura_inicial = 0;
  int64_t bloco_max_bytes = 0;
  int64_t bloco_max_gas = 0;
  int64_t evidencia_idade_blocos = 0;
  int64_t evidencia_idade_nanos = 0;
  int64_t evidencia_max_bytes = 0;
  std::vector<std::string> tipos_chave;
  uint64_t versao_app = 0;
  int64_t altura_extensao_votos = 0;
  std::vector<ValidadorDocumentoGenese> validadores;
  std::string app_hash_hex;
  std::string app_state;  // raw JSON, empty for none
};

class Genese {
 public:
  // Builds a document from its fields and validates-and-completes it.
  static Resultado<Genese> Constroi(const DescricaoGenese& d);
  // Parses a document with the engine's reader, which validates it.
  static Resultado<Genese> Le(const std::string& json);

  DescricaoGenese Descreve() const;
  // Saves the document as the engine's indented JSON genesis file.
  Status Salva(const std::string& caminho) const;
  // The bytes Salva writes: the engine's JSON form indented by two spaces.
  Resultado<std::string> Json() const;

 private:
  Handle h_;
};

class Logger {
 public:
  // A logger on the standard output filtered by a level expression.
  static Resultado<Logger> Cria(const std::string& nivel);
  uint64_t handle() const { return h_.get(); }

 private:
  Handle h_;
};

// Called (from an engine thread) when a block, its commit or a proposal
// check fails: the engine then makes no more blocks. `texto` names the cause;
// `imediato` says the engine ends the process as soon as the call returns, so
// the handler must report and end it first.
using AoFalhaConsenso = void (*)(const std::string& texto, bool imediato);
void DefineAoFalhaConsenso(AoFalhaConsenso f);

// The text an operator reads for an engine failure: the refusals of
// inconsistent stores at start-up named by their cause, on one line, and any
// other panic as an internal failure; other errors unchanged.
std::string TextoPanico(const std::string& texto, bool foi_panico);

class No {
 public:
  // Creates a node with `app` connected in process; `app` must outlive it.
  static Resultado<No> Cria(const Configuracao& cfg, const Validador& pv, const ChaveNo& chave, const Logger& log,
                            Aplicacao& app);
  Status Inicia();
  Status Para();
  void Espera();

 private:
  Handle h_;
};

}  // namespace nuv::motor
