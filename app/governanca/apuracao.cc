#include "app/governanca/apuracao.h"

#include "app/base/aritmetica.h"

#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/governanca/propostas.h"

namespace nuv {

std::optional<ErroTx> preparaApuracao(const Estado& e, Proposta& p, std::optional<uint64_t> orcamento,
                                      uint64_t deducaoAutor) {
  ApuracaoCreditos a;
  a.QuorumBP = e.Protocolo == 8 ? 0 : e.Params.QuorumBP;
  a.AprovacaoBP = e.Params.AprovacaoBP;
  a.AtrasoSeg = e.Params.AtrasoSeg;
  a.Pesos.cria();
  uint64_t soma = 0;
  for (const auto& [endereco, c] : e.Contas) {
    if (!c) continue;
    uint64_t peso = Peso(e, endereco, e.Tempo);
    if (endereco == p.Autor) peso = peso > deducaoAutor ? peso - deducaoAutor : 0;
    if (peso == 0) continue;
    if (orcamento && a.Pesos.size() >= *orcamento)
      return erro(20, "o orçamento de pesos congelados para votação foi atingido");
    a.Pesos.insere(endereco, peso);
    soma = somaSat(soma, peso);
  }
  Digest d = sha256(json::paraJson(a.Pesos));
  a.HashPesos = hexMinusculoDe(d.data(), d.size());
  p.PesoTotal = soma;
  p.ApuracaoCreditos = std::move(a);
  return std::nullopt;
}

std::optional<ErroTx> espacoGovernancaProducao(const Estado& e, bool abertura, uint64_t* restantes) {
  if (e.Propostas.size() + (abertura ? 1 : 0) > 512) return erro(20, "o limite de propostas armazenadas foi atingido");
  int64_t ativas = abertura ? 1 : 0;
  int64_t resto = 65536;
  for (const auto& [id, p] : e.Propostas) {
    if (!p) continue;
    if (p->Estado == "votacao" || p->Estado == "aprovada") ativas++;
    if (p->ApuracaoCreditos) resto -= int64_t(p->ApuracaoCreditos->Pesos.size());
  }
  if (ativas > 8 || resto < 0) return erro(20, "o orçamento de propostas ativas da governança foi atingido");
  if (restantes) *restantes = uint64_t(resto);
  return std::nullopt;
}

std::optional<ErroTx> votarValidador(Estado&, const Corpo& c, int64_t) {
  return erro(6, "tipo desconhecido: %q", c.Tipo);
}

Status confereApuracaoCreditos(const Estado&, const Proposta&) { return sucesso(); }
Status confereGovernancaProducao(const Estado&) { return sucesso(); }

}  // namespace nuv
