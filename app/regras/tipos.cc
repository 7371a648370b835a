/*
 * Links each transaction kind to its handler and fee rule, and runs a decoded body through them.
 * The read-only pre-check applies the production restriction and tests whether the fee can be
 * charged. Applying repeats the restriction, charges the fee and only then calls the handler. All
 * kinds go through one constant table, so lookup, fee exemption and choice of clock follow from a
 * single row.
 */
#include "app/regras/tipos.h"

#include <array>

#include "app/canais/canais.h"
#include "app/canais/politicas.h"
#include "app/economia/disponibilidade.h"
#include "app/governanca/apuracao.h"
#include "app/governanca/operadores.h"
#include "app/governanca/propostas.h"
#include "app/mercado/acordos.h"
#include "app/mercado/demandas.h"
#include "app/mercado/recursos.h"
#include "app/mercado/sessoes.h"
#include "app/nucleo/admissao.h"
#include "app/nucleo/registros.h"

namespace nuv {

namespace {

// Handlers that need no clock.
template <std::optional<ErroTx> (*F)(Estado&, const Corpo&)>
std::optional<ErroTx> semTempo(Estado& e, const Corpo& c, int64_t) {
  // Drops the time argument, so a handler without a clock fits the same function pointer type as
  // the others.
  return F(e, c);
}

// Fee exemptions of own-wallet senders, by kind. The sender is already
// known to be own when these run.
bool sempre(const Estado&, const Corpo&) { return true; }
// Moving money between own wallets is free; sending it to any other address pays the usual fee.
bool isentoTransferir(const Estado& e, const Corpo& c) { return propria(e, c.Para); }

// A null third entry means that even an own wallet pays the fee. The fourth, set only for
// retirar_caucao, hands the handler the commit time instead of agora. Surplus rows do not compile,
// so adding a kind also means raising the array size.
constexpr std::array<TipoTransacao, 38> kTipos{{
    {"transferir", &semTempo<transferir>, &isentoTransferir},
    {"gravar", &gravar, nullptr},
    {"apagar_registro", &semTempo<apagarRegistro>, nullptr},
    {"registrar_recurso", &registrarRecurso, &isentoRegistrarRecurso},
    {"remover_recurso", &removerRecurso, &isentoRemoverRecurso},
    {"criar_grupo", &criarGrupo, &sempre},
    {"convidar", &convidar, &isentoMembro},
    {"aceitar_convite", &aceitarConvite, &isentoGrupo},
    {"sair_grupo", &sairGrupo, &isentoGrupo},
    {"remover_membro", &removerMembro, &isentoMembro},
    {"tornar_admin", &tornarAdmin, &isentoMembro},
    {"abrir_sessao", &abrirSessao, &isentoAbrirSessao},
    {"recarregar_sessao", &recarregarSessao, &isentoSessao},
    {"cobrar", &cobrar, &isentoSessao},
    {"fechar_sessao", &fecharSessao, &isentoSessao},
    {"abrir_acordo", &abrirAcordo, &isentoAbrirAcordo},
    {"cancelar_acordo", &cancelarAcordo, nullptr},
    {"aceitar_acordo", &aceitarAcordo, nullptr},
    {"entregar", &entregar, nullptr},
    {"aceitar_etapa", &aceitarEtapa, nullptr},
    {"contestar", &contestar, nullptr},
    {"demandar", &demandar, nullptr},
    {"cobrir", &cobrir, &isentoCobrir},
    {"cancelar_demanda", &cancelarDemanda, nullptr},
    {"trocar_provedor", &trocarProvedor, nullptr},
    {"definir_regra_canal", &definirRegraCanal, &isentoDefinirRegraCanal},
    {"abrir_canal", &abrirCanal, &isentoAbrirCanal},
    {"liquidar_canal", &liquidarCanal, &isentoCanal},
    {"fechar_canal", &fecharCanal, &isentoCanal},
    {"definir_politica_app", &definirPoliticaApp, &isentoDefinirPoliticaApp},
    {"revogar_politica_app", &revogarPoliticaApp, &isentoRevogarPoliticaApp},
    {"propor", &propor, nullptr},
    {"votar", &votar, nullptr},
    {"renunciar_voto", &renunciarVoto, nullptr},
    {"votar_validador", &votarValidador, nullptr},
    {"vincular_validador", &vincularValidador, nullptr},
    {"retirar_caucao", &retirarCaucao, nullptr, true},
    {"atestar_disponibilidade", &atestarDisponibilidade, nullptr},
}};

bool protocoloCincoAOito(uint64_t p) { return p >= 5 && p <= 8; }

}  // namespace

std::span<const TipoTransacao> TiposTransacao() { return kTipos; }

const TipoTransacao* tipoTransacao(std::string_view tipo) {
  // The match is exact and case-sensitive. The pointer returned leads into the constant table, so
  // it stays valid for the whole run.
  for (const auto& t : kTipos)
    if (t.tipo == tipo) return &t;
  return nullptr;
}

// The exemption needs an own sender, a known kind and a rule that agrees. An unknown kind is
// quoted the normal fee here and refused later by opera. The rule reads the current state, so the
// answer can change once a handler has run.
uint64_t taxaPara(const Estado& e, const Corpo& c) {
  if (propria(e, c.De)) {
    const TipoTransacao* t = tipoTransacao(c.Tipo);
    if (t && t->isencao && t->isencao(e, c)) return 0;
  }
  return taxa(e);
}

// Works on a const state and never reaches the handler, so a body that passes can still be refused
// by opera.
std::optional<ErroTx> PreConfere(const Estado& e, const Corpo& c) {
  if (auto r = restricaoProducao(e, c)) return r;
  return confereCobranca(e, c, taxaPara(e, c));
}

std::optional<ErroTx> aplica(Estado& e, const Corpo& c, int64_t agora, int64_t tempoCommit) {
  if (auto r = restricaoProducao(e, c)) return r;
  // The fee is worked out before cobra touches the state. If the handler then refuses, its error
  // is returned and nothing in this function gives the fee back.
  if (auto r = cobra(e, c, taxaPara(e, c), agora)) return r;
  return opera(e, c, agora, tempoCommit);
}

// Takes the time already stored in the state as the commit time.
std::optional<ErroTx> Aplica(Estado& e, const Corpo& c, int64_t agora) { return aplica(e, c, agora, e.Tempo); }

// Runs the handler alone, with no fee and no production restriction; aplica does both beforehand.
std::optional<ErroTx> opera(Estado& e, const Corpo& c, int64_t agora, int64_t tempoCommit) {
  const TipoTransacao* t = tipoTransacao(c.Tipo);
  // The null test must come first, as the rest reads the row. Outside protocols 5 to 8,
  // votar_validador gets the same answer as a kind that does not exist.
  if (!t || (t->tipo == "votar_validador" && !protocoloCincoAOito(e.Protocolo)))
    return erro(6, "tipo desconhecido: %q", c.Tipo);
  // Unlike the case above, this kind is recognised under every protocol but accepted only under 7,
  // with a code of its own.
  if (t->tipo == "atestar_disponibilidade" && e.Protocolo != 7)
    return erro(86, "incentivo de disponibilidade fora do protocolo");
  return t->manipulador(e, c, t->tempoDoCommit ? tempoCommit : agora);
}

}  // namespace nuv
