// NetCDF files of real runs read back by the clients people use: ncdump and cdo (every value,
// missing box, coordinate and bound equals out_data's and grid.txt's; the bounds join around
// the globe; the time axes span the years of each map; no warning from cdo), xarray (times
// decode, the record titles are text, every map has cell_methods), GDAL (WGS 84, a GeoTIFF
// placed by the box edges) and udunits2 (a broken trend's unit converts, and its values are the
// slopes of the data).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "apps/eqmap-view/viewrun.h"
#include "common/fixfmt.h"
#include "mapview/cfmaps.h"
#include "seriesio/serieswrite.h"
#include "testing/testkit.h"

namespace eqmap::view {
namespace {

using namespace testkit;

constexpr float kBad = 9999.0f;

// The anomalies of every season from the winter of 1960 (December 1959 to February 1960) to
// the autumn of 1962, with polar averaging.
const char kSeries[] = "0 1203 1960 1962 0 0 250.4 72 36 0 -5\n";
const char kSeriesListing[] = "1 17 1960 1990 0 0 250.4 72 36 0 -5\n";

std::string text(double v, int w, int d) {
  char b[64];
  return std::string(b, put_f(b, v, w, d));
}

std::string dump_of(const std::string& file, const std::string& options = "-p 9,17") {
  auto d = output_of("ncdump " + options + " " + file);
  EXPECT_TRUE(d) << "ncdump failed on " << file;
  return d.value_or("");
}

// The items of var as numbers.
std::vector<double> numbers(const std::string& dump, const std::string& var) {
  std::vector<double> v;
  for (const std::string& s : dumped(dump, var)) v.push_back(std::strtod(s.c_str(), nullptr));
  return v;
}

// lat, lon as grid.txt lists them; the bounds the true edges: joined, spanning the globe, each
// centre inside its bounds, interior rows dlat high and the polar rows sharing the rest.
void check_coordinates(const std::string& dump, const Listing& l, int IM, int JM, double dlat,
                       double offset) {
  const std::vector<double> lat = numbers(dump, "lat"), lon = numbers(dump, "lon");
  const std::vector<double> latb = numbers(dump, "lat_bnds"), lonb = numbers(dump, "lon_bnds");
  ASSERT_EQ(lat.size(), static_cast<std::size_t>(JM));
  ASSERT_EQ(lon.size(), static_cast<std::size_t>(IM));
  ASSERT_EQ(latb.size(), 2 * lat.size());
  ASSERT_EQ(lonb.size(), 2 * lon.size());
  const double polar = (180 - (JM - 2) * dlat) / 2;
  for (std::size_t j = 0; j < lat.size(); ++j) {
    EXPECT_EQ(text(lat[j], 8, 2), l.lat[j]) << "row " << j + 1;
    const double lo = latb[2 * j], hi = latb[2 * j + 1];
    if (j > 0) {
      EXPECT_EQ(lo, latb[2 * j - 1]) << "row " << j + 1 << " does not join the row south of it";
    }
    EXPECT_LE(lo, lat[j]);
    EXPECT_GE(hi, lat[j]);
    const bool pole = j == 0 || j + 1 == lat.size();
    EXPECT_NEAR(hi - lo, pole ? polar : dlat, 1e-9) << "row " << j + 1;
  }
  EXPECT_EQ(latb.front(), -90.0);
  EXPECT_EQ(latb.back(), 90.0);
  const double w = 360.0 / IM;
  for (std::size_t i = 0; i < lon.size(); ++i) {
    EXPECT_EQ(text(lon[i], 8, 2), l.lon[i]) << "column " << i + 1;
    if (i > 0) {
      EXPECT_EQ(lonb[2 * i], lonb[2 * i - 1]) << "column " << i + 1 << " does not join";
    }
    EXPECT_NEAR(lonb[2 * i + 1] - lonb[2 * i], w, 1e-9);
    EXPECT_NEAR(lon[i], (lonb[2 * i] + lonb[2 * i + 1]) / 2, 1e-4);
  }
  EXPECT_NEAR(lonb.front(), offset * w - 180, 1e-9);
  EXPECT_NEAR(lonb.back() - lonb.front(), 360.0, 1e-9);
}

// The dumped values of var equal the values of the maps, in order, missing boxes as fill.
// Returns the number of missing boxes.
std::size_t check_values(const std::string& dump, const std::string& var,
                         const std::vector<Map>& maps) {
  const std::vector<std::string> items = dumped(dump, var);
  std::size_t n = 0;
  for (const Map& m : maps) n += m.values.size();
  EXPECT_EQ(items.size(), n) << var;
  if (items.size() != n) return 0;
  std::size_t at = 0, fills = 0;
  for (const Map& m : maps) {
    for (float v : m.values) {
      const std::string& it = items[at++];
      EXPECT_EQ(it == "_", v == kBad) << var << " value " << at << ": " << it;
      EXPECT_TRUE(same_bits(as_float(it, kBad), v))
          << var << " value " << at << ": " << it << " for " << v;
      fills += it == "_";
    }
  }
  return fills;
}

// One line of cdo infon.
struct Infon {
  std::string date, name;
  long miss = 0;
  double min = 0, mean = 0, max = 0;
};
std::vector<Infon> infon(const std::string& file) {
  std::vector<Infon> v;
  auto out = output_of("cdo -s infon " + file + " 2>/dev/null");
  EXPECT_TRUE(out) << "cdo infon failed on " << file;
  std::istringstream in(out.value_or(""));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string num, colon, date, time, c2, c3;
    double level = 0;
    long size = 0;
    Infon r;
    if (!(f >> num >> colon) || num == "-1") continue;
    f >> date >> time >> level >> size >> r.miss >> c2 >> r.min >> r.mean >> r.max >> c3 >> r.name;
    r.date = date + "T" + time;
    v.push_back(r);
  }
  return v;
}

// cdo's view of each map: its count of missing boxes, and its smallest, mean and largest value
// (to the five digits cdo prints).
void check_infon(const std::vector<Infon>& got, const std::vector<Map>& maps,
                 const std::vector<std::string>& names) {
  ASSERT_EQ(got.size(), maps.size());
  for (std::size_t k = 0; k < maps.size(); ++k) {
    long miss = 0, n = 0;
    double lo = 1e30, hi = -1e30, sum = 0;
    for (float v : maps[k].values) {
      if (v == kBad) {
        ++miss;
        continue;
      }
      ++n;
      lo = std::min(lo, static_cast<double>(v));
      hi = std::max(hi, static_cast<double>(v));
      sum += v;
    }
    SCOPED_TRACE(names[k]);
    EXPECT_EQ(got[k].name, names[k]);
    EXPECT_EQ(got[k].miss, miss);
    EXPECT_NEAR(got[k].min, lo, 1e-4 * std::fabs(lo) + 1e-6);
    EXPECT_NEAR(got[k].max, hi, 1e-4 * std::fabs(hi) + 1e-6);
    EXPECT_NEAR(got[k].mean, sum / static_cast<double>(n),
                1e-4 * std::fabs(sum / static_cast<double>(n)) + 1e-6);
  }
}

bool have_ncdump() { return have("ncdump"); }
bool have_cdo() { return have("cdo"); }

// The values of the k-th map of a stack (k from 0) in a dump: the items of the variable from
// map k on.
std::vector<Map> nth(const std::vector<Map>& maps, std::initializer_list<std::size_t> which) {
  std::vector<Map> v;
  for (std::size_t k : which) v.push_back(maps[k]);
  return v;
}

// cdo's warnings about a file, on a plain sinfon: none.
void expect_no_cdo_warning(const std::string& file) {
  auto out = output_of("cdo sinfon " + file + " 2>&1");
  ASSERT_TRUE(out) << "cdo sinfon failed on " << file;
  EXPECT_EQ(out->find("Warning"), std::string::npos) << *out;
}

// The record titles of a variable's record_title attribute, one per line.
std::vector<std::string> record_titles(const std::string& file, const std::string& var) {
  auto d = output_of("ncdump -h " + file);
  std::vector<std::string> v;
  if (!d) return v;
  const std::string key = "\t\t" + var + ":record_title = ";
  std::size_t at = d->find(key);
  if (at == std::string::npos) return v;
  at += key.size();
  // ncdump writes the text as quoted pieces, each line's ending "\n" inside its piece.
  std::string text;
  while (at < d->size() && (*d)[at] != ';') {
    if ((*d)[at] == '"') {
      const std::size_t e = d->find('"', at + 1);
      text += d->substr(at + 1, e - at - 1);
      at = e + 1;
    } else {
      ++at;
    }
  }
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find("\\n", from)) != std::string::npos; from = nl + 2)
    v.push_back(text.substr(from, nl - from));
  v.push_back(text.substr(from));
  return v;
}

// Days from 1 January 1970 to a date, by the standard library's calendar.
long long days(int y, int m, int d) {
  using namespace std::chrono;
  return sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}}
      .time_since_epoch()
      .count();
}

// The stacks of a run of five maps: one variable per statistic, the two maps of the broken
// trend in one; each stack on a time axis spanning its maps' years, with climatology bounds
// where a statistic over years of one period within each year is what the map holds.
TEST(ViewNetcdf, MultiMapRunReadsBackAsItsMapFile) {
  JobRun run(kMulti), one(kMultiListing);
  const std::string nc = run.file("maps.nc");
  const Result r =
      view({"--settings", run.file("settings.txt"), "--netcdf", nc, run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  ASSERT_EQ(maps.size(), 5u);
  if (!have_ncdump()) GTEST_SKIP() << "ncdump is not installed";

  const std::string dump = dump_of(nc);
  std::size_t fills = check_values(dump, "trend", nth(maps, {0})) +
                      check_values(dump, "broken_trend", nth(maps, {1, 2})) +
                      check_values(dump, "stdev", nth(maps, {3})) +
                      check_values(dump, "anomaly", nth(maps, {4}));
  EXPECT_GT(fills, 0u) << "the maps have no missing box to check";
  const struct {
    const char* var;
    std::vector<std::size_t> maps;
    const char* units;
    const char* cell;
  } kStacks[] = {
      {"trend", {0}, "K", "area: mean"},
      {"broken_trend", {1, 2}, "K/year", "area: mean"},
      {"stdev",
       {3},
       "K",
       "time_3: mean within years time_3: standard_deviation over years area: mean"},
      {"anomaly", {4}, "K", "time_4: mean within years time_4: mean over years area: mean"},
  };
  for (const auto& st : kStacks) {
    SCOPED_TRACE(st.var);
    const std::string v = st.var;
    EXPECT_NE(dump.find(v + ":units = \"" + st.units + "\" ;"), std::string::npos);
    EXPECT_NE(dump.find(v + ":cell_methods = \"" + st.cell + "\" ;"), std::string::npos);
    EXPECT_NE(dump.find(v + ":_FillValue = 9999.f ;"), std::string::npos);
    EXPECT_NE(dump.find(v + ":grid_mapping = \"crs\" ;"), std::string::npos);
    EXPECT_NE(dump.find(v + ":comment = "), std::string::npos);
    // The record titles as they are, all 80 characters.
    std::vector<std::string> want;
    for (std::size_t k : st.maps) want.push_back(maps[k].title);
    EXPECT_EQ(record_titles(nc, v), want);
  }
  // Readable titles from the tasks; period and years.
  for (const char* att :
       {"trend:long_name = \"Jun-Aug 1955-1990 change (linear trend), land and ocean\"",
        "trend:period = \"Jun-Aug\"", "trend:period_code = 15",
        "trend:percent_of_periods_required = 66", "broken_trend:break_year = 1972",
        "stdev:long_name = \"January 1951-1980 standard deviation, land and ocean\"",
        "anomaly:long_name = \"Dec-Feb 1961-1990 anomaly vs Dec 1951-Feb 1981, land and ocean\"",
        "anomaly:base_first_year = 1951", "anomaly:base_last_year = 1980",
        "anomaly:base_period_shift_months = 12", "anomaly:base_period_start = \"1951-12-01\"",
        "anomaly:base_period_end = \"1981-03-01\"", ":Conventions = \"CF-1.8\"",
        "time:bounds = \"time_bnds\"", "time_2:bounds = \"time_2_bnds\"",
        "time_3:climatology = \"climatology_3_bnds\"",
        "time_4:climatology = \"climatology_4_bnds\"",
        "crs:grid_mapping_name = \"latitude_longitude\""})
    EXPECT_NE(dump.find(std::string(att) + " ;"), std::string::npos) << att;
  EXPECT_NE(dump.find("float broken_trend(time_2, lat, lon)"), std::string::npos);
  // The spans, in days from the first day of each axis's reference year: June 1955 to August
  // 1990; 1955-1972 and 1973-1990; the Januaries of 1951-1980; the winters from December
  // 1960 to February 1990.
  const struct {
    const char* var;
    int y0;
    std::vector<long long> bounds;
  } kSpans[] = {
      {"time_bnds", 1955, {days(1955, 6, 1), days(1990, 9, 1)}},
      {"time_2_bnds",
       1955,
       {days(1955, 1, 1), days(1973, 1, 1), days(1973, 1, 1), days(1991, 1, 1)}},
      {"climatology_3_bnds", 1951, {days(1951, 1, 1), days(1980, 2, 1)}},
      {"climatology_4_bnds", 1960, {days(1960, 12, 1), days(1990, 3, 1)}},
  };
  for (const auto& sp : kSpans) {
    const std::vector<double> got = numbers(dump, sp.var);
    ASSERT_EQ(got.size(), sp.bounds.size()) << sp.var;
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_EQ(got[k], static_cast<double>(sp.bounds[k] - days(sp.y0, 1, 1)))
          << sp.var << " " << k;
  }
  check_coordinates(dump, listing_of(one.file("grid.txt"), 72, 37), 72, 37, 5.0, 0.5);

  if (!have_cdo()) GTEST_SKIP() << "cdo is not installed";
  expect_no_cdo_warning(nc);
  // cdo reads every map; it lists them by time step, so match them by name in turn.
  const std::vector<Infon> lines = infon(nc);
  const std::vector<std::string> names = {"trend", "broken_trend", "broken_trend", "stdev",
                                          "anomaly"};
  std::vector<Infon> ordered;
  std::vector<bool> used(lines.size(), false);
  for (const std::string& n : names)
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!used[i] && lines[i].name == n) {
        used[i] = true;
        ordered.push_back(lines[i]);
        break;
      }
  check_infon(ordered, maps, names);
}

// Twelve monthly trends of one run are one variable along time, one map per month.
TEST(ViewNetcdf, MapsOfOneStatisticAndUnitAreOneVariable) {
  std::string settings = "2 1 1955 1990 0 0 250.4 72 36 0 5\n";
  for (int m = 2; m <= 12; ++m) settings += "2 " + std::to_string(m) + " 1955 1990 0 0\n";
  JobRun run(settings);
  const std::string nc = run.file("trends.nc");
  const Result r =
      view({"--settings", run.file("settings.txt"), "--netcdf", nc, run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  ASSERT_EQ(maps.size(), 12u);
  if (!have_ncdump()) GTEST_SKIP() << "ncdump is not installed";
  const std::string dump = dump_of(nc);
  EXPECT_NE(dump.find("float trend(time, lat, lon)"), std::string::npos);
  EXPECT_NE(dump.find("time = UNLIMITED ; // (12 currently)"), std::string::npos);
  EXPECT_EQ(dump.find("time_2"), std::string::npos) << "a second stack";
  check_values(dump, "trend", maps);
  std::vector<std::string> titles;
  for (const Map& m : maps) titles.push_back(m.title);
  EXPECT_EQ(record_titles(nc, "trend"), titles);
  EXPECT_NE(dump.find("trend:records = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 ;"),
            std::string::npos);
  // Month m of 1955 to month m of 1990.
  const std::vector<double> b = numbers(dump, "time_bnds");
  ASSERT_EQ(b.size(), 24u);
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(b[2 * (m - 1)], static_cast<double>(days(1955, m, 1) - days(1955, 1, 1)));
    EXPECT_EQ(b[2 * (m - 1) + 1],
              static_cast<double>(days(m == 12 ? 1991 : 1990, m % 12 + 1, 1) - days(1955, 1, 1)));
  }
  // Each map's own period, one per line in the maps' order, and its code.
  EXPECT_NE(dump.find("trend:period = \"January\\n\",\n\t\t\t\"February\\n\","), std::string::npos);
  EXPECT_NE(dump.find("\t\t\t\"November\\n\",\n\t\t\t\"December\" ;"), std::string::npos);
  EXPECT_NE(dump.find("trend:period_code = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 ;"),
            std::string::npos);
  EXPECT_NE(dump.find("trend:months_per_period = 1 ;"), std::string::npos);
  if (!have_cdo()) GTEST_SKIP() << "cdo is not installed";
  expect_no_cdo_warning(nc);
  check_infon(infon(nc), maps, std::vector<std::string>(12, "trend"));
}

std::string timestamp(long long seconds) {
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds{seconds}};
  const sys_days dd = floor<std::chrono::days>(t);
  const year_month_day ymd{dd};
  const long long s = (t - dd).count();
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), s / 3600,
                s / 60 % 60, s % 60);
  return b;
}

TEST(ViewNetcdf, SeriesOfSeasonsIsATimeSeriesFromDecemberOfTheYearBefore) {
  JobRun run(kSeries), one(kSeriesListing);
  const std::string nc = run.file("series.nc");
  const Result r =
      view({"--settings", run.file("settings.txt"), "--netcdf", nc, run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  ASSERT_EQ(maps.size(), 12u);
  // Season s (0 winter .. 3 autumn) of year y runs from month 12 + 3s of year y - 1 for three
  // months.
  std::vector<std::string> start, end, middle;
  for (int k = 0; k < 12; ++k) {
    const int y = 1960 + k / 4, s = k % 4;
    const int m0 = 12 + 3 * s, m1 = m0 + 3;  // months counted from January of y - 1
    const long long a = days(y - 1 + (m0 - 1) / 12, (m0 - 1) % 12 + 1, 1);
    const long long b = days(y - 1 + (m1 - 1) / 12, (m1 - 1) % 12 + 1, 1);
    start.push_back(timestamp(a * 86400).substr(0, 10));
    end.push_back(timestamp(b * 86400).substr(0, 10));
    middle.push_back(timestamp((a + b) * 86400 / 2));
  }
  EXPECT_EQ(start[0], "1959-12-01");
  if (!have_ncdump()) GTEST_SKIP() << "ncdump is not installed";

  const std::string dump = dump_of(nc);
  EXPECT_GT(check_values(dump, "anomaly", maps), 0u);
  std::vector<std::string> titles;
  for (const Map& m : maps) titles.push_back(m.title);
  EXPECT_EQ(record_titles(nc, "anomaly"), titles);
  EXPECT_NE(dump.find("anomaly:cell_methods = \"time: mean area: mean\" ;"), std::string::npos);
  EXPECT_NE(dump.find("anomaly:long_name = \"Anomaly vs 1951-1980, land and ocean; the period "
                      "and years of each map in its time bounds\" ;"),
            std::string::npos);
  check_coordinates(dump, listing_of(one.file("grid.txt"), 72, 36), 72, 36, 5.0, 0.0);

  const std::vector<std::string> bounds = dumped(dump_of(nc, "-t -v time_bnds"), "time_bnds");
  ASSERT_EQ(bounds.size(), 24u);
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(bounds[2 * k], start[k]) << "map " << k + 1;
    EXPECT_EQ(bounds[2 * k + 1], end[k]) << "map " << k + 1;
  }

  if (!have_cdo()) GTEST_SKIP() << "cdo is not installed";
  expect_no_cdo_warning(nc);
  auto stamps = output_of("cdo -s showtimestamp " + nc + " 2>/dev/null");
  ASSERT_TRUE(stamps);
  std::istringstream in(*stamps);
  std::vector<std::string> got;
  for (std::string s; in >> s;) got.push_back(s);
  EXPECT_EQ(got, middle);
  const std::vector<Infon> lines = infon(nc);
  check_infon(lines, maps, std::vector<std::string>(12, "anomaly"));
  for (std::size_t k = 0; k < lines.size() && k < middle.size(); ++k)
    EXPECT_EQ(lines[k].date, middle[k]);
}

TEST(ViewNetcdf, WithoutSettingsTheMapsAreRecordsOfOneVariable) {
  JobRun run(kMulti), one(kMultiListing);
  const std::string nc = run.file("records.nc");
  const Result r = view({"--grid", "72x37", "--dlat", "5", "--offset", "0.5", "--units", "degC",
                         "--netcdf", nc, run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  if (!have_ncdump()) GTEST_SKIP() << "ncdump is not installed";
  const std::string dump = dump_of(nc);
  EXPECT_GT(check_values(dump, "map", maps), 0u);
  EXPECT_EQ(dumped(dump, "record"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  std::vector<std::string> titles;
  for (const Map& m : maps) titles.push_back(m.title);
  EXPECT_EQ(record_titles(nc, "map"), titles);
  EXPECT_NE(dump.find("map:units = \"degC\" ;"), std::string::npos);
  EXPECT_NE(dump.find("map:cell_methods = \"area: mean\" ;"), std::string::npos);
  check_coordinates(dump, listing_of(one.file("grid.txt"), 72, 37), 72, 37, 5.0, 0.5);
  if (!have_cdo()) GTEST_SKIP() << "cdo is not installed";
  expect_no_cdo_warning(nc);
  check_infon(infon(nc), maps, std::vector<std::string>(5, "map"));
}

// The Python of Debian's python3-xarray, whatever python3 comes first on the path.
constexpr char kPython[] = "/usr/bin/python3";

bool have_xarray() {
  return std::system((std::string(kPython) + " -c 'import xarray' >/dev/null 2>&1").c_str()) == 0;
}

// xarray opens the files of a run of five maps (compressed NetCDF-4, a name and a standard name
// of the user's) and of a series: every time decodes to a date, the record titles are text
// (str), every map variable has its cell_methods and grid_mapping.
TEST(ViewNetcdf, XarrayReadsTimesTitlesAndCellMethods) {
  if (!have_xarray()) GTEST_SKIP() << "python3-xarray is not installed";
  JobRun run(kMulti), series(kSeries);
  const std::string multi = run.file("maps.nc"), ser = series.file("series.nc");
  Result r = view({"--settings", run.file("settings.txt"), "--deflate", "1", "--standard-name",
                   "air_temperature", "--long-name", "Surface temperature", "--netcdf", multi,
                   run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = view({"--settings", series.file("settings.txt"), "--netcdf", ser, series.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string script = R"(
import sys, numpy, xarray
for path in sys.argv[1:]:
    d = xarray.open_dataset(path)
    maps = [v for v in d.data_vars if d[v].ndim == 3]
    print(path, len(maps))
    for v in maps:
        a = d[v]
        t = a[a.dims[0]]
        assert numpy.issubdtype(t.dtype, numpy.datetime64), (v, t.dtype)
        assert isinstance(a.attrs["record_title"], str), (v, type(a.attrs["record_title"]))
        assert len(a.attrs["record_title"].split("\n")) == a.shape[0], v
        assert a.attrs["cell_methods"].endswith("area: mean"), v
        assert a.attrs["grid_mapping"] == "crs", v
        print(v, a.shape[0], t.values[0].astype("datetime64[D]"), a.attrs.get("standard_name"), a.attrs["long_name"])
)";
  const std::string py = run.file("check.py");
  eqmap::testkit::write_file(py, script);
  auto out = output_of(std::string(kPython) + " " + py + " " + multi + " " + ser + " 2>&1");
  ASSERT_TRUE(out) << "xarray refused the files";
  // The middle of each map's span, or of its later middle period where the span's middle falls
  // between two: the summer of 1973 of June 1955 to August 1990, the years 1955-1972 and
  // 1973-1990, January 1966 of the Januaries 1951-1980, the winter of 1976 (December 1975 to
  // February 1976) of the winters 1961-1990, the first winter of the series.
  for (const char* line :
       {"trend 1 1973-07-17 air_temperature Surface temperature",
        "broken_trend 2 1964-01-01 air_temperature Surface temperature",
        "stdev 1 1966-01-16 air_temperature Surface temperature",
        "anomaly 1 1976-01-15 air_temperature Surface temperature", "anomaly 12 1960-01-15 None"})
    EXPECT_NE(out->find(line), std::string::npos) << line << "\n" << *out;
  if (!have_ncdump()) return;
  EXPECT_EQ(output_of("ncdump -k " + multi).value_or(""), "netCDF-4\n");
  EXPECT_EQ(output_of("ncdump -k " + ser).value_or(""), "64-bit offset\n");
}

// GDAL reads the grid mapping as WGS 84 and makes a GeoTIFF whose geotransform is the box
// edges: the west edge of column 1 (offset column widths east of the date line), the north
// edge 90, the column width and the row height.
TEST(ViewNetcdf, GdalPlacesTheMapsByTheBoxEdges) {
  if (!have("gdalsrsinfo") || !have("gdal_translate") || !have("gdalinfo"))
    GTEST_SKIP() << "gdal-bin is not installed";
  JobRun run("1 17 1960 1990 0 0 250.4 72 36 0.5 5\n");
  const std::string nc = run.file("map.nc"), tif = run.file("map.tif");
  const Result r =
      view({"--settings", run.file("settings.txt"), "--netcdf", nc, run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string sub = "NETCDF:\"" + nc + "\":anomaly";
  auto srs = output_of("gdalsrsinfo -o wkt1 '" + sub + "' 2>&1");
  ASSERT_TRUE(srs);
  EXPECT_NE(srs->find("GEOGCS[\"WGS 84\""), std::string::npos) << *srs;
  EXPECT_NE(srs->find("AUTHORITY[\"EPSG\",\"4326\"]"), std::string::npos) << *srs;
  ASSERT_TRUE(output_of("gdal_translate -q -of GTiff '" + sub + "' " + tif + " 2>&1"));
  auto info = output_of("gdalinfo " + tif);
  ASSERT_TRUE(info);
  // Columns of 5 degrees from -177.5; rows of 5 degrees from 90 southward.
  EXPECT_NE(info->find("Origin = (-177.500000000000000,90.000000000000000)"), std::string::npos)
      << *info;
  EXPECT_NE(info->find("Pixel Size = (5.000000000000000,-5.000000000000000)"), std::string::npos)
      << *info;
  EXPECT_NE(info->find("Size is 72, 36"), std::string::npos) << *info;
  EXPECT_NE(info->find("ID[\"EPSG\",4326]"), std::string::npos) << *info;
}

// The history begins with the time it was written, in UTC, then the command line.
TEST(ViewNetcdf, HistoryHasAUtcStampBeforeTheCommandLine) {
  EXPECT_EQ(history_line(0, "eqmap-view x"), "Thu Jan 01 00:00:00 1970: eqmap-view x");
  // 2024-02-29 23:59:59 UTC
  EXPECT_EQ(history_line(days(2024, 2, 29) * 86400 + 86399, "c"), "Thu Feb 29 23:59:59 2024: c");
  JobRun run("1 17 1960 1990 0 0 250.4 72 36 0 5\n");
  const long long before = static_cast<long long>(std::time(nullptr));
  const Result r = view(
      {"--settings", run.file("settings.txt"), "--netcdf", run.file("m.nc"), run.file("out_data")});
  const long long after = static_cast<long long>(std::time(nullptr));
  ASSERT_EQ(r.status, 0) << r.err;
  if (!have_ncdump()) GTEST_SKIP() << "ncdump is not installed";
  const std::string dump = dump_of(run.file("m.nc"));
  const std::string cmd = "eqmap-view --settings " + run.file("settings.txt") + " --netcdf " +
                          run.file("m.nc") + " " + run.file("out_data");
  bool found = false;
  for (long long t = before; t <= after; ++t)
    found =
        found || dump.find(":history = \"" + history_line(t, cmd) + "\" ;") != std::string::npos;
  EXPECT_TRUE(found) << dump.substr(dump.find(":history"), 200);
}

// --deflate writes NetCDF-4 with compressed maps: the same values in a smaller file.
TEST(ViewNetcdf, DeflateWritesTheSameMapsSmaller) {
  JobRun run("0 1 1960 1969 0 0 250.4 144 72 0 2.5\n");
  const Result a = view(
      {"--settings", run.file("settings.txt"), "--netcdf", run.file("a.nc"), run.file("out_data")});
  const Result b = view({"--settings", run.file("settings.txt"), "--deflate", "1", "--netcdf",
                         run.file("b.nc"), run.file("out_data")});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const auto sa = std::filesystem::file_size(run.file("a.nc"));
  const auto sb = std::filesystem::file_size(run.file("b.nc"));
  EXPECT_LT(sb, sa);
  if (!have_ncdump()) GTEST_SKIP() << "ncdump is not installed";
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  ASSERT_EQ(maps.size(), 120u);
  check_values(dump_of(run.file("b.nc")), "anomaly", maps);
  EXPECT_NE(
      output_of("ncdump -hs " + run.file("b.nc")).value_or("").find("anomaly:_DeflateLevel = 1 ;"),
      std::string::npos);
}

// Land series that warm by exactly 0.02 K a year (0.02 / 12 K a month, the same in every
// month): the broken trends of the annual means and of every month have slopes of 0.02 K a
// year on both sides of the break, whatever their unit says, and udunits2 converts that unit to
// K/year by the factor that makes them so.
TEST(ViewNetcdf, BrokenTrendSlopesAreInTheirUnit) {
  if (!have_ncdump() || !have("udunits2")) GTEST_SKIP() << "ncdump or udunits2 is missing";
  TempDir d;
  const int y0 = 1950, years = 41;
  const SeriesHeader h = make_header(y0, 12 * years, 9999, 1200, "linear land", 12 * years);
  std::vector<SubboxSeries> recs;
  for (const Bounds& b : subbox_bounds()) {
    SubboxSeries r{b.lat1, b.lat2, b.lon1, b.lon2, 0, {}};
    for (int m = 0; m < 12 * years; ++m)
      r.values.push_back(static_cast<float>(0.02 * (m / 12.0) + 10.0));
    recs.push_back(std::move(r));
  }
  write_series_file(d.file("TS_DATA"), h, recs, 12 * years);
  // Land only (rlnd above the title's 1200 km): no ocean file.
  const std::string settings = "4 17 1950 1990 0 1970 1500 72 36 0 5\n4 19 1950 1990 0 1970\n";
  eqmap::testkit::write_file(d.file("settings.txt"), settings);
  const auto job = eqmap::testkit::run_in(d.path(), settings);
  ASSERT_EQ(job.status, 0) << job.err;
  const Result r =
      view({"--settings", d.file("settings.txt"), "--netcdf", d.file("b.nc"), d.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dump = dump_of(d.file("b.nc"));
  for (const char* var : {"broken_trend_1", "broken_trend_2"}) {
    SCOPED_TRACE(var);
    const std::string key = std::string(var) + ":units = \"";
    const std::size_t at = dump.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string unit =
        dump.substr(at + key.size(), dump.find('"', at + key.size()) - at - key.size());
    auto conv = output_of("udunits2 -H '" + unit + "' -W 'K/year' 2>&1");
    ASSERT_TRUE(conv);
    const std::string head = "1 " + unit + " = ";
    ASSERT_NE(conv->find(head), std::string::npos) << *conv;
    const double factor = std::strtod(conv->c_str() + conv->find(head) + head.size(), nullptr);
    const std::vector<std::string> items = dumped(dump, var);
    ASSERT_EQ(items.size(), 2u * 72 * 36);
    long n = 0;
    for (const std::string& it : items) {
      if (it == "_") continue;
      ++n;
      EXPECT_NEAR(std::strtod(it.c_str(), nullptr) * factor, 0.02, 2e-6) << unit << " " << it;
    }
    EXPECT_EQ(n, 2L * 72 * 36) << "every box has a slope";
  }
}

}  // namespace
}  // namespace eqmap::view
