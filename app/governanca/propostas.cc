#include "app/governanca/propostas.h"

#include <array>

#include "app/base/aritmetica.h"

namespace nuv {

namespace {

bool protocoloPiloto(uint64_t p) { return p >= 5 && p <= 8; }

// A version part as a number: optional sign and decimal digits, stopping at
// the int64 limits; anything else counts as 0.
int64_t parteVersao(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = somaSat(multiplicaSat(v, uint64_t(10)), uint64_t(c - '0'));
  }
  if (neg) return v > uint64_t(INT64_MAX) ? INT64_MIN : -int64_t(v);
  return v > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(v);
}

// The first three parts of a version; missing parts count as 0.
std::array<int64_t, 3> partesVersao(std::string_view v) {
  std::array<int64_t, 3> r{};
  for (size_t i = 0; i < 3; ++i) {
    size_t ponto = v.find('.');
    r[i] = parteVersao(v.substr(0, ponto));
    if (ponto == std::string_view::npos) break;
    v.remove_prefix(ponto + 1);
  }
  return r;
}

// The weight of an existing account.
uint64_t pesoDe(const Estado& e, const Conta& c, int64_t t) {
  if (c.SemVoto) return 0;
  if (protocoloPiloto(e.Protocolo)) return c.Saldo;
  int64_t p = periodoDe(t);
  if (c.UsoP == p) return somaSat(c.UsoAtual, c.UsoAnterior);
  // p - 1 cannot overflow: p is a time divided by 2592000.
  if (p - 1 == c.UsoP) return c.UsoAtual;
  return 0;
}

std::optional<ErroTx> aindaNao(const Corpo& c) { return erro(6, "tipo desconhecido: %q", c.Tipo); }

}  // namespace

std::optional<ErroTx> propor(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> votar(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }
std::optional<ErroTx> renunciarVoto(Estado&, const Corpo& c, int64_t) { return aindaNao(c); }

void prazosPropostas(Estado&, int64_t) {}

void mudaValidador(Estado& e, std::string_view chave, int64_t poder) {
  if (poder == 0)
    e.Validadores.apaga(chave);
  else
    e.Validadores.insere(chave, poder);
  e.novosValidadores.insere(chave, poder);
}

uint64_t Peso(const Estado& e, std::string_view endereco, int64_t t) {
  auto it = e.Contas.find(endereco);
  if (it == e.Contas.end() || !it->second) return 0;
  return pesoDe(e, *it->second, t);
}

uint64_t PesoTotal(const Estado& e, int64_t t) {
  uint64_t total = 0;
  for (const auto& [endereco, c] : e.Contas)
    if (c) total = somaSat(total, pesoDe(e, *c, t));
  return total;
}

bool VersaoMenor(std::string_view a, std::string_view b) {
  auto pa = partesVersao(a), pb = partesVersao(b);
  for (size_t i = 0; i < 3; ++i)
    if (pa[i] != pb[i]) return pa[i] < pb[i];
  return false;
}

VersaoExigida versaoExigida(const Estado& e, int64_t t) {
  VersaoExigida r{e.VersaoMinima, e.VersaoSha, e.VersaoEm};
  if (!protocoloPiloto(e.Protocolo)) return r;
  for (const auto& [id, p] : e.Propostas) {
    if (!p || p->Tipo != "versao" || p->Estado != "aprovada" || p->AplicarEm > t) continue;
    if (VersaoMenor(r.versao, p->Versao)) r = VersaoExigida{p->Versao, p->Sha256, p->AplicarEm};
  }
  return r;
}

}  // namespace nuv
