/*
 * Runs auctions in which providers bid to serve a buyer's demand. Opening a demand debits the
 * buyer and parks the money in Deposito; cobrir records bids up to the price ceiling without
 * holding anything from the bidder. Once FechaEm has passed, prazosDemandas ranks the bids with
 * ordenaLances and turns the demand into an agreement or, for usage demands, into sessions,
 * refunding the buyer when no bid fits. The bids stay on the closed demand, and trocarProvedor
 * draws on them to move an open session to another provider.
 */
#include "app/mercado/demandas.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/base/aritmetica.h"
#include "app/base/padroes.h"
#include "app/mercado/acordos.h"
#include "app/mercado/recursos.h"
#include "app/mercado/reputacao.h"
#include "app/mercado/sessoes.h"
#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

constexpr int64_t kMaxEtapas = 1000;
constexpr int64_t kLeilaoMin = 30, kLeilaoMax = 3600;
constexpr int64_t kPrazoMin = 30, kPrazoMax = 7776000;
constexpr size_t kMaxLances = 50;

bool dentro(int64_t v, int64_t min, int64_t max) { return v >= min && v <= max; }

void credita(Estado& e, std::string_view endereco, uint64_t valor) {
  Conta& c = e.conta(endereco);
  c.Saldo = somaSat(c.Saldo, valor);
}

// Fills what both kinds of demand share. It debits nothing: the caller has already taken deposito
// from the buyer. PrecoMax is a price per stage or per unit, depending on the kind.
Demanda novaDemanda(Estado& e, const Corpo& c, uint64_t deposito, int64_t agora) {
  Demanda d;
  d.ID = "d" + std::to_string(e.ProxDemanda);
  ++e.ProxDemanda;
  d.Comprador = c.De;
  d.Perfil = c.Perfil;
  d.Recurso = c.Recurso;
  d.Descricao = c.Descricao;
  d.PrecoMax = c.PrecoEtapa;
  d.PontosMin = c.PontosMin;
  d.Deposito = deposito;
  d.CriadaEm = agora;
  d.FechaEm = somaSat(agora, c.LeilaoSeg);
  d.Lances.cria();
  d.Estado = "aberta";
  return d;
}

void guarda(Estado& e, Demanda d) {
  const std::string id = d.ID;
  e.Demandas.insere(id, std::move(d));
}

std::optional<ErroTx> demandarUso(Estado& e, const Corpo& c, int64_t agora) {
  if (!unidades().contains(c.Unidade)) return erro(40, "unidade: kb, consulta ou minuto");
  if (c.PrecoEtapa > kPrecoMaximo) return erro(40, "preço máximo por unidade inválido");
  // A ceiling of 0 asks for free use and may come with no deposit; a ceiling of 5 needs a deposit
  // of at least 5.
  if (c.Valor > kPrecoMaximo || (c.PrecoEtapa != 0 && c.Valor < c.PrecoEtapa))
    return erro(40, "o depósito precisa cobrir ao menos uma unidade");
  if (!c.Criterio.empty() && c.Criterio != "preco" && c.Criterio != "nota") return erro(40, "critério: preco ou nota");
  // 0 passes and counts as one server, since fechaDemandaUso raises it to 1.
  if (!dentro(c.Quantos, 0, 3)) return erro(40, "de 1 a 3 servidores");
  if (!dentro(c.LeilaoSeg, kLeilaoMin, kLeilaoMax)) return erro(40, "janela de lances de 30 s a 1 hora");
  if (!dentro(c.PontosMin, 0, 100)) return erro(40, "pontuação mínima de 0 a 100");
  if (!c.Medidor.empty() && !EnderecoValido(c.Medidor)) return erro(40, "medidor inválido");
  if (e.Saldo(c.De) < c.Valor) return erro(8, "saldo insuficiente para o depósito (%d)", c.Valor);

  if (c.Valor > 0) e.conta(c.De).Saldo -= c.Valor;
  Demanda d = novaDemanda(e, c, c.Valor, agora);
  d.Modo = "uso";
  d.Unidade = c.Unidade;
  d.Medidor = c.Medidor.empty() ? c.De : c.Medidor;
  if (c.Criterio == "nota") d.Criterio = "nota";
  if (c.Quantos > 1) d.Quantos = c.Quantos;
  guarda(e, std::move(d));
  return std::nullopt;
}

// A session of a usage demand on the bid's resource, at the bid's price.
const Sessao& novaSessaoDeDemanda(Estado& e, const Demanda& d, uint64_t deposito, int64_t agora, const Lance& l) {
  // Touches no balance: deposito must already have left the buyer's account or belong to the
  // demand being closed.
  Sessao& s = novaSessao(e, agora);
  s.Consumidor = d.Comprador;
  s.Provedor = l.Provedor;
  s.Recurso = l.Recurso;
  s.PrecoUnidade = l.Preco;
  s.Medidor = d.Medidor;
  s.Deposito = deposito;
  s.Demanda = d.ID;
  if (Recurso* r = altera(e.Recursos, l.Recurso)) {
    s.Unidade = r->Unidade;
    r->Sessoes = somaSat(r->Sessoes, uint64_t(1));
  }
  return s;
}

void fechaDemandaPeriodo(Estado& e, Demanda& d, const std::vector<Lance>& lances, int64_t agora) {
  // Bids and stage counts outside what the handlers accept (a state put
  // together by hand) never win: closing must keep the money exact.
  const bool etapasValidas = d.Etapas >= 1 && d.Etapas <= kMaxEtapas;
  // The bids arrive ranked, so the first one that passes the tests wins.
  const Lance* vencedor = nullptr;
  for (const Lance& l : lances) {
    if (!etapasValidas) break;
    const std::optional<uint64_t> total = multiplica(l.Preco, uint64_t(d.Etapas));
    if (!total || *total > d.Deposito || l.Preco == 0 || duplaInterna(e, l.Provedor, d.Comprador)) continue;
    const Conta* c = e.contaSe(l.Provedor);
    // Checked again because cobrir held nothing, and the bidder may have spent the money since.
    if (c && c->Saldo >= d.CaucaoMin) {
      vencedor = &l;
      break;
    }
  }
  if (!vencedor) {
    credita(e, d.Comprador, d.Deposito);
    d.Deposito = 0;
    d.Estado = "sem_oferta";
    return;
  }
  const uint64_t total = vencedor->Preco * uint64_t(d.Etapas);
  // The deposit covers the ceiling price, and the winner may be cheaper. With 10 stages at a
  // ceiling of 5 the buyer locked 50; a bid of 4 makes total 40 and returns 10. The loop already
  // passed over totals above Deposito, so the subtraction cannot wrap.
  credita(e, d.Comprador, d.Deposito - total);
  e.conta(vencedor->Provedor).Saldo -= d.CaucaoMin;

  Acordo a;
  a.ID = novoAcordo(e);
  a.Comprador = d.Comprador;
  a.Provedor = vencedor->Provedor;
  a.Oferta = vencedor->Oferta;
  a.Recurso = d.Perfil + ":" + vencedor->Recurso;
  a.Unidade = "demanda " + d.ID;
  a.PrecoEtapa = vencedor->Preco;
  // The agreement is born accepted: the bond is held at once, and the first stage's clock starts
  // below without a call to aceitarAcordo.
  a.Caucao = a.CaucaoPresa = d.CaucaoMin;
  a.Deposito = total;
  a.Estado = "ativo";
  a.CriadoEm = a.AceiteAte = a.AtivadoEm = agora;
  a.PrazoEtapa = d.PrazoEtapa;
  a.Janela = d.Janela;
  a.Silencio = d.Silencio;
  a.Etapas.cria();
  a.Etapas.resize(size_t(d.Etapas));
  for (Etapa& et : a.Etapas) et.Estado = "pendente";
  a.Etapas[0].Limite = somaSat(agora, d.PrazoEtapa);
  d.Acordo = a.ID;
  const std::string id = a.ID;
  e.Acordos.insere(id, std::move(a));
  // The money now sits in the agreement and the refund, so it must not be counted here as well.
  d.Deposito = 0;
  d.Estado = "coberta";
}

void fechaDemandaUso(Estado& e, Demanda& d, const std::vector<Lance>& lances, int64_t agora) {
  const size_t cota = size_t(std::max<int64_t>(d.Quantos, 1));
  std::vector<const Lance*> vencedores;
  for (const Lance& l : lances) {
    if (vencedores.size() >= cota) break;
    // recursoServe returns a refusal, so an empty result means the bid fits. It is asked again
    // because the resource may have expired since the bid.
    if (!recursoServe(e, d, l.Provedor, l.Recurso, agora) && !duplaInterna(e, l.Provedor, d.Comprador))
      vencedores.push_back(&l);
  }
  if (vencedores.empty()) {
    credita(e, d.Comprador, d.Deposito);
    d.Deposito = 0;
    d.Estado = "sem_oferta";
    return;
  }
  const uint64_t k = vencedores.size();
  // Splits without losing a unit: 100 among 3 gives 33 each with 1 left over, so the first session
  // gets 34. The early return above keeps k from being 0.
  const uint64_t parte = d.Deposito / k, resto = d.Deposito % k;
  for (size_t i = 0; i < vencedores.size(); ++i) {
    const Sessao& s = novaSessaoDeDemanda(e, d, i == 0 ? parte + resto : parte, agora, *vencedores[i]);
    if (i == 0) d.Sessao = s.ID;
    // Sessoes is filled when there are several winners, and then includes the first; a single
    // winner is kept in Sessao alone. trocarProvedor relies on this.
    if (k > 1) {
      d.Sessoes.cria();
      d.Sessoes.push_back(s.ID);
    }
  }
  d.Deposito = 0;
  d.Estado = "coberta";
}

}  // namespace

// Returns the refusal, or nothing when the resource can serve the demand. Bidding, closing and
// swapping providers share this test, so they agree on what fits. Group membership is checked for
// the buyer, not the bidder.
std::optional<ErroTx> recursoServe(const Estado& e, const Demanda& d, std::string_view provedor,
                                   std::string_view recurso, int64_t agora) {
  const Recurso* r = busca(e.Recursos, recurso);
  if (!r || r->Dono != provedor || r->Expira < agora)
    return erro(41, "lance precisa de um recurso SEU registrado na cadeia");
  if (r->Perfil != d.Perfil || r->Unidade != d.Unidade)
    return erro(41, "o recurso não é do tipo pedido (%s, por %s)", d.Perfil, d.Unidade);
  if (!d.Recurso.empty() && d.Recurso != recurso) return erro(41, "a demanda pede o recurso %s", d.Recurso);
  if (r->Visibilidade == "grupo" && !membroDoGrupo(e, r->Grupo, d.Comprador))
    return erro(41, "recurso privado: quem pediu não é membro do grupo %s", r->Grupo);
  return std::nullopt;
}

// Sorts pointers but returns copies, so the caller can change the demand while it uses the
// ranking.
std::vector<Lance> ordenaLances(const Estado& e, const Demanda& d) {
  struct Chave {
    uint64_t chave;
    const Lance* lance;
  };
  std::vector<Chave> v;
  v.reserve(d.Lances.size());
  const bool nota = d.Criterio == "nota";
  for (const Lance& l : d.Lances) {
    // Points never pass 99, so the weight is at least 51 and the key at most
    // 150 × 10^15; saturation only guards a price from a hand-made state.
    const uint64_t peso = nota ? 150 - std::min<uint64_t>(PontosProvedor(e, l.Provedor), 150) : 1;
    // The lowest key ranks first. Under "nota", 90 points at price 10 gives 60 × 10 = 600 and
    // beats 50 points at price 7, which gives 100 × 7 = 700. Otherwise the weight is 1 and the
    // cheaper bid leads.
    v.push_back({multiplicaSat(peso, l.Preco), &l});
  }
  std::stable_sort(v.begin(), v.end(), [](const Chave& a, const Chave& b) {
    if (a.chave != b.chave) return a.chave < b.chave;
    // Equal keys go to the older bid, then to the lower address, so the order does not depend on
    // how the bids are stored.
    if (a.lance->Em != b.lance->Em) return a.lance->Em < b.lance->Em;
    return a.lance->Provedor < b.lance->Provedor;
  });
  std::vector<Lance> r;
  r.reserve(v.size());
  for (const Chave& c : v) r.push_back(*c.lance);
  return r;
}

std::optional<ErroTx> demandar(Estado& e, const Corpo& c, int64_t agora) {
  if (!casa(rePerfil(), c.Perfil)) return erro(40, "perfil no formato tipo/versão (ex.: arquivos/1)");
  if (c.Modo == "uso") return demandarUso(e, c, agora);
  if (!c.Modo.empty() && c.Modo != "periodo") return erro(40, "modo: uso ou periodo");
  if (!dentro(c.NumEtapas, 1, kMaxEtapas) || c.PrecoEtapa < 1 || c.PrecoEtapa > kPrecoMaximo ||
      c.Caucao > kPrecoMaximo)
    return erro(40, "preço máximo, períodos ou caução inválidos");
  if (!dentro(c.LeilaoSeg, kLeilaoMin, kLeilaoMax)) return erro(40, "janela de lances de 30 s a 1 hora");
  if (!dentro(c.PrazoEtapaSeg, kPrazoMin, kPrazoMax) || !dentro(c.JanelaSeg, kPrazoMin, kPrazoMax))
    return erro(40, "prazos fora dos limites");
  if (c.Silencio != "devolve" && c.Silencio != "paga") return erro(40, "silencio deve ser \"devolve\" ou \"paga\"");
  if (!dentro(c.PontosMin, 0, 100)) return erro(40, "pontuação mínima de 0 a 100");
  // Covers all stages at the ceiling price, so a bid within the ceiling is already funded;
  // fechaDemandaPeriodo returns what is left over.
  const std::optional<uint64_t> deposito = multiplica(uint64_t(c.NumEtapas), c.PrecoEtapa);
  if (!deposito || *deposito > kPrecoMaximo) return erro(40, "valor total grande demais");
  if (e.Saldo(c.De) < *deposito) return erro(8, "saldo insuficiente para o depósito (%d)", *deposito);

  e.conta(c.De).Saldo -= *deposito;
  Demanda d = novaDemanda(e, c, *deposito, agora);
  d.Etapas = c.NumEtapas;
  d.CaucaoMin = c.Caucao;
  d.PrazoEtapa = c.PrazoEtapaSeg;
  d.Janela = c.JanelaSeg;
  d.Silencio = c.Silencio;
  guarda(e, std::move(d));
  return std::nullopt;
}

std::optional<ErroTx> cobrir(Estado& e, const Corpo& c, int64_t agora) {
  const Demanda* d = busca(e.Demandas, c.Demanda);
  if (d && propria(e, c.De) && propria(e, d->Comprador))
    return erro(40, "rede própria usa sessões diretas gratuitas; demandas pagas são para terceiros");
  // Bids are still taken in the second FechaEm itself; prazosDemandas closes from the next one on,
  // so the two do not overlap.
  if (!d || d->Estado != "aberta" || d->FechaEm < agora) return erro(41, "demanda não está aberta para lances");
  if (c.De == d->Comprador) return erro(41, "quem pediu não cobre a própria demanda");
  const bool uso = d->Modo == "uso";
  if (c.PrecoEtapa > d->PrecoMax || (!uso && c.PrecoEtapa == 0))
    return erro(41, "lance acima do preço máximo (%d)", d->PrecoMax);
  if (uso) {
    if (auto r = recursoServe(e, *d, c.De, c.Recurso, agora)) return r;
    const Recurso& r = *busca(e.Recursos, c.Recurso);
    // A zero price is accepted in a usage bid when the resource already costs this buyer nothing.
    if (c.PrecoEtapa == 0 && precoPara(e, r, d->Comprador) != 0)
      return erro(41, "lance zero só com recurso grátis para quem pediu");
    if (r.ModoPreco == "mercado" && c.PrecoEtapa < r.PrecoMinimo)
      return erro(41, "lance abaixo do preço mínimo do próprio recurso (%d)", r.PrecoMinimo);
  } else if (c.Oferta.empty() || c.Recurso.empty() || (!d->Recurso.empty() && c.Recurso != d->Recurso)) {
    return erro(41, "informe a oferta e o recurso que atendem a demanda");
  }
  if (e.Saldo(c.De) < d->CaucaoMin) return erro(8, "saldo insuficiente para a caução (%d)", d->CaucaoMin);
  const uint64_t pontos = PontosProvedor(e, c.De);
  if (pontos < uint64_t(d->PontosMin))
    return erro(41, "pontuação de provedor %d abaixo do mínimo pedido (%d)", pontos, d->PontosMin);
  auto existente = std::find_if(d->Lances.begin(), d->Lances.end(), [&](const Lance& l) { return l.Provedor == c.De; });
  // A provider holds one bid and a new one replaces it, so the limit applies to newcomers alone.
  if (existente == d->Lances.end() && d->Lances.size() >= kMaxLances) return erro(41, "demanda já tem 50 lances");

  // Kept as an index because the iterator belongs to the const view, while the write goes through
  // what altera returns. For a newcomer it equals the size, which leads to push_back.
  const size_t pos = size_t(existente - d->Lances.begin());
  Demanda& m = *altera(e.Demandas, c.Demanda);
  // Replacing a bid renews Em, so it loses its place among equal keys.
  Lance l{.Provedor = c.De, .Preco = c.PrecoEtapa, .Oferta = c.Oferta, .Recurso = c.Recurso, .Em = agora};
  m.Lances.cria();
  if (pos < m.Lances.size())
    m.Lances[pos] = std::move(l);
  else
    m.Lances.push_back(std::move(l));
  return std::nullopt;
}

std::optional<ErroTx> cancelarDemanda(Estado& e, const Corpo& c, int64_t agora) {
  const Demanda* d = busca(e.Demandas, c.Demanda);
  if (!d || d->Comprador != c.De) return erro(41, "demanda não existe ou não é sua");
  if (d->Estado != "aberta" || !d->Lances.empty()) return erro(41, "só dá para cancelar uma demanda aberta e sem lances");
  Demanda& m = *altera(e.Demandas, c.Demanda);
  credita(e, m.Comprador, m.Deposito);
  m.Deposito = 0;
  m.Estado = "cancelada";
  // limpa counts from FimEm to decide when a demand that is no longer open is erased.
  m.FimEm = agora;
  return std::nullopt;
}

// Puts the current session into closing and opens another on the best remaining bid. Valor is new
// money from the buyer's balance, not the old session's deposit.
std::optional<ErroTx> trocarProvedor(Estado& e, const Corpo& c, int64_t agora) {
  const Sessao* s = busca(e.Sessoes, c.Sessao);
  if (!s || s->Consumidor != c.De || s->Estado != "aberta" || s->Demanda.empty())
    return erro(55, "só dá para trocar uma sessão aberta sua que nasceu de uma demanda");
  const Demanda* d = busca(e.Demandas, s->Demanda);
  if (!d) return erro(55, "a demanda desta sessão já saiu da memória");

  // Leaves out the current provider and those of the demand's other sessions still in the state,
  // so that a swap does not lead back to one already used.
  std::vector<std::string> excluidos{s->Provedor};
  auto exclui = [&](const std::string& id) {
    if (const Sessao* o = busca(e.Sessoes, id)) excluidos.push_back(o->Provedor);
  };
  if (!d->Sessao.empty()) exclui(d->Sessao);
  for (const std::string& id : d->Sessoes) exclui(id);
  // Ranked again with the points of this moment, so under "nota" the order may differ from the one
  // at closing.
  const std::vector<Lance> lances = ordenaLances(e, *d);
  const Lance* escolhido = nullptr;
  for (const Lance& l : lances) {
    if (std::find(excluidos.begin(), excluidos.end(), l.Provedor) != excluidos.end()) continue;
    if (recursoServe(e, *d, l.Provedor, l.Recurso, agora)) continue;
    escolhido = &l;
    break;
  }
  if (!escolhido) return erro(55, "não há outro lance válido nesta demanda");
  if (c.Valor > kPrecoMaximo || (escolhido->Preco != 0 && c.Valor < escolhido->Preco))
    return erro(55, "o depósito da nova sessão precisa cobrir ao menos uma unidade (%d)", escolhido->Preco);
  if (e.Saldo(c.De) < c.Valor) return erro(8, "saldo insuficiente para o depósito");

  if (c.Valor > 0) e.conta(c.De).Saldo -= c.Valor;
  comecaFechar(e, *altera(e.Sessoes, c.Sessao), agora);
  const std::string id = d->ID;
  const Sessao& nova = novaSessaoDeDemanda(e, *d, c.Valor, agora, *escolhido);
  Demanda& m = *altera(e.Demandas, id);
  m.Sessoes.cria();
  // A demand closed with one winner has that session in Sessao alone, so it goes into the list
  // first, followed by its replacement. On the next swap the list is no longer empty and simply
  // grows.
  if (m.Sessoes.empty()) m.Sessoes.push_back(m.Sessao);
  m.Sessoes.push_back(nova.ID);
  return std::nullopt;
}

bool isentoCobrir(const Estado& e, const Corpo& c) {
  const Demanda* d = busca(e.Demandas, c.Demanda);
  // A demand that is not found gives false.
  return d && propria(e, d->Comprador);
}

void prazosDemandas(Estado& e, int64_t agora) {
  alteraOnde(
      e.Demandas,
      [&](std::string_view, const std::optional<Demanda>& d) {
        return d && d->Estado == "aberta" && d->FechaEm < agora;
      },
      [&](std::string_view, std::optional<Demanda>& d) {
        const std::vector<Lance> lances = ordenaLances(e, *d);
        d->FimEm = agora;
        // Anything but "uso", the empty mode included, is closed as a period demand.
        if (d->Modo == "uso")
          fechaDemandaUso(e, *d, lances, agora);
        else
          fechaDemandaPeriodo(e, *d, lances, agora);
      });
}

}  // namespace nuv
