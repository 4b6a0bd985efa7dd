// The listings' box centres against the true box edges of the grid.

#include "mapout/centres.h"

#include <gtest/gtest.h>

#include "grid/bgrid.h"
#include "testing/bgrid_cases.h"

namespace eqmap {
namespace {

using bgrid_cases::Case;
using bgrid_cases::kGrids;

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
