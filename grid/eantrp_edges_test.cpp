// Subbox edges that fall exactly on box edges: a subbox reaches the boxes it overlaps by some
// area and no others, so that a value that is not a number spreads only over its own extent.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "grid/eantrp.h"

namespace eqmap {
namespace {

constexpr float kSkip = 9999.0f;

// The extents, from the two grids' definitions (grid/get_ij.h, grid/bgrid.h): band 1 runs from
// -90 to asin(-0.99) = -81.89 and holds 40 subboxes of 9 degrees (numbers 1 to 40); band 40
// runs from asin(-0.04) = -2.29 to the equator and band 41 from the equator to 2.29, each of
// 160 subboxes of 2.25 degrees (numbers 3841 to 4000 and 4001 to 4160), all from the date line
// eastward. Subbox 4005 spans 9 to 11.25 degrees east of the date line, subbox 4008 15.75 to
// 18, subbox 40 351 to 360. Grid columns are numbered from 1, rows from 1 in the south.
TEST(EantrpEdges, ANaNSpreadsOnlyOverTheBoxesItsSubboxOverlaps) {
  struct Case {
    const char* what;
    int IMB, JMB;
    float OFFIB, DIVJB;
    int subbox;
    std::vector<int> cols, rows;  // the boxes it overlaps
  };
  const Case cases[] = {
      // 1-degree boxes: column I spans I - 1 to I degrees east of the date line, row J the
      // latitudes J - 91 to J - 90.
      {"west and south edges on box edges", 360, 180, 0, 180, 4005, {10, 11, 12}, {91, 92, 93}},
      {"east edge on a box edge", 360, 180, 0, 180, 4008, {16, 17, 18}, {91, 92, 93}},
      {"north edge on the equator", 360, 180, 0, 180, 3845, {10, 11, 12}, {88, 89, 90}},
      {"west edge on the date line, east edge on a box edge",
       360,
       180,
       0,
       180,
       1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      // 9-degree columns, 2-degree rows: the subbox is column 40 (351 to 360) over rows 1 to 5.
      {"columns of the subbox's own width", 40, 90, 0, 90, 40, {40}, {1, 2, 3, 4, 5}},
      // 5-degree boxes from 2.5 degrees east of the date line: column 2 spans 7.5 to 12.5;
      // row 19 spans the equator to 5N.
      {"inside one box, south edge on its edge", 72, 36, 0.5f, 36, 4005, {2}, {19}},
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto e = Eantrp::eantrp0(c.IMB, c.JMB, c.OFFIB, c.DIVJB, kSkip);
    ASSERT_TRUE(e.has_value());
    std::vector<float> a(8000, 1.0f);
    a[static_cast<std::size_t>(c.subbox - 1)] = nan;  // present, with weight 1 like the others
    const std::vector<float> wta(8000, 1.0f);
    std::vector<float> b(static_cast<std::size_t>(c.IMB * c.JMB));
    e->eantrp(wta, a, b);
    std::set<std::pair<int, int>> want;
    for (int i : c.cols)
      for (int j : c.rows) want.insert({i, j});
    std::set<std::pair<int, int>> got;
    for (int j = 1; j <= c.JMB; ++j)
      for (int i = 1; i <= c.IMB; ++i) {
        const float v = b[static_cast<std::size_t>((j - 1) * c.IMB + i - 1)];
        if (std::isnan(v)) got.insert({i, j});
        else EXPECT_EQ(v, 1.0f) << "box " << i << "," << j;
      }
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace eqmap
