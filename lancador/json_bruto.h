// The raw bytes of a JSON value as they stand in the text read.
#pragma once

#include <simdjson.h>

#include <string_view>

namespace nuv::lancador {

// Objects and arrays give their whole text, scalars their token; trailing
// white space is left out.
inline simdjson::error_code JsonBruto(simdjson::ondemand::value& v, std::string_view& saida) {
  simdjson::ondemand::json_type t;
  if (auto e = v.type().get(t)) return e;
  if (t == simdjson::ondemand::json_type::object) {
    simdjson::ondemand::object o;
    if (auto e = v.get_object().get(o)) return e;
    if (auto e = o.raw_json().get(saida)) return e;
  } else if (t == simdjson::ondemand::json_type::array) {
    simdjson::ondemand::array a;
    if (auto e = v.get_array().get(a)) return e;
    if (auto e = a.raw_json().get(saida)) return e;
  } else {
    saida = v.raw_json_token();
  }
  while (!saida.empty() && (saida.back() == ' ' || saida.back() == '\n' || saida.back() == '\r' || saida.back() == '\t'))
    saida.remove_suffix(1);
  return simdjson::SUCCESS;
}

}  // namespace nuv::lancador
