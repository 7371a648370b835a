/*
 * Accounts for money that exists from genesis but is released over time. adicionaBloqueiosGenese
 * counts the full locked totals as issued at the start, so liberaVesting later credits accounts
 * without touching e.Emissao. Both the release and the invariant take their figure from vencido,
 * and confereEconomia demands that Liberado equal it at e.Tempo, so liberaVesting must have run
 * for that same time. ValidaEconomiaGenese runs the genesis steps on a scratch state to judge a
 * configuration beforehand.
 */
#include "app/economia/genese.h"

#include <string>
#include <vector>

#include "app/base/aritmetica.h"
#include "app/base/texto.h"
#include "app/economia/pioneiros.h"

namespace nuv {

namespace {

constexpr int64_t kDuracaoMaximaBloqueio = 316224000;  // 3660 days
constexpr int64_t kPisoAtrasoEconomia = 86400;

bool protocoloEconomia(uint64_t p) { return p >= 6 && p <= 8; }

// The rules a lock must keep for as long as it exists.
bool bloqueioValido(std::string_view endereco, const BloqueioInicial& b, uint64_t emissao) {
  // Fim = 0 marks a lock that never releases; as Fim may not be below Inicio, such a lock must
  // also have Inicio = 0. With an end, the span must be above zero and at most 3660 days, which
  // keeps the divisor in vencido positive.
  if (!EnderecoValido(endereco) || b.Total == 0 || b.Total > emissao) return false;
  if (b.Inicio < 0 || b.Fim < 0 || b.Fim < b.Inicio) return false;
  if (b.Fim != 0 && (b.Fim == b.Inicio || b.Fim - b.Inicio > kDuracaoMaximaBloqueio)) return false;
  return true;
}

}  // namespace

Status adicionaBloqueiosGenese(Estado& e) {
  if (!e.Economia) return sucesso();
  if (!protocoloEconomia(e.Protocolo)) return Erro{"economia de gênese fora do protocolo de economia"};
  for (const auto& [endereco, b] : e.Economia->Bloqueios) {
    auto emissao = soma(e.Emissao, b.Total);
    // Nothing may be released yet, and a lock with an end may not start before the genesis time. A
    // sum past the integer limit is refused with the same message.
    if (b.Liberado != 0 || (b.Fim != 0 && b.Inicio < e.Tempo) || !emissao)
      return Erro{Formata("bloqueio de gênese excede orçamento ou já iniciou: %s", endereco)};
    e.Emissao = *emissao;
  }
  return sucesso();
}

// Linear share, rounded down: Total 1000 from 100 to 400 gives 333 at t = 200 and the full 1000
// from t = 400 on.
uint64_t vencido(const BloqueioInicial& b, int64_t t) {
  if (b.Fim == 0 || t <= b.Inicio) return 0;
  if (t >= b.Fim) return b.Total;
  // inicio < t < fim here, so both spans are positive and the share is below total.
  using i128 = __int128;
  const auto decorrido = static_cast<unsigned __int128>(i128(t) - b.Inicio);
  const auto duracao = static_cast<unsigned __int128>(i128(b.Fim) - b.Inicio);
  // Multiplying before dividing keeps the precision, and the product of two 64-bit values fits in
  // 128 bits.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(b.Total) * decorrido / duracao);
}

// Credits the difference between the vested total and what was already released, so rounding never
// piles up: with 333 released and 666 now vested, 333 is credited, and the last step brings the
// sum to exactly Total.
Status liberaVesting(Estado& e, int64_t agora) {
  if (!e.Economia) return sucesso();
  // Read first and change only the locks whose share moved: most blocks
  // release nothing, and the map is not changed while it is being visited.
  struct Liberacao {
    std::string endereco;
    uint64_t vencido, credito;
  };
  std::vector<Liberacao> liberacoes;
  for (const auto& [endereco, b] : e.Economia->Bloqueios) {
    const uint64_t v = vencido(b, agora);
    if (v == b.Liberado) continue;
    // The vested share cannot shrink as time advances, so a smaller value means agora went
    // backwards; going on would wrap the unsigned difference.
    if (v < b.Liberado) return Erro{"relógio de vesting anterior à liberação"};
    liberacoes.push_back({std::string(endereco), v, v - b.Liberado});
  }
  for (const auto& l : liberacoes) {
    const Conta* atual = e.contaSe(l.endereco);
    if (atual && !soma(atual->Saldo, l.credito)) return Erro{"saldo excede o limite inteiro"};
    e.conta(l.endereco).Saldo += l.credito;
    e.Economia->Bloqueios.altera(l.endereco).Liberado = l.vencido;
  }
  return sucesso();
}

// A null governancaProducao skips the governance check; it is called only under protocol 8.
Status confereEconomia(const Estado& e, ConfereGovernanca governancaProducao) {
  if (!protocoloEconomia(e.Protocolo)) {
    if (e.Economia) return Erro{"economia de gênese fora do protocolo de economia"};
    return sucesso();
  }
  // Emission must match the ceiling exactly, not merely stay below it.
  if (!e.Economia || e.Economia->Teto == 0 || e.Economia->Teto != e.Emissao)
    return Erro{"emissão deve equivaler ao teto declarado na gênese"};
  if (e.Protocolo == 8 && governancaProducao)
    if (auto s = governancaProducao(e); !s) return s;
  if (e.Params.AtrasoSeg < kPisoAtrasoEconomia) return Erro{"atraso de governança abaixo do piso do piloto econômico"};
  for (const auto& [endereco, b] : e.Economia->Bloqueios) {
    if (!bloqueioValido(endereco, b, e.Emissao)) return Erro{Formata("bloqueio de gênese inválido: %s", endereco)};
    if (b.Liberado > b.Total || b.Liberado != vencido(b, e.Tempo))
      return Erro{Formata("liberação fora do calendário: %s", endereco)};
  }
  return sucesso();
}

Status ValidaEconomiaGenese(const EconomiaGenese& economia, const Mapa<uint64_t>& contas, int64_t tempoGenese,
                            int64_t atrasoSeg) {
  // The order matters: balances, then locks, then the fund. iniciaPioneiros expects an emission
  // that already holds the first two and adds the fund itself, and only then can confereEconomia
  // find the ceiling reached. Protocol 8 is never chosen here, so a null governance check is
  // enough.
  Estado e;
  e.Protocolo = economia.Pioneiros ? 7 : 6;
  e.Tempo = tempoGenese;
  e.Economia = economia;
  e.Params.AtrasoSeg = atrasoSeg;
  for (const auto& [endereco, saldo] : contas) {
    auto emissao = soma(e.Emissao, saldo);
    if (!emissao) return Erro{"emissão de gênese excede o limite inteiro"};
    e.Emissao = *emissao;
  }
  if (auto s = adicionaBloqueiosGenese(e); !s) return s;
  if (auto s = iniciaPioneiros(e, contas); !s) return s;
  if (auto s = confereEconomia(e, nullptr); !s) return s;
  return conferePioneiros(e);
}

}  // namespace nuv
