// Checked arithmetic on amounts. Every sum, difference and product of money
// goes through here, so an overflow is a value the caller must look at.
#pragma once

#include <cstdint>
#include <optional>

namespace nuv {

// a + b, or nothing on overflow.
inline std::optional<uint64_t> soma(uint64_t a, uint64_t b) {
  uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
inline std::optional<int64_t> soma(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// a - b, or nothing when it would go below zero (unsigned) or overflow.
inline std::optional<uint64_t> subtrai(uint64_t a, uint64_t b) {
  if (b > a) return std::nullopt;
  return a - b;
}
inline std::optional<int64_t> subtrai(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// a * b, or nothing on overflow.
inline std::optional<uint64_t> multiplica(uint64_t a, uint64_t b) {
  uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}
inline std::optional<int64_t> multiplica(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Saturating forms: the result stops at the type's limit.
inline uint64_t somaSat(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}
inline uint64_t multiplicaSat(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
inline int64_t somaSat(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
inline int64_t multiplicaSat(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
}
// a - b, stopping at 0.
inline uint64_t subtraiSat(uint64_t a, uint64_t b) { return b > a ? 0 : a - b; }

// floor(a * b / c) with the product exact in 128 bits; nothing when c is 0
// or the quotient does not fit in 64 bits.
inline std::optional<uint64_t> mulDiv(uint64_t a, uint64_t b, uint64_t c) {
  if (c == 0) return std::nullopt;
  unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  unsigned __int128 q = p / c;
  if (q > UINT64_MAX) return std::nullopt;
  return static_cast<uint64_t>(q);
}

}  // namespace nuv
