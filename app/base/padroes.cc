/*
 * Keeps the text rules that input is checked against: compiled RE2 patterns, the set of units and
 * the table of parameter bounds. Each accessor holds its object in a function-local static, which
 * C++ initializes once even when threads race, and returns a reference to it rather than a copy. A
 * caller passes a pattern and the text to casa, while the set and the map are searched directly.
 */
#include "app/base/padroes.h"

namespace nuv {

// Patterns are UTF-8 (RE2's default), so \p{L} and the {2,60} of reNome
// count characters, not bytes.

const RE2& reChave() {
  static const RE2 re("^[a-z0-9._-]{1,64}$");
  return re;
}
namespace {
// The {2,60} over Unicode classes makes a large automaton; with the default
// budget RE2 falls back to a slower matcher and logs each time.
RE2::Options opcoesNome() {
  RE2::Options o;
  o.set_max_mem(64 << 20);
  o.set_log_errors(false);
  return o;
}
}  // namespace

const RE2& reNome() {
  static const RE2 re("^[\\p{L}\\p{N} ._()/-]{2,60}$", opcoesNome());
  return re;
}
const RE2& rePerfil() {
  static const RE2 re("^[a-z0-9]{1,20}/[0-9]{1,3}$");
  return re;
}
const RE2& reVersao() {
  // In RE2 \d means ASCII digits only. Leading zeros pass, so 1.2.3 and 001.2.3 are both accepted,
  // as different texts.
  static const RE2 re("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$");
  return re;
}
const RE2& reSha() {
  static const RE2 re("^[0-9a-f]{64}$");
  return re;
}
const RE2& reGrupoPioneiro() {
  static const RE2 re("^[a-z][a-z0-9_-]{0,31}$");
  return re;
}
const RE2& reSessaoPioneiro() {
  // The first digit cannot be 0, so s10 passes while s0 and s01 fail. The number of digits has no
  // upper bound here.
  static const RE2 re("^s[1-9][0-9]*$");
  return re;
}
const RE2& reDisponibilidadeDigest() {
  static const RE2 re("^[a-f0-9]{64}$");
  return re;
}
const RE2& reDisponibilidadeRecurso() {
  static const RE2 re("^r[1-9][0-9]*$");
  return re;
}
const RE2& reDisponibilidadeID() {
  static const RE2 re("^disp-[a-f0-9]{64}$");
  return re;
}

bool casa(const RE2& re, std::string_view texto) {
  // The StringPiece only points at the caller's bytes, so the text is not copied.
  return RE2::FullMatch(re2::StringPiece(texto.data(), texto.size()), re);
}

const std::set<std::string, std::less<>>& unidades() {
  static const std::set<std::string, std::less<>> u{"byte", "kb", "consulta", "minuto"};
  return u;
}

const std::map<std::string, Limites, std::less<>>& limitesParam() {
  static const std::map<std::string, Limites, std::less<>> l{
      {"taxa", {0, 1000000000}},
      {"preco_byte_dia", {0, 1000000}},
      {"fator_perpetuo", {365, 36500}},
      {"max_registro_bytes", {64, 65536}},
      {"blocos_guardados", {0, 100000000}},
      {"dias_acordo_fechado", {1, 3650}},
      {"dias_conta_vazia", {1, 3650}},
      {"votacao_seg", {600, 2592000}},
      {"atraso_seg", {0, 2592000}},
      {"quorum_bp", {500, 10000}},
      {"aprovacao_bp", {5001, 10000}},
      {"deposito_proposta", {0, 1000000000000}},
      {"aluguel_recurso_dia", {1, 1000000000}},
      {"janela_fechamento_seg", {60, 604800}},
      {"max_sessao_dias", {1, 365}},
      {"caucao_validador", {1, 1000000000000}},
      {"max_ausencias", {100, 1000000}},
      {"multa_ausencia_bp", {1, 10000}},
  };
  return l;
}

}  // namespace nuv
