// `entrar`: joins through the network's bridge and runs. Nothing that decides
// which chain the node follows is learned from the bridge alone: the genesis
// needs a file or an external hash, state sync an external checkpoint and
// independent RPC servers.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/base/arquivos.h"
#include "app/base/json/leitura.h"
#include "comum/bandeiras.h"
#include "lancador/json_bruto.h"
#include "lancador/lancador.h"

#ifndef NUV_PONTE_PADRAO
#define NUV_PONTE_PADRAO "https://ponte.nuv.example"
#endif

namespace nuv::lancador {

namespace {

// HOME comes first; when it is unset or empty, the user's passwd entry is used. With neither, the
// result is relative, so the home then depends on the working directory.
std::string homePadrao() {
  const char* h = std::getenv("HOME");
  std::string base = h != nullptr ? h : "";
  if (base.empty())
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) base = pw->pw_dir;
  if (base.empty()) return ".nuv-cadeia";
  return (std::filesystem::path(base) / ".nuv-cadeia").string();
}

std::string nomePadrao() {
  // The zeroed buffer and the size one short of it keep a terminating zero even when gethostname
  // cuts a long name without adding one.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "no-";
  return std::string("no-") + buf;
}

struct NoStatus {
  std::string id, network;
  static constexpr auto campos() {
    return std::tuple{json::campo(&NoStatus::id, "id"), json::campo(&NoStatus::network, "network")};
  }
};
struct SincStatus {
  // Heights arrive as JSON strings, not numbers; alturaDe turns them into integers and refuses
  // signs and blanks.
  std::string latest_block_height, earliest_block_height;
  static constexpr auto campos() {
    return std::tuple{json::campo(&SincStatus::latest_block_height, "latest_block_height"),
                      json::campo(&SincStatus::earliest_block_height, "earliest_block_height")};
  }
};
struct StatusPonte {
  NoStatus node_info;
  SincStatus sync_info;
  static constexpr auto campos() {
    return std::tuple{json::campo(&StatusPonte::node_info, "node_info"),
                      json::campo(&StatusPonte::sync_info, "sync_info")};
  }
};

// A decimal height as the engine writes it: digits only.
bool alturaDe(const std::string& s, int64_t* v) {
  // Eighteen digits give at most 999999999999999999, below the int64_t limit of about 9.2e18, so
  // the loop needs no overflow test. On failure *v is left untouched.
  if (s.empty() || s.size() > 18) return false;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *v = n;
  return true;
}

// The member `genesis` of the bridge's answer, as its raw JSON bytes.
Resultado<std::string> membroGenese(const std::string& resultado) {
  simdjson::ondemand::parser parser;
  // The padded copy gives simdjson the spare bytes it reads past the end. The parser and this copy
  // must outlive doc, obj and the views taken from them, which is why the match is copied into
  // achado.
  simdjson::padded_string texto(resultado);
  simdjson::ondemand::document doc;
  simdjson::ondemand::object obj;
  if (auto e = parser.iterate(texto).get(doc)) return Erro{std::string("resposta de genesis: ") + simdjson::error_message(e)};
  if (auto e = doc.get_object().get(obj)) return Erro{std::string("resposta de genesis: ") + simdjson::error_message(e)};
  std::string achado;
  bool exato = false;
  for (auto campo : obj) {
    std::string_view k;
    simdjson::ondemand::value v;
    std::string_view bruto;
    // Every member is read raw, not just the wanted one, so an unreadable value anywhere in the
    // object refuses the whole answer.
    if (campo.unescaped_key().get(k) || campo.value().get(v) || JsonBruto(v, bruto))
      return Erro{"resposta de genesis ilegível"};
    bool igual = k == "genesis";
    // "Genesis" followed by "genesis" gives the second; in the opposite order the exact key,
    // already found, is kept.
    bool dobrado = k.size() == 7 && json::detalhe::chaveDobrada("genesis", k);
    // The exact key wins over one that differs in letter case; among equals
    // the last one.
    if (igual || (dobrado && !exato)) {
      achado = std::string(bruto);
      exato = exato || igual;
    }
  }
  // An answer without the member gives an empty text and no error here; geneseConfiavel then
  // passes that text to protocoloGenese.
  return achado;
}

// The validator key and node id of the home, as "chave-validador" prints
// them, so that the operator can ask for a validator proposal.
Status imprimeChaveValidador(const std::string& home) {
  auto info = motor::Configuracao::Padrao(home).Info();
  auto pv = motor::CarregaValidador(info.arquivo_chave_validador, info.arquivo_estado_validador);
  auto no = motor::CarregaChaveNo(info.arquivo_chave_no, false);
  if (!no) return no.erro();
  std::printf("validador (ed25519, base64): %s\nid do nó: %s\n", pv.chave.chave.c_str(), no.valor().id.c_str());
  return sucesso();
}

}  // namespace

// The two sources have different rules: a file may come without a hash, while the bridge's genesis
// needs one. Both then go through the same protocol and hash checks, and the bytes are returned as
// received, not in canonical form.
Resultado<std::string> geneseConfiavel(const std::string& endpoint, const std::string& arquivo,
                                       const std::string& esperado) {
  std::string bytes;
  if (!arquivo.empty()) {
    auto t = arquivos::le(arquivo);
    if (!t) return t.erro();
    bytes = std::move(t.valor());
  } else {
    // Tested before the bridge is called, so no genesis is fetched that could not be checked
    // afterwards. A hash that was not given is empty and fails Hex32 too.
    if (!Hex32(esperado))
      return Erro{"primeiro ingresso exige --genese-arquivo confiável ou --genese-sha256 obtido fora da ponte (use "
                  "genese-hash)"};
    auto r = rpcPonte(endpoint, "genesis", "{}");
    if (!r) return r.erro();
    auto g = membroGenese(r.valor());
    if (!g) return g.erro();
    bytes = std::move(g.valor());
  }
  if (auto p = protocoloGenese(bytes); !p) return p.erro();
  // Only the file branch can get here without a hash, since the other has already required 64
  // digits.
  if (esperado.empty()) return bytes;
  // A malformed hash given along with a file is an error; ignoring it would make the operator
  // believe a check had been made.
  if (!Hex32(esperado)) return Erro{"--genese-sha256 inválido"};
  auto h = hashGenese(bytes);
  if (!h) return h.erro();
  // Hex32 takes either letter case but the comparison below is byte by byte, so A to F are lowered
  // first: "AB12" becomes "ab12".
  std::string esperado_min = esperado;
  for (char& c : esperado_min)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  if (h.valor() != esperado_min) return Erro{"gênese não corresponde ao hash externo confiável"};
  return bytes;
}

// The first run prepares the home; later runs find its genesis file, skip that block with its
// genesis and checkpoint flags, and go straight to the relay and rodar. The relay port is stored
// in the configuration as the peer's address during preparation, yet the listener opens on the
// port of the current run, so later runs need the same value.
Status entrar(const Args& args) {
  std::string home, ponte, nome, arquivo_genese, sha_genese, rpc, confiar_hash;
  int64_t porta_passagem = 26650, porta_p2p = 26656, porta_rpc = 26657, confiar_altura = 0;
  bandeiras::Conjunto flags("entrar");
  flags.texto(&home, "home", "", "diretório do nó (padrão: ~/.nuv-cadeia)");
  flags.texto(&ponte, "ponte", NUV_PONTE_PADRAO, "ponte da rede");
  flags.texto(&nome, "nome", "", "nome do nó (aparece para os outros nós)");
  flags.inteiro(&porta_passagem, "porta-passagem", 26650, "porta local da passagem P2P");
  flags.inteiro(&porta_p2p, "porta-p2p", 26656, "porta P2P local");
  flags.inteiro(&porta_rpc, "porta-rpc", 26657, "porta RPC local (só 127.0.0.1)");
  flags.texto(&arquivo_genese, "genese-arquivo", "", "gênese recebida por canal independente");
  flags.texto(&sha_genese, "genese-sha256", "", "hash canônico externo da gênese (genese-hash)");
  flags.texto(&rpc, "rpc", "", "RPCs independentes separados por vírgula (obrigatório para state sync)");
  flags.inteiro(&confiar_altura, "confiar-altura", 0, "altura de checkpoint obtido por canal independente");
  flags.texto(&confiar_hash, "confiar-hash", "", "hash externo desse checkpoint");
  bandeiras::analisaOuSai(flags, args);

  if (home.empty()) home = homePadrao();
  if (nome.empty()) nome = nomePadrao();
  while (!ponte.empty() && ponte.back() == '/') ponte.pop_back();
  std::string endpoint_rpc = ponte + "/rede/rpc";
  std::string endpoint_p2p = ponte;
  // The websocket address keeps the bridge's transport: https turns into wss and http into ws,
  // with 8 or 7 characters cut for the old prefix. Another scheme passes unchanged.
  if (endpoint_p2p.rfind("https://", 0) == 0)
    endpoint_p2p = "wss://" + endpoint_p2p.substr(8);
  else if (endpoint_p2p.rfind("http://", 0) == 0)
    endpoint_p2p = "ws://" + endpoint_p2p.substr(7);
  endpoint_p2p += "/rede/p2p";

  // completaHome writes the genesis as its last step, so a preparation that stopped before it is
  // done again on the next run.
  auto existe = GeneseExiste(home);
  if (!existe) return existe.erro();
  if (!existe.valor()) {
    std::printf("preparando o nó em %s\n", home.c_str());
    std::fflush(stdout);
    auto genese = geneseConfiavel(endpoint_rpc, arquivo_genese, sha_genese);
    if (!genese) return genese.erro();
    auto st = rpcPonte(endpoint_rpc, "status", "{}");
    if (!st) return st.erro();
    StatusPonte status;
    if (auto s = json::le(st.valor(), status); !s) return s;
    auto doc = motor::Genese::Le(genese.valor());
    if (!doc) return doc.erro();
    // The network name is taken from the genesis already accepted, and the bridge's status has to
    // agree with it, not the other way round.
    std::string rede = doc.valor().Descreve().chain_id;
    if (status.node_info.network != rede) return Erro{"ponte serve outra rede: " + status.node_info.network};
    int64_t inicial = 0, atual = 0;
    // These heights are the bridge's own claims; they serve to choose the sync mode and to bound
    // the checkpoint, never to supply one.
    if (!alturaDe(status.sync_info.earliest_block_height, &inicial) || inicial <= 0)
      return Erro{"altura inicial inválida na ponte"};
    if (!alturaDe(status.sync_info.latest_block_height, &atual) || atual < inicial)
      return Erro{"altura atual inválida na ponte"};
    // An earliest height above 1 means the bridge no longer offers the first blocks, so replay
    // from genesis is impossible: 5001 forces state sync, 1 without flags replays. Giving just one
    // of the three flags also selects state sync and so makes the others required.
    bool sincroniza = inicial > 1 || confiar_altura != 0 || !confiar_hash.empty() || !rpc.empty();
    std::vector<std::string> rpcs;
    if (sincroniza) {
      // The checkpoint must lie between 1 and the bridge's latest height: with 800 as the latest,
      // 801 is refused.
      if (confiar_altura < 1 || confiar_altura > atual || !Hex32(confiar_hash))
        return Erro{"state sync exige checkpoint externo: --confiar-altura e --confiar-hash; não serão aprendidos "
                    "da ponte"};
      auto r = rpcsIndependentes(rpc);
      if (!r) return r.erro();
      rpcs = std::move(r.valor());
    }

    auto cfg = configBase(home, nome);
    if (!cfg) return cfg.erro();
    std::string ajustes = "{\"rpc\":{\"laddr\":" + TextoJson("tcp://127.0.0.1:" + std::to_string(porta_rpc)) +
                          "},\"p2p\":{\"laddr\":" + TextoJson("tcp://127.0.0.1:" + std::to_string(porta_p2p)) +
                          ",\"persistent_peers\":" +
                          TextoJson(status.node_info.id + "@127.0.0.1:" + std::to_string(porta_passagem)) +
                          ",\"pex\":false,\"addr_book_strict\":false}}";
    if (auto s = cfg.valor().Define(ajustes); !s) return s;
    if (sincroniza) {
      if (auto s = cfg.valor().Define(AjustesStateSync(rpcs, confiar_altura, confiar_hash)); !s) return s;
      std::printf("state sync com checkpoint externo na altura %lld e %zu RPCs distintos\n",
                  static_cast<long long>(confiar_altura), rpcs.size());
    } else {
      std::printf("conferindo cada bloco desde a gênese externa confiável\n");
    }
    // Both Define calls must come before this, as it writes the configuration to disk.
    if (auto s = completaHome(cfg.valor(), home, genese.valor()); !s) return s;
    std::printf("rede %s · par %s via %s\n", status.node_info.network.c_str(), status.node_info.id.c_str(),
                endpoint_p2p.c_str());
    std::fflush(stdout);
  }

  // The listener must be up before the engine starts, because the configured peer is that local
  // port. If it cannot open, the node is not started.
  if (auto s = passagemP2P(porta_passagem, endpoint_p2p); !s) return s;
  // A failure here only drops the hint about becoming a validator; the node still runs.
  if (auto s = imprimeChaveValidador(home); s) {
    std::printf(
        "para virar validador, peça à comunidade uma proposta \"validador\" com a chave acima (poder 1 é o "
        "recomendado)\n");
  }
  std::fflush(stdout);
  // Only the home is passed on; ports, peer and sync settings reach the engine through the
  // configuration written during preparation.
  return rodar({"--home", home});
}

}  // namespace nuv::lancador
