// The node's command line: subcommands, node homes and genesis documents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/base/erro.h"
#include "motor/motor.h"

namespace nuv::lancador {

inline constexpr const char* kVersao = "0.7.0";
inline constexpr const char* kUso = "uso: nuv-cadeia iniciar|juntar|rodar|chave-validador|vincular|versao --home DIR ...";

using Args = std::vector<std::string>;

// Runs the command line; gives the process exit status.
int Principal(int argc, char** argv);

// The engine configuration every command that prepares a home starts from;
// creates the home's directories. The file is written by the caller.
Resultado<motor::Configuracao> configBase(const std::string& home, const std::string& nome);

// The protocol number a genesis document declares, once the engine's reader
// and the protocol rules have accepted it.
Resultado<uint64_t> protocoloGenese(const std::string& genese);

// SHA-256 of the running executable's file, in lowercase hex.
Resultado<std::string> digestExecutavel();

Status versao(const Args& args);
Status rodar(const Args& args);
Status iniciar(const Args& args);
Status chaveValidador(const Args& args);
Status vincular(const Args& args);

}  // namespace nuv::lancador
