// Patterns and sets shared by the transaction kinds, built on first use and
// read-only afterwards. Each pattern matches the whole text.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace nuv {

const RE2& reChave();                    // record keys
const RE2& reNome();                     // names of resources and groups, any script
const RE2& rePerfil();                   // type/version
const RE2& reVersao();                   // program versions
const RE2& reSha();                      // SHA-256 of the program file
const RE2& reGrupoPioneiro();            // pioneer group names
const RE2& reSessaoPioneiro();           // session ids in pioneer prizes
const RE2& reDisponibilidadeDigest();    // availability digests
const RE2& reDisponibilidadeRecurso();   // resource ids in availability and pioneer records
const RE2& reDisponibilidadeID();        // availability attestation ids

bool casa(const RE2& re, std::string_view texto);

// Units of measure.
const std::set<std::string, std::less<>>& unidades();

// Inclusive bounds of each parameter, by JSON key, when a proposal changes it.
struct Limites {
  int64_t Min = 0;
  int64_t Max = 0;
};
const std::map<std::string, Limites, std::less<>>& limitesParam();

}  // namespace nuv
