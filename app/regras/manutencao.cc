/*
 * Runs the time-driven work of a block: first the deadline routines of each area in a fixed order,
 * then the deletion of what has outlived its retention. Nothing returns an error, so date
 * arithmetic saturates instead of wrapping. Deletion has to respect the invariants on the state,
 * so it leaves alone proposals that hold money and accounts that other rules need.
 */
#include "app/regras/manutencao.h"

#include <string_view>

#include "app/base/aritmetica.h"
#include "app/canais/canais.h"
#include "app/economia/disponibilidade.h"
#include "app/economia/pioneiros.h"
#include "app/governanca/operadores.h"
#include "app/governanca/propostas.h"
#include "app/mercado/acordos.h"
#include "app/mercado/demandas.h"
#include "app/mercado/sessoes.h"

namespace nuv {

namespace {

constexpr int64_t kDia = 86400;
// Thirty days of 86400 seconds, a fixed retention for proposals; the other retention periods come
// from the parameters.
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
template <class T, class F>
void apagaSe(Mapa<std::optional<T>>& mapa, F apaga) {
  mapa.apagaSe([&](std::string_view, const std::optional<T>& v) { return v && apaga(*v); });
}

}  // namespace

void Manutencao(Estado& e, int64_t agora) {
  prazosDemandas(e, agora);
  prazosAcordos(e, agora);
  prazosGestao(e, agora);
  limpaDisponibilidade(e, agora);
  pagaPioneiros(e, agora);
  prazosCanais(e, agora);
  prazosPropostas(e, agora);
  if (e.Protocolo == 8) iniciaRetencaoOperadores(e, agora);
  // Last, so that it sees the states and balances the deadline routines have just left.
  limpa(e, agora);
}

void limpa(Estado& e, int64_t agora) {
  // An agreement closed at 1000 with 2 days of retention has the limit 173800 and is deleted from
  // 173801 on.
  const int64_t diasFechado = e.Params.DiasAcordoFechado;
  apagaSe(e.Acordos, [&](const Acordo& a) {
    return umDe(a.Estado, {"encerrado", "cancelado", "expirado"}) && limite(a.EncerradoEm, diasFechado) < agora;
  });
  // Expira 0 marks a record that gravar stored for good; without the first test every such record
  // would go at once.
  apagaSe(e.Registros, [&](const Registro& r) { return r.Expira > 0 && r.Expira < agora; });
  apagaSe(e.Demandas,
          [&](const Demanda& d) { return d.Estado != "aberta" && limite(d.FimEm, diasFechado) < agora; });
  // A proposal still holding a deposit stays however old it is, since erasing it would take that
  // money out of the conserved total.
  apagaSe(e.Propostas, [&](const Proposta& p) {
    return umDe(p.Estado, {"rejeitada", "sem_quorum", "aplicada"}) && somaSat(p.FimVotacao, kTrintaDias) < agora &&
           p.Deposito == 0;
  });
  const int64_t diasVazia = e.Params.DiasContaVazia;
  // Inactivity is measured from Ultimo. A SemVoto account stays because its mark would be lost
  // with it, and the sale wallet is required to have one.
  e.Contas.apagaSe([&](std::string_view endereco, const std::optional<Conta>& c) {
    return c && c->Saldo == 0 && !c->SemVoto && !e.RedePropria.contains(endereco) &&
           limite(c->Ultimo, diasVazia) < agora;
  });
}

}  // namespace nuv
