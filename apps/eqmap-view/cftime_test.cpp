// The maps' time metadata over mixed runs, as xarray and cdo decode the files: every map
// variable's cell_methods names its own time dimension (CF: the name before the colon is a
// dimension of the variable); every map's time lies in its period's months (the middle of its
// years, or, where that falls between two of its periods, the middle of the later of its two
// middle periods); every map's period and code are its own, and the comment of a variable is
// true of each of its maps. The expected names, methods and dates are written down here from
// the settings, the CF conventions and the calendar.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/eqmap-view/viewrun.h"
#include "testing/testkit.h"

namespace eqmap::view {
namespace {

using namespace testkit;

// The Python of Debian's python3-xarray, whatever python3 comes first on the path.
constexpr char kPython[] = "/usr/bin/python3";

bool have_xarray() {
  return std::system((std::string(kPython) + " -c 'import xarray' >/dev/null 2>&1").c_str()) == 0;
}

long long days(int y, int m) {
  using namespace std::chrono;
  if (m > 12) {
    ++y;
    m -= 12;
  }
  return sys_days{year{y} / month{static_cast<unsigned>(m)} / day{1}}.time_since_epoch().count();
}

// The middle of the months from y1-m1 to before y2-m2 (m2 may be 13 and more: months of the
// next year), as "YYYY-MM-DDTHH:MM:SS".
std::string middle(int y1, int m1, int y2, int m2) {
  using namespace std::chrono;
  const long long half_days = days(y1, m1) + days(y2, m2);  // twice the middle, in days
  const sys_seconds t{seconds{half_days * 43200}};
  const sys_days d = floor<std::chrono::days>(t);
  const year_month_day ymd{d};
  const long long s = (t - d).count();
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), s / 3600,
                s / 60 % 60, s % 60);
  return b;
}

// One map of a variable: its period (name, code as the settings give it, 0 when the series
// made it, and its months: the first, 1-12, and their number) and its time.
struct MapWant {
  std::string period;
  int code;
  int first_month, months;
  std::string time;
};

struct VarWant {
  std::string var, dim, cell;
  std::vector<MapWant> maps;
  std::vector<std::string> comment_has = {}, comment_lacks = {};
};

// A map variable as xarray reads it.
struct VarGot {
  std::string dim, cell, comment;
  std::vector<std::string> periods, codes, times;
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> v;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) v.push_back(item);
  return v;
}

// Every map variable of the file as xarray decodes it.
std::map<std::string, VarGot> read_with_xarray(const std::string& nc, const std::string& dir) {
  const std::string script = R"(
import sys, numpy, xarray
d = xarray.open_dataset(sys.argv[1])
for v in d.data_vars:
    a = d[v]
    if a.ndim != 3:
        continue
    t = a[a.dims[0]]
    print("VAR", v, a.dims[0])
    print("CELL", a.attrs["cell_methods"])
    print("COMMENT", a.attrs["comment"])
    print("PERIOD", a.attrs["period"].replace("\n", "|"))
    print("CODE", ",".join(str(int(c)) for c in numpy.atleast_1d(a.attrs["period_code"])))
    print("TIME", " ".join(str(numpy.datetime64(x, "s")) for x in t.values))
)";
  eqmap::testkit::write_file(dir + "/read.py", script);
  std::map<std::string, VarGot> vars;
  const auto out = output_of(std::string(kPython) + " " + dir + "/read.py " + nc + " 2>&1");
  EXPECT_TRUE(out) << "xarray could not read " << nc;
  if (!out) return vars;
  VarGot* v = nullptr;
  for (const std::string& line : split(*out, '\n')) {
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank), rest = line.substr(blank + 1);
    if (key == "VAR") {
      const std::vector<std::string> w = split(rest, ' ');
      v = &vars[w[0]];
      v->dim = w[1];
    } else if (v && key == "CELL") {
      v->cell = rest;
    } else if (v && key == "COMMENT") {
      v->comment = rest;
    } else if (v && key == "PERIOD") {
      v->periods = split(rest, '|');
    } else if (v && key == "CODE") {
      v->codes = split(rest, ',');
    } else if (v && key == "TIME") {
      v->times = split(rest, ' ');
    }
  }
  return vars;
}

void check(const std::map<std::string, VarGot>& got, const std::vector<VarWant>& want) {
  EXPECT_EQ(got.size(), want.size());
  for (const VarWant& w : want) {
    SCOPED_TRACE(w.var);
    const auto it = got.find(w.var);
    ASSERT_NE(it, got.end());
    const VarGot& g = it->second;
    EXPECT_EQ(g.dim, w.dim);
    EXPECT_EQ(g.cell, w.cell);
    ASSERT_EQ(g.times.size(), w.maps.size());
    bool same = true;
    for (const MapWant& m : w.maps) same = same && m.period == w.maps[0].period;
    // One period for all, or each map's own in turn.
    ASSERT_EQ(g.periods.size(), same ? 1u : w.maps.size());
    ASSERT_EQ(g.codes.size(), same ? 1u : w.maps.size());
    for (std::size_t k = 0; k < w.maps.size(); ++k) {
      const MapWant& m = w.maps[k];
      SCOPED_TRACE("map " + std::to_string(k + 1));
      EXPECT_EQ(g.times[k], m.time);
      // The time's month is one of the period's.
      const int month = std::stoi(g.times[k].substr(5, 2));
      EXPECT_LT((month - m.first_month + 12) % 12, m.months) << g.times[k];
      EXPECT_EQ(g.periods[same ? 0 : k], m.period);
      if (m.code != 0) {
        EXPECT_EQ(g.codes[same ? 0 : k], std::to_string(m.code));
      }
    }
    for (const std::string& s : w.comment_has)
      EXPECT_NE(g.comment.find(s), std::string::npos) << s << "\n" << g.comment;
    for (const std::string& s : w.comment_lacks)
      EXPECT_EQ(g.comment.find(s), std::string::npos) << s << "\n" << g.comment;
  }
}

// The months of cdo's time axis, as cdo showmon lists them: the month of each step, one for a
// run of steps in the same month.
std::vector<int> cdo_months(const std::string& nc) {
  std::vector<int> v;
  const auto out = output_of("cdo -s showmon " + nc + " 2>/dev/null");
  EXPECT_TRUE(out) << "cdo showmon failed on " << nc;
  std::istringstream in(out.value_or(""));
  for (int m; in >> m;) v.push_back(m);
  return v;
}

std::string view_netcdf(const JobRun& run, const std::string& name, bool deflate = false) {
  const std::string nc = run.file(name);
  std::vector<std::string> args = {"--settings", run.file("settings.txt")};
  if (deflate) args.insert(args.end(), {"--deflate", "1"});
  args.insert(args.end(), {"--netcdf", nc, run.file("out_data")});
  const Result r = view(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return nc;
}

const char* const kMonth[12] = {"January",   "February", "March",    "April",
                                "May",       "June",     "July",     "August",
                                "September", "October",  "November", "December"};

struct Case {
  const char* what;
  std::string settings;
  std::vector<VarWant> want;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  const std::string annual = "Annual (Jan-Dec)";
  // Five stacks: a summer trend of 36 years (its middle between the summers of 1972 and 1973),
  // a broken trend (two maps of whole years), a January deviation and a winter anomaly of 30
  // years (their middles in July), and three monthly anomalies of 1961.
  c.push_back({"several stacks",
               std::string(kMulti) + "1 1 1961 1961 0 0\n1 2 1961 1961 0 0\n1 3 1961 1961 0 0\n",
               {{"trend", "time", "area: mean", {{"Jun-Aug", 15, 6, 3, middle(1973, 6, 1973, 9)}}},
                {"broken_trend",
                 "time_2",
                 "area: mean",
                 {{annual, 17, 1, 12, middle(1955, 1, 1973, 1)},
                  {annual, 17, 1, 12, middle(1973, 1, 1991, 1)}}},
                {"stdev",
                 "time_3",
                 "time_3: mean within years time_3: standard_deviation over years area: mean",
                 {{"January", 1, 1, 1, middle(1966, 1, 1966, 2)}}},
                {"anomaly_1",
                 "time_4",
                 "time_4: mean within years time_4: mean over years area: mean",
                 {{"Dec-Feb", 13, 12, 3, middle(1975, 12, 1976, 3)}},
                 {"of 1961-1990,", "Dec 1951-Feb 1981"}},
                {"anomaly_2",
                 "time_5",
                 "time_5: mean area: mean",
                 {{"January", 1, 1, 1, middle(1961, 1, 1961, 2)},
                  {"February", 2, 2, 1, middle(1961, 2, 1961, 3)},
                  {"March", 3, 3, 1, middle(1961, 3, 1961, 4)}},
                 {"of 1961,", "base years 1951-1980"},
                 {"Jan 1951-Jan 1980", "Feb 1951-Feb 1980"}}}});
  // Twelve monthly trends: one variable, each month its own period, in 1973 (the later of the
  // two middle years of 1955-1990).
  std::string twelve = "2 1 1955 1990 0 0 250.4 72 36 0 5\n";
  VarWant trends{"trend", "time", "area: mean", {}};
  for (int m = 1; m <= 12; ++m) {
    if (m > 1) twelve += "2 " + std::to_string(m) + " 1955 1990 0 0\n";
    trends.maps.push_back({kMonth[m - 1], m, m, 1, middle(1973, m, 1973, m + 1)});
  }
  c.push_back({"twelve monthly trends", twelve, {trends}});
  // Every month of 1961 and 1962 in turn: the comment names neither year nor a month's base.
  VarWant months{"anomaly",
                 "time",
                 "time: mean area: mean",
                 {},
                 {"base years 1951-1980"},
                 {"of 1961,", "of 1962,", "Jan 1951-Jan 1980", "Dec 1951-Dec 1980"}};
  for (int k = 0; k < 24; ++k)
    months.maps.push_back({kMonth[k % 12], k == 0 ? 1 : 0, k % 12 + 1, 1,
                           middle(1961 + k / 12, k % 12 + 1, 1961 + k / 12, k % 12 + 2)});
  c.push_back({"a series of months", "0 1 1961 1962 0 0 250.4 72 36 0 5\n", {months}});
  // Every fifth year: one period and base for all, the years each map's own.
  VarWant years{"anomaly", "time", "time: mean area: mean", {}, {"Jan 1951-Dec 1980"}, {}};
  for (int y = 1950; y <= 1990; y += 5) {
    years.maps.push_back({annual, 17, 1, 12, middle(y, 1, y + 1, 1)});
    years.comment_lacks.push_back("of " + std::to_string(y) + ",");
  }
  c.push_back({"a series of every fifth year", "-5 17 1950 1990 0 0 250.4 72 36 0 5\n", {years}});
  // Statistics over 30 years of one period each, alone in their files.
  c.push_back({"a January deviation of 30 years",
               "3 1 1951 1980 0 0 250.4 72 36 0 5\n",
               {{"stdev",
                 "time",
                 "time: mean within years time: standard_deviation over years area: mean",
                 {{"January", 1, 1, 1, middle(1966, 1, 1966, 2)}}}}});
  c.push_back({"a winter anomaly of 30 years",
               "1 13 1961 1990 0 0 250.4 72 36 0 5\n",
               {{"anomaly",
                 "time",
                 "time: mean within years time: mean over years area: mean",
                 {{"Dec-Feb", 13, 12, 3, middle(1975, 12, 1976, 3)}},
                 {"of 1961-1990,", "Dec 1950-Feb 1980"}}}});
  return c;
}

TEST(ViewCfTime, EachMapsMethodsTimeAndPeriodAreItsOwn) {
  if (!have_xarray()) GTEST_SKIP() << "python3-xarray is not installed";
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    JobRun run(c.settings);
    for (bool deflate : {false, true}) {
      SCOPED_TRACE(deflate ? "NetCDF-4" : "64-bit offset");
      const std::string nc = view_netcdf(run, deflate ? "maps4.nc" : "maps.nc", deflate);
      check(read_with_xarray(nc, run.dir.path()), c.want);
      // cdo takes a file of one stack as a series of its maps: their months.
      if (c.want.size() == 1 && have("cdo")) {
        std::vector<int> want;
        for (const MapWant& m : c.want[0].maps)
          if (const int month = std::stoi(m.time.substr(5, 2));
              want.empty() || want.back() != month)
            want.push_back(month);
        EXPECT_EQ(cdo_months(nc), want);
      }
    }
  }
}

// Of a file of several stacks, cdo takes one time axis and shows the others as levels: in the
// 64-bit-offset format the file's unlimited dimension, the time of the stack with the most maps
// (here the three monthly anomalies of time_5); in NetCDF-4, which has no unlimited dimension
// here, the first stack's time.
TEST(ViewCfTime, CdoTakesTheLargestStacksTimeOrInNetcdf4TheFirsts) {
  if (!have("cdo")) GTEST_SKIP() << "cdo is not installed";
  JobRun run(std::string(kMulti) + "1 1 1961 1961 0 0\n1 2 1961 1961 0 0\n1 3 1961 1961 0 0\n");
  EXPECT_EQ(cdo_months(view_netcdf(run, "maps.nc")), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cdo_months(view_netcdf(run, "maps4.nc", true)), (std::vector<int>{7}));
  const auto stamps = output_of("cdo -s showtimestamp " + run.file("maps4.nc") + " 2>/dev/null");
  ASSERT_TRUE(stamps);
  EXPECT_NE(stamps->find(middle(1973, 6, 1973, 9)), std::string::npos) << *stamps;
}

}  // namespace
}  // namespace eqmap::view
