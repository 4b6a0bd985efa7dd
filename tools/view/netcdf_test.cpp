// NetCDF files of real runs read back by ncdump and cdo: every value, missing box, coordinate
// and bound equals out_data's and grid.txt's, the bounds join around the globe, and a series of
// seasons has a time axis whose winters begin in December of the year before.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/fixfmt.h"
#include "tools/view/viewkit.h"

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

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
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
    long level = 0, size = 0;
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

TEST(ViewNetcdf, MultiMapRunReadsBackAsItsMapFile) {
  JobRun run(kMulti), one(kMultiListing);
  const std::string nc = run.file("maps.nc");
  const Result r =
      view({"--settings", run.file("settings.txt"), "--netcdf", nc, run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  ASSERT_EQ(maps.size(), 5u);
  const std::vector<std::string> names = {"trend_1", "broken_trend_2", "broken_trend_3", "stdev_4",
                                          "anomaly_5"};
  if (!have_ncdump()) GTEST_SKIP() << "ncdump is not installed";

  const std::string dump = dump_of(nc);
  std::size_t fills = 0;
  for (std::size_t k = 0; k < maps.size(); ++k) {
    fills += check_values(dump, names[k], {maps[k]});
    EXPECT_NE(dump.find(names[k] + ":long_name = \"" + trimmed(maps[k].title) + "\" ;"),
              std::string::npos)
        << names[k];
    EXPECT_NE(dump.find(names[k] + ":_FillValue = 9999.f ;"), std::string::npos);
    EXPECT_NE(dump.find(names[k] + ":units = \"K\" ;"), std::string::npos);
  }
  // Period and years: the trend of June to August 1955-1990; the broken trend before and
  // after its break year 1972; the standard deviation of January 1951-1980; the anomaly of
  // the winters, whose first base winter begins in December 1951.
  for (const char* att :
       {"trend_1:period = \"Jun-Aug\"", "trend_1:period_code = 15", "trend_1:first_year = 1955",
        "trend_1:last_year = 1990", "broken_trend_2:first_year = 1955",
        "broken_trend_2:last_year = 1972", "broken_trend_2:break_year = 1972",
        "broken_trend_3:first_year = 1973", "broken_trend_3:last_year = 1990",
        "stdev_4:period = \"January\"", "stdev_4:first_year = 1951", "stdev_4:last_year = 1980",
        "anomaly_5:period = \"Dec-Feb\"", "anomaly_5:base_first_year = 1951",
        "anomaly_5:base_last_year = 1980", "anomaly_5:base_start = \"1951-12\"",
        ":Conventions = \"CF-1.8\""})
    EXPECT_NE(dump.find(std::string(att) + " ;"), std::string::npos) << att;
  EXPECT_GT(fills, 0u) << "the maps have no missing box to check";
  check_coordinates(dump, listing_of(one.file("grid.txt"), 72, 37), 72, 37, 5.0, 0.5);

  if (!have_cdo()) GTEST_SKIP() << "cdo is not installed";
  check_infon(infon(nc), maps, names);
}

// Days from 1 January 1970 to a date, by the standard library's calendar.
long long days(int y, int m, int d) {
  using namespace std::chrono;
  return sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}}
      .time_since_epoch()
      .count();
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
  const std::vector<std::string> titles = dumped(dump, "title");
  ASSERT_EQ(titles.size(), maps.size());
  for (std::size_t k = 0; k < maps.size(); ++k)
    EXPECT_EQ(trimmed(titles[k]), trimmed(maps[k].title));
  check_coordinates(dump, listing_of(one.file("grid.txt"), 72, 36), 72, 36, 5.0, 0.0);

  const std::vector<std::string> bounds = dumped(dump_of(nc, "-t -v time_bnds"), "time_bnds");
  ASSERT_EQ(bounds.size(), 24u);
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(bounds[2 * k], start[k]) << "map " << k + 1;
    EXPECT_EQ(bounds[2 * k + 1], end[k]) << "map " << k + 1;
  }

  if (!have_cdo()) GTEST_SKIP() << "cdo is not installed";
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
  const std::vector<std::string> titles = dumped(dump, "title");
  ASSERT_EQ(titles.size(), maps.size());
  for (std::size_t k = 0; k < maps.size(); ++k)
    EXPECT_EQ(trimmed(titles[k]), trimmed(maps[k].title));
  EXPECT_NE(dump.find("map:units = \"degC\" ;"), std::string::npos);
  check_coordinates(dump, listing_of(one.file("grid.txt"), 72, 37), 72, 37, 5.0, 0.5);
  if (!have_cdo()) GTEST_SKIP() << "cdo is not installed";
  check_infon(infon(nc), maps, std::vector<std::string>(5, "map"));
}

}  // namespace
}  // namespace eqmap::view
