/*
 * Parses, prices, checks and hashes the texts that channel participants sign, and derives the
 * channel domain from the genesis data. The readers share one path: arrayCanal accepts a JSON
 * array of strings only in its single compact spelling, then tokenCanal, hexMinusculo and
 * numeroCanal check the elements by position. That single spelling matters because hashes and
 * signatures cover the exact bytes of the text. The genesis state is arbitrary JSON, so
 * jsonCanonico rebuilds it as a tree and writes it in a fixed form before dominioCanais hashes it.
 */
#include "app/canais/textos.h"

#include <algorithm>
#include <array>
#include <optional>
#include <ctime>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>

#include "app/base/cripto.h"
#include "app/base/json/escrita.h"
#include "app/base/texto.h"
#include "app/estado/estado.h"

namespace nuv {

// Accepts printable ASCII except space, quote and backslash, so a token can be written between
// quotes by montaArrayCanal without escaping. An empty token is refused.
bool tokenCanal(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < 0x21 || c > 0x7e || c == '"' || c == '\\') return false;
  return true;
}

// n counts bytes, not characters: 32 asks for 64 digits. Uppercase is refused so that a value has
// one spelling.
bool hexMinusculo(std::string_view s, size_t n) {
  if (s.size() != 2 * n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Each number has one accepted spelling: "0" and "70" pass, while "", "07", "+7" and "7.0" fail.
// The length test comes before the loop, which is what keeps the accumulation from overflowing.
Resultado<uint64_t> numeroCanal(std::string_view s) {
  if (s.empty() || s.size() > 16 || (s[0] == '0' && s.size() > 1)) return Erro{"inteiro decimal não canônico"};
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return Erro{"inteiro decimal não canônico"};
    v = v * 10 + uint64_t(c - '0');  // 16 digits fit in 64 bits
  }
  if (v > kLimiteCanal) return Erro{"inteiro fora do limite do canal"};
  return v;
}

namespace {

// The strings of a JSON array of strings, as a standard decoder reads them;
// nothing when the text is not exactly one such array.
std::optional<std::vector<std::string>> decodificaArray(std::string_view texto) {
  rapidjson::Document d;
  d.Parse(texto.data(), texto.size());
  if (d.HasParseError() || !d.IsArray()) return std::nullopt;
  std::vector<std::string> r;
  r.reserve(d.Size());
  for (const auto& v : d.GetArray()) {
    if (!v.IsString()) return std::nullopt;
    // The explicit length keeps a string whole even when an escape put a NUL inside it.
    r.emplace_back(v.GetString(), v.GetStringLength());
  }
  return r;
}

bool tamanhoCanal(std::string_view t) { return !t.empty() && t.size() <= kMaxTextoCanal; }

}  // namespace

// The strict reader: after decoding, it builds the compact form again and demands equality, so
// ["a", "b"] with a space after the comma is refused although it is valid JSON. n must be at least
// 1, because the tag is read from element 0 once the size matches.
Resultado<std::vector<std::string>> arrayCanal(std::string_view texto, size_t n, std::string_view tag) {
  if (!tamanhoCanal(texto)) return Erro{"texto de canal fora do limite"};
  for (unsigned char c : texto)
    if (c < 0x20 || c > 0x7e || c == '\\') return Erro{"texto de canal precisa ser ASCII sem controles/escapes"};
  auto el = decodificaArray(texto);
  if (!el || el->size() != n || (*el)[0] != tag) return Erro{Formata("array %s inválido", tag)};
  // With no backslash in the text, no element can hold a character that
  // the compact form would escape.
  if (montaArrayCanal(*el) != texto) return Erro{"JSON de canal não canônico"};
  return std::move(*el);
}

// Decodes once just to learn which of the two tags the text carries, then hands it to arrayCanal
// with that tag. The first pass tolerates spaces and escapes; the second refuses them, so the
// result is as strict as a direct call.
Resultado<std::vector<std::string>> arrayCanalVersoes(std::string_view texto, size_t n, std::string_view tag1,
                                                      std::string_view tag2) {
  if (!tamanhoCanal(texto)) return Erro{"texto de canal fora do limite"};
  auto el = decodificaArray(texto);
  if (!el || el->size() != n || ((*el)[0] != tag1 && (*el)[0] != tag2)) return Erro{"formato de canal desconhecido"};
  return arrayCanal(texto, n, (*el)[0]);
}

Resultado<RegraTexto> leRegraCanal(std::string_view texto) {
  auto a = arrayCanalVersoes(texto, 7, "nuv-regra-v1", "nuv-regra-v2");
  if (!a) return a.erro();
  RegraTexto r;
  r.elementos = std::move(a).valor();
  const auto& el = r.elementos;
  if (!tokenCanal(el[1]) || !hexMinusculo(el[2], 32) || !tokenCanal(el[3])) return Erro{"identidade de regra inválida"};
  auto v = numeroCanal(el[4]), l = numeroCanal(el[5]), x = numeroCanal(el[6]);
  // A price of zero is allowed, but the lot must be at least 1 because valorCanal divides by it.
  // The format tag stays available to callers in elementos[0].
  if (!v || !l || !x || v.valor() < 1 || l.valor() < 1) return Erro{"versão/lote/valor de regra inválidos"};
  r.versao = v.valor();
  r.lote = l.valor();
  r.valor = x.valor();
  return r;
}

Resultado<TermosCanal> leTermosCanal(std::string_view texto) {
  auto a = arrayCanalVersoes(texto, 16, "nuv-canal-v1", "nuv-canal-v2");
  if (!a) return a.erro();
  const auto& el = a.valor();
  // Consumer and provider must be different addresses, so the two signatures of a bundle cannot
  // come from one participant.
  if (!tokenCanal(el[1]) || !hexMinusculo(el[2], 32) || !hexMinusculo(el[3], 32) || !EnderecoValido(el[4]) ||
      !EnderecoValido(el[5]) || el[4] == el[5] || !tokenCanal(el[6]) || !tokenCanal(el[7]) || !hexMinusculo(el[8], 32))
    return Erro{"identidade dos termos inválida"};
  // Elements 9 to 15 are the seven numbers, read in order; the assignments below depend on that
  // order.
  uint64_t n[7];
  for (size_t i = 0; i < 7; i++) {
    auto v = numeroCanal(el[9 + i]);
    if (!v) return v.erro();
    n[i] = v.valor();
  }
  TermosCanal t;
  t.Formato = el[0] == "nuv-canal-v2" ? "v2" : "v1";
  t.Rede = el[1];
  t.Dominio = el[2];
  t.ID = el[3];
  t.Consumidor = el[4];
  t.Provedor = el[5];
  t.Recurso = el[6];
  t.Unidade = el[7];
  t.RegraHash = el[8];
  t.LoteUnidades = n[0];
  t.ValorLote = n[1];
  t.LimiteUnidades = n[2];
  t.Reserva = n[3];
  t.Inicio = int64_t(n[4]);
  t.Expira = int64_t(n[5]);
  t.Janela = int64_t(n[6]);
  if (t.LoteUnidades < 1 || t.LimiteUnidades < 1 || t.Inicio >= t.Expira || t.Janela < 1)
    return Erro{"lote/limite/prazos inválidos"};
  // The reserve is recomputed, not taken on trust from the text. With a limit of 25 units, lots of
  // 10 and a lot price of 3, v1 demands a reserve of exactly 6 and v2 exactly 7.
  auto preco = valorCanalFormato(t.LimiteUnidades, t.LoteUnidades, t.ValorLote, t.Formato);
  if (!preco || preco.valor() != t.Reserva)
    return Erro{"reserva precisa ser exatamente o valor máximo da fórmula sob o limite"};
  return t;
}

Resultado<ReciboCanal> leReciboCanal(std::string_view texto) {
  auto a = arrayCanal(texto, 10, "nuv-recibo-v1");
  if (!a) return a.erro();
  const auto& el = a.valor();
  if (!tokenCanal(el[1]) || !hexMinusculo(el[2], 32) || !hexMinusculo(el[3], 32) || !hexMinusculo(el[4], 32) ||
      !hexMinusculo(el[8], 32))
    return Erro{"identidade do recibo inválida"};
  auto seq = numeroCanal(el[5]), u = numeroCanal(el[6]), v = numeroCanal(el[7]), t = numeroCanal(el[9]);
  // Sequences start at 1, while units, value and time may be zero. A receipt carries no lot or
  // price, so whether its value fits its units cannot be decided here.
  if (!seq || !u || !v || !t || seq.valor() < 1) return Erro{"sequência/unidades/valor/tempo do recibo inválidos"};
  ReciboCanal r;
  r.Rede = el[1];
  r.Dominio = el[2];
  r.Canal = el[3];
  r.TermosHash = el[4];
  r.HashResultado = el[8];
  r.Seq = seq.valor();
  r.Unidades = u.valor();
  r.Valor = v.valor();
  r.EmitidoEm = int64_t(t.valor());
  return r;
}

// Charges complete lots only: 25 units in lots of 10 at 3 each make 2 lots and cost 6, and 9 units
// cost nothing.
Resultado<uint64_t> valorCanal(uint64_t unidades, uint64_t lote, uint64_t valor) {
  if (unidades > kLimiteCanal || lote < 1 || lote > kLimiteCanal || valor > kLimiteCanal)
    return Erro{"quantidades de canal inválidas"};
  uint64_t lotes = unidades / lote;
  // Comparing by division finds a product above kLimiteCanal before multiplying, so nothing wraps.
  // The test for zero protects the division.
  if (valor != 0 && kLimiteCanal / valor < lotes) return Erro{"valor acumulado fora do limite"};
  return valor * lotes;
}

// v1 rounds down to whole lots before pricing; v2 multiplies first and rounds down only the final
// amount, so 25 units in lots of 10 at 3 cost 75 / 10 = 7. An unknown format is an error, never a
// default.
Resultado<uint64_t> valorCanalFormato(uint64_t unidades, uint64_t lote, uint64_t valor, std::string_view formato) {
  if (formato == "v1") return valorCanal(unidades, lote, valor);
  if (formato != "v2" || unidades > kLimiteCanal || lote < 1 || lote > kLimiteCanal || valor > kLimiteCanal)
    return Erro{"formato/quantidades de canal inválidos"};
  // The 128-bit type holds the product of two 64-bit numbers, so the limit can be tested after the
  // division.
  unsigned __int128 p = static_cast<unsigned __int128>(unidades) * valor / lote;
  if (p > kLimiteCanal) return Erro{"valor proporcional fora do limite"};
  return static_cast<uint64_t>(p);
}

namespace {

// Lowercase hex of exactly n bytes, decoded.
template <size_t N>
bool deHex(std::string_view s, std::array<uint8_t, N>& saida) {
  if (!hexMinusculo(s, N)) return false;
  // Works only on digits already checked above. For "a7" the halves are 10 and 7, giving 10 * 16 +
  // 7 = 167.
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i < N; i++) saida[i] = uint8_t(v(s[2 * i]) << 4 | v(s[2 * i + 1]));
  return true;
}

}  // namespace

// Ties each key to its participant by deriving the address from it, then verifies both signatures
// over the same message, the prefix followed by the text. A valid signature from a key with
// another address therefore fails. A null bundle is an error, and the key and signature buffers
// are read only after all four decoded.
Status confereBundleCanal(const BundleCanal* b, std::string_view prefixo, std::string_view consumidor,
                          std::string_view provedor) {
  std::array<uint8_t, 32> kc, kp;
  std::array<uint8_t, 64> sc, sp;
  if (!b || !deHex(b->ChaveConsumidor, kc) || !deHex(b->AssinaturaConsumidor, sc) || !deHex(b->ChaveProvedor, kp) ||
      !deHex(b->AssinaturaProvedor, sp))
    return Erro{"bundle exige duas chaves e assinaturas Ed25519"};
  std::string msg(prefixo);
  msg += b->Texto;
  if (Endereco(kc.data(), kc.size()) != consumidor || Endereco(kp.data(), kp.size()) != provedor ||
      !verificaEd25519(kc.data(), msg, sc.data()) || !verificaEd25519(kp.data(), msg, sp.data()))
    return Erro{"as duas assinaturas não conferem com os participantes"};
  return sucesso();
}

// Writes elements without escaping them, so callers must pass strings free of quotes, backslashes
// and control characters. An empty list gives "[]".
std::string montaArrayCanal(const std::vector<std::string>& elementos) {
  std::string s = "[";
  for (size_t i = 0; i < elementos.size(); i++) {
    if (i > 0) s += ',';
    s += '"';
    s += elementos[i];
    s += '"';
  }
  s += ']';
  return s;
}

// Hashes the bytes as given, with no normalization: one extra space would change the result.
std::string hashTextoCanal(std::string_view texto) {
  Digest d = sha256(texto);
  return hexMinusculoDe(d.data(), d.size());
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
  // The parser calls this for every number because of kParseNumbersAsStringsFlag. Keeping the
  // literal avoids rounding, and leaves 1 and 1.0 distinct.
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
  // Containers still open, innermost last. A finished one is moved out and attached to its parent.
  std::vector<ValorJson> pilha_;
  // Keys whose values are not complete yet. It has to be a stack: in {"a":{"b":1}} both keys wait,
  // the number takes "b", and closing the inner object takes "a".
  std::vector<std::string> chaves_;

  // Places a finished value: as the root when nothing is open, otherwise in the innermost list or
  // under the latest waiting key of the innermost object.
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
  // The container leaves the stack before poe runs, so that poe sees its parent on top, or an
  // empty stack for the root.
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
      // Assignment overwrites, so {"b":1,"a":2,"b":3} is written as {"a":2,"b":3}. The map only
      // borrows keys and values from v, which outlives it.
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
  // Stopping after the first value leaves the rest of the text to the loop below, which can then
  // report it with the caller's own message.
  constexpr unsigned kFlags =
      rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  rapidjson::MemoryStream ms(texto.data(), texto.size());
  rapidjson::Reader leitor;
  Montador m;
  auto r = leitor.Parse<kFlags>(ms, m);
  if (r.IsError())
    return Erro{std::string("JSON inválido na posição ") + std::to_string(r.Offset()) + ": " +
                rapidjson::GetParseError_En(r.Code())};
  // Tell gives the position just after the value; only JSON whitespace may follow.
  for (size_t i = ms.Tell(); i < texto.size(); i++) {
    char c = texto[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return Erro{std::string(aposValor)};
  }
  std::string s;
  escreveCanonico(s, m.raiz);
  return s;
}

// Hashes an array of tag, chain id, time, initial height, validator pairs and canonical
// application state. A change in any of these gives another domain, while the order of the
// validators, or the spacing and key order of the state, does not.
Resultado<std::string> dominioCanais(const motor::PedidoInitChain& g) {
  if (g.tempo.segundos < 0 || g.altura_inicial < 0 || !tokenCanal(g.chain_id))
    return Erro{"contexto de gênese inválido para canais"};
  auto app_state = jsonCanonico(g.app_state, "conteúdo após AppState da gênese");
  if (!app_state) return app_state.erro();

  std::vector<std::pair<std::string, std::string>> pares;
  std::set<std::string> vistas;
  for (const auto& v : g.validadores) {
    // Keys must be unique, so the sort below is decided by the key alone and the power never
    // matters to the order.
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
    // Padding to nine digits keeps the leading zeros that give the fraction its scale: 5000000
    // nanoseconds become "005000000" and then ".005".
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
  // Heights 0 and 1 are written alike, so they lead to the same domain.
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
  // Already canonical JSON, so it is appended as a value and not quoted as a string.
  s += app_state.valor();
  s += ']';
  Digest d = sha256(s);
  return hexMinusculoDe(d.data(), d.size());
}

}  // namespace nuv
