/*
 * Reads files through a fixed buffer and replaces files so that the final path holds either the
 * old content or the new. le is built on percorre, and gravaAtomico is the one-shot use of
 * GravacaoAtomica. In that class escreve gathers small pieces in buffer_, despeja hands them to
 * the kernel and conclui publishes the result. An open fd_ means the write is in progress; after a
 * failure, a move or a successful conclui it is -1, and later writes do nothing.
 */
#include "app/base/arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace nuv::arquivos {

Erro erroSistema(const std::string& op, const std::string& caminho, int e) {
  std::string motivo = std::strerror(e);
  if (!motivo.empty() && motivo[0] >= 'A' && motivo[0] <= 'Z') motivo[0] = static_cast<char>(motivo[0] - 'A' + 'a');
  return Erro{op + " " + caminho + ": " + motivo};
}

// The view given to f points into a buffer that the next read overwrites, so f must copy what it
// keeps. An empty file succeeds without calling f.
Status percorre(const std::string& caminho, const std::function<void(std::string_view)>& f) {
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return erroSistema("open", caminho, errno);
  std::string buf(1 << 16, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the read's code is saved first.
      int e = errno;
      ::close(fd);
      return erroSistema("read", caminho, e);
    }
    if (n == 0) break;
    f(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  if (::close(fd) != 0) return erroSistema("close", caminho, errno);
  return sucesso();
}

Resultado<std::string> le(const std::string& caminho) {
  std::string dados;
  std::error_code ec;
  const auto tamanho = std::filesystem::file_size(caminho, ec);
  if (!ec) dados.reserve(size_t(tamanho) + kFolgaLeitura);
  if (auto s = percorre(caminho, [&](std::string_view p) { dados.append(p); }); !s) return s.erro();
  // Needed when file_size failed or the file grew after it was measured, since the spare room may
  // then be missing.
  if (dados.capacity() < dados.size() + kFolgaLeitura) dados.reserve(dados.size() + kFolgaLeitura);
  return dados;
}

Resultado<std::string> executavel() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return erroSistema("readlink", "/proc/self/exe", errno);
  return std::string(buf, static_cast<size_t>(n));
}

bool existe(const std::string& caminho) {
  struct stat st;
  return ::stat(caminho.c_str(), &st) == 0;
}

namespace {
// Pieces smaller than this are gathered before a write; larger ones go
// straight to the file.
constexpr size_t kBuffer = size_t(256) << 10;
}  // namespace

GravacaoAtomica::GravacaoAtomica(std::string caminho) : caminho_(std::move(caminho)), tmp_(caminho_ + ".tmp") {
  fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    erro_ = erroSistema("open", tmp_, errno);
    return;
  }
  buffer_.reserve(kBuffer);
}

GravacaoAtomica::GravacaoAtomica(GravacaoAtomica&& o) noexcept
    : caminho_(std::move(o.caminho_)),
      tmp_(std::move(o.tmp_)),
      fd_(std::exchange(o.fd_, -1)),
      buffer_(std::move(o.buffer_)),
      erro_(std::move(o.erro_)) {}

GravacaoAtomica::~GravacaoAtomica() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(tmp_.c_str());
  }
}

void GravacaoAtomica::falha(const char* op, int e) {
  if (!erro_) erro_ = erroSistema(op, tmp_, e);
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  ::unlink(tmp_.c_str());
}

void GravacaoAtomica::despeja(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      falha("write", errno);
      return;
    }
    // write may take fewer bytes than asked; the rest goes round again.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void GravacaoAtomica::escreve(std::string_view bytes) {
  if (fd_ < 0) return;
  if (buffer_.size() + bytes.size() <= kBuffer) {
    buffer_.append(bytes);
    return;
  }
  // Buffered bytes must leave first to keep the order: with 200000 held and 100000 arriving the
  // sum passes 262144, so the 200000 are written and the 100000 become the new buffer.
  despeja(buffer_);
  buffer_.clear();
  if (bytes.size() >= kBuffer) {
    despeja(bytes);
  } else {
    buffer_.append(bytes);
  }
}

Status GravacaoAtomica::conclui() {
  if (erro_) return *erro_;
  if (fd_ < 0) return Erro{"gravação já concluída: " + caminho_};
  despeja(buffer_);
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (erro_) return *erro_;
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd_) != 0) {
    falha("sync", errno);
    return *erro_;
  }
  if (::close(std::exchange(fd_, -1)) != 0) {
    falha("close", errno);
    return *erro_;
  }
  if (::rename(tmp_.c_str(), caminho_.c_str()) != 0) {
    falha("rename", errno);
    return *erro_;
  }
  // The rename reaches the disk with the directory.
  std::string dir = std::filesystem::path(caminho_).parent_path().string();
  if (int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return sucesso();
}

Status gravaAtomico(const std::string& caminho, std::string_view dados) {
  GravacaoAtomica g(caminho);
  g.escreve(dados);
  return g.conclui();
}

}  // namespace nuv::arquivos
