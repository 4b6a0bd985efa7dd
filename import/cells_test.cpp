// Cell edges from bounds and from centres, and the exact areas cells share with subboxes.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "common/stop.h"
#include "import/cells.h"
#include "import/overlap.h"

namespace eqmap {
namespace {

using Edges = std::vector<std::pair<double, double>>;

Edges pairs(const AxisEdges& a) {
  Edges e;
  for (std::size_t k = 0; k < a.size(); ++k) e.push_back({a.lo[k], a.hi[k]});
  return e;
}

std::vector<double> regular(double first, double step, int n) {
  std::vector<double> c;
  for (int k = 0; k < n; ++k) c.push_back(first + step * k);
  return c;
}

template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, kInputError);
    return s.message;
  }
  return "";
}

TEST(CellEdges, InferredFromCentres) {
  struct Case {
    const char* what;
    bool lat;
    std::vector<double> c;
    Edges want;
  };
  const Case cases[] = {
      {"outer rows half a step from the poles reach them",
       true,
       {-67.5, -22.5, 22.5, 67.5},
       {{-90, -45}, {-45, 0}, {0, 45}, {45, 90}}},
      {"north to south",
       true,
       {67.5, 22.5, -22.5, -67.5},
       {{45, 90}, {0, 45}, {-45, 0}, {-90, -45}}},
      {"centres on the poles: half-height caps",
       true,
       {-90, -45, 0, 45, 90},
       {{-90, -67.5}, {-67.5, -22.5}, {-22.5, 22.5}, {22.5, 67.5}, {67.5, 90}}},
      {"irregular rows, outer ones to the poles",
       true,
       {-80, -50, -10, 30, 70},
       {{-90, -65}, {-65, -30}, {-30, 10}, {10, 50}, {50, 90}}},
      {"a regional grid keeps half steps", true, {10, 12, 14}, {{9, 11}, {11, 13}, {13, 15}}},
      {"global 0..360", false, {45, 135, 225, 315}, {{0, 90}, {90, 180}, {180, 270}, {270, 360}}},
      {"global from the date line",
       false,
       {-135, -45, 45, 135},
       {{-180, -90}, {-90, 0}, {0, 90}, {90, 180}}},
      {"global with a centre on 0",
       false,
       {0, 90, 180, 270},
       {{-45, 45}, {45, 135}, {135, 225}, {225, 315}}},
      {"west to east across 0",
       false,
       {350, 355, 0, 5},
       {{347.5, 352.5}, {352.5, 357.5}, {357.5, 362.5}, {362.5, 367.5}}},
      {"east to west, global",
       false,
       {315, 225, 135, 45},
       {{270, 360}, {180, 270}, {90, 180}, {0, 90}}},
      {"a regional grid", false, {10, 20, 30}, {{5, 15}, {15, 25}, {25, 35}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AxisEdges e = c.lat ? lat_edges_from_centres(c.c, "f: variable y")
                        : lon_edges_from_centres(c.c, "f: variable x");
    EXPECT_EQ(pairs(e), c.want);
  }
}

// An outer row whose centre lies less than one step from the pole reaches it, however much
// less; one a whole step away or more keeps its half step. Gaussian-like rows 1.5 degrees from
// the poles with steps of 2 lie between half a step and a step away.
TEST(CellEdges, OuterRowsLessThanAStepFromAPoleReachIt) {
  struct Case {
    const char* what;
    std::vector<double> c;
    Edges want;
  };
  const Case cases[] = {
      {"three quarters of a step",
       {-88.5, -86.5, 86.5, 88.5},
       {{-90, -87.5}, {-87.5, 0}, {0, 87.5}, {87.5, 90}}},
      {"north to south", {88.5, 86.5, 84.5}, {{87.5, 90}, {85.5, 87.5}, {83.5, 85.5}}},
      {"a whole step", {-88, -86, -84}, {{-89, -87}, {-87, -85}, {-85, -83}}},
      {"a whole step to the north pole", {84, 86, 88}, {{83, 85}, {85, 87}, {87, 89}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pairs(lat_edges_from_centres(c.c, "f: variable lat")), c.want);
  }
}

TEST(CellEdges, FromBounds) {
  EXPECT_EQ(pairs(lat_edges_from_bounds(std::vector<double>{-90.3, -80, 10, 0, 80, 90}, "b")),
            (Edges{{-90, -80}, {0, 10}, {80, 90}}));
  EXPECT_EQ(
      pairs(lon_edges_from_bounds(std::vector<double>{359, 1, 0, 360, -10, 10, 190, 170}, "b")),
      (Edges{{359, 361}, {0, 360}, {-10, 10}, {170, 190}}));
}

TEST(CellEdges, RefusedWithTheCellOrCentreAtFault) {
  struct Case {
    const char* what;
    int kind;
    std::vector<double> v;
    const char* want;
  };
  // kind: 0 lat centres, 1 lon centres, 2 lat bounds, 3 lon bounds
  const Case cases[] = {
      {"one row", 0, {10}, "f: a single centre: the cell edges cannot be inferred"},
      {"one column", 1, {10}, "f: a single centre"},
      {"out of order", 0, {0, 10, 5}, "centre 3 (5) does not continue the order"},
      {"repeated", 1, {0, 0}, "centre 2 (0) does not continue the order"},
      {"beyond a pole", 0, {-95, 0}, "centre 1 (-95) is not a latitude"},
      {"not a number", 1, {0, std::nan("")}, "centre 2 is not a number"},
      {"a cyclic column", 1, {0, 90, 180, 270, 360}, "a turn or more"},
      {"too wide to infer", 1, {0, 100, 200, 300}, "would span more than a turn"},
      {"latitude bound beyond a pole",
       2,
       {-91, -80},
       "cell 1: bounds -91 to -80 lie beyond a pole"},
      {"no height", 2, {0, 10, 20, 20}, "cell 2: its bounds enclose no latitude"},
      {"no width", 3, {10, 10}, "cell 1: its bounds enclose no longitude"},
      {"more than a turn", 3, {0, 400}, "cell 1: bounds 0 to 400 span more than a turn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string msg = error_of([&] {
      switch (c.kind) {
        case 0: lat_edges_from_centres(c.v, "f"); break;
        case 1: lon_edges_from_centres(c.v, "f"); break;
        case 2: lat_edges_from_bounds(c.v, "f"); break;
        default: lon_edges_from_bounds(c.v, "f"); break;
      }
    });
    EXPECT_NE(msg.find(c.want), std::string::npos) << msg;
  }
}

// The exact areas: each subbox's own area is 1/8000 of the sphere (720 units of degrees times
// sine), each cell's shares add up to its own area, and a grid that covers the globe covers
// every subbox.
TEST(Overlaps, SharesAddUpToTheCellsAndTheSubboxes) {
  const Overlaps empty(AxisEdges{}, AxisEdges{}, {});
  for (int k = 1; k <= 8000; ++k) ASSERT_NEAR(empty.area(k), 0.09, 1e-15) << k;

  const AxisEdges lat = lat_edges_from_centres(regular(-88.75, 2.5, 72), "y");
  const AxisEdges lon = lon_edges_from_centres(regular(1.25, 2.5, 144), "x");  // 0..360
  const Overlaps ov(lat, lon, {});
  std::vector<double> by_cell(72 * 144, 0.0);
  for (int k = 1; k <= 8000; ++k) {
    double s = 0;
    for (const CellShare& c : ov.of(k)) {
      s += c.w;
      by_cell[c.cell] += c.w;
    }
    ASSERT_NEAR(s / ov.area(k), 1.0, 1e-12) << "subbox " << k;
  }
  const double rad = std::numbers::pi / 180;
  for (int j = 0; j < 72; ++j)
    for (int i = 0; i < 144; ++i) {
      const double want = 2.5 * (std::sin(lat.hi[j] * rad) - std::sin(lat.lo[j] * rad));
      ASSERT_NEAR(by_cell[static_cast<std::size_t>(j * 144 + i)] / want, 1.0, 1e-12)
          << j << " " << i;
    }
}

TEST(Overlaps, ACellAcrossTheDateLine) {
  // Lon 170..190 x lat 0..10 lies in bands 41 to 45 (factor 4: 160 columns of 2.25 degrees,
  // subboxes 4001 to 4800); it shares 20 degrees of longitude in all, 10 of them west of the
  // date line's east side, in the first five columns of each band.
  AxisEdges lat{{0}, {10}}, lon{{170}, {190}};
  const Overlaps ov(lat, lon, {});
  double total = 0, west = 0;
  for (int k = 1; k <= 8000; ++k)
    for (const CellShare& c : ov.of(k)) {
      total += c.w;
      if (k >= 4001 && k <= 4800 && (k - 4001) % 160 < 5) west += c.w;
    }
  const double s10 = std::sin(10 * std::numbers::pi / 180);
  EXPECT_NEAR(total, 20 * s10, 1e-12);
  EXPECT_NEAR(west, 10 * s10, 1e-12);
}

TEST(Overlaps, TheSameGridInAnyOrderGivesTheSameShares) {
  // 0..360 south to north, against -180..180 north to south: cell (j, i) of the one is cell
  // (71 - j, (i + 72) mod 144) of the other. The shares must match bit for bit, in order.
  const auto a_lat = lat_edges_from_centres(regular(-88.75, 2.5, 72), "y");
  const auto a_lon = lon_edges_from_centres(regular(1.25, 2.5, 144), "x");
  const auto b_lat = lat_edges_from_centres(regular(88.75, -2.5, 72), "y");
  const auto b_lon = lon_edges_from_centres(regular(-178.75, 2.5, 144), "x");
  std::vector<double> fa(72 * 144), fb(72 * 144);
  for (std::uint32_t j = 0; j < 72; ++j)
    for (std::uint32_t i = 0; i < 144; ++i) {
      const double f = ((j * 7 + i * 3) % 5) / 4.0;  // a land fraction 0, 0.25, .. 1
      fa[j * 144 + i] = f;
      fb[(71 - j) * 144 + (i + 72) % 144] = f;
    }
  const Overlaps a(a_lat, a_lon, fa), b(b_lat, b_lon, fb);
  for (int k = 1; k <= 8000; ++k) {
    auto sa = a.of(k), sb = b.of(k);
    ASSERT_EQ(sa.size(), sb.size()) << k;
    for (std::size_t t = 0; t < sa.size(); ++t) {
      const std::uint32_t j = sa[t].cell / 144, i = sa[t].cell % 144;
      ASSERT_EQ(sb[t].cell, (71 - j) * 144 + (i + 72) % 144) << k;
      ASSERT_EQ(sa[t].w, sb[t].w) << k;
      ASSERT_GT(fa[sa[t].cell], 0.0);
    }
  }
}

TEST(Overlaps, AFactorScalesTheShares) {
  AxisEdges lat{{-90}, {90}}, lon{{-180}, {180}};
  const std::vector<double> a_quarter{0.25}, nothing{0.0};  // read where they are
  const Overlaps whole(lat, lon, {}), quarter(lat, lon, a_quarter), none(lat, lon, nothing);
  for (int k = 1; k <= 8000; ++k) {
    ASSERT_EQ(whole.of(k).size(), 1u);
    EXPECT_NEAR(whole.of(k)[0].w, whole.area(k), 1e-15);
    ASSERT_EQ(quarter.of(k).size(), 1u);
    EXPECT_EQ(quarter.of(k)[0].w, whole.of(k)[0].w * 0.25);
    EXPECT_TRUE(none.of(k).empty());
  }
}

}  // namespace
}  // namespace eqmap
