// Command-line flags with the conventions operators know from Go programs:
// "-f v", "-f=v", "--f v", boolean flags alone or with "=false", parsing
// stops at the first argument that is not a flag (or after "--"), and "-h" or
// "-help" prints the flag list. Complaints and the flag list read exactly as
// those tools print them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/base/erro.h"

namespace nuv::bandeiras {

// The value of a repeatable flag: each occurrence appends, in order.
struct Lista {
  std::vector<std::string> valores;
  std::string texto() const;  // the values joined with ","
};

// The text "flag: help requested", which a returning parse gives for -h.
inline constexpr const char* kAjudaPedida = "flag: help requested";

class Conjunto {
 public:
  explicit Conjunto(std::string nome) : nome_(std::move(nome)) {}

  void texto(std::string* destino, const std::string& nome, const std::string& padrao, const std::string& ajuda);
  void inteiro(int64_t* destino, const std::string& nome, int64_t padrao, const std::string& ajuda);
  void booleano(bool* destino, const std::string& nome, bool padrao, const std::string& ajuda);
  void lista(Lista* destino, const std::string& nome, const std::string& ajuda);

  enum class Fim { ok, ajuda, erro };
  // Parses the arguments. On a complaint, prints it and the flag list on
  // `saida_erro` and gives Fim::erro with the complaint in *queixa; on -h or
  // -help prints the flag list and gives Fim::ajuda.
  Fim analisa(const std::vector<std::string>& args, std::string* queixa, std::FILE* saida_erro = stderr);

  // The arguments left after the flags.
  const std::vector<std::string>& restantes() const { return restantes_; }

  void imprimeUso(std::FILE* saida) const;

 private:
  enum class Tipo { texto, inteiro, booleano, lista };
  struct Bandeira {
    Tipo tipo;
    std::string ajuda;
    std::string padrao;  // the default as text
    std::function<bool(const std::string&, std::string*)> define;
  };

  std::string nome_;
  std::map<std::string, Bandeira> bandeiras_;  // sorted by name, as the list prints them
  std::vector<std::string> restantes_;
};

// Parses for the subcommands that stop the process on a malformed flag:
// status 2 after the complaint, status 0 after the help.
void analisaOuSai(Conjunto& c, const std::vector<std::string>& args);

// Parses for the subcommands that report a malformed flag as their error.
Status analisaOuErro(Conjunto& c, const std::vector<std::string>& args);

}  // namespace nuv::bandeiras
