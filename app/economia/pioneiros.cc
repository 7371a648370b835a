/*
 * Runs a prefunded prize fund whose receipts go from "pendente" to "pago" or "limitado" and are
 * later removed. iniciaPioneiros checks the genesis split and fills the fund; agendaIncentivo and
 * the availability code add receipts through agendaPremio; pagaPioneiros settles the due ones,
 * moving money from the fund to accounts. All of them share e.Pioneiros, where Saldo plus the sum
 * of Totais must equal the original fund. conferePioneiros checks this and expects pagaPioneiros
 * to have run with the block's time, since the book's day must match e.Tempo.
 */
#include "app/economia/pioneiros.h"

#include <algorithm>
#include <climits>
#include <tuple>

#include "app/base/aritmetica.h"
#include "app/base/json/escrita.h"
#include "app/base/padroes.h"
#include "app/economia/disponibilidade.h"

namespace nuv {

namespace {

constexpr int64_t kDia = 86400;
constexpr int64_t kTresAnos = 94608000;       // 1095 days
constexpr int64_t kTresAnosBissexto = 94694400;  // 1096 days
constexpr size_t kMaxRecibosConsulta = 100;

const PioneirosGenese* secao(const Estado& e) {
  return e.Economia && e.Economia->Pioneiros ? &*e.Economia->Pioneiros : nullptr;
}

// The group of an address, or an empty view; valid while the state is not changed.
std::string_view grupoDe(const Estado& e, std::string_view endereco) {
  const PioneirosGenese* p = secao(e);
  if (!p) return {};
  const std::string* g = p->Grupos.busca(endereco);
  return g ? std::string_view(*g) : std::string_view();
}

// The id breaks ties between receipts due at the same second, so the payment order does not depend
// on how the map is walked. That order decides who is paid when the fund or a daily limit runs
// short.
bool antesDe(const PremioPioneiro* a, const PremioPioneiro* b) {
  return std::tie(a->DisponivelEm, a->ID) < std::tie(b->DisponivelEm, b->ID);
}

// The summary of the fund, keys in ascending order.
struct ResumoPioneiros {
  int64_t Altura = 0;
  std::string CarteiraVenda;
  std::string ContaFundador;
  std::string ContaReserva;
  bool CpuDisponibilidade = false;
  // Fields set from constants show the rates even when the state has no fund; consultaPioneiros
  // fills the others.
  uint64_t CpuPorMinuto = kCpuPorMinuto;
  int64_t EsperaSeg = kEsperaPremio;
  uint64_t Fundo = 0;
  uint64_t GpuPorMinuto = kGpuPorMinuto;
  uint64_t LiquidoBps = kLiquidoBps;
  uint64_t Protocolo = 0;
  uint64_t RecompensaDisponibilidade = kRecompensaDisponibilidade;
  bool RecompensasAtivas = false;
  std::string Rede;
  uint64_t Saldo = 0;
  uint64_t TetoGrupoDia = kTetoGrupoDia;
  uint64_t TransferenciaPorMib = kTransferenciaPorMiB;

  static constexpr auto campos() {
    using json::campo;
    using R = ResumoPioneiros;
    return std::tuple{
        campo(&R::Altura, "altura"),
        campo(&R::CarteiraVenda, "carteira_venda"),
        campo(&R::ContaFundador, "conta_fundador"),
        campo(&R::ContaReserva, "conta_reserva"),
        campo(&R::CpuDisponibilidade, "cpu_disponibilidade"),
        campo(&R::CpuPorMinuto, "cpu_por_minuto"),
        campo(&R::EsperaSeg, "espera_seg"),
        campo(&R::Fundo, "fundo"),
        campo(&R::GpuPorMinuto, "gpu_por_minuto"),
        campo(&R::LiquidoBps, "liquido_bps"),
        campo(&R::Protocolo, "protocolo"),
        campo(&R::RecompensaDisponibilidade, "recompensa_disponibilidade"),
        campo(&R::RecompensasAtivas, "recompensas_ativas"),
        campo(&R::Rede, "rede"),
        campo(&R::Saldo, "saldo"),
        campo(&R::TetoGrupoDia, "teto_grupo_dia"),
        campo(&R::TransferenciaPorMib, "transferencia_por_mib"),
    };
  }
};

// The prizes of one provider, keys in ascending order.
struct PremiosProvedor {
  std::string Endereco;
  Lista<PremioPioneiro> Recibos;
  std::string Rede;
  uint64_t Total = 0;

  static constexpr auto campos() {
    using json::campo;
    using P = PremiosProvedor;
    return std::tuple{
        campo(&P::Endereco, "endereco"),
        campo(&P::Recibos, "recibos"),
        campo(&P::Rede, "rede"),
        campo(&P::Total, "total"),
    };
  }
};

// Checks the book against the register and then on its own terms. It looks only at stored data, so
// it also holds after old receipts have been removed.
Status conferePagamentos(const Estado& e, const LivroPioneiros& l, const PioneirosGenese& p) {
  if (p.Grupos.size() > kMaxVinculosPioneiros || l.Saldo > p.Fundo)
    return Erro{"limites do fundo de pioneiros excedidos"};
  for (const auto& [endereco, grupo] : p.Grupos)
    if (!EnderecoValido(endereco) || !casa(reGrupoPioneiro(), grupo))
      return Erro{"vínculo inválido no cadastro de pioneiros"};

  // What left the fund must be exactly what providers received. With a fund of 500 and a balance
  // of 420, resto starts at 80; totals of 50 and 30 bring it to 30 and then 0. Subtracting instead
  // of adding up means no sum can overflow, and a total above resto is caught at once.
  uint64_t resto = p.Fundo - l.Saldo;
  for (const auto& [provedor, total] : l.Totais) {
    if (!p.Grupos.contains(provedor) || total == 0 || total > resto) return Erro{"saldo do fundo diverge dos créditos"};
    resto -= total;
  }
  if (resto != 0) return Erro{"saldo do fundo não conserva os créditos"};

  // Zero entries are refused, so a group appears here only after a real payment on the current
  // day.
  for (const auto& [grupo, gasto] : l.Gasto)
    if (!casa(reGrupoPioneiro(), grupo) || gasto == 0 || gasto > kTetoGrupoDia)
      return Erro{"teto diário inválido no fundo"};

  const int64_t limiteDisponivel = somaSat(e.Tempo, kDia);
  // pagaPioneiros stamps receipts with e.Altura + 1, so one may be a block ahead of the height
  // held in the state.
  const int64_t alturaMaxima = somaSat(e.Altura, int64_t{1});
  for (const auto& [id, r] : l.Recibos) {
    // The type decides the form of the id: session prizes carry a session id, availability prizes
    // the "disp-" id. An unknown type leaves idValido false.
    bool idValido = false;
    if (r.Tipo == "uso_pago" || r.Tipo == "doacao")
      idValido = casa(reSessaoPioneiro(), r.ID);
    else if (r.Tipo == "disponibilidade")
      idValido = casa(reDisponibilidadeID(), r.ID);
    if (id != r.ID || !idValido || !casa(reDisponibilidadeRecurso(), r.Recurso) || !p.Grupos.contains(r.Provedor) ||
        r.Previsto == 0 || r.Previsto > kTetoPremio || r.DisponivelEm < kDia || r.DisponivelEm > limiteDisponivel)
      return Erro{"recibo de pioneiro inválido"};
    if (r.Estado == "pendente") {
      // A pending receipt must carry no trace of payment; Valor, Quando and Altura are written
      // together when it is settled.
      if (r.Valor != 0 || r.Quando != 0 || r.Altura != 0) return Erro{"recibo pendente contém pagamento"};
    } else if (r.Estado == "pago" || r.Estado == "limitado") {
      const uint64_t* total = l.Totais.busca(r.Provedor);
      // A settled receipt was due when paid, not later than the present time, and never above the
      // amount foreseen or the provider's running total. "pago" goes with a value above zero and
      // "limitado" with exactly zero.
      if (r.Quando < r.DisponivelEm || r.Quando > e.Tempo || r.Altura <= 0 || r.Altura > alturaMaxima ||
          r.Valor > r.Previsto || r.Valor > (total ? *total : 0) || (r.Valor > 0) != (r.Estado == "pago"))
        return Erro{"pagamento de pioneiro inválido"};
    } else {
      return Erro{"estado de recibo de pioneiro inválido"};
    }
  }
  return sucesso();
}

}  // namespace

// Must run after the balances and genesis locks are in e.Emissao and before the fund is. The book
// is created only once all checks have passed, so a refusal leaves the state unchanged.
Status iniciaPioneiros(Estado& e, const Mapa<uint64_t>& contas) {
  if (e.Protocolo != 7 && e.Protocolo != 8) {
    if (secao(e)) return Erro{"fundo incompatível com o protocolo da gênese"};
    return sucesso();
  }
  const PioneirosGenese* p = secao(e);
  if (!p) return Erro{"fundo de pioneiros obrigatório"};
  // Under protocol 8 the fund exists but pays nothing, so it may not name auditors.
  if (e.Protocolo == 8 && !p->Auditores.empty())
    return Erro{"a versão inicial de produção conserva as recompensas bloqueadas"};
  if (!EnderecoValido(p->CarteiraVenda) || !EnderecoValido(p->ContaFundador) || !EnderecoValido(p->ContaReserva) ||
      p->CarteiraVenda == p->ContaFundador || p->CarteiraVenda == p->ContaReserva ||
      p->ContaFundador == p->ContaReserva)
    return Erro{"as três carteiras da gênese devem ser distintas"};

  const uint64_t teto = e.Economia->Teto;
  // For a ceiling of 1000, c is 10: the fund must be 500, the sale wallet 400 and the founder 20
  // in free balance, with no other account. Two locks of 40 each, founder and reserve, bring the
  // founder share to 100.
  const uint64_t c = teto / 100;  // one per cent; 50 of it cannot overflow
  const uint64_t* venda = contas.busca(p->CarteiraVenda);
  const uint64_t* fundador = contas.busca(p->ContaFundador);
  if (c == 0 || teto % 100 != 0 || p->Fundo != 50 * c || contas.size() != 2 || !venda || *venda != 40 * c ||
      !fundador || *fundador != 2 * c)
    return Erro{"a distribuição inicial deve respeitar 40% de venda, 10% de fundador e 50% de pioneiros"};

  const auto& bloqueios = e.Economia->Bloqueios;
  const BloqueioInicial* bf = bloqueios.busca(p->ContaFundador);
  const BloqueioInicial* br = bloqueios.busca(p->ContaReserva);
  // The difference is taken in 128 bits, so extreme dates cannot overflow before they are
  // compared.
  const __int128 duracao = bf ? __int128(bf->Fim) - bf->Inicio : 0;
  const bool fundadorOk =
      bf && bf->Total == 4 * c && bf->Inicio >= e.Tempo && (duracao == kTresAnos || duracao == kTresAnosBissexto);
  // With Inicio and Fim both zero the reserve lock never vests.
  const bool reservaOk = br && br->Total == 4 * c && br->Inicio == 0 && br->Fim == 0;
  if (bloqueios.size() != 2 || !fundadorOk || !reservaOk || e.Emissao != teto - p->Fundo || e.Tempo < 0)
    return Erro{"bloqueios iniciais incompatíveis com a distribuição"};

  // The emission so far is the ceiling less the fund, so this brings it exactly to the ceiling
  // that confereEconomia requires.
  e.Emissao += p->Fundo;
  LivroPioneiros& l = e.Pioneiros.emplace();
  l.Saldo = p->Fundo;
  l.Dia = e.Tempo / kDia;
  return sucesso();
}

// Pays for the smaller of the time on the clock and the use reported, so neither a long idle
// session nor an inflated count earns more. Opened at 1000 and last seen at 1630, a session has 10
// whole minutes; with 15 reported, 10 count. An unknown pair of profile and unit earns zero, which
// agendaPremio then refuses.
uint64_t premioUsoGratuito(const Sessao& s) {
  const __int128 segundos = __int128(s.Ultima) - s.AbertaEm;
  const uint64_t relogio = segundos > 0 ? static_cast<uint64_t>(segundos / 60) : 0;
  const uint64_t minutos = std::min(relogio, s.Usado);
  if (s.PioneiroPerfil == "cpu/1" && s.Unidade == "minuto") return std::min(minutos, kMaxMinutosCpu) * kCpuPorMinuto;
  if (s.PioneiroPerfil == "gpu/1" && s.Unidade == "minuto") return std::min(minutos, kMaxMinutosGpu) * kGpuPorMinuto;
  // Transfers ignore the clock: only the bytes count, priced per 1048576 of them and cut at the
  // prize ceiling.
  if (s.PioneiroPerfil == "arquivos/1" && s.Unidade == "byte")
    return std::min(*mulDiv(s.Usado, kTransferenciaPorMiB, 1048576), kTetoPremio);
  return 0;
}

// Records a promise and reserves nothing: Saldo does not change until pagaPioneiros, so pending
// receipts together may exceed the fund. Returns false, with the state unchanged, for a missing or
// empty fund, a zero value or an id still in the book.
bool agendaPremio(Estado& e, std::string_view id, std::string_view recurso, std::string_view provedor,
                  std::string_view tipo, uint64_t valor, int64_t agora) {
  // The test on agora keeps the sum with kEsperaPremio below from overflowing.
  if (!e.Pioneiros || e.Pioneiros->Saldo == 0 || valor == 0 || agora > INT64_MAX - kEsperaPremio ||
      e.Pioneiros->Recibos.contains(id))
    return false;
  PremioPioneiro r;
  r.ID = id;
  r.Recurso = recurso;
  r.Provedor = provedor;
  r.Tipo = tipo;
  r.Estado = "pendente";
  // The ceiling is applied here, so the payment need only look at the balance and the daily limit.
  r.Previsto = std::min(valor, kTetoPremio);
  r.DisponivelEm = agora + kEsperaPremio;
  e.Pioneiros->Recibos.insere(id, std::move(r));
  return true;
}

// The result of agendaPremio is dropped on purpose of flow: a session that cannot get a prize
// simply goes without one, and the caller sees no error.
void agendaIncentivo(Estado& e, const Sessao& s, int64_t agora) {
  // A session counts only if it has a profile, is not internal, was charged at least once with
  // some use, and was metered by its own consumer.
  if (s.PioneiroPerfil.empty() || s.Interno || s.Cobrancas == 0 || s.Usado == 0 || s.Medidor != s.Consumidor) return;
  const std::string_view gc = grupoDe(e, s.Consumidor);
  const std::string_view gp = grupoDe(e, s.Provedor);
  // Both parties must be registered and in different groups, so a group earns nothing by consuming
  // from itself.
  if (gc.empty() || gp.empty() || gc == gp) return;
  // A paid session earns a twentieth of what was paid: 1000 gives 50, and less than 20 rounds to
  // zero and gets no receipt.
  if (s.PrecoUnidade > 0)
    agendaPremio(e, s.ID, s.Recurso, s.Provedor, "uso_pago", s.Pago / 20, agora);
  else
    agendaPremio(e, s.ID, s.Recurso, s.Provedor, "doacao", premioUsoGratuito(s), agora);
}

// The pointers lead into the map, so the list must be used before the map changes.
std::vector<const PremioPioneiro*> listaPremios(const Mapa<PremioPioneiro>& recibos) {
  std::vector<const PremioPioneiro*> lista;
  lista.reserve(recibos.size());
  for (const auto& [id, r] : recibos) lista.push_back(&r);
  std::sort(lista.begin(), lista.end(), antesDe);
  return lista;
}

void pagaPioneiros(Estado& e, int64_t agora) {
  if (!e.Pioneiros) return;
  // Daily spending starts afresh at the first block of another UTC day, before anything is paid,
  // and Dia moves even if nothing is due.
  if (const int64_t dia = agora / kDia; dia != e.Pioneiros->Dia) {
    e.Pioneiros->Dia = dia;
    e.Pioneiros->Gasto.clear();
  }
  // Only the receipts that are due are paid, in payment order; settled ones
  // are removed whatever their order, so the two need not be sorted together.
  std::vector<const PremioPioneiro*> devidos;
  bool velhos = false;
  for (const auto& [id, r] : e.Pioneiros->Recibos) {
    if (r.Estado == "pendente") {
      if (agora >= r.DisponivelEm) devidos.push_back(&r);
    } else if (__int128(agora) - r.Quando > kGuardaRecibo) {
      velhos = true;
    }
  }
  std::sort(devidos.begin(), devidos.end(), antesDe);
  // The ids are copied because the loop below changes the map that the pointers lead into.
  std::vector<std::string> ids;
  ids.reserve(devidos.size());
  for (const PremioPioneiro* r : devidos) ids.push_back(r->ID);

  const int64_t altura = somaSat(e.Altura, int64_t{1});
  // Each turn reads the balance and the group's spending again, since an earlier payment in the
  // same block may have used them up.
  for (const std::string& id : ids) {
    LivroPioneiros& l = *e.Pioneiros;
    PremioPioneiro& r = l.Recibos.altera(id);
    const std::string grupo(grupoDe(e, r.Provedor));
    const uint64_t* gasto = l.Gasto.busca(grupo);
    // The smallest of three limits wins: 80 foreseen, 500 in the fund and 30 left of the group's
    // day pay 30. The receipt is then settled, and the missing 50 is not paid later.
    const uint64_t v = std::min({r.Previsto, l.Saldo, subtraiSat(kTetoGrupoDia, gasto ? *gasto : 0)});
    r.Valor = v;
    r.Quando = agora;
    r.Altura = altura;
    r.Estado = "limitado";
    // Leaving before garante keeps zero entries out of Gasto and Totais, which conferePagamentos
    // would refuse. A receipt left as "limitado" is final and is not tried again on another day.
    if (v == 0) continue;
    r.Estado = "pago";
    // The fund holds what it pays, so none of these sums can pass the issuance.
    l.Saldo -= v;
    l.Gasto.garante(grupo) += v;
    l.Totais.garante(r.Provedor) += v;
    const std::string provedor = r.Provedor;
    e.conta(provedor).Saldo += v;
  }
  // Only receipts go; Totais keeps the provider's sum, so the fund still balances without them.
  if (velhos)
    e.Pioneiros->Recibos.apagaSe([&](std::string_view, const PremioPioneiro& r) {
      return r.Estado != "pendente" && __int128(agora) - r.Quando > kGuardaRecibo;
    });
}

// Returns a copy, unlike grupoDe, so the caller may change the state while holding it. Empty means
// the address is not registered.
std::string grupoDisponibilidade(const Estado& e, std::string_view endereco) {
  return std::string(grupoDe(e, endereco));
}

// Checks the form of the request and the protocol only; whether the address is already bound or
// the register is full is left to podeVincularPioneiro.
bool dadosVinculoPioneiroValidos(const Estado& e, std::string_view endereco, std::string_view grupo) {
  return e.Protocolo == 7 && secao(e) && EnderecoValido(endereco) && casa(reGrupoPioneiro(), grupo);
}

// An address already in the register is refused even with the same group, so a binding cannot be
// replaced this way.
bool podeVincularPioneiro(const Estado& e, std::string_view endereco, std::string_view grupo) {
  if (!dadosVinculoPioneiroValidos(e, endereco, grupo)) return false;
  const PioneirosGenese& p = *secao(e);
  return !p.Grupos.contains(endereco) && p.Grupos.size() < kMaxVinculosPioneiros;
}

// Outside protocols 7 and 8 no trace of the fund may exist; inside them both the genesis section
// and the book must. The availability check comes last because it relies on the register that
// conferePagamentos has just checked.
Status conferePioneiros(const Estado& e) {
  const PioneirosGenese* p = secao(e);
  if (e.Protocolo != 7 && e.Protocolo != 8) {
    if (e.Pioneiros || e.Disponibilidade || p) return Erro{"estado de pioneiros fora do protocolo"};
    return sucesso();
  }
  if (!p || !e.Pioneiros || e.Pioneiros->Dia != e.Tempo / kDia) return Erro{"livro de pioneiros inválido"};
  const LivroPioneiros& l = *e.Pioneiros;
  // Under protocol 8 the fund must still be whole, with no receipts, auditors or availability
  // book.
  if (e.Protocolo == 8 &&
      (l.Saldo != p->Fundo || !l.Recibos.empty() || !p->Auditores.empty() || e.Disponibilidade))
    return Erro{"pagamentos do fundo ainda não habilitados no protocolo de produção"};
  if (auto s = conferePagamentos(e, l, *p); !s) return s;
  return confereDisponibilidade(e);
}

// Answers even without a fund: the wallets stay empty and the amounts zero. RecompensasAtivas
// follows the protocol alone, not the balance left.
std::string consultaPioneiros(const Estado& e) {
  ResumoPioneiros r;
  r.Altura = e.Altura;
  if (const PioneirosGenese* p = secao(e)) {
    r.CarteiraVenda = p->CarteiraVenda;
    r.ContaFundador = p->ContaFundador;
    r.ContaReserva = p->ContaReserva;
    r.CpuDisponibilidade = !p->Auditores.empty();
    r.Fundo = p->Fundo;
  }
  r.Protocolo = e.Protocolo;
  r.RecompensasAtivas = e.Protocolo == 7;
  r.Rede = e.ChainID;
  if (e.Pioneiros) r.Saldo = e.Pioneiros->Saldo;
  return json::paraJson(r);
}

// Total is all the provider has ever been paid, so it can exceed the sum of the receipts shown, as
// settled ones are removed in time and the list is capped.
std::string consultaPremios(const Estado& e, std::string_view endereco) {
  PremiosProvedor r;
  r.Endereco = endereco;
  r.Recibos.cria();
  r.Rede = e.ChainID;
  if (e.Pioneiros) {
    if (const uint64_t* t = e.Pioneiros->Totais.busca(endereco)) r.Total = *t;
    const auto lista = listaPremios(e.Pioneiros->Recibos);
    // Walks the payment order backwards, so the receipts with the latest due time come first, and
    // stops once 100 of this provider are found.
    for (auto it = lista.rbegin(); it != lista.rend() && r.Recibos.size() < kMaxRecibosConsulta; ++it)
      if ((*it)->Provedor == endereco) r.Recibos.push_back(**it);
  }
  return json::paraJson(r);
}

}  // namespace nuv
