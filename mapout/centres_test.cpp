// The listings' box centres against the true box edges of the grid.

#include "mapout/centres.h"

#include <gtest/gtest.h>

#include "grid/bgrid.h"

namespace eqmap {
namespace {

// Grids as the run makes them: DIVJB = 180/dlat in single precision.
struct Case {
  int IMB, JMB;
  float OFFIB, dlat;
  BGrid grid() const { return BGrid{IMB, JMB, OFFIB, 180.0f / dlat}; }
};

const Case kGrids[] = {
    {360, 180, 0.0f, 1.0f},   // equal rows
    {72, 37, 0.5f, 5.0f},     // polar rows of half height
    {144, 73, -0.3f, 2.5f},   // the same, negative offset
    {100, 50, 0.25f, 3.7f},   // polar rows taller than the others
    {36, 1, 0.0f, 180.0f},    // one row from pole to pole
};

// The listings' latitudes are the centres of equal-height rows: inside every row (on the pole
// edge of a polar row when clipped), the true centre of every interior row.
TEST(ListingCentres, LieInTheirBoxesOfTheGrid) {
  for (const Case& c : kGrids) {
    const BGrid g = c.grid();
    SCOPED_TRACE(testing::Message() << c.IMB << "x" << c.JMB << " dlat " << c.dlat);
    for (int j = 1; j <= c.JMB; ++j) {
      const double lat = listing_lat(j, c.JMB, g.DIVJB);
      EXPECT_GE(lat, g.row_edge(j - 1)) << "row " << j;
      EXPECT_LE(lat, g.row_edge(j)) << "row " << j;
      if (j > 1 && j < c.JMB) {
        EXPECT_NEAR(lat, (g.row_edge(j - 1) + g.row_edge(j)) / 2, 1e-4) << "row " << j;
      }
    }
    for (int i = 1; i <= c.IMB; ++i)
      EXPECT_NEAR(listing_lon(i, c.IMB, c.OFFIB), (g.col_edge(i) + g.col_edge(i + 1)) / 2, 1e-4);
  }
}

}  // namespace
}  // namespace eqmap
