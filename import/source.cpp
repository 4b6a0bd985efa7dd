#include "import/source.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <unordered_map>

#include "common/stop.h"

namespace eqmap {
namespace {

enum class Role { kNone, kTime, kLat, kLon };

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool one_of(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

bool north_units(const std::string& u) {
  return one_of(u,
                {"degrees_north", "degree_north", "degrees_n", "degree_n", "degreesn", "degreen"});
}
bool east_units(const std::string& u) {
  return one_of(u, {"degrees_east", "degree_east", "degrees_e", "degree_e", "degreese", "degreee"});
}

// The axis a coordinate stands for. The axes of rotated and projected grids (standard names
// grid_latitude, projection_y_coordinate, ...) count as the grid's latitude and longitude
// here, so that geographic() refuses them as such.
Role role_of(const NcFile& f, const NcVar& cv) {
  const std::string units = lower(f.text_att(cv, "units").value_or(""));
  const std::string sn = lower(f.text_att(cv, "standard_name").value_or(""));
  const std::string axis = lower(f.text_att(cv, "axis").value_or(""));
  if (units.find(" since ") != std::string::npos || sn == "time" || axis == "t") return Role::kTime;
  if (north_units(units) || one_of(sn, {"latitude", "grid_latitude", "projection_y_coordinate"}) ||
      axis == "y")
    return Role::kLat;
  if (east_units(units) || one_of(sn, {"longitude", "grid_longitude", "projection_x_coordinate"}) ||
      axis == "x")
    return Role::kLon;
  return Role::kNone;
}

const char kRegridFirst[] =
    ": the importer takes true latitudes and longitudes only; regrid the data to a "
    "longitude-latitude grid first";

// Refuses a latitude or longitude coordinate that does not hold true latitudes or longitudes:
// a standard_name other than latitude (longitude), or units other than degrees_north
// (degrees_east), plain degrees being taken only with the standard_name; neither of the two
// is refused too, since nothing then tells.
void geographic(const NcFile& f, const NcVar& var, const NcVar& cv, Role r) {
  const bool lat = r == Role::kLat;
  const char* name = lat ? "latitude" : "longitude";
  const char* unit = lat ? "degrees_north" : "degrees_east";
  const std::optional<std::string> units = f.text_att(cv, "units");
  const std::optional<std::string> sn = f.text_att(cv, "standard_name");
  const std::string u = lower(units.value_or("")), n = lower(sn.value_or(""));
  const std::string who = f.where(var) + ": its dimension " + cv.name;
  if (sn && n != name)
    input_error(who + " has the standard_name '" + *sn + "', not " + name + kRegridFirst);
  if (units && !(lat ? north_units(u) : east_units(u)) && !(sn && one_of(u, {"degrees", "degree"})))
    input_error(who + " has the units '" + *units + "', not " + unit + kRegridFirst);
  if (!units && !sn)
    input_error(who + " has neither units nor a standard_name that say it holds true " + name +
                "s (units " + unit + ")");
}

// The blank-separated words of an attribute.
std::vector<std::string> words_of(const std::string& s) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < s.size();) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\n') ++j;
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// Refuses a variable whose grid_mapping is other than latitude_longitude. The attribute names
// one mapping variable, or in its extended form ("crs: x y crs2: lat lon") a mapping for each
// list of coordinates, of which those that list one of the grid's own are looked at.
void mapped(const NcFile& f, const NcVar& var, const NcVar& yc, const NcVar& xc) {
  const std::optional<std::string> gm = f.text_att(var, "grid_mapping");
  if (!gm) return;
  const std::vector<std::string> words = words_of(*gm);
  std::vector<std::string> mappings;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (words[k].back() != ':') {
      if (words.size() == 1) mappings.push_back(words[k]);
      continue;
    }
    for (std::size_t m = k + 1; m < words.size() && words[m].back() != ':'; ++m)
      if (words[m] == yc.name || words[m] == xc.name) {
        mappings.push_back(words[k].substr(0, words[k].size() - 1));
        break;
      }
  }
  for (const std::string& m : mappings) {
    const std::optional<NcVar> mv = f.var(m);
    if (!mv)
      input_error(f.where(var) + ": its grid_mapping names '" + m +
                  "', which the file does "
                  "not hold, so the grid cannot be told to be of true latitudes and longitudes");
    const std::string kind = f.text_att(*mv, "grid_mapping_name").value_or("");
    if (lower(kind) != "latitude_longitude")
      input_error(f.where(var) + ": its grid_mapping " + m + " is '" + kind +
                  "', not latitude_longitude" + kRegridFirst);
  }
}

std::string dims_text(const NcFile& f, const NcVar& v) {
  std::string s = "(";
  for (std::size_t k = 0; k < v.dims.size(); ++k) s += (k ? ", " : "") + f.dim_name(v.dims[k]);
  return s + ")";
}

// The latitudes and longitudes the variable's coordinates attribute names (its auxiliary
// coordinates), which say where its values lie whatever its dimensions' own coordinates say:
// one along a dimension of the variable is that dimension's coordinate instead of the
// dimension's own (which may be an index, or hold other numbers in degrees); one of two or
// more dimensions places the values on a curvilinear grid, which is refused.
void auxiliary_coordinates(const NcFile& f, const NcVar& var, std::optional<NcVar> (&cv)[3]) {
  const std::optional<std::string> names = f.text_att(var, "coordinates");
  if (!names) return;
  for (const std::string& n : words_of(*names)) {
    const std::optional<NcVar> a = f.var(n);
    if (!a) continue;
    const Role r = role_of(f, *a);
    if (r != Role::kLat && r != Role::kLon) continue;
    if (a->dims.size() >= 2)
      input_error(f.where(var) + ": its coordinates attribute names " + a->name + dims_text(f, *a) +
                  ", a " + (r == Role::kLat ? "latitude" : "longitude") + " of " +
                  std::to_string(a->dims.size()) +
                  " dimensions: the values lie on a curvilinear grid" + kRegridFirst);
    if (a->dims.size() == 1)
      for (std::size_t p = 0; p < 3; ++p)
        if (var.dims[p] == a->dims[0]) cv[p] = a;
  }
}

// The names that attributes bounds and climatology give: such variables are not data.
std::set<std::string> bounds_names(const NcFile& f, const std::vector<NcVar>& vars) {
  std::set<std::string> names;
  for (const auto& v : vars)
    for (const char* a : {"bounds", "climatology"})
      if (auto n = f.text_att(v, a)) names.insert(*n);
  return names;
}

bool is_coord(const NcFile& f, const NcVar& v) {
  return v.dims.size() == 1 && f.dim_name(v.dims[0]) == v.name;
}

// The bounds variable of coordinate cv of dimension dimid: named by its bounds attribute, or
// else the variable NAME_bnds or NAME_bounds of the right shape, if there is one.
std::optional<NcVar> bounds_of(const NcFile& f, const NcVar& cv, int dimid) {
  auto shaped = [&](const NcVar& b) {
    return b.dims.size() == 2 && b.dims[0] == dimid && f.dim_len(b.dims[1]) == 2;
  };
  if (auto name = f.text_att(cv, "bounds")) {
    auto b = f.var(*name);
    if (!b)
      input_error(f.where(cv) + ": its bounds attribute names '" + *name +
                  "', which the file does not hold");
    if (!shaped(*b))
      input_error(f.where(*b) + ": the bounds of " + cv.name + " must have the dimensions (" +
                  f.dim_name(dimid) + ", 2), not " + dims_text(f, *b));
    return b;
  }
  for (const char* suffix : {"_bnds", "_bounds"})
    if (auto b = f.var(cv.name + suffix); b && shaped(*b)) return b;
  return std::nullopt;
}

// A missing value as a value of the variable's type, as the library and the clients that read
// such files convert it for the comparison (an attribute may be of another type than its
// variable: a missing_value of -999.9 in double precision on data in single precision marks
// the stored -999.9f): rounded to the nearest float for floats, truncated toward zero for the
// whole-number types. Nothing when the type cannot hold it, since no stored value then equals
// it.
std::optional<double> as_stored(double m, int type) {
  if (std::isnan(m)) return m;
  auto within = [&](double lo, double hi) -> std::optional<double> {
    const double w = std::trunc(m);
    if (!(w >= lo && w <= hi)) return std::nullopt;
    return w;
  };
  switch (type) {
    case NC_FLOAT:
      if (std::isfinite(m) && std::fabs(m) > std::numeric_limits<float>::max()) return std::nullopt;
      return static_cast<double>(static_cast<float>(m));
    case NC_BYTE: return within(-128, 127);
    case NC_UBYTE: return within(0, 255);
    case NC_SHORT: return within(-32768, 32767);
    case NC_USHORT: return within(0, 65535);
    case NC_INT: return within(-2147483648.0, 2147483647.0);
    case NC_UINT: return within(0, 4294967295.0);
    case NC_INT64: return within(-9223372036854775808.0, 9223372036854775807.0);
    case NC_UINT64: return within(0, 18446744073709551615.0);
    default: return m;
  }
}

Packing packing_of(const NcFile& f, const NcVar& v) {
  Packing p;
  // The valid range, of stored values: valid_range, or valid_min and valid_max (a file that
  // gives both kinds has each of them applied).
  if (auto r = f.num_att(v, "valid_range")) {
    if (r->size() != 2 || !((*r)[0] <= (*r)[1]))
      input_error(f.where(v) + ": valid_range is not two numbers, the least first");
    p.valid_min = (*r)[0];
    p.valid_max = (*r)[1];
  }
  if (auto m = f.num_att(v, "valid_min")) {
    if (std::isnan((*m)[0])) input_error(f.where(v) + ": valid_min is not a number");
    p.valid_min = std::max(p.valid_min, (*m)[0]);
  }
  if (auto m = f.num_att(v, "valid_max")) {
    if (std::isnan((*m)[0])) input_error(f.where(v) + ": valid_max is not a number");
    p.valid_max = std::min(p.valid_max, (*m)[0]);
  }
  if (auto fill = f.num_att(v, "_FillValue")) {
    if (auto m = as_stored((*fill)[0], v.type)) p.missing.push_back(*m);
  } else if (auto d = nc_default_fill(v.type)) {
    p.missing.push_back(*d);
  }
  if (auto mv = f.num_att(v, "missing_value"))
    for (double x : *mv)
      if (auto m = as_stored(x, v.type)) p.missing.push_back(*m);
  if (auto s = f.num_att(v, "scale_factor")) p.scale = (*s)[0];
  if (auto o = f.num_att(v, "add_offset")) p.offset = (*o)[0];
  if (!std::isfinite(p.scale) || !std::isfinite(p.offset) || p.scale == 0)
    input_error(f.where(v) + ": scale_factor or add_offset is not a usable number");
  return p;
}

AxisEdges edges_of(const NcFile& f, const NcVar& cv, int dimid, const std::vector<double>& c,
                   Role role) {
  if (auto b = bounds_of(f, cv, dimid)) {
    const std::vector<double> x = f.read_all(*b, 2 * c.size());
    return role == Role::kLat ? lat_edges_from_bounds(x, f.where(*b))
                              : lon_edges_from_bounds(x, f.where(*b));
  }
  return role == Role::kLat ? lat_edges_from_centres(c, f.where(cv))
                            : lon_edges_from_centres(c, f.where(cv));
}

NcVar choose_var(const NcFile& f, const std::string& name) {
  if (!name.empty()) {
    auto v = f.var(name);
    if (!v) input_error(f.path() + ": no variable '" + name + "'");
    return *v;
  }
  const auto vars = f.vars();
  const auto skip = bounds_names(f, vars);
  std::vector<NcVar> three;
  std::string all;
  for (const auto& v : vars) {
    if (is_coord(f, v) || skip.count(v.name)) continue;
    all += (all.empty() ? "" : ", ") + v.name + dims_text(f, v);
    if (v.dims.size() == 3) three.push_back(v);
  }
  if (three.size() == 1) return three[0];
  if (three.empty())
    input_error(f.path() + ": no variable with three dimensions (time, latitude, longitude)" +
                (all.empty() ? std::string() : "; the file has " + all));
  std::string names;
  for (const auto& v : three) names += (names.empty() ? "" : ", ") + v.name;
  input_error(f.path() + ": several variables with three dimensions (" + names +
              "): choose one with --var");
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

}  // namespace

double Packing::value(double x) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (std::isnan(x) || x < valid_min || x > valid_max) return kNaN;
  for (double m : missing)
    if (x == m) return kNaN;
  const double v = (x * scale + offset) + shift;
  return std::isfinite(v) ? v : kNaN;
}

Source describe(const NcFile& f, const std::string& var_name, bool to_celsius) {
  Source s;
  s.var = choose_var(f, var_name);
  const std::string where = f.where(s.var);
  if (s.var.dims.size() != 3)
    input_error(where + " has " + std::to_string(s.var.dims.size()) + " dimensions " +
                dims_text(f, s.var) + "; the importer needs three: time, latitude and longitude");
  if (!nc_numeric(s.var.type)) input_error(where + ": its values are not numbers");

  std::optional<NcVar> cv[3];
  Role role[3];
  for (std::size_t p = 0; p < 3; ++p) cv[p] = f.coord(s.var.dims[p]);
  auxiliary_coordinates(f, s.var, cv);
  for (std::size_t p = 0; p < 3; ++p) role[p] = cv[p] ? role_of(f, *cv[p]) : Role::kNone;
  int pos[4] = {-1, -1, -1, -1};  // by Role
  for (int p = 0; p < 3; ++p) {
    int& at = pos[static_cast<int>(role[p])];
    if (role[p] != Role::kNone && at >= 0)
      input_error(where + ": its dimensions " + dims_text(f, s.var) +
                  " repeat one of time, "
                  "latitude and longitude");
    at = p;
  }
  if (pos[static_cast<int>(Role::kTime)] < 0)
    input_error(where + ": no time axis: none of its dimensions " + dims_text(f, s.var) +
                " has a coordinate variable with units 'UNIT since DATE'");
  for (std::size_t p = 0; p < 3; ++p) {
    const std::string d = f.dim_name(s.var.dims[p]);
    if (!cv[p])
      input_error(where + ": its dimension " + d + " has no coordinate variable (" + d + "(" + d +
                  ") with the centres of the cells)");
    if (role[p] == Role::kNone)
      input_error(where + ": its dimension " + d +
                  " is neither time (units 'UNIT since DATE') "
                  "nor latitude (units degrees_north) nor longitude (units degrees_east)");
  }
  s.tpos = pos[static_cast<int>(Role::kTime)];
  s.ypos = pos[static_cast<int>(Role::kLat)];
  s.xpos = pos[static_cast<int>(Role::kLon)];
  const NcVar& tc = *cv[s.tpos];
  const NcVar& yc = *cv[s.ypos];
  const NcVar& xc = *cv[s.xpos];
  // Data on a rotated or projected grid would land elsewhere on the globe.
  geographic(f, s.var, yc, Role::kLat);
  geographic(f, s.var, xc, Role::kLon);
  mapped(f, s.var, yc, xc);
  const int tdim = s.var.dims[static_cast<std::size_t>(s.tpos)];
  const int ydim = s.var.dims[static_cast<std::size_t>(s.ypos)];
  const int xdim = s.var.dims[static_cast<std::size_t>(s.xpos)];

  // The time axis.
  const std::string twhere = f.where(tc);
  auto units = f.text_att(tc, "units");
  if (!units) input_error(twhere + ": no units attribute");
  if (f.text_att(tc, "climatology"))
    input_error(twhere + ": a climatology (it has climatology bounds), not a series of months");
  const std::string calname = f.text_att(tc, "calendar").value_or("standard");
  auto cal = parse_calendar(calname);
  if (!cal)
    input_error(twhere + ": unknown calendar '" + calname +
                "' (known: standard, gregorian, "
                "proleptic_gregorian, julian, noleap, 365_day, all_leap, 366_day, 360_day)");
  TimeUnits tu;
  if (std::string why = parse_time_units(*units, *cal, tu); !why.empty())
    input_error(twhere + ": units: " + why);
  const std::vector<double> t = f.read_all(tc, kMaxMonths);
  std::vector<double> tb;
  if (auto b = bounds_of(f, tc, tdim)) tb = f.read_all(*b, 2 * t.size());
  s.axis = monthly_axis(t, tb, tu, *cal, twhere);
  s.nt = t.size();
  if (s.axis.first.month - 1 + static_cast<long long>(s.nt) > kMaxMonths)
    input_error(twhere + ": " + std::to_string(s.nt) + " months from " +
                std::to_string(s.axis.first.year) + " make an axis longer than " +
                std::to_string(kMaxMonths) + " months");

  // The grid.
  s.lat_c = f.read_all(yc, kMaxCells);
  s.lon_c = f.read_all(xc, kMaxCells);
  s.nlat = s.lat_c.size();
  s.nlon = s.lon_c.size();
  if (s.nlat == 0 || s.nlon == 0) input_error(where + ": the grid has no cells");
  if (s.nlat > kMaxCells / s.nlon)
    input_error(where + ": " + std::to_string(s.nlat) + " x " + std::to_string(s.nlon) +
                " cells, more than the " + std::to_string(kMaxCells) + " the importer takes");
  s.lat = edges_of(f, yc, ydim, s.lat_c, Role::kLat);
  s.lon = edges_of(f, xc, xdim, s.lon_c, Role::kLon);
  // Cells that overlap or repeat would be counted twice.
  check_no_overlap(s.lat, false, f.where(yc));
  check_no_overlap(s.lon, true, f.where(xc));

  // Values.
  s.packing = packing_of(f, s.var);
  s.units = f.text_att(s.var, "units").value_or("");
  if (to_celsius) {
    const std::string u = lower(s.units);
    if (one_of(u, {"k", "kelvin", "kelvins", "degk", "deg_k", "degree_k", "degrees_k", "degreek",
                   "degreesk"})) {
      s.packing.shift = -273.15;
    } else if (!one_of(u, {"degc", "deg_c", "degree_c", "degrees_c", "degreec", "degreesc",
                           "celsius", "degree_celsius", "degrees_celsius"})) {
      input_error(where + ": --units-to-celsius: its units are '" + s.units +
                  "', neither kelvin (K) nor degrees Celsius");
    }
  }
  return s;
}

std::vector<double> land_fraction(const NcFile& mask, const std::string& var_name,
                                  const Source& src) {
  // The mask variable and the places of its latitude and longitude dimensions.
  std::optional<NcVar> v;
  int ypos = -1, xpos = -1;
  auto roles = [&](const NcVar& c, int& y, int& x) {
    y = x = -1;
    for (std::size_t p = 0; p < c.dims.size(); ++p) {
      auto cv = mask.coord(c.dims[p]);
      Role r = cv ? role_of(mask, *cv) : Role::kNone;
      if (r == Role::kLat && y < 0) y = static_cast<int>(p);
      else if (r == Role::kLon && x < 0) x = static_cast<int>(p);
      else if (mask.dim_len(c.dims[p]) != 1) return false;
    }
    return y >= 0 && x >= 0;
  };
  if (!var_name.empty()) {
    v = mask.var(var_name);
    if (!v) input_error(mask.path() + ": no variable '" + var_name + "'");
    if (!roles(*v, ypos, xpos))
      input_error(mask.where(*v) + ": its dimensions " + dims_text(mask, *v) +
                  " are not latitude and longitude (and others of length 1)");
  } else {
    const auto vars = mask.vars();
    const auto skip = bounds_names(mask, vars);
    int found = 0;
    for (const auto& c : vars) {
      int y, x;
      if (is_coord(mask, c) || skip.count(c.name) || !roles(c, y, x)) continue;
      if (++found == 1) {
        v = c;
        ypos = y;
        xpos = x;
      }
    }
    if (found != 1)
      input_error(mask.path() + ": " + (found ? "several variables" : "no variable") +
                  " of latitude and longitude: name the land fraction with --mask-var");
  }
  const std::string where = mask.where(*v);
  if (!nc_numeric(v->type)) input_error(where + ": its values are not numbers");

  // Where each of src's rows and columns lies in the mask: the first of the mask's centres
  // within a thousandth of a degree (longitudes modulo 360). The mask's centres are put in
  // buckets of that width, so that each is found among its bucket and the two beside it: the
  // matching takes time in proportion to the two grids' sizes, not to their product.
  auto match = [&](int pos, const std::vector<double>& want, bool lon) {
    constexpr double kTol = 1e-3;
    const NcVar cv = *mask.coord(v->dims[static_cast<std::size_t>(pos)]);
    const std::vector<double> have = mask.read_all(cv, kMaxCells);
    auto turned = [&](double x) { return lon ? x - 360.0 * std::floor(x / 360.0) : x; };
    auto bucket = [&](double x) { return static_cast<long long>(std::floor(x / kTol)); };
    std::unordered_map<long long, std::vector<std::size_t>> buckets;
    std::vector<double> at_of(have.size());
    for (std::size_t m = 0; m < have.size(); ++m) {
      if (!std::isfinite(have[m]) || std::fabs(have[m]) > 1e9) continue;
      const double x = turned(have[m]);
      at_of[m] = x;
      buckets[bucket(x)].push_back(m);
    }
    std::vector<std::size_t> at(want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      const double w = turned(want[k]);
      std::size_t best = have.size();
      // In longitude a centre just below 360 is near one just above 0.
      for (double shift : {0.0, 360.0, -360.0}) {
        if (shift != 0 && !lon) break;
        for (long long b = bucket(w + shift) - 1; b <= bucket(w + shift) + 1; ++b) {
          const auto it = buckets.find(b);
          if (it == buckets.end()) continue;
          for (std::size_t m : it->second)
            if (m < best && std::fabs(at_of[m] - (w + shift)) <= kTol) best = m;
        }
      }
      if (best == have.size())
        input_error(mask.where(cv) + ": the mask is not on the grid of " + src.var.name +
                    ": it has no " + (lon ? "longitude " : "latitude ") + num(want[k]));
      at[k] = best;
    }
    return at;
  };
  const auto jm = match(ypos, src.lat_c, false);
  const auto im = match(xpos, src.lon_c, true);

  const std::vector<double> x = mask.read_all(*v, kMaxCells);
  // Strides of the two dimensions in the stored order (the other dimensions have length 1).
  std::size_t ystride = 1, xstride = 1;
  if (ypos < xpos) ystride = mask.dim_len(v->dims[static_cast<std::size_t>(xpos)]);
  else xstride = mask.dim_len(v->dims[static_cast<std::size_t>(ypos)]);

  const Packing pk = packing_of(mask, *v);
  const std::string u = lower(mask.text_att(*v, "units").value_or(""));
  const double per = one_of(u, {"%", "percent", "percentage"}) ? 100 : 1;
  std::vector<double> frac(src.nlat * src.nlon);
  for (std::size_t j = 0; j < src.nlat; ++j)
    for (std::size_t i = 0; i < src.nlon; ++i) {
      const double fr = pk.value(x[jm[j] * ystride + im[i] * xstride]) / per;
      if (!(fr >= -1e-6 && fr <= 1 + 1e-6)) {
        const std::string at =
            " at latitude " + num(src.lat_c[j]) + ", longitude " + num(src.lon_c[i]);
        if (std::isnan(fr)) input_error(where + ": the land fraction" + at + " is missing");
        input_error(where + ": the land fraction" + at + " is " + num(fr) +
                    ", not a fraction from 0 to 1 (or 0 to 100 %)");
      }
      frac[j * src.nlon + i] = std::clamp(fr, 0.0, 1.0);
    }
  return frac;
}

}  // namespace eqmap
