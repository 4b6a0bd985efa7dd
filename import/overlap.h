#pragma once
// Which grid cells cover which subboxes, and by how much: computed once per import.
//
// A cell lon a..b x lat c..d and a subbox are both longitude-latitude rectangles on the
// sphere, so the area they share is exactly (the overlap of their longitudes) x (the overlap
// of the sines of their latitudes). Areas here are measured in degrees of longitude times
// sine of latitude (4 pi steradians = 720 units), without any approximation of the sphere.
//
// The subboxes are those of grid/get_ij.h, with the band edges at the exact sines that define
// the grid (-1, -0.99, ..., -0.9, -0.88, ..., 0.99, 1; steps of 0.01 c within a group of factor
// c), the same sines the regridding spreads a subbox over. So every subbox's own area is the
// same, 0.09 units (1/8000 of the sphere), and the cover rule compares like with like.
// Longitudes of the subbox columns are -180 + (k - 1) 9 / c degrees; cell longitudes are taken
// modulo 360, so a cell may lie anywhere and may run across the date line.
//
// Each subbox's list runs through its cells in a fixed geographic order, rows from south to
// north, cells within a row from the date line eastward (by their west edges modulo 360),
// whatever the order of the file: the same grid stored north to south, or in 0..360, gives the
// same lists, the same sums and so the same output bytes.
//
// The lists are not stored cell by cell: a share is the product of a row's share of a band's
// height (in sine) and a column's share of a subbox's width, so what is kept is, per band, the
// rows that overlap it with their heights, and per column layout (the bands of factor c = 1 to
// 4 have 40 c subboxes of 9 / c degrees), per subbox column, the cells' longitude pieces that
// overlap it with their widths; each() forms the products as it goes. Since the rows, and the
// columns, do not overlap each other (source.h refuses such grids), the storage is at most
// nlat + 80 row shares and 8 nlon + 400 column shares, whatever the cells' sizes; and each()
// visits exactly the cells that share area with the subbox. So the work of a pass over all
// subboxes is the number of (cell, subbox) pairs that truly overlap, and nothing is kept per
// pair: a grid of 2^21 x 2 cells of 180 degrees takes some 50 MB, not gigabytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "import/cells.h"

namespace eqmap {

struct CellShare {
  std::uint32_t cell;  // j * nlon + i for the cell of latitude index j, longitude index i
  double w;            // the shared area (times the cell's factor), > 0
};

class Overlaps {
 public:
  // lat and lon: the edges of the grid's rows and columns (cells.h). factor: empty, or one
  // value per cell (j * nlon + i) by which its shares are multiplied (a land or ocean
  // fraction); cells of factor 0 are left out. It is read where it is, so it must outlive the
  // Overlaps. REQUIRES: lat.size() * lon.size() < 2^32, factor empty or of that size with
  // values in 0..1.
  Overlaps(const AxisEdges& lat, const AxisEdges& lon, std::span<const double> factor);

  // Calls visit(cell, w) for each cell that shares area with subbox k (1..8000), in the order
  // above, with the area w it shares (times its factor): w = (height share) * (width share)
  // * factor, in that order.
  template <class F>
  void each(int k, F&& visit) const;
  // The same as a list.
  std::vector<CellShare> of(int k) const;
  // The own area of subbox k (1..8000): its band's height in sine times its width in degrees.
  double area(int k) const { return area_[static_cast<std::size_t>(k - 1)]; }
  // The rows j0..j1 (file indices) that hold every cell of subboxes k1..k2; j0 > j1 when none.
  void rows(int k1, int k2, std::uint32_t nlon, std::uint32_t& j0, std::uint32_t& j1) const;

 private:
  struct RowShare {
    std::uint32_t j;
    double h;  // the height in sine that row j shares with the band
  };
  struct ColShare {
    std::uint32_t i;
    double ov;  // the degrees of longitude that a piece of column i shares with the subbox
  };
  struct Place {
    int band, layout, column;  // band 1..80, its factor 1..4, the subbox's column from 0
  };
  std::vector<std::size_t> row_start_;  // 81 offsets into rows_, by band
  std::vector<RowShare> rows_;
  std::vector<std::size_t> col_start_[4];  // per layout, 40 c + 1 offsets into cols_
  std::vector<ColShare> cols_[4];
  std::vector<Place> place_;  // per subbox
  std::vector<double> area_;
  std::span<const double> factor_;
  std::size_t nlon_ = 0;
};

template <class F>
void Overlaps::each(int k, F&& visit) const {
  const Place& p = place_[static_cast<std::size_t>(k - 1)];
  const std::size_t c = static_cast<std::size_t>(p.layout - 1);
  const ColShare* c0 = cols_[c].data() + col_start_[c][static_cast<std::size_t>(p.column)];
  const ColShare* c1 = cols_[c].data() + col_start_[c][static_cast<std::size_t>(p.column) + 1];
  const std::size_t r1 = row_start_[static_cast<std::size_t>(p.band)];
  for (std::size_t r = row_start_[static_cast<std::size_t>(p.band - 1)]; r < r1; ++r) {
    const RowShare row = rows_[r];
    const std::size_t first = static_cast<std::size_t>(row.j) * nlon_;
    for (const ColShare* q = c0; q != c1; ++q) {
      const std::size_t cell = first + q->i;
      const double f = factor_.empty() ? 1.0 : factor_[cell];
      if (!(f > 0)) continue;
      visit(static_cast<std::uint32_t>(cell), row.h * q->ov * f);
    }
  }
}

}  // namespace eqmap
