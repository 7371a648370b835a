/*
 * Runs payment channels between a consumer and a provider from opening to refund. A resource owner
 * registers a pricing rule; an agreement carrying that rule's hash opens a channel and moves the
 * reserve out of the consumer's balance; receipts with running totals then move parts of it to the
 * provider. Closing, by request or by expiry, starts a window for late receipts, after which
 * prazosCanais returns the remainder. The state goes aberto, fechando, fechado and never back, and
 * ReservaInicial must stay equal to Deposito + Pago + Devolvido. The confere functions recheck
 * stored rules and channels against their texts.
 */
#include "app/canais/canais.h"

#include "app/base/aritmetica.h"
#include "app/base/padroes.h"
#include "app/canais/textos.h"
#include "app/mercado/recursos.h"
#include "app/nucleo/admissao.h"

namespace nuv {

namespace {

constexpr int64_t kAtrasoAbertura = 600;      // opening at most this long after the start of use
constexpr int64_t kUsoMaximo = 2592000;       // 30 days of use
constexpr int64_t kJanelaMinima = 60;
constexpr int64_t kJanelaMaxima = 86400;
constexpr int64_t kGuardaFechado = 2592000;   // a closed channel is kept 30 days

bool participa(const Canal& k, std::string_view quem) { return quem == k.Consumidor || quem == k.Provedor; }

}  // namespace

// Parses the canonical text, ties it to this network and to a resource owned by the sender, and
// stores the parsed values beside the text and its hash. A resource whose Expira equals agora
// still counts as current.
std::optional<ErroTx> definirRegraCanal(Estado& e, const Corpo& c, int64_t agora) {
  auto r = leRegraCanal(c.CanalRegra);
  if (!r) return erro(60, "regra: %v", r.erro().texto);
  const auto& el = r.valor().elementos;
  if (el[1] != e.ChainID || el[2] != e.DominioCanais) return erro(60, "regra de outra rede/domínio");
  const Recurso* rec = busca(e.Recursos, el[3]);
  if (!rec || rec->Dono != c.De || rec->Expira < agora)
    return erro(60, "só o dono de um recurso vigente define a regra");
  const RegraCanal* atual = busca(e.RegrasCanais, el[3]);
  // With no stored rule the previous version is 0, so the first rule must be version 1; after
  // version 4 only 5 is accepted. An older text therefore cannot be registered again over a newer
  // one.
  const uint64_t anterior = atual ? atual->Versao : 0;
  if (anterior >= kLimiteCanal || r.valor().versao != anterior + 1)
    return erro(60, "versão da regra precisa ser exatamente %d", anterior + 1);

  RegraCanal n;
  n.Formato = el[0] == "nuv-regra-v2" ? "v2" : "v1";
  n.Texto = c.CanalRegra;
  n.Hash = hashTextoCanal(c.CanalRegra);
  n.Versao = r.valor().versao;
  n.Recurso = el[3];
  // The unit comes from the resource, not from the rule text. abrirCanal compares this copy with
  // the resource's unit at that moment, so a rule stops opening channels if the two come to
  // differ.
  n.Unidade = rec->Unidade;
  n.Dono = c.De;
  n.LoteUnidades = r.valor().lote;
  n.ValorLote = r.valor().valor;
  e.RegrasCanais.insere(el[3], std::move(n));
  return std::nullopt;
}

// Every check comes before the first write, so a refusal leaves the balance and the channel table
// as they were. With Inicio 1000, the opening must arrive from 1000 through 1600 and before
// Expira, which itself can be at most 2593000.
std::optional<ErroTx> abrirCanal(Estado& e, const Corpo& c, int64_t agora) {
  if (!c.CanalAcordo) return erro(61, "acordo bilateral obrigatório");
  const BundleCanal& b = *c.CanalAcordo;
  auto tr = leTermosCanal(b.Texto);
  if (!tr) return erro(61, "termos: %v", tr.erro().texto);
  const TermosCanal& t = tr.valor();
  if (t.Rede != e.ChainID || t.Dominio != e.DominioCanais) return erro(61, "termos de outra rede/domínio");
  if (c.De != t.Consumidor) return erro(61, "o consumidor apresenta a abertura");
  if (auto s = confereBundleCanal(&b, kPrefixoAcordo, t.Consumidor, t.Provedor); !s)
    return erro(61, "%s", s.erro().texto);
  if (e.Canais.contains(t.ID)) return erro(61, "id de canal já utilizado");
  // Terms times are at most 10^15, so these sums cannot overflow.
  if (agora < t.Inicio || agora > t.Inicio + kAtrasoAbertura || agora >= t.Expira ||
      t.Expira > t.Inicio + kUsoMaximo || t.Janela < kJanelaMinima || t.Janela > kJanelaMaxima)
    return erro(61, "abertura/prazos fora dos limites do canal");
  const Recurso* rec = busca(e.Recursos, t.Recurso);
  if (!rec || rec->Dono != t.Provedor || rec->Unidade != t.Unidade || rec->Expira < agora)
    return erro(61, "recurso/provedor/unidade não correspondem a um registro vigente");
  if (rec->Visibilidade == "grupo" && !membroDoGrupo(e, rec->Grupo, t.Consumidor))
    return erro(61, "consumidor não autorizado no grupo");
  // The agreement names its rule by hash. If the owner registers a new version after the parties
  // agreed, the hashes differ and the opening is refused, so nobody is bound to terms they did not
  // accept.
  const RegraCanal* regra = busca(e.RegrasCanais, t.Recurso);
  if (!regra || regra->Hash != t.RegraHash || regra->Unidade != rec->Unidade ||
      regra->LoteUnidades != t.LoteUnidades || regra->Formato != t.Formato)
    return erro(61, "regra vigente não corresponde ao acordo");

  const bool interno = propria(e, t.Provedor) && propria(e, t.Consumidor);
  std::string isencao;
  uint64_t exigido = regra->ValorLote;
  // The internal case is tested first: a free resource used between two own accounts is labelled
  // rede_propria, and confereCanal rejects recurso_gratis on an internal channel.
  if (interno) {
    isencao = "rede_propria";
    exigido = 0;
  } else if (precoExterno(e, *rec, t.Consumidor) == 0) {
    isencao = "recurso_gratis";
    exigido = 0;
  }
  if (t.ValorLote != exigido) return erro(61, "valor do lote não corresponde ao preço efetivo da regra");
  if (e.Saldo(c.De) < t.Reserva) return erro(8, "saldo insuficiente para a reserva");

  Canal k;
  k.Formato = t.Formato;
  k.ID = t.ID;
  k.Acordo = b;
  k.TermosHash = hashTextoCanal(b.Texto);
  k.Consumidor = t.Consumidor;
  k.Provedor = t.Provedor;
  k.Recurso = t.Recurso;
  k.Unidade = t.Unidade;
  k.RegraHash = t.RegraHash;
  // The channel keeps its own copy of the rule, so later versions, or the rule's removal in
  // prazosCanais, do not change a channel that is already open.
  k.Regra = *regra;
  k.Interno = interno;
  k.Isencao = std::move(isencao);
  k.LoteUnidades = t.LoteUnidades;
  k.ValorLote = t.ValorLote;
  k.LimiteUnidades = t.LimiteUnidades;
  k.ReservaInicial = t.Reserva;
  // Deposito is the part still held and shrinks with each settlement; ReservaInicial stays fixed
  // as the total for the conservation check.
  k.Deposito = t.Reserva;
  k.Inicio = t.Inicio;
  k.Expira = t.Expira;
  k.Janela = t.Janela;
  k.AbertoEm = agora;
  k.Estado = "aberto";
  e.conta(c.De).Saldo -= t.Reserva;
  e.Canais.insere(t.ID, std::move(k));
  return std::nullopt;
}

// Either party may present a receipt. Its units and value are totals since the opening, not
// amounts for one period, so only the latest receipt matters and sequence numbers may skip, say
// from 3 to 7.
std::optional<ErroTx> liquidarCanal(Estado& e, const Corpo& c, int64_t agora) {
  const Canal* k = busca(e.Canais, c.Canal);
  if (!k || !participa(*k, c.De)) return erro(62, "canal não existe ou remetente não participa");
  if (!c.CanalRecibo) return erro(62, "recibo bilateral obrigatório");
  const BundleCanal& b = *c.CanalRecibo;
  auto rr = leReciboCanal(b.Texto);
  if (!rr) return erro(62, "recibo: %v", rr.erro().texto);
  const ReciboCanal& r = rr.valor();
  if (r.Rede != e.ChainID || r.Dominio != e.DominioCanais || r.Canal != k->ID || r.TermosHash != k->TermosHash)
    return erro(62, "recibo não pertence a estes termos/rede/domínio");
  if (auto s = confereBundleCanal(&b, kPrefixoRecibo, k->Consumidor, k->Provedor); !s)
    return erro(62, "%s", s.erro().texto);
  const std::string hash = hashTextoCanal(b.Texto);
  // Sending the last accepted receipt again succeeds without paying twice. This comes before the
  // state check, so the repeat also succeeds on a closed channel. The same number with a different
  // text falls through to the refusal below.
  if (r.Seq == k->UltimoSeq && hash == k->UltimoReciboHash) return std::nullopt;
  if (r.Seq <= k->UltimoSeq || r.Unidades < k->Unidades)
    return erro(62, "sequência obsoleta/conflitante ou unidades regressivas");
  if (k->Estado == "fechado") return erro(62, "canal já fechado");
  const bool aberto = k->Estado == "aberto";
  const int64_t corte = aberto ? k->Expira : k->CorteUso;
  // An open channel may already be past Expira when no deadline pass has reached it yet. These
  // values equal the ones prazosCanais would store: with Expira 10000 and Janela 600, receipts
  // issued up to 10000 are accepted until 10600.
  const int64_t prazo = aberto ? somaSat(k->Expira, k->Janela) : k->FechaEm;
  if (agora > prazo || r.EmitidoEm < k->Inicio || r.EmitidoEm > corte || r.EmitidoEm > agora)
    return erro(62, "recibo fora da janela de uso/liquidação");
  if (r.Unidades > k->LimiteUnidades) return erro(62, "unidades acima do limite acordado");
  // The price is recomputed from the total units and must equal the value in the receipt. It may
  // not fall below what was paid, and the difference must fit in the remaining deposit.
  auto preco = valorCanalFormato(r.Unidades, k->LoteUnidades, k->ValorLote, k->Formato);
  if (!preco || preco.valor() != r.Valor || preco.valor() < k->Pago || preco.valor() - k->Pago > k->Deposito)
    return erro(62, "valor acumulado não corresponde aos lotes/reserva");

  // Only the difference moves: with Pago 300 and a receipt for 500, the provider gets 200.
  const uint64_t incremento = preco.valor() - k->Pago;
  // The provider's balance can only hold what the reserve held: money is
  // conserved, so this sum stays below the issuance.
  auto saldo = soma(e.Saldo(k->Provedor), incremento);
  if (!saldo) return erro(62, "valor acumulado não corresponde aos lotes/reserva");
  // Copied because k points into the table that altera is about to open for writing; k is not read
  // after that call.
  const std::string provedor = k->Provedor;
  Canal& m = *e.Canais.altera(c.Canal);
  m.Deposito -= incremento;
  m.Pago = preco.valor();
  m.Unidades = r.Unidades;
  m.UltimoSeq = r.Seq;
  m.UltimoReciboHash = hash;
  m.UltimoRecibo = b;
  e.conta(provedor).Saldo = *saldo;
  return std::nullopt;
}

// Starts the closing window without moving money; the refund is left to prazosCanais, so receipts
// issued before the cutoff can still be settled. Asking again on a channel that is closing or
// closed succeeds and changes nothing.
std::optional<ErroTx> fecharCanal(Estado& e, const Corpo& c, int64_t agora) {
  const Canal* k = busca(e.Canais, c.Canal);
  if (!k || !participa(*k, c.De)) return erro(63, "canal não existe ou remetente não participa");
  if (k->Estado != "aberto") return std::nullopt;
  Canal& m = *e.Canais.altera(c.Canal);
  m.Estado = "fechando";
  // A request arriving after Expira must not extend the period of use: with Expira 10000 and agora
  // 10050 the cutoff is 10000, and a Janela of 600 ends at 10600.
  m.CorteUso = std::min(m.Expira, agora);
  m.FechaEm = somaSat(m.CorteUso, m.Janela);
  return std::nullopt;
}

// Looks only at the text's form and the resource's owner; network, expiry and version are left to
// definirRegraCanal.
bool isentoDefinirRegraCanal(const Estado& e, const Corpo& c) {
  auto r = leRegraCanal(c.CanalRegra);
  if (!r) return false;
  const Recurso* rec = busca(e.Recursos, r.valor().elementos[3]);
  return rec && rec->Dono == c.De;
}

bool isentoAbrirCanal(const Estado& e, const Corpo& c) {
  if (!c.CanalAcordo) return false;
  auto t = leTermosCanal(c.CanalAcordo->Texto);
  return t && t.valor().Consumidor == c.De && propria(e, t.valor().Provedor);
}

// Uses the classification stored at opening instead of working it out again; an unknown channel
// gives false.
bool isentoCanal(const Estado& e, const Corpo& c) {
  const Canal* k = busca(e.Canais, c.Canal);
  return k && k->Interno && participa(*k, c.De);
}

std::string canalDoEvento(const Corpo& c) {
  // An opening carries its id inside the agreement's terms, which is where abrirCanal reads it. If
  // the terms cannot be parsed, the Canal field is used instead.
  if (c.Tipo == "abrir_canal" && c.CanalAcordo)
    if (auto t = leTermosCanal(c.CanalAcordo->Texto)) return t.valor().ID;
  return c.Canal;
}

// Applies the deadlines: expired channels begin closing, finished windows are refunded, and old
// records and orphaned rules are dropped.
void prazosCanais(Estado& e, int64_t agora) {
  alteraOnde(
      e.Canais,
      [&](std::string_view, const std::optional<Canal>& k) {
        if (!k) return false;
        // Must select every channel that the step below would change; one left out here would keep
        // its deposit locked. The window's end is compared strictly because liquidarCanal still
        // accepts a receipt at exactly FechaEm.
        return (k->Estado == "aberto" && agora >= k->Expira) || (k->Estado == "fechando" && k->FechaEm < agora);
      },
      [&](std::string_view, std::optional<Canal>& k) {
        if (k->Estado == "aberto" && agora >= k->Expira) {
          k->Estado = "fechando";
          k->CorteUso = k->Expira;
          k->FechaEm = somaSat(k->Expira, k->Janela);
        }
        // A separate test, not an else, so a channel found late passes through both changes in one
        // call. With Expira 10000, Janela 600 and agora 10700 it goes from aberto to fechado at
        // once.
        if (k->Estado == "fechando" && k->FechaEm < agora) {
          Conta& consumidor = e.conta(k->Consumidor);
          consumidor.Saldo = somaSat(consumidor.Saldo, k->Deposito);
          // Devolvido has to be recorded before Deposito is cleared, or the refunded amount would
          // be lost from the conservation sum.
          k->Devolvido = somaSat(k->Devolvido, k->Deposito);
          k->Deposito = 0;
          k->Estado = "fechado";
          k->Fim = agora;
        }
      });
  // Both limits must pass. A channel closed at 61 with Expira 2592000 and Janela 60 stays until
  // after 5184060, not just 2592061. By then its agreement has expired, so abrirCanal refuses the
  // same text even though the id is free again.
  e.Canais.apagaSe([&](std::string_view, const std::optional<Canal>& k) {
    return k && k->Estado == "fechado" && somaSat(k->Fim, kGuardaFechado) < agora &&
           somaSat(somaSat(k->Expira, k->Janela), kGuardaFechado) < agora;
  });
  // Once its resource is gone a rule is dropped, and a resource registered again under that id
  // starts from version 1.
  e.RegrasCanais.apagaSe(
      [&](std::string_view, const std::optional<RegraCanal>& r) { return r && !e.Recursos.contains(r->Recurso); });
}

// Parses the stored text again and compares the fields derived from it. Dono and Unidade were
// taken from the sender and the resource, not the text, so only their form is checked here.
Status confereRegraCanal(const Estado& e, const RegraCanal& r) {
  auto t = leRegraCanal(r.Texto);
  if (!t) return t.erro();
  const auto& el = t.valor().elementos;
  const std::string formato = el[0] == "nuv-regra-v2" ? "v2" : "v1";
  if (el[1] != e.ChainID || el[2] != e.DominioCanais || el[3] != r.Recurso || r.Hash != hashTextoCanal(r.Texto) ||
      r.Versao != t.valor().versao || r.LoteUnidades != t.valor().lote || r.ValorLote != t.valor().valor ||
      r.Formato != formato || !EnderecoValido(r.Dono) || !unidades().contains(r.Unidade))
    return Erro{"regra de canal diverge do texto canônico"};
  return sucesso();
}

// Rebuilds what a stored channel must look like from its agreement, its copied rule and its last
// receipt, and returns the first mismatch. Signatures are checked here for form only;
// confereProvasCanais runs the bundle check.
Status confereCanal(const Estado& e, const Canal& k) {
  auto tr = leTermosCanal(k.Acordo.Texto);
  if (!tr) return tr.erro();
  const TermosCanal& t = tr.valor();
  if (t.Formato != k.Formato || t.Rede != e.ChainID || t.Dominio != e.DominioCanais || t.ID != k.ID ||
      t.Consumidor != k.Consumidor || t.Provedor != k.Provedor || t.Recurso != k.Recurso || t.Unidade != k.Unidade ||
      t.RegraHash != k.RegraHash || hashTextoCanal(k.Acordo.Texto) != k.TermosHash ||
      t.LoteUnidades != k.LoteUnidades || t.ValorLote != k.ValorLote || t.LimiteUnidades != k.LimiteUnidades ||
      t.Reserva != k.ReservaInicial || t.Inicio != k.Inicio || t.Expira != k.Expira || t.Janela != k.Janela)
    return Erro{"canal diverge de seus termos congelados"};
  if (auto s = confereRegraCanal(e, k.Regra); !s) return s;
  if (k.Regra.Formato != k.Formato || k.Regra.Hash != k.RegraHash || k.Regra.Recurso != k.Recurso ||
      k.Regra.Unidade != k.Unidade || k.Regra.Dono != k.Provedor || k.Regra.LoteUnidades != k.LoteUnidades)
    return Erro{"canal diverge da regra congelada"};
  // Computed from the present state, so propria must keep giving the same answer for both parties
  // while the channel is stored.
  if (k.Interno != (propria(e, k.Consumidor) && propria(e, k.Provedor)))
    return Erro{"classificação interna de canal inválida"};
  if (k.Isencao == "rede_propria") {
    if (!k.Interno || k.ValorLote != 0) return Erro{"isenção própria inválida"};
  } else if (k.Isencao == "recurso_gratis") {
    if (k.Interno || k.ValorLote != 0) return Erro{"isenção de recurso grátis inválida"};
  } else if (!k.Isencao.empty()) {
    return Erro{"isenção desconhecida"};
  } else if (k.Interno || k.ValorLote != k.Regra.ValorLote) {
    return Erro{"preço externo diverge da regra"};
  }
  if (k.Interno && (k.ReservaInicial != 0 || k.Deposito != 0 || k.Pago != 0 || k.Devolvido != 0))
    return Erro{"canal interno movimentou moeda"};
  {
    // For a reserve of 1000 with 300 paid, an open channel must hold 700 and have returned 0; once
    // closed it must hold 0 and have returned 700.
    auto resto = subtrai(k.ReservaInicial, k.Deposito);
    if (resto) resto = subtrai(*resto, k.Pago);
    if (!resto || *resto != k.Devolvido) return Erro{"reserva/pago/devolvido do canal não conservam valor"};
  }
  auto preco = valorCanalFormato(k.Unidades, k.LoteUnidades, k.ValorLote, k.Formato);
  if (!preco || preco.valor() != k.Pago || k.Unidades > k.LimiteUnidades || k.UltimoSeq > kLimiteCanal)
    return Erro{"unidades/pagamento do canal inválidos"};
  // Stored times come from terms bounded by 10^15 and block times; the sums
  // saturate rather than wrap on a forged state.
  if (k.AbertoEm < k.Inicio || k.AbertoEm > somaSat(k.Inicio, kAtrasoAbertura) || k.AbertoEm >= k.Expira ||
      k.Expira > somaSat(k.Inicio, kUsoMaximo) || k.Janela < kJanelaMinima || k.Janela > kJanelaMaxima)
    return Erro{"prazos do canal inválidos"};
  if (!hexMinusculo(k.Acordo.ChaveConsumidor, 32) || !hexMinusculo(k.Acordo.ChaveProvedor, 32) ||
      !hexMinusculo(k.Acordo.AssinaturaConsumidor, 64) || !hexMinusculo(k.Acordo.AssinaturaProvedor, 64))
    return Erro{"prova de abertura incompleta"};
  // Reads 64 characters without checking them, so it relies on the hexMinusculo tests above. Each
  // pair makes one byte: "3f" gives 3 << 4 | 15 = 63.
  auto enderecoHex = [](std::string_view hex) {
    std::string bytes(32, '\0');
    auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (size_t i = 0; i < 32; i++) bytes[i] = char(v(hex[2 * i]) << 4 | v(hex[2 * i + 1]));
    return Endereco(bytes);
  };
  if (enderecoHex(k.Acordo.ChaveConsumidor) != k.Consumidor || enderecoHex(k.Acordo.ChaveProvedor) != k.Provedor)
    return Erro{"chaves de abertura divergem dos participantes"};
  // A last sequence of 0 means no receipt was ever settled; the else branch then requires all
  // settlement fields to be empty.
  if (k.UltimoSeq != 0) {
    if (!k.UltimoRecibo) return Erro{"canal sem prova do último recibo"};
    auto rr = leReciboCanal(k.UltimoRecibo->Texto);
    if (!rr) return rr.erro();
    const ReciboCanal& r = rr.valor();
    if (r.Rede != e.ChainID || r.Dominio != e.DominioCanais || r.Canal != k.ID || r.TermosHash != k.TermosHash ||
        r.Seq != k.UltimoSeq || r.Unidades != k.Unidades || r.Valor != k.Pago ||
        hashTextoCanal(k.UltimoRecibo->Texto) != k.UltimoReciboHash)
      return Erro{"último recibo diverge do canal"};
    if (k.UltimoRecibo->ChaveConsumidor != k.Acordo.ChaveConsumidor ||
        k.UltimoRecibo->ChaveProvedor != k.Acordo.ChaveProvedor ||
        !hexMinusculo(k.UltimoRecibo->AssinaturaConsumidor, 64) ||
        !hexMinusculo(k.UltimoRecibo->AssinaturaProvedor, 64))
      return Erro{"prova do último recibo incompleta"};
    // Same cutoff as in liquidarCanal. Closing early does not invalidate a settled receipt, since
    // it was refused if issued after the block time and the cutoff is set to a later or equal
    // time.
    const int64_t corte = k.Estado == "aberto" ? k.Expira : k.CorteUso;
    if (r.EmitidoEm < k.Inicio || r.EmitidoEm > corte) return Erro{"tempo do último recibo fora do uso autorizado"};
  } else if (k.Unidades != 0 || k.Pago != 0 || !k.UltimoReciboHash.empty() || k.UltimoRecibo) {
    return Erro{"canal sem sequência possui liquidação"};
  }
  if (k.Estado == "aberto") {
    if (k.CorteUso != 0 || k.FechaEm != 0 || k.Fim != 0 || k.Devolvido != 0)
      return Erro{"canal aberto possui fechamento"};
  } else if (k.Estado == "fechando" || k.Estado == "fechado") {
    if (k.CorteUso < k.Inicio || k.CorteUso > k.Expira || k.FechaEm != somaSat(k.CorteUso, k.Janela))
      return Erro{"janela de fechamento inválida"};
    // FechaEm must be strictly before Fim because prazosCanais closes a channel only when FechaEm
    // < agora and stores that agora as Fim.
    if (k.Estado == "fechado" && (k.Deposito != 0 || k.FechaEm >= k.Fim))
      return Erro{"canal fechado com reserva/prazo inválido"};
    if (k.Estado == "fechando" && (k.Fim != 0 || k.Devolvido != 0)) return Erro{"canal fechando possui devolução"};
  } else {
    return Erro{"estado de canal desconhecido"};
  }
  return sucesso();
}

// Repeats, for each stored channel, the bundle checks made at opening and at settlement, with the
// same prefixes and parties, and stops at the first failure.
Status confereProvasCanais(const Estado& e) {
  for (const auto& [id, k] : e.Canais) {
    if (!k) return Erro{"canal nulo"};
    if (auto s = confereBundleCanal(&k->Acordo, kPrefixoAcordo, k->Consumidor, k->Provedor); !s) return s;
    if (k->UltimoRecibo)
      if (auto s = confereBundleCanal(&*k->UltimoRecibo, kPrefixoRecibo, k->Consumidor, k->Provedor); !s) return s;
  }
  return sucesso();
}

}  // namespace nuv
