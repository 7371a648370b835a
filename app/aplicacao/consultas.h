// Read-only answers from the committed state, by path.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/erro.h"
#include "app/estado/estado.h"
#include "app/base/interface_motor.h"
#include "app/base/json/escrita.h"

namespace nuv {

// The answer to a path: code 0 with the JSON in the value and the state's
// height; code 9 with the row's message and the height for a missing record
// or an invalid argument; code 404 "consulta desconhecida" without height for
// a path no row matches.
motor::RespostaQuery Consulta(const Estado& e, std::string_view caminho);

// The path without its leading and trailing "/", split at every "/"; an
// empty path gives one empty segment.
std::vector<std::string_view> SegmentosConsulta(std::string_view caminho);

// One row of the path table: the first segment, how many segments it takes
// (exactly, or at least when the rest is ignored), whether the state offers it
// and how it answers. A row's Erro becomes code 9 with its text.
using Segmentos = std::span<const std::string_view>;
struct RotaConsulta {
  std::string_view nome;
  size_t segmentos = 1;
  bool ignoraResto = false;
  bool (*disponivel)(const Estado&) = nullptr;  // none: always
  Resultado<std::string> (*responde)(const Estado&, Segmentos) = nullptr;
};

// A JSON list of records, [] when there are none.
template <class T>
std::string listaJson(const std::vector<const T*>& itens) {
  json::Saida s;
  s.byte('[');
  for (size_t i = 0; i < itens.size(); ++i) {
    if (i) s.byte(',');
    json::escreve(s, *itens[i]);
  }
  s.byte(']');
  return s.texto();
}

}  // namespace nuv
