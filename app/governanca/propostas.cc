/*
 * Turns governance transactions into proposals held in the shared Estado and carries them to their
 * outcome. propor validates one, takes its deposit and stores it as votacao; votar and
 * renunciarVoto change its votes; prazosPropostas then has apura tally it and aplicaProposta carry
 * out an approved one. The states run from votacao to sem_quorum, rejeitada or aprovada, and from
 * aprovada to aplicada or sem_efeito. A proposal with ApuracaoCreditos is judged by weights and
 * thresholds stored in it, the others by live weights and e.Params. State can change before
 * application, so several checks run again there.
 */
#include "app/governanca/propostas.h"

#include <array>

#include "app/base/aritmetica.h"
#include "app/base/base64.h"
#include "app/base/cripto.h"
#include "app/base/padroes.h"
#include "app/economia/pioneiros.h"
#include "app/governanca/apuracao.h"
#include "app/governanca/operadores.h"

#include <algorithm>
#include <utility>
#include <vector>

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
    // Saturating arithmetic keeps an overlong digit string at the uint64 maximum instead of
    // wrapping to a small number. One bad character voids the whole part: "12a" gives 0, not 12.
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
  // UsoP is the period the usage fields refer to. At t = 5184000, p is 2: UsoP 2 counts both
  // fields, UsoP 1 counts just UsoAtual, by now the previous period, and UsoP 0 counts nothing.
  int64_t p = periodoDe(t);
  if (c.UsoP == p) return somaSat(c.UsoAtual, c.UsoAnterior);
  // p - 1 cannot overflow: p is a time divided by 2592000.
  if (p - 1 == c.UsoP) return c.UsoAtual;
  return 0;
}

}  // namespace

// ---- parameters ----

bool define(Parametros& p, std::string_view chave, int64_t valor) {
  // The fold cannot break out, so achou turns the steps after a match into no-ops. No bounds are
  // checked here; propor has already compared the value with the limits.
  bool achou = false;
  std::apply(
      [&](const auto&... c) {
        (
            [&] {
              if (achou || c.chave != chave) return;
              achou = true;
              using T = std::remove_reference_t<decltype(p.*(c.membro))>;
              p.*(c.membro) = static_cast<T>(valor);
            }(),
            ...);
      },
      Parametros::campos());
  return achou;
}

int64_t governancaAtrasoMinimo(uint64_t protocolo) {
  if (protocolo == 5) return 1;
  if (protocolo >= 6 && protocolo <= 8) return 86400;
  return 0;
}

std::optional<Limites> limitesParametroGovernanca(const Estado& e, std::string_view chave) {
  if (e.Protocolo == 8 && chave == "quorum_bp") return std::nullopt;
  auto it = limitesParam().find(chave);
  if (it == limitesParam().end()) return std::nullopt;
  Limites l = it->second;
  if (chave == "atraso_seg") l.Min = governancaAtrasoMinimo(e.Protocolo);
  if (e.Protocolo == 8) {
    if (chave == "taxa") l.Min = 1000;
    if (chave == "votacao_seg") l.Min = 86400;
    if (chave == "aprovacao_bp") l.Min = 6667;
    if (chave == "caucao_validador") l.Min = 50000000;
    if (chave == "deposito_proposta") l.Min = 10000000;
  }
  return l;
}

// ---- tabling, voting, renouncing ----

namespace {

// Go's TrimSpace: ASCII white space and the Unicode space separators.
std::string_view apara(std::string_view s) {
  auto espacoNoInicio = [](std::string_view t) -> size_t {
    if (t.empty()) return 0;
    unsigned char c = t[0];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    static const char* largos[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                   "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                   "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    for (const char* l : largos)
      if (t.starts_with(l)) return std::char_traits<char>::length(l);
    return 0;
  };
  // The whole encoded sequence must match, not just the last byte: 0xA0 also ends "à" (C3 A0), and
  // cutting it alone would break that character.
  auto espacoNoFim = [](std::string_view t) -> size_t {
    if (t.empty()) return 0;
    unsigned char c = t.back();
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    static const char* largos[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                   "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                   "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    for (const char* l : largos)
      if (t.ends_with(l)) return std::char_traits<char>::length(l);
    return 0;
  };
  for (size_t n; (n = espacoNoInicio(s)) > 0;) s.remove_prefix(n);
  for (size_t n; (n = espacoNoFim(s)) > 0;) s.remove_suffix(n);
  return s;
}

bool opcaoVotoValida(std::string_view v) { return v == "sim" || v == "nao" || v == "abstencao"; }

// Types whose validators vote along (without the pioneer type).
bool critica(std::string_view tipo) { return tipo == "validador" || tipo == "versao"; }

bool chaveValidadorValida(std::string_view chave) {
  auto b = deBase64(chave);
  return b && b->size() == 32;
}

}  // namespace

bool propostaCritica(const Estado& e, const Proposta& p) {
  return critica(p.Tipo) || p.Tipo == "pioneiro" || (p.Tipo == "parametro" && e.Protocolo == 8);
}

// Checks come first and state changes last, so a refusal leaves balances, counter and proposals as
// they were.
std::optional<ErroTx> propor(Estado& e, const Corpo& c, int64_t agora) {
  if (apara(c.Descricao).size() < 10) return erro(20, "descreva a proposta (10+ caracteres)");
  Proposta p;
  p.Tipo = c.TipoProp;
  p.Autor = c.De;
  p.Descricao = c.Descricao;
  p.CriadaEm = agora;
  p.FimVotacao = somaSat(agora, e.Params.VotacaoSeg);
  p.Estado = "votacao";
  p.Votos.cria();

  if (c.TipoProp == "pioneiro") {
    if (!podeVincularPioneiro(e, c.Para, c.Parametro))
      return erro(20, "vínculo indisponível, inválido, existente ou com cadastro lotado");
    p.PioneiroEndereco = c.Para;
    p.PioneiroGrupo = c.Parametro;
  } else if (c.TipoProp == "parametro") {
    auto l = limitesParametroGovernanca(e, c.Parametro);
    if (!l) return erro(20, "parâmetro desconhecido: %s", c.Parametro);
    if (c.NovoValor < l->Min || c.NovoValor > l->Max)
      return erro(20, "%s deve ficar entre %d e %d", c.Parametro, l->Min, l->Max);
    p.Parametro = c.Parametro;
    p.NovoValor = c.NovoValor;
  } else if (c.TipoProp == "validador") {
    if (!chaveValidadorValida(c.Validador))
      return erro(20, "validador deve ser a chave pública Ed25519 do motor de consenso, em base64 (32 bytes)");
    // The cast makes a negative power huge, so one comparison covers both ends: -1 becomes
    // 18446744073709551615.
    if (uint64_t(c.Poder) > 1000) return erro(20, "poder de 0 (tirar) a 1000");
    if (auto r = limitePoder(e, c.Validador, c.Poder)) return r;
    p.Validador = c.Validador;
    p.Poder = c.Poder;
  } else if (c.TipoProp == "versao") {
    if (!casa(reVersao(), c.VersaoNova) || !casa(reSha(), c.Sha256))
      return erro(20, "versão no formato 1.2.3 e sha256 do binário (64 hex)");
    if (protocoloPiloto(e.Protocolo) && !VersaoMenor(e.VersaoMinima, c.VersaoNova))
      return erro(20, "a versão proposta precisa elevar o piso vigente");
    // The earliest time allowed is now plus voting plus delay: with agora 1000 and both periods
    // 86400, AtivarEm must be at least 173800.
    if (c.AtivarEm < somaSat(somaSat(agora, e.Params.VotacaoSeg), e.Params.AtrasoSeg))
      return erro(20, "a versão só pode valer depois da votação e do atraso");
    auto adiante = subtrai(c.AtivarEm, agora);
    if (e.Protocolo == 8 && (!adiante || *adiante > 7776000))
      return erro(20, "a versão só pode ser agendada para os próximos 90 dias");
    p.Versao = c.VersaoNova;
    p.Sha256 = c.Sha256;
    p.AtivarEm = c.AtivarEm;
  } else if (e.Protocolo == 7) {
    return erro(20, "tipo de proposta: parametro, validador, versao ou pioneiro");
  } else {
    return erro(20, "tipo de proposta: parametro, validador ou versao");
  }

  const uint64_t deposito = e.Params.DepositoProposta;
  if (e.Saldo(c.De) < deposito) return erro(8, "saldo insuficiente para o depósito da proposta");
  // Under protocol 8 the preparation can refuse, so it runs before the debit and receives the
  // deposit as a separate amount. Protocols 5 to 7 prepare after the debit.
  if (e.Protocolo == 8) {
    uint64_t orcamento = 0;
    if (auto r = espacoGovernancaProducao(e, true, &orcamento)) return r;
    if (auto r = preparaApuracao(e, p, orcamento, deposito)) return r;
  }
  e.conta(c.De).Saldo -= deposito;
  p.Deposito = deposito;
  if (e.Protocolo >= 5 && e.Protocolo <= 7) {
    if (auto r = preparaApuracao(e, p, std::nullopt, 0)) return r;  // no budget: cannot fail
  }
  p.ID = "p" + std::to_string(e.ProxProposta);
  e.ProxProposta++;
  // The key is copied first because p, with its ID, is moved into the map in the same call.
  std::string id = p.ID;
  e.Propostas.insere(id, std::move(p));
  return std::nullopt;
}

std::optional<ErroTx> votar(Estado& e, const Corpo& c, int64_t agora) {
  const Proposta* p = busca(e.Propostas, c.Proposta);
  // A vote at exactly FimVotacao still counts; prazosPropostas tallies only when agora is later,
  // so the two never overlap.
  if (!p || p->Estado != "votacao" || p->FimVotacao < agora) return erro(21, "proposta não está em votação");
  if (!opcaoVotoValida(c.Voto)) return erro(21, "voto: sim, nao ou abstencao");
  uint64_t peso = 0;
  if (p->ApuracaoCreditos) {
    // The weight comes from the one stored in the proposal, so funds received later add nothing.
    // The live account is read only for the right to vote, which may have been renounced since.
    const uint64_t* congelado = p->ApuracaoCreditos->Pesos.busca(c.De);
    const Conta* conta = e.contaSe(c.De);
    if (!congelado || *congelado == 0 || !conta || conta->SemVoto)
      return erro(21, "o titular precisa de peso na abertura e de direito de voto ativo");
    peso = *congelado;
  } else {
    peso = Peso(e, c.De, agora);
    // An operator of an active validator may vote with weight 0 on these types: the vote adds
    // nothing to the users' tally, but casaValidadores reads it.
    if (peso == 0 && !(critica(p->Tipo) && operadorAtivo(e, c.De)))
      return erro(21, "só vota quem usa a rede: peso = taxas pagas nos últimos 30 a 60 dias");
  }
  Proposta& m = *e.Propostas.altera(c.Proposta);
  m.Votos.insere(c.De, Voto{c.Voto, peso});
  return std::nullopt;
}

// The flag makes pesoDe return 0 from now on, but votes already cast carry their own weight and
// must be erased separately. Closed proposals keep theirs.
std::optional<ErroTx> renunciarVoto(Estado& e, const Corpo& c, int64_t) {
  e.conta(c.De).SemVoto = true;
  alteraOnde(
      e.Propostas,
      [&](std::string_view, const std::optional<Proposta>& p) {
        return p && p->Estado == "votacao" && p->Votos.contains(c.De);
      },
      [&](std::string_view, std::optional<Proposta>& p) { p->Votos.apaga(c.De); });
  return std::nullopt;
}

// ---- tally and application ----

std::pair<int64_t, int64_t> casaValidadores(const Estado& e, const Proposta& p) {
  int64_t sim = 0, total = 0;
  for (const auto& [chave, poder] : e.Validadores) {
    // The total includes validators without an operator or with one set aside, so their power
    // weighs against approval. With powers 5, 3 and 2 and no operator on the last, a unanimous yes
    // gives {8, 10}.
    total = somaSat(total, poder);
    const Operador* op = busca(e.Operadores, chave);
    if (!op || op->Afastado != 0) continue;
    bool aprova = false;
    if (p.ApuracaoCreditos) {
      const VotoValidador* v = p.VotosValidadores.busca(chave);
      // The vote must come from the operator bound now; one given by an earlier wallet for the
      // same key does not count.
      aprova = v && v->Operador == op->Endereco && v->Opcao == "sim";
    } else {
      const Voto* v = p.Votos.busca(op->Endereco);
      aprova = v && v->Opcao == "sim";
    }
    if (aprova) sim = somaSat(sim, poder);
  }
  return {sim, total};
}

bool aplicaProposta(Estado& e, Proposta& p) {
  if (p.Tipo == "parametro") {
    if (e.Protocolo == 8) {
      auto l = limitesParametroGovernanca(e, p.Parametro);
      if (!l || p.NovoValor < l->Min || p.NovoValor > l->Max) {
        p.Motivo = "parâmetro fora dos limites de produção na aplicação";
        return false;
      }
    }
    define(e.Params, p.Parametro, p.NovoValor);
    return true;
  }
  if (p.Tipo == "validador") {
    const int64_t w = p.Poder;
    __int128 resto = 0;
    for (const auto& [chave, poder] : e.Validadores)
      if (chave != p.Validador) resto += poder;
    // The set may not become empty. A sole validator with power 10 cannot be set to 0, since resto
    // is 0. The 128-bit sum cannot overflow with int64 powers.
    if (resto + w <= 0) {
      p.Motivo = "tiraria o último validador";
      return false;
    }
    if (w > 0 || e.Protocolo == 7 || e.Protocolo == 8) {
      if (auto r = limitePoder(e, p.Validador, w)) {
        p.Motivo = r->Msg;
        return false;
      }
    }
    // The bond is compared with the parameter as it is now, which may have risen since tabling.
    // Removal needs no operator.
    if (w > 0) {
      const Operador* op = busca(e.Operadores, p.Validador);
      if (!op || op->Afastado != 0 || op->Caucao < e.Params.caucaoValidador()) {
        p.Motivo = "o validador não tem operador com caução (nuv-cadeia vincular + vincular_validador)";
        return false;
      }
    }
    mudaValidador(e, p.Validador, w);
    return true;
  }
  if (p.Tipo == "versao") {
    // Another proposal may have raised the floor meanwhile. The comparison is strict, so an equal
    // version is refused too: floor 1.2.0 and proposal 1.2.0 end as sem_efeito.
    if (p.ApuracaoCreditos && !VersaoMenor(e.VersaoMinima, p.Versao)) {
      p.Motivo = "a versão proposta já foi alcançada ou superada";
      return false;
    }
    e.VersaoMinima = p.Versao;
    e.VersaoSha = p.Sha256;
    e.VersaoEm = p.ApuracaoCreditos ? p.AplicarEm : p.AtivarEm;
    return true;
  }
  if (p.Tipo == "pioneiro") {
    if (!podeVincularPioneiro(e, p.PioneiroEndereco, p.PioneiroGrupo)) {
      p.Motivo = "vínculo já existente ou cadastro indisponível na aplicação";
      return false;
    }
    if (!e.Economia) e.Economia.emplace();
    if (!e.Economia->Pioneiros) e.Economia->Pioneiros.emplace();
    e.Economia->Pioneiros->Grupos.cria();
    e.Economia->Pioneiros->Grupos.insere(p.PioneiroEndereco, p.PioneiroGrupo);
    return true;
  }
  return true;
}

namespace {

using u128 = unsigned __int128;

// Counts a proposal whose vote has ended.
void apura(Estado& e, Proposta& p, int64_t agora) {
  p.Sim = p.Nao = p.Abstencao = 0;
  for (const auto& [endereco, v] : p.Votos) {
    uint64_t& alvo = v.Opcao == "nao" ? p.Nao : v.Opcao == "sim" ? p.Sim : p.Abstencao;
    alvo = somaSat(alvo, v.Peso);
  }
  // 128 bits hold the uint64 sums and their products with 10000 exactly, so the comparisons below
  // need no division or rounding.
  const u128 decididos = u128(p.Sim) + p.Nao;
  const u128 votantes = decididos + p.Abstencao;
  bool quorum = false, aprovam = false;
  int64_t atraso = 0;
  if (p.ApuracaoCreditos) {
    ApuracaoCreditos& a = *p.ApuracaoCreditos;
    quorum = quorumTitulares(p);
    // Abstentions do not enter approval. With Sim 2, Nao 1 and a threshold of 6667, 20000 is below
    // 20001 and the proposal fails; 6666 would pass it. The sign test matters because a negative
    // threshold would become a huge unsigned number.
    aprovam = p.Sim > 0 && a.AprovacaoBP >= 0 && u128(p.Sim) * 10000 >= decididos * u128(a.AprovacaoBP);
    a.Pesos.clear();
    a.Pesos.nulo = true;
    atraso = a.AtrasoSeg;
  } else {
    p.PesoTotal = PesoTotal(e, agora);
    const int64_t q = std::max<int64_t>(e.Params.QuorumBP, 0);
    const int64_t ap = std::max<int64_t>(e.Params.AprovacaoBP, 0);
    // Quorum does count abstentions: with a total of 1000 and q at 2000, a voting weight of 200 is
    // enough.
    quorum = p.PesoTotal > 0 && votantes * 10000 >= u128(p.PesoTotal) * u128(q);
    aprovam = p.Sim > 0 && u128(p.Sim) * 10000 >= decididos * u128(ap);
    atraso = e.Params.AtrasoSeg;
  }
  if (p.Deposito > 0) {
    // Reaching quorum returns the deposit even if the proposal is then rejected; otherwise it
    // joins the fees.
    if (quorum) {
      Conta& autor = e.conta(p.Autor);
      autor.Saldo = somaSat(autor.Saldo, p.Deposito);
    } else {
      e.Taxas = somaSat(e.Taxas, p.Deposito);
    }
    p.Deposito = 0;
  }
  bool validadoresAprovam = true;
  if (propostaCritica(e, p)) {
    auto [s, t] = casaValidadores(e, p);
    p.SimValidadores = s;
    p.PoderValidadores = t;
    // Strictly more than two thirds is needed: 2 of 3 fails (6 > 6), 3 of 4 passes (9 > 8).
    validadoresAprovam = __int128(3) * s > __int128(2) * t;
  }
  if (!quorum) {
    p.Estado = "sem_quorum";
  } else if (aprovam && validadoresAprovam) {
    p.Estado = "aprovada";
    p.AplicarEm = somaSat(agora, atraso);
    // A version waits for the later of the two times: with AplicarEm 1100 and AtivarEm 5000 it
    // applies at 5000.
    if (p.ApuracaoCreditos && p.Tipo == "versao" && p.AtivarEm > p.AplicarEm) p.AplicarEm = p.AtivarEm;
  } else if (aprovam) {
    p.Estado = "rejeitada";
    p.Motivo = "quem usa aprovou, mas os validadores não (precisa de mais de 2/3 do poder deles)";
  } else {
    p.Estado = "rejeitada";
  }
}

}  // namespace

void prazosPropostas(Estado& e, int64_t agora) {
  // Ids are gathered first because the loop erases and alters entries of the same map.
  std::vector<std::string> ids;
  ids.reserve(e.Propostas.size());
  for (const auto& [id, p] : e.Propostas)
    if (p) ids.emplace_back(id);
  for (const std::string& id : ids) {
    const Proposta& atual = *busca(e.Propostas, id);
    const bool conta = atual.Estado == "votacao" && atual.FimVotacao < agora;
    bool precisa = conta || (atual.Estado == "aprovada" && agora >= atual.AplicarEm);
    if (e.Protocolo == 8 && atual.Estado != "votacao") {
      if (atual.Estado == "sem_efeito" && atual.Deposito == 0 && somaSat(atual.FimVotacao, int64_t(2592000)) < agora) {
        e.Propostas.apaga(id);
        continue;
      }
      precisa = precisa || !atual.Votos.ehNulo() || !atual.VotosValidadores.empty();
    }
    if (!precisa) continue;
    Proposta& p = *e.Propostas.altera(id);
    if (conta) apura(e, p, agora);
    // This must follow apura, which reads both vote maps; afterwards only the totals it stored
    // remain.
    if (e.Protocolo == 8 && p.Estado != "votacao") {
      p.Votos.clear();
      p.Votos.nulo = true;
      p.VotosValidadores.clear();
    }
    // Tested after the tally rather than as an alternative to it, so a delay of 0 applies the
    // proposal in the same pass.
    if (p.Estado == "aprovada" && agora >= p.AplicarEm) {
      // Work on a copy: applying may change other maps of the state.
      Proposta q = p;
      const bool ok = aplicaProposta(e, q);
      q.Estado = ok ? "aplicada" : "sem_efeito";
      *e.Propostas.altera(id) = std::move(q);
    }
  }
}

void mudaValidador(Estado& e, std::string_view chave, int64_t poder) {
  if (poder == 0)
    e.Validadores.apaga(chave);
  else
    e.Validadores.insere(chave, poder);
  e.novosValidadores.insere(chave, poder);
  if (e.Protocolo != 8) return;
  const Operador* op = busca(e.Operadores, chave);
  if (!op || op->Caucao == 0) return;
  Operador& m = *e.Operadores.altera(chave);
  // The key keeps validating two more heights after it leaves the set.
  m.UltimaAlturaAtiva = poder > 0 ? 0 : somaSat(e.Altura, int64_t(2));
  m.InicioRetencao = 0;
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

// Parts are compared as numbers, so 1.9.0 is lower than 1.10.0; equal versions are not lower in
// either direction.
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
    // Only a higher version replaces the result, so the floor never drops here; of two equal ones
    // the first met stays.
    if (VersaoMenor(r.versao, p->Versao)) r = VersaoExigida{p->Versao, p->Sha256, p->AplicarEm};
  }
  return r;
}

}  // namespace nuv
