#include "common/fixfmt.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace eqmap {
namespace {

std::string F(double v, int w, int d) {
  char b[80];
  return std::string(b, put_f(b, v, w, d));
}
std::string E(double v, int w, int d) {
  char b[80];
  return std::string(b, put_e(b, v, w, d));
}
std::string I(std::int64_t v, int w) {
  char b[80];
  return std::string(b, put_i(b, v, w));
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FixedFields, FFieldRoundsTheExactBinaryValue) {
  struct Case {
    double v;
    int w, d;
    const char* want;
  } cases[] = {
      {0.125, 8, 2, "    0.12"},  // an exact tie goes to even
      {0.375, 8, 2, "    0.38"},
      {0.055, 8, 2, "    0.06"},                      // 0.055 is a little above the tie in binary
      {static_cast<float>(0.055), 8, 2, "    0.05"},  // its float is a little below
      {-0.5, 8, 2, "   -0.50"},
      {-179.0, 8, 2, " -179.00"},
      {1.5, 14, 4, "        1.5000"},
      {-0.001, 8, 2, "   -0.00"},
      {0.5, 3, 2, ".50"},  // the leading zero gives way when the field is full
      {-0.5, 4, 2, "-.50"},
      {3.0, 4, 0, "  3."},
      {1e12, 14, 4, "**************"},
      {999999999.99995, 14, 4, "**************"},  // rounds up to 11 integer digits
      {123456.789, 8, 2, "********"},
  };
  for (const auto& c : cases) EXPECT_EQ(F(c.v, c.w, c.d), c.want) << c.v;
}

TEST(FixedFields, SpecialValuesFillTheirField) {
  EXPECT_EQ(F(kNaN, 14, 4), "           NaN");
  EXPECT_EQ(F(kInf, 14, 4), "      Infinity");
  EXPECT_EQ(F(-kInf, 14, 4), "     -Infinity");
  EXPECT_EQ(F(kInf, 5, 2), "  Inf");
  EXPECT_EQ(F(-kInf, 8, 2), "    -Inf");
  EXPECT_EQ(F(-kInf, 3, 1), "***");
  EXPECT_EQ(E(kNaN, 24, 8), std::string(21, ' ') + "NaN");
}

TEST(FixedFields, EFieldHasAMantissaBelowOne) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.5, "0.50000000E+00"},
      {-2.5, "-0.25000000E+01"},
      {0.0, "0.00000000E+00"},
      {9999.0, "0.99990000E+04"},
      {static_cast<float>(1e20), "0.10000000E+21"},
      {180.0 / 90, "0.20000000E+01"},
      {999999995.0, "0.10000000E+10"},  // the rounding carries into the exponent
      {1.25e-5, "0.12500000E-04"},
      {static_cast<float>(0.1), "0.10000000E+00"},
  };
  for (const auto& c : cases) {
    std::string want = c.want;
    EXPECT_EQ(E(c.v, 24, 8), std::string(24 - want.size(), ' ') + want) << c.v;
  }
  EXPECT_EQ(E(1e120, 16, 8), "  0.10000000+121");
  EXPECT_EQ(E(-2.5, 12, 8), "************");
}

TEST(FixedFields, IAndAFields) {
  EXPECT_EQ(I(1, 5), "    1");
  EXPECT_EQ(I(-5, 4), "  -5");
  EXPECT_EQ(I(12345, 4), "****");
  EXPECT_EQ(I(-999, 4), "-999");
  EXPECT_EQ(I(-1000, 4), "****");
  char b[16];
  EXPECT_EQ(std::string(b, put_a(b, "  MAP ", 5)), "  MAP");
  EXPECT_EQ(std::string(b, put_a(b, "ab", 4)), "  ab");
}

TEST(FreeLines, ShortestRealsAndOneBlankBetweenItems) {
  float rintrp = 250.4f - 250.0f;
  EXPECT_EQ(FreeLine()
                .add("rlnd,rland,Rintrp,bad")
                .add(250.4f)
                .add(250.0f)
                .add(rintrp)
                .add(9999.0f)
                .view(),
            "rlnd,rland,Rintrp,bad 250.4 250 0.3999939 9999");
  EXPECT_EQ(FreeLine().add(1e20f).add(-1e20f).view(), "1e+20 -1e+20");
  EXPECT_EQ(FreeLine().add(std::nanf("")).add(-std::numeric_limits<float>::infinity()).view(),
            "NaN -Infinity");
  // No blank is added next to an item that already begins or ends with one.
  EXPECT_EQ(FreeLine().add(7000).add(" records to go").view(), "7000 records to go");
  EXPECT_EQ(FreeLine().add("the last parameter has to be < ").add(180.0f / 88).view(),
            "the last parameter has to be < 2.0454545");
  EXPECT_EQ(FreeLine().add(-89.0f).add(" * ").view(), "-89 * ");
}

}  // namespace
}  // namespace eqmap

namespace eqmap {
namespace {

// put_f_float gives put_f's characters: exact ties (2.125, 0.03125 x 2^k), values just either
// side of a tie, zeros of both signs, widths the number just fits or just misses, the leading
// zero that gives way, specials, and a sweep of floats of every size from a fixed generator.
TEST(FixedFields, FloatFieldIsTheSameAsTheGeneralOne) {
  std::vector<float> vs = {0.0f,
                           -0.0f,
                           2.125f,
                           -2.125f,
                           0.125f,
                           0.375f,
                           0.0625f,
                           0.03125f,
                           0.00005f,
                           -0.00005f,
                           0.5f,
                           -0.5f,
                           9999.0f,
                           -9999.0f,
                           1e9f,
                           -1e9f,
                           999.995f,
                           99.995f,
                           1e15f,
                           3e38f,
                           1.17549435e-38f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  for (float base : {2.125f, 0.125f, 17.5f, 123.4375f})
    vs.insert(vs.end(), {std::nextafter(base, 0.0f), std::nextafter(base, 1e9f)});
  std::uint64_t x = 12345;
  for (int k = 0; k < 200000; ++k) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto bits = static_cast<std::uint32_t>(x >> 32);
    // Exponents from about 1e-6 to 1e12, both signs.
    const std::uint32_t e = 107 + (bits >> 8) % 64;
    vs.push_back(std::bit_cast<float>((bits & 0x807fffffu) | (e << 23)));
  }
  const int fields[][2] = {{14, 4}, {8, 2},  {5, 2}, {4, 2}, {3, 2},
                           {6, 0},  {10, 3}, {7, 1}, {12, 6}};
  for (float v : vs)
    for (const auto& f : fields) {
      char a[80], b[80];
      const std::string want(a, put_f(a, v, f[0], f[1]));
      const std::string got(b, put_f_float(b, v, f[0], f[1]));
      ASSERT_EQ(got, want) << "F" << f[0] << "." << f[1] << " of " << v;
    }
}

}  // namespace
}  // namespace eqmap
