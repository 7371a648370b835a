#include "app/base/arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nuv::arquivos {

Erro erroSistema(const std::string& op, const std::string& caminho, int e) {
  std::string motivo = std::strerror(e);
  if (!motivo.empty() && motivo[0] >= 'A' && motivo[0] <= 'Z') motivo[0] = static_cast<char>(motivo[0] - 'A' + 'a');
  return Erro{op + " " + caminho + ": " + motivo};
}

Status percorre(const std::string& caminho, const std::function<void(std::string_view)>& f) {
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return erroSistema("open", caminho, errno);
  std::string buf(1 << 16, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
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
  if (auto s = percorre(caminho, [&](std::string_view p) { dados.append(p); }); !s) return s.erro();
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

}  // namespace nuv::arquivos
