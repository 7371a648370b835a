// The key file: a JSON record holding the address, the public key and the
// Ed25519 seed sealed with XChaCha20-Poly1305 under a key derived from the
// passphrase by Argon2id. The public key is bound as associated data, so a
// file whose key was swapped does not open.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

#include "app/estado/estado.h"
#include "app/base/json/escrita.h"
#include "app/base/json/leitura.h"
#include "carteira/carteira.h"

namespace nuv::carteira {

namespace {

// These names and the version are written into new files and compared on reading. Changing one
// makes existing key files unreadable unless leArquivo still accepts the old value.
constexpr std::string_view kKdf = "argon2id13";
constexpr std::string_view kCifra = "xchacha20poly1305";
constexpr uint64_t kVersao = 1;
constexpr size_t kMaxArquivo = 64 * 1024;

// The record as it stands on disk. chave, sal, nonce and segredo are hex: segredo holds the
// 32-byte seed plus a 16-byte tag, 48 bytes or 96 digits. ops and mem are stored so that a file
// still opens after the default cost changes.
struct ArquivoChave {
  uint64_t versao = 0;
  std::string endereco;
  std::string chave;
  std::string kdf;
  uint64_t ops = 0;
  uint64_t mem = 0;
  std::string sal;
  std::string cifra;
  std::string nonce;
  std::string segredo;

  // Used both for writing and for reading, so the quoted names are the file format.
  static constexpr auto campos() {
    using json::campo;
    using A = ArquivoChave;
    return std::make_tuple(campo(&A::versao, "versao"), campo(&A::endereco, "endereco"), campo(&A::chave, "chave"),
                           campo(&A::kdf, "kdf"), campo(&A::ops, "ops"), campo(&A::mem, "mem"),
                           campo(&A::sal, "sal"), campo(&A::cifra, "cifra"), campo(&A::nonce, "nonce"),
                           campo(&A::segredo, "segredo"));
  }
};

// Decodes exactly n bytes, so 32 bytes need 64 digits. sodium_hex2bin can stop at a character that
// is not hex and still report success, which is why the count and the end position are checked
// too.
bool deHex(std::string_view h, uint8_t* saida, size_t n) {
  size_t lidos = 0;
  const char* fim = nullptr;
  if (h.size() != 2 * n) return false;
  return sodium_hex2bin(saida, n, h.data(), h.size(), nullptr, &lidos, &fim) == 0 && lidos == n &&
         fim == h.data() + h.size();
}

// Takes the hex as it is written in the file, not the decoded bytes. The same key in capital
// digits would decode alike but give other associated data, and the seed would not open.
std::string associado(std::string_view chaveHex) {
  std::string ad = "nuv-carteira:v1:";
  ad += chaveHex;
  return ad;
}

// Zeroes a buffer when it goes out of scope.
template <size_t N>
struct Segredo {
  // Copying is deleted so that no second buffer is left behind. sodium_memzero is used because a
  // plain memset before the end of a lifetime may be optimised away.
  uint8_t b[N];
  Segredo() { sodium_memzero(b, N); }
  ~Segredo() { sodium_memzero(b, N); }
  Segredo(const Segredo&) = delete;
  Segredo& operator=(const Segredo&) = delete;
};

// k must have room for the cipher's key and sal must hold crypto_pwhash_SALTBYTES bytes. The same
// passphrase, salt, ops and mem always give the same key; false usually means the memory could not
// be obtained.
bool derivaChave(uint8_t* k, std::string_view senha, const uint8_t* sal, uint64_t ops, uint64_t mem) {
  return crypto_pwhash(k, crypto_aead_xchacha20poly1305_ietf_KEYBYTES, senha.data(), senha.size(), sal, ops,
                       size_t(mem), crypto_pwhash_ALG_ARGON2ID13) == 0;
}

Erro erroArquivo(const std::string& caminho, const std::string& motivo) {
  return Erro{fmt::format("arquivo de chave {}: {}", caminho, motivo)};
}

// Reads the key file through one descriptor, so the permissions checked are
// those of the bytes read.
Resultado<ArquivoChave> leArquivo(const std::string& caminho) {
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return erroArquivo(caminho, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may overwrite errno.
    int e = errno;
    ::close(fd);
    return erroArquivo(caminho, std::strerror(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return erroArquivo(caminho, "não é um arquivo comum");
  }
  // Any bit for group or others is refused: 0640 & 077 is 040, so it fails, while 0600 and 0400
  // pass.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    return erroArquivo(caminho, fmt::format("permissões {:04o} abertas demais (use chmod 600 {})",
                                            unsigned(st.st_mode & 07777), caminho));
  }
  std::string texto;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return erroArquivo(caminho, std::strerror(e));
    }
    if (n == 0) break;
    texto.append(buf, size_t(n));
    // Tested after each block, so at most one 4096-byte block beyond the limit is held before
    // giving up.
    if (texto.size() > kMaxArquivo) {
      ::close(fd);
      return erroArquivo(caminho, "grande demais");
    }
  }
  ::close(fd);
  ArquivoChave a;
  json::OpcoesLeitura op;
  op.recusaDesconhecidas = true;
  if (auto s = json::le(texto, a, op); !s.ok()) return erroArquivo(caminho, "formato inválido: " + s.erro().texto);
  if (a.versao != kVersao || a.kdf != kKdf || a.cifra != kCifra)
    return erroArquivo(caminho, "versão ou algoritmo desconhecido");
  return a;
}

}  // namespace

CustoSenha CustoPadrao() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

ParChaves NovasChaves() {
  std::array<uint8_t, 32> semente{};
  randombytes_buf(semente.data(), semente.size());
  ParChaves par = chavesDeSemente(semente);
  sodium_memzero(semente.data(), semente.size());
  return par;
}

// All that can fail in the derivation comes before the file is opened, so a failure there leaves
// nothing on disk. Once the file exists, any failure removes it again, and no half-written key
// stays behind.
Status CriaArquivoChave(const std::string& caminho, const ParChaves& par, std::string_view senha, CustoSenha custo) {
  if (sodium_init() < 0) return Erro{"libsodium não iniciou"};
  if (senha.empty()) return Erro{"senha vazia: a chave ficaria sem proteção"};

  ArquivoChave a;
  a.versao = kVersao;
  a.chave = hexMinusculoDe(par.publica.data(), par.publica.size());
  a.endereco = Endereco(par.publica.data(), par.publica.size());
  a.kdf = kKdf;
  a.ops = custo.ops;
  a.mem = custo.mem;
  a.cifra = kCifra;

  uint8_t sal[crypto_pwhash_SALTBYTES];
  uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
  // Fresh for each file: the same passphrase gives a different key in every file, and no nonce is
  // used twice under one key.
  randombytes_buf(sal, sizeof sal);
  randombytes_buf(nonce, sizeof nonce);
  Segredo<crypto_aead_xchacha20poly1305_ietf_KEYBYTES> k;
  if (!derivaChave(k.b, senha, sal, custo.ops, custo.mem)) return Erro{"sem memória para derivar a chave da senha"};

  // The first 32 bytes of the private key are the seed.
  uint8_t cifrado[32 + crypto_aead_xchacha20poly1305_ietf_ABYTES];
  unsigned long long ncifrado = 0;
  const std::string ad = associado(a.chave);
  crypto_aead_xchacha20poly1305_ietf_encrypt(cifrado, &ncifrado, par.privada.data(), 32,
                                             reinterpret_cast<const uint8_t*>(ad.data()), ad.size(), nullptr, nonce,
                                             k.b);
  a.sal = hexMinusculoDe(sal, sizeof sal);
  a.nonce = hexMinusculoDe(nonce, sizeof nonce);
  a.segredo = hexMinusculoDe(cifrado, size_t(ncifrado));
  std::string texto = json::paraJson(a);
  texto.push_back('\n');

  // O_EXCL makes the existence test and the creation a single step, so a file that appears in
  // between is not overwritten.
  int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return erroArquivo(caminho, "já existe (não será substituído)");
    return erroArquivo(caminho, std::strerror(errno));
  }
  // The umask may only take bits away; make the mode exactly 0600.
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t feito = 0;
  // write may take only part of the text, so the loop goes on from feito. A return of 0 counts as
  // failure, or the loop might never end.
  while (ok && feito < texto.size()) {
    ssize_t n = ::write(fd, texto.data() + feito, texto.size() - feito);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    feito += size_t(n);
  }
  // The key may exist nowhere else, so success is reported only after the data has been flushed
  // and the close has succeeded.
  ok = ok && ::fsync(fd) == 0;
  int e = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(caminho.c_str());
    return erroArquivo(caminho, std::strerror(e ? e : EIO));
  }
  return sucesso();
}

// Cheap checks come first: file form, field lengths and cost limits, and only then the costly
// derivation. The pair is rebuilt from the decrypted seed, and the stored public key serves only
// for comparison.
Resultado<ParChaves> LeArquivoChave(const std::string& caminho, std::string_view senha) {
  if (sodium_init() < 0) return Erro{"libsodium não iniciou"};
  auto r = leArquivo(caminho);
  if (!r) return r.erro();
  const ArquivoChave& a = r.valor();

  uint8_t publica[32];
  uint8_t sal[crypto_pwhash_SALTBYTES];
  uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
  uint8_t cifrado[32 + crypto_aead_xchacha20poly1305_ietf_ABYTES];
  if (!deHex(a.chave, publica, sizeof publica) || !deHex(a.sal, sal, sizeof sal) ||
      !deHex(a.nonce, nonce, sizeof nonce) || !deHex(a.segredo, cifrado, sizeof cifrado))
    return erroArquivo(caminho, "formato inválido");
  // The cost comes from the file; bound it so a doctored file cannot ask for
  // absurd amounts of memory or time.
  if (a.ops < crypto_pwhash_OPSLIMIT_MIN || a.ops > crypto_pwhash_OPSLIMIT_SENSITIVE ||
      a.mem < crypto_pwhash_MEMLIMIT_MIN || a.mem > crypto_pwhash_MEMLIMIT_SENSITIVE)
    return erroArquivo(caminho, "custo da senha fora dos limites");

  Segredo<crypto_aead_xchacha20poly1305_ietf_KEYBYTES> k;
  if (!derivaChave(k.b, senha, sal, a.ops, a.mem)) return Erro{"sem memória para derivar a chave da senha"};
  Segredo<32> semente;
  unsigned long long n = 0;
  const std::string ad = associado(a.chave);
  // Authentication fails for a wrong passphrase and equally for an altered public key, nonce or
  // ciphertext; the cases cannot be told apart, so all give the same message.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(semente.b, &n, nullptr, cifrado, sizeof cifrado,
                                                 reinterpret_cast<const uint8_t*>(ad.data()), ad.size(), nonce,
                                                 k.b) != 0 ||
      n != 32)
    return Erro{fmt::format("senha incorreta para a chave {}", caminho)};
  std::array<uint8_t, 32> s{};
  std::memcpy(s.data(), semente.b, 32);
  ParChaves par = chavesDeSemente(s);
  sodium_memzero(s.data(), s.size());
  // The address is not part of the associated data, so this comparison is what catches an altered
  // one.
  if (std::memcmp(par.publica.data(), publica, 32) != 0 ||
      a.endereco != Endereco(par.publica.data(), par.publica.size()))
    return erroArquivo(caminho, "a chave guardada não confere com o endereço");
  return par;
}

// Needs no passphrase, so it shows only that address and public key agree with each other, not
// that the sealed seed belongs to them.
Resultado<std::string> EnderecoDoArquivo(const std::string& caminho) {
  auto r = leArquivo(caminho);
  if (!r) return r.erro();
  uint8_t publica[32];
  if (!deHex(r.valor().chave, publica, sizeof publica) ||
      Endereco(publica, sizeof publica) != r.valor().endereco)
    return erroArquivo(caminho, "a chave guardada não confere com o endereço");
  return r.valor().endereco;
}

namespace {

// The terminal as it was before echo was turned off, for a signal that
// ends the program in the middle of the question.
termios terminalAntes{};
// Shared with the signal handler, hence the type. -1 means there is no terminal to restore.
volatile sig_atomic_t terminalFd = -1;
constexpr int kSinais[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP};

// Restores the terminal, then raises the signal again with its default action, so the parent
// process sees the real cause. TCSAFLUSH drops unread input, so a half-typed passphrase does not
// end up in the shell.
void restauraESai(int sinal) {
  if (terminalFd >= 0) ::tcsetattr(terminalFd, TCSAFLUSH, &terminalAntes);
  ::signal(sinal, SIG_DFL);
  ::raise(sinal);
}

// One line from the terminal with echo off; the echo comes back even when
// the read fails or a signal ends the program.
Resultado<std::string> leDoTerminal(int fd, std::string_view pergunta) {
  termios antes{};
  // When fd is not a terminal, the echo and signal steps are skipped and the line is simply read.
  bool tty = ::tcgetattr(fd, &antes) == 0;
  struct sigaction velhos[std::size(kSinais)] = {};
  if (tty) {
    // The saved settings must be in place before terminalFd is set, and the handlers before echo
    // goes off; otherwise a signal could restore blank settings or leave the terminal silent.
    terminalAntes = antes;
    terminalFd = fd;
    struct sigaction sa {};
    sa.sa_handler = restauraESai;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kSinais); ++i) ::sigaction(kSinais[i], &sa, &velhos[i]);
    termios sem = antes;
    sem.c_lflag &= ~tcflag_t(ECHO);
    // Still echoes the final newline, so later output starts on its own line.
    sem.c_lflag |= ECHONL;
    // Without flushing: an answer typed ahead of the question is kept.
    ::tcsetattr(fd, TCSADRAIN, &sem);
  }
  // Asked only once echo is off, so an answer typed at once is not shown.
  (void)!::write(fd, pergunta.data(), pergunta.size());
  std::string linha;
  bool ok = false;
  for (;;) {
    char ch;
    // One byte at a time, so nothing beyond the newline is consumed and a second answer typed
    // ahead stays available for the next question.
    ssize_t n = ::read(fd, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of input before a newline is a failure even if characters were read; a cut-off
    // passphrase is not returned.
    if (n <= 0) break;
    if (ch == '\n') {
      ok = true;
      break;
    }
    linha.push_back(ch);
  }
  if (tty) {
    ::tcsetattr(fd, TCSADRAIN, &antes);
    // Cleared only after echo is back, and the old handlers return last, so a signal at any point
    // between still finds the terminal restored or restores it.
    terminalFd = -1;
    for (size_t i = 0; i < std::size(kSinais); ++i) ::sigaction(kSinais[i], &velhos[i], nullptr);
  }
  if (!ok) {
    sodium_memzero(linha.data(), linha.size());
    return Erro{"senha não lida do terminal"};
  }
  if (!linha.empty() && linha.back() == '\r') linha.pop_back();
  return linha;
}

}  // namespace

// The environment variable wins and skips the confirmation too; set but empty, it gives an empty
// passphrase, which CriaArquivoChave refuses.
Resultado<std::string> PedeSenha(bool confirmar) {
  if (const char* s = std::getenv("NUV_CARTEIRA_SENHA")) return std::string(s);
  // Opens the controlling terminal rather than using standard input, which may be a pipe or a
  // file.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Erro{"sem senha: defina NUV_CARTEIRA_SENHA ou rode num terminal"};
  auto senha = leDoTerminal(fd, "senha da carteira: ");
  if (senha && confirmar) {
    auto outra = leDoTerminal(fd, "repita a senha: ");
    if (!outra) {
      senha = outra.erro();
    } else {
      bool igual = outra.valor() == senha.valor();
      // The second copy is wiped whether or not the two match; the first is wiped only on a
      // mismatch, since otherwise it is the result.
      sodium_memzero(outra.valor().data(), outra.valor().size());
      if (!igual) {
        sodium_memzero(senha.valor().data(), senha.valor().size());
        senha = Erro{"as senhas não conferem"};
      }
    }
  }
  ::close(fd);
  return senha;
}

}  // namespace nuv::carteira
