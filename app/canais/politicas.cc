#include "app/canais/politicas.h"

#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

std::optional<ErroTx> aindaNao(const Corpo& c) { return erro(6, "tipo desconhecido: %q", c.Tipo); }

}  // namespace

std::optional<ErroTx> definirPoliticaApp(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> revogarPoliticaApp(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }

bool isentoDefinirPoliticaApp(const Estado&, const Corpo&) { return false; }

bool isentoRevogarPoliticaApp(const Estado& e, const Corpo& c) {
  const PoliticaApp* p = busca(e.PoliticasApps, c.AppID);
  return p && p->Dono == c.De;
}

Status conferePoliticaApp(const Estado&, std::string_view, const PoliticaApp&) { return sucesso(); }

}  // namespace nuv
