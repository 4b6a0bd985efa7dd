/*
 * Reads a land mask of one-degree cells from a binary PBM image and tells whether a position is
 * land. LandMask::load checks the header, unpacks the bits and passes them to from_cells, which
 * checks their number before a mask is made. The lookups take hundredths of a degree and turn them
 * into a row counted from the north pole and a column counted eastward from -180 degrees.
 */
#include "tools/landmask.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifndef EQMAP_LANDMASK_PATH
#define EQMAP_LANDMASK_PATH "data/landmask-1deg.pbm"
#endif

namespace eqmap {
namespace {

// Skips white space and comments of a PBM header.
void skip_space(const std::string& s, std::size_t& i) {
  while (i < s.size()) {
    if (s[i] == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (std::isspace(static_cast<unsigned char>(s[i]))) {
      ++i;
    } else {
      break;
    }
  }
}

// Returns false when no digit follows the white space. Reading stops once v reaches 100000, so a
// long run of digits cannot overflow it, and such a value fails the size test in load.
bool read_uint(const std::string& s, std::size_t& i, long& v) {
  skip_space(s, i);
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && v < 100000)
    v = v * 10 + (s[i++] - '0');
  return true;
}

}  // namespace

LandMask LandMask::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open the land mask");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto bad = [&](const std::string& why) { return std::runtime_error(path + ": " + why); };
  if (s.size() < 2 || s[0] != 'P' || s[1] != '4') throw bad("not a binary PBM (P4) image");
  std::size_t i = 2;
  long w = 0, h = 0;
  if (!read_uint(s, i, w) || !read_uint(s, i, h)) throw bad("malformed PBM header");
  if (w != kCols || h != kRows)
    throw bad("the mask is " + std::to_string(w) + " x " + std::to_string(h) + ", not 360 x 180");
  // Exactly one white-space character ends the header.
  if (i >= s.size() || !std::isspace(static_cast<unsigned char>(s[i]))) throw bad("malformed PBM header");
  ++i;
  // 360 columns at one bit each fill 45 bytes, rounded up to whole bytes as P4 rows are.
  const std::size_t row_bytes = (kCols + 7) / 8;
  // Bytes after the image are ignored.
  if (s.size() - i < row_bytes * kRows) throw bad("the image data are cut short");
  std::vector<bool> cells(kCols * kRows);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      // The leftmost column is the highest bit: column 10 is in byte 1 of its row, shifted down by
      // 7 - 2 = 5.
      auto byte = static_cast<unsigned char>(s[i + r * row_bytes + c / 8]);
      cells[r * kCols + c] = (byte >> (7 - c % 8)) & 1;
    }
  return from_cells(std::move(cells));
}

LandMask LandMask::from_cells(std::vector<bool> cells) {
  if (cells.size() != static_cast<std::size_t>(kCols * kRows))
    throw std::invalid_argument("a land mask has 64800 cells");
  LandMask m;
  m.cells_ = std::move(cells);
  return m;
}

// Latitude 4550 gives 4450 / 100 = row 44. The south pole, -9000, gives 180 and is put into the
// last row, 179.
int mask_row(int lat) {
  int r = (9000 - lat) / 100;  // lat <= 9000, so the division does not cross zero
  if (lat > 9000) r = 0;
  return r < 0 ? 0 : (r > 179 ? 179 : r);
}

// Longitude 18000 gives 360 and goes into the last column, 359, not round to column 0; values
// below -18000 go to column 0.
int mask_col(int lon) {
  int c = lon + 18000 >= 0 ? (lon + 18000) / 100 : 0;
  return c > 359 ? 359 : c;
}

bool LandMask::land_at(int lat, int lon) const { return land(mask_row(lat), mask_col(lon)); }

int LandMask::land_count() const {
  int n = 0;
  for (bool b : cells_) n += b;
  return n;
}

std::string default_mask_path() { return EQMAP_LANDMASK_PATH; }

}  // namespace eqmap
