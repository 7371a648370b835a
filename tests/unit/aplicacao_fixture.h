// A real application object over a temporary directory, with the genesis
// and block requests that tests hand it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/aplicacao/aplicacao.h"

namespace nuv::teste::app {

namespace fs = std::filesystem;

constexpr const char* kRede = "nuv-teste-1";
constexpr int64_t kGenese = 1700000000;

// Names a directory after the test and the process id, so parallel processes do not collide. The
// constructor clears leftovers but does not create the directory, which leaves that to the code
// under test. Two live objects with the same name would share it.
class DirTemporario {
 public:
  explicit DirTemporario(const std::string& nome) {
    caminho_ = (fs::temp_directory_path() / ("nuv-app-" + nome + "-" + std::to_string(::getpid()))).string();
    fs::remove_all(caminho_);
  }
  ~DirTemporario() { fs::remove_all(caminho_); }
  const std::string& str() const { return caminho_; }

 private:
  std::string caminho_;
};

// Returns the raw bytes, or an empty string if the file cannot be opened.
inline std::string le(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Has the length of an Ed25519 public key; different n give different keys.
inline std::string chaveValidador(uint8_t n) { return std::string(32, static_cast<char>(n)); }

// The version here and the protocol inside app_state are separate values, so a caller changing one
// usually sets both.
inline motor::PedidoInitChain genese(const std::string& app_state, uint64_t versao = 4, int validadores = 1) {
  motor::PedidoInitChain g;
  g.tempo = {kGenese, 0};
  g.chain_id = kRede;
  g.altura_inicial = 1;
  g.params.tem_versao = true;
  g.params.versao_app = versao;
  for (int i = 0; i < validadores; i++) g.validadores.push_back({"ed25519", chaveValidador(uint8_t(i + 1)), 10});
  g.app_state = app_state;
  return g;
}

// contas is the inside of the object, without braces, and extra must begin with its own comma.
inline std::string appState(const std::string& contas, uint64_t protocolo = 4, const std::string& extra = "") {
  return "{\"contas\":{" + contas + "},\"protocolo\":" + std::to_string(protocolo) + extra + "}";
}

inline motor::PedidoFinalizeBlock bloco(int64_t altura, int64_t tempo, std::vector<std::string> txs = {}) {
  motor::PedidoFinalizeBlock b;
  b.altura = altura;
  b.tempo = {tempo, 0};
  for (auto& t : txs) b.txs.push_back(std::move(t));
  return b;
}

// With protocol 0 an empty directory starts at 4.
inline std::unique_ptr<Aplicacao> nova(const DirTemporario& d, uint64_t protocolo = 0) {
  auto r = NovaProtocolo(d.str(), protocolo);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erro().texto);
  return std::move(r).valor();
}

}  // namespace nuv::teste::app
