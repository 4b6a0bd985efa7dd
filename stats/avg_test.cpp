#include "stats/avg.h"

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

// Twelve months with the given months (1..12) present, value = month number; the rest bad.
std::vector<float> year_with(std::vector<int> present) {
  std::vector<float> y(12, B);
  for (int m : present) y[static_cast<std::size_t>(m - 1)] = static_cast<float>(m);
  return y;
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct AvgCase {
  const char* name;
  std::vector<float> x;
  int step, nmean, nrun, nleast;
  std::vector<float> want;
};

const AvgCase kAvg[] = {
    {"no present value", {B, B, B}, 1, 1, 3, 1, {B}},
    {"exactly nleast", {1, B, 3}, 1, 1, 3, 2, {2}},
    {"one short of nleast", {1, B, B}, 1, 1, 3, 2, {B}},
    // Two seasons of three months, nleast 3/2 + 1 = 2: two months suffice, one does not.
    {"season 2 of 3 and 1 of 3", {1, B, 3, B, 5, B}, 3, 2, 3, 2, {2, B}},
    // A year with 7 present months (1..7: mean 4), then one with 6 (1..6).
    {"annual 7 of 12 and 6 of 12",
     concat(year_with({1, 2, 3, 4, 5, 6, 7}), year_with({1, 2, 3, 4, 5, 6})),
     12,
     2,
     12,
     7,
     {4, B}},
    // A double sum would give 1/3.
    {"float running sum", {1e8f, 1, -1e8f}, 1, 1, 3, 1, {0}},
    {"float division", {1, 1, 2}, 1, 1, 3, 1, {4.0f / 3.0f}},
    {"present NaN", {1, kNaN, 3}, 1, 1, 3, 1, {kNaN}},
    {"NaN run next to a clean run", {kNaN, 2, 4, 6}, 2, 2, 2, 1, {kNaN, 5}},
    {"overlapping runs", {1, 2, 3, 4, 5, 6, 7}, 2, 3, 3, 1, {2, 4, 6}},
    {"gaps between runs", {1, 2, 3, 4, 5, 6, 7}, 3, 3, 1, 1, {1, 4, 7}},
    {"bad skipped, not counted as a value", {B, 10, B, 20}, 1, 1, 4, 2, {15}},
};

TEST(Avg, Cases) {
  for (const auto& c : kAvg) {
    SCOPED_TRACE(c.name);
    std::vector<float> got(c.want.size(), 12345.0f);
    avg(c.x, c.step, c.nmean, c.nrun, B, c.nleast, got);
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_TRUE(same_bits(got[k], c.want[k])) << "mean " << k + 1 << ": " << got[k];
  }
}

TEST(Avg, NoRunsWritesNothing) {
  const std::vector<float> x = {1, 2, 3};
  for (int nmean : {0, -1}) {
    std::vector<float> got = {7, 8};
    avg(x, 1, nmean, 3, B, 1, got);
    EXPECT_EQ(got, (std::vector<float>{7, 8})) << "nmean " << nmean;
  }
}

TEST(Avg, SingleMeanInPlace) {
  std::vector<float> a = {2, B, 4, B, B};
  avg(a, 1, 1, 5, B, 1, a);
  EXPECT_TRUE(same_bits(a[0], 3.0f)) << a[0];
  for (std::size_t k = 1; k < a.size(); ++k)
    EXPECT_TRUE(same_bits(a[k], k == 2 ? 4.0f : B)) << "element " << k + 1;
}

// The means of runs of every length taken several at a time are those of the definition, run
// by run: a float sum in order, divided by the float count; -0, NaN, infinities and the missing
// value among the data, every least count.
TEST(Avg, EveryRunAsDefined) {
  std::vector<float> x(600);
  std::uint64_t r = 12345;
  for (float& v : x) {
    r = r * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto k = static_cast<int>(r >> 33) % 40;
    v = k < 9     ? B
        : k == 9  ? -0.0f
        : k == 10 ? kNaN
        : k == 11 ? INFINITY
                  : static_cast<float>(k - 20) * 1.37f + 1e-3f;
  }
  for (int nrun : {1, 2, 3, 5, 12})
    for (int step : {1, 3, 12})
      for (int nmean : {1, 2, 3, 4, 5, 9, 40})
        for (int nleast : {1, 2, nrun}) {
          std::vector<float> got(static_cast<std::size_t>(nmean), 12345.0f);
          avg(x, step, nmean, nrun, B, nleast, got);
          for (int i = 0; i < nmean; ++i) {
            float s = 0.0f;
            int m = 0;
            for (int j = 0; j < nrun; ++j) {
              const float v = x[static_cast<std::size_t>(i * step + j)];
              if (v != B) s += v, ++m;
            }
            const float want = m >= nleast ? s / static_cast<float>(m) : B;
            ASSERT_TRUE(same_bits(got[static_cast<std::size_t>(i)], want))
                << "run " << i + 1 << " of " << nmean << ", " << nrun << " values, step " << step
                << ", least " << nleast << ": " << got[static_cast<std::size_t>(i)] << " for "
                << want;
          }
        }
}

}  // namespace
}  // namespace eqmap
