// File helpers, with errors worded the way operators
// see them from the engine's own tools ("open PATH: no such file or
// directory").
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/base/erro.h"

namespace nuv::arquivos {

// The error of a failed system call on a path: "OP PATH: reason".
Erro erroSistema(const std::string& op, const std::string& caminho, int errno_);

Resultado<std::string> le(const std::string& caminho);

// Reads a file piece by piece, handing each piece to `f`.
Status percorre(const std::string& caminho, const std::function<void(std::string_view)>& f);

// The running executable's path.
Resultado<std::string> executavel();

bool existe(const std::string& caminho);

}  // namespace nuv::arquivos
