// UTF-8 checks shared by the JSON writer, reader and copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuv::json {

// Length of the valid UTF-8 sequence that starts at p (n bytes available), or
// 0 when the byte at p starts none: overlong forms, surrogates and values
// above U+10FFFF are invalid.
inline size_t seqUtf8(const uint8_t* p, size_t n) {
  uint8_t c = p[0];
  if (c < 0x80) return 1;
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 2) return 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (p[1] < lo || p[1] > hi) return 0;
    return cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 2) return 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    if (p[1] < lo || p[1] > hi) return 0;
    return cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

bool utf8Valido(std::string_view v);

// The text with each byte that starts no valid sequence replaced by U+FFFD,
// which is what writing and reading back a text does.
std::string saneiaUtf8(std::string_view v);

// Appends the UTF-8 encoding of a code point.
void anexaUtf8(std::string& s, uint32_t cp);

}  // namespace nuv::json
