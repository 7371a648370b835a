// Trusting a network from outside: the canonical hash of a genesis, the rule
// of independent RPC servers for state sync, and `juntar`, which prepares a
// node that starts from an external checkpoint.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "app/base/arquivos.h"
#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/canais/textos.h"
#include "comum/bandeiras.h"
#include "lancador/lancador.h"

namespace nuv::lancador {

namespace {

bool ehHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string maiusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// The result is a view into the caller's text, which must outlive it; text of blanks alone gives
// an empty view.
std::string_view apara(std::string_view s) {
  auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && branco(s.front())) s.remove_prefix(1);
  while (!s.empty() && branco(s.back())) s.remove_suffix(1);
  return s;
}

// Empty pieces are kept: a,,b gives three, a trailing separator adds an empty one and an empty
// text gives one. The pieces are views into s.
std::vector<std::string_view> divide(std::string_view s, char sep) {
  std::vector<std::string_view> r;
  size_t ini = 0;
  for (;;) {
    size_t p = s.find(sep, ini);
    r.push_back(s.substr(ini, p == std::string_view::npos ? std::string_view::npos : p - ini));
    if (p == std::string_view::npos) return r;
    ini = p + 1;
  }
}

}  // namespace

std::string TextoJson(std::string_view s) {
  std::string r;
  json::escreveTexto(r, s);
  return r;
}

bool Hex32(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!ehHex(c)) return false;
  return true;
}

// The hash is taken over the text jsonCanonico returns, not over the bytes received, and comes out
// as 64 lowercase hexadecimal digits.
Resultado<std::string> hashGenese(std::string_view genese) {
  auto canonico = jsonCanonico(genese, "conteúdo após a gênese");
  if (!canonico) return canonico.erro();
  Digest d = sha256(canonico.valor());
  return hexMinusculoDe(d.data(), d.size());
}

// Cuts the text from the outside in: the scheme, then fragment, query and path off the end, then
// credentials and port off the authority. After the scheme, u@h:80/p?q#f gives host h, porta 80,
// caminho /p, consulta q and fragmento f. An empty host or port is accepted here and left to the
// caller.
Resultado<UrlRede> LeUrlRede(std::string_view texto) {
  // scheme "://" authority path ["?" query] ["#" fragment]
  UrlRede u;
  size_t dois = texto.find("://");
  if (dois == std::string_view::npos || dois == 0) return Erro{"URL sem esquema"};
  for (size_t i = 0; i < dois; ++i) {
    char c = texto[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return Erro{"URL com esquema inválido"};
  }
  u.esquema = minusculas(texto.substr(0, dois));
  std::string_view resto = texto.substr(dois + 3);
  // The fragment goes first because a ? after the # belongs to it, and both go before the path
  // because they may contain a slash.
  if (size_t f = resto.find('#'); f != std::string_view::npos) {
    u.fragmento = std::string(resto.substr(f + 1));
    u.tem_fragmento = true;
    resto = resto.substr(0, f);
  }
  if (size_t q = resto.find('?'); q != std::string_view::npos) {
    u.consulta = std::string(resto.substr(q + 1));
    u.tem_consulta = true;
    resto = resto.substr(0, q);
  }
  size_t barra = resto.find('/');
  std::string_view autoridade = resto.substr(0, barra);
  u.caminho = barra == std::string_view::npos ? "" : std::string(resto.substr(barra));
  // The last @ is the divider, so one inside a password does not end up in the host. The
  // credentials are dropped and just their presence is recorded.
  if (size_t arroba = autoridade.rfind('@'); arroba != std::string_view::npos) {
    u.credenciais = true;
    autoridade = autoridade.substr(arroba + 1);
  }
  std::string_view porta;
  if (!autoridade.empty() && autoridade.front() == '[') {
    size_t fecha = autoridade.find(']');
    if (fecha == std::string_view::npos) return Erro{"URL com endereço IPv6 sem ]"};
    // The brackets stay in host, and the colons between them are not taken for the port divider:
    // [::1]:26657 gives host [::1] and porta 26657.
    u.host = std::string(autoridade.substr(0, fecha + 1));
    std::string_view depois = autoridade.substr(fecha + 1);
    if (!depois.empty() && depois.front() != ':') return Erro{"URL com porta inválida"};
    if (!depois.empty()) porta = depois.substr(1);
  } else {
    size_t p = autoridade.rfind(':');
    u.host = std::string(autoridade.substr(0, p));
    if (p != std::string_view::npos) porta = autoridade.substr(p + 1);
  }
  // The cast makes bytes from 0x80 up compare as large values, where a signed char would put them
  // below the space and refuse them.
  for (char c : u.host)
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\' || c == '"' || c == '<' || c == '>')
      return Erro{"URL com host inválido"};
  for (char c : porta)
    if (c < '0' || c > '9') return Erro{"URL com porta inválida"};
  // By now porta holds digits alone, and the length test runs first, so stoul gets at most five
  // digits and cannot throw; 65535 passes and 65536 does not.
  if (porta.size() > 5 || (!porta.empty() && std::stoul(std::string(porta)) > 65535))
    return Erro{"URL com porta inválida"};
  u.porta = std::string(porta);
  return u;
}

// Two entries count as the same server when their lowercased host and port match, whatever their
// paths. The returned URLs are rebuilt in that normal form, in the order given, and the first bad
// or repeated entry refuses the whole list.
Resultado<std::vector<std::string>> rpcsIndependentes(const std::string& lista) {
  const Erro invalido{"RPC inválido: use http(s) sem credenciais, consulta ou fragmento"};
  std::vector<std::string> saida, identidades;
  for (std::string_view peca : divide(lista, ',')) {
    peca = apara(peca);
    if (peca.empty()) return invalido;
    auto u = LeUrlRede(peca);
    if (!u) return invalido;
    UrlRede& url = u.valor();
    if (url.host.empty() || (url.esquema != "http" && url.esquema != "https") || url.credenciais ||
        !url.consulta.empty() || !url.fragmento.empty())
      return invalido;
    std::string host = minusculas(url.host);
    // A port that is the scheme's default is dropped, so No:443 under https and no without a port
    // both become no and are caught as a repeat, while port 443 under http stays in the identity.
    bool padrao = (url.esquema == "https" && url.porta == "443") || (url.esquema == "http" && url.porta == "80");
    std::string identidade = url.porta.empty() || padrao ? host : host + ":" + url.porta;
    for (const auto& visto : identidades)
      if (visto == identidade) return Erro{"RPCs repetidos no mesmo host/porta: " + identidade};
    identidades.push_back(identidade);
    std::string caminho = url.caminho;
    while (!caminho.empty() && caminho.back() == '/') caminho.pop_back();
    saida.push_back(url.esquema + "://" + identidade + caminho);
  }
  if (saida.size() < 2) return Erro{"state sync exige pelo menos dois RPCs de operadores independentes"};
  return saida;
}

Status EscreveGenese(const std::string& caminho, std::string_view bytes) {
  // Written under a temporary name and renamed: a home is prepared exactly
  // when its genesis file exists, so a half-written one must never appear.
  std::string tmp = caminho + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return arquivos::erroSistema("open", tmp, errno);
  size_t feito = 0;
  while (feito < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved at once, because close and unlink may overwrite errno.
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return arquivos::erroSistema("write", tmp, e);
    }
    feito += static_cast<size_t>(n);
  }
  // The data is flushed before the rename; otherwise a crash could leave the final name on a file
  // whose contents had not reached the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return arquivos::erroSistema("close", tmp, e);
  }
  // The temporary name lies in the same directory, so the rename stays within one filesystem and
  // replaces the target in one step.
  if (::rename(tmp.c_str(), caminho.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return arquivos::erroSistema("rename", tmp, e);
  }
  return sucesso();
}

Resultado<bool> GeneseExiste(const std::string& home) {
  std::string arquivo = motor::Configuracao::Padrao(home).Info().arquivo_genese;
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link also counts as an existing genesis.
  // Failures other than ENOENT are returned, so an unreadable home is not taken for an empty one.
  if (::lstat(arquivo.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return Erro{arquivos::erroSistema("lstat", arquivo, errno).texto};
}

// Strings go through TextoJson so that quotes or backslashes in them cannot break the JSON. The
// hash is written in uppercase, and the trust period is 168 hours, seven days.
std::string AjustesStateSync(const std::vector<std::string>& rpcs, int64_t altura, const std::string& hash) {
  std::string s = "{\"statesync\":{\"enable\":true,\"rpc_servers\":[";
  for (size_t i = 0; i < rpcs.size(); ++i) {
    if (i) s += ',';
    s += TextoJson(rpcs[i]);
  }
  s += "],\"trust_height\":" + std::to_string(altura) + ",\"trust_hash\":" + TextoJson(maiusculas(hash)) +
       ",\"trust_period\":\"168h\"}}";
  return s;
}

Status geneseHash(const Args& args) {
  std::string arquivo;
  bandeiras::Conjunto flags("genese-hash");
  flags.texto(&arquivo, "arquivo", "", "genesis.json confiável, recebido por canal independente");
  if (auto s = bandeiras::analisaOuErro(flags, args); !s) return s;
  if (arquivo.empty()) return Erro{"--arquivo obrigatório"};
  auto bytes = arquivos::le(arquivo);
  if (!bytes) return bytes.erro();
  // The canonical hash first, so that a second document after the first is
  // named as such rather than as the engine's generic decoding error.
  auto h = hashGenese(bytes.valor());
  if (!h) return h.erro();
  if (auto p = protocoloGenese(bytes.valor()); !p) return p.erro();
  std::printf("%s\n", h.valor().c_str());
  return sucesso();
}

Status juntar(const Args& args) {
  std::string home, nome, arquivo_genese, pares, rpc, confiar_hash;
  int64_t confiar_altura = 0, porta = 26656, porta_rpc = 26657;
  bandeiras::Conjunto flags("juntar");
  flags.texto(&home, "home", "", "diretório do nó");
  flags.texto(&nome, "nome", "no", "nome do nó");
  flags.texto(&arquivo_genese, "genese-arquivo", "", "genesis.json da rede");
  flags.texto(&pares, "pares", "", "ID@HOST:PORTA de nós da rede, separados por vírgula");
  flags.texto(&rpc, "rpc", "", "dois endereços RPC da rede (http://host:26657), separados por vírgula");
  flags.inteiro(&confiar_altura, "confiar-altura", 0, "altura de um bloco em que você confia");
  flags.texto(&confiar_hash, "confiar-hash", "", "hash desse bloco");
  flags.inteiro(&porta, "porta", 26656, "porta P2P");
  flags.inteiro(&porta_rpc, "porta-rpc", 26657, "porta RPC");
  // A malformed flag or -h ends the process here, while the failures below return to the caller as
  // a Status.
  bandeiras::analisaOuSai(flags, args);

  // nome and the two ports have defaults and are not tested; the height must be positive, so its
  // default 0 means not given.
  if (home.empty() || arquivo_genese.empty() || pares.empty() || rpc.empty() || confiar_hash.empty() ||
      confiar_altura <= 0)
    return Erro{"todos os parâmetros são obrigatórios"};
  auto existe = GeneseExiste(home);
  if (!existe || existe.valor()) return Erro{"destino já iniciado ou inacessível: " + home};
  auto rpcs = rpcsIndependentes(rpc);
  if (!rpcs) return rpcs.erro();
  if (!Hex32(confiar_hash)) return Erro{"--confiar-hash deve ter 64 caracteres hexadecimais"};
  // The bytes read here are the ones checked and later handed to completaHome, so a change to the
  // file in between has no effect.
  auto genese = arquivos::le(arquivo_genese);
  if (!genese) return genese.erro();
  if (auto p = protocoloGenese(genese.valor()); !p) return p.erro();

  // Every check has passed: from here on the home is written.
  auto cfg = configBase(home, nome);
  if (!cfg) return cfg.erro();
  std::string ajustes = "{\"p2p\":{\"laddr\":" + TextoJson("tcp://0.0.0.0:" + std::to_string(porta)) +
                        ",\"persistent_peers\":" + TextoJson(pares) + "},\"rpc\":{\"laddr\":" +
                        TextoJson("tcp://0.0.0.0:" + std::to_string(porta_rpc)) + "}}";
  // Both sets of settings must be accepted before completaHome runs; a refusal here returns
  // without calling it.
  if (auto s = cfg.valor().Define(ajustes); !s) return s;
  if (auto s = cfg.valor().Define(AjustesStateSync(rpcs.valor(), confiar_altura, confiar_hash)); !s) return s;
  if (auto s = completaHome(cfg.valor(), home, genese.valor()); !s) return s;
  std::printf("nó preparado em %s; rode: nuv-cadeia rodar --home %s\n", home.c_str(), home.c_str());
  return sucesso();
}

}  // namespace nuv::lancador
