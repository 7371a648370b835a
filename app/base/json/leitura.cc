/*
 * Reads JSON text into values, checking strictly what the on-demand parser leaves unchecked.
 * leDocumento prepares a padded buffer, opens it and hands the root value to the callback ler,
 * which fills the destination; the other functions decode or skip single values for such readers.
 * They share a Contexto: fim bounds the text scans, chave is a scratch buffer and erro holds the
 * message. A function that fails fills erro and returns false, and leDocumento turns that into the
 * Status it returns. Input is consumed front to back, so a value has to be read or skipped before
 * the next.
 */
#include "app/base/json/leitura.h"

#include "app/base/json/utf8.h"

#include <optional>

#include "app/base/arquivos.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace nuv::json::detalhe {

namespace {

int valorHex(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (bounded by fim), or -1.
int32_t u4(const char* p, const char* fim) {
  // The bound is tested before any digit is read, so callers may pass a p close to the end of the
  // text.
  if (fim - p < 4) return -1;
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = valorHex(uint8_t(p[i]));
    if (h < 0) return -1;
    v = (v << 4) | h;
  }
  return v;
}

// Unescapes from q (inside a string) into dst up to the closing quote.
bool desfazEscapes(const char* q, Contexto& c, std::string& dst) {
  const char* fim = c.fim;
  while (q < fim) {
    uint8_t ch = uint8_t(*q);
    if (ch == '"') return true;
    if (ch < 0x20) {
      c.erro = "caractere de controle dentro de texto";
      return false;
    }
    if (ch != '\\') {
      // A run of plain bytes is appended in one call; the outer loop then decides what stopped it:
      // quote, backslash, control byte or end.
      const char* ini = q;
      while (q < fim && *q != '"' && *q != '\\' && uint8_t(*q) >= 0x20) ++q;
      dst.append(ini, size_t(q - ini));
      continue;
    }
    ++q;
    // A backslash as the last byte leaves the loop and is reported as a text without end.
    if (q >= fim) break;
    switch (*q) {
      case '"': dst.push_back('"'); break;
      case '\\': dst.push_back('\\'); break;
      case '/': dst.push_back('/'); break;
      case 'b': dst.push_back('\b'); break;
      case 'f': dst.push_back('\f'); break;
      case 'n': dst.push_back('\n'); break;
      case 'r': dst.push_back('\r'); break;
      case 't': dst.push_back('\t'); break;
      case 'u': {
        int32_t cp = u4(q + 1, fim);
        if (cp < 0) {
          c.erro = "escape \\u inválido dentro de texto";
          return false;
        }
        // Leaves q on the last hex digit, so the shared ++q after the switch steps past it as it
        // does for the one-letter escapes.
        q += 4;
        if (cp >= 0xD800 && cp < 0xE000) {
          // A pair combines; any other surrogate reads as U+FFFD and the
          // escape after it is read on its own.
          int32_t baixo = -1;
          // Three bytes must remain before q[1] and q[2] are looked at; u4 checks the room for its
          // own digits. A first half from 0xDC00 up cannot start a pair, so baixo stays -1.
          if (cp < 0xDC00 && fim - q >= 3 && q[1] == '\\' && q[2] == 'u') baixo = u4(q + 3, fim);
          if (baixo >= 0xDC00 && baixo < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (baixo - 0xDC00);
            q += 6;
          } else {
            cp = 0xFFFD;
          }
        }
        anexaUtf8(dst, uint32_t(cp));
        break;
      }
      default:
        c.erro = "escape inválido dentro de texto";
        return false;
    }
    ++q;
  }
  c.erro = "texto sem fim";
  return false;
}

bool espaco(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Checks the JSON number grammar; tells whether it is an integer literal.
bool numeroValido(std::string_view t, bool& inteiro) {
  size_t i = 0, n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  // A leading zero must stand alone: in "01" the scan stops after the 0 and the final i == n test
  // fails.
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
  } else {
    return false;
  }
  inteiro = true;
  if (i < n && t[i] == '.') {
    inteiro = false;
    ++i;
    size_t d = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    // A point needs at least one digit after it, so "1." is refused; the exponent below has the
    // same rule.
    if (i == d) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    inteiro = false;
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t d = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == d) return false;
  }
  return i == n;
}

// Decimal digits (at least one, nothing else) into v; false on overflow.
bool digitos(std::string_view t, uint64_t& v, bool& estouro) {
  if (t.empty()) return false;
  v = 0;
  estouro = false;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return false;
    uint64_t d = uint64_t(ch - '0');
    // Tested before the multiplication, which would wrap. With v at 1844674407370955161, d = 5
    // just fits and d = 6 does not. The loop goes on after an overflow so that a later non-digit
    // still returns false; v is then meaningless.
    if (v > (UINT64_MAX - d) / 10) estouro = true;
    v = v * 10 + d;
  }
  return true;
}

bool confereNumero(std::string_view tok, bool semSinal, Contexto& c) {
  bool inteiro = false;
  if (!numeroValido(tok, inteiro)) {
    c.erro = "número inválido: " + std::string(tok);
    return false;
  }
  // "1.0" and "1e2" are valid JSON but are refused here, whatever their value; the separate
  // message tells the two cases apart.
  if (!inteiro) {
    c.erro = "número não inteiro: " + std::string(tok);
    return false;
  }
  // Goes by the sign and not the value, so "-0" is refused too. tok[0] exists because the grammar
  // check has passed.
  if (semSinal && tok[0] == '-') {
    c.erro = "número negativo onde se espera sem sinal: " + std::string(tok);
    return false;
  }
  return true;
}

const char* nomeTipo(simdjson::ondemand::json_type t) {
  using simdjson::ondemand::json_type;
  switch (t) {
    case json_type::array: return "lista";
    case json_type::object: return "objeto";
    case json_type::number: return "número";
    case json_type::string: return "texto";
    case json_type::boolean: return "booleano";
    case json_type::null: return "null";
  }
  return "?";
}

// End of the first JSON value of t, or npos when it does not end.
size_t fimPrimeiroValor(std::string_view t) {
  size_t i = 0, n = t.size();
  while (i < n && espaco(t[i])) ++i;
  if (i >= n) return std::string_view::npos;
  char ch = t[i];
  if (ch == '{' || ch == '[') {
    // Both kinds of bracket share one depth count, so "[}" counts as closed here; the parser
    // judges whether they match. Brackets inside strings are skipped, and a backslash there hides
    // the byte after it, so \" does not end the string.
    int prof = 0;
    bool texto = false;
    for (; i < n; ++i) {
      char x = t[i];
      if (texto) {
        if (x == '\\')
          ++i;
        else if (x == '"')
          texto = false;
        continue;
      }
      if (x == '"') {
        texto = true;
      } else if (x == '{' || x == '[') {
        ++prof;
      } else if (x == '}' || x == ']') {
        if (--prof == 0) return i + 1;
      }
    }
    return std::string_view::npos;
  }
  if (ch == '"') {
    for (++i; i < n; ++i) {
      if (t[i] == '\\')
        ++i;
      else if (t[i] == '"')
        return i + 1;
    }
    return std::string_view::npos;
  }
  while (i < n && !espaco(t[i]) && t[i] != ',' && t[i] != ']' && t[i] != '}') ++i;
  // A bare scalar ends at white space, a comma or a closing bracket, or at the end of the text, so
  // unlike the other kinds it gives no npos.
  return i;
}

}  // namespace

// p points just past the opening quote. Without escapes out is a view of the input itself and
// nothing is copied; with one, the text is built in buf and out views that, so out lasts only
// until buf is next changed.
bool leTextoVista(const char* p, Contexto& c, std::string& buf, std::string_view& out) {
  const char* q = p;
  const char* fim = c.fim;
#ifdef __SSE2__
  // Sixteen bytes at a time up to the first quote, backslash or control byte.
  const __m128i aspa = _mm_set1_epi8('"'), barra = _mm_set1_epi8('\\'), ctl = _mm_set1_epi8(0x1F);
  while (fim - q >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    // The unsigned maximum with 0x1F equals 0x1F exactly for bytes up to 0x1F. Bytes from 0x80
    // therefore pass as plain text, which a signed comparison would not allow.
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, aspa), _mm_cmpeq_epi8(x, barra)),
                             _mm_cmpeq_epi8(_mm_max_epu8(x, ctl), ctl));
    int mask = _mm_movemask_epi8(m);
    if (mask != 0) {
      // Stops on the byte that needs a decision; the loop below handles it, along with tails
      // shorter than 16 bytes.
      q += __builtin_ctz(unsigned(mask));
      break;
    }
    q += 16;
  }
#endif
  while (q < fim) {
    uint8_t ch = uint8_t(*q);
    if (ch == '"') {
      out = std::string_view(p, size_t(q - p));
      return true;
    }
    if (ch == '\\') {
      // The clean prefix is copied first and unescaping resumes at the backslash, so no byte is
      // scanned twice for escapes.
      buf.assign(p, size_t(q - p));
      if (!desfazEscapes(q, c, buf)) return false;
      out = buf;
      return true;
    }
    if (ch < 0x20) {
      c.erro = "caractere de controle dentro de texto";
      return false;
    }
    ++q;
  }
  c.erro = "texto sem fim";
  return false;
}

bool leTextoEm(const char* p, Contexto& c, std::string& dst) {
  std::string_view v;
  // Borrows c.chave as the scratch buffer: a view of a key kept there does not survive this call
  // if the text has escapes.
  if (!leTextoVista(p, c, c.chave, v)) return false;
  dst.assign(v.data(), v.size());
  return true;
}

std::string_view token(value& v) {
  // The raw token may carry the white space that follows it, which the number checks would take
  // for an invalid character.
  std::string_view t = v.raw_json_token();
  while (!t.empty() && espaco(t.back())) t.remove_suffix(1);
  return t;
}

namespace {
// The common number: 1 to 19 decimal digits with no leading zero, which
// cannot overflow 64 bits. Anything else takes the checked path.
bool digitosSimples(std::string_view t, uint64_t& v) {
  const size_t n = t.size();
  if (n == 0 || n > 19 || (t[0] == '0' && n > 1)) return false;
  uint64_t x = 0;
  for (char ch : t) {
    // Unsigned subtraction makes characters below '0' wrap to large values, so one comparison
    // rejects both sides of the digit range.
    const unsigned d = unsigned(uint8_t(ch)) - unsigned('0');
    if (d > 9) return false;
    x = x * 10 + d;
  }
  v = x;
  return true;
}
}  // namespace

bool leU64(std::string_view tok, uint64_t& v, Contexto& c) {
  // Twenty-digit numbers such as 18446744073709551615 fit but miss the quick path; the checked
  // path accepts them and also produces the error messages.
  if (digitosSimples(tok, v)) return true;
  if (!confereNumero(tok, true, c)) return false;
  bool estouro;
  // The result can be ignored: confereNumero has already proved that tok is digits alone. Only the
  // overflow is still open.
  digitos(tok, v, estouro);
  if (estouro) {
    c.erro = "número fora do intervalo: " + std::string(tok);
    return false;
  }
  return true;
}

bool leI64(std::string_view tok, int64_t& v, Contexto& c) {
  // A value above INT64_MAX is left to the checked path, which reports it as out of range.
  if (uint64_t u; digitosSimples(tok, u) && u <= uint64_t(INT64_MAX)) {
    v = int64_t(u);
    return true;
  }
  if (!confereNumero(tok, false, c)) return false;
  bool neg = tok[0] == '-';
  uint64_t u;
  bool estouro;
  digitos(neg ? tok.substr(1) : tok, u, estouro);
  // The negative side reaches one further: 9223372036854775808 is accepted after a minus sign and
  // refused without one.
  uint64_t lim = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  if (estouro || u > lim) {
    c.erro = "número fora do intervalo: " + std::string(tok);
    return false;
  }
  // Negating while still unsigned keeps the lowest int64 value free of signed overflow, which
  // -int64_t(u) would hit.
  v = neg ? int64_t(0 - u) : int64_t(u);
  return true;
}

// A quoted number: "null" inside the quotes changes nothing; otherwise a
// decimal integer, leading zeros allowed, no "+".
bool leU64Aspas(std::string_view t, uint64_t& v, bool& nada, Contexto& c) {
  // nada tells the caller that v was not written, so success alone does not mean there is a number
  // in v.
  nada = false;
  if (t == "null") {
    nada = true;
    return true;
  }
  bool estouro;
  if (!digitos(t, v, estouro) || estouro) {
    c.erro = "número entre aspas inválido: " + std::string(t);
    return false;
  }
  return true;
}

bool leI64Aspas(std::string_view t, int64_t& v, bool& nada, Contexto& c) {
  nada = false;
  if (t == "null") {
    nada = true;
    return true;
  }
  bool neg = !t.empty() && t[0] == '-';
  uint64_t u;
  bool estouro;
  // A lone "-" leaves an empty rest, which digitos refuses. "-007" gives -7, since the JSON
  // grammar is not applied inside quotes.
  if (!digitos(neg ? t.substr(1) : t, u, estouro) || estouro ||
      u > (neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX))) {
    c.erro = "número entre aspas inválido: " + std::string(t);
    return false;
  }
  v = neg ? int64_t(0 - u) : int64_t(u);
  return true;
}

// Standard padded base64; line breaks are skipped, as the reference decoder does.
bool leBase64(std::string_view txt, Bytes& b, Contexto& c) {
  // Line breaks are removed first so that the length test and the groups of four count only
  // significant characters.
  std::string s;
  s.reserve(txt.size());
  for (char ch : txt)
    if (ch != '\r' && ch != '\n') s.push_back(ch);
  auto val = [](char ch) -> int {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
  };
  // Set before any check: an empty text gives empty, non-null bytes, and after a failure b may
  // hold the groups decoded so far.
  b.clear();
  b.nulo = false;
  if (s.size() % 4 != 0) {
    c.erro = "base64 inválido";
    return false;
  }
  for (size_t i = 0; i < s.size(); i += 4) {
    bool ultimo = i + 4 == s.size();
    int a = val(s[i]), bb = val(s[i + 1]);
    // -2 marks accepted padding and -1 an invalid character. Padding counts only in the last
    // group, and "=" in third place only if the fourth is "=" too. "TQ==" gives 19, 16, -2, -2,
    // and so the single byte 4D.
    int cc = (ultimo && s[i + 2] == '=' && s[i + 3] == '=') ? -2 : val(s[i + 2]);
    int d = (ultimo && s[i + 3] == '=') ? -2 : val(s[i + 3]);
    if (a < 0 || bb < 0 || cc == -1 || d == -1) {
      c.erro = "base64 inválido";
      return false;
    }
    uint32_t v = (uint32_t(a) << 18) | (uint32_t(bb) << 12);
    if (cc >= 0) v |= uint32_t(cc) << 6;
    if (d >= 0) v |= uint32_t(d);
    b.push_back(uint8_t(v >> 16));
    if (cc >= 0) b.push_back(uint8_t(v >> 8));
    if (d >= 0) b.push_back(uint8_t(v));
  }
  return true;
}

// Walks campo and lets each of its characters take one to three bytes of lida, so the two lengths
// may differ and comparing sizes first would be wrong.
bool chaveDobrada(std::string_view campo, std::string_view lida) {
  size_t j = 0;
  for (char f : campo) {
    if (j >= lida.size()) return false;
    char b = lida[j];
    if (b == f || (f >= 'a' && f <= 'z' && b == f - 32) || (f >= 'A' && f <= 'Z' && b == f + 32)) {
      ++j;
      continue;
    }
    // Case folding also pairs s with U+017F and k with U+212A.
    if ((f == 's' || f == 'S') && lida.substr(j, 2) == "\xC5\xBF") {
      j += 2;
      continue;
    }
    if ((f == 'k' || f == 'K') && lida.substr(j, 3) == "\xE2\x84\xAA") {
      j += 3;
      continue;
    }
    return false;
  }
  // lida must be used up as well, or "ids" would match the field "id".
  return j == lida.size();
}

// Returns false in every case so that callers can report and leave in one statement; erroTipo does
// the same.
bool falha(Contexto& c, simdjson::error_code e) {
  c.erro = std::string("JSON inválido: ") + simdjson::error_message(e);
  return false;
}

bool erroTipo(Contexto& c, std::string_view esperado, simdjson::ondemand::json_type t) {
  c.erro = "esperado " + std::string(esperado) + ", encontrado " + nomeTipo(t);
  return false;
}

// Walks a value nobody wants all the way down, because the on-demand parser does not validate what
// it is not asked for. Unknown fields thus meet the same rules for strings and escapes as those
// that are read. Recursion follows the nesting of the text.
bool pula(value& v, Contexto& c) {
  using simdjson::ondemand::json_type;
  json_type t;
  if (auto e = v.type().get(t)) return falha(c, e);
  switch (t) {
    case json_type::object: {
      simdjson::ondemand::object obj;
      if (auto e = v.get_object().get(obj)) return falha(c, e);
      std::string buf;
      for (auto r : obj) {
        if (auto e = r.error()) return falha(c, e);
        auto&& f = std::move(r).value_unsafe();
        std::string_view k;
        // The key is decoded just to check its escapes and control bytes, and before the value, as
        // the parser moves forward only.
        if (!leTextoVista(f.key().raw(), c, buf, k)) return false;
        if (!pula(f.value(), c)) return false;
      }
      return true;
    }
    case json_type::array: {
      simdjson::ondemand::array arr;
      if (auto e = v.get_array().get(arr)) return falha(c, e);
      for (auto r : arr) {
        if (auto e = r.error()) return falha(c, e);
        auto&& el = std::move(r).value_unsafe();
        if (!pula(el, c)) return false;
      }
      return true;
    }
    case json_type::string: {
      simdjson::ondemand::raw_json_string r;
      if (auto e = v.get_raw_json_string().get(r)) return falha(c, e);
      std::string buf;
      std::string_view s;
      return leTextoVista(r.raw(), c, buf, s);
    }
    case json_type::number: {
      std::string_view tok = token(v);
      // inteiro is not looked at: a skipped 1.5 is fine, since no integer field has to hold it.
      bool inteiro;
      if (!numeroValido(tok, inteiro)) {
        c.erro = "número inválido: " + std::string(tok);
        return false;
      }
      return true;
    }
    case json_type::boolean: {
      bool b;
      if (auto e = v.get_bool().get(b)) return falha(c, e);
      return true;
    }
    case json_type::null: {
      bool nulo = false;
      if (auto e = v.is_null().get(nulo)) return falha(c, e);
      // The type is judged by the first character, so a token that merely starts like null can get
      // here and has to be refused.
      if (!nulo) return falha(c, simdjson::N_ATOM_ERROR);
      return true;
    }
  }
  return true;
}

// Stops the build if the reading slack falls below what the parser may read past the end, on which
// parsing in place depends.
static_assert(arquivos::kFolgaLeitura >= simdjson::SIMDJSON_PADDING);

Status leDocumento(std::string_view texto, size_t legivel, const OpcoesLeitura& op, LeRaiz ler, void* destino) {
  // Kept per thread so that its index memory is reused between calls. An open document depends on
  // its parser, so ler must not call leDocumento again on the same thread.
  thread_local simdjson::ondemand::parser parser;
  std::string_view t = texto;
  if (op.primeiroValor) {
    size_t f = fimPrimeiroValor(t);
    // When no end is found the whole text is kept, and the parser reports what is wrong with it.
    if (f != std::string_view::npos) t = t.substr(0, f);
  }
  size_t i = 0;
  while (i < t.size() && espaco(t[i])) ++i;
  if (i == t.size()) return Erro{"JSON inválido: texto vazio"};
  if (t[i] != '{' && t[i] != '[') {
    // A bare null at the root leaves the destination as it was.
    std::string_view r = t.substr(i);
    while (!r.empty() && espaco(r.back())) r.remove_suffix(1);
    if (r == "null") return sucesso();
    return Erro{"esperado objeto JSON"};
  }
  // Parsed in place when the bytes past the text may be read; else copied
  // into a padded buffer. Opening the document checks the whole text's
  // UTF-8; a text that fails to open and is not valid UTF-8 is opened again
  // with its invalid sequences replaced (white space, brackets and "null"
  // are ASCII, so the checks above come out the same either way).
  std::optional<simdjson::padded_string> copia;
  simdjson::padded_string_view buf;
  // legivel counts readable bytes from the start of texto, hence the requirement that t starts
  // there too. After a cut to the first value, the rest of texto serves as padding.
  if (t.data() == texto.data() && legivel >= t.size() + simdjson::SIMDJSON_PADDING) {
    buf = simdjson::padded_string_view(t.data(), t.size(), legivel);
  } else {
    copia.emplace(t);
    buf = *copia;
  }
  Contexto c;
  c.op = &op;
  Status r = sucesso();
  {
    // doc lives in this inner block so that it is gone before the parser it depends on may be
    // replaced below.
    simdjson::ondemand::document doc;
    auto aberto = parser.iterate(buf).get(doc);
    // The UTF-8 test runs only after a failed opening, so a good text does not pay for a second
    // pass.
    if (aberto && !simdjson::validate_utf8(t.data(), t.size())) {
      copia.emplace(saneiaUtf8(t));
      buf = *copia;
      aberto = parser.iterate(buf).get(doc);
    }
    // Set once the final buffer is known, since the second opening moves the text; the string
    // scans started by ler stop at this bound.
    c.fim = buf.data() + buf.size();
    value v;
    if (auto e = aberto) {
      falha(c, e);
      r = Erro{c.erro};
    } else if (auto e2 = doc.get_value().get(v)) {
      falha(c, e2);
      r = Erro{c.erro};
    } else if (!ler(v, destino, c)) {
      r = Erro{c.erro};
    } else {
      const char* resto = nullptr;
      // The location can be obtained only while something is left to read, so success here means
      // the root value was followed by more text. The destination has already been filled by then.
      if (doc.current_location().get(resto) == simdjson::SUCCESS) r = Erro{"dados após o valor JSON"};
    }
  }
  // The parser keeps index memory of several times the largest text it has
  // seen; a whole state is read rarely, so that memory is given back.
  if (t.size() > (size_t(8) << 20)) parser = simdjson::ondemand::parser{};
  return r;
}

}  // namespace nuv::json::detalhe
