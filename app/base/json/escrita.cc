/*
 * Builds the bytes of JSON texts: escaped string literals, base64, and the growing buffer they are
 * written into. A writer reserves its worst case in a Saida, fills it through a raw pointer and
 * gives the end back with avanca, so the inner loops make no bounds checks. When room runs out,
 * cresce either flushes to escoa or enlarges the block, depending on whether a mark is held. The
 * std::string versions run the same writers over a local Saida and copy the result out.
 */
#include "app/base/json/escrita.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "app/base/json/utf8.h"

namespace nuv::json {

namespace {

// 1 for bytes that leave the plain copy loop.
constexpr std::array<uint8_t, 256> kEspecial = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

bool utf8Valido(std::string_view v) { return simdjson::validate_utf8(v.data(), v.size()); }

// The branch sets the length: U+00E9 falls in the second and gives C3 A9. There is no range check,
// so cp must be at most 0x10FFFF and not a surrogate.
void anexaUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s.push_back(char(cp));
  } else if (cp < 0x800) {
    s.push_back(char(0xC0 | (cp >> 6)));
    s.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(char(0xE0 | (cp >> 12)));
    s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(char(0xF0 | (cp >> 18)));
    s.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(char(0x80 | (cp & 0x3F)));
  }
}

std::string saneiaUtf8(std::string_view v) {
  std::string r;
  // A replacement turns one byte into three; the slack of 8 absorbs four of them before the string
  // has to grow.
  r.reserve(v.size() + 8);
  auto p = reinterpret_cast<const uint8_t*>(v.data());
  size_t n = v.size(), i = 0;
  while (i < n) {
    size_t k = seqUtf8(p + i, n - i);
    if (k == 0) {
      r.append("\xEF\xBF\xBD", 3);
      // Stepping a single byte lets a valid sequence right after a bad byte survive: 41 FF 42
      // becomes 41 EF BF BD 42.
      i += 1;
    } else {
      r.append(v.data() + i, k);
      i += k;
    }
  }
  return r;
}

Saida::Saida(size_t inicial) {
  b_ = static_cast<char*>(std::malloc(inicial));
  if (!b_) std::abort();
  p_ = b_;
  fim_ = b_ + inicial;
}

Saida::Saida(size_t inicial, Escoa escoa, void* ctx) : Saida(inicial) {
  escoa_ = escoa;
  ctx_ = ctx;
}

Saida::~Saida() { std::free(b_); }

// Must not run while a mark is held: offsets given by marca count from b_, and this moves p_ back
// there. Without an escoa it does nothing, since the buffer is then the sole copy.
void Saida::esvazia() {
  if (escoa_ && p_ != b_) escoa_(ctx_, vista());
  if (escoa_) p_ = b_;
}

// Writers take a pointer from reserva and use it before the next reserva,
// so the buffer may be emptied or moved here.
void Saida::cresce(size_t n) {
  // A request larger than the whole buffer still falls through to the growth below, with usado at
  // 0 after the flush.
  if (escoa_ && marcas_ == 0) {
    esvazia();
    if (size_t(fim_ - p_) >= n) return;
  }
  size_t usado = size_t(p_ - b_);
  size_t cap = size_t(fim_ - b_);
  // Doubling keeps repeated growth cheap; the second term covers one large request. With cap 4096,
  // usado 4000 and n 6002 the new size is 14098, not 8192.
  size_t novo = std::max(cap * 2, usado + n + 4096);
  // realloc moves large blocks by remapping pages, not by copying.
  char* b = static_cast<char*>(std::realloc(b_, novo));
  if (!b) std::abort();
  b_ = b;
  p_ = b + usado;
  fim_ = b + novo;
}

namespace {

// Writes the escaped form of v[i..n) at q; q has room for 6 bytes per input byte.
char* escapaResto(char* q, const uint8_t* p, size_t i, size_t n) {
  while (i < n) {
    uint8_t c = p[i];
    if (!kEspecial[c]) {
      *q++ = char(c);
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t k = seqUtf8(p + i, n - i);
      // k == 3 comes first because it proves that the two following bytes exist.
      if (k == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
        std::memcpy(q, p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
        q += 6;
        i += 3;
      } else if (k == 0) {
        // Six bytes out for one byte in: this case and the control escapes set the worst case that
        // escreveTexto reserves.
        std::memcpy(q, "\\ufffd", 6);
        q += 6;
        i += 1;
      } else {
        std::memcpy(q, p + i, k);
        q += k;
        i += k;
      }
      continue;
    }
    switch (c) {
      case '"': *q++ = '\\'; *q++ = '"'; break;
      case '\\': *q++ = '\\'; *q++ = '\\'; break;
      case '\n': *q++ = '\\'; *q++ = 'n'; break;
      case '\r': *q++ = '\\'; *q++ = 'r'; break;
      case '\t': *q++ = '\\'; *q++ = 't'; break;
      default: {  // other controls and < > &
        char b[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        std::memcpy(q, b, 6);
        q += 6;
      }
    }
    ++i;
  }
  return q;
}

}  // namespace

void escreveTexto(Saida& s, std::string_view v) {
  auto p = reinterpret_cast<const uint8_t*>(v.data());
  size_t n = v.size(), i = 0;
  char* q = s.reserva(6 * n + 2);
  *q++ = '"';
#ifdef __SSE2__
  // Sixteen bytes at a time while none needs attention: signed "less than
  // 0x20" also catches every byte from 0x80.
  const __m128i lim = _mm_set1_epi8(0x20), aspa = _mm_set1_epi8('"'), barra = _mm_set1_epi8('\\'),
                menor = _mm_set1_epi8('<'), maior = _mm_set1_epi8('>'), e = _mm_set1_epi8('&');
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i m = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(x, lim), _mm_cmpeq_epi8(x, aspa)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, barra), _mm_cmpeq_epi8(x, menor)),
                     _mm_or_si128(_mm_cmpeq_epi8(x, maior), _mm_cmpeq_epi8(x, e))));
    int mask = _mm_movemask_epi8(m);
    // Stored before the mask is looked at: the reservation leaves room for 16 bytes here, and
    // whatever lands past the first special byte is overwritten by escapaResto.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), x);
    if (mask == 0) {
      i += 16;
      q += 16;
      continue;
    }
    // The lowest set bit is the number of plain bytes before the first special one; they are
    // already stored, so both positions just move past them.
    int k = __builtin_ctz(unsigned(mask));
    i += size_t(k);
    q += k;
    break;
  }
#endif
  q = escapaResto(q, p, i, n);
  *q++ = '"';
  s.avanca(q);
}

void escreveTexto(std::string& s, std::string_view v) {
  Saida o(v.size() * 6 + 8);
  escreveTexto(o, v);
  s.append(o.vista());
}

void escreveBase64(Saida& s, const uint8_t* p, size_t n) {
  static constexpr char kTab[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char* q = s.reserva((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    *q++ = kTab[v >> 18];
    *q++ = kTab[(v >> 12) & 63];
    *q++ = kTab[(v >> 6) & 63];
    *q++ = kTab[v & 63];
  }
  // The missing bytes count as zero bits and "=" fills the group: the single byte 4D gives "TQ==".
  // With n zero, nothing is written.
  if (n - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    *q++ = kTab[v >> 18];
    *q++ = kTab[(v >> 12) & 63];
    *q++ = '=';
    *q++ = '=';
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    *q++ = kTab[v >> 18];
    *q++ = kTab[(v >> 12) & 63];
    *q++ = kTab[(v >> 6) & 63];
    *q++ = '=';
  }
  s.avanca(q);
}

std::string base64(const uint8_t* p, size_t n) {
  Saida o;
  escreveBase64(o, p, n);
  return o.texto();
}

}  // namespace nuv::json
