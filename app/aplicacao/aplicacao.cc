/*
 * Hosts the ledger behind the consensus engine's calls. estado_ is the committed state: CheckTx
 * and Query read it, while FinalizeBlock works on a copy and leaves the result in trabalho_ with
 * its hash and its unfinished state file. Commit finishes that file and only then moves the state
 * into estado_. At start NovaProtocolo reloads the file, so that Info can tell the engine the
 * height and hash to go on from. A finished snapshot restore replaces estado_ directly and drops
 * any pending block. Each engine method holds mu_ throughout, so these steps never interleave.
 */
#include "app/aplicacao/aplicacao.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "app/aplicacao/consultas.h"
#include "app/base/aritmetica.h"
#include "app/base/arquivos.h"
#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "app/base/texto.h"
#include "app/canais/canais.h"
#include "app/canais/textos.h"
#include "app/economia/genese.h"
#include "app/economia/pioneiros.h"
#include "app/economia/protocolo.h"
#include "app/estado/genese.h"
#include "app/governanca/operadores.h"
#include "app/governanca/propostas.h"
#include "app/nucleo/admissao.h"
#include "app/nucleo/transacao.h"
#include "app/regras/invariantes.h"
#include "app/regras/manutencao.h"
#include "app/regras/tipos.h"

namespace nuv {

using namespace motor;

namespace {

using arquivos::erroSistema;

// The snapshot interval from the environment: a decimal integer above 0,
// anything else ignored.
int64_t intervaloDoAmbiente(int64_t padrao) {
  const char* v = std::getenv("NUV_INTERVALO_FOTO");
  if (v == nullptr || *v == '\0') return padrao;
  std::string_view s(v);
  // A leading sign is accepted by the parser: "+500" gives 500, while "-5" is read to the end and
  // then refused by the last line. A sign alone gives the default.
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size()) return padrao;
  int64_t n = 0;
  for (; i < s.size(); i++) {
    if (s[i] < '0' || s[i] > '9') return padrao;
    int d = s[i] - '0';
    // Tested before the multiplication, because signed overflow would be undefined; a number too
    // large for 64 bits gives the default.
    if (n > (INT64_MAX - d) / 10) return padrao;
    n = n * 10 + d;
  }
  return (s[0] != '-' && n > 0) ? n : padrao;
}

// The genesis validator key text: standard padded base64 of the key bytes.
std::string chaveValidador(const std::string& bytes) {
  return json::base64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool decodificaBase64(std::string_view texto, std::string* saida) {
  // Decoded bytes are never more than the characters they came from, so this size is enough; n
  // then trims the buffer to the real length.
  saida->assign(texto.size(), '\0');
  size_t n = 0;
  // With no end pointer given, libsodium fails unless the whole text was consumed, so trailing
  // characters are refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(saida->data()), saida->size(), texto.data(), texto.size(),
                        nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  saida->resize(n);
  return true;
}

// The counters whose growth names the objects a transaction created.
struct Contadores {
  uint64_t acordo, proposta, demanda, recurso, grupo, sessao;
  static Contadores de(const Estado& e) {
    return {e.Proximo, e.ProxProposta, e.ProxDemanda, e.ProxRecurso, e.ProxGrupo, e.ProxSessao};
  }
};

// The "nuv" event of an applied transaction.
Evento eventoDe(const Corpo& c, const Contadores& antes, const Contadores& depois) {
  Evento ev;
  ev.tipo = "nuv";
  auto poe = [&](const char* chave, std::string valor) { ev.atributos.push_back({chave, std::move(valor), false}); };
  poe("tipo", c.Tipo);
  poe("de", c.De);
  if (std::string canal = canalDoEvento(c); !canal.empty()) poe("canal", std::move(canal));
  if (!c.Acordo.empty()) poe("acordo", c.Acordo);
  // Agreements, proposals and demands are named by the counter before it grew: 7 growing to 8
  // names "a7".
  if (depois.acordo > antes.acordo) poe("acordo", "a" + std::to_string(antes.acordo));
  if (depois.proposta > antes.proposta) poe("proposta", "p" + std::to_string(antes.proposta));
  if (depois.demanda > antes.demanda) poe("demanda", "d" + std::to_string(antes.demanda));
  // Resources, groups and sessions are named by the counter after it grew: 7 growing to 8 names
  // "r8".
  if (depois.recurso > antes.recurso) poe("recurso", "r" + std::to_string(depois.recurso));
  if (depois.grupo > antes.grupo) poe("grupo", "g" + std::to_string(depois.grupo));
  if (depois.sessao > antes.sessao) poe("sessao", "s" + std::to_string(depois.sessao));
  return ev;
}

}  // namespace

// Zero leaves the choice open: NovaProtocolo then accepts the protocol of the saved state, and
// InitChain does not compare the genesis with the node.
bool ProtocoloSuportado(uint64_t p) { return p == 0 || (p >= 4 && p <= 8); }

namespace {

// Creates dir and its missing parents with mode 0700 (less the umask); an
// existing directory keeps its mode.
Status criaDiretorios(const std::filesystem::path& dir) {
  std::filesystem::path atual;
  for (const auto& parte : dir) {
    atual /= parte;
    // The root, dot parts and the empty part after a trailing slash extend the path but name
    // nothing to create.
    if (parte.empty() || parte == "/" || parte == "." || parte == "..") continue;
    if (::mkdir(atual.c_str(), 0700) == 0) continue;
    int e = errno;
    struct stat st;
    // Creating first and examining the failure afterwards tolerates another process making the
    // same directory in between. stat follows links, so a link to a directory counts as one.
    if (e == EEXIST && ::stat(atual.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // When the name exists but is not a directory, ENOTDIR describes the problem better than
    // EEXIST.
    return erroSistema("mkdir", atual.string(), e == EEXIST ? ENOTDIR : e);
  }
  return sucesso();
}

}  // namespace

Resultado<std::unique_ptr<Aplicacao>> NovaProtocolo(const std::string& dir, uint64_t protocolo) {
  if (!ProtocoloSuportado(protocolo)) return Erro{Formata("protocolo local %d incompatível", protocolo)};
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path fotos = fs::path(dir) / "fotos";
  if (auto s = criaDiretorios(fotos); !s) return s.erro();
  // criaDiretorios keeps the mode of an existing directory, so the mode of "fotos" is set here
  // explicitly.
  fs::permissions(fotos, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return Erro{"chmod " + fotos.string() + ": " + ec.message()};

  auto app = std::unique_ptr<Aplicacao>(new Aplicacao());
  app->dir_ = dir;
  app->protocolo_ = protocolo;
  // The chain name stays empty until InitChain or a saved state provides it.
  app->estado_ = NovoEstado("");
  if (protocolo != 0) app->estado_.Protocolo = protocolo;
  app->intervalo_foto_ = intervaloDoAmbiente(kIntervaloFotoPadrao);

  std::string caminho = app->arquivoEstado();
  // Only a file that does not exist counts as a fresh start. Other stat failures go on to the
  // read, so that a state that cannot be reached is not mistaken for a new node.
  if (struct stat st; ::stat(caminho.c_str(), &st) != 0 && errno == ENOENT) return app;
  auto texto = arquivos::le(caminho);
  if (!texto) return texto.erro();

  Estado salvo;
  if (auto s = LeEstado(json::TextoComFolga(texto.valor()), salvo); !s) return envolve("estado gravado ilegível", s.erro());
  if (protocolo != 0 && salvo.Protocolo != protocolo)
    return Erro{Formata("protocolo no disco %d diverge da gênese %d", salvo.Protocolo, protocolo)};
  // Completion comes before the checks and the hash, so both see the state exactly as it will be
  // used.
  completa(salvo);
  if (auto s = ConfereInvariantes(salvo); !s) return envolve("estado gravado viola invariante", s.erro());
  if (auto s = confereProvasCanais(salvo); !s) return envolve("provas do estado gravado inválidas", s.erro());
  // The hash is computed again from the loaded state, not read from disk; Info reports it to the
  // engine.
  Digest h = Hash(salvo);
  app->ultimo_hash_.assign(reinterpret_cast<const char*>(h.data()), h.size());
  app->estado_ = std::move(salvo);
  return app;
}

Status Aplicacao::gravaEstado(const Estado& e) const {
  arquivos::GravacaoAtomica arquivo(arquivoEstado());
  // The bytes that feed the hash go straight to the file. The digest is not needed here, and the
  // outcome of the writing comes from conclui.
  HashEnviando(e, [&](std::string_view bytes) { arquivo.escreve(bytes); });
  return arquivo.conclui();
}

std::string Aplicacao::arquivoEstado() const { return (std::filesystem::path(dir_) / "estado.json").string(); }
std::string Aplicacao::dirFotos() const { return (std::filesystem::path(dir_) / "fotos").string(); }

Status Aplicacao::DefineDigestBinario(const std::string& digest) {
  std::lock_guard trava(mu_);
  bool valido = digest.size() == 64;
  for (char c : digest) valido = valido && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  // The identity can be set once; repeating the same digest succeeds, and another one is refused.
  if (!valido || (!digest_binario_.empty() && digest_binario_ != digest)) return Erro{"identidade do binário inválida"};
  digest_binario_ = digest;
  return sucesso();
}

// Reads digest_binario_ without locking: ProcessProposal and FinalizeBlock call it with mu_
// already held.
Status Aplicacao::confereRelease(const Estado& e, int64_t t) const {
  VersaoExigida v = versaoExigida(e, t);
  // Passes when no version is required or its starting time has not come yet.
  if (v.versao.empty() || t < v.em) return sucesso();
  if (VersaoMenor(kVersaoPrograma, v.versao))
    return Erro{Formata("a rede aprovou a versão %s (sha256 %s) a partir de %d; este nó roda %s: atualize o programa",
                        v.versao, v.sha, v.em, kVersaoPrograma)};
  // In protocol 8 the version alone is not enough. A node whose digest was never defined holds an
  // empty one and fails here whenever an approved digest is in force.
  if (e.Protocolo == 8 && !v.sha.empty() && v.sha != digest_binario_)
    return Erro{Formata("o binário não corresponde ao SHA-256 aprovado: %s", v.sha)};
  return sucesso();
}

Resultado<RespostaInfo> Aplicacao::Info(const PedidoInfo&) {
  std::lock_guard trava(mu_);
  RespostaInfo r;
  r.dados = kNomeApp;
  r.versao = kVersaoPrograma;
  r.versao_app = estado_.Protocolo;
  r.ultima_altura = estado_.Altura;
  // Before the first block there is no hash to report, so the field is left at its default.
  if (estado_.Altura > 0) r.ultimo_hash = ultimo_hash_;
  return r;
}

Resultado<RespostaInitChain> Aplicacao::InitChain(const PedidoInitChain& g) {
  std::lock_guard trava(mu_);
  AppStateGenese genese;
  // An empty app_state is not an error here; the defaults of AppStateGenese go through the same
  // protocol check.
  if (!g.app_state.empty()) {
    if (auto s = json::le(g.app_state, genese); !s) return envolve("app_state inválido", s.erro());
  }
  if (auto s = ConfereProtocoloGenese(g.chain_id, genese.protocolo, g.params.tem_versao ? g.params.versao_app : 0); !s)
    return s.erro();
  if (protocolo_ != 0 && genese.protocolo != protocolo_)
    return Erro{Formata("protocolo da gênese %d diverge do nó %d", genese.protocolo, protocolo_)};
  auto dominio = dominioCanais(g);
  if (!dominio) return dominio.erro();

  // The genesis is built in a local state and moved into estado_ at the end, so a refusal at any
  // step leaves the application as it was.
  Estado e = NovoEstado(g.chain_id);
  e.Protocolo = genese.protocolo;
  // Protocol 8 demands these exact values, not minimums: 100000 blocks and 172800 seconds, which
  // is 48 hours, with no nanoseconds.
  if (e.Protocolo == 8 && !(g.params.tem_evidencia && g.params.evidencia_idade_blocos == 100000 &&
                            g.params.evidencia_idade_segundos == 172800 && g.params.evidencia_idade_nanos == 0))
    return Erro{"a gênese deve declarar a janela de provas da produção"};
  e.DominioCanais = dominio.valor();
  if (genese.params) e.Params = *genese.params;
  // Must follow the copy of the genesis parameters, because it overrides any quorum they set.
  if (e.Protocolo == 8) e.Params.QuorumBP = 0;
  e.Tempo = g.tempo.segundos;
  e.Economia = std::move(genese.economia);
  if (e.Protocolo >= 5) {
    // The required version starts as that of the program building the genesis, in force from the
    // genesis time.
    e.VersaoMinima = kVersaoPrograma;
    e.VersaoEm = e.Tempo;
  }
  for (const auto& [endereco, saldo] : genese.contas) {
    if (!EnderecoValido(endereco)) return Erro{"endereço inválido na gênese: " + std::string(endereco)};
    // The running sum is checked for overflow before the balance is written, so Emissao equals the
    // sum of the balances read so far.
    auto emissao = soma(e.Emissao, saldo);
    if (!emissao) return Erro{"emissão de gênese excede o limite inteiro"};
    e.conta(endereco).Saldo = saldo;
    e.Emissao = *emissao;
  }
  if (auto s = adicionaBloqueiosGenese(e); !s) return s.erro();
  if (auto s = iniciaPioneiros(e, genese.contas); !s) return s.erro();
  if ((e.Protocolo == 7 || e.Protocolo == 8) && e.Economia && e.Economia->Pioneiros)
    e.conta(e.Economia->Pioneiros->CarteiraVenda).SemVoto = true;
  for (const auto& endereco : genese.contas_proprias) {
    if (!EnderecoValido(endereco) || e.RedePropria.count(endereco) > 0)
      return Erro{"conta própria inválida ou duplicada: " + endereco};
    e.RedePropria.insere(endereco, true);
    e.conta(endereco).Ultimo = e.Tempo;
  }
  std::set<std::string> chaves;
  for (const auto& v : g.validadores) {
    if (v.tipo_chave != "ed25519" || v.chave.size() != 32) return Erro{"validador da gênese precisa ser ed25519"};
    std::string chave = chaveValidador(v.chave);
    e.Validadores.insere(chave, v.poder);
    // The set counts distinct keys: seven validators with one key repeated give six, which fails
    // the protocol 8 minimum below.
    chaves.insert(chave);
  }
  if (e.Protocolo == 8 && chaves.size() < 7) return Erro{Formata("a produção exige no mínimo %d validadores", 7)};
  if (e.Protocolo >= 7) {
    // A repeated key makes the set smaller than the list, and is refused from protocol 7 on.
    if (chaves.size() != g.validadores.size()) return Erro{"chave de validador repetida na gênese"};
    if (auto s = confereQuorumPioneiros(e, "", 0); !s) return s.erro();
  }
  if (auto s = ConfereInvariantes(e); !s) return s.erro();

  estado_ = std::move(e);
  // A pending block and the old hash belong to the state just replaced, so neither may survive it.
  trabalho_.reset();
  ultimo_hash_.clear();
  return RespostaInitChain{};
}

Resultado<ResultadoTx> Aplicacao::CheckTx(const PedidoCheckTx& pedido) {
  std::lock_guard trava(mu_);
  ResultadoTx r;
  auto corpo = Decodifica(pedido.tx, estado_.ChainID);
  // Remembered once decoding succeeds, even if PreConfere then refuses it. The digest covers the
  // raw bytes in full, so a transaction that differs in one byte is verified anew.
  if (corpo) assinadas_.guarda(sha256(pedido.tx));
  std::optional<ErroTx> falha = corpo ? PreConfere(estado_, corpo.corpo()) : std::optional<ErroTx>(corpo.erro());
  if (falha) {
    r.codigo = falha->Codigo;
    r.log = falha->Msg;
  } else {
    r.gas_pedido = 1;
  }
  return r;
}

Resultado<bool> Aplicacao::ProcessProposal(const PedidoProcessProposal& p) {
  std::lock_guard trava(mu_);
  // Uses the same time rule as FinalizeBlock, so an outdated node in protocol 8 rejects the
  // proposal here, before the same check turns into an error there.
  if (estado_.Protocolo == 8) return confereRelease(estado_, std::max(p.tempo.segundos, estado_.Tempo)).ok();
  return true;
}

namespace {

// The engine hands validator addresses as raw bytes; the ledger names them
// by their lowercase hex, the form `chavesPorEndereco` is keyed by.
std::string hexEndereco(const std::string& bruto) {
  return hexMinusculoDe(reinterpret_cast<const uint8_t*>(bruto.data()), bruto.size());
}

}  // namespace

// Commit and absent are separate marks; a vote with some other flag carries neither.
std::vector<VotoBloco> votosDoBloco(const PedidoFinalizeBlock& bloco) {
  std::vector<VotoBloco> votos;
  votos.reserve(bloco.votos.size());
  for (const auto& v : bloco.votos)
    votos.push_back(
        VotoBloco{hexEndereco(v.endereco), v.poder, v.flag == FlagVoto::commit, v.flag == FlagVoto::ausente});
  return votos;
}

// Only double votes and light client attacks are passed on; other kinds of misconduct are dropped.
std::vector<std::string> enderecosMaConduta(const PedidoFinalizeBlock& bloco) {
  std::vector<std::string> enderecos;
  for (const auto& m : bloco.ma_condutas)
    if (m.tipo == TipoMaConduta::voto_duplo || m.tipo == TipoMaConduta::ataque_cliente_leve)
      enderecos.push_back(hexEndereco(m.endereco));
  return enderecos;
}

// Decoding is a function of the bytes and the network name alone, so the
// block's transactions are decoded, and their signatures checked, on every
// core at once; they are applied in order afterwards. A signature verified at
// admission is not verified again.
std::vector<CorpoOuErro> Aplicacao::decodificaBloco(const std::vector<std::string>& txs, std::string_view rede) const {
  // The slots are allocated beforehand and each thread writes only its own indexes, so no lock is
  // needed. The caller holds mu_, which keeps CheckTx from adding to assinadas_ meanwhile.
  std::vector<std::optional<CorpoOuErro>> corpos(txs.size());
  auto faixa = [&](size_t primeiro, size_t passo) {
    // Work is dealt out in strides: with three threads, the first takes 0, 3, 6 and the second 1,
    // 4, 7.
    for (size_t i = primeiro; i < txs.size(); i += passo)
      corpos[i].emplace(assinadas_.contem(sha256(txs[i])) ? DecodificaAssinada(txs[i], rede)
                                                          : Decodifica(txs[i], rede));
  };
  // Below a few dozen transactions a thread costs more than it saves.
  const size_t fios = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, txs.size() / 32 + 1});
  {
    // The threads join when this block closes, so every slot is filled before the results are
    // moved out below.
    std::vector<std::jthread> ajudantes;
    for (size_t f = 1; f < fios; ++f) ajudantes.emplace_back(faixa, f, fios);
    faixa(0, fios);
  }
  std::vector<CorpoOuErro> r;
  r.reserve(txs.size());
  for (auto& c : corpos) r.push_back(std::move(*c));
  return r;
}

Resultado<RespostaFinalizeBlock> Aplicacao::FinalizeBlock(const PedidoFinalizeBlock& bloco) {
  std::lock_guard trava(mu_);
  // All work happens on a copy, so a block that fails, or is never committed, leaves estado_
  // untouched.
  Estado e = Copia(estado_);
  // Block time never runs backwards: an earlier timestamp is raised to the state's time.
  const int64_t agora = std::max(bloco.tempo.segundos, e.Tempo);
  if (auto s = confereRelease(e, agora); !s) return s.erro();
  e.Tempo = agora;
  if (auto s = liberaVesting(e, agora); !s) return s.erro();

  RespostaFinalizeBlock r;
  r.resultados.reserve(bloco.txs.size());
  for (const CorpoOuErro& corpo : decodificaBloco(bloco.txs, e.ChainID)) {
    ResultadoTx res;
    Contadores antes = Contadores::de(e);
    // e.Tempo already holds the new block's time, so the time of the last commit has to come from
    // estado_.
    std::optional<ErroTx> falha = corpo ? aplica(e, corpo.corpo(), agora, estado_.Tempo) : corpo.erro();
    // A refused transaction still gets a result in its place, and whatever aplica charged stays in
    // e.
    if (falha) {
      res.codigo = falha->Codigo;
      res.log = std::move(falha->Msg);
    } else {
      res.eventos.push_back(eventoDe(corpo.corpo(), antes, Contadores::de(e)));
    }
    r.resultados.push_back(std::move(res));
  }
  // Cleared so that only validator changes made from here on are reported to the engine.
  e.novosValidadores.clear();
  Manutencao(e, agora);
  Assinaturas(e, votosDoBloco(bloco), enderecosMaConduta(bloco), !bloco.txs.empty(), agora);
  // Counts the transactions of the whole block, refused ones included.
  ajustaTaxa(e, bloco.txs.size());
  // A broken invariant fails the block before any file is opened for it.
  if (auto s = ConfereInvariantes(e); !s)
    return envolve(Formata("invariante violada na altura %d", bloco.altura), s.erro());
  e.Altura = bloco.altura;

  for (const auto& [chave, poder] : e.novosValidadores) {
    ValidadorGenese v;
    v.tipo_chave = "ed25519";
    // The ledger keys validators by base64 text, while the engine is given the raw key bytes.
    if (!decodificaBase64(chave, &v.chave)) return Erro{"chave de validador ilegível: " + std::string(chave)};
    v.poder = poder;
    r.atualizacoes_validadores.push_back(std::move(v));
  }
  // The list has been handed over and belongs to this block alone, so it is emptied before the
  // state is hashed and kept.
  e.novosValidadores.clear();

  // A block finalised again before its commit drops the earlier one, and
  // its ".tmp", before the new file is opened.
  trabalho_.reset();
  // e is moved from here on; the rest must go through t.
  Trabalho& t = trabalho_.emplace(Trabalho{std::move(e), std::nullopt, {}});
  // The state file is written in the hashing pass; the commit only flushes
  // and renames it. No copy of the whole JSON form is held.
  arquivos::GravacaoAtomica& arquivo = t.arquivo.emplace(arquivoEstado());
  t.hash = HashEnviando(t.estado, [&](std::string_view bytes) { arquivo.escreve(bytes); });
  r.app_hash.assign(reinterpret_cast<const char*>(t.hash.data()), t.hash.size());
  return r;
}

Resultado<RespostaCommit> Aplicacao::Commit() {
  std::lock_guard trava(mu_);
  if (trabalho_) {
    // A commit retried after a failed write writes the file afresh from the
    // kept state.
    Status gravado = trabalho_->arquivo ? trabalho_->arquivo->conclui() : gravaEstado(trabalho_->estado);
    // Dropped on success and failure alike. After a failure trabalho_ remains without a file,
    // which sends the next Commit through gravaEstado.
    trabalho_->arquivo.reset();
    if (!gravado) return envolve("gravar estado", gravado.erro());
    // Memory follows the disk: the new state becomes the committed one only after its file is in
    // place.
    estado_ = std::move(trabalho_->estado);
    ultimo_hash_.assign(reinterpret_cast<const char*>(trabalho_->hash.data()), trabalho_->hash.size());
    trabalho_.reset();
    // With an interval of 1000, snapshots fall on heights 1000, 2000 and so on. A failed snapshot
    // is only printed, since the block itself is already committed.
    if (intervalo_foto_ > 0 && estado_.Altura % intervalo_foto_ == 0) {
      // The snapshot is the state file just written, linked.
      if (auto s = tiraFotoDoArquivo(dirFotos(), estado_.Protocolo, estado_.Altura, arquivoEstado()); !s)
        std::fprintf(stderr, "foto do estado: %s\n", s.erro().texto.c_str());
    }
  }
  RespostaCommit r;
  const int64_t guardados = estado_.Params.BlocosGuardados;
  // At height 1000 with 100 blocks kept, the answer is 900, and the engine may discard blocks
  // below it. With a setting of 0, or not yet enough blocks, the field keeps its default.
  if (guardados > 0 && guardados < estado_.Altura) r.altura_retida = estado_.Altura - guardados;
  return r;
}

Resultado<RespostaQuery> Aplicacao::Query(const PedidoQuery& pedido) {
  std::lock_guard trava(mu_);
  // Answers from the committed state, so a block finalised but not committed is not visible.
  return Consulta(estado_, pedido.caminho);
}

Resultado<std::vector<Foto>> Aplicacao::ListSnapshots() {
  std::lock_guard trava(mu_);
  std::vector<Foto> lista;
  for (const MetaFoto& m : fotos(dirFotos(), estado_.Protocolo)) {
    Foto f;
    f.altura = uint64_t(m.Altura);
    f.formato = m.Formato;
    f.pedacos = m.Partes;
    f.hash.assign(m.Hash.begin(), m.Hash.end());
    lista.push_back(std::move(f));
  }
  return lista;
}

Resultado<ResultadoOferta> Aplicacao::OfferSnapshot(const PedidoOfferSnapshot& oferta) {
  std::lock_guard trava(mu_);
  // restauro_ carries the restore from this offer to the chunks that ApplySnapshotChunk receives
  // later.
  return ofereceFoto(oferta, protocolo_, estado_, restauro_);
}

Resultado<motor::Bytes> Aplicacao::LoadSnapshotChunk(const PedidoLoadSnapshotChunk& p) {
  std::lock_guard trava(mu_);
  return pedacoFoto(dirFotos(), estado_.Protocolo, p.altura, p.formato, p.pedaco);
}

Resultado<RespostaApplySnapshotChunk> Aplicacao::ApplySnapshotChunk(const PedidoApplySnapshotChunk& p) {
  std::lock_guard trava(mu_);
  RespostaApplySnapshotChunk r;
  std::optional<FotoRestaurada> pronta;
  r.resultado = recebePedaco(restauro_, p.indice, p.pedaco, estado_, pronta);
  // Until the restore is complete, the reply carries only the verdict on this chunk, and the state
  // file is left alone.
  if (!pronta) return r;
  // Nothing half-restored reaches the state file: it is written only once
  // every check has passed, and atomically. A pending block's unfinished
  // file goes first: it shares the ".tmp" name.
  trabalho_.reset();
  // If the write fails the restore is abandoned and estado_ stays as it was, though the pending
  // block is already gone.
  if (auto s = gravaAtomico(arquivoEstado(), pronta->json); !s) {
    restauro_.reset();
    return s.erro();
  }
  // Same order as in Commit: the file first, then the state and its hash together, so that Info
  // reports a matching pair.
  estado_ = std::move(pronta->estado);
  ultimo_hash_.assign(reinterpret_cast<const char*>(pronta->hash.data()), pronta->hash.size());
  restauro_.reset();
  return r;
}

}  // namespace nuv
