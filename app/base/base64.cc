/*
 * Decodes base64 in two passes: line breaks are dropped first, then each group of four characters
 * becomes up to three bytes. Empty input gives an empty string, not a failure.
 */
#include "app/base/base64.h"

namespace nuv {

std::optional<std::string> deBase64(std::string_view texto) {
  std::string s;
  s.reserve(texto.size());
  for (char c : texto)
    if (c != '\r' && c != '\n') s.push_back(c);
  if (s.size() % 4 != 0) return std::nullopt;
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string r;
  r.reserve(s.size() / 4 * 3);
  for (size_t i = 0; i < s.size(); i += 4) {
    const bool ultimo = i + 4 == s.size();
    int a = val(s[i]), b = val(s[i + 1]), c = val(s[i + 2]), d = val(s[i + 3]);
    // '=' has no value, so padding passes only at the end of the last group.
    if (a < 0 || b < 0) return std::nullopt;
    if (ultimo && s[i + 2] == '=' && s[i + 3] == '=') {
      r.push_back(char(a << 2 | b >> 4));
      break;
    }
    if (c < 0) return std::nullopt;
    // One pad leaves two bytes: in "TWE=" the values 19, 22 and 4 give 76|1 = 77 and 96|1 = 97,
    // which is "Ma".
    if (ultimo && s[i + 3] == '=') {
      r.push_back(char(a << 2 | b >> 4));
      r.push_back(char((b & 15) << 4 | c >> 2));
      break;
    }
    if (d < 0) return std::nullopt;
    r.push_back(char(a << 2 | b >> 4));
    r.push_back(char((b & 15) << 4 | c >> 2));
    r.push_back(char((c & 3) << 6 | d));
  }
  return r;
}

}  // namespace nuv
