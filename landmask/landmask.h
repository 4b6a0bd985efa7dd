#pragma once
// The 1-degree land mask: 360 x 180 cells, rows from 90N southward, columns from 180W
// eastward, cell centres on half degrees (row 0 is 89.5N, column 0 is 179.5W). Read from a
// binary PBM (P4) image in which bit 1 marks land (continent, lake, small island, ice shelf).

#include <string>
#include <vector>

namespace eqmap {

class LandMask {
 public:
  static constexpr int kCols = 360, kRows = 180;

  // Reads a P4 image of exactly 360 x 180 pixels; comments (# to end of line) are allowed in
  // its header. Throws std::runtime_error naming the file when it cannot be read or is not
  // such an image.
  static LandMask load(const std::string& path);
  // A mask of the given cells (row-major from the north, true = land); REQUIRES 64800 cells.
  static LandMask from_cells(std::vector<bool> cells);

  // The cell in row 0..179, column 0..359.
  bool land(int row, int col) const { return cells_[row * kCols + col]; }
  // The cell holding the point (lat, lon) in hundredths of a degree, lat -9000..9000,
  // lon -18000..17999; the poles and the east edge fall into the nearest cell. A point on a
  // cell edge belongs to the cell south of it or east of it.
  bool land_at(int lat, int lon) const;
  int land_count() const;

 private:
  std::vector<bool> cells_;
};

// Row and column of the cell holding (lat, lon), hundredths of a degree, as in land_at.
int mask_row(int lat);
int mask_col(int lon);

// The mask a program reads when none is named: for a program in an installed bin/ folder the one
// installed beside it in share/eqmap/, otherwise the path compiled in (the source tree's data/
// folder for the build tree, share/eqmap/ of the installation prefix for the installed library).
std::string default_mask_path();

}  // namespace eqmap
