#include "stats/trend.h"

#include <gtest/gtest.h>

#include "testing/bits.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace eqmap {
namespace {

using testbits::B;
using testbits::kNaN;
using testbits::same_bits;

// Least-squares change over the span, written out plainly from its definition: backward walk,
// exact integer sums of i and i*i, double sums of y and i*y, one rounding to float.
float trend_by_definition(const std::vector<float>& y) {
  const long long n = static_cast<long long>(y.size());
  long long cnt = 0, sx = 0, sxx = 0;
  double sy = 0, sxy = 0;
  for (long long i = n; i >= 1; --i) {
    const double v = y[static_cast<std::size_t>(i - 1)];
    if (y[static_cast<std::size_t>(i - 1)] == B) continue;
    cnt += 1;
    sx += i;
    sxx += i * i;
    sy += v;
    sxy += static_cast<double>(i) * v;
  }
  const double num =
      static_cast<double>(n - 1) * (static_cast<double>(cnt) * sxy - static_cast<double>(sx) * sy);
  return static_cast<float>(num / static_cast<double>(cnt * sxx - sx * sx));
}

struct TrendCase {
  const char* name;
  std::vector<float> y;
  int nleast, ilast;
  float want;
};

std::vector<float> ramp(int n) {  // y(i) = i
  std::vector<float> y(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) y[static_cast<std::size_t>(i - 1)] = static_cast<float>(i);
  return y;
}

std::vector<float> sparse10() {  // n = 10, only y(3) = 0 and y(5) = 1 present
  std::vector<float> y(10, B);
  y[2] = 0;
  y[4] = 1;
  return y;
}

const std::vector<float> kUneven = {271.35f, 270.9f, B, 272.05f, 271.6f, 273.2f, B, 272.8f};

const TrendCase kTrend[] = {
    {"slope 1 over 4 steps", {1, 2, 3, 4, 5}, 2, 5, 4},
    {"two present of ten", sparse10(), 2, 10, 4.5f},  // slope 0.5 times 9
    {"first present after ilast", {B, B, 1, 2, 3}, 2, 2, B},
    {"first present at ilast", {B, B, 1, 2, 3}, 2, 3, 4},
    {"300 values", ramp(300), 2, 300, 299},
    // The denominator N*Sxx - Sx*Sx is about 8.3e10 here, beyond 32 bits.
    {"1000 values", ramp(1000), 2, 1000, 999},
    {"nleast - 1 present", {1, B, 3, B}, 3, 4, B},
    {"exactly nleast present", {1, B, 3, B}, 2, 4, 3},
    {"present NaN", {1, kNaN, 3, 4}, 2, 4, kNaN},
    {"uneven values with gaps", kUneven, 2, 8, trend_by_definition(kUneven)},
};

TEST(Trend, Cases) {
  for (const auto& c : kTrend) {
    SCOPED_TRACE(c.name);
    std::vector<float> y = c.y;
    trend(y, static_cast<int>(y.size()), B, c.nleast, c.ilast);
    EXPECT_TRUE(same_bits(y[0], c.want)) << y[0] << " want " << c.want;
    for (std::size_t k = 1; k < y.size(); ++k)
      EXPECT_TRUE(same_bits(y[k], c.y[k])) << "element " << k + 1 << " changed";
  }
}

// Two series taken together give each the trend it has alone: every case above paired with
// every other (the two with different present values, NaNs and starts), both ways round.
TEST(Trend, PairGivesEachItsOwnTrend) {
  for (const auto& c : kTrend)
    for (const auto& d : kTrend) {
      if (c.y.size() != d.y.size()) continue;
      const int n = static_cast<int>(c.y.size());
      std::vector<float> y = c.y, z = d.y, y1 = c.y, z1 = d.y;
      trend_pair(y, z, n, B, c.nleast, c.ilast);
      trend(y1, n, B, c.nleast, c.ilast);
      trend(z1, n, B, c.nleast, c.ilast);
      EXPECT_TRUE(same_bits(y[0], y1[0]) && same_bits(z[0], z1[0]))
          << c.name << " with " << d.name << ": " << y[0] << " " << z[0];
      for (std::size_t k = 1; k < y.size(); ++k)
        EXPECT_TRUE(same_bits(y[k], c.y[k]) && same_bits(z[k], d.y[k])) << "element " << k + 1;
    }
}

struct StdvCase {
  const char* name;
  std::vector<float> y;
  int nleast;
  float want;
};

const StdvCase kStdv[] = {
    {"1 to 4", {1, 2, 3, 4}, 2, static_cast<float>(std::sqrt(5.0 / 3.0))},
    {"missing values skipped", {1, B, 2, 3, B, 4}, 4, static_cast<float>(std::sqrt(5.0 / 3.0))},
    {"nleast - 1 present", {1, B, 3, B}, 3, B},
    {"exactly nleast present", {1, B, 3, B}, 2, static_cast<float>(std::sqrt(2.0))},
    {"present NaN", {1, 2, kNaN}, 2, kNaN},
};

TEST(Stdv, Cases) {
  for (const auto& c : kStdv) {
    SCOPED_TRACE(c.name);
    std::vector<float> y = c.y;
    stdv(y, static_cast<int>(y.size()), B, c.nleast);
    EXPECT_TRUE(same_bits(y[0], c.want)) << y[0] << " want " << c.want;
    for (std::size_t k = 1; k < y.size(); ++k)
      EXPECT_TRUE(same_bits(y[k], c.y[k])) << "element " << k + 1 << " changed";
  }
}

// Regression: a constant series could give a NaN standard deviation, because
// SS - S*S/N rounds to a tiny negative number for some values and lengths, and its square root
// is NaN. The variance is now clamped at 0.
TEST(Stdv, ConstantSeriesWithNegativeRoundedVarianceGivesZero) {
  const float c = 0.1f;
  int n = 0;  // a length at which the unclamped variance of n copies of c is negative
  for (int len = 2; len <= 100 && n == 0; ++len) {
    double s = 0, ss = 0;
    for (int i = 0; i < len; ++i) {
      s += static_cast<double>(c);
      ss += static_cast<double>(c) * static_cast<double>(c);
    }
    if ((ss - s * s / len) / (len - 1) < 0) n = len;
  }
  ASSERT_NE(n, 0) << "no length up to 100 rounds the variance of 0.1f below zero";
  std::vector<float> y(static_cast<std::size_t>(n), c);
  stdv(y, n, B, 2);
  EXPECT_TRUE(same_bits(y[0], 0.0f)) << y[0] << " for " << n << " values";
}

}  // namespace
}  // namespace eqmap
