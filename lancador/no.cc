// Running a node: the engine configuration shared by every prepared home, the
// protocol of a genesis document, and `rodar`.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "app/aplicacao/aplicacao.h"
#include "app/base/json/leitura.h"
#include "app/economia/protocolo.h"
#include "app/base/arquivos.h"
#include "comum/bandeiras.h"
#include "lancador/lancador.h"

namespace nuv::lancador {

namespace {

std::string jsonDe(const rapidjson::Value& v) {
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  v.Accept(w);
  return std::string(buf.GetString(), buf.GetSize());
}

// Only the member `protocolo` of a genesis application state, read by the
// same rules as the application reads the whole object at genesis (letter
// case aside, a repeated key read again over the first, null leaving 0), so
// that the launcher and the ledger never see two different protocols.
struct SoProtocolo {
  uint64_t protocolo = 0;
  static constexpr auto campos() { return std::tuple{json::campo(&SoProtocolo::protocolo, "protocolo")}; }
};

Resultado<uint64_t> protocoloDoAppState(const std::string& app_state) {
  if (app_state.empty()) return Erro{"estado de aplicação da gênese ausente"};
  SoProtocolo p;
  if (auto s = json::le(app_state, p); !s) return envolve("estado de aplicação da gênese", s.erro());
  return p.protocolo;
}

// The settings that differ from the engine's defaults on every node: a block
// about every ten seconds, empty blocks included, a pool of 2000
// transactions, no transaction index, several peers behind one address.
std::string ajustesBase(const std::string& nome) {
  rapidjson::Document d(rapidjson::kObjectType);
  auto& a = d.GetAllocator();
  auto secao = [&](const char* nome_secao) -> rapidjson::Value& {
    d.AddMember(rapidjson::StringRef(nome_secao), rapidjson::Value(rapidjson::kObjectType), a);
    return d[nome_secao];
  };
  d.AddMember("moniker", rapidjson::Value(nome.c_str(), a), a);
  d.AddMember("log_level", "*:error", a);
  auto& rpc = secao("rpc");
  rpc.AddMember("laddr", "tcp://0.0.0.0:26657", a);
  rpc.AddMember("timeout_broadcast_tx_commit", "30s", a);
  auto& p2p = secao("p2p");
  p2p.AddMember("laddr", "tcp://0.0.0.0:26656", a);
  p2p.AddMember("allow_duplicate_ip", true, a);
  auto& consenso = secao("consensus");
  consenso.AddMember("timeout_commit", "10s", a);
  consenso.AddMember("create_empty_blocks", true, a);
  consenso.AddMember("create_empty_blocks_interval", "0s", a);
  auto& mempool = secao("mempool");
  mempool.AddMember("size", 2000, a);
  auto& indice = secao("tx_index");
  indice.AddMember("indexer", "null", a);
  return jsonDe(d);
}

}  // namespace

Resultado<motor::Configuracao> configBase(const std::string& home, const std::string& nome) {
  auto cfg = motor::Configuracao::Padrao(home);
  if (auto s = motor::GaranteRaiz(home); !s) return s.erro();
  if (auto s = cfg.Define(ajustesBase(nome)); !s) return s.erro();
  return cfg;
}

motor::DescricaoGenese descricaoGenese(const std::string& rede, motor::Instante tempo, uint64_t versaoApp) {
  motor::DescricaoGenese d;
  d.tempo = tempo;
  d.chain_id = rede;
  d.altura_inicial = 1;
  d.bloco_max_bytes = 22020096;
  d.bloco_max_gas = -1;
  d.evidencia_idade_blocos = 100000;
  d.evidencia_idade_nanos = int64_t{48} * 3600 * 1000000000;
  d.evidencia_max_bytes = 1048576;
  d.tipos_chave = {"ed25519"};
  d.versao_app = versaoApp;
  d.altura_extensao_votos = 0;
  return d;
}

Status completaHome(motor::Configuracao& cfg, const std::string& home, std::string_view genese) {
  auto info = cfg.Info();
  cfg.Escreve((std::filesystem::path(home) / "config" / "config.toml").string());
  if (auto chave = motor::GeraValidador(info.arquivo_chave_validador, info.arquivo_estado_validador); !chave)
    return chave.erro();
  if (auto no = motor::CarregaChaveNo(info.arquivo_chave_no, true); !no) return no.erro();
  return EscreveGenese(info.arquivo_genese, genese);
}

Resultado<uint64_t> protocoloGenese(const std::string& bytes) {
  auto g = motor::Genese::Le(bytes);
  if (!g) return envolve("gênese inválida", g.erro());
  auto d = g.valor().Descreve();
  auto p = protocoloDoAppState(d.app_state);
  if (!p) return p.erro();
  if (auto s = ConfereProtocoloGenese(d.chain_id, p.valor(), d.versao_app); !s) return s.erro();
  return p.valor();
}

namespace {

int g_sinal_pipe[2] = {-1, -1};

void aoSinal(int) {
  int e = errno;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_sinal_pipe[1], &c, 1);
  errno = e;
}

// Interrupt and termination are turned into a byte on a pipe; the main thread
// waits on it. The handler runs on an alternate stack because the engine's
// threads may receive the signal.
Status preparaSinais() {
  if (::pipe2(g_sinal_pipe, O_CLOEXEC) != 0) return arquivos::erroSistema("pipe", "sinais", errno);
  struct sigaction sa {};
  sa.sa_handler = aoSinal;
  sa.sa_flags = SA_ONSTACK | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  return sucesso();
}

// The first failure on the consensus path; after it the engine makes no more
// blocks, so the node stops instead of answering as if it were alive.
std::mutex g_falha_mu;
std::string g_falha;

void aoFalhaConsenso(const std::string& texto, bool imediato) {
  {
    std::lock_guard trava(g_falha_mu);
    if (!g_falha.empty()) return;
    g_falha = texto;
  }
  if (imediato) {
    // The engine is about to end the process from a thread nothing can
    // recover: report now. The state file is written atomically, so a
    // restart replays from the last committed block.
    std::fflush(stdout);
    std::fprintf(stderr, "erro: %s\n", texto.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  aoSinal(0);
}

std::string falhaConsenso() {
  std::lock_guard trava(g_falha_mu);
  return g_falha;
}

void esperaSinal() {
  char c;
  while (::read(g_sinal_pipe[0], &c, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

Status rodar(const Args& args) {
  std::string home;
  bandeiras::Conjunto flags("rodar");
  flags.texto(&home, "home", "", "diretório do nó");
  bandeiras::analisaOuSai(flags, args);
  if (home.empty()) return Erro{"--home obrigatório"};

  auto cfg = motor::Configuracao::Padrao(home);
  std::string arquivo_config = (std::filesystem::path(home) / "config" / "config.toml").string();
  auto texto = arquivos::le(arquivo_config);
  if (!texto) return envolve("ler config", texto.erro());
  motor::Configuracao::Falha falha;
  if (auto s = cfg.LeArquivo(texto.valor(), &falha); !s)
    return envolve(falha == motor::Configuracao::Falha::leitura ? "ler config" : "config", s.erro());
  cfg.DefineRaiz(home);
  if (auto s = cfg.Valida(); !s) return envolve("config inválida", s.erro());
  auto info = cfg.Info();

  auto genese = arquivos::le(info.arquivo_genese);
  if (!genese) return genese.erro();
  auto protocolo = protocoloGenese(genese.valor());
  if (!protocolo) return protocolo.erro();

  auto app = NovaProtocolo((std::filesystem::path(home) / "app").string(), protocolo.valor());
  if (!app) return app.erro();
  if (protocolo.valor() == 8) {
    auto digest = digestExecutavel();
    if (!digest) return digest.erro();
    if (auto s = app.valor()->DefineDigestBinario(digest.valor()); !s) return s.erro();
  }

  auto pv = motor::CarregaValidador(info.arquivo_chave_validador, info.arquivo_estado_validador);
  auto chave = motor::CarregaChaveNo(info.arquivo_chave_no, false);
  if (!chave) return chave.erro();
  auto logger = motor::Logger::Cria(info.log_level);
  if (!logger) return logger.erro();

  if (auto s = preparaSinais(); !s) return s.erro();
  motor::DefineAoFalhaConsenso(aoFalhaConsenso);
  auto no = motor::No::Cria(cfg, pv, chave.valor(), logger.valor(), *app.valor());
  if (!no) return envolve("criar nó", no.erro());
  if (auto s = no.valor().Inicia(); !s) return envolve("iniciar nó", s.erro());
  std::printf("zevodo NUV %s rodando; RPC em %s; id do nó %s\n", kVersao, info.rpc_laddr.c_str(),
              chave.valor().id.c_str());
  std::fflush(stdout);

  esperaSinal();
  (void)no.valor().Para();
  no.valor().Espera();
  if (std::string falha = falhaConsenso(); !falha.empty()) return Erro{falha};
  return sucesso();
}

}  // namespace nuv::lancador
