/*
 * Looks up the first command-line word in a table of routines, runs the match with the words after
 * it and turns the returned Status into the process exit status: 0 for success, 1 for a failed or
 * unknown command, 2 when no command is given. The text of a returned error is printed to stderr
 * in one place, after the routine ends. The version command also hashes the running executable's
 * own file, and fails if that file cannot be read.
 */
#include <cstdio>
#include <map>
#include <string>

#include "app/base/cripto.h"
#include "app/base/arquivos.h"
#include "lancador/lancador.h"

namespace nuv::lancador {

namespace {

using Rotina = Status (*)(const Args&);

// Subcommands are matched exactly, letter case and accents included.
const std::map<std::string, Rotina>& tabela() {
  static const std::map<std::string, Rotina> t = {
      {"chave-validador", chaveValidador},
      {"iniciar", iniciar},
      {"juntar", juntar},
      {"entrar", entrar},
      {"rodar", rodar},
      {"versao", versao},
      {"genese-hash", geneseHash},
      {"genese-producao", geneseProducao},
      {"preparar-validador-producao", preparaValidadorProducao},
      {"instalar-genese-producao", instalaGeneseProducao},
      {"vincular", vincular},
  };
  return t;
}

}  // namespace

int Principal(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "%s\n", kUso);
    return 2;
  }
  std::string nome = argv[1];
  Args args(argv + 2, argv + argc);
  auto it = tabela().find(nome);
  Status s = it == tabela().end() ? Status(Erro{"comando desconhecido: " + nome}) : it->second(args);
  // Pushes out what the routine printed before the error text, so that the two streams keep their
  // order when they share a terminal or log.
  std::fflush(stdout);
  if (!s) {
    std::fprintf(stderr, "erro: %s\n", s.erro().texto.c_str());
    return 1;
  }
  return 0;
}

Resultado<std::string> digestExecutavel() {
  auto caminho = arquivos::executavel();
  if (!caminho) return caminho.erro();
  Sha256 h;
  if (auto s = arquivos::percorre(caminho.valor(), [&](std::string_view pedaco) { h.atualiza(pedaco); }); !s)
    return s.erro();
  Digest d = h.final();
  return hexMinusculoDe(d.data(), d.size());
}

Status versao(const Args&) {
  auto d = digestExecutavel();
  if (!d) return d.erro();
  std::printf("nuv-cadeia %s (sha256 do binário %s)\n", kVersao, d.valor().c_str());
  return sucesso();
}

}  // namespace nuv::lancador
