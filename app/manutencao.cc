#include "app/manutencao.h"

#include <string_view>

#include "app/aritmetica.h"

namespace nuv {

namespace {

// Deadline routines of the areas that are not built yet. Each one is replaced
// by the call into its own area when that area lands; until then there is
// nothing of theirs in the state to act upon.
void prazosDemandas(Estado&, int64_t) {}
void prazosAcordos(Estado&, int64_t) {}
void prazosGestao(Estado&, int64_t) {}
void limpaDisponibilidade(Estado&, int64_t) {}
void pagaPioneiros(Estado&, int64_t) {}
void prazosCanais(Estado&, int64_t) {}
void prazosPropostas(Estado&, int64_t) {}

constexpr int64_t kDia = 86400;
constexpr int64_t kTrintaDias = 2592000;

// inicio + dias days, stopping at the int64 limits so that a huge stored
// value keeps the object rather than wrapping into the past.
int64_t limite(int64_t inicio, int64_t dias) { return somaSat(inicio, multiplicaSat(dias, kDia)); }

bool umDe(std::string_view v, std::initializer_list<std::string_view> l) {
  for (auto x : l)
    if (v == x) return true;
  return false;
}

// Erases, in ascending key order, every present entry for which apaga holds.
template <class M, class F>
void apagaSe(M& mapa, F apaga) {
  for (auto it = mapa.begin(); it != mapa.end();) {
    if (it->second && apaga(*it->second))
      it = mapa.erase(it);
    else
      ++it;
  }
}

}  // namespace

void iniciaRetencaoOperadores(Estado& e, int64_t agora) {
  for (auto& [chave, op] : e.Operadores) {
    if (!op || op->UltimaAlturaAtiva <= 0 || op->UltimaAlturaAtiva > e.Altura || op->InicioRetencao != 0) continue;
    auto v = e.Validadores.find(chave);
    if (v != e.Validadores.end() && v->second > 0) continue;
    // A set retention start is never 0, which means "not started".
    op->InicioRetencao = agora < 2 ? 1 : agora;
  }
}

void Manutencao(Estado& e, int64_t agora) {
  prazosDemandas(e, agora);
  prazosAcordos(e, agora);
  prazosGestao(e, agora);
  limpaDisponibilidade(e, agora);
  pagaPioneiros(e, agora);
  prazosCanais(e, agora);
  prazosPropostas(e, agora);
  if (e.Protocolo == 8) iniciaRetencaoOperadores(e, agora);
  limpa(e, agora);
}

void limpa(Estado& e, int64_t agora) {
  const int64_t diasFechado = e.Params.DiasAcordoFechado;
  apagaSe(e.Acordos, [&](const Acordo& a) {
    return umDe(a.Estado, {"encerrado", "cancelado", "expirado"}) && limite(a.EncerradoEm, diasFechado) < agora;
  });
  apagaSe(e.Registros, [&](const Registro& r) { return r.Expira > 0 && r.Expira < agora; });
  apagaSe(e.Demandas,
          [&](const Demanda& d) { return d.Estado != "aberta" && limite(d.FimEm, diasFechado) < agora; });
  apagaSe(e.Propostas, [&](const Proposta& p) {
    return umDe(p.Estado, {"rejeitada", "sem_quorum", "aplicada"}) && somaSat(p.FimVotacao, kTrintaDias) < agora &&
           p.Deposito == 0;
  });
  const int64_t diasVazia = e.Params.DiasContaVazia;
  for (auto it = e.Contas.begin(); it != e.Contas.end();) {
    const auto& c = it->second;
    if (c && c->Saldo == 0 && !c->SemVoto && !e.RedePropria.contains(it->first) &&
        limite(c->Ultimo, diasVazia) < agora)
      it = e.Contas.erase(it);
    else
      ++it;
  }
}

}  // namespace nuv
