/*
 * Answers read-only questions about a ledger state as JSON text. Consulta splits the path into
 * segments, walks kRotas in order and calls the handler of the first row whose name, segment count
 * and availability test all fit. Handlers index seg[1] and seg[2] without checking, so they rely
 * on the count given in their row. They look up one record or gather pointers into the state's
 * maps, then order, cut and serialise them before returning. Nothing is kept between calls and no
 * lock is taken here, so the state must not change while an answer is being built.
 */
#include "app/aplicacao/consultas.h"

#include <algorithm>
#include <optional>

#include "app/mercado/reputacao.h"
#include "app/aplicacao/aplicacao.h"
#include "app/economia/pioneiros.h"
#include "app/governanca/propostas.h"
#include "app/mercado/recursos.h"

namespace nuv {

namespace {

// The network's declared policy, a constant of this program.
struct PoliticaRede {
  // Neither flag is read from the state, so the answer is the same at every height and changes
  // only with the program.
  bool PagamentosTerceiros = true;
  bool UsoInternoGratis = true;

  // Pairs each member with its JSON key, so a member can be renamed in C++ without changing the
  // key that clients read.
  static constexpr auto campos() {
    using json::campo;
    return std::tuple{campo(&PoliticaRede::PagamentosTerceiros, "pagamentos_terceiros"),
                      campo(&PoliticaRede::UsoInternoGratis, "uso_interno_gratis")};
  }
};

// The ledger summary of the "estado" path.
struct ResumoEstado {
  int64_t Acordos = 0;
  // Open means proposed or active; agreements in other states count only in Acordos.
  int64_t AcordosAbertos = 0;
  int64_t Altura = 0;
  uint64_t BytesRegistros = 0;
  int64_t Canais = 0;
  int64_t CanaisAtivos = 0;
  int64_t Contas = 0;
  // Filled from the keys of RedePropria alone.
  Lista<std::string> ContasProprias;
  int64_t DemandasAbertas = 0;
  std::string DominioCanais;
  uint64_t Emissao = 0;
  int64_t Grupos = 0;
  // Sum of the account balances; amounts held as deposits or guarantees are summed apart, in
  // Presos.
  uint64_t Livres = 0;
  uint64_t PagoPorUso = 0;
  uint64_t PesoTotalVoto = 0;
  PoliticaRede Politica;
  int64_t PoliticasApps = 0;
  uint64_t Presos = 0;
  int64_t PropostasEmVotacao = 0;
  uint64_t Protocolo = 0;
  int64_t RecursosRegistrados = 0;
  std::string Rede;
  int64_t Registros = 0;
  int64_t RegrasCanais = 0;
  int64_t SessoesAbertas = 0;
  // Bytes of the state as EscreveEstado writes it, not its size in memory.
  int64_t TamanhoEstado = 0;
  uint64_t TaxaBase = 0;
  uint64_t TaxaPorTransacao = 0;
  uint64_t Taxas = 0;
  int64_t Tempo = 0;
  // consultaEstado never assigns it, so this default is what the answer carries.
  int64_t Unidade = 1000000;
  int64_t Validadores = 0;
  std::string Versao;
  std::string VersaoMinima;

  // The keys stand in ascending order. A new member needs its row here as well, or it has no key.
  static constexpr auto campos() {
    using json::campo;
    using R = ResumoEstado;
    return std::tuple{
        campo(&R::Acordos, "acordos"),
        campo(&R::AcordosAbertos, "acordos_abertos"),
        campo(&R::Altura, "altura"),
        campo(&R::BytesRegistros, "bytes_registros"),
        campo(&R::Canais, "canais"),
        campo(&R::CanaisAtivos, "canais_ativos"),
        campo(&R::Contas, "contas"),
        campo(&R::ContasProprias, "contas_proprias"),
        campo(&R::DemandasAbertas, "demandas_abertas"),
        campo(&R::DominioCanais, "dominio_canais"),
        campo(&R::Emissao, "emissao"),
        campo(&R::Grupos, "grupos"),
        campo(&R::Livres, "livres"),
        campo(&R::PagoPorUso, "pago_por_uso"),
        campo(&R::PesoTotalVoto, "peso_total_voto"),
        campo(&R::Politica, "politica"),
        campo(&R::PoliticasApps, "politicas_apps"),
        campo(&R::Presos, "presos"),
        campo(&R::PropostasEmVotacao, "propostas_em_votacao"),
        campo(&R::Protocolo, "protocolo"),
        campo(&R::RecursosRegistrados, "recursos_registrados"),
        campo(&R::Rede, "rede"),
        campo(&R::Registros, "registros"),
        campo(&R::RegrasCanais, "regras_canais"),
        campo(&R::SessoesAbertas, "sessoes_abertas"),
        campo(&R::TamanhoEstado, "tamanho_estado"),
        campo(&R::TaxaBase, "taxa_base"),
        campo(&R::TaxaPorTransacao, "taxa_por_transacao"),
        campo(&R::Taxas, "taxas"),
        campo(&R::Tempo, "tempo"),
        campo(&R::Unidade, "unidade"),
        campo(&R::Validadores, "validadores"),
        campo(&R::Versao, "versao"),
        campo(&R::VersaoMinima, "versao_minima"),
    };
  }
};

// The account summary of the "conta" path.
struct ResumoConta {
  std::string Endereco;
  uint64_t Nonce = 0;
  uint64_t PesoVoto = 0;
  uint64_t PontosComprador = 0;
  uint64_t PontosProvedor = 0;
  bool Propria = false;
  // The type is qualified because the member has the same name, which would otherwise hide the
  // type inside this struct.
  std::optional<::nuv::Rep> Rep;
  uint64_t Saldo = 0;
  bool SemVoto = false;
  int64_t Ultimo = 0;

  static constexpr auto campos() {
    using json::campo;
    using C = ResumoConta;
    return std::tuple{
        campo(&C::Endereco, "endereco"),
        campo(&C::Nonce, "nonce"),
        campo(&C::PesoVoto, "peso_voto"),
        campo(&C::PontosComprador, "pontos_comprador"),
        campo(&C::PontosProvedor, "pontos_provedor"),
        campo(&C::Propria, "propria"),
        campo(&C::Rep, "rep"),
        campo(&C::Saldo, "saldo"),
        campo(&C::SemVoto, "sem_voto"),
        campo(&C::Ultimo, "ultimo"),
    };
  }
};

// The price quote of the "preco" path.
struct CotacaoPreco {
  std::string Consumidor;
  bool Interno = false;
  uint64_t PrecoExterno = 0;
  uint64_t PrecoUnidade = 0;
  std::string Provedor;
  std::string Recurso;
  std::string Unidade;

  static constexpr auto campos() {
    using json::campo;
    using C = CotacaoPreco;
    return std::tuple{
        campo(&C::Consumidor, "consumidor"), campo(&C::Interno, "interno"),
        campo(&C::PrecoExterno, "preco_externo"), campo(&C::PrecoUnidade, "preco_unidade"),
        campo(&C::Provedor, "provedor"), campo(&C::Recurso, "recurso"),
        campo(&C::Unidade, "unidade"),
    };
  }
};

// One entry of the "operadores" listing. Entries of the second run (an
// operator without a validator) carry no absences.
struct EntradaOperador {
  // Optional so that a validator with no recorded absence holds 0 while an operator outside the
  // validator table holds nothing.
  std::optional<int64_t> Ausencias;
  // Empty for a validator whose key has no operator record.
  std::optional<Operador> Op;
  // Stays 0 for an operator that is not in the validator table.
  int64_t Poder = 0;
  std::string Validador;

  static constexpr auto campos() {
    using json::campo;
    using json::omiteVazio;
    using O = EntradaOperador;
    return std::tuple{
        campo(&O::Ausencias, "ausencias", omiteVazio),
        campo(&O::Op, "operador", omiteVazio),
        campo(&O::Poder, "poder"),
        campo(&O::Validador, "validador"),
    };
  }
};

// The answer of the "operadores" path: the settings that bind operators, taken from the
// parameters, and the entries of both runs in consultaOperadores.
struct ListaOperadores {
  uint64_t CaucaoExigida = 0;
  int64_t MaxAusencias = 0;
  int64_t MultaAusenciaBp = 0;
  Lista<EntradaOperador> Validadores;

  static constexpr auto campos() {
    using json::campo;
    using L = ListaOperadores;
    return std::tuple{
        campo(&L::CaucaoExigida, "caucao_exigida"),
        campo(&L::MaxAusencias, "max_ausencias"),
        campo(&L::MultaAusenciaBp, "multa_ausencia_bp"),
        campo(&L::Validadores, "validadores"),
    };
  }
};

// Turns a container size into the signed type of the summary's counters. A size taken from a map
// includes entries whose optional is empty, which contaSe skips, so a total and its open count may
// differ for that reason too.
int64_t quantos(size_t n) { return int64_t(n); }

// Counts the present entries of a map for which f holds.
template <class M, class F>
int64_t contaSe(const M& mapa, F f) {
  int64_t n = 0;
  // Tests presence before calling f, so the predicates can take a plain reference.
  for (const auto& [k, v] : mapa)
    if (v && f(*v)) ++n;
  return n;
}

// Sums in this summary are plain unsigned additions, wrapping like the
// ledger's own figures; they are a report, not a check.
Resultado<std::string> consultaEstado(const Estado& e, Segmentos) {
  ResumoEstado r;
  r.Acordos = quantos(e.Acordos.size());
  r.AcordosAbertos = contaSe(e.Acordos, [](const Acordo& a) { return a.Estado == "ativo" || a.Estado == "proposto"; });
  r.Altura = e.Altura;
  // Counts only the stored data of each record, not its key or its other fields.
  for (const auto& [k, reg] : e.Registros)
    if (reg) r.BytesRegistros += reg->Dados.size();
  r.Canais = quantos(e.Canais.size());
  r.CanaisAtivos = contaSe(e.Canais, [](const Canal& c) { return c.Estado != "fechado"; });
  r.Contas = quantos(e.Contas.size());
  // Made before the loop so that a network without own accounts still has a list, an empty one.
  r.ContasProprias.cria();
  // The mark stored beside the address is ignored; presence of the key decides, as it does in
  // consultaConta.
  for (const auto& [endereco, marcada] : e.RedePropria) r.ContasProprias.emplace_back(endereco);
  r.DemandasAbertas = contaSe(e.Demandas, [](const Demanda& d) { return d.Estado == "aberta"; });
  r.DominioCanais = e.DominioCanais;
  r.Emissao = e.Emissao;
  r.Grupos = quantos(e.Grupos.size());
  for (const auto& [k, c] : e.Contas)
    if (c) r.Livres += c->Saldo;
  for (const auto& [k, rec] : e.Recursos)
    if (rec) r.PagoPorUso += rec->Recebido;
  // Weighed at the state's own time and not the machine's clock, so nodes holding the same state
  // give the same figure.
  r.PesoTotalVoto = PesoTotal(e, e.Tempo);
  r.PoliticasApps = quantos(e.PoliticasApps.size());

  // Gathers what is held outside the account balances. With 500 in the pioneers' balance, one lock
  // of 100 with 30 released, and one agreement holding a guarantee of 20 and a deposit of 50, the
  // sum is 500 + 70 + 70 = 640.
  uint64_t presos = 0;
  if (e.Pioneiros) presos += e.Pioneiros->Saldo;
  // Only the part of a lock not yet released counts. The table exists only when the state has an
  // economy, hence the test before it is opened.
  if (e.Economia)
    for (const auto& [k, b] : e.Economia->Bloqueios) presos += b.Total - b.Liberado;
  for (const auto& [k, a] : e.Acordos)
    if (a) presos += a->CaucaoPresa + a->Deposito;
  // From here on deposits are added whatever the record's Estado says, so a closed record adds
  // whatever Deposito it still holds.
  for (const auto& [k, p] : e.Propostas)
    if (p) presos += p->Deposito;
  for (const auto& [k, d] : e.Demandas)
    if (d) presos += d->Deposito;
  for (const auto& [k, s] : e.Sessoes)
    if (s) presos += s->Deposito;
  for (const auto& [k, c] : e.Canais)
    if (c) presos += c->Deposito;
  for (const auto& [k, o] : e.Operadores)
    if (o) presos += o->Caucao;
  r.Presos = presos;

  r.PropostasEmVotacao = contaSe(e.Propostas, [](const Proposta& p) { return p.Estado == "votacao"; });
  r.Protocolo = e.Protocolo;
  r.RecursosRegistrados = quantos(e.Recursos.size());
  r.Rede = e.ChainID;
  r.Registros = quantos(e.Registros.size());
  r.RegrasCanais = quantos(e.RegrasCanais.size());
  r.SessoesAbertas = contaSe(e.Sessoes, [](const Sessao& s) { return s.Estado != "fechada"; });
  {
    // Serialises the whole state just to learn its length, so the cost of this query grows with
    // the state. The inner block frees the buffer before the answer itself is built.
    json::Saida s;
    EscreveEstado(s, e);
    r.TamanhoEstado = int64_t(s.tamanho());
  }
  r.TaxaBase = e.Params.Taxa;
  // The current fee applies only when it exceeds the base. With a base of 10 and a current fee of
  // 25 the answer shows 25; with a current fee of 0 it shows 10.
  r.TaxaPorTransacao = std::max(e.Params.Taxa, e.TaxaAtual);
  r.Taxas = e.Taxas;
  r.Tempo = e.Tempo;
  r.Validadores = quantos(e.Validadores.size());
  // Comes from the running program, whereas VersaoMinima comes from the state, so nodes on
  // different builds can differ here.
  r.Versao = kVersaoPrograma;
  r.VersaoMinima = e.VersaoMinima;
  return json::paraJson(r);
}

Resultado<std::string> consultaParametros(const Estado& e, Segmentos) { return json::paraJson(e.Params); }

Resultado<std::string> consultaValidadores(const Estado& e, Segmentos) {
  // An object even when the table was never made.
  if (e.Validadores.empty()) return std::string("{}");
  return json::paraJson(e.Validadores);
}

// An address with no account is not an error: the answer carries the address, zero balance and
// nonce, and whatever weight and own-network mark the state gives it. The address format is not
// checked either.
Resultado<std::string> consultaConta(const Estado& e, Segmentos seg) {
  std::string_view endereco = seg[1];
  ResumoConta r;
  r.Endereco = std::string(endereco);
  const Conta* c = nullptr;
  // An entry whose optional is empty is treated like a missing one. The pointer looks into the
  // state and is used only during this call.
  if (auto it = e.Contas.find(endereco); it != e.Contas.end() && it->second) c = &*it->second;
  // Null both when the account is missing and when it has no reputation; the two points functions
  // below are called with that null.
  const Rep* rep = c && c->Rep ? &*c->Rep : nullptr;
  r.PesoVoto = Peso(e, endereco, e.Tempo);
  r.PontosComprador = PontosComprador(rep);
  r.PontosProvedor = PontosProvedor(rep);
  r.Propria = e.RedePropria.contains(endereco);
  if (c) {
    r.Nonce = c->Nonce;
    if (c->Rep) r.Rep = *c->Rep;
    r.Saldo = c->Saldo;
    r.SemVoto = c->SemVoto;
    r.Ultimo = c->Ultimo;
  }
  return json::paraJson(r);
}

// Rebuilds the map key from two segments: "registro/a/b" looks up "a/b". The row demands exactly
// three segments, so a key holding a second "/" cannot be reached by this path.
Resultado<std::string> consultaRegistro(const Estado& e, Segmentos seg) {
  std::string chave(seg[1]);
  chave += '/';
  chave += seg[2];
  auto it = e.Registros.find(chave);
  // A missing key and an empty entry get the same message.
  if (it == e.Registros.end() || !it->second) return Erro{"registro não existe (ou venceu)"};
  return json::paraJson(*it->second);
}

// Scans every record and compares owners. An unknown or malformed owner is not refused; it gives
// [].
Resultado<std::string> consultaRegistros(const Estado& e, Segmentos seg) {
  std::vector<const Registro*> lista;
  for (const auto& [k, r] : e.Registros)
    if (r && r->Dono == seg[1]) lista.push_back(&*r);
  return listaJson(lista);
}

// The present records of a map for which f holds, in ascending id.
template <class T, class F>
std::vector<const T*> seleciona(const Mapa<std::optional<T>>& mapa, F f) {
  // Holds pointers into the map, not copies, so the list must be serialised before the state can
  // change.
  std::vector<const T*> lista;
  for (const auto& [k, v] : mapa)
    if (v && f(*v)) lista.push_back(&*v);
  return lista;
}

// Every record except the empty entries, which listaJson could not dereference.
template <class T>
std::vector<const T*> todos(const Mapa<std::optional<T>>& mapa) {
  return seleciona(mapa, [](const T&) { return true; });
}

// Newest first: descending number in the id; ties keep ascending id, so the
// answer is the same on every node.
template <class T>
void maisNovosPrimeiro(std::vector<const T*>& lista) {
  // Compares the numbers and not the text: ids numbered 9 and 12 come out as 12, 9, where
  // descending text would put 9 first. The sort must be the stable one, because ties rely on the
  // ascending order the map gave.
  std::stable_sort(lista.begin(), lista.end(),
                   [](const T* a, const T* b) { return numero(a->ID) > numero(b->ID); });
}

// Drops the tail, so it belongs after maisNovosPrimeiro: of 250 agreements the 200 newest stay.
template <class T>
void corta(std::vector<const T*>& lista, size_t limite) {
  // The test matters because resize would also lengthen a shorter list, filling it with null
  // pointers that listaJson would dereference.
  if (lista.size() > limite) lista.resize(limite);
}

// The record under an id, or the row's message.
template <class T>
Resultado<std::string> registroOuErro(const Mapa<std::optional<T>>& mapa, std::string_view id,
                                      const char* mensagem) {
  // Searches with the view itself; an empty entry counts as missing.
  auto it = mapa.find(id);
  if (it == mapa.end() || !it->second) return Erro{mensagem};
  return json::paraJson(*it->second);
}

// Row condition: while the state has no pioneers' part, the "incentivos" paths are passed over and
// end as unknown queries, code 404, not as code 9.
bool temPioneiros(const Estado& e) { return e.Pioneiros.has_value(); }
// Row condition that consultaEconomia depends on, since it dereferences the optional without a
// test of its own.
bool temEconomia(const Estado& e) { return e.Economia.has_value(); }

Resultado<std::string> consultaIncentivos(const Estado& e, Segmentos) { return consultaPioneiros(e); }

// A malformed address is refused here, before consultaPremios is asked.
Resultado<std::string> consultaPremiosProvedor(const Estado& e, Segmentos seg) {
  if (!EnderecoValido(seg[1])) return Erro{"endereço de pioneiro inválido"};
  return consultaPremios(e, seg[1]);
}

Resultado<std::string> consultaPoliticaApp(const Estado& e, Segmentos seg) {
  return registroOuErro(e.PoliticasApps, seg[1], "política de app inexistente");
}

// Checks the wallet first, so a mistyped address gives an error, while a valid one that owns
// nothing gives [].
Resultado<std::string> consultaPoliticasApp(const Estado& e, Segmentos seg) {
  if (!EnderecoValido(seg[1])) return Erro{"carteira inválida"};
  return listaJson(seleciona(e.PoliticasApps, [&](const PoliticaApp& p) { return p.Dono == seg[1]; }));
}

Resultado<std::string> consultaRegraCanal(const Estado& e, Segmentos seg) {
  return registroOuErro(e.RegrasCanais, seg[1], "regra de canal inexistente");
}

Resultado<std::string> consultaCanal(const Estado& e, Segmentos seg) {
  return registroOuErro(e.Canais, seg[1], "canal inexistente");
}

// Lists the channels where the wallet stands on either side. Each channel is tested once, so one
// with the same wallet on both sides appears once.
Resultado<std::string> consultaCanais(const Estado& e, Segmentos seg) {
  if (!EnderecoValido(seg[1])) return Erro{"carteira inválida"};
  return listaJson(
      seleciona(e.Canais, [&](const Canal& c) { return c.Consumidor == seg[1] || c.Provedor == seg[1]; }));
}

// Builds the list in two runs: first the validator table with each one's operator if known, then
// the operators whose key is not in that table. Each run follows its map's order.
Resultado<std::string> consultaOperadores(const Estado& e, Segmentos) {
  ListaOperadores r;
  r.CaucaoExigida = e.Params.caucaoValidador();
  r.MaxAusencias = e.Params.maxAusencias();
  r.MultaAusenciaBp = e.Params.multaAusenciaBP();
  r.Validadores.cria();
  // Returns a copy, and treats an empty entry as no operator.
  auto operadorDe = [&](std::string_view chave) -> std::optional<Operador> {
    auto it = e.Operadores.find(chave);
    if (it == e.Operadores.end() || !it->second) return std::nullopt;
    return *it->second;
  };
  for (const auto& [chave, poder] : e.Validadores) {
    EntradaOperador v;
    auto a = e.Ausencias.find(chave);
    // Absences are looked up in a separate table; a validator without an entry there reports 0.
    v.Ausencias = a == e.Ausencias.end() ? 0 : a->second;
    v.Op = operadorDe(chave);
    v.Poder = poder;
    v.Validador = std::string(chave);
    r.Validadores.push_back(std::move(v));
  }
  for (const auto& [chave, op] : e.Operadores) {
    // Skipping keys already in the validator table keeps an operator from being listed twice.
    if (!op || e.Validadores.contains(chave)) continue;
    EntradaOperador v;
    v.Op = *op;
    v.Validador = std::string(chave);
    r.Validadores.push_back(std::move(v));
  }
  return json::paraJson(r);
}

// Valid only behind temEconomia in the route table; calling it for a state without an economy
// would dereference an empty optional.
Resultado<std::string> consultaEconomia(const Estado& e, Segmentos) { return json::paraJson(*e.Economia); }

// Returns demands in every state and without a limit, unlike the agreement lists.
Resultado<std::string> consultaDemandas(const Estado& e, Segmentos) {
  auto lista = todos(e.Demandas);
  maisNovosPrimeiro(lista);
  return listaJson(lista);
}

Resultado<std::string> consultaRecursos(const Estado& e, Segmentos) { return listaJson(todos(e.Recursos)); }

// Its row ignores extra segments, so "recursos/a/b" answers the same as "recursos/a".
Resultado<std::string> consultaRecursosDono(const Estado& e, Segmentos seg) {
  return listaJson(seleciona(e.Recursos, [&](const Recurso& r) { return r.Dono == seg[1]; }));
}

// Quotes the resource in seg[1] for the consumer in seg[2], without charging or recording
// anything.
Resultado<std::string> consultaPreco(const Estado& e, Segmentos seg) {
  auto it = e.Recursos.find(seg[1]);
  // Expiry is measured against the state's time and the last moment still counts: with Expira 100
  // a quote is given at time 100 and refused at 101. The presence test must come before the record
  // is read.
  if (it == e.Recursos.end() || !it->second || it->second->Expira < e.Tempo || !EnderecoValido(seg[2]))
    return Erro{"recurso ou consumidor inválido"};
  const Recurso& r = *it->second;
  // Only the visibility "grupo" restricts who may ask; with other values the quote goes ahead.
  if (r.Visibilidade == "grupo" && !membroDoGrupo(e, r.Grupo, seg[2]))
    return Erro{"consumidor não autorizado no grupo"};
  CotacaoPreco c;
  c.Consumidor = std::string(seg[2]);
  c.Interno = duplaInterna(e, r.Dono, seg[2]);
  // Both prices are reported, so a client can compare the external price with the one computed for
  // this consumer.
  c.PrecoExterno = precoExterno(e, r, seg[2]);
  c.PrecoUnidade = precoPara(e, r, seg[2]);
  c.Provedor = r.Dono;
  c.Recurso = r.ID;
  c.Unidade = r.Unidade;
  return json::paraJson(c);
}

// Unlike consultaPreco it does not look at Expira: a resource past its time is still returned
// while the state holds it.
Resultado<std::string> consultaRecurso(const Estado& e, Segmentos seg) {
  return registroOuErro(e.Recursos, seg[1], "recurso não registrado (ou o registro venceu)");
}

// Includes groups where the address is only invited, so an invitation can be found before it is
// accepted.
Resultado<std::string> consultaGrupos(const Estado& e, Segmentos seg) {
  return listaJson(seleciona(e.Grupos, [&](const Grupo& g) {
    return g.Membros.contains(seg[1]) || g.Convites.contains(seg[1]);
  }));
}

Resultado<std::string> consultaGrupo(const Estado& e, Segmentos seg) {
  return registroOuErro(e.Grupos, seg[1], "grupo não existe");
}

// Matches any of the three roles in a session, so the party that meters it finds it too.
Resultado<std::string> consultaSessoes(const Estado& e, Segmentos seg) {
  auto lista = seleciona(e.Sessoes, [&](const Sessao& s) {
    return s.Consumidor == seg[1] || s.Provedor == seg[1] || s.Medidor == seg[1];
  });
  maisNovosPrimeiro(lista);
  return listaJson(lista);
}

Resultado<std::string> consultaSessao(const Estado& e, Segmentos seg) {
  return registroOuErro(e.Sessoes, seg[1], "sessão não existe (ou já saiu da memória)");
}

Resultado<std::string> consultaDemanda(const Estado& e, Segmentos seg) {
  return registroOuErro(e.Demandas, seg[1], "demanda não existe (ou já saiu da memória)");
}

Resultado<std::string> consultaAcordo(const Estado& e, Segmentos seg) {
  return registroOuErro(e.Acordos, seg[1], "acordo não existe (ou já saiu da memória)");
}

// Bounds both agreement lists; the answer does not say when it was cut.
constexpr size_t kLimiteAcordos = 200;

Resultado<std::string> consultaAcordos(const Estado& e, Segmentos) {
  auto lista = todos(e.Acordos);
  maisNovosPrimeiro(lista);
  corta(lista, kLimiteAcordos);
  return listaJson(lista);
}

// Filters before cutting, so the limit applies to this party's own agreements and not to the
// newest 200 of the whole ledger.
Resultado<std::string> consultaAcordosParte(const Estado& e, Segmentos seg) {
  auto lista = seleciona(e.Acordos, [&](const Acordo& a) { return a.Comprador == seg[1] || a.Provedor == seg[1]; });
  maisNovosPrimeiro(lista);
  corta(lista, kLimiteAcordos);
  return listaJson(lista);
}

// Includes proposals no longer in voting; the client tells them apart by their Estado.
Resultado<std::string> consultaPropostas(const Estado& e, Segmentos) {
  auto lista = todos(e.Propostas);
  maisNovosPrimeiro(lista);
  return listaJson(lista);
}

Resultado<std::string> consultaProposta(const Estado& e, Segmentos seg) {
  return registroOuErro(e.Propostas, seg[1], "proposta não existe");
}

// Rows in the order they are tried; the first that matches answers.
constexpr RotaConsulta kRotas[] = {
    {"incentivos", 1, false, temPioneiros, consultaIncentivos},
    {"incentivos", 2, false, temPioneiros, consultaPremiosProvedor},
    {"estado", 1, false, nullptr, consultaEstado},
    {"politica_app", 2, false, nullptr, consultaPoliticaApp},
    {"politicas_app", 2, false, nullptr, consultaPoliticasApp},
    {"regra_canal", 2, false, nullptr, consultaRegraCanal},
    {"canal", 2, false, nullptr, consultaCanal},
    {"canais", 2, false, nullptr, consultaCanais},
    {"parametros", 1, false, nullptr, consultaParametros},
    {"validadores", 1, false, nullptr, consultaValidadores},
    {"operadores", 1, false, nullptr, consultaOperadores},
    {"economia", 1, false, temEconomia, consultaEconomia},
    {"conta", 2, false, nullptr, consultaConta},
    {"demandas", 1, false, nullptr, consultaDemandas},
    {"recursos", 1, false, nullptr, consultaRecursos},
    {"recursos", 2, true, nullptr, consultaRecursosDono},
    {"preco", 3, false, nullptr, consultaPreco},
    {"recurso", 2, false, nullptr, consultaRecurso},
    {"grupos", 2, false, nullptr, consultaGrupos},
    {"grupo", 2, false, nullptr, consultaGrupo},
    {"sessoes", 2, false, nullptr, consultaSessoes},
    {"sessao", 2, false, nullptr, consultaSessao},
    {"demanda", 2, false, nullptr, consultaDemanda},
    {"acordo", 2, false, nullptr, consultaAcordo},
    {"acordos", 1, false, nullptr, consultaAcordos},
    {"acordos", 2, true, nullptr, consultaAcordosParte},
    {"registro", 3, false, nullptr, consultaRegistro},
    {"registros", 2, false, nullptr, consultaRegistros},
    {"propostas", 1, false, nullptr, consultaPropostas},
    {"proposta", 2, false, nullptr, consultaProposta},
};

}  // namespace

// Only the outer slashes are trimmed; inner doubles give empty segments, so "/conta//x/" becomes
// "conta", "", "x" and matches no "conta" row. The pieces are views into the caller's text, which
// must outlive them.
std::vector<std::string_view> SegmentosConsulta(std::string_view caminho) {
  while (!caminho.empty() && caminho.front() == '/') caminho.remove_prefix(1);
  while (!caminho.empty() && caminho.back() == '/') caminho.remove_suffix(1);
  std::vector<std::string_view> seg;
  // Pushes a piece before testing for the end, so the result has at least one segment and Consulta
  // may read seg[0].
  for (;;) {
    size_t barra = caminho.find('/');
    seg.push_back(caminho.substr(0, barra));
    if (barra == std::string_view::npos) break;
    caminho.remove_prefix(barra + 1);
  }
  return seg;
}

motor::RespostaQuery Consulta(const Estado& e, std::string_view caminho) {
  const std::vector<std::string_view> seg = SegmentosConsulta(caminho);
  motor::RespostaQuery r;
  for (const RotaConsulta& rota : kRotas) {
    if (seg[0] != rota.nome) continue;
    // Rows sharing a name are told apart by count. "acordos" takes the one-segment row;
    // "acordos/a/b" fails it and takes the row that ignores the rest; "conta/a/b" fits no row and
    // ends as 404.
    if (rota.ignoraResto ? seg.size() < rota.segmentos : seg.size() != rota.segmentos) continue;
    // An unavailable row is passed over rather than answered with an error, and the search goes
    // on.
    if (rota.disponivel && !rota.disponivel(e)) continue;
    Resultado<std::string> v = rota.responde(e, seg);
    // Set before the outcome is known, so an error answer also tells which height it was judged
    // at.
    r.altura = e.Altura;
    if (v) {
      r.valor = std::move(v).valor();
    } else {
      r.codigo = 9;
      r.log = v.erro().texto;
    }
    // The first fitting row is final: its error is returned and no later row is tried.
    return r;
  }
  r.codigo = 404;
  r.log = "consulta desconhecida";
  return r;
}

}  // namespace nuv
