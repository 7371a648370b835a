/*
 * Runs metered sessions from deposit to refund. abrirSessao takes the deposit from the consumer's
 * balance and copies price, provider and meter into the session; cobrar pays the provider from it
 * against signed receipts, and recarregarSessao adds to it while the session is open. A session
 * moves from "aberta" to "fechando" to "fechada", and the closing window gives the provider time
 * to present the last receipts. prazosGestao takes the final step, returning what is left to the
 * consumer, and later deletes the closed session.
 */
#include "app/mercado/sessoes.h"

#include <algorithm>

#include "app/base/aritmetica.h"
#include "app/base/cripto.h"
#include "app/economia/pioneiros.h"
#include "app/mercado/recursos.h"
#include "app/mercado/reputacao.h"
#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

constexpr int64_t kDia = 86400;

// True when the receipt of the body was signed by the session's meter for
// this network, this session and these units.
bool reciboValido(const Estado& e, const Sessao& s, const Corpo& c) {
  uint8_t chave[32], assinatura[64];
  if (!bytesDeHex(c.ReciboChave, chave, sizeof chave) || !bytesDeHex(c.Recibo, assinatura, sizeof assinatura))
    return false;
  // The key comes from the body itself, so it counts only if its address is the session's meter;
  // without this a provider could sign receipts with a key of its own.
  if (Endereco(chave, sizeof chave) != s.Medidor) return false;
  return verificaEd25519(chave, MensagemRecibo(e.ChainID, s.ID, c.Unidades), assinatura);
}

void credita(Estado& e, std::string_view endereco, uint64_t valor) {
  Conta& c = e.conta(endereco);
  c.Saldo = somaSat(c.Saldo, valor);
}

}  // namespace

Sessao& novaSessao(Estado& e, int64_t agora) {
  ++e.ProxSessao;
  Sessao s;
  s.ID = "s" + std::to_string(e.ProxSessao);
  s.Estado = "aberta";
  s.AbertaEm = agora;
  s.Expira = somaSat(agora, multiplicaSat(e.Params.maxSessaoDias(), kDia));
  const std::string id = s.ID;
  return *e.Sessoes.insere(id, std::move(s));
}

std::optional<ErroTx> abrirSessao(Estado& e, const Corpo& c, int64_t agora) {
  const Recurso* r = busca(e.Recursos, c.Recurso);
  if (!r || r->Expira < agora) return erro(52, "recurso não está registrado (ou o registro venceu)");
  if (r->Dono == c.De) return erro(52, "não abre sessão com o próprio recurso");
  if (r->Visibilidade == "grupo" && !membroDoGrupo(e, r->Grupo, c.De))
    return erro(52, "recurso privado: só membros do grupo %s", r->Grupo);
  const bool interno = duplaInterna(e, r->Dono, c.De);
  if (interno && c.Valor != 0) return erro(52, "sessão da rede própria não aceita depósito");
  const uint64_t preco = precoPara(e, *r, c.De);
  // At a price of 30, a deposit of 29 is refused and 30 accepted. At price 0 the session may open
  // with no deposit.
  if (c.Valor > kPrecoMaximo || (preco != 0 && c.Valor < preco))
    return erro(52, "depósito precisa cobrir ao menos uma unidade");
  if (!c.Medidor.empty() && !EnderecoValido(c.Medidor)) return erro(52, "medidor inválido");
  if (e.Saldo(c.De) < c.Valor) return erro(8, "saldo insuficiente para o depósito");

  if (c.Valor > 0) e.conta(c.De).Saldo -= c.Valor;
  std::string perfil;
  // A price of 0 on a resource that is not in free mode, from an own-wallet pair or a group price
  // of 0, leaves the profile empty.
  if (e.Protocolo == 7 && r->Visibilidade == "publico" && (preco != 0 || r->ModoPreco == "gratis"))
    perfil = r->Perfil;
  Sessao& s = novaSessao(e, agora);
  s.PioneiroPerfil = std::move(perfil);
  s.Interno = interno;
  s.Consumidor = c.De;
  s.Provedor = r->Dono;
  s.Recurso = r->ID;
  s.Unidade = r->Unidade;
  // The price is fixed for the life of the session: later price changes, or joining or leaving the
  // group, do not alter what cobrar charges.
  s.PrecoUnidade = preco;
  // Without a named meter the consumer is the meter and signs the receipts.
  s.Medidor = c.Medidor.empty() ? c.De : c.Medidor;
  s.Deposito = c.Valor;
  Recurso& m = *altera(e.Recursos, c.Recurso);
  m.Sessoes = somaSat(m.Sessoes, uint64_t(1));
  return std::nullopt;
}

std::optional<ErroTx> recarregarSessao(Estado& e, const Corpo& c, int64_t) {
  const Sessao* s = busca(e.Sessoes, c.Sessao);
  if (!s || s->Consumidor != c.De || s->Estado != "aberta")
    return erro(52, "sessão não existe, não é sua ou não está aberta");
  if (s->Interno) return erro(52, "sessão da rede própria não aceita recarga");
  // An overflowing sum comes back empty and is refused below. The cap applies to the unspent
  // deposit plus the top-up, not to all that was ever paid in, because cobrar lowers Deposito.
  const std::optional<uint64_t> total = soma(s->Deposito, c.Valor);
  if (c.Valor == 0 || c.Valor > e.Saldo(c.De) || !total || *total > kPrecoMaximo)
    return erro(8, "valor inválido ou saldo insuficiente");

  e.conta(c.De).Saldo -= c.Valor;
  altera(e.Sessoes, c.Sessao)->Deposito = *total;
  return std::nullopt;
}

std::optional<ErroTx> cobrar(Estado& e, const Corpo& c, int64_t agora) {
  const Sessao* s = busca(e.Sessoes, c.Sessao);
  if (!s || s->Provedor != c.De) return erro(53, "sessão não existe ou você não é o provedor");
  // Charges are still taken during the closing window, and also from an open session past its
  // expiry until maintenance starts closing it.
  if (s->Estado == "fechada" || (s->Estado == "fechando" && s->FechaEm < agora)) return erro(53, "sessão já fechada");
  if (!reciboValido(e, *s, c)) return erro(53, "recibo não foi assinado pelo medidor da sessão");
  // Receipts carry the running total of units, not an increment, so presenting a fully charged one
  // again gains nothing.
  if (c.Unidades <= s->Usado) return erro(53, "recibo não traz uso novo (já cobradas %d unidades)", s->Usado);
  // With 40 units charged, a receipt for 100, price 10 and deposit 500, 60 units are new but the
  // deposit covers 50: the cost is 500 and Usado becomes 90. After a top-up the same receipt can
  // still collect the other 10.
  uint64_t novas = c.Unidades - s->Usado;
  if (s->PrecoUnidade != 0) {
    const uint64_t teto = s->Deposito / s->PrecoUnidade;
    if (teto == 0) return erro(53, "depósito da sessão esgotado");
    novas = std::min(novas, teto);
  }
  // Never above the deposit: the units are capped by it.
  const uint64_t custo = novas * s->PrecoUnidade;

  Sessao& m = *altera(e.Sessoes, c.Sessao);
  // This cannot overflow, since novas is at most c.Unidades minus the old Usado.
  m.Usado += novas;
  m.Deposito -= custo;
  m.Pago += custo;
  m.Cobrancas = somaSat(m.Cobrancas, uint64_t(1));
  m.Ultima = agora;
  credita(e, m.Provedor, custo);
  // Called only for its side effect: the consumer's account exists afterwards even when nothing
  // was paid.
  e.conta(m.Consumidor);
  // Units served at price 0 leave no mark on reputation.
  if (custo != 0) registraPagamento(e, m.Provedor, m.Consumidor, custo);
  // The resource may have been removed or have expired since the session opened; the charge stands
  // without its totals.
  if (Recurso* r = altera(e.Recursos, m.Recurso)) {
    r->Servido = somaSat(r->Servido, novas);
    r->Recebido = somaSat(r->Recebido, custo);
  }
  return std::nullopt;
}

std::optional<ErroTx> fecharSessao(Estado& e, const Corpo& c, int64_t agora) {
  const Sessao* s = busca(e.Sessoes, c.Sessao);
  if (!s || (s->Consumidor != c.De && s->Provedor != c.De)) return erro(54, "sessão não existe ou não é sua");
  if (s->Estado != "aberta") return erro(54, "sessão já está fechando ou fechada");
  comecaFechar(e, *altera(e.Sessoes, c.Sessao), agora);
  return std::nullopt;
}

void comecaFechar(Estado& e, Sessao& s, int64_t agora) {
  s.Estado = "fechando";
  s.FechaEm = somaSat(agora, e.Params.janelaFechamento());
}

bool isentoAbrirSessao(const Estado& e, const Corpo& c) {
  const Recurso* r = busca(e.Recursos, c.Recurso);
  return r && propria(e, r->Dono);
}

bool isentoSessao(const Estado& e, const Corpo& c) {
  const Sessao* s = busca(e.Sessoes, c.Sessao);
  // The sender must also be one of the two parties, so another own wallet gets no exemption.
  return s && propria(e, s->Provedor) && propria(e, s->Consumidor) && (c.De == s->Provedor || c.De == s->Consumidor);
}

std::string MensagemRecibo(std::string_view chainID, std::string_view sessao, uint64_t unidades) {
  // Signer and verifier must build the same bytes: chain "teste", session "s7" and 100 units give
  // "nuv-recibo:teste:s7:100". Changing the format would invalidate receipts already signed but
  // not yet charged.
  std::string m = "nuv-recibo:";
  m += chainID;
  m += ':';
  m += sessao;
  m += ':';
  m += std::to_string(unidades);
  return m;
}

void prazosGestao(Estado& e, int64_t agora) {
  alteraOnde(
      e.Sessoes,
      [&](std::string_view, const std::optional<Sessao>& s) {
        return s && ((s->Estado == "aberta" && s->Expira < agora) || (s->Estado == "fechando" && s->FechaEm < agora));
      },
      [&](std::string_view, std::optional<Sessao>& s) {
        if (s->Estado == "aberta") {
          // Its closing window ends in the future: it cannot close in this pass.
          comecaFechar(e, *s, agora);
          return;
        }
        if (s->Deposito > 0) credita(e, s->Consumidor, s->Deposito);
        else e.conta(s->Consumidor);
        // Cleared after the refund so that the closed record no longer claims money already
        // returned.
        s->Deposito = 0;
        s->Estado = "fechada";
        s->Fim = agora;
        agendaIncentivo(e, *s, agora);
      });
  const int64_t dias = e.Params.DiasAcordoFechado;
  e.Sessoes.apagaSe([&](std::string_view, const std::optional<Sessao>& s) {
    // A closed session stays readable for the configured days. With 30 days and Fim at 1000000, it
    // goes in the first pass after 3592000.
    return s && s->Estado == "fechada" && somaSat(s->Fim, multiplicaSat(dias, kDia)) < agora;
  });
  prazosRecursosGrupos(e, agora);
}

}  // namespace nuv
