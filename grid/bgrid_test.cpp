// The B grid's edges: the row edges of the definition, with polar rows of their own height; the
// same edges as the regridding's overlaps; columns that join around the globe.

#include "grid/bgrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "grid/eantrp.h"
#include "grid/get_ij.h"
#include "testing/bgrid_cases.h"

namespace eqmap {
namespace {

using bgrid_cases::Case;
using bgrid_cases::kGrids;

TEST(BGrid, RowEdgesOfTheDefinition) {
  // JMB = 91, DIVJB = 90: row 1 from -90 to -89, row 2 to -87, row 46 from -1 to 1, row 91
  // from 89 to 90.
  const BGrid g{1, 91, 0.0f, 90.0f};
  EXPECT_EQ(g.row_edge(0), -90.0);
  EXPECT_DOUBLE_EQ(g.row_edge(1), -89.0);
  EXPECT_DOUBLE_EQ(g.row_edge(2), -87.0);
  EXPECT_DOUBLE_EQ(g.row_edge(45), -1.0);
  EXPECT_DOUBLE_EQ(g.row_edge(46), 1.0);
  EXPECT_DOUBLE_EQ(g.row_edge(90), 89.0);
  EXPECT_EQ(g.row_edge(91), 90.0);
}

TEST(BGrid, RowsSpanThePolesWithInteriorRowsOfDlatAndPolarRowsSharingTheRest) {
  for (const Case& c : kGrids) {
    const BGrid g = c.grid();
    SCOPED_TRACE(testing::Message() << c.IMB << "x" << c.JMB << " dlat " << c.dlat);
    EXPECT_EQ(g.row_edge(0), -90.0);
    EXPECT_EQ(g.row_edge(c.JMB), 90.0);
    const double h = 180.0 / static_cast<double>(180.0f / c.dlat);
    const double polar = c.JMB == 1 ? 180.0 : (180.0 - (c.JMB - 2) * h) / 2;
    for (int j = 1; j <= c.JMB; ++j) {
      const double height = g.row_edge(j) - g.row_edge(j - 1);
      EXPECT_NEAR(height, j == 1 || j == c.JMB ? polar : h, 1e-9) << "row " << j;
    }
  }
}

// Sum of the overlap weights of a box, each divided by its band's subbox count: with a single
// column every subbox of a band overlaps the box whole, so that sum is the box's extent in sine
// of latitude as the regridding sees it.
double sine_extent(const Eantrp& regrid, int J) {
  static const SubboxGrid grid;
  struct Acc {
    double s = 0;
  } acc;
  eantrp_overlaps(
      regrid, 1, J,
      [](void* ctx, int k, double t) {
        int band = 1;
        while (grid.nbefor()[static_cast<std::size_t>(band)] < k) ++band;
        static_cast<Acc*>(ctx)->s += t / (40.0 * band_factor(band));
      },
      &acc);
  return acc.s;
}

TEST(BGrid, RowEdgesAreTheRegriddingsOwn) {
  for (const Case& c : kGrids) {
    if (c.JMB > 100) continue;  // the sums visit every subbox of every row
    const BGrid g = c.grid();
    SCOPED_TRACE(testing::Message() << c.IMB << "x" << c.JMB << " dlat " << c.dlat);
    const std::optional<Eantrp> regrid = Eantrp::eantrp0(1, c.JMB, 0.0f, g.DIVJB, 9999.0f);
    ASSERT_TRUE(regrid);
    for (int j = 1; j <= c.JMB; ++j) {
      EXPECT_NEAR(sine_extent(*regrid, j), g.row_edge_sin(j) - g.row_edge_sin(j - 1), 1e-12)
          << "row " << j;
      EXPECT_NEAR(g.row_edge_sin(j), std::sin(g.row_edge(j) * std::numbers::pi / 180.0), 1e-12);
    }
  }
}

TEST(BGrid, ColumnsJoinAroundTheGlobeFromTheOffset) {
  for (const Case& c : kGrids) {
    const BGrid g = c.grid();
    SCOPED_TRACE(testing::Message() << c.IMB << "x" << c.JMB << " offset " << c.OFFIB);
    const double w = 360.0 / c.IMB;
    EXPECT_NEAR(g.col_edge(1), c.OFFIB * w - 180.0, 1e-9);
    EXPECT_NEAR(g.col_edge(c.IMB + 1) - g.col_edge(1), 360.0, 1e-9);
    for (int i = 1; i <= c.IMB; ++i) EXPECT_NEAR(g.col_edge(i + 1) - g.col_edge(i), w, 1e-9);
  }
}

TEST(BGrid, BoxAreasCoverTheSphere) {
  for (const Case& c : kGrids) {
    const BGrid g = c.grid();
    double a = 0;
    for (int j = 1; j <= c.JMB; ++j) a += c.IMB * g.box_area(j);
    EXPECT_NEAR(a, 4 * std::numbers::pi, 1e-9) << c.IMB << "x" << c.JMB;
  }
}

}  // namespace
}  // namespace eqmap
