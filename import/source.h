#pragma once
// What a NetCDF file holds for an import: the variable of monthly means on a longitude-latitude
// grid, its time axis, its cell edges and how its stored values become data; and a land-area
// fraction on the same grid from a mask file.

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/vocab.h"
#include "import/caltime.h"
#include "import/cells.h"
#include "netcdf/ncread.h"

namespace eqmap {

// Largest grid the importer takes, in cells (2^24: a global grid of 1/16 degree, 5760 x 2880).
constexpr std::size_t kMaxCells = std::size_t{1} << 24;

// How stored values become data. A stored value x is missing when it is NaN, lies outside the
// valid range valid_min..valid_max (valid_range, valid_min, valid_max; stored values, before
// scale and offset) or equals one of `missing` (_FillValue, missing_value, or without
// _FillValue the library's default fill of its type, bytes excepted), each as a value of the
// variable's type (a missing_value in double precision on float data rounded to float, as
// the library and xarray compare it). Otherwise the datum is (x * scale + offset) + shift, and
// missing after all when that is not finite.
struct Packing {
  std::vector<double> missing;
  double valid_min = -std::numeric_limits<double>::infinity();
  double valid_max = std::numeric_limits<double>::infinity();
  double scale = 1, offset = 0;  // scale_factor, add_offset
  double shift = 0;              // -273.15 to turn kelvin into degrees Celsius, else 0
  double value(double x) const;  // the datum, NaN for a missing one
};

struct Source {
  NcVar var;
  int tpos = 0, ypos = 0, xpos = 0;  // positions of time, latitude, longitude in var.dims
  std::size_t nt = 0, nlat = 0, nlon = 0;
  std::vector<double> lat_c, lon_c;  // the centres, in the file's order
  AxisEdges lat, lon;                // the cell edges, in the file's order
  MonthAxis axis;
  std::string units;  // of the variable, as given ("" when it has none)
  Packing packing;
};

// Finds and checks the variable (the only variable with three dimensions when var_name is
// empty, bounds and coordinate variables left aside), its dimensions (time, latitude and
// longitude, in any order, each with a coordinate variable, or a latitude or longitude along it
// that the variable's coordinates attribute names, which comes first), its time axis and cell
// edges. A latitude or longitude of two dimensions that the coordinates attribute names (a
// curvilinear grid) is refused with a message that says to regrid first.
// The grid must be of true latitudes and longitudes: a coordinate whose standard_name or units
// say otherwise (a rotated grid's grid_latitude, a projection's x and y in metres), or a
// grid_mapping other than latitude_longitude, is refused with a message that says to regrid
// first. Cells that overlap or repeat (cells.h check_no_overlap) are refused.
// to_celsius: the variable's units must be kelvin (or already Celsius). Every refusal is an
// input error that names the file and the variable, dimension or attribute at fault.
Source describe(const NcFile& f, const std::string& var_name, bool to_celsius);

// The land-area fraction, 0 to 1, of every cell j * nlon + i of src's grid, read from the mask
// file's variable var_name (empty: its only variable of latitude and longitude, with any further
// dimensions of length 1). A fraction in % (by its units: "%", "percent") is divided by 100. The
// mask's latitudes and longitudes must be those of src (in any order, longitudes modulo 360,
// within a thousandth of a degree). Input errors name the mask file and what is wrong.
std::vector<double> land_fraction(const NcFile& mask, const std::string& var_name,
                                  const Source& src);

}  // namespace eqmap
