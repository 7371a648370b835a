/*
 * Turns a policy's canonical text into a record and keeps one record per AppID in e.PoliticasApps.
 * lePoliticaApp does the format checks for the other functions; definirPoliticaApp adds the checks
 * against the state and replaces the record, while revogarPoliticaApp only marks it. Because a
 * record keeps its own text, conferePoliticaApp can derive the fields again and compare them.
 */
#include "app/canais/politicas.h"

#include "app/canais/textos.h"
#include "app/nucleo/admissao.h"

namespace nuv {

Resultado<PoliticaApp> lePoliticaApp(std::string_view texto, std::string* rede, std::string* dominio) {
  auto a = arrayCanal(texto, 10, "nuv-politica-app-v1");
  if (!a) return a.erro();
  const auto& el = a.valor();
  if (!tokenCanal(el[1]) || !hexMinusculo(el[2], 32) || !hexMinusculo(el[3], 32) || !EnderecoValido(el[4]) ||
      !hexMinusculo(el[6], 32) || !hexMinusculo(el[7], 32))
    return Erro{"identidade/hash/chave da política inválidos"};
  auto v = numeroCanal(el[5]), i = numeroCanal(el[8]), x = numeroCanal(el[9]);
  // Versions start at 1 and the period cannot be empty. The int64_t casts below cannot overflow,
  // since numeroCanal accepts at most 16 digits.
  if (!v || !i || !x || v.valor() < 1 || i.valor() >= x.valor()) return Erro{"versão/prazos de política inválidos"};
  PoliticaApp p;
  p.AppID = el[3];
  p.Dono = el[4];
  p.Versao = v.valor();
  p.ManifestHash = el[6];
  p.ChaveDelegada = el[7];
  p.Inicio = int64_t(i.valor());
  p.Expira = int64_t(x.valor());
  p.Hash = hashTextoCanal(texto);
  p.Texto = std::string(texto);
  if (rede) *rede = el[1];
  if (dominio) *dominio = el[2];
  return p;
}

std::optional<ErroTx> definirPoliticaApp(Estado& e, const Corpo& c, int64_t agora) {
  std::string rede, dominio;
  auto r = lePoliticaApp(c.PoliticaApp, &rede, &dominio);
  if (!r) return erro(64, "política: %v", r.erro().texto);
  PoliticaApp& p = r.valor();
  if (rede != e.ChainID || dominio != e.DominioCanais || p.Dono != c.De || agora >= p.Expira)
    return erro(64, "rede/domínio/dono/validade da política inválidos");
  const PoliticaApp* atual = busca(e.PoliticasApps, p.AppID);
  if (atual && atual->Dono != c.De) return erro(64, "dono da aplicação é imutável");
  const uint64_t anterior = atual ? atual->Versao : 0;
  // With version 3 stored only 4 is accepted, and with none stored only 1. A revoked version
  // counts too, so its owner replaces it with the next number. The first test keeps anterior + 1
  // within kLimiteCanal.
  if (anterior >= kLimiteCanal || p.Versao != anterior + 1)
    return erro(64, "versão da política precisa ser exatamente %d", anterior + 1);
  // The key is copied first because p, which holds it, is moved in the same call.
  std::string id = p.AppID;
  e.PoliticasApps.insere(id, std::move(p));
  return std::nullopt;
}

std::optional<ErroTx> revogarPoliticaApp(Estado& e, const Corpo& c, int64_t agora) {
  auto v = numeroCanal(c.PoliticaVersao);
  const PoliticaApp* p = busca(e.PoliticasApps, c.AppID);
  if (!v || !p || p->Dono != c.De || p->Versao != v.valor())
    return erro(65, "dono/versão esperada da política não conferem");
  // Revoking again succeeds and keeps the first RevogadaEm.
  if (p->Revogada) return std::nullopt;
  PoliticaApp& m = *e.PoliticasApps.altera(c.AppID);
  m.Revogada = true;
  m.RevogadaEm = agora;
  return std::nullopt;
}

// Version, chain, domain and expiry are left to definirPoliticaApp, so true does not promise
// acceptance.
bool isentoDefinirPoliticaApp(const Estado& e, const Corpo& c) {
  auto r = lePoliticaApp(c.PoliticaApp);
  if (!r || r.valor().Dono != c.De) return false;
  const PoliticaApp* atual = busca(e.PoliticasApps, r.valor().AppID);
  return !atual || atual->Dono == c.De;
}

bool isentoRevogarPoliticaApp(const Estado& e, const Corpo& c) {
  const PoliticaApp* p = busca(e.PoliticasApps, c.AppID);
  return p && p->Dono == c.De;
}

Status conferePoliticaApp(const Estado& e, std::string_view chave, const PoliticaApp& p) {
  std::string rede, dominio;
  auto r = lePoliticaApp(p.Texto, &rede, &dominio);
  if (!r) return r.erro();
  const PoliticaApp& t = r.valor();
  if (chave != p.AppID || p.AppID != t.AppID || p.Dono != t.Dono || p.Versao != t.Versao ||
      p.ManifestHash != t.ManifestHash || p.ChaveDelegada != t.ChaveDelegada || p.Inicio != t.Inicio ||
      p.Expira != t.Expira || p.Hash != t.Hash || rede != e.ChainID || dominio != e.DominioCanais)
    return Erro{"política diverge do texto canônico"};
  // An active policy must hold 0 in RevogadaEm; a revoked one needs a time from 1 to e.Tempo.
  if (p.Revogada ? (p.RevogadaEm <= 0 || p.RevogadaEm > e.Tempo) : p.RevogadaEm != 0)
    return Erro{"tombstone de política inválido"};
  return sucesso();
}

}  // namespace nuv
