// The subcommands. Each parses its flags in the node's style, does its one
// job and reports failure as one line "erro: ..." with status 1.
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <fmt/format.h>

#include "app/estado/estado.h"
#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "carteira/carteira.h"
#include "app/base/arquivos.h"
#include "comum/bandeiras.h"

namespace nuv::carteira {

namespace {

// Turns a command line into one wallet action: creating a key file or showing its address, signing
// or sending a ledger transaction, querying a node, or composing and signing receipts, channel
// texts and app policies. Executa initialises libsodium and dispatches on the first argument; each
// cmd function parses the rest with its own flag set and returns the process exit status. Commands
// that sign check their arguments and input files first, then open the key through abreChave, and
// wipe the private half once the signature is made. Only enviar and consultar contact a node. The
// channel commands chain through files: the rule text feeds termos-canal, whose output feeds
// recibo-canal and assinar-canal.
constexpr const char* kUso =
    "uso: nuv-carteira nova|endereco|assinar|enviar|consultar|recibo|regra-canal|termos-canal|recibo-canal|\n"
    "       assinar-canal|politica-app [bandeiras] ...\n"
    "  nova --chave ARQ\n"
    "  endereco --chave ARQ\n"
    "  assinar --chave ARQ --rede R --nonce N --ate T [--corpo ARQ] TIPO campo=valor ...\n"
    "  enviar --chave ARQ [--rpc URL] [--prazo S] [--rede R] [--nonce N] [--ate T] [--corpo ARQ] [--id] TIPO "
    "campo=valor ...\n"
    "  consultar [--rpc URL] [--prazo S] CAMINHO   (--caminhos lista os caminhos)\n"
    "  recibo --chave ARQ --rede R SESSAO UNIDADES\n"
    "  regra-canal --rede R --dominio D [--formato v1|v2] RECURSO VERSAO LOTE VALOR\n"
    "  termos-canal --regra ARQ --consumidor A --provedor A --unidade U --limite N --inicio T --expira T\n"
    "               --janela S [--id HEX] [--valor-lote N]\n"
    "  recibo-canal --termos ARQ --seq N --unidades N --emitido T [--resultado HEX]\n"
    "  assinar-canal --chave ARQ --papel consumidor|provedor ARQ (texto ou bundle)\n"
    "  politica-app --rede R --dominio D --app HEX --dono A --versao N --manifesto HEX --chave-delegada HEX\n"
    "               --inicio T --expira T\n"
    "  (em enviar, campo=@ARQ lê o valor do arquivo e --vinculo ARQ usa a saída de nuv-cadeia vincular)\n";
// Default of --rpc for both enviar and consultar, so without the flag they talk to a node on the
// same machine.
constexpr const char* kRpcPadrao = "http://127.0.0.1:26657";
// The deadline `enviar` gives a transaction: well inside the ledger's window.
constexpr int64_t kValidadeEnvio = 600;

// Text that may come from a node never reaches a terminal raw: an answer
// could otherwise move the cursor, rewrite the screen or set the title.
std::string paraSaida(std::FILE* f, const std::string& s) {
  // Escaping happens only when the stream is a terminal. Redirected or piped output keeps its
  // exact bytes, which matters because the texts printed here are saved to files and later read
  // back by termos-canal, recibo-canal and assinar-canal.
  return ::isatty(::fileno(f)) ? EscapaTerminal(s) : s;
}

// Returns the status as well as printing, so a command can fail with a single return falha(...).
// Commands that succeed return 0, and Executa keeps 2 for a call without arguments.
int falha(const std::string& texto) {
  std::fprintf(stderr, "erro: %s\n", paraSaida(stderr, texto).c_str());
  return 1;
}

// Results go to stdout and errors to stderr, so a script can capture one without the other. The
// length is passed to fwrite explicitly, so a zero byte in the text would not cut it short.
void imprime(const std::string& texto) {
  std::string s = paraSaida(stdout, texto);
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Parses flags; -h prints the flag list and ends with status 0.
enum class Analise { ok, ajuda, erro };
// The parser gets /dev/null as its output stream because this function does the reporting: a
// complaint comes back through queixa for the caller to print as one "erro:" line, and the flag
// list is printed below on a help request. If /dev/null cannot be opened, stderr takes its place
// and is not closed.
Analise analisa(bandeiras::Conjunto& c, const std::vector<std::string>& args, std::string* queixa) {
  std::FILE* nulo = std::fopen("/dev/null", "w");
  auto fim = c.analisa(args, queixa, nulo ? nulo : stderr);
  if (nulo) std::fclose(nulo);
  if (fim == bandeiras::Conjunto::Fim::ajuda) {
    c.imprimeUso(stderr);
    return Analise::ajuda;
  }
  return fim == bandeiras::Conjunto::Fim::ok ? Analise::ok : Analise::erro;
}

// A macro rather than a function because its returns must leave the calling command: status 0
// after help, falha's status after a parse error. It can therefore only be used inside a function
// returning int. The do/while(0) makes it a single statement that takes a semicolon.
#define ANALISA(conj, args)                              \
  do {                                                   \
    std::string queixa_;                                 \
    switch (analisa(conj, args, &queixa_)) {             \
      case Analise::ajuda:                               \
        return 0;                                        \
      case Analise::erro:                                \
        return falha(queixa_);                           \
      case Analise::ok:                                  \
        break;                                           \
    }                                                    \
  } while (0)

// Asks for the passphrase and opens the key file. On success the caller holds the private key and
// has to wipe par.privada itself once it has signed.
Resultado<ParChaves> abreChave(const std::string& caminho) {
  if (caminho.empty()) return Erro{"falta --chave ARQ"};
  // The permissions are checked before a passphrase is asked for.
  if (auto e = EnderecoDoArquivo(caminho); !e) return e.erro();
  auto senha = PedeSenha(false);
  if (!senha) return senha.erro();
  auto par = LeArquivoChave(caminho, senha.valor());
  // The passphrase is wiped before anyone looks at par, so it is cleared whether the key file
  // opened or not.
  sodium_memzero(senha.valor().data(), senha.valor().size());
  return par;
}

// The body from the flags and arguments: the --corpo file first, then each
// campo=valor, then the header fields the wallet owns.
Status montaCorpo(Corpo& c, const std::string& arquivoCorpo, const std::vector<std::string>& resto) {
  // resto[0] is the transaction type, which is why the field loop below starts at index 1.
  if (resto.empty()) return Erro{"falta o TIPO da transação"};
  if (!arquivoCorpo.empty()) {
    auto t = arquivos::le(arquivoCorpo);
    if (!t) return t.erro();
    // The file name is put in front of the error so the user can tell a bad --corpo file from a
    // bad campo=valor argument.
    if (auto s = AcrescentaCorpo(c, t.valor()); !s) return Erro{arquivoCorpo + ": " + s.erro().texto};
  }
  for (size_t i = 1; i < resto.size(); ++i) {
    std::string_view a = resto[i];
    // Without an '=' find returns npos and substr takes the whole argument as the name. The '@'
    // test below then fails on length and DefineCampo receives the argument as it was typed.
    std::string_view chave = a.substr(0, a.find('='));
    // These five header fields have their own sources, so passing them as arguments is an error
    // instead of being silently overwritten later.
    for (std::string_view proprio : {"tipo", "rede", "de", "nonce", "ate"})
      if (chave == proprio)
        return Erro{fmt::format("o campo {} não se passa como campo=valor (use o TIPO, --rede, --nonce ou --ate; "
                                "de vem da chave)",
                                chave)};
    // The length test keeps the index in range: "x=" has size 2, which is not greater than 1 + 1,
    // so a[2] is not read. For "dados=@f.txt" the name has 5 characters, a[6] is '@' and the path
    // starts at index 7.
    if (a.size() > chave.size() + 1 && a[chave.size() + 1] == '@') {
      // campo=@ARQ: the value is the file's content, without the final line break.
      std::string caminho(a.substr(chave.size() + 2));
      auto t = arquivos::le(caminho);
      if (!t) return t.erro();
      std::string v = t.valor();
      while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
      if (auto s = DefineCampo(c, std::string(chave) + "=" + v); !s) return s;
      continue;
    }
    if (auto s = DefineCampo(c, a); !s) return s;
  }
  // Set last, so the TIPO argument wins over a type that the --corpo file may have put in the
  // body. The callers do the same with Rede, De, Nonce and Ate after this function returns.
  c.Tipo = resto[0];
  return sucesso();
}

// Creates a key pair, stores it under a passphrase and prints the new address.
int cmdNova(const std::vector<std::string>& args) {
  bandeiras::Conjunto f("nova");
  std::string chave;
  f.texto(&chave, "chave", "", "arquivo da nova chave (criado com permissão 0600)");
  ANALISA(f, args);
  if (chave.empty()) return falha("falta --chave ARQ");
  if (!f.restantes().empty()) return falha("argumento a mais: " + f.restantes()[0]);
  // Checked before the passphrase prompt, so the user does not type one only to learn that the
  // file is already there.
  if (arquivos::existe(chave)) return falha(fmt::format("arquivo de chave {}: já existe (não será substituído)", chave));
  auto senha = PedeSenha(true);
  if (!senha) return falha(senha.erro().texto);
  ParChaves par = NovasChaves();
  auto s = CriaArquivoChave(chave, par, senha.valor());
  sodium_memzero(senha.valor().data(), senha.valor().size());
  // Both secrets are wiped before s is examined, so the failure path below leaves neither of them
  // in these buffers.
  sodium_memzero(par.privada.data(), par.privada.size());
  if (!s) return falha(s.erro().texto);
  imprime(Endereco(par.publica.data(), par.publica.size()));
  return 0;
}

// Reads the address through EnderecoDoArquivo and does not prompt for a passphrase, unlike the
// commands that go through abreChave.
int cmdEndereco(const std::vector<std::string>& args) {
  bandeiras::Conjunto f("endereco");
  std::string chave;
  f.texto(&chave, "chave", "", "arquivo da chave");
  ANALISA(f, args);
  if (chave.empty()) return falha("falta --chave ARQ");
  if (!f.restantes().empty()) return falha("argumento a mais: " + f.restantes()[0]);
  auto e = EnderecoDoArquivo(chave);
  if (!e) return falha(e.erro().texto);
  imprime(e.valor());
  return 0;
}

// The two overloads differ only in the type of v, so the destination field picks the parser: Nonce
// is unsigned and goes through Natural, Ate is signed and goes through Inteiro. On failure v keeps
// its old value.
Status leNumero(const std::string& nome, const std::string& texto, uint64_t& v) {
  auto n = Natural(texto);
  if (!n) return Erro{fmt::format("--{} espera um inteiro sem sinal: {}", nome, texto)};
  v = *n;
  return sucesso();
}
Status leNumero(const std::string& nome, const std::string& texto, int64_t& v) {
  auto n = Inteiro(texto);
  if (!n) return Erro{fmt::format("--{} espera um inteiro: {}", nome, texto)};
  v = *n;
  return sucesso();
}

// Signs without contacting a node, so the network, nonce and deadline that enviar could look up
// are all mandatory here. The printed envelope is the same kind that enviar broadcasts.
int cmdAssinar(const std::vector<std::string>& args) {
  bandeiras::Conjunto f("assinar");
  std::string chave, rede, nonce, ate, corpo;
  f.texto(&chave, "chave", "", "arquivo da chave");
  f.texto(&rede, "rede", "", "identificador da rede");
  f.texto(&nonce, "nonce", "", "número de sequência da transação");
  f.texto(&ate, "ate", "", "prazo da transação (segundos Unix)");
  f.texto(&corpo, "corpo", "", "arquivo JSON com mais campos do corpo");
  ANALISA(f, args);
  if (chave.empty()) return falha("falta --chave ARQ");
  if (rede.empty()) return falha("falta --rede R");
  if (nonce.empty()) return falha("falta --nonce N");
  if (ate.empty()) return falha("falta --ate T");
  Corpo c;
  if (auto s = montaCorpo(c, corpo, f.restantes()); !s) return falha(s.erro().texto);
  // Rede, Nonce, Ate and De are assigned after montaCorpo so that the flags and the key replace
  // whatever the --corpo file set for them.
  c.Rede = rede;
  if (auto s = leNumero("nonce", nonce, c.Nonce); !s) return falha(s.erro().texto);
  if (auto s = leNumero("ate", ate, c.Ate); !s) return falha(s.erro().texto);
  auto par = abreChave(chave);
  if (!par) return falha(par.erro().texto);
  // The sender is derived from the public key that belongs to the signing key, so the two cannot
  // disagree.
  c.De = Endereco(par.valor().publica.data(), par.valor().publica.size());
  auto env = Envelope(par.valor(), c);
  sodium_memzero(par.valor().privada.data(), par.valor().privada.size());
  if (!env) return falha(env.erro().texto);
  imprime(env.valor());
  return 0;
}

// Two kinds of failure come out of this: a transport or parsing problem is an Erro, while a
// refusal by the application arrives as a successful result with a nonzero codigo. Callers have to
// test both before using valor.
Resultado<RespostaConsulta> consulta(const Url& u, std::string_view caminho, std::chrono::seconds prazo) {
  std::string params = "{\"path\":";
  // The path is user input, so it is written as an escaped JSON string instead of being pasted
  // between quotes; a quote inside it cannot break the request.
  json::escreveTexto(params, caminho);
  params += '}';
  auto r = ChamaRpc(u, "abci_query", params, prazo);
  if (!r) return r.erro();
  return LeConsulta(r.valor());
}

// The account's next nonce from the ledger's account summary.
struct ResumoConta {
  // The value is the last nonce the account used, with 0 as the default; cmdEnviar adds one to get
  // the nonce it signs.
  uint64_t nonce = 0;
  static constexpr auto campos() { return std::make_tuple(json::campo(&ResumoConta::nonce, "nonce")); }
};

// What `nuv-cadeia vincular` prints.
struct Vinculo {
  // leVinculo refuses unknown fields, so each field the file may carry has to be listed in
  // campos() as well, even dominio_genese, which is not used after reading. An ate of 0 means the
  // link sets no deadline.
  std::string assinatura_validador;
  int64_t ate = 0;
  std::string carteira, dominio_genese, rede;
  uint64_t seq_vinculo = 0;
  std::string validador;
  static constexpr auto campos() {
    using json::campo;
    using V = Vinculo;
    return std::make_tuple(campo(&V::assinatura_validador, "assinatura_validador"), campo(&V::ate, "ate"),
                           campo(&V::carteira, "carteira"), campo(&V::dominio_genese, "dominio_genese"),
                           campo(&V::rede, "rede"), campo(&V::seq_vinculo, "seq_vinculo"),
                           campo(&V::validador, "validador"));
  }
};

Resultado<Vinculo> leVinculo(const std::string& caminho) {
  auto t = arquivos::le(caminho);
  if (!t) return t.erro();
  Vinculo v;
  json::OpcoesLeitura op;
  op.recusaDesconhecidas = true;
  if (auto s = json::le(t.valor(), v, op); !s) return Erro{caminho + ": vínculo inválido: " + s.erro().texto};
  // Only the four texts that cmdEnviar needs to build and check the transaction are required. ate
  // and seq_vinculo may be absent and then stay 0.
  if (v.validador.empty() || v.assinatura_validador.empty() || v.carteira.empty() || v.rede.empty())
    return Erro{caminho + ": vínculo incompleto"};
  return v;
}

// The --prazo flag: whole seconds, at least 1.
Resultado<std::chrono::seconds> lePrazo(const std::string& texto) {
  auto n = Natural(texto);
  // The upper bound is one day: "1" and "86400" pass, "0" and "86401" are refused. It also
  // guarantees that the cast to a signed count below cannot overflow.
  if (!n || *n == 0 || *n > 86400) return Erro{"--prazo espera segundos de 1 a 86400: " + texto};
  return std::chrono::seconds(static_cast<int64_t>(*n));
}

// The identifier a transaction created or named: the last attribute of its
// event that holds an object id (a script chains calls with it).
std::string idDoEnvio(const ResultadoEnvio& r) {
  // Later matches overwrite earlier ones across all events. If no attribute matches, the text
  // stays empty and enviar --id prints just a line break.
  std::string id;
  for (const auto& ev : r.eventos)
    for (const auto& a : ev.attributes)
      for (std::string_view k : {"acordo", "proposta", "demanda", "recurso", "grupo", "sessao", "canal"})
        if (a.key == k) id = a.value;
  return id;
}

// Builds, signs and broadcasts one transaction. Values come from the flags or the --vinculo file
// first, and the node is asked only for those still missing: status gives the network and the
// clock, the account query gives the nonce.
int cmdEnviar(const std::vector<std::string>& args) {
  std::string carteiraVinculo;
  bandeiras::Conjunto f("enviar");
  std::string chave, rpc, rede, nonce, ate, corpo, prazo_texto;
  bool soId = false;
  f.texto(&chave, "chave", "", "arquivo da chave");
  f.texto(&rpc, "rpc", kRpcPadrao, "endereço JSON-RPC do nó");
  f.texto(&prazo_texto, "prazo", std::to_string(kPrazoEnvio.count()),
          "segundos de espera pelo nó em cada chamada (o nó espera até 30 s pelo bloco)");
  f.texto(&rede, "rede", "", "identificador da rede (padrão: o do nó)");
  f.texto(&nonce, "nonce", "", "número de sequência (padrão: o da conta mais um)");
  f.texto(&ate, "ate", "", "prazo em segundos Unix (padrão: hora do último bloco mais dez minutos)");
  f.texto(&corpo, "corpo", "", "arquivo JSON com mais campos do corpo");
  std::string vinculo;
  f.texto(&vinculo, "vinculo", "", "saída de nuv-cadeia vincular (para vincular_validador)");
  f.booleano(&soId, "id", false, "imprime só o identificador criado ou tocado (recurso, grupo, acordo, ...)");
  ANALISA(f, args);
  if (chave.empty()) return falha("falta --chave ARQ");
  auto u = LeUrl(rpc);
  if (!u) return falha(u.erro().texto);
  auto prazo = lePrazo(prazo_texto);
  if (!prazo) return falha(prazo.erro().texto);
  Corpo c;
  if (auto s = montaCorpo(c, corpo, f.restantes()); !s) return falha(s.erro().texto);
  if (!nonce.empty())
    if (auto s = leNumero("nonce", nonce, c.Nonce); !s) return falha(s.erro().texto);
  if (!ate.empty())
    if (auto s = leNumero("ate", ate, c.Ate); !s) return falha(s.erro().texto);
  if (!vinculo.empty()) {
    auto v = leVinculo(vinculo);
    if (!v) return falha(v.erro().texto);
    c.Validador = v.valor().validador;
    c.AssinaturaValidador = v.valor().assinatura_validador;
    c.SeqVinculo = v.valor().seq_vinculo;
    // A deadline in the link replaces even an explicit --ate. Storing it in the text variable too
    // makes ate non-empty, so the status step further down does not overwrite c.Ate with the
    // default.
    if (v.valor().ate != 0) {
      c.Ate = v.valor().ate;
      ate = std::to_string(c.Ate);
    }
    // The link supplies the network when --rede is absent. When both are present they must match,
    // otherwise the command stops before the passphrase prompt.
    if (rede.empty()) rede = v.valor().rede;
    else if (rede != v.valor().rede) return falha("o vínculo foi assinado para a rede " + v.valor().rede);
    carteiraVinculo = v.valor().carteira;
  }
  auto par = abreChave(chave);
  if (!par) return falha(par.erro().texto);
  c.De = Endereco(par.valor().publica.data(), par.valor().publica.size());
  // This check has to wait until here because c.De is known only once the key is open. It stops a
  // link made for another wallet before anything is sent.
  if (!carteiraVinculo.empty() && carteiraVinculo != c.De)
    return falha("o vínculo autoriza a carteira " + carteiraVinculo + ", não " + c.De);

  // The status call is skipped when both values are already known. Each one is then filled in
  // separately, so a given --rede survives even if only the deadline had to be fetched.
  if (rede.empty() || ate.empty()) {
    auto r = ChamaRpc(u.valor(), "status", "{}", prazo.valor());
    if (!r) return falha(r.erro().texto);
    auto st = LeStatus(r.valor());
    if (!st) return falha(st.erro().texto);
    if (rede.empty()) rede = st.valor().rede;
    // Counted from the time the node reports, not from the local clock, so a wrong clock on this
    // machine does not shift the deadline. A reported time of 1000 gives 1600.
    if (ate.empty()) c.Ate = st.valor().tempo + kValidadeEnvio;
  }
  c.Rede = rede;
  if (nonce.empty()) {
    auto q = consulta(u.valor(), "conta/" + c.De, prazo.valor());
    if (!q) return falha(q.erro().texto);
    if (q.valor().codigo != 0)
      return falha(fmt::format("consulta da conta recusada (código {}): {}", q.valor().codigo, q.valor().log));
    ResumoConta conta;
    if (auto s = json::le(q.valor().valor, conta); !s)
      return falha("resposta inválida do nó para a conta: " + s.erro().texto);
    // Adding one to the largest uint64_t would wrap around to 0, so the command stops here instead
    // of signing with that nonce.
    if (conta.nonce == UINT64_MAX)
      return falha(fmt::format("a conta {} já usou o último nonce ({}); não há próximo nonce para assinar", c.De,
                               conta.nonce));
    // An account whose summary says 7 signs with 8.
    c.Nonce = conta.nonce + 1;
  }

  auto env = Envelope(par.valor(), c);
  // Wiped right after signing and before the result is checked, so the key is already gone while
  // the broadcast below waits for the node.
  sodium_memzero(par.valor().privada.data(), par.valor().privada.size());
  if (!env) return falha(env.erro().texto);
  std::string params = "{\"tx\":";
  // CometBFT's JSON-RPC takes the transaction bytes as a base64 string, so the envelope is encoded
  // rather than embedded as JSON.
  json::escreveTexto(params, json::base64(reinterpret_cast<const uint8_t*>(env.valor().data()), env.valor().size()));
  params += '}';
  auto r = ChamaRpc(u.valor(), "broadcast_tx_commit", params, prazo.valor());
  if (!r) return falha(r.erro().texto);
  auto res = LeEnvio(r.valor());
  if (!res) return falha(res.erro().texto);
  // A refused transaction still prints the node's full answer on stdout, followed by the error on
  // stderr. With --id stdout stays empty, so a script cannot mistake the JSON for an identifier.
  if (res.valor().codigo != 0) {
    if (!soId) imprime(JsonEnvio(res.valor()));
    return falha(fmt::format("transação recusada (código {}): {}", res.valor().codigo, res.valor().log));
  }
  imprime(soId ? idDoEnvio(res.valor()) : JsonEnvio(res.valor()));
  return 0;
}

int cmdConsultar(const std::vector<std::string>& args) {
  bandeiras::Conjunto f("consultar");
  std::string rpc, prazo_texto;
  bool caminhos = false;
  f.texto(&rpc, "rpc", kRpcPadrao, "endereço JSON-RPC do nó");
  f.texto(&prazo_texto, "prazo", std::to_string(kPrazoConsulta.count()), "segundos de espera pela resposta do nó");
  f.booleano(&caminhos, "caminhos", false, "lista os caminhos de consulta e sai");
  ANALISA(f, args);
  // Handled before the argument count and the URL are checked, so --caminhos works without a
  // CAMINHO and without a node.
  if (caminhos) {
    std::fputs(CaminhosConsulta(), stdout);
    return 0;
  }
  if (f.restantes().size() != 1) return falha("use: nuv-carteira consultar [--rpc URL] [--prazo S] CAMINHO");
  auto u = LeUrl(rpc);
  if (!u) return falha(u.erro().texto);
  auto prazo = lePrazo(prazo_texto);
  if (!prazo) return falha(prazo.erro().texto);
  auto q = consulta(u.valor(), f.restantes()[0], prazo.valor());
  if (!q) return falha(q.erro().texto);
  if (q.valor().codigo != 0)
    return falha(fmt::format("consulta recusada (código {}): {}", q.valor().codigo, q.valor().log));
  // valor is printed as the node returned it, with no parsing here; terminal escaping in imprime
  // is the only change it can undergo.
  imprime(q.valor().valor);
  return 0;
}

int cmdRecibo(const std::vector<std::string>& args) {
  bandeiras::Conjunto f("recibo");
  std::string chave, rede;
  f.texto(&chave, "chave", "", "arquivo da chave do medidor");
  f.texto(&rede, "rede", "", "identificador da rede");
  ANALISA(f, args);
  if (chave.empty()) return falha("falta --chave ARQ");
  if (rede.empty()) return falha("falta --rede R");
  if (f.restantes().size() != 2) return falha("use: nuv-carteira recibo --chave ARQ --rede R SESSAO UNIDADES");
  // Parsed before abreChave, so a mistyped number fails without a passphrase prompt.
  auto unidades = Natural(f.restantes()[1]);
  if (!unidades) return falha("UNIDADES espera um inteiro sem sinal: " + f.restantes()[1]);
  auto par = abreChave(chave);
  if (!par) return falha(par.erro().texto);
  std::string r = Recibo(par.valor(), rede, f.restantes()[0], *unidades);
  sodium_memzero(par.valor().privada.data(), par.valor().privada.size());
  imprime(r);
  return 0;
}


// Reads a whole file and drops line breaks and spaces at its end, which undoes the line break
// imprime adds when a text was saved by redirection. An empty file is a success with an empty
// string; only a read error gives nullopt and fills erro.
std::optional<std::string> leArquivo(const std::string& caminho, std::string* erro) {
  auto t = arquivos::le(caminho);
  if (!t) {
    *erro = t.erro().texto;
    return std::nullopt;
  }
  std::string v = t.valor();
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.pop_back();
  return v;
}

// Wraps leNumero in a bool so that several numbers can be chained with ||. Evaluation stops at the
// first bad one, leaving its message in erro. T has to be uint64_t or int64_t, since v is bound to
// a reference of exactly that type.
template <class T>
bool numeroDe(const std::string& nome, const std::string& texto, T& v, std::string* erro) {
  if (auto s = leNumero(nome, texto, v); !s) {
    *erro = s.erro().texto;
    return false;
  }
  return true;
}

int cmdRegraCanal(const std::vector<std::string>& args) {
  bandeiras::Conjunto f("regra-canal");
  std::string rede, dominio, formato;
  f.texto(&rede, "rede", "", "identificador da rede");
  f.texto(&dominio, "dominio", "", "domínio de canais da rede (consultar estado)");
  f.texto(&formato, "formato", "v1", "v1 (lotes inteiros) ou v2 (proporcional)");
  ANALISA(f, args);
  const auto& r = f.restantes();
  if (r.size() != 4) return falha("use: nuv-carteira regra-canal --rede R --dominio D RECURSO VERSAO LOTE VALOR");
  uint64_t versao = 0, lote = 0, valor = 0;
  std::string erro;
  if (!numeroDe("versao", r[1], versao, &erro) || !numeroDe("lote", r[2], lote, &erro) ||
      !numeroDe("valor", r[3], valor, &erro))
    return falha(erro);
  // The format name is handed on unchecked at this point, and an error from TextoRegra is what the
  // user sees. The positional order is RECURSO, VERSAO, LOTE, VALOR.
  auto t = TextoRegra(rede, dominio, r[0], versao, lote, valor, formato);
  if (!t) return falha(t.erro().texto);
  imprime(t.valor());
  return 0;
}

// Combines the provider's rule text with the channel's parties, limits and times into the terms
// text. --janela is not in the mandatory check because it has a default.
int cmdTermosCanal(const std::vector<std::string>& args) {
  bandeiras::Conjunto f("termos-canal");
  std::string regra, id, limite, inicio, expira, janela, valorLote;
  DadosTermos d;
  f.texto(&regra, "regra", "", "arquivo com o texto da regra do provedor");
  f.texto(&id, "id", "", "id do canal (64 hex; padrão: aleatório)");
  f.texto(&d.consumidor, "consumidor", "", "carteira do consumidor");
  f.texto(&d.provedor, "provedor", "", "carteira do provedor");
  f.texto(&d.unidade, "unidade", "", "unidade do recurso");
  f.texto(&limite, "limite", "", "máximo de unidades do canal");
  f.texto(&inicio, "inicio", "", "início do uso (segundos Unix)");
  f.texto(&expira, "expira", "", "fim do uso (segundos Unix)");
  f.texto(&janela, "janela", "600", "janela de liquidação após o fim (segundos)");
  f.texto(&valorLote, "valor-lote", "", "valor por lote (padrão: o da regra; 0 para canal gratuito)");
  ANALISA(f, args);
  if (regra.empty() || limite.empty() || inicio.empty() || expira.empty())
    return falha("faltam --regra, --limite, --inicio ou --expira");
  std::string erro;
  auto texto = leArquivo(regra, &erro);
  if (!texto) return falha(erro);
  if (!numeroDe("limite", limite, d.limite, &erro) || !numeroDe("inicio", inicio, d.inicio, &erro) ||
      !numeroDe("expira", expira, d.expira, &erro) || !numeroDe("janela", janela, d.janela, &erro))
    return falha(erro);
  // Assigned only when the flag is present, so an explicit 0, meaning a free channel, stays
  // distinct from leaving the value to the rule.
  if (!valorLote.empty()) {
    uint64_t v = 0;
    if (!numeroDe("valor-lote", valorLote, v, &erro)) return falha(erro);
    d.valorLote = v;
  }
  if (id.empty()) {
    // 32 random bytes become the 64 hex digits an id needs. randombytes_buf relies on the
    // sodium_init call that Executa makes before dispatching.
    std::array<uint8_t, 32> b;
    randombytes_buf(b.data(), b.size());
    id = hexMinusculoDe(b.data(), b.size());
  }
  d.id = id;
  auto t = TextoTermos(*texto, d);
  if (!t) return falha(t.erro().texto);
  imprime(t.valor());
  return 0;
}

// Writes the text of one receipt for a channel; it takes no key, so signing is a separate step
// with assinar-canal. The units are cumulative: 10 units followed by 5 more are stated as 15 in
// the second receipt.
int cmdReciboCanal(const std::vector<std::string>& args) {
  bandeiras::Conjunto f("recibo-canal");
  std::string termos, seq, unidades, emitido, resultado;
  f.texto(&termos, "termos", "", "arquivo com o texto dos termos (ou o bundle dos termos)");
  f.texto(&seq, "seq", "", "número de sequência do recibo (1, 2, ...)");
  f.texto(&unidades, "unidades", "", "unidades acumuladas desde a abertura");
  f.texto(&emitido, "emitido", "", "momento de emissão (segundos Unix)");
  f.texto(&resultado, "resultado", std::string(64, '0'), "hash do resultado entregue (64 hex)");
  ANALISA(f, args);
  if (termos.empty() || seq.empty() || unidades.empty() || emitido.empty())
    return falha("faltam --termos, --seq, --unidades ou --emitido");
  std::string erro;
  auto texto = leArquivo(termos, &erro);
  if (!texto) return falha(erro);
  // An opening brace marks a bundle, from which only the embedded terms text is kept. Anything
  // else is taken as the terms text itself, so both forms reach TextoRecibo alike.
  if (!texto->empty() && texto->front() == '{') {
    BundleCanal b;
    if (auto s = json::le(*texto, b); !s) return falha("bundle inválido: " + s.erro().texto);
    *texto = b.Texto;
  }
  uint64_t s = 0, u = 0;
  int64_t t = 0;
  if (!numeroDe("seq", seq, s, &erro) || !numeroDe("unidades", unidades, u, &erro) ||
      !numeroDe("emitido", emitido, t, &erro))
    return falha(erro);
  auto r = TextoRecibo(*texto, s, u, t, resultado);
  if (!r) return falha(r.erro().texto);
  imprime(r.valor());
  return 0;
}

int cmdAssinarCanal(const std::vector<std::string>& args) {
  bandeiras::Conjunto f("assinar-canal");
  std::string chave, papel;
  f.texto(&chave, "chave", "", "arquivo da chave");
  f.texto(&papel, "papel", "", "consumidor ou provedor");
  ANALISA(f, args);
  if (chave.empty()) return falha("falta --chave ARQ");
  // Restricting the role to these two words is what lets the signing call below reduce it to a
  // bool, where false can only mean consumidor.
  if (papel != "consumidor" && papel != "provedor") return falha("--papel: consumidor ou provedor");
  if (f.restantes().size() != 1) return falha("use: nuv-carteira assinar-canal --chave ARQ --papel P ARQUIVO");
  std::string erro;
  auto entrada = leArquivo(f.restantes()[0], &erro);
  if (!entrada) return falha(erro);
  auto par = abreChave(chave);
  if (!par) return falha(par.erro().texto);
  // The input goes in as read, whether it is a plain text or a bundle; the bundle that comes out
  // is printed and can be saved as a file.
  auto b = AssinaBundle(par.valor(), *entrada, papel == "provedor");
  sodium_memzero(par.valor().privada.data(), par.valor().privada.size());
  if (!b) return falha(b.erro().texto);
  imprime(b.valor());
  return 0;
}

// Composes the policy text from flags alone, without a key or a node. Only the three numbers are
// parsed here; the text fields go straight to TextoPolitica, whose error is reported as it stands.
int cmdPoliticaApp(const std::vector<std::string>& args) {
  bandeiras::Conjunto f("politica-app");
  DadosPolitica d;
  std::string versao, inicio, expira;
  f.texto(&d.rede, "rede", "", "identificador da rede");
  f.texto(&d.dominio, "dominio", "", "domínio de canais da rede (consultar estado)");
  f.texto(&d.app, "app", "", "id da aplicação (64 hex)");
  f.texto(&d.dono, "dono", "", "carteira dona da aplicação");
  f.texto(&versao, "versao", "", "versão da política (1, 2, ...)");
  f.texto(&d.manifesto, "manifesto", "", "SHA-256 do manifesto (64 hex)");
  f.texto(&d.chaveDelegada, "chave-delegada", "", "chave Ed25519 delegada (64 hex)");
  f.texto(&inicio, "inicio", "", "início da validade (segundos Unix)");
  f.texto(&expira, "expira", "", "fim da validade (segundos Unix)");
  ANALISA(f, args);
  std::string erro;
  if (!numeroDe("versao", versao, d.versao, &erro) || !numeroDe("inicio", inicio, d.inicio, &erro) ||
      !numeroDe("expira", expira, d.expira, &erro))
    return falha(erro);
  auto t = TextoPolitica(d);
  if (!t) return falha(t.erro().texto);
  imprime(t.valor());
  return 0;
}

}  // namespace

int Executa(const std::vector<std::string>& args) {
  // sodium_init returns 1 when the library was already initialised, so only a negative value
  // counts as failure. It must precede dispatch because the commands use the library's random
  // numbers and cryptography.
  if (sodium_init() < 0) return falha("libsodium não iniciou");
  if (args.empty()) {
    std::fputs(kUso, stderr);
    return 2;
  }
  // args holds no program name: its first element is the subcommand, and the rest is passed on for
  // flag parsing.
  const std::string& cmd = args[0];
  std::vector<std::string> resto(args.begin() + 1, args.end());
  if (cmd == "nova") return cmdNova(resto);
  if (cmd == "endereco") return cmdEndereco(resto);
  if (cmd == "assinar") return cmdAssinar(resto);
  if (cmd == "enviar") return cmdEnviar(resto);
  if (cmd == "consultar") return cmdConsultar(resto);
  if (cmd == "recibo") return cmdRecibo(resto);
  if (cmd == "regra-canal") return cmdRegraCanal(resto);
  if (cmd == "termos-canal") return cmdTermosCanal(resto);
  if (cmd == "recibo-canal") return cmdReciboCanal(resto);
  if (cmd == "assinar-canal") return cmdAssinarCanal(resto);
  if (cmd == "politica-app") return cmdPoliticaApp(resto);
  // Help that was asked for goes to stdout with status 0, while a call without arguments prints
  // the same text on stderr with status 2.
  if (cmd == "-h" || cmd == "-help" || cmd == "--help" || cmd == "ajuda") {
    std::fputs(kUso, stdout);
    return 0;
  }
  return falha("comando desconhecido: " + cmd);
}

}  // namespace nuv::carteira
