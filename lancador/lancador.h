// The node's command line: subcommands, node homes and genesis documents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/erro.h"
#include "motor/motor.h"

namespace nuv::lancador {

inline constexpr const char* kVersao = "0.7.0";
inline constexpr const char* kUso = "uso: nuv-cadeia iniciar|juntar|rodar|chave-validador|versao --home DIR ...";

using Args = std::vector<std::string>;

// Runs the command line; gives the process exit status.
int Principal(int argc, char** argv);

// The engine configuration every command that prepares a home starts from;
// creates the home's directories. The file is written by the caller.
Resultado<motor::Configuracao> configBase(const std::string& home, const std::string& nome);

// A genesis description with this system's consensus settings: blocks of up
// to 21 MiB with no gas limit, evidence kept 100 000 blocks and 48 hours,
// ed25519 validator keys and no vote extensions.
motor::DescricaoGenese descricaoGenese(const std::string& rede, motor::Instante tempo, uint64_t versaoApp);

// The last step of preparing a home from a known genesis: writes cfg to
// config.toml, creates the validator and node keys, writes the genesis.
Status completaHome(motor::Configuracao& cfg, const std::string& home, std::string_view genese);

// The protocol number a genesis document declares, once the engine's reader
// and the protocol rules have accepted it.
Resultado<uint64_t> protocoloGenese(const std::string& genese);

// SHA-256 of the running executable's file, in lowercase hex.
Resultado<std::string> digestExecutavel();

Status versao(const Args& args);
Status rodar(const Args& args);
Status iniciar(const Args& args);
Status juntar(const Args& args);
Status entrar(const Args& args);
Status geneseHash(const Args& args);
Status geneseProducao(const Args& args);
Status preparaValidadorProducao(const Args& args);
Status instalaGeneseProducao(const Args& args);

// ---- trusting a network from outside ----

// The canonical hash of a genesis document: SHA-256 of its canonical compact
// JSON (sorted members, numbers as written, the ledger's string escapes), so
// that spacing and member order do not change it and any value does.
Resultado<std::string> hashGenese(std::string_view genese);

// A URL as the joining commands read it.
struct UrlRede {
  std::string esquema;  // lower case
  std::string host;     // as written; IPv6 in brackets
  std::string porta;    // empty when absent
  std::string caminho;
  std::string consulta, fragmento;
  bool tem_consulta = false, tem_fragmento = false;
  bool credenciais = false;
};
Resultado<UrlRede> LeUrlRede(std::string_view texto);

// The comma-separated RPC servers for state sync, normalised; at least two,
// no two on the same host and port.
Resultado<std::vector<std::string>> rpcsIndependentes(const std::string& lista);

// 64 hexadecimal digits, either letter case.
bool Hex32(std::string_view s);

// Whether the home already has its genesis file (the mark of a prepared
// home); an error when that cannot be told.
Resultado<bool> GeneseExiste(const std::string& home);

// Writes a genesis file (mode 0644) so that it appears whole or not at all.
Status EscreveGenese(const std::string& caminho, std::string_view bytes);

// The engine's state-sync settings as a JSON object for Configuracao::Define.
std::string AjustesStateSync(const std::vector<std::string>& rpcs, int64_t altura, const std::string& hash);

// A text as a JSON string.
std::string TextoJson(std::string_view s);

// ---- the network's bridge ----

// One JSON-RPC call to the bridge; gives the raw JSON of `result`.
Resultado<std::string> rpcPonte(const std::string& endpoint, const std::string& metodo, const std::string& params);

// Opens a listener on 127.0.0.1:porta whose connections are carried as
// websocket binary messages to `url`; the relay runs in the background for
// the rest of the process.
Status passagemP2P(int64_t porta, const std::string& url);

// The genesis to trust: the file when given, else the bridge's, and in both
// cases checked against the external canonical hash when one is given.
Resultado<std::string> geneseConfiavel(const std::string& endpoint, const std::string& arquivo,
                                       const std::string& esperado);
Status chaveValidador(const Args& args);
Status vincular(const Args& args);

}  // namespace nuv::lancador
