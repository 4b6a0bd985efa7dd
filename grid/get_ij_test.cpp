#include "grid/get_ij.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace eqmap {
namespace {

class GetIjTest : public ::testing::Test {
 protected:
  int lookup(int lat, int lon) const { return grid.get_ij(lat, lon); }
  const std::array<int, 81>& lats_table() const { return grid.lats(); }
  const std::array<int, 81>& nbefor_table() const { return grid.nbefor(); }
  const SubboxGrid grid;
};

// Band edges of the southern half, lats(0..40), in hundredths of a degree.
constexpr std::array<int, 41> kSouthEdges = {
    -9000, -8189, -7852, -7593, -7374, -7181, -7005, -6843, -6693, -6551,  //
    -6416, -6164, -5932, -5714, -5508, -5313, -5126, -4946, -4773, -4605,  //
    -4443, -4207, -3979, -3759, -3545, -3337, -3133, -2934, -2739, -2547,  //
    -2358, -2110, -1866, -1626, -1389, -1154, -921,  -689,  -459,  -229,  0};

TEST_F(GetIjTest, BandEdgesMatchTheListAndAreSymmetric) {
  const auto& lats = lats_table();
  for (int m = 0; m <= 40; ++m) {
    EXPECT_EQ(lats[m], kSouthEdges[m]) << "edge " << m;
    EXPECT_EQ(lats[80 - m], -kSouthEdges[m]) << "edge " << 80 - m;
  }
}

TEST_F(GetIjTest, SubboxCountsAtGroupBoundariesAndPerBand) {
  const auto& nbefor = nbefor_table();
  constexpr std::array<int, 9> kAtGroupEdge = {0, 400, 1200, 2400, 4000, 5600, 6800, 7600, 8000};
  for (int g = 0; g <= 8; ++g) EXPECT_EQ(nbefor[10 * g], kAtGroupEdge[g]) << "edge " << 10 * g;
  constexpr std::array<int, 8> kFactor = {1, 2, 3, 4, 4, 3, 2, 1};
  for (int n = 1; n <= 80; ++n) {
    const int c = kFactor[(n - 1) / 10];
    EXPECT_EQ(band_factor(n), c) << "band " << n;
    EXPECT_EQ(nbefor[n] - nbefor[n - 1], 40 * c) << "band " << n;
  }
}

struct Point {
  int lat, lon, index;
};

TEST_F(GetIjTest, LookupOfSelectedPoints) {
  const auto& lats = lats_table();
  const std::vector<Point> cases = {
      {-8594, -17550, 1},   // centre of the first subbox
      {8594, 17550, 8000},  // centre of the last subbox
      {100, 0, 4081},       // band 41, 2.25 degree columns: 4000 + 18000 / 225 + 1
      {1, -18000, 4001},    // first subbox north of the equator
      {-1, 17999, 4000},    // last subbox south of it
      {-9500, 0, 21},       // south of the pole: band 1
      {9500, 0, 7981},      // north of the pole: band 80
      {-6500, 0, 381},      // band 10, 9 degree columns: 360 + 21
      // A latitude on a band edge belongs to the band south of it.
      {lats[1], -18000, 1},                      // north edge of band 1
      {lats[40], 0, 3840 + 81},                  // the equator: band 40
      {lats[10], 100, 360 + (18100 / 900) + 1},  // north edge of band 10, still 9 degree columns
      {lats[79], 17999, 7960},                   // north edge of band 79: its last subbox
  };
  for (const auto& p : cases) {
    EXPECT_EQ(lookup(p.lat, p.lon), p.index) << "lat " << p.lat << " lon " << p.lon;
  }
}

TEST_F(GetIjTest, EverySubboxCentreMapsToItsOwnNumber) {
  const auto& lats = lats_table();
  const auto& nbefor = nbefor_table();
  std::vector<int> hits(8001, 0);
  for (int n = 1; n <= 80; ++n) {
    const int c = band_factor(n);
    const int w = 900 / c;
    const int lat = (lats[n - 1] + lats[n]) / 2;
    for (int k = 1; k <= 40 * c; ++k) {
      const int lon1 = -18000 + (k - 1) * w;
      const int lon = (lon1 + (lon1 + w)) / 2;
      const int index = lookup(lat, lon);
      ASSERT_EQ(index, nbefor[n - 1] + k) << "band " << n << " column " << k;
      ++hits[index];
    }
  }
  for (int k = 1; k <= 8000; ++k) EXPECT_EQ(hits[k], 1) << "subbox " << k;
}

}  // namespace
}  // namespace eqmap
