/*
 * Pins the 64-bit integer helpers at the edges of their ranges. The checked forms give nullopt
 * when a result does not fit, while the saturating forms stop at the nearest limit.
 */
#include <gtest/gtest.h>

#include "app/base/aritmetica.h"

namespace nuv {
namespace {

TEST(Aritmetica, SemSinal) {
  struct Caso {
    uint64_t a, b;
    std::optional<uint64_t> soma, sub, mul;
    uint64_t somaSat, mulSat;
  };
  // UINT64_MAX / 2 + 1 is 2^63 and 4294967296 is 2^32, so both last products are 2^64, one past
  // the largest value.
  const Caso casos[] = {
      {0, 0, 0, 0, 0, 0, 0},
      {UINT64_MAX, 1, std::nullopt, UINT64_MAX - 1, UINT64_MAX, UINT64_MAX, UINT64_MAX},
      {1, 2, 3, std::nullopt, 2, 3, 2},
      {UINT64_MAX / 2 + 1, 2, UINT64_MAX / 2 + 3, UINT64_MAX / 2 - 1, std::nullopt, UINT64_MAX / 2 + 3, UINT64_MAX},
      {4294967296ull, 4294967296ull, 8589934592ull, 0, std::nullopt, 8589934592ull, UINT64_MAX},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(soma(c.a, c.b), c.soma) << c.a << " " << c.b;
    EXPECT_EQ(subtrai(c.a, c.b), c.sub) << c.a << " " << c.b;
    EXPECT_EQ(multiplica(c.a, c.b), c.mul) << c.a << " " << c.b;
    EXPECT_EQ(somaSat(c.a, c.b), c.somaSat) << c.a << " " << c.b;
    EXPECT_EQ(multiplicaSat(c.a, c.b), c.mulSat) << c.a << " " << c.b;
  }
  EXPECT_EQ(subtraiSat(3, 5), 0u);
  EXPECT_EQ(subtraiSat(5, 3), 2u);
}

TEST(Aritmetica, ComSinal) {
  EXPECT_EQ(soma(INT64_MAX, int64_t(1)), std::nullopt);
  EXPECT_EQ(soma(INT64_MIN, int64_t(-1)), std::nullopt);
  EXPECT_EQ(soma(int64_t(-5), int64_t(3)), -2);
  EXPECT_EQ(subtrai(INT64_MIN, int64_t(1)), std::nullopt);
  // Negating INT64_MIN gives 2^63, one more than INT64_MAX.
  EXPECT_EQ(subtrai(int64_t(0), INT64_MIN), std::nullopt);
  EXPECT_EQ(multiplica(INT64_MIN, int64_t(-1)), std::nullopt);
  EXPECT_EQ(multiplica(int64_t(-3), int64_t(4)), -12);
  EXPECT_EQ(somaSat(INT64_MAX, int64_t(5)), INT64_MAX);
  EXPECT_EQ(somaSat(INT64_MIN, int64_t(-5)), INT64_MIN);
  // Signed products saturate by the sign of the true result, so a positive operand can end at
  // INT64_MIN.
  EXPECT_EQ(multiplicaSat(INT64_MAX, int64_t(-2)), INT64_MIN);
  EXPECT_EQ(multiplicaSat(INT64_MIN, int64_t(-2)), INT64_MAX);
}

TEST(Aritmetica, MulDiv) {
  // The product passes 64 bits; the quotient fits.
  EXPECT_EQ(mulDiv(UINT64_MAX, UINT64_MAX, UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(mulDiv(1000000000000ull, 300, 900), 333333333333ull);
  EXPECT_EQ(mulDiv(7, 3, 2), 10u);  // floor
  EXPECT_EQ(mulDiv(5, 5, 0), std::nullopt);
  // The wide product does not help when the quotient itself passes 64 bits.
  EXPECT_EQ(mulDiv(UINT64_MAX, 2, 1), std::nullopt);
}

}  // namespace
}  // namespace nuv
