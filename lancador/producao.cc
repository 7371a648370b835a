// The production genesis ceremony: each operator prepares a validator home,
// all build the same genesis from one public manifest (byte for byte, so the
// SHA-256 can be compared directly), and each installs it after checking
// that hash and that its own key is in it.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "app/base/arquivos.h"
#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "app/base/texto.h"
#include "app/economia/genese.h"
#include "app/estado/estado.h"
#include "comum/bandeiras.h"
#include "lancador/lancador.h"
#include "lancador/producao.h"

namespace nuv::lancador {

namespace {

constexpr size_t kMaxManifesto = 524288;
constexpr const char* kRedeProducao = "nuv-mainnet-1";

// The application state of the production genesis: no own wallets.
struct AppStateProducao {
  Mapa<uint64_t> contas;
  std::optional<EconomiaGenese> economia;
  Parametros params;
  // Has to agree with the versao_app that preparaGeneseProducao puts in the document, because
  // protocoloGenese compares the two through ConfereProtocoloGenese when the node starts.
  uint64_t protocolo = 8;
  static constexpr auto campos() {
    using json::campo;
    using A = AppStateProducao;
    return std::tuple{campo(&A::contas, "contas"), campo(&A::economia, "economia"), campo(&A::params, "params"),
                      campo(&A::protocolo, "protocolo")};
  }
};

// Days from 1970-01-01 to a Gregorian date, counted in 400-year eras of 146097 days. The date must
// already be valid; LeRfc3339 checks it first.
int dias(int64_t a, int m, int d) {
  // The year is taken to begin in March, so the leap day falls at its end and January and February
  // belong to the year before.
  a -= m <= 2;
  // Rounds down for negative years too: January of year 0 becomes year -1, giving era -1 and yoe
  // 399.
  int64_t era = (a >= 0 ? a : a - 399) / 400;
  int64_t yoe = a - era * 400;
  // Days since 1 March. The fraction reproduces the 31 and 30 day pattern: April is month 1 and
  // gives 155 / 5 = 31, May is month 2 and gives 308 / 5 = 61.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: year 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 =
  // 0.
  return static_cast<int>(era * 146097 + doe - 719468);
}

bool bissexto(int a) { return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0; }

}  // namespace

// Reads the date and time at fixed positions, then an optional fraction, then a required Z or
// offset that must end the text. The outputs are written only on success.
// 2024-01-01T00:00:00+03:00 gives 1704067200 - 10800 = 1704056400 seconds.
bool LeRfc3339(std::string_view t, int64_t* segundos, int32_t* nanos) {
  auto num = [&](size_t pos, size_t n, int* v) {
    if (pos + n > t.size()) return false;
    *v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      *v = *v * 10 + (t[i] - '0');
    }
    return true;
  };
  int ano, mes, dia, h, m, s;
  // The length test comes first because the character tests index up to 16 and the code below
  // reads position 19.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' ||
      t[16] != ':' || !num(0, 4, &ano) || !num(5, 2, &mes) || !num(8, 2, &dia) || !num(11, 2, &h) ||
      !num(14, 2, &m) || !num(17, 2, &s))
    return false;
  static const int kDiasMes[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The leap-year test adds one day to February's 28, so 29 passes in 2000 but not in 1900. A
  // seconds value of 60 is refused.
  if (mes < 1 || mes > 12 || dia < 1 || dia > kDiasMes[mes - 1] + (mes == 2 && bissexto(ano)) || h > 23 || m > 59 ||
      s > 59)
    return false;
  size_t i = 19;
  int64_t ns = 0;
  if (t[i] == '.') {
    size_t ini = ++i;
    // The first digit is worth 100000000 nanoseconds and each later one a tenth of that, so .25
    // gives 200000000 + 50000000. A tenth digit is refused, not rounded.
    int64_t escala = 100000000;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      if (i - ini >= 9) return false;
      ns += (t[i] - '0') * escala;
      escala /= 10;
      ++i;
    }
    if (i == ini) return false;
  }
  int64_t desvio = 0;
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
    ++i;
  } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    int dh, dm;
    if (i + 6 > t.size() || !num(i + 1, 2, &dh) || t[i + 3] != ':' || !num(i + 4, 2, &dm) || dh > 23 || dm > 59)
      return false;
    // Local time is ahead of UTC by a positive offset, so this amount is subtracted in the final
    // sum.
    desvio = (int64_t{dh} * 3600 + dm * 60) * (t[i] == '+' ? 1 : -1);
    i += 6;
  } else {
    return false;
  }
  if (i != t.size()) return false;
  *segundos = int64_t{dias(ano, mes, dia)} * 86400 + h * 3600 + m * 60 + s - desvio;
  *nanos = static_cast<int32_t>(ns);
  return true;
}

// Returns the 32 raw bytes. Base64 of 32 bytes is 44 characters with one fill sign; 44 characters
// may also hold 31 or 33 bytes, which the count and the buffer size rule out.
Resultado<std::string> ChaveBase64Estrita(std::string_view b64) {
  std::string bruto(32, '\0');
  size_t n = 0;
  if (b64.size() != 44 ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(bruto.data()), bruto.size(), b64.data(), b64.size(), nullptr,
                        &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      n != 32)
    return Erro{"chave"};
  // Strict: the one canonical text of these bytes (no stray bits in the fill).
  char volta[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(volta, sizeof volta, reinterpret_cast<const unsigned char*>(bruto.data()), 32,
                    sodium_base64_VARIANT_ORIGINAL);
  // Relies on the terminating zero that sodium writes and that ENCODED_LEN makes room for.
  if (std::string_view(volta) != b64) return Erro{"chave"};
  return bruto;
}

// Uses nothing but the manifest and constants, no clock and no random value, so that all operators
// arrive at the same document. Validators keep the order of the manifest, and another order would
// change the hash.
Resultado<motor::Genese> preparaGeneseProducao(const ManifestoProducao& m) {
  int64_t segundos = 0;
  int32_t nanos = 0;
  bool tempo = LeRfc3339(m.genesis_time, &segundos, &nanos) && segundos >= 1 && nanos == 0;
  if (!tempo || !m.economia || !m.economia->Pioneiros || !m.economia->Pioneiros->Auditores.empty())
    return Erro{"a gênese exige horário UTC em segundos, fundo separado e recompensas ainda bloqueadas"};
  if (m.validadores.size() < 7 || m.validadores.size() > 100)
    return Erro{"forneça as chaves públicas de pelo menos 7 operadores"};
  motor::DescricaoGenese d = descricaoGenese(kRedeProducao, motor::Instante{segundos, 0}, 8);
  std::set<std::string> nomes, chaves;
  for (const auto& v : m.validadores) {
    auto bruto = ChaveBase64Estrita(v.chave_publica);
    // Both insertions also serve as the duplicate test. Keys are compared as decoded bytes, and
    // one bad entry rejects the whole manifest.
    if (!bruto || v.operador.empty() || v.operador.size() > 64 || !nomes.insert(v.operador).second ||
        !chaves.insert(bruto.valor()).second)
      return Erro{"identificação ou chave pública de validador inválida ou repetida"};
    d.validadores.push_back(motor::ValidadorDocumentoGenese{"", "", v.chave_publica, 1, v.operador});
  }
  AppStateProducao app;
  app.params = ParametrosPadrao();
  app.params.QuorumBP = 0;
  // The parameters are set first because this check needs their AtrasoSeg along with the genesis
  // time.
  if (auto s = ValidaEconomiaGenese(*m.economia, m.contas, segundos, app.params.AtrasoSeg); !s) return s.erro();
  app.contas = m.contas;
  app.economia = m.economia;

  d.app_state = json::paraJson(app);
  return motor::Genese::Constroi(d);
}

// Accepts a comma-separated list of id@host:port, with 40 hexadecimal digits as id. An empty list,
// or an empty item such as the one after a trailing comma, is refused.
bool paresProducao(std::string_view pares) {
  if (pares.empty()) return false;
  std::set<std::string_view> ids;
  size_t ini = 0;
  for (;;) {
    size_t fim = pares.find(',', ini);
    std::string_view e = pares.substr(ini, fim == std::string_view::npos ? std::string_view::npos : fim - ini);
    size_t arroba = e.find('@');
    if (arroba == std::string_view::npos) return false;
    std::string_view id = e.substr(0, arroba), resto = e.substr(arroba + 1);
    if (id.size() != 40) return false;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    // Searches for the last colon, so an IPv6 host may contain colons of its own.
    size_t dois = resto.rfind(':');
    if (dois == std::string_view::npos || dois == 0) return false;
    std::string_view host = resto.substr(0, dois), porta = resto.substr(dois + 1);
    for (char c : host)
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return false;
    // Five digits at most keep n below 100000, so the sum cannot overflow before the range test.
    if (porta.empty() || porta.size() > 5) return false;
    unsigned n = 0;
    for (char c : porta) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n < 1 || n > 65535) return false;
    if (!ids.insert(id).second) return false;
    if (fim == std::string_view::npos) return true;
    ini = fim + 1;
  }
}

// Hashes the bytes exactly as received and compares before parsing, so a document other than the
// approved one is never interpreted. chave is the operator's public key in the same base64 text as
// in the genesis.
Status geneseProducaoConfiavel(const std::string& bytes, const std::string& esperado, const std::string& chave) {
  Digest h = sha256(bytes);
  std::string hex = hexMinusculoDe(h.data(), h.size());
  std::string esperado_min = esperado;
  for (char& c : esperado_min)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  if (!Hex32(esperado) || esperado_min != hex) return Erro{"hash da gênese difere do aprovado"};
  auto g = motor::Genese::Le(bytes);
  if (!g) return g.erro();
  auto d = g.valor().Descreve();
  if (d.chain_id != kRedeProducao || d.versao_app != 8) return Erro{"gênese ou protocolo incorretos para produção"};
  for (const auto& v : d.validadores)
    if (v.chave == chave) return sucesso();
  return Erro{"a chave deste operador não está na gênese aprovada"};
}

// Creates the home, its configuration and both keys, then prints the public part as one JSON line.
// Unlike completaHome it writes no genesis; instalaGeneseProducao adds that later and requires it
// to be absent.
Status preparaValidadorProducao(const Args& args) {
  std::string home, nome;
  bandeiras::Conjunto flags("preparar-validador-producao");
  flags.texto(&home, "home", "", "diretório novo deste operador");
  flags.texto(&nome, "nome", "", "identificação pública do operador");
  if (auto s = bandeiras::analisaOuErro(flags, args); !s) return s;
  if (home.empty() || nome.empty()) return Erro{"--home novo e --nome são obrigatórios"};
  // Fails if the path exists, so the keys of an earlier home cannot be overwritten. Mode 0700
  // keeps other users out of the directory that holds them.
  if (::mkdir(home.c_str(), 0700) != 0) return arquivos::erroSistema("mkdir", home, errno);
  auto cfg = configBase(home, nome);
  if (!cfg) return cfg.erro();
  // Applied over configBase, whose values are an RPC port open on every interface and several
  // peers allowed behind one address.
  if (auto s = cfg.valor().Define(R"({"rpc":{"laddr":"tcp://127.0.0.1:26657"},"p2p":{"allow_duplicate_ip":false}})");
      !s)
    return s;
  auto info = cfg.valor().Info();
  cfg.valor().Escreve((std::filesystem::path(home) / "config" / "config.toml").string());
  auto chave = motor::GeraValidador(info.arquivo_chave_validador, info.arquivo_estado_validador);
  if (!chave) return chave.erro();
  auto no = motor::CarregaChaveNo(info.arquivo_chave_no, true);
  if (!no) return no.erro();
  std::string linha = "{\"chave_publica\":" + TextoJson(chave.valor().chave) + ",\"id_no\":" +
                      TextoJson(no.valor().id) + ",\"operador\":" + TextoJson(nome) + "}\n";
  std::fwrite(linha.data(), 1, linha.size(), stdout);
  return sucesso();
}

Status geneseProducao(const Args& args) {
  std::string manifesto;
  bandeiras::Conjunto flags("genese-producao");
  flags.texto(&manifesto, "manifesto", "", "arquivo JSON público com a alocação e as chaves públicas dos operadores");
  if (auto s = bandeiras::analisaOuErro(flags, args); !s) return s;
  int fd = ::open(manifesto.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return arquivos::erroSistema("open", manifesto, errno);
  std::string texto;
  char buf[65536];
  bool falhou = false;
  // Stops as soon as the limit is passed, so at most 524288 + 65536 bytes are held, and the size
  // test after the loop can tell too much from just enough.
  while (texto.size() <= kMaxManifesto) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) falhou = true;
    if (n <= 0) break;
    texto.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (falhou || texto.size() > kMaxManifesto) return Erro{"manifesto público inválido ou acima do limite"};
  ManifestoProducao m;
  json::OpcoesLeitura op;
  // A misspelled key becomes an error instead of being ignored and leaving a default in the
  // genesis.
  op.recusaDesconhecidas = true;
  if (auto s = json::le(texto, m, op); !s) return Erro{"manifesto público inválido"};
  auto g = preparaGeneseProducao(m);
  if (!g) return g.erro();
  auto bytes = g.valor().Json();
  if (!bytes) return bytes.erro();
  // The newline belongs to the published bytes, and so to the hash the operators compare.
  bytes.valor() += '\n';
  std::fwrite(bytes.valor().data(), 1, bytes.valor().size(), stdout);
  return sucesso();
}

// Runs every check before creating the file. An empty --genese-sha256 passes the flag test here
// but fails later, since it cannot equal the computed hash.
Status instalaGeneseProducao(const Args& args) {
  std::string home, arquivo, sha, pares;
  bandeiras::Conjunto flags("instalar-genese-producao");
  flags.texto(&home, "home", "", "diretório preparado por este operador");
  flags.texto(&arquivo, "genese-arquivo", "", "arquivo público da gênese aprovada");
  flags.texto(&sha, "genese-sha256", "", "SHA256 público conferido diretamente com os demais operadores");
  flags.texto(&pares, "pares", "", "id@host:porta de operadores independentes, separados por vírgulas");
  if (auto s = bandeiras::analisaOuErro(flags, args); !s) return s;
  if (home.empty() || arquivo.empty() || !paresProducao(pares))
    return Erro{"--home, --genese-arquivo, --genese-sha256 e --pares são obrigatórios"};
  auto info = motor::Configuracao::Padrao(home).Info();
  struct stat st;
  // Only a definite "no such file" lets the installation go on. lstat does not follow links, so
  // even a dangling symbolic link counts as an existing genesis.
  if (::lstat(info.arquivo_genese.c_str(), &st) == 0 || errno != ENOENT)
    return Erro{"gênese existente ou diretório inacessível"};
  // Tested here because the result of CarregaValidador is used below without an error check.
  for (const auto& f : {info.arquivo_chave_validador, info.arquivo_estado_validador, info.arquivo_chave_no})
    if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Erro{"diretório de validador ainda não preparado"};
  auto bytes = arquivos::le(arquivo);
  if (!bytes) return bytes.erro();
  auto pv = motor::CarregaValidador(info.arquivo_chave_validador, info.arquivo_estado_validador);
  if (auto s = geneseProducaoConfiavel(bytes.valor(), sha, pv.chave.chave); !s) return s;

  // O_EXCL makes creation fail if the file has appeared since the lstat above, so an installed
  // genesis is never replaced.
  int fd = ::open(info.arquivo_genese.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return arquivos::erroSistema("open", info.arquivo_genese, errno);
  size_t feito = 0;
  const std::string& b = bytes.valor();
  // write may take only part of the data, so the loop continues from the count already written.
  while (feito < b.size()) {
    ssize_t n = ::write(fd, b.data() + feito, b.size() - feito);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may change errno.
      int e = errno;
      ::close(fd);
      return arquivos::erroSistema("write", info.arquivo_genese, e);
    }
    feito += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0) return arquivos::erroSistema("close", info.arquivo_genese, errno);
  // The peers are checked and printed, not stored: the operator has to put them in the
  // configuration by hand.
  std::printf("Gênese fixada em %s. Configure persistent_peers = %s antes de iniciar o nó.\n",
              info.arquivo_genese.c_str(), Aspas(pares).c_str());
  return sucesso();
}

}  // namespace nuv::lancador
