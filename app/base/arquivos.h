// File helpers, with errors worded the way operators
// see them from the engine's own tools ("open PATH: no such file or
// directory").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/erro.h"

namespace nuv::arquivos {

// The error of a failed system call on a path: "OP PATH: reason".
Erro erroSistema(const std::string& op, const std::string& caminho, int errno_);

// Room le leaves past the end of what it reads, for readers that scan in
// wide words and may look past the end (the JSON reader parses such a
// string where it lies instead of copying it).
inline constexpr size_t kFolgaLeitura = 64;

// A whole file, in a string with kFolgaLeitura bytes of spare capacity.
Resultado<std::string> le(const std::string& caminho);

// Reads a file piece by piece, handing each piece to `f`.
Status percorre(const std::string& caminho, const std::function<void(std::string_view)>& f);

// The running executable's path.
Resultado<std::string> executavel();

bool existe(const std::string& caminho);

// A file written atomically in pieces: the bytes go to a ".tmp" beside it,
// and only conclui() flushes it and renames it over the file. The first
// failure is kept and given by conclui(); one dropped before conclui()
// leaves the file as it was and removes the ".tmp".
class GravacaoAtomica {
 public:
  explicit GravacaoAtomica(std::string caminho);
  GravacaoAtomica(GravacaoAtomica&& o) noexcept;
  GravacaoAtomica& operator=(GravacaoAtomica&&) = delete;
  GravacaoAtomica(const GravacaoAtomica&) = delete;
  ~GravacaoAtomica();

  void escreve(std::string_view bytes);
  Status conclui();

 private:
  void despeja(std::string_view bytes);
  void falha(const char* op, int e);

  std::string caminho_;
  std::string tmp_;
  int fd_ = -1;
  std::string buffer_;
  std::optional<Erro> erro_;
};

// Writes a whole file atomically: a ".tmp" beside it, flushed, then renamed
// over it.
Status gravaAtomico(const std::string& caminho, std::string_view dados);

}  // namespace nuv::arquivos
