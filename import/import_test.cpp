// The importer end to end: NetCDF files written here, imported, read back with the project's
// own reader and mapped by eqmap in-process. Every expected value comes from the definitions
// (the field written, the subbox grid's sines, the cover rule), never from an earlier run.

#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "common/stop.h"
#include "grid/get_ij.h"
#include "import/importer.h"
#include "seriesio/serieswrite.h"
#include "seriesio/sread.h"
#include "testing/testfiles.h"
#include "testing/testkit.h"

namespace eqmap {
namespace {

namespace tf = testfiles;
using testkit::TempDir;

constexpr float kBad = 9999.0f;
constexpr double kRad = std::numbers::pi / 180;

// Sine of band edge e (0..80) from the grid's definition: bands 0.01 c high from -1.
double edge_sine(int e) {
  double s = -1;
  for (int l = 1; l <= e; ++l) s += 0.01 * band_factor(l);
  return e == 80 ? 1.0 : s;
}
double edge_deg(int e) { return std::asin(std::clamp(edge_sine(e), -1.0, 1.0)) / kRad; }

struct Outcome {
  int status = 0;
  std::string message;
  ImportSummary sum;
};

Outcome run_import(const ImportOptions& o, std::ostream* progress = nullptr) {
  Outcome r;
  try {
    r.sum = import_series(o, progress);
  } catch (const Stop& s) {
    r.status = s.status;
    r.message = s.message;
  }
  return r;
}

// A subbox series file as the project's reader sees it.
struct Record {
  std::int32_t lat1, lat2, lon1, lon2;
  float dlnd;
  std::vector<float> v;
};
struct SubboxFile {
  HeaderRecord h;
  std::vector<Record> recs;
  long long expected_bytes = 0;  // of the header and records read, with their framing
};

SubboxFile read_back(const std::string& path) {
  SubboxFile f;
  RecReader r("OUT");
  EXPECT_TRUE(r.open(path));
  read_header(r, f.h);
  std::int32_t n = f.h.info[0];
  const std::int32_t span = f.h.info[3];
  std::vector<float> buf(static_cast<std::size_t>(span));
  f.expected_bytes = 8 + 112;
  for (int k = 0; k < 8000; ++k) {
    Record rec;
    std::int32_t mnext;
    sread(r, buf, n, span, rec.lat1, rec.lat2, rec.lon1, rec.lon2, rec.dlnd, mnext);
    rec.v.assign(buf.begin(), buf.begin() + n);
    f.expected_bytes += 8 + 32 + 4LL * n;
    f.recs.push_back(std::move(rec));
    n = mnext;
  }
  return f;
}

// The field of the analytic test: linear in time with a slope that varies smoothly with
// position, plus a seasonal cycle that cancels in annual means. Degrees C; t in years.
double slope(double lat, double lon) {
  return 0.03 + 0.02 * std::sin(lat * kRad) + 0.01 * std::cos(lon * kRad);
}
double field(double lat, double lon, int y, int m) {
  const double t = y + (m - 0.5) / 12 - 1975.5;
  return 15 + 10 * std::cos(lat * kRad) + slope(lat, lon) * t +
         8 * std::sin(lat * kRad) * std::cos(2 * std::numbers::pi * (m - 1) / 12);
}

tf::Series analytic_series(const tf::Grid& g, const std::string& calendar, int years, bool kelvin) {
  tf::Series s;
  s.calendar = calendar;
  s.time = tf::mid_months(calendar, 1961, 12 * years);
  s.units = kelvin ? "K" : "degC";
  s.value = [g, kelvin](std::size_t t, std::size_t j, std::size_t i) {
    const int y = 1961 + static_cast<int>(t / 12), m = static_cast<int>(t % 12) + 1;
    return field(g.lat[j], g.lon[i], y, m) + (kelvin ? 273.15 : 0.0);
  };
  return s;
}

// The values of the maps in out_data.
std::vector<std::vector<float>> read_maps(const std::string& bytes) {
  std::vector<std::vector<float>> maps;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    std::uint32_t len;
    std::memcpy(&len, bytes.data() + at, 4);
    std::vector<float> v((len - 80) / 4);
    std::memcpy(v.data(), bytes.data() + at + 84, len - 80);
    maps.push_back(std::move(v));
    at += len + 8;
  }
  return maps;
}

// The smallest and largest slope at the cell centres that can reach output box (I, J) of a
// 72 x 36 grid of 5-degree boxes: the box's subboxes (whole bands and columns touching it),
// widened by the 1.25 degrees from a 2.5-degree cell's edge to its centre.
std::pair<double, double> slope_range(int I, int J) {
  const double p0 = -90 + 5.0 * (J - 1), p1 = p0 + 5, q0 = -180 + 5.0 * (I - 1), q1 = q0 + 5;
  double fs = 90, fn = -90, fw = 360, fe = -360;
  for (int l = 1; l <= 80; ++l) {
    const double s = edge_deg(l - 1), n = edge_deg(l);
    if (n < p0 || s > p1) continue;
    fs = std::min(fs, s);
    fn = std::max(fn, n);
    const double w = 9.0 / band_factor(l);
    fw = std::min(fw, -180 + w * std::floor((q0 + 180) / w));
    fe = std::max(fe, -180 + w * std::ceil((q1 + 180) / w));
  }
  const double a = std::max(fs - 1.25, -88.75), b = std::min(fn + 1.25, 88.75);
  const double lw = fw - 1.25, le = fe + 1.25;
  double cmin = std::min(std::cos(lw * kRad), std::cos(le * kRad));
  double cmax = std::max(std::cos(lw * kRad), std::cos(le * kRad));
  if (std::floor(le / 360) > std::floor(lw / 360) || std::fmod(lw, 360) == 0) cmax = 1;
  if (std::floor((le - 180) / 360) > std::floor((lw - 180) / 360)) cmin = -1;
  return {0.03 + 0.02 * std::sin(a * kRad) + 0.01 * cmin,
          0.03 + 0.02 * std::sin(b * kRad) + 0.01 * cmax};
}

// A field linear in time maps, as an anomaly and as a trend, to the analytic values within
// the regridding's error. Why the bound holds: every stage is a weighted mean with weights >= 0
// that add up to 1 (the importer's area mean over cells, the regridding's overlap mean over
// subboxes), and the period means, the anomaly and the least-squares change are linear in the
// monthly values, so they commute with those means. A box's value is therefore a weighted mean
// of the cells' own statistics, 20 x slope (anomaly of 1981-1990 against 1961-1970) and
// 29 x slope (change over 1961-1990), at the centres of the cells that reach it through its
// subboxes; it lies between the smallest and largest of those, here bounded from the box's
// subboxes and cells (slope_range). The seasonal term sums to zero over each year. The slack
// 1e-3 covers single-precision rounding of values below 400 in the file, the period means and
// the maps (each some 1e-5).
TEST(Import, AnalyticAnomalyAndTrendInThreeCalendars) {
  struct Case {
    const char* calendar;
    const char* units;
    double per_day;
    bool bounds, kelvin, nc4;
    double lon0;
    bool south_first;
    int type;
  };
  const Case cases[] = {
      {"standard", "hours since 1961-01-01 00:00:00", 24, true, true, true, 0, true, NC_FLOAT},
      {"noleap", "days since 1961-01-01", 1, false, false, false, -180, false, NC_FLOAT},
      {"360_day", "days since 1961-01-01 00:00", 1, false, false, true, 0, false, NC_DOUBLE},
      // Whole months counted from the middle of the first, as operator tools write them
      // (per_day 0: step k is the value k).
      {"standard", "months since 1961-1-16", 0, false, false, true, 0, true, NC_FLOAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calendar);
    TempDir dir;
    const tf::Grid g = tf::regular(2.5, c.lon0, c.south_first);
    tf::Series s = analytic_series(g, c.calendar, 30, c.kelvin);
    std::vector<double> b;
    s.time = tf::mid_months(c.calendar, 1961, 360, c.bounds ? &b : nullptr);
    for (double& t : s.time) t *= c.per_day;
    for (double& t : b) t *= c.per_day;
    if (c.per_day == 0)
      for (std::size_t k = 0; k < s.time.size(); ++k) s.time[k] = static_cast<double>(k);
    s.time_bnds = b;
    s.time_units = c.units;
    s.netcdf4 = c.nc4;
    s.type = c.type;
    tf::write_series(dir.file("in.nc"), g, s);
    ImportOptions o;
    o.in = dir.file("in.nc");
    o.out = dir.file("TS_DATA");
    o.to_celsius = c.kelvin;
    const Outcome r = run_import(o);
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.sum.with_values, 8000);
    EXPECT_EQ(r.sum.months, 360);

    // rlnd 1500 lies beyond the title distance 1200: the land file alone.
    auto job = testkit::run_in(dir.path(),
                               "1 17 1981 1990 1961 1970 1500 72 36 0 5\n2 17 1961 1990 0 0\n");
    ASSERT_EQ(job.status, 0) << job.err;
    const auto maps = read_maps(testkit::slurp(dir.file("out_data")));
    ASSERT_EQ(maps.size(), 2u);
    for (int J = 1; J <= 36; ++J)
      for (int I = 1; I <= 72; ++I) {
        const auto [lo, hi] = slope_range(I, J);
        const std::size_t at = static_cast<std::size_t>((J - 1) * 72 + I - 1);
        const float anom = maps[0][at], trend = maps[1][at];
        ASSERT_TRUE(anom >= 20 * lo - 1e-3 && anom <= 20 * hi + 1e-3)
            << "box " << I << "," << J << ": anomaly " << anom << " outside " << 20 * lo << ".."
            << 20 * hi;
        ASSERT_TRUE(trend >= 29 * lo - 1e-3 && trend <= 29 * hi + 1e-3)
            << "box " << I << "," << J << ": trend " << trend << " outside " << 29 * lo << ".."
            << 29 * hi;
      }
  }
}

// The cover rule: cells missing by _FillValue, missing_value and NaN in a strip of longitudes
// 0..10 north of the equator and in the two southernmost rows (south of 85S). A subbox is
// missing exactly when the part of its area with values is below F. North of the equator that
// part is its longitude span outside 0..10; in band 1 (sines -1 to -0.99) the part north of
// 85S; everywhere else all of it.
TEST(Import, MissingCellsGiveMissingSubboxesWhereTheCoverRuleSays) {
  TempDir dir;
  const tf::Grid g = tf::regular(2.5, -180);
  tf::Series s;
  s.time = tf::mid_months("standard", 1961, 2);
  s.fill = -999;
  s.missing_value = 1e20;
  s.value = [&](std::size_t t, std::size_t j, std::size_t i) {
    const double nan = std::nan("");
    if (j < 2) return nan;
    if (g.lat[j] > 0 && i >= 72 && i <= 75) return i == 73 ? 1e20 : i == 74 ? nan : -999.0;
    return 5.0 + static_cast<double>(t);
  };
  tf::write_series(dir.file("in.nc"), g, s);

  auto cover = [](int l, int k) {  // band l, column k (1-based)
    if (l == 1) return (edge_sine(1) - std::sin(-85 * kRad)) / (edge_sine(1) - edge_sine(0));
    if (l <= 40) return 1.0;
    const double w = 9.0 / band_factor(l), sw = -180 + (k - 1) * w, se = sw + w;
    return 1 - std::max(0.0, std::min(se, 10.0) - std::max(sw, 0.0)) / w;
  };
  const SubboxGrid grid;
  for (double F : {0.0, 0.5, 0.56, 0.62, 0.7, 0.8, 0.9, 1.0}) {
    SCOPED_TRACE(F);
    ImportOptions o;
    o.in = dir.file("in.nc");
    o.out = dir.file("TS_DATA");
    o.min_cover = F;
    const Outcome r = run_import(o);
    ASSERT_EQ(r.status, 0) << r.message;
    const SubboxFile f = read_back(o.out);
    int present = 0;
    for (int l = 1; l <= 80; ++l)
      for (int k = 1; k <= 40 * band_factor(l); ++k) {
        const int box = grid.nbefor()[l - 1] + k;
        const double cv = cover(l, k);
        const Record& rec = f.recs[static_cast<std::size_t>(box - 1)];
        if (cv > 0 && cv >= F) {
          ++present;
          ASSERT_EQ(rec.v, (std::vector<float>{5, 6})) << "subbox " << box << " cover " << cv;
        } else {
          ASSERT_TRUE(rec.v.empty()) << "subbox " << box << " cover " << cv;
        }
      }
    EXPECT_EQ(r.sum.with_values, present);
  }
}

// A stored value outside the valid range is missing, as a fill value is: valid_range, or
// valid_min and valid_max, compared with the stored values (before scale_factor). Every cell
// holds 5 (stored 50, scale 0.1) in the first month; in the second, -1e30 (a value outside any
// range the file gives) in some cases and 50 again in others, so the second month is missing
// exactly when its stored value lies outside the range.
TEST(Import, ValuesOutsideTheValidRangeAreMissing) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<double>>> atts;
    double second;            // the stored value of the second month
    std::vector<float> want;  // every subbox's values
  };
  const Case cases[] = {
      {"valid_range", {{"valid_range", {0, 100}}}, -1e30, {5}},
      {"valid_min", {{"valid_min", {0}}}, -1e30, {5}},
      {"valid_max", {{"valid_max", {100}}}, 1e30, {5}},
      // The range includes its ends.
      {"a value equal to valid_min", {{"valid_min", {50}}}, -1e30, {5}},
      {"a value equal to valid_max", {{"valid_max", {50}}}, 1e30, {5}},
      {"a range of one value", {{"valid_range", {50, 50}}}, -1e30, {5}},
      {"within the range", {{"valid_range", {0, 100}}}, 50, {5, 5}},
      // The range is of stored values: 50 is outside 0 to 10, though its datum 5 is not; with
      // no value left the import is refused.
      {"a range of stored values", {{"valid_range", {0, 10}}}, 50, {}},
      {"no range: -1e30 is data", {}, -1e30, {5, -1e29f}},
  };
  const tf::Grid g = tf::regular(10, -180);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    tf::Series s;
    s.time = tf::mid_months("standard", 2000, 2);
    s.scale = 0.1;
    s.atts = c.atts;
    s.value = [&](std::size_t t, std::size_t, std::size_t) { return t == 0 ? 50.0 : c.second; };
    tf::write_series(dir.file("in.nc"), g, s);
    ImportOptions o;
    o.in = dir.file("in.nc");
    o.out = dir.file("OUT");
    const Outcome r = run_import(o);
    if (c.want.empty()) {
      EXPECT_EQ(r.status, kInputError);
      EXPECT_EQ(r.message.rfind(o.in + ": variable tas: no subbox gets a value in any month", 0),
                0u)
          << r.message;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.message;
    const SubboxFile f = read_back(o.out);
    for (int k = 0; k < 8000; ++k) ASSERT_EQ(f.recs[static_cast<std::size_t>(k)].v, c.want) << k;
  }
}

// A missing value compares with the stored values as a value of the variable's type, whatever
// the type of its attribute, as the library and xarray compare it: -999.9 in double precision
// is -999.9f on floats (the nearest float), and -999 on whole numbers (truncated). Every cell
// holds 5 in the first month and the stored value in the second, so the second month is
// missing exactly when the missing value marks it.
TEST(Import, AMissingValueIsComparedInTheTypeOfItsVariable) {
  if (tf::ncgen_path().empty()) GTEST_SKIP() << "ncgen (netcdf-bin) is not installed";
  struct Case {
    const char *type, *missing, *second;
    std::vector<float> want;  // every subbox's values
  } cases[] = {
      {"float", "-999.9", "-999.9", {5}},   // a double on floats
      {"float", "-999.9f", "-999.9", {5}},  // of its own type
      {"float", "-999.9", "-999.8", {5, -999.8f}},
      {"double", "-999.9f", "-999.9", {5, -999.9f}},  // the float is not the double -999.9
      {"short", "-999.9", "-999", {5}},               // truncated to -999
      {"short", "-99999.", "-999", {5, -999}},        // outside the type: marks nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " data, missing_value " + c.missing);
    TempDir dir;
    std::string values;
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 8; ++k)
        values += std::string(values.empty() ? "" : ", ") + (t ? c.second : "5");
    const std::string cdl =
        "netcdf t {\ndimensions:\n  time = 2 ; lat = 2 ; lon = 4 ;\n"
        "variables:\n"
        "  double time(time) ; time:units = \"days since 2000-01-01\" ;\n"
        "  double lat(lat) ; lat:units = \"degrees_north\" ;\n"
        "  double lon(lon) ; lon:units = \"degrees_east\" ;\n  " +
        std::string(c.type) + " tas(time, lat, lon) ; tas:missing_value = " + c.missing +
        " ;\ndata:\n  time = 15.5, 45 ;\n  lat = -45, 45 ;\n"
        "  lon = 45, 135, 225, 315 ;\n  tas = " +
        values + " ;\n}\n";
    ASSERT_TRUE(tf::ncgen(cdl, dir.file("in.nc")));
    ImportOptions o;
    o.in = dir.file("in.nc");
    o.out = dir.file("OUT");
    const Outcome r = run_import(o);
    ASSERT_EQ(r.status, 0) << r.message;
    const SubboxFile f = read_back(o.out);
    for (int k = 0; k < 8000; ++k) ASSERT_EQ(f.recs[static_cast<std::size_t>(k)].v, c.want) << k;
  }
}

// The latitudes and longitudes that the variable's coordinates attribute names along its
// dimensions place its values, not the dimensions' own coordinates: here indices that call
// themselves degrees. The file gives the series of the same values on those coordinates.
TEST(Import, TheCoordinatesAttributeSaysWhereTheValuesLie) {
  if (tf::ncgen_path().empty()) GTEST_SKIP() << "ncgen (netcdf-bin) is not installed";
  TempDir dir;
  ASSERT_TRUE(tf::ncgen(tf::kSeriesCdl, dir.file("plain.nc")));
  const std::string indexed =
      tf::edited(tf::kSeriesCdl,
                 {{"lat = 2 ; lon = 4 ;", "y = 2 ; x = 4 ;"},
                  {"double lat(lat) ; lat:units = \"degrees_north\" ;",
                   "double y(y) ; y:units = \"degrees_north\" ; double lat(y) ; lat:units = "
                   "\"degrees_north\" ;"},
                  {"double lon(lon) ; lon:units = \"degrees_east\" ;",
                   "double x(x) ; x:units = \"degrees_east\" ; double lon(x) ; lon:units = "
                   "\"degrees_east\" ;"},
                  {"float tas(time, lat, lon) ; tas:units = \"K\" ;",
                   "float tas(time, y, x) ; tas:units = \"K\" ; tas:coordinates = \"lat lon\" ;"},
                  {"lat = -45, 45 ;", "y = 0, 1 ; lat = -45, 45 ;"},
                  {"lon = 45, 135, 225, 315 ;", "x = 0, 1, 2, 3 ; lon = 45, 135, 225, 315 ;"}});
  ASSERT_TRUE(tf::ncgen(indexed, dir.file("indexed.nc")));
  ImportOptions o;
  o.title = "tas";
  for (const char* f : {"plain", "indexed"}) {
    o.in = dir.file(std::string(f) + ".nc");
    o.out = dir.file(std::string(f) + ".series");
    const Outcome r = run_import(o);
    ASSERT_EQ(r.status, 0) << f << ": " << r.message;
  }
  EXPECT_TRUE(testkit::slurp(dir.file("indexed.series")) ==
              testkit::slurp(dir.file("plain.series")));
}

// Header, record chain, bounds and values read back with the project's reader, for three ways
// of storing values. The axis runs from April 2000 to March 2001, so months 1-3 of the file are
// missing; cells north of 60N are missing in the last two steps, so the records of subboxes
// with less than half their area south of 60N end two months early.
TEST(Import, ReadsBackWithTheProjectsReader) {
  struct Case {
    const char* what;
    int type;
    std::optional<double> fill, missing, scale, offset;
    const char* units;
    bool to_c;
    std::function<double(int)> raw;
    std::function<float(int)> want;
    double gone;
  };
  const Case cases[] = {
      {"short packed",
       NC_SHORT,
       -32767,
       {},
       0.5,
       100,
       "degC",
       false,
       [](int t) { return 2.0 * t + 1; },
       [](int t) { return 100.5f + static_cast<float>(t); },
       -32767},
      {"kelvin",
       NC_DOUBLE,
       1e30,
       {},
       {},
       {},
       "K",
       true,
       [](int t) { return 273.15 + t + 0.25; },
       [](int t) { return static_cast<float>(t) + 0.25f; },
       1e30},
      {"missing_value only",
       NC_FLOAT,
       {},
       -99,
       {},
       {},
       "degC",
       false,
       [](int t) { return t + 0.75; },
       [](int t) { return static_cast<float>(t) + 0.75f; },
       -99},
  };
  const std::vector<Bounds> bounds = subbox_bounds();
  const SubboxGrid grid;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const tf::Grid g = tf::regular(10, 0);
    tf::Series s;
    s.time_units = "days since 2000-01-01";
    s.time = tf::mid_months("standard", 2000, 15);
    s.time.erase(s.time.begin(), s.time.begin() + 3);  // April 2000 to March 2001
    s.type = c.type;
    s.fill = c.fill;
    s.missing_value = c.missing;
    s.scale = c.scale;
    s.offset = c.offset;
    s.units = c.units;
    s.value = [&](std::size_t t, std::size_t j, std::size_t) {
      return t >= 10 && g.lat[j] > 60 ? c.gone : c.raw(static_cast<int>(t));
    };
    tf::write_series(dir.file("in.nc"), g, s);
    ImportOptions o;
    o.in = dir.file("in.nc");
    o.out = dir.file("OUT");
    o.to_celsius = c.to_c;
    o.title = "Readback test";
    o.title_distance = 50;
    o.distance = 250.5f;
    const Outcome r = run_import(o);
    ASSERT_EQ(r.status, 0) << r.message;
    const SubboxFile f = read_back(o.out);
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(o.out)), f.expected_bytes);

    EXPECT_EQ(f.h.info[0], 15);  // subbox 1 lies far south: all 15 months
    EXPECT_EQ(f.h.info[2], 6);
    EXPECT_EQ(f.h.info[3], 15);
    EXPECT_EQ(f.h.info[5], 2000);
    EXPECT_EQ(f.h.info[6], 9999);
    EXPECT_EQ(std::string(f.h.title, 80),
              "Readback test" + std::string(19, ' ') + "  50 km" + std::string(41, ' '));
    long long values = 0;
    for (int l = 1; l <= 80; ++l) {
      const double south = edge_sine(l - 1), north = edge_sine(l);
      const double part = std::clamp((std::sin(60 * kRad) - south) / (north - south), 0.0, 1.0);
      const std::size_t n = part >= 0.5 ? 15 : 13;
      for (int k = 1; k <= 40 * band_factor(l); ++k) {
        const int box = grid.nbefor()[l - 1] + k;
        const Record& rec = f.recs[static_cast<std::size_t>(box - 1)];
        const Bounds& b = bounds[static_cast<std::size_t>(box - 1)];
        ASSERT_EQ(grid.get_ij((rec.lat1 + rec.lat2) / 2, (rec.lon1 + rec.lon2) / 2), box);
        ASSERT_EQ(std::vector<int>({rec.lat1, rec.lat2, rec.lon1, rec.lon2}),
                  std::vector<int>({b.lat1, b.lat2, b.lon1, b.lon2}));
        ASSERT_EQ(rec.dlnd, 250.5f);
        ASSERT_EQ(rec.v.size(), n) << "subbox " << box;
        for (std::size_t m = 0; m < n; ++m)
          ASSERT_EQ(rec.v[m], m < 3 ? kBad : c.want(static_cast<int>(m - 3)))
              << "subbox " << box << " month " << m + 1;
        values += static_cast<long long>(n) - 3;
      }
    }
    EXPECT_EQ(r.sum.values, values);
    EXPECT_EQ(r.sum.with_values, 8000);
  }
}

// The same field given in another longitude range, row order or with explicit bounds, or read
// in 80 passes of one band each, gives the same bytes, in a file or in memory; and the progress
// reports tenths.
TEST(Import, SameBytesWhateverTheGridsOrderOrThePasses) {
  TempDir dir;
  struct Case {
    const char* what;
    double lon0;
    bool south_first, bounds;
    std::size_t table_bytes;
    int passes;
    std::size_t read_bytes = std::size_t{256} << 20;
    std::vector<std::size_t> chunks = {};  // along time, latitude, longitude; none: by step
  };
  constexpr std::size_t kTable = std::size_t{512} << 20;
  // Chunks of every step of 18 x 36 cells: 4 x 4 of them a step, 62208 bytes each unpacked.
  const std::vector<std::size_t> blocks = {24, 18, 36};
  const Case cases[] = {
      {"0..360, south first", 0, true, false, kTable, 1},
      {"-180..180, north first", -180, false, false, kTable, 1},
      {"explicit bounds", 0, false, true, kTable, 1},
      {"one band per pass", -180, true, false, 1, 80},
      {"chunked along time", -180, true, false, kTable, 1, std::size_t{256} << 20, blocks},
      {"chunked along time, one band per pass", -180, true, false, 1, 80, std::size_t{256} << 20,
       blocks},
      // Room for 414720 bytes, less than the 16 chunks a step reaches into, and so the room of
      // the chunks two rows of cells reach into (8, 497664 bytes): a pass takes the bands whose
      // rows lie in two rows of chunks, the bands south of the equator (its rows of 90S to 0) and
      // those north of it.
      {"chunked along time, in groups of bands", -180, true, false, kTable, 2, 8 * 72 * 144 * 5,
       blocks},
      // One chunk of every step and cell, which any row needs whole: one pass, however small
      // the room asked for.
      {"chunked along time over the whole grid", -180, true, false, kTable, 1, 1, {24, 72, 144}},
  };
  std::string first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tf::Grid g = tf::regular(2.5, c.lon0, c.south_first);
    if (c.bounds) {
      for (double y : g.lat) g.lat_bnds.insert(g.lat_bnds.end(), {y + 1.25, y - 1.25});
      for (double x : g.lon) g.lon_bnds.insert(g.lon_bnds.end(), {x - 1.25, x + 1.25});
    }
    tf::Series s = analytic_series(g, "noleap", 2, false);
    if (!c.chunks.empty()) {
      s.chunks = c.chunks;
      s.deflate = 1;
    }
    tf::write_series(dir.file("in.nc"), g, s);
    ImportOptions o;
    o.in = dir.file("in.nc");
    o.out = dir.file("OUT");
    o.table_bytes = c.table_bytes;
    o.read_bytes = c.read_bytes;
    std::ostringstream progress;
    const Outcome r = run_import(o, &progress);
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.sum.passes, c.passes);
    std::string want_progress;
    for (int p = 10; p <= 100; p += 10)
      want_progress += "eqmap-import: " + std::to_string(p) + "% of " + o.in + " read\n";
    EXPECT_EQ(progress.str(), want_progress);
    const std::string bytes = testkit::slurp(o.out);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first);
    // The series made in memory holds the same bytes.
    NetcdfField field(o);
    ImportSummary sum;
    EXPECT_TRUE(series_bytes(import_field(field, o, &sum)) == bytes);
    EXPECT_EQ(sum.values, r.sum.values);
  }
}

// Time need not be the first dimension: a field stored as tas(lat, time, lon), chunked along
// time and read in blocks of steps whose last is short, gives the bytes of the same field
// stored as tas(time, lat, lon). Until the field source took each block's layout from the block
// as read, the short last block was read with the layout of a full one, and the rows after the
// first of its step came from the wrong places.
TEST(Import, ABlockOfStepsIsReadInTheLayoutOfTheFile) {
  if (tf::ncgen_path().empty()) GTEST_SKIP() << "ncgen (netcdf-bin) is not installed";
  TempDir dir;
  // 7 months on rows of 1 degree and columns of 10; value 100 t + j + i / 100 at step t, row j,
  // column i.
  auto cdl = [](bool time_first) {
    std::ostringstream s;
    s << "netcdf t {\ndimensions:\n  time = 7 ; lat = 180 ; lon = 36 ;\nvariables:\n"
         "  double time(time) ; time:units = \"days since 2000-01-01\" ; time:calendar = "
         "\"noleap\" ;\n"
         "  double lat(lat) ; lat:units = \"degrees_north\" ;\n"
         "  double lon(lon) ; lon:units = \"degrees_east\" ;\n";
    s << (time_first ? "  float tas(time, lat, lon) ;\n"
                     : "  float tas(lat, time, lon) ; tas:_ChunkSizes = 1, 6, 36 ;\n");
    s << "data:\n  time = 15.5, 45, 74.5, 105, 135.5, 166, 196.5 ;\n  lat = ";
    for (int j = 0; j < 180; ++j) s << (j ? ", " : "") << -89.5 + j;
    s << " ;\n  lon = ";
    for (int i = 0; i < 36; ++i) s << (i ? ", " : "") << -175 + 10 * i;
    s << " ;\n  tas = ";
    bool first = true;
    for (int a = 0; a < (time_first ? 7 : 180); ++a)
      for (int b = 0; b < (time_first ? 180 : 7); ++b)
        for (int i = 0; i < 36; ++i) {
          const int t = time_first ? a : b, j = time_first ? b : a;
          s << (first ? "" : ", ") << 100 * t + j + i / 100.0;
          first = false;
        }
    s << " ;\n}\n";
    return s.str();
  };
  ASSERT_TRUE(tf::ncgen(cdl(true), dir.file("time-first.nc")));
  ASSERT_TRUE(tf::ncgen(cdl(false), dir.file("time-inside.nc")));
  ImportOptions o;
  o.in = dir.file("time-first.nc");
  o.out = dir.file("WANT");
  o.title = "tas";
  ASSERT_EQ(run_import(o).status, 0);
  // A chunk is a row of 6 steps, 864 bytes. With room for 6000 bytes a pass may take rows in
  // 6 rows of chunks; the two polar bands (sines -1 to -0.99, 90 to 81.9 degrees) reach into
  // 9, 7776 bytes, so each is a pass of its own that reads blocks of 2 steps of its 9 x 36
  // cells (6000 / (8 x 324) steps), the last of 1.
  for (std::size_t read_bytes : {std::size_t{256} << 20, std::size_t{6000}}) {
    SCOPED_TRACE(read_bytes);
    o.in = dir.file("time-inside.nc");
    o.out = dir.file("GOT");
    o.read_bytes = read_bytes;
    const Outcome r = run_import(o);
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_TRUE(testkit::slurp(dir.file("GOT")) == testkit::slurp(dir.file("WANT")));
  }
}

// A land and an ocean file from one field with a land-fraction mask (in %), mapped together:
// land cells (0..90E) rise by 1 a year, ocean cells by 2, the cells of 90..100E are 30 % land
// and rise by 1.7. A subbox takes the land (ocean) part of its cells: the 9-degree subbox
// 90..99E has 30 % land, too little for the land file at the default cover, enough at 0.25.
// eqmap (rlnd 100, every distance 0) takes the land value wherever there is one, the ocean
// elsewhere, and no ocean north of 75N.
TEST(Import, LandAndOceanFilesFromAMaskMapTogether) {
  TempDir dir;
  const tf::Grid g = tf::regular(2.5, 0);
  auto kind = [&](std::size_t i) { return g.lon[i] < 90 ? 0 : g.lon[i] < 100 ? 1 : 2; };
  tf::Series s;
  s.time = tf::mid_months("standard", 1961, 24);
  s.value = [&](std::size_t t, std::size_t, std::size_t i) {
    const double y = static_cast<double>(t / 12);
    const int k = kind(i);
    return k == 0 ? 10 + y : k == 1 ? 13 + 1.7 * y : 20 + 2 * y;
  };
  tf::write_series(dir.file("in.nc"), g, s);
  tf::write_fraction(dir.file("sftlf.nc"), g, "%", [&](std::size_t, std::size_t i) {
    return kind(i) == 0 ? 100.0 : kind(i) == 1 ? 30.0 : 0.0;
  });
  const SubboxGrid grid;
  const int k90 = grid.nbefor()[0] + 31;  // band 1, column 31: 90..99E
  const int k45 = grid.nbefor()[0] + 25;  // band 1, column 25: 36..45E
  const int k180 = grid.nbefor()[0] + 1;  // band 1, column 1: 180..171W
  struct Case {
    bool ocean;
    double cover;
    std::vector<std::pair<int, std::vector<float>>> want;
  };
  const float coast2 = static_cast<float>(13 + 1.7);
  const Case cases[] = {
      {false, 0.5, {{k90, {}}, {k45, {10, 11}}, {k180, {}}}},
      {false, 0.25, {{k90, {13, coast2}}, {k45, {10, 11}}, {k180, {}}}},
      {true, 0.5, {{k90, {13, coast2}}, {k45, {}}, {k180, {20, 22}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ocean ? "ocean" : "land") + " cover " + std::to_string(c.cover));
    ImportOptions o;
    o.in = dir.file("in.nc");
    o.out = dir.file(c.ocean ? "SST_DATA" : "TS_DATA");
    o.mask = dir.file("sftlf.nc");
    o.mask_ocean = c.ocean;
    o.min_cover = c.cover;
    const Outcome r = run_import(o);
    ASSERT_EQ(r.status, 0) << r.message;
    const SubboxFile f = read_back(o.out);
    for (const auto& [box, v] : c.want) {  // January 1961 and January 1962, or no values
      const std::vector<float>& got = f.recs[static_cast<std::size_t>(box - 1)].v;
      ASSERT_EQ(got.size(), v.empty() ? 0u : 24u) << "subbox " << box;
      if (!v.empty()) {
        EXPECT_EQ(std::vector<float>({got[0], got[12]}), v) << "subbox " << box;
      }
    }
  }
  // TS_DATA from the 0.25 case, SST_DATA from the ocean case: the anomaly of 1962 against 1961.
  auto job = testkit::run_in(dir.path(), "1 17 1962 1962 1961 1961 100 72 36 0 5\n");
  ASSERT_EQ(job.status, 0) << job.err;
  const auto maps = read_maps(testkit::slurp(dir.file("out_data")));
  ASSERT_EQ(maps.size(), 1u);
  for (int J = 1; J <= 36; ++J)
    for (int I = 1; I <= 72; ++I) {
      const float v = maps[0][static_cast<std::size_t>((J - 1) * 72 + I - 1)];
      if (I >= 39 && I <= 52) {  // 10..80E: land
        EXPECT_EQ(v, 1.0f) << I << "," << J;
      } else if (I <= 34 || I >= 59) {  // 180W..10W and 110E..180E: ocean
        EXPECT_EQ(v, J <= 34 ? 2.0f : kBad) << I << "," << J;
      }
    }
}

// The mask's rows and columns are those of the field's centres within a thousandth of a degree
// (longitudes modulo 360): a mask whose centres lie 0.0009 degrees off, on either side, or whose
// longitudes run from 0 to 360 instead of from -180, is the field's grid; 0.0011 degrees off,
// it is not. Every cell is land: the land file holds the field's value 7 in every subbox. The
// field's centres lie on whole degrees, and then half a thousandth north and east of them, so
// that a mask's centre 0.0009 off lies now in the thousandth beside the field's, now in its own.
TEST(Import, TheMaskMatchesTheCentresWithinAThousandthOfADegree) {
  TempDir dir;
  const struct {
    const char* what;
    double off;
    bool to_360;
    bool matches;
  } cases[] = {
      {"0.0009 north and east", 0.0009, false, true},
      {"0.0009 south and west", -0.0009, false, true},
      {"longitudes 0 to 360, 0.0009 west", -0.0009, true, true},
      {"longitudes 0 to 360, 0.0009 east", 0.0009, true, true},
      {"0.0011 off", 0.0011, false, false},
  };
  for (const double field_off : {0.0, 0.0005}) {
    tf::Grid g = tf::regular(10, -180);
    for (double y = -90; y < 90; y += 10) g.lat_bnds.insert(g.lat_bnds.end(), {y, y + 10});
    for (double x = -180; x < 180; x += 10) g.lon_bnds.insert(g.lon_bnds.end(), {x, x + 10});
    for (double& y : g.lat) y += field_off;
    for (double& x : g.lon) x += field_off;
    tf::Series s;
    s.time = tf::mid_months("standard", 2000, 1);
    s.value = [](std::size_t, std::size_t, std::size_t) { return 7.0; };
    tf::write_series(dir.file("in.nc"), g, s);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", the field's centres " + std::to_string(field_off) +
                   " off whole degrees");
      tf::Grid m = tf::regular(10, -180);
      for (double& y : m.lat) y += field_off + c.off;
      for (double& x : m.lon) x = (c.to_360 && x < 0 ? x + 360 : x) + field_off + c.off;
      tf::write_fraction(dir.file("sftlf.nc"), m, "1",
                         [](std::size_t, std::size_t) { return 1.0; });
      ImportOptions o;
      o.in = dir.file("in.nc");
      o.out = dir.file("TS_DATA");
      o.mask = dir.file("sftlf.nc");
      const Outcome r = run_import(o);
      if (!c.matches) {
        EXPECT_EQ(r.status, kInputError);
        EXPECT_NE(r.message.find("the mask is not on the grid of tas: it has no latitude"),
                  std::string::npos)
            << r.message;
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.message;
      const SubboxFile f = read_back(o.out);
      for (int k = 0; k < 8000; ++k)
        ASSERT_EQ(f.recs[static_cast<std::size_t>(k)].v, std::vector<float>{7}) << k;
    }
  }
}

}  // namespace
}  // namespace eqmap
