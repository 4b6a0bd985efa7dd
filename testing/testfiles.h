#pragma once
// NetCDF input files for the importer's tests: a series on a longitude-latitude grid written
// with the C library, a land-fraction file, and any file from CDL text through ncgen.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace eqmap::testfiles {

// A grid of cell centres in degrees, in the order they are stored; bounds, when given, are
// written as lat_bnds and lon_bnds (two per cell) and named by the coordinates' bounds
// attributes.
struct Grid {
  std::vector<double> lat, lon, lat_bnds, lon_bnds;
};

// A regular grid of the given steps: centres half a step inside the poles, longitudes from
// lon0 + step / 2 eastward (lon0 -180 or 0); south_first false stores the rows north to south.
Grid regular(double step, double lon0, bool south_first = true);

struct Series {
  std::string time_units = "days since 1961-01-01";
  std::string calendar = "standard";    // empty: no calendar attribute
  std::vector<double> time, time_bnds;  // time_bnds: empty, or two per step (time_bnds)
  std::string var = "tas", units = "degC";
  int type = 5;  // the nc_type of the stored values (5 NC_FLOAT)
  std::optional<double> fill, missing_value, scale, offset;
  // Further numeric attributes of the variable, of its own type (valid_range, ...).
  std::vector<std::pair<std::string, std::vector<double>>> atts;
  bool netcdf4 = true;  // else the classic format
  // netCDF-4: the variable's chunk lengths (time, lat, lon; empty: the library's choice) and
  // deflate level (0: none).
  std::vector<std::size_t> chunks;
  int deflate = 0;
  // The stored value of step t at row j, column i of the grid (as stored: the library
  // converts it to the type).
  std::function<double(std::size_t t, std::size_t j, std::size_t i)> value;
};

// Writes tas(time, lat, lon) and its coordinates. Test assertions fail on a library error.
void write_series(const std::string& path, const Grid& g, const Series& s);

// Writes a variable sftlf(lat, lon) of the grid's coordinates, value(j, i), with the units.
void write_fraction(const std::string& path, const Grid& g, const std::string& units,
                    const std::function<double(std::size_t j, std::size_t i)>& value);

// Mid-month time values in days since January of year y0 of the calendar (standard,
// noleap or 360_day) for n months from January of y0, and their month bounds.
std::vector<double> mid_months(const std::string& calendar, int y0, int n,
                               std::vector<double>* bounds = nullptr);

// Three months of tas(time, lat, lon) on a 2 x 4 grid, as CDL text; tests edit it.
extern const char kSeriesCdl[];
// A land fraction sftlf(lat, lon) on the same grid.
extern const char kFractionCdl[];
// The text with the first place of each edit's first string replaced by its second; a test
// failure for one that is not there.
std::string edited(std::string cdl, const std::vector<std::pair<std::string, std::string>>& edits);

// The path of ncgen, or empty when the program is not installed.
std::string ncgen_path();
// Writes path from CDL text with ncgen, in the format kind (nc4, classic, 64-bit-offset);
// false when ncgen failed.
bool ncgen(const std::string& cdl, const std::string& path, const std::string& kind = "nc4");

}  // namespace eqmap::testfiles
