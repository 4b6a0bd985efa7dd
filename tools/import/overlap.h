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

#include <cstdint>
#include <span>
#include <vector>

#include "tools/import/cells.h"

namespace eqmap {

struct CellShare {
  std::uint32_t cell;  // j * nlon + i for the cell of latitude index j, longitude index i
  double w;            // the shared area (times the cell's factor), > 0
};

class Overlaps {
 public:
  // lat and lon: the edges of the grid's rows and columns (cells.h). factor: empty, or one
  // value per cell (j * nlon + i) by which its shares are multiplied (a land or ocean
  // fraction); cells of factor 0 are left out. REQUIRES: lat.size() * lon.size() < 2^32,
  // factor empty or of that size with values in 0..1.
  Overlaps(const AxisEdges& lat, const AxisEdges& lon, std::span<const double> factor);

  // The cells that share area with subbox k (1..8000), in the order above.
  std::span<const CellShare> of(int k) const {
    return {items_.data() + start_[k - 1], start_[k] - start_[k - 1]};
  }
  // The own area of subbox k (1..8000): its band's height in sine times its width in degrees.
  double area(int k) const { return area_[k - 1]; }
  // The rows j0..j1 (file indices) that hold every cell of subboxes k1..k2; j0 > j1 when none.
  void rows(int k1, int k2, std::uint32_t nlon, std::uint32_t& j0, std::uint32_t& j1) const;

 private:
  std::vector<std::size_t> start_;  // 8001 offsets into items_
  std::vector<CellShare> items_;
  std::vector<double> area_;
};

}  // namespace eqmap
