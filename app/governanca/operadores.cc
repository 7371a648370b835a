#include "app/governanca/operadores.h"

namespace nuv {

std::optional<ErroTx> vincularValidador(Estado&, const Corpo& c, int64_t) {
  return erro(6, "tipo desconhecido: %q", c.Tipo);
}

std::optional<ErroTx> retirarCaucao(Estado&, const Corpo& c, int64_t) {
  return erro(6, "tipo desconhecido: %q", c.Tipo);
}

void iniciaRetencaoOperadores(Estado& e, int64_t agora) {
  alteraOnde(
      e.Operadores,
      [&](const std::string& chave, const std::optional<Operador>& op) {
        if (!op || op->UltimaAlturaAtiva <= 0 || op->UltimaAlturaAtiva > e.Altura || op->InicioRetencao != 0)
          return false;
        const int64_t* poder = e.Validadores.busca(chave);
        return !(poder && *poder > 0);
      },
      // A set retention start is never 0, which means "not started".
      [&](const std::string&, std::optional<Operador>& op) { op->InicioRetencao = agora < 2 ? 1 : agora; });
}

Status confereQuorumPioneiros(const Estado&, std::string_view, int64_t) { return sucesso(); }

std::optional<ErroTx> limitePoder(const Estado&, std::string_view, int64_t) { return std::nullopt; }

bool operadorAtivo(const Estado&, std::string_view) { return false; }

std::string EnderecoValidador(std::string_view) { return {}; }

Mapa<std::string> chavesPorEndereco(const Estado&) { return {}; }

}  // namespace nuv
