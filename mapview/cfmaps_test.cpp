// The CF description of a mixed set of maps against what the conventions and WGS 84 say, each
// value written down here from them: the coordinates and their bounds, the grid mapping, and
// the stacks (maps of one statistic, unit and attributes, each later than the one before).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "eqmap/cf.h"

namespace eqmap {
namespace {

// Days from 1 January 1970 to a date, by the standard library's calendar (proleptic
// Gregorian).
double days(int y, int m, int d) {
  using namespace std::chrono;
  return static_cast<double>(
      sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}}
          .time_since_epoch()
          .count());
}

const CfVariable* var(const CfDataset& d, const std::string& name) {
  for (const CfVariable& v : d.variables)
    if (v.name == name) return &v;
  return nullptr;
}

const CfValue* att(const CfVariable& v, const std::string& name) {
  for (const CfAttribute& a : v.attributes)
    if (a.name == name) return &a.value;
  return nullptr;
}

std::string text(const CfVariable& v, const std::string& name) {
  const CfValue* a = att(v, name);
  const std::string* s = a ? std::get_if<std::string>(a) : nullptr;
  return s ? *s : "(no text attribute " + name + ")";
}

double number(const CfVariable& v, const std::string& name) {
  const CfValue* a = att(v, name);
  if (!a) return -1e300;
  return std::visit(
      [](const auto& x) -> double {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<int>>)
          return -1e300;
        else return static_cast<double>(x);
      },
      *a);
}

// An annual map (January to December) of statistic st over y1..y2.
MapInfo annual(Statistic st, int y1, int y2) {
  MapInfo m;
  m.stat = st;
  m.code = m.period = 17;
  m.months = m.step_months = 12;
  m.first_year = y1;
  m.last_year = y2;
  m.base_first = 1951;
  m.base_last = 1980;
  m.percent = 66;
  return m;
}

MapInfo broken(int y1, int y2, int break_year, bool after) {
  MapInfo m = annual(Statistic::kBrokenTrend, after ? break_year + 1 : y1, after ? y2 : break_year);
  m.after_break = after;
  m.break_year = break_year;
  return m;
}

// Seven maps on a grid of 4 x 3 boxes whose interior row is 45 degrees high: two broken trends
// of 1950-2010, broken after 1975 and after 1990 (two maps each), an anomaly of 1970-1980, and
// then the same anomaly of 1990-2010 twice.
MapSetInfo mixed_set() {
  MapSetInfo s;
  s.grid = Grid{4, 3, 0, 45, false};
  s.bad = 9999;
  s.described = true;
  s.infos = {broken(1950, 2010, 1975, false),         broken(1950, 2010, 1975, true),
             broken(1950, 2010, 1990, false),         broken(1950, 2010, 1990, true),
             annual(Statistic::kAnomaly, 1970, 1980), annual(Statistic::kAnomaly, 1990, 2010),
             annual(Statistic::kAnomaly, 1990, 2010)};
  s.slots = s.infos.size();
  for (std::size_t k = 0; k < s.infos.size(); ++k)
    s.titles.push_back(std::string(30, '_') + "BLEND(^S^o^N^C) map " + std::to_string(k + 1) +
                       std::string(29, ' '));
  return s;
}

TEST(CfDataset, CoordinatesAndGridMappingAreThoseOfTheConventionsAndWgs84) {
  const CfDataset d = cf_dataset(mixed_set(), CfText{});
  const CfVariable *lat = var(d, "lat"), *lon = var(d, "lon"), *crs = var(d, "crs");
  ASSERT_TRUE(lat && lon && crs);
  EXPECT_EQ(text(*lat, "standard_name"), "latitude");
  EXPECT_EQ(text(*lat, "units"), "degrees_north");
  EXPECT_EQ(text(*lat, "axis"), "Y");
  EXPECT_EQ(text(*lon, "standard_name"), "longitude");
  EXPECT_EQ(text(*lon, "units"), "degrees_east");
  EXPECT_EQ(text(*lon, "axis"), "X");
  const CfVariable* latb = var(d, text(*lat, "bounds"));
  const CfVariable* lonb = var(d, text(*lon, "bounds"));
  ASSERT_TRUE(latb && lonb);
  // Polar rows of (180 - 45) / 2 = 67.5 degrees; four columns of 90 from the date line.
  EXPECT_EQ(latb->values, (std::vector<double>{-90, -22.5, -22.5, 22.5, 22.5, 90}));
  EXPECT_EQ(lonb->values, (std::vector<double>{-180, -90, -90, 0, 0, 90, 90, 180}));
  // The WGS 84 ellipsoid: semi-major axis 6378137 m, inverse flattening 298.257223563.
  EXPECT_EQ(text(*crs, "grid_mapping_name"), "latitude_longitude");
  EXPECT_EQ(number(*crs, "semi_major_axis"), 6378137.0);
  EXPECT_EQ(number(*crs, "inverse_flattening"), 298.257223563);
  EXPECT_EQ(number(*crs, "longitude_of_prime_meridian"), 0.0);
  EXPECT_NE(text(*crs, "crs_wkt").find("SPHEROID[\"WGS 84\",6378137,298.257223563"),
            std::string::npos);
  ASSERT_FALSE(d.attributes.empty());
  EXPECT_EQ(d.attributes[0].name, "Conventions");
  EXPECT_EQ(std::get<std::string>(d.attributes[0].value), "CF-1.8");
}

// Each stack holds maps whose every attribute is the same, each later than the one before:
// the broken trends of two break years are two variables, and the second of two maps of the
// same time starts a stack of its own: a map must be later than the last map of its stack, not
// only than the first (1990-2010 follows 1970-1980, a second 1990-2010 does not). Each stack's
// time runs from January 1 of its first map's year, in days, every map's bounds from the first
// day of its years to the first day after.
TEST(CfDataset, StacksHoldMapsOfTheSameAttributesEachLaterThanTheOneBefore) {
  const MapSetInfo set = mixed_set();
  const CfDataset d = cf_dataset(set, CfText{});
  const struct {
    const char* name;
    std::vector<std::size_t> maps;
    const char* units;
    int break_year;  // 0: none
    std::vector<double> bounds;
  } kStacks[] = {
      {"broken_trend_1",
       {0, 1},
       "K/year",
       1975,
       {days(1950, 1, 1), days(1976, 1, 1), days(1976, 1, 1), days(2011, 1, 1)}},
      {"broken_trend_2",
       {2, 3},
       "K/year",
       1990,
       {days(1950, 1, 1), days(1991, 1, 1), days(1991, 1, 1), days(2011, 1, 1)}},
      {"anomaly_1",
       {4, 5},
       "K",
       0,
       {days(1970, 1, 1), days(1981, 1, 1), days(1990, 1, 1), days(2011, 1, 1)}},
      {"anomaly_2", {6}, "K", 0, {days(1990, 1, 1), days(2011, 1, 1)}},
  };
  std::size_t map_vars = 0;
  for (const CfVariable& v : d.variables) map_vars += v.maps.empty() ? 0 : 1;
  EXPECT_EQ(map_vars, std::size(kStacks));
  for (const auto& st : kStacks) {
    SCOPED_TRACE(st.name);
    const CfVariable* v = var(d, st.name);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->maps, st.maps);
    EXPECT_EQ(text(*v, "units"), st.units);
    EXPECT_EQ(text(*v, "grid_mapping"), "crs");
    EXPECT_EQ(number(*v, "_FillValue"), 9999.0);
    if (st.break_year) {
      EXPECT_EQ(number(*v, "break_year"), st.break_year);
    }
    // The time coordinate is the variable's first dimension.
    ASSERT_EQ(v->dims.size(), 3u);
    const CfDimension& dim = d.dimensions[v->dims[0]];
    EXPECT_EQ(dim.length, st.maps.size());
    const CfVariable* t = var(d, dim.name);
    ASSERT_TRUE(t);
    EXPECT_EQ(text(*t, "standard_name"), "time");
    EXPECT_EQ(text(*t, "calendar"), "proleptic_gregorian");
    const int y0 = set.infos[st.maps[0]].first_year;
    EXPECT_EQ(text(*t, "units"), "days since " + std::to_string(y0) + "-01-01 00:00:00");
    const CfVariable* b = var(d, att(*t, "bounds") ? text(*t, "bounds") : text(*t, "climatology"));
    ASSERT_TRUE(b);
    std::vector<double> want;
    for (double x : st.bounds) want.push_back(x - days(y0, 1, 1));
    EXPECT_EQ(b->values, want);
    ASSERT_EQ(t->values.size(), st.maps.size());
    for (std::size_t k = 0; k < t->values.size(); ++k) {
      EXPECT_GT(t->values[k], want[2 * k]) << k;
      EXPECT_LT(t->values[k], want[2 * k + 1]) << k;
      if (k > 0) {
        EXPECT_GT(t->values[k], t->values[k - 1]) << k;
      }
    }
  }
}

}  // namespace
}  // namespace eqmap
