// nuv-carteira: keys kept encrypted on disk, bodies typed by the node's own
// field table, envelopes signed the way the node verifies them, and a small
// JSON-RPC client for the engine's HTTP server.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/cripto.h"
#include "app/base/erro.h"
#include "app/base/json/tipos.h"
#include "app/nucleo/transacao.h"

namespace nuv::carteira {

// ---- key file ----

// Cost of the key derivation written into a new key file. Argon2id at
// libsodium's interactive level: a wallet is run once per transaction.
struct CustoSenha {
  uint64_t ops;
  uint64_t mem;
};
CustoSenha CustoPadrao();

// Creates `caminho` with mode 0600 holding the seed of par encrypted under
// senha. Never replaces an existing file.
Status CriaArquivoChave(const std::string& caminho, const ParChaves& par, std::string_view senha,
                        CustoSenha custo = CustoPadrao());

// A new random key pair.
ParChaves NovasChaves();

// Reads and decrypts a key file. Refuses a file that group or others may
// read or write, and a wrong passphrase.
Resultado<ParChaves> LeArquivoChave(const std::string& caminho, std::string_view senha);

// The address written in a key file, without the passphrase.
Resultado<std::string> EnderecoDoArquivo(const std::string& caminho);

// The passphrase: NUV_CARTEIRA_SENHA, else asked on the terminal without
// echo (twice when `confirmar`).
Resultado<std::string> PedeSenha(bool confirmar);

// ---- bodies ----

// Sets one key of the body from "campo=valor", typed by the body's field
// table: integers as JSON integers, true/false for booleans, bundles as JSON
// objects, text otherwise.
Status DefineCampo(Corpo& c, std::string_view argumento);

// Adds the keys of a JSON object (the --corpo file) to the body.
Status AcrescentaCorpo(Corpo& c, std::string_view json);

// The body text: set keys only, in the table's order.
std::string TextoCorpo(const Corpo& c);

// The envelope bytes of a body signed with par. The envelope is checked with
// the node's own decoder before it is handed out.
Resultado<std::string> Envelope(const ParChaves& par, const Corpo& c);

// The usage receipt text that a session's meter signs.
std::string MensagemRecibo(std::string_view rede, std::string_view sessao, uint64_t unidades);

// {"recibo_chave":...,"recibo":...} for a receipt signed with par.
std::string Recibo(const ParChaves& par, std::string_view rede, std::string_view sessao, uint64_t unidades);

// ---- channel and policy texts ----

// A provider's price rule for a resource ("v1" whole batches, "v2" proportional).
Resultado<std::string> TextoRegra(const std::string& rede, const std::string& dominio, const std::string& recurso,
                                  uint64_t versao, uint64_t lote, uint64_t valor, const std::string& formato);

struct DadosTermos {
  std::string id, consumidor, provedor, unidade;
  uint64_t limite = 0;
  std::optional<uint64_t> valorLote;  // the rule's value unless the channel is free
  int64_t inicio = 0, expira = 0, janela = 0;
};
// Channel terms under a rule text; the reserve is the price of the limit.
Resultado<std::string> TextoTermos(const std::string& regra, const DadosTermos& d);

// A cumulative receipt under a terms text; the value is the terms' price of
// the units.
Resultado<std::string> TextoRecibo(const std::string& termos, uint64_t seq, uint64_t unidades, int64_t emitido,
                                   const std::string& resultado);

struct DadosPolitica {
  std::string rede, dominio, app, dono, manifesto, chaveDelegada;
  uint64_t versao = 0;
  int64_t inicio = 0, expira = 0;
};
Resultado<std::string> TextoPolitica(const DadosPolitica& d);

// Adds this party's key and signature to a bundle (a JSON object) or starts
// one from a bare terms or receipt text; gives the bundle as JSON.
Resultado<std::string> AssinaBundle(const ParChaves& par, const std::string& entrada, bool provedor);

// Strict decimal readers for command-line values.
std::optional<uint64_t> Natural(std::string_view s);
std::optional<int64_t> Inteiro(std::string_view s);

// ---- JSON-RPC ----

struct Url {
  bool tls = false;
  std::string host;
  std::string porta;
  std::string caminho;  // "/" when the URL has none
};
Resultado<Url> LeUrl(std::string_view url);

// How long the wallet waits for a node: a query, and a transaction sent with
// broadcast_tx_commit, for which the node itself waits up to 30 s for the
// block.
inline constexpr std::chrono::seconds kPrazoConsulta{10};
inline constexpr std::chrono::seconds kPrazoEnvio{40};

// POSTs a JSON-RPC call and gives the response body; connecting, writing and
// reading must all end within `prazo`.
Resultado<std::string> ChamaRpc(const Url& url, std::string_view metodo, std::string_view params,
                                std::chrono::seconds prazo = kPrazoConsulta);

struct StatusNo {
  std::string rede;
  int64_t tempo = 0;  // latest block time, Unix seconds
  int64_t altura = 0;
};
Resultado<StatusNo> LeStatus(std::string_view resposta);

struct RespostaConsulta {
  uint32_t codigo = 0;
  std::string log;
  std::string valor;
  int64_t altura = 0;
};
Resultado<RespostaConsulta> LeConsulta(std::string_view resposta);

struct AtributoEvento {
  std::string key;
  std::string value;
  bool index = false;
  static constexpr auto campos() {
    using json::campo;
    return std::make_tuple(campo(&AtributoEvento::key, "key"), campo(&AtributoEvento::value, "value"),
                           campo(&AtributoEvento::index, "index"));
  }
};
struct Evento {
  std::string type;
  Lista<AtributoEvento> attributes;
  static constexpr auto campos() {
    using json::campo;
    return std::make_tuple(campo(&Evento::type, "type"), campo(&Evento::attributes, "attributes"));
  }
};

struct ResultadoEnvio {
  std::string hash;
  int64_t altura = 0;
  uint32_t codigo = 0;
  std::string log;
  std::vector<Evento> eventos;
};
// A broadcast_tx_commit answer. A transaction refused at admission gives its
// admission code and log (and height 0); otherwise the block's result, which
// the answer must carry at a height above 0.
Resultado<ResultadoEnvio> LeEnvio(std::string_view resposta);
// {"hash":...,"altura":...,"codigo":...,"log":...,"eventos":[...]}
std::string JsonEnvio(const ResultadoEnvio& r);

// Text from a node made safe for a terminal: control characters, C1
// controls and bytes that are not UTF-8 written as \xNN or \uNNNN escapes.
std::string EscapaTerminal(std::string_view s);

// RFC 3339 time as the engine writes it, to Unix seconds.
std::optional<int64_t> SegundosRfc3339(std::string_view t);

// ---- command line ----

// The node's query paths with one line each.
const char* CaminhosConsulta();

// Runs one command line (without the program name); gives the exit status.
int Executa(const std::vector<std::string>& args);

}  // namespace nuv::carteira
