#include "grid/eantrp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.h"
#include "grid/get_ij.h"

namespace eqmap {
namespace {

constexpr int kSubboxes = 8000;
constexpr float kSkip = 9999.0f;

struct Grid {
  int imb, jmb;
  float offib, divjb;
};

std::ostream& operator<<(std::ostream& os, const Grid& g) {
  return os << g.imb << "x" << g.jmb << " off " << g.offib << " div " << g.divjb;
}

Eantrp setup(const Grid& g) {
  auto e = Eantrp::eantrp0(g.imb, g.jmb, g.offib, g.divjb, kSkip);
  EXPECT_TRUE(e.has_value()) << g;
  return *e;
}

std::vector<float> regrid(const Grid& g, const std::vector<float>& wta, const std::vector<float>& a,
                          bool polar = false) {
  const Eantrp e = setup(g);
  std::vector<float> b(static_cast<std::size_t>(g.imb) * g.jmb, -1.0f);
  if (polar) e.eantrpp(wta, a, b);
  else e.eantrp(wta, a, b);
  return b;
}

float at(const std::vector<float>& b, int imb, int i, int j) {
  return b[static_cast<std::size_t>(j - 1) * imb + (i - 1)];
}

std::vector<float> subbox_numbers() {
  std::vector<float> a(kSubboxes);
  for (int k = 1; k <= kSubboxes; ++k) a[k - 1] = static_cast<float>(k);
  return a;
}

const std::vector<float> kOnes(kSubboxes, 1.0f);
const std::vector<float> kZeros(kSubboxes, 0.0f);

// Grids of every kind: equal rows, half-height polar rows, fractional and extreme offsets, the
// largest and the smallest grid, and row edges on the poles (DIVJB = JMB - 2).
const std::vector<Grid> kGrids = {
    {360, 180, 0.0f, 180.0f}, {72, 46, 0.5f, 45.0f},      {7, 5, -7.0f, 5.5f},
    {13, 9, 3.3f, 8.2f},      {5, 4, 5.0f, 2.5f},         {1, 1, 0.0f, 1.0f},
    {36, 4, 0.0f, 2.0f},      {720, 361, -0.25f, 360.0f}, {40, 181, 0.0f, 179.0f},
};

// Row 1 of a 1 x 1 degree grid lies inside band 1, whose 40 subboxes (numbers 1..40) are 9
// degrees wide; with A(k) = k a box reads the weighted mean of the subbox numbers it overlaps.
TEST(EantrpTest, RowOneAveragesTheSubboxesUnderEachBox) {
  struct Case {
    float offib;
    int zero_weight_subbox;  // 0: none
    int i;
    float expected;
  };
  const std::vector<Case> cases = {
      {0.0f, 0, 1, 1.0f},    {0.0f, 0, 9, 1.0f}, {0.0f, 0, 10, 2.0f},
      {0.0f, 0, 360, 40.0f}, {0.5f, 0, 9, 1.5f}, {0.5f, 0, 360, 20.5f},  // across the date line
      {-0.5f, 0, 1, 20.5f},  {0.5f, 2, 9, 1.0f}, {0.5f, 40, 360, 1.0f},
  };
  const auto a = subbox_numbers();
  for (const auto& c : cases) {
    auto wta = kOnes;
    if (c.zero_weight_subbox > 0) wta[c.zero_weight_subbox - 1] = 0.0f;
    const auto b = regrid({360, 180, c.offib, 180.0f}, wta, a);
    EXPECT_FLOAT_EQ(at(b, 360, c.i, 1), c.expected) << "offib " << c.offib << " column " << c.i;
  }
}

TEST(EantrpTest, ConstantFieldGivesTheConstantEverywhere) {
  const std::vector<float> a(kSubboxes, -3.75f);
  for (const auto& g : kGrids) {
    for (bool polar : {false, true}) {
      const auto b = regrid(g, kOnes, a, polar);
      const bool pole_edges = g.jmb >= 3 && g.divjb == static_cast<float>(g.jmb - 2);
      for (int j = 1; j <= g.jmb; ++j) {
        // Row edges on the poles leave the polar rows without area: they hold SKIP.
        const bool empty = pole_edges && (j == 1 || j == g.jmb);
        for (int i = 1; i <= g.imb; ++i) {
          ASSERT_EQ(at(b, g.imb, i, j), empty ? kSkip : -3.75f)
              << g << " polar " << polar << " box " << i << "," << j;
        }
      }
    }
  }
}

TEST(EantrpTest, ZeroWeightsGiveSkipEverywhere) {
  const auto a = subbox_numbers();
  for (const auto& g : kGrids) {
    for (bool polar : {false, true}) {
      const auto b = regrid(g, kZeros, a, polar);
      for (std::size_t e = 0; e < b.size(); ++e) ASSERT_EQ(b[e], kSkip) << g << " element " << e;
    }
  }
}

struct Sums {
  std::vector<double> per_subbox = std::vector<double>(kSubboxes + 1, 0.0);
  double smallest_t = 0.0;
  int bad_index = 0;
};

void add_overlap(void* ctx, int k, double t) {
  auto& s = *static_cast<Sums*>(ctx);
  if (k < 1 || k > kSubboxes) {
    ++s.bad_index;
    return;
  }
  s.per_subbox[k] += t;
  if (t < s.smallest_t) s.smallest_t = t;
}

// The columns divide each subbox's longitude span and the rows each band's sine range without
// gap or overlap, so the weights of a subbox over all boxes add up to its band's height, 0.01 c.
TEST(EantrpTest, OverlapWeightsOfEachSubboxAddUpToItsBandHeight) {
  const SubboxGrid grid;
  const auto& nbefor = grid.nbefor();
  for (const auto& g : kGrids) {
    const Eantrp e = setup(g);
    Sums s;
    for (int j = 1; j <= g.jmb; ++j)
      for (int i = 1; i <= g.imb; ++i) eantrp_overlaps(e, i, j, add_overlap, &s);
    ASSERT_EQ(s.bad_index, 0) << g;
    EXPECT_GT(s.smallest_t, -1e-15) << g;
    for (int n = 1; n <= 80; ++n) {
      const double height = 0.01 * band_factor(n);
      for (int k = nbefor[n - 1] + 1; k <= nbefor[n]; ++k) {
        ASSERT_NEAR(s.per_subbox[k], height, 1e-12) << g << " band " << n << " subbox " << k;
      }
    }
  }
}

double row_weight(const Grid& g, int j) {
  const Eantrp e = setup(g);
  Sums s;
  for (int i = 1; i <= g.imb; ++i) eantrp_overlaps(e, i, j, add_overlap, &s);
  double total = 0.0;
  for (double t : s.per_subbox) total += t;
  return total;
}

// A row inside one band group of factor c overlaps 40 c subboxes per band across all columns,
// so its weight summed over the row is 40 c times the row's height in sine.
TEST(EantrpTest, RowEdgesFollowTheRowHeights) {
  const double deg = std::numbers::pi / 180.0;
  struct Case {
    Grid g;
    int j;
    double expected;
  };
  const Grid half{72, 91, 0.5f, 90.0f};  // polar rows of 1 degree, interior rows of 2
  const std::vector<Case> cases = {
      {half, 1, 40 * (1 - std::cos(1 * deg))},                  // -90 .. -89, band 1
      {half, 2, 40 * (std::cos(1 * deg) - std::cos(3 * deg))},  // -89 .. -87, band 1
      {half, 46, 160 * 2 * std::sin(1 * deg)},                  // -1 .. 1, bands 40 and 41
      {half, 91, 40 * (1 - std::cos(1 * deg))},                 // 89 .. 90, band 80
      {{360, 180, 0.0f, 180.0f}, 90, 160 * std::sin(1 * deg)},  // -1 .. 0, band 40
      {{10, 4, 0.0f, 2.0f}, 1, 0.0},                            // edge on the south pole
      {{10, 4, 0.0f, 2.0f}, 4, 0.0},                            // edge on the north pole
  };
  for (const auto& c : cases)
    EXPECT_NEAR(row_weight(c.g, c.j), c.expected, 1e-12) << c.g << " row " << c.j;
}

// 40 columns of 9 degrees coincide with the subboxes of bands 1 and 80, and rows 1 and 180 of a
// 1 degree grid lie inside those bands: B(I, 1) = A(I), B(I, 180) = A(7960 + I).
TEST(EantrpTest, PolarAveragingReplacesPolarRowsByTheirMeans) {
  const Grid g{40, 180, 0.0f, 180.0f};
  const auto a = subbox_numbers();
  auto wta = kOnes;
  for (int k = 1; k <= 10; ++k) wta[k - 1] = 0.0f;       // row 1: columns 1..10 SKIP
  for (int k = 7961; k <= 8000; ++k) wta[k - 1] = 0.0f;  // row 180: all SKIP
  const auto plain = regrid(g, wta, a);
  for (int i = 1; i <= 40; ++i) {
    EXPECT_EQ(at(plain, 40, i, 1), i <= 10 ? kSkip : static_cast<float>(i)) << "column " << i;
    EXPECT_EQ(at(plain, 40, i, 180), kSkip) << "column " << i;
  }
  const auto polar = regrid(g, wta, a, true);
  for (int i = 1; i <= 40; ++i) {
    EXPECT_EQ(at(polar, 40, i, 1), 25.5f) << "column " << i;  // mean of 11..40
    EXPECT_EQ(at(polar, 40, i, 180), kSkip) << "column " << i;
  }
  for (int j = 2; j <= 179; ++j)
    for (int i = 1; i <= 40; ++i)
      ASSERT_EQ(at(polar, 40, i, j), at(plain, 40, i, j)) << i << "," << j;

  const auto full = regrid(g, kOnes, a, true);
  for (int i = 1; i <= 40; ++i) {
    EXPECT_EQ(at(full, 40, i, 1), 20.5f) << "column " << i;      // mean of 1..40
    EXPECT_EQ(at(full, 40, i, 180), 7980.5f) << "column " << i;  // mean of 7961..8000
  }
}

// One row over the whole sphere, two columns split at x = 180 (a subbox edge in every band):
// A = 1 on the western half of every band, 3 on the eastern half.
TEST(EantrpTest, PolarAveragingOfASingleRow) {
  const Grid g{2, 1, 0.0f, 1.0f};
  std::vector<float> a(kSubboxes);
  std::vector<float> east_off(kOnes);
  const SubboxGrid grid;
  const auto& nbefor = grid.nbefor();
  for (int n = 1; n <= 80; ++n) {
    const int half = 20 * band_factor(n);
    for (int k = 1; k <= 2 * half; ++k) {
      a[nbefor[n - 1] + k - 1] = k <= half ? 1.0f : 3.0f;
      if (k > half) east_off[nbefor[n - 1] + k - 1] = 0.0f;
    }
  }
  const auto plain = regrid(g, kOnes, a);
  EXPECT_EQ(plain, (std::vector<float>{1.0f, 3.0f}));
  EXPECT_EQ(regrid(g, kOnes, a, true), (std::vector<float>{2.0f, 2.0f}));
  EXPECT_EQ(regrid(g, east_off, a, true), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(regrid(g, kZeros, a, true), (std::vector<float>{kSkip, kSkip}));
}

// The polar mean is summed in double precision: nine boxes of 2^24 and 351 boxes of 1 add up
// to 2^24 x 9 + 351 in double, while a float sum would drop every 1 (the spacing of floats
// there is 16) and give 2^24 x 9 / 360.
TEST(EantrpTest, PolarRowMeanIsSummedInDoublePrecision) {
  const Grid g{360, 180, 0.0f, 180.0f};
  std::vector<float> a(kOnes);
  a[0] = 16777216.0f;     // subbox 1: columns 1..9 of row 1
  a[7960] = 16777216.0f;  // subbox 7961: columns 1..9 of row 180
  const float want = static_cast<float>((9.0 * 16777216.0 + 351.0) / 360.0);
  float in_float = 0.0f;
  for (int i = 1; i <= 360; ++i) in_float += i <= 9 ? 16777216.0f : 1.0f;
  ASSERT_NE(want, in_float / 360.0f);  // the case tells the two apart
  const auto b = regrid(g, kOnes, a, true);
  for (int i = 1; i <= 360; ++i) {
    ASSERT_EQ(at(b, 360, i, 1), want) << "column " << i;
    ASSERT_EQ(at(b, 360, i, 180), want) << "column " << i;
  }
}

// A map regridded a few rows at a time, in any order, has the same bits as in one call, with
// and without polar averaging: what the output loop relies on when it splits a map over threads.
TEST(EantrpTest, RowsAtATimeGiveTheSameBitsInAnyOrder) {
  std::vector<float> a(kSubboxes), wta(kOnes);
  for (int k = 1; k <= kSubboxes; ++k) {
    a[k - 1] = static_cast<float>(std::sin(k * 0.37)) * 100.0f;
    if (k % 7 == 0) wta[k - 1] = 0.0f;
  }
  for (const auto& g : kGrids)
    for (bool polar : {false, true}) {
      const Eantrp e = setup(g);
      const auto whole = regrid(g, wta, a, polar);
      std::vector<float> b(whole.size(), -1.0f);
      // Chunks of 3 rows, the last chunk first.
      for (int j1 = ((g.jmb - 1) / 3) * 3 + 1; j1 >= 1; j1 -= 3)
        e.rows(wta, a, b, j1, std::min(g.jmb, j1 + 2), polar);
      for (std::size_t n = 0; n < b.size(); ++n)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(b[n]), std::bit_cast<std::uint32_t>(whole[n]))
            << g << (polar ? " polar" : "") << " box " << n;
    }
}

// Several maps at once have each the bits of one map alone.
TEST(EantrpTest, MapsRegriddedTogetherGiveEachItsOwnBits) {
  std::vector<std::vector<float>> a(4, std::vector<float>(kSubboxes)), wta(4, kOnes);
  for (int m = 0; m < 4; ++m)
    for (int k = 1; k <= kSubboxes; ++k) {
      a[m][k - 1] = static_cast<float>(std::cos(k * 0.11 * (m + 1))) * 50.0f;
      if ((k + m) % 5 == 0) wta[m][k - 1] = 0.0f;
    }
  for (const auto& g : kGrids)
    for (bool polar : {false, true})
      for (int n = 1; n <= Eantrp::kRowsMaps; ++n) {
        const Eantrp e = setup(g);
        const std::size_t nb = static_cast<std::size_t>(g.imb) * g.jmb;
        std::vector<std::vector<float>> out(4, std::vector<float>(nb, -1.0f));
        std::span<const float> ws[4], as[4];
        std::span<float> bs[4];
        for (int m = 0; m < n; ++m) ws[m] = wta[m], as[m] = a[m], bs[m] = out[m];
        e.rows_n(n, ws, as, bs, 1, g.jmb, polar);
        for (int m = 0; m < n; ++m) {
          const auto one = regrid(g, wta[m], a[m], polar);
          for (std::size_t q = 0; q < nb; ++q)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[m][q]), std::bit_cast<std::uint32_t>(one[q]))
                << g << " map " << m << " of " << n << " box " << q;
        }
      }
}

// Maps side by side in lanes, each weighed as the job weighs it (0 where its value is SKIP,
// 1 elsewhere), have each the bits of one map alone: with present values of either sign, zeros
// of both signs, not-a-numbers and infinities among them, every lane count, a map left out,
// each box's terms found as it goes or read from the table of terms.
TEST(EantrpTest, MapsInLanesGiveEachItsOwnBits) {
  constexpr int L = Eantrp::kMaxLanes;
  std::vector<std::vector<float>> a(L, std::vector<float>(kSubboxes)), wta(L, kOnes);
  for (int m = 0; m < L; ++m)
    for (int k = 1; k <= kSubboxes; ++k) {
      float& x = a[m][k - 1];
      x = static_cast<float>(std::cos(k * 0.07 * (m + 1))) * 30.0f - 3.0f;
      if ((k * (m + 3)) % 11 == 0) x = kSkip;
      if (m == 3) x = kSkip;  // a map without values
      if (k % 97 == 0) x = m % 2 ? -0.0f : 0.0f;
      if (k == 4000 + m) x = std::nanf("");
      if (k == 7000 + 13 * m) x = m % 2 ? INFINITY : -INFINITY;
      if (x == kSkip) wta[m][k - 1] = 0.0f;
    }
  for (const auto& g : kGrids)
    for (bool polar : {false, true})
      for (int lanes : {1, 2, 4, 8})
        for (bool with_table : {false, true}) {
          const Eantrp e = setup(g);
          const Eantrp::Terms table = e.terms_table();
          const std::size_t nb = static_cast<std::size_t>(g.imb) * g.jmb;
          std::vector<float> in(static_cast<std::size_t>(kSubboxes) * lanes);
          for (int k = 0; k < kSubboxes; ++k)
            for (int m = 0; m < lanes; ++m) in[static_cast<std::size_t>(k) * lanes + m] = a[m][k];
          std::vector<std::vector<float>> out(L, std::vector<float>(nb, -1.0f));
          float* bs[L];
          for (int m = 0; m < L; ++m) bs[m] = m == 1 ? nullptr : out[m].data();
          // in two calls, as the job's threads take rows of a map (the second from the middle)
          const Eantrp::Terms* t = with_table ? &table : nullptr;
          const int half = g.jmb / 2;
          if (half >= 1) e.rows_lanes(lanes, in.data(), bs, 1, half, polar, t);
          e.rows_lanes(lanes, in.data(), bs, half + 1, g.jmb, polar, t);
          for (int m = 0; m < lanes; ++m) {
            const auto one = regrid(g, wta[m], a[m], polar);
            for (std::size_t q = 0; q < nb; ++q) {
              const float want = m == 1 ? -1.0f : one[q];  // map 1 is not written
              ASSERT_EQ(std::bit_cast<std::uint32_t>(out[m][q]), std::bit_cast<std::uint32_t>(want))
                  << g << (polar ? " polar" : "") << (with_table ? " table" : "") << " lane " << m
                  << " of " << lanes << " box " << q;
            }
          }
        }
}

// Two states live side by side: each interpolates on its own grid.
TEST(EantrpTest, StatesAreIndependent) {
  const Grid g1{4, 3, 0.0f, 3.0f}, g2{40, 180, 0.0f, 180.0f};
  const Eantrp e1 = setup(g1), e2 = setup(g2);
  const auto a = subbox_numbers();
  std::vector<float> b1(12), b2(40 * 180);
  e1.eantrp(kOnes, a, b1);
  e2.eantrp(kOnes, a, b2);
  EXPECT_EQ(b1, regrid(g1, kOnes, a));
  EXPECT_EQ(b2, regrid(g2, kOnes, a));
  EXPECT_EQ(e1.IMB(), 4);
  EXPECT_EQ(e2.JMB(), 180);
}

}  // namespace
}  // namespace eqmap
