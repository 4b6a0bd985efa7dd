#include "stats/trend2.h"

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

// On the broken line 10 + 1*min(x, 0) - 2*max(x, 0), x = i - 3.5.
const std::vector<float> kBroken = {7.5f, 8.5f, 9.5f, 9, 7, 5};
// The same line shape with the break at 3: 10 + (i - 3) up to i = 3, 10 - 2(i - 3) after.
const std::vector<float> kBrokenAt3 = {8, 9, 10, 8, 6, 4};

struct Trend2Case {
  const char* name;
  std::vector<float> y;
  float xbr;
  int nleast1, nleast2;
  float want1, want2;
};

const Trend2Case kTrend2[] = {
    {"broken line", kBroken, 3.5f, 2, 2, 1, -2},
    {"broken line, y(2) missing", {7.5f, B, 9.5f, 9, 7, 5}, 3.5f, 2, 2, 1, -2},
    {"one value after the break", {7.5f, 8.5f, 9.5f, 9, B, B}, 3.5f, 2, 2, B, B},
    {"first segment short", {B, B, 9.5f, 9, 7, 5}, 3.5f, 2, 2, B, B},
    {"straight line slope 2", {3, 5, 7, 9, 11, 13}, 3.5f, 2, 2, 2, 2},
    {"break at the last index", kBroken, 6.0f, 2, 2, B, B},
    {"break after the last index", kBroken, 7.5f, 2, 2, B, B},
    // Index 3 belongs to the first segment: counts 3 and 3, not 2 and 4.
    {"integer break, counts 3 and 3", kBrokenAt3, 3.0f, 3, 3, 1, -2},
    {"integer break, second needs 4", kBrokenAt3, 3.0f, 2, 4, B, B},
    {"present NaN", {7.5f, 8.5f, kNaN, 9, 7, 5}, 3.5f, 2, 2, kNaN, kNaN},
};

TEST(Trend2, Cases) {
  for (const auto& c : kTrend2) {
    SCOPED_TRACE(c.name);
    const std::vector<float> y = c.y;
    float s1 = 123.0f, s2 = 456.0f;
    trend2(y, static_cast<int>(y.size()), c.xbr, B, c.nleast1, c.nleast2, s1, s2);
    EXPECT_TRUE(same_bits(s1, c.want1)) << "s1 " << s1;
    EXPECT_TRUE(same_bits(s2, c.want2)) << "s2 " << s2;
    for (std::size_t k = 0; k < y.size(); ++k) EXPECT_TRUE(same_bits(y[k], c.y[k])) << k + 1;
  }
}

// A break that is not a half integer: x = i - xbr is rounded to float before it enters the
// double sums. With a small xbr, i - xbr for the later indices needs more bits than a float
// holds, so keeping x in double would move s1. The expected slopes follow the definition
// written out plainly.
TEST(Trend2, RoundsOffsetToFloat) {
  const std::vector<float> y = {271.35f, 270.9f, B,      272.05f, 271.6f, 273.2f,
                                B,       272.8f, 272.1f, 273.9f,  274.4f, 273.6f};
  const float xbr = 2.3f;
  double cnt[2] = {0, 0}, a[2] = {0, 0}, b[2] = {0, 0}, c[2] = {0, 0}, sy = 0;
  for (int i = 1; i <= static_cast<int>(y.size()); ++i) {
    const float v = y[static_cast<std::size_t>(i - 1)];
    if (v == B) continue;
    const double x = static_cast<float>(static_cast<float>(i) - xbr);
    const int k = x > 0 ? 1 : 0;
    sy += v;
    cnt[k] += 1;
    a[k] += x;
    b[k] += x * x;
    c[k] += static_cast<double>(v) * x;
  }
  const double n = cnt[0] + cnt[1];
  const double d = n * b[0] * b[1] - a[1] * a[1] * b[0] - a[0] * a[0] * b[1];
  const double m1 = a[0] * (a[1] * c[1] - b[1] * sy) + c[0] * (n * b[1] - a[1] * a[1]);
  const double m2 = a[1] * (a[0] * c[0] - b[0] * sy) + c[1] * (n * b[0] - a[0] * a[0]);
  float s1 = 0, s2 = 0;
  trend2(y, static_cast<int>(y.size()), xbr, B, 2, 2, s1, s2);
  EXPECT_TRUE(same_bits(s1, static_cast<float>(m1 / d))) << s1;
  EXPECT_TRUE(same_bits(s2, static_cast<float>(m2 / d))) << s2;
}

}  // namespace
}  // namespace eqmap
