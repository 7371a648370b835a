#include "app/canais/textos.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <rapidjson/reader.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>

#include "app/base/cripto.h"
#include "app/base/json/escrita.h"

namespace nuv {

bool tokenCanal(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < 0x21 || c > 0x7e || c == '"' || c == '\\') return false;
  return true;
}

namespace {

// A JSON value as read, with numbers kept as their literal text.
struct ValorJson {
  enum class Tipo { nulo, falso, verdadeiro, numero, texto, lista, objeto } tipo = Tipo::nulo;
  std::string texto;  // number literal or string
  std::vector<ValorJson> itens;
  std::vector<std::pair<std::string, ValorJson>> membros{};  // without {} clang rejects the pair of a still incomplete type
};

// Builds ValorJson trees from the parser's events.
class Montador : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Montador> {
 public:
  ValorJson raiz;

  bool Null() { return poe(ValorJson{ValorJson::Tipo::nulo}); }
  bool Bool(bool b) { return poe(ValorJson{b ? ValorJson::Tipo::verdadeiro : ValorJson::Tipo::falso}); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    return poe(ValorJson{ValorJson::Tipo::numero, std::string(s, n)});
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return poe(ValorJson{ValorJson::Tipo::texto, std::string(s, n)});
  }
  bool StartObject() { return abre(ValorJson::Tipo::objeto); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    chaves_.emplace_back(s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return fecha(); }
  bool StartArray() { return abre(ValorJson::Tipo::lista); }
  bool EndArray(rapidjson::SizeType) { return fecha(); }

 private:
  std::vector<ValorJson> pilha_;
  std::vector<std::string> chaves_;

  bool poe(ValorJson v) {
    if (pilha_.empty()) {
      raiz = std::move(v);
    } else if (pilha_.back().tipo == ValorJson::Tipo::lista) {
      pilha_.back().itens.push_back(std::move(v));
    } else {
      pilha_.back().membros.emplace_back(std::move(chaves_.back()), std::move(v));
      chaves_.pop_back();
    }
    return true;
  }
  bool abre(ValorJson::Tipo t) {
    pilha_.push_back(ValorJson{t});
    return true;
  }
  bool fecha() {
    ValorJson v = std::move(pilha_.back());
    pilha_.pop_back();
    return poe(std::move(v));
  }
};

void escreveCanonico(std::string& s, const ValorJson& v) {
  using T = ValorJson::Tipo;
  switch (v.tipo) {
    case T::nulo:
      s += "null";
      break;
    case T::falso:
      s += "false";
      break;
    case T::verdadeiro:
      s += "true";
      break;
    case T::numero:
      s += v.texto;
      break;
    case T::texto:
      json::escreveTexto(s, v.texto);
      break;
    case T::lista:
      s += '[';
      for (size_t i = 0; i < v.itens.size(); i++) {
        if (i > 0) s += ',';
        escreveCanonico(s, v.itens[i]);
      }
      s += ']';
      break;
    case T::objeto: {
      // Members sorted by key; a repeated key keeps its last value.
      std::map<std::string_view, const ValorJson*> membros;
      for (const auto& [k, x] : v.membros) membros[k] = &x;
      s += '{';
      bool primeiro = true;
      for (const auto& [k, x] : membros) {
        if (!primeiro) s += ',';
        primeiro = false;
        json::escreveTexto(s, k);
        s += ':';
        escreveCanonico(s, *x);
      }
      s += '}';
      break;
    }
  }
}

}  // namespace

Resultado<std::string> jsonCanonico(std::string_view texto, std::string_view aposValor) {
  constexpr unsigned kFlags =
      rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  rapidjson::MemoryStream ms(texto.data(), texto.size());
  rapidjson::Reader leitor;
  Montador m;
  auto r = leitor.Parse<kFlags>(ms, m);
  if (r.IsError())
    return Erro{std::string("JSON inválido na posição ") + std::to_string(r.Offset()) + ": " +
                rapidjson::GetParseError_En(r.Code())};
  for (size_t i = ms.Tell(); i < texto.size(); i++) {
    char c = texto[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return Erro{std::string(aposValor)};
  }
  std::string s;
  escreveCanonico(s, m.raiz);
  return s;
}

Resultado<std::string> dominioCanais(const motor::PedidoInitChain& g) {
  if (g.tempo.segundos < 0 || g.altura_inicial < 0 || !tokenCanal(g.chain_id))
    return Erro{"contexto de gênese inválido para canais"};
  auto app_state = jsonCanonico(g.app_state, "conteúdo após AppState da gênese");
  if (!app_state) return app_state.erro();

  std::vector<std::pair<std::string, std::string>> pares;
  std::set<std::string> vistas;
  for (const auto& v : g.validadores) {
    if (v.tipo_chave != "ed25519" || v.chave.size() != 32 || v.poder <= 0 || !vistas.insert(v.chave).second)
      return Erro{"validador inválido ou duplicado na gênese"};
    pares.emplace_back(hexMinusculoDe(reinterpret_cast<const uint8_t*>(v.chave.data()), v.chave.size()),
                       std::to_string(v.poder));
  }
  std::sort(pares.begin(), pares.end());

  // RFC 3339 in UTC with the fraction's trailing zeros dropped.
  std::time_t t = static_cast<std::time_t>(g.tempo.segundos);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char base[64];
  std::snprintf(base, sizeof base, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string tempo = base;
  if (g.tempo.nanos > 0) {
    char fracao[16];
    std::snprintf(fracao, sizeof fracao, "%09d", g.tempo.nanos);
    std::string f = fracao;
    while (!f.empty() && f.back() == '0') f.pop_back();
    tempo += "." + f;
  }
  tempo += "Z";

  std::string s = "[";
  json::escreveTexto(s, "nuv-dominio-canais-v1");
  s += ',';
  json::escreveTexto(s, g.chain_id);
  s += ',';
  json::escreveTexto(s, tempo);
  s += ',';
  json::escreveTexto(s, std::to_string(g.altura_inicial == 0 ? 1 : g.altura_inicial));
  s += ",[";
  for (size_t i = 0; i < pares.size(); i++) {
    if (i > 0) s += ',';
    s += '[';
    json::escreveTexto(s, pares[i].first);
    s += ',';
    json::escreveTexto(s, pares[i].second);
    s += ']';
  }
  s += "],";
  s += app_state.valor();
  s += ']';
  Digest d = sha256(s);
  return hexMinusculoDe(d.data(), d.size());
}

}  // namespace nuv
