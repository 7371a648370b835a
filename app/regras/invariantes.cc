/*
 * Walks the whole state without changing it and returns the first broken rule. Protocol, economy
 * and channel rules come first, then the checks for null entries, and last the sum of all money
 * against the amount issued. The order matters: loops that dereference map entries rely on an
 * earlier null check, and the session rules rely on the own-wallet marks having been checked. The
 * per-record money rules run inside the summing pass, so a faulty agreement or session is named
 * before a general mismatch is reported.
 */
#include "app/regras/invariantes.h"

#include <string>

#include "app/base/aritmetica.h"
#include "app/canais/canais.h"
#include "app/canais/politicas.h"
#include "app/economia/genese.h"
#include "app/economia/pioneiros.h"
#include "app/governanca/apuracao.h"
#include "app/base/padroes.h"
#include "app/economia/protocolo.h"

namespace nuv {

namespace {

using u128 = unsigned __int128;

// Protocols 5 to 8 share the governance limits and the proposal tally checked below.
bool protocoloPiloto(uint64_t p) { return p >= 5 && p <= 8; }

// Upper-case digits fail, so a digest has just one accepted spelling.
bool hexMinusculo64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Protocol 4 passes with no further test, 5 to 8 must meet every limit below, and any other number
// is refused. VersaoSha may be empty, but VersaoMinima must match its pattern.
Status confereProtocolo(const Estado& e) {
  if (e.Protocolo == 4) return sucesso();
  if (!protocoloPiloto(e.Protocolo))
    return Erro{Formata("protocolo de estado %d incompatível; migração automática não permitida", e.Protocolo)};
  if (auto s = ConfereProtocoloGenese(e.ChainID, e.Protocolo, e.Protocolo); !s) return s;
  if (!casa(reVersao(), e.VersaoMinima) || (!e.VersaoSha.empty() && !casa(reSha(), e.VersaoSha)))
    return Erro{"piso de versão do piloto inválido"};
  const Parametros& p = e.Params;
  // 2592000 seconds is 30 days of 86400; a delay of zero is refused.
  if (p.AtrasoSeg < 1 || p.AtrasoSeg > 2592000) return Erro{"o piloto exige atraso positivo de até 30 dias"};
  // Thresholds are in ten-thousandths: 500 is 5%, and an approval of 5001 is the least that
  // exceeds half. Protocol 8 alone may set the quorum down to 0.
  const int64_t quorumMin = e.Protocolo == 8 ? 0 : 500;
  if (p.QuorumBP < quorumMin || p.QuorumBP > 10000 || p.AprovacaoBP < 5001 || p.AprovacaoBP > 10000)
    return Erro{"limiares de governança do piloto inválidos"};
  return sucesso();
}

// Applies to protocols 7 and 8 only. The sale wallet must exist as an account and carry SemVoto,
// so deleting that account breaks the state as surely as letting it vote.
Status confereCarteiraVenda(const Estado& e) {
  if (e.Protocolo != 7 && e.Protocolo != 8) return sucesso();
  std::string_view venda;
  if (e.Economia && e.Economia->Pioneiros) venda = e.Economia->Pioneiros->CarteiraVenda;
  auto it = e.Contas.find(venda);
  if (it == e.Contas.end() || !it->second || !it->second->SemVoto)
    return Erro{"o estoque reservado para venda não pode votar"};
  // Dividing before multiplying keeps the product within 64 bits, at the price of rounding down: a
  // Teto of 1050 gives 10 * 40 = 400, not 420.
  const uint64_t teto = e.Economia ? e.Economia->Teto : 0;
  if (e.Protocolo == 8 && it->second->Saldo < teto / 100 * 40)
    return Erro{"o estoque de venda permanece bloqueado até uma versão com liquidação verificada"};
  return sucesso();
}

Status confereCanais(const Estado& e) {
  // Both maps are tested for null entries first, because the loops below dereference each value
  // without looking.
  if (auto s = confereNaoNulos("regras_canais", e.RegrasCanais); !s) return s;
  if (auto s = confereNaoNulos("canais", e.Canais); !s) return s;
  for (const auto& [k, r] : e.RegrasCanais) {
    // The map key repeats a field of the record. If they differed, a lookup by key would return a
    // record that names something else.
    if (r->Recurso != k) return Erro{"chave da regra diverge"};
    if (auto s = confereRegraCanal(e, *r); !s) return s;
  }
  for (const auto& [k, c] : e.Canais) {
    if (c->ID != k) return Erro{"chave do canal diverge"};
    if (auto s = confereCanal(e, *c); !s) return s;
  }
  return sucesso();
}

// The running total of the money in the state; mais fails on overflow.
class Total {
 public:
  // On overflow the total stays as it was and the caller must stop; a wrapped sum could match the
  // issue by accident.
  [[nodiscard]] bool mais(uint64_t v) {
    auto r = soma(valor_, v);
    if (!r) return false;
    valor_ = *r;
    return true;
  }
  uint64_t valor() const { return valor_; }

 private:
  uint64_t valor_ = 0;
};

Erro estouro() { return Erro{"estouro na soma"}; }

// Ties an agreement's amounts to its stages. At 10 a stage with three stages, one "paga" and one
// "falhou", Pago is 10, Devolvido is 10 and Deposito must be the remaining 10.
Status confereAcordo(const Estado& e, std::string_view id, const Acordo& a) {
  if (e.RedePropria.contains(a.Provedor) && e.RedePropria.contains(a.Comprador))
    return Erro{Formata("acordo %s interno deve usar sessão gratuita", id)};
  // Exact in 128 bits: a product or sum out of range is a mismatch, not a wrap.
  u128 devido = u128(a.PrecoEtapa) * a.Etapas.size();
  if (devido != u128(a.Pago) + a.Devolvido + a.Deposito)
    return Erro{Formata("acordo %s: pago %d + devolvido %d + preso %d != %d", id, a.Pago, a.Devolvido, a.Deposito,
                        uint64_t(devido))};
  if (a.Multa > a.Caucao) return Erro{Formata("acordo %s: multa maior que a caução", id)};
  uint64_t pagas = 0, devolvidas = 0;
  for (const Etapa& et : a.Etapas) {
    // A stage in any other state joins neither count, so by the two equations its price must still
    // sit in Deposito.
    if (et.Estado == "paga")
      ++pagas;
    else if (et.Estado == "falhou" || et.Estado == "devolvida" || et.Estado == "contestada")
      ++devolvidas;
  }
  if (u128(a.PrecoEtapa) * pagas != a.Pago || u128(a.PrecoEtapa) * devolvidas != a.Devolvido)
    return Erro{Formata("acordo %s: etapas não batem com pago/devolvido", id)};
  // Once closed, an agreement may be deleted by limpa, and money left inside would vanish with it.
  if ((a.Estado == "encerrado" || a.Estado == "cancelado" || a.Estado == "expirado") &&
      (a.Deposito != 0 || a.CaucaoPresa != 0))
    return Erro{Formata("acordo %s fechado com dinheiro preso", id)};
  return sucesso();
}

// Protocols 5 to 8 have their tally checked against the state; under protocol 4 a proposal must
// carry no trace of that tally.
Status confereProposta(const Estado& e, std::string_view id, const Proposta& p) {
  if (protocoloPiloto(e.Protocolo)) return confereApuracaoCreditos(e, p);
  if (p.ApuracaoCreditos || !p.VotosValidadores.empty())
    return Erro{Formata("proposta %s: apuração do piloto fora de seu protocolo", id)};
  return sucesso();
}

Status confereSessao(const Estado& e, std::string_view id, const Sessao& s) {
  // Interno must agree with the facts both ways: set when both parties are own wallets, clear
  // otherwise. An internal session has zero price, deposit and payment.
  const bool interna = e.RedePropria.contains(s.Provedor) && e.RedePropria.contains(s.Consumidor);
  if (s.Interno != interna || (s.Interno && (s.PrecoUnidade != 0 || s.Deposito != 0 || s.Pago != 0)))
    return Erro{Formata("sessão %s viola a gratuidade da rede própria", id)};
  if (s.Estado == "fechada" && s.Deposito != 0) return Erro{Formata("sessão %s fechada com dinheiro preso", id)};
  // Widened to 128 bits before multiplying. Four units used at a price of 5 must show exactly 20
  // paid.
  if (u128(s.Usado) * s.PrecoUnidade != s.Pago)
    return Erro{Formata("sessão %s: pago %d != usado %d × preço %d", id, s.Pago, s.Usado, s.PrecoUnidade)};
  return sucesso();
}

// Every unit issued must sit in exactly one place.
Status confereMoeda(const Estado& e) {
  // Adds only money still held somewhere: an agreement counts Deposito and CaucaoPresa, not Pago
  // or Devolvido. A new place that holds money must be added here, or the first unit moved into it
  // breaks the final comparison.
  Total t;
  for (const auto& [k, c] : e.Contas)
    if (c && !t.mais(c->Saldo)) return estouro();
  if (e.Economia)
    for (const auto& [k, b] : e.Economia->Bloqueios) {
      // More released than locked is no amount that could be counted.
      if (b.Liberado > b.Total || !t.mais(b.Total - b.Liberado)) return estouro();
    }
  for (const auto& [id, a] : e.Acordos) {
    if (!a) continue;
    if (auto s = confereAcordo(e, id, *a); !s) return s;
    if (!t.mais(a->Deposito) || !t.mais(a->CaucaoPresa)) return estouro();
  }
  for (const auto& [id, p] : e.Propostas) {
    if (!p) continue;
    if (auto s = confereProposta(e, id, *p); !s) return s;
    if (!t.mais(p->Deposito)) return estouro();
  }
  for (const auto& [id, d] : e.Demandas) {
    if (!d) continue;
    // Any state but "aberta" counts as closed.
    if (d->Estado != "aberta" && d->Deposito != 0) return Erro{Formata("demanda %s fechada com dinheiro preso", id)};
    if (!t.mais(d->Deposito)) return estouro();
  }
  for (const auto& [id, s] : e.Sessoes) {
    if (!s) continue;
    if (auto st = confereSessao(e, id, *s); !st) return st;
    if (!t.mais(s->Deposito)) return estouro();
  }
  for (const auto& [id, c] : e.Canais)
    if (c && !t.mais(c->Deposito)) return estouro();
  for (const auto& [k, o] : e.Operadores)
    if (o && !t.mais(o->Caucao)) return estouro();
  // Fees are part of the issue. When gravar moves a price from a balance to Taxas, the total does
  // not change.
  if (!t.mais(e.Taxas)) return estouro();
  if (e.Pioneiros && !t.mais(e.Pioneiros->Saldo)) return estouro();
  // An exact match is required; one unit created or lost is a violation.
  if (t.valor() != e.Emissao) return Erro{Formata("moeda não conserva: %d != emissão %d", t.valor(), e.Emissao)};
  return sucesso();
}

}  // namespace

Status ConfereInvariantes(const Estado& e) {
  if (auto s = confereProtocolo(e); !s) return s;
  if (auto s = confereEconomia(e, &confereGovernancaProducao); !s) return s;
  if (auto s = conferePioneiros(e); !s) return s;
  if (auto s = confereCarteiraVenda(e); !s) return s;
  // Height 0 may still lack the channel domain; from height 1 on it is required.
  if (e.Altura >= 1 && !hexMinusculo64(e.DominioCanais)) return Erro{"domínio de canais ausente/inválido"};

  // Must precede the loop, which dereferences each policy.
  if (auto s = confereNaoNulos("politicas_apps", e.PoliticasApps); !s) return s;
  for (const auto& [id, p] : e.PoliticasApps)
    if (auto s = conferePoliticaApp(e, id, *p); !s) return s;
  if (auto s = confereCanais(e); !s) return s;

  if (auto s = confereNaoNulos("contas", e.Contas); !s) return s;
  if (auto s = confereNaoNulos("acordos", e.Acordos); !s) return s;
  if (auto s = confereNaoNulos("registros", e.Registros); !s) return s;
  if (auto s = confereNaoNulos("propostas", e.Propostas); !s) return s;
  if (auto s = confereNaoNulos("demandas", e.Demandas); !s) return s;
  if (auto s = confereNaoNulos("recursos", e.Recursos); !s) return s;
  if (auto s = confereNaoNulos("grupos", e.Grupos); !s) return s;
  if (auto s = confereNaoNulos("sessoes", e.Sessoes); !s) return s;
  if (auto s = confereNaoNulos("operadores", e.Operadores); !s) return s;

  // An own wallet needs a true mark, a valid address and an existing account, which is why limpa
  // spares such accounts even when they are empty.
  for (const auto& [endereco, marcada] : e.RedePropria)
    if (!marcada || !EnderecoValido(endereco) || !e.Contas.contains(endereco))
      return Erro{"identidade inválida na rede própria"};
  if (e.Altura < 0 || e.Tempo < 0) return Erro{"altura ou tempo negativo"};
  for (const auto& [k, n] : e.Ausencias)
    if (n < 0) return Erro{"contador de ausências inválido"};

  if (auto s = confereMoeda(e); !s) return s;

  // An empty validator set passes; one with entries must have a positive sum.
  if (!e.Validadores.empty()) {
    __int128 poder = 0;  // exact: no set of int64 powers can overflow it
    for (const auto& [k, p] : e.Validadores) poder += p;
    if (poder <= 0) return Erro{"conjunto de validadores sem poder"};
  }
  return sucesso();
}

}  // namespace nuv
