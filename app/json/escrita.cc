/*
 * Appends JSON string literals, UTF-8 and base64 to strings. escreveTexto copies runs of plain
 * bytes whole and stops only at bytes flagged in kEspecial. Neither it nor saneiaUtf8 fails on
 * invalid UTF-8: each bad byte becomes U+FFFD, escaped in the first and as raw bytes in the
 * second.
 */
#include "app/json/escrita.h"

#include <simdjson.h>

#include <array>

#include "app/json/utf8.h"

namespace nuv::json {

namespace {

// 1 for bytes that leave the plain copy loop.
constexpr std::array<uint8_t, 256> kEspecial = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = 1;
  // Bytes from 0x80 up are flagged so that their sequence is checked, not because they all need
  // escaping.
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

void escapeU(std::string& s, unsigned v) {
  char b[6] = {'\\', 'u', kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  s.append(b, 6);
}

}  // namespace

bool utf8Valido(std::string_view v) { return simdjson::validate_utf8(v.data(), v.size()); }

void anexaUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s.push_back(char(cp));
  } else if (cp < 0x800) {
    // U+00E9 gives C3 A9: its top bits, 3, go into the lead byte and 0x29 into the trailing one.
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
  r.reserve(v.size() + 8);
  auto p = reinterpret_cast<const uint8_t*>(v.data());
  size_t n = v.size(), i = 0;
  while (i < n) {
    size_t k = seqUtf8(p + i, n - i);
    if (k == 0) {
      r.append("\xEF\xBF\xBD", 3);
      // Skipping a single byte lets a valid sequence right after it survive; two stray FF bytes
      // give two replacement characters.
      i += 1;
    } else {
      r.append(v.data() + i, k);
      i += k;
    }
  }
  return r;
}

void escreveTexto(std::string& s, std::string_view v) {
  auto p = reinterpret_cast<const uint8_t*>(v.data());
  // Bytes before ini are already written, and those from ini to i are a pending run that can be
  // copied as it stands.
  size_t n = v.size(), i = 0, ini = 0;
  s.reserve(s.size() + n + 2);
  s.push_back('"');
  while (i < n) {
    uint8_t c = p[i];
    if (!kEspecial[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t k = seqUtf8(p + i, n - i);
      // U+2028 and U+2029 are escaped because older JavaScript treats them as line ends inside
      // string literals. k == 3 ensures that p[i + 2] lies within the input.
      if (k == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
        s.append(v.data() + ini, i - ini);
        s.append(p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
        i += 3;
        ini = i;
      } else if (k == 0) {
        s.append(v.data() + ini, i - ini);
        s.append("\\ufffd", 6);
        i += 1;
        ini = i;
      } else {
        // A valid sequence joins the pending run: i moves on but ini stays, so the next flush
        // copies it unchanged.
        i += k;
      }
      continue;
    }
    s.append(v.data() + ini, i - ini);
    switch (c) {
      case '"': s.append("\\\"", 2); break;
      case '\\': s.append("\\\\", 2); break;
      case '\n': s.append("\\n", 2); break;
      case '\r': s.append("\\r", 2); break;
      case '\t': s.append("\\t", 2); break;
      default: escapeU(s, c); break;  // other controls and < > &
    }
    ++i;
    ini = i;
  }
  s.append(v.data() + ini, n - ini);
  s.push_back('"');
}

void escreveBase64(std::string& s, const uint8_t* p, size_t n) {
  static constexpr char kTab[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    char b[4] = {kTab[v >> 18], kTab[(v >> 12) & 63], kTab[(v >> 6) & 63], kTab[v & 63]};
    s.append(b, 4);
  }
  // One byte left gives two digits and two pads, two bytes give three digits and one pad: "M"
  // becomes "TQ==" and "Ma" becomes "TWE=".
  if (n - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    char b[4] = {kTab[v >> 18], kTab[(v >> 12) & 63], '=', '='};
    s.append(b, 4);
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    char b[4] = {kTab[v >> 18], kTab[(v >> 12) & 63], kTab[(v >> 6) & 63], '='};
    s.append(b, 4);
  }
}

std::string base64(const uint8_t* p, size_t n) {
  std::string s;
  escreveBase64(s, p, n);
  return s;
}

}  // namespace nuv::json
