#include "stats/trend.h"

#include <gtest/gtest.h>

#include "testing/bits.h"

#include <algorithm>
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

// Up to four series side by side give each the trend it has alone: the cases above in every
// count of lanes, and random series of every length up to 70 with the missing value, -0, NaN
// and infinities among them (and without a missing value, when the counts are those of 1..n),
// for several least counts and latest starts; the series one after the other, and interleaved
// in one array (a step of 3).
TEST(Trend, LanesGiveEachItsOwnTrend) {
  auto check = [](const std::vector<std::vector<float>>& ys, int n, int nleast, int ilast) {
    const float* p[kTrendLanes];
    for (std::size_t k = 0; k < ys.size(); ++k) p[k] = ys[k].data();
    std::vector<float> woven(3 * static_cast<std::size_t>(n) + kTrendLanes, 0.5f);
    const float* q[kTrendLanes];
    for (std::size_t k = 0; k < ys.size(); ++k) {
      for (int i = 0; i < n; ++i) woven[3 * static_cast<std::size_t>(i) + k] = ys[k][i];
      q[k] = woven.data() + k;
    }
    float out[kTrendLanes], out3[kTrendLanes];
    trend_lanes(p, 1, static_cast<int>(ys.size()), n, B, nleast, ilast, out);
    if (ys.size() <= 3) trend_lanes(q, 3, static_cast<int>(ys.size()), n, B, nleast, ilast, out3);
    for (std::size_t k = 0; k < ys.size(); ++k) {
      std::vector<float> one = ys[k];
      trend(one, n, B, nleast, ilast);
      ASSERT_TRUE(same_bits(out[k], one[0])) << "lane " << k << " of " << ys.size() << ", n " << n
                                             << ": " << out[k] << " for " << one[0];
      if (ys.size() <= 3) {
        ASSERT_TRUE(same_bits(out3[k], one[0])) << "lane " << k << " with a step of 3, n " << n;
      }
    }
  };
  for (const auto& c : kTrend)
    for (int count = 1; count <= kTrendLanes; ++count) {
      std::vector<std::vector<float>> ys;
      for (const auto& d : kTrend)
        if (d.y.size() == c.y.size() && static_cast<int>(ys.size()) < count) ys.push_back(d.y);
      SCOPED_TRACE(c.name);
      check(ys, static_cast<int>(c.y.size()), c.nleast, c.ilast);
    }
  std::uint64_t r = 99;
  auto next = [&r] {
    r = r * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>(r >> 33);
  };
  for (int n = 1; n <= 70; ++n)
    for (int count = 1; count <= kTrendLanes; ++count)
      for (const int some_missing : {1, 0}) {
        std::vector<std::vector<float>> ys(static_cast<std::size_t>(count));
        for (auto& y : ys)
          for (int i = 0; i < n; ++i) {
            const int k = next() % 50;
            y.push_back(k < 15    ? (some_missing ? B : 3.5f)
                        : k == 15 ? -0.0f
                        : k == 16 ? kNaN
                        : k == 17 ? INFINITY
                                  : static_cast<float>(k - 30) * 0.731f + 271.15f);
          }
        for (int nleast : {2, 3, n})
          for (int ilast : {1, n / 2 + 1, n + 1}) check(ys, n, std::max(nleast, 2), ilast);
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
