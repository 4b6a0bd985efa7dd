/*
 * Builds NetCDF inputs in two ways: through the C library from a Grid and a value function, or by
 * ncgen from CDL text that a test may have edited. Both library writers follow the same path:
 * define_grid and the variable's own definitions, nc_enddef, then put_grid and the data. The ids
 * in vars carry the grid's variables from the first step to the later one. NC_OK holds a fatal
 * assertion, which returns from the enclosing function, so the functions that use it return void
 * and hand results back through references.
 */
#include "testing/testfiles.h"

#include <gtest/gtest.h>
#include <netcdf.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "testing/nctest.h"

namespace eqmap::testfiles {
namespace {

void text(int nc, int var, const char* name, const std::string& value) {
  // The length leaves out the terminating null, so none is stored in the attribute.
  NC_OK(nc_put_att_text(nc, var, name, value.size(), value.c_str()));
}

// Defines the latitude and longitude dimensions, coordinates and bounds of g.
void define_grid(int nc, const Grid& g, int& ylat, int& xlon, int vars[4]) {
  NC_OK(nc_def_dim(nc, "lat", g.lat.size(), &ylat));
  NC_OK(nc_def_dim(nc, "lon", g.lon.size(), &xlon));
  int nv = -1;
  if (!g.lat_bnds.empty() || !g.lon_bnds.empty()) NC_OK(nc_def_dim(nc, "nv", 2, &nv));
  NC_OK(nc_def_var(nc, "lat", NC_DOUBLE, 1, &ylat, &vars[0]));
  text(nc, vars[0], "units", "degrees_north");
  NC_OK(nc_def_var(nc, "lon", NC_DOUBLE, 1, &xlon, &vars[1]));
  text(nc, vars[1], "units", "degrees_east");
  // -1 marks bounds that the grid does not have; put_grid writes only those with an id.
  vars[2] = vars[3] = -1;
  if (!g.lat_bnds.empty()) {
    int d[2] = {ylat, nv};
    NC_OK(nc_def_var(nc, "lat_bnds", NC_DOUBLE, 2, d, &vars[2]));
    text(nc, vars[0], "bounds", "lat_bnds");
  }
  if (!g.lon_bnds.empty()) {
    int d[2] = {xlon, nv};
    NC_OK(nc_def_var(nc, "lon_bnds", NC_DOUBLE, 2, d, &vars[3]));
    text(nc, vars[1], "bounds", "lon_bnds");
  }
}

void put_grid(int nc, const Grid& g, const int vars[4]) {
  NC_OK(nc_put_var_double(nc, vars[0], g.lat.data()));
  NC_OK(nc_put_var_double(nc, vars[1], g.lon.data()));
  if (vars[2] >= 0) NC_OK(nc_put_var_double(nc, vars[2], g.lat_bnds.data()));
  if (vars[3] >= 0) NC_OK(nc_put_var_double(nc, vars[3], g.lon_bnds.data()));
}

}  // namespace

Grid regular(double step, double lon0, bool south_first) {
  Grid g;
  // Adding 0.5 rounds to the nearest count where the division falls just below a whole number. A
  // step of 90 with lon0 0 gives latitudes -45, 45 and longitudes 45, 135, 225, 315; with
  // south_first false the latitudes are 45, -45.
  const int nlat = static_cast<int>(180 / step + 0.5), nlon = static_cast<int>(360 / step + 0.5);
  for (int j = 0; j < nlat; ++j) {
    const int jj = south_first ? j : nlat - 1 - j;
    g.lat.push_back(-90 + step / 2 + step * jj);
  }
  for (int i = 0; i < nlon; ++i) g.lon.push_back(lon0 + step / 2 + step * i);
  return g;
}

void write_series(const std::string& path, const Grid& g, const Series& s) {
  int nc;
  NC_OK(nc_create(path.c_str(), NC_CLOBBER | (s.netcdf4 ? NC_NETCDF4 : 0), &nc));
  int t, y, x, vars[4], tv, tb = -1, v;
  NC_OK(nc_def_dim(nc, "time", NC_UNLIMITED, &t));
  define_grid(nc, g, y, x, vars);
  NC_OK(nc_def_var(nc, "time", NC_DOUBLE, 1, &t, &tv));
  text(nc, tv, "units", s.time_units);
  if (!s.calendar.empty()) text(nc, tv, "calendar", s.calendar);
  if (!s.time_bnds.empty()) {
    int nv;
    // define_grid has made nv already if the grid has bounds, and a second definition of the name
    // would fail.
    if (nc_inq_dimid(nc, "nv", &nv) != NC_NOERR) NC_OK(nc_def_dim(nc, "nv", 2, &nv));
    int d[2] = {t, nv};
    NC_OK(nc_def_var(nc, "time_bnds", NC_DOUBLE, 2, d, &tb));
    text(nc, tv, "bounds", "time_bnds");
  }
  int d3[3] = {t, y, x};
  NC_OK(nc_def_var(nc, s.var.c_str(), s.type, 3, d3, &v));
  text(nc, v, "units", s.units);
  auto att = [&](const char* name, const std::optional<double>& a, nc_type type) {
    if (a) NC_OK(nc_put_att_double(nc, v, name, type, 1, &*a));
  };
  // The fill value must have the variable's own type, so the double given is converted to s.type.
  att("_FillValue", s.fill, s.type);
  att("missing_value", s.missing_value, s.type);
  for (const auto& [name, values] : s.atts)
    NC_OK(nc_put_att_double(nc, v, name.c_str(), s.type, values.size(), values.data()));
  if (!s.chunks.empty()) NC_OK(nc_def_var_chunking(nc, v, NC_CHUNKED, s.chunks.data()));
  if (s.deflate > 0) NC_OK(nc_def_var_deflate(nc, v, 0, 1, s.deflate));
  // Scale and offset are stored as doubles whatever the packed type is. The library does not apply
  // them, so s.value must give packed values.
  att("scale_factor", s.scale, NC_DOUBLE);
  att("add_offset", s.offset, NC_DOUBLE);
  NC_OK(nc_enddef(nc));
  put_grid(nc, g, vars);
  const std::size_t nt = s.time.size(), nlat = g.lat.size(), nlon = g.lon.size();
  std::vector<double> field(nlat * nlon);
  // Each pass writes one step, and the unlimited time dimension grows with k. The bounds of step k
  // are elements 2k and 2k + 1 of time_bnds.
  for (std::size_t k = 0; k < nt; ++k) {
    std::size_t one = 1, two[2] = {k, 0}, cnt[2] = {1, 2};
    NC_OK(nc_put_vara_double(nc, tv, &k, &one, &s.time[k]));
    if (tb >= 0) NC_OK(nc_put_vara_double(nc, tb, two, cnt, &s.time_bnds[2 * k]));
    // Longitude varies fastest, as in the variable's dimension order: with 4 columns, row 1 and
    // column 2 go to element 6.
    for (std::size_t j = 0; j < nlat; ++j)
      for (std::size_t i = 0; i < nlon; ++i) field[j * nlon + i] = s.value(k, j, i);
    std::size_t start[3] = {k, 0, 0}, count[3] = {1, nlat, nlon};
    NC_OK(nc_put_vara_double(nc, v, start, count, field.data()));
  }
  NC_OK(nc_close(nc));
}

void write_fraction(const std::string& path, const Grid& g, const std::string& units,
                    const std::function<double(std::size_t j, std::size_t i)>& value) {
  int nc, y, x, vars[4], v;
  NC_OK(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &nc));
  define_grid(nc, g, y, x, vars);
  int d[2] = {y, x};
  NC_OK(nc_def_var(nc, "sftlf", NC_FLOAT, 2, d, &v));
  text(nc, v, "units", units);
  NC_OK(nc_enddef(nc));
  put_grid(nc, g, vars);
  // The whole field is written at once, as there is no time dimension.
  std::vector<double> f(g.lat.size() * g.lon.size());
  for (std::size_t j = 0; j < g.lat.size(); ++j)
    for (std::size_t i = 0; i < g.lon.size(); ++i) f[j * g.lon.size() + i] = value(j, i);
  NC_OK(nc_put_var_double(nc, v, f.data()));
  NC_OK(nc_close(nc));
}

std::vector<double> mid_months(const std::string& calendar, int y0, int n,
                               std::vector<double>* bounds) {
  static const int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<double> t;
  double start = 0;
  for (int k = 0; k < n; ++k) {
    const int y = y0 + k / 12, m = k % 12;
    int len = calendar == "360_day" ? 30 : kLen[m];
    // A calendar other than standard and 360_day gets 28 days in every February. For standard from
    // 2000, January's middle is 15.5 and February's is 31 + 29 / 2 = 45.5, with bounds 31 and 60;
    // noleap gives 45.
    if (calendar == "standard" && m == 1 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
      len = 29;
    t.push_back(start + len / 2.0);
    if (bounds) {
      // Bounds are appended, so the caller's vector should start empty.
      bounds->push_back(start);
      bounds->push_back(start + len);
    }
    start += len;
  }
  return t;
}

// The times are the noleap mid-months of January to March, and each step holds the same eight
// values, the row at -45 first.
const char kSeriesCdl[] = R"(netcdf t {
dimensions:
  time = UNLIMITED ; lat = 2 ; lon = 4 ;
variables:
  double time(time) ; time:units = "days since 2000-01-01" ; time:calendar = "noleap" ;
  double lat(lat) ; lat:units = "degrees_north" ;
  double lon(lon) ; lon:units = "degrees_east" ;
  float tas(time, lat, lon) ; tas:units = "K" ;
data:
  time = 15.5, 45, 74.5 ;
  lat = -45, 45 ;
  lon = 45, 135, 225, 315 ;
  tas = 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8 ;
}
)";

// The southern row is 0, 0, 1, 1 and the northern one 0, 0.5, 1, 0, so the cells cover none, half
// and all land.
const char kFractionCdl[] = R"(netcdf m {
dimensions:
  lat = 2 ; lon = 4 ;
variables:
  double lat(lat) ; lat:units = "degrees_north" ;
  double lon(lon) ; lon:units = "degrees_east" ;
  float sftlf(lat, lon) ; sftlf:units = "1" ;
data:
  lat = -45, 45 ;
  lon = 45, 135, 225, 315 ;
  sftlf = 0, 0, 1, 1, 0, 0.5, 1, 0 ;
}
)";

std::string edited(std::string s, const std::vector<std::pair<std::string, std::string>>& edits) {
  // Edits run in order on the text as changed so far, so a later one can match what an earlier one
  // put in.
  for (const auto& [from, to] : edits) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
  }
  return s;
}

std::string ncgen_path() {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
    std::string p = std::string(dir) + "ncgen";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

bool ncgen(const std::string& cdl, const std::string& path, const std::string& kind) {
  const std::string src = path + ".cdl";
  // The unnamed stream closes at the end of this statement, so the text is on file before ncgen
  // reads it. The .cdl file stays beside the output.
  std::ofstream(src) << cdl;
  const std::string cmd =
      ncgen_path() + " -k " + kind + " -o '" + path + "' '" + src + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace eqmap::testfiles
