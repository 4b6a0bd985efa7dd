// The server's answers without HTTP: the settings record of a query, the downloads against the
// files eqmap and eqmap-view make from the same settings, the refusals, the ETags and the data
// read again when they change.

#include "serve/service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "eqmap/error.h"
#include "eqmap/inputs.h"
#include "eqmap/make.h"
#include "eqmap/request.h"
#include "eqmap/sinks.h"
#include "serve/json.h"
#include "testing/childrun.h"
#include "testing/refusals.h"
#include "testing/tempdir.h"

namespace eqmap::serve {
namespace {

using testkit::slurp;
using testkit::TempDir;
using testkit::write_file;
namespace fs = std::filesystem;

const std::string kEqmap = EQMAP_BIN;
const std::string kView = EQMAP_VIEW_BIN;
const std::string kMkdata = EQMAP_MKDATA_BIN;

Params params_of(const std::string& query) {
  Params p;
  std::istringstream in(query);
  for (std::string kv; std::getline(in, kv, '&');) {
    const std::size_t eq = kv.find('=');
    p.emplace_back(kv.substr(0, eq), eq == std::string::npos ? "" : kv.substr(eq + 1));
  }
  return p;
}

std::string sh_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int sh(const std::string& dir, const std::string& command) {
  testkit::ChildOptions o;
  o.dir = dir;
  const testkit::ChildRun r = testkit::run_child("/bin/sh", {"-c", command}, o);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
  return r.status;
}

// Sample data with series on every 100th subbox, made once for the whole suite.
class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new TempDir;
    sh(data_->path(), sh_quote(kMkdata) + " --small .");
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  static ServeOptions options() {
    ServeOptions o;
    o.data = data_->path();
    o.cache_mib = 64;
    return o;
  }
  static TempDir* data_;
};
TempDir* ServiceTest::data_ = nullptr;

Reply get(Service& s, const std::string& what, const std::string& query,
          const std::string& inm = "") {
  return s.get("/api/" + what, query, params_of(query), inm);
}

std::string header(const Reply& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "";
}

// The record of each query, as README.md's table of the settings record defines its values
// (the README's own examples among them).
TEST_F(ServiceTest, QueryGivesTheSettingsRecord) {
  const struct {
    const char* query;
    const char* record;
  } cases[] = {
      // The defaults: annual means, the base 1951-1980, the 250.4 blend, a 1-degree grid.
      {"year1=1990&year2=2010", "1 17 1990 2010 1951 1980 250.4 360 180 0 1\n"},
      // %ok and okStrt default to 0, as in eqmap's settings record and Python's keywords.
      {"stat=trend&year1=1950&year2=2010", "2 17 1950 2010 0 0 250.4 360 180 0 1\n"},
      {"stat=stdev&year1=1951&year2=1980", "3 17 1951 1980 0 0 250.4 360 180 0 1\n"},
      {"stat=broken&year1=1950&year2=2010&break=1975", "4 17 1950 2010 0 1975 250.4 360 180 0 1\n"},
      {"stat=trend&period=djf&year1=1950&year2=2010&ok=66&okstart=0&grid=2&polar=1",
       "2 13 1950 2010 66 0 250.4 180 90 0 -2\n"},
      {"stat=broken&year1=1950&year2=2010&ok=66&break=1975&grid=2&polar=1",
       "4 17 1950 2010 66 1975 250.4 180 90 0 -2\n"},
      // Land only: an rlnd beyond any land title's distance (a title holds at most 9999 km).
      {"series=5&year1=1950&year2=2010&base1=0&base2=0&surface=land",
       "-5 17 1950 2010 0 0 10000 360 180 0 1\n"},
      // Each period in turn: task 0.
      {"series=0&period=jan&year1=1990&year2=1991&surface=ocean&grid=5",
       "0 1 1990 1991 1951 1980 -1 72 36 0 5\n"},
      {"stat=stdev&period=jan&year1=1951&year2=1980&ok=80&surface=ocean&grid=2",
       "3 1 1951 1980 80 0 -1 180 90 0 2\n"},
      {"period=custom&start=7&length=5&year1=1990&year2=2000&basemonth=7&grid=5",
       "1 705 1990 2000 195107 1980 250.4 72 36 0 5\n"},
      {"year1=1990&year2=2000&radius=300&share=0&grid=custom&im=180&jm=91&offset=0.5&dlat=2",
       "1 17 1990 2000 1951 1980 300 180 91 0.5 2\n"},
      {"stat=trend&period=months&year1=1990&year2=2000&ok=50&okstart=1995&grid=custom&im=72&"
       "jm=36&dlat=-5",
       "2 19 1990 2000 50 1995 250.4 72 36 0 -5\n"},
      // Further maps: a task line each, on the grid and the surface of the first.
      {"year1=1990&year2=2010&grid=2&and=trend,djf,1950,2010,66,0&and=broken,7:5,1950,2010,66,"
       "1975&and=anomaly,jan,1990,2010,0,0",
       "1 17 1990 2010 1951 1980 250.4 180 90 0 2\n2 13 1950 2010 66 0\n4 705 1950 2010 66 "
       "1975\n1 1 1990 2010 0 0\n"},
  };
  Service s(options());
  for (const auto& c : cases) {
    const Reply r = get(s, "settings", c.query);
    EXPECT_EQ(r.status, 200) << c.query << ": " << r.body;
    EXPECT_EQ(r.body, c.record) << c.query;
  }
}

// Spellings of the same settings give the same record and the same canonical query, so the
// same cache entry and ETag: the order of the fields, the spellings of their numbers (leading
// zeros, a sign, an exponent, a number too small for single precision, which reads as 0 as
// eqmap reads it), the names of their choices (any case, aliases, a period's code or its run of
// months), the aliases of the fields, and fields the statistic or the grid does not use.
TEST_F(ServiceTest, SpellingsOfOneMapAreOneRecord) {
  const std::vector<std::vector<std::string>> same = {
      {"year1=1990&year2=2010", "year2=2010&year1=1990", "year1=+1990&year2=02010",
       "year1=1990&year2=2010&ok=66&break=1975&okstart=3",
       "stat=anomaly&period=annual&"
       "year1=1990&year2=2010&base1=1951&base2=1980&surface=blend&radius=250&share=.4&grid=1"},
      {"year1=1990&year2=2010&grid=custom&im=72&jm=36&dlat=5",
       "year1=1990&year2=2010&grid=custom&im=72&jm=36&dlat=5.0&offset=0",
       "year1=1990&year2=2010&grid=custom&im=72&jm=36&dlat=.5E1&offset=-0",
       "year1=1990&year2=2010&grid=custom&im=72&jm=36&dlat=0.5d1&offset=0.0",
       "year1=1990&year2=2010&grid=5", "year1=1990&year2=2010&grid=5.0"},
      {"year1=1990&year2=2010&grid=5&polar=1",
       "year1=1990&year2=2010&grid=custom&im=72&"
       "jm=36&dlat=-5"},
      {"year1=1990&year2=2010&share=0.40", "year1=1990&year2=2010&share=0.4000",
       "year1=1990&year2=2010&blend=250.4", "year1=1990&year2=2010&rlnd=2504e-1"},
      {"year1=1990&year2=2010&and=trend,7:5,1950,2010,66,0",
       "year1=1990&year2=2010&and=trend,07:05,01950,+2010,66,-0",
       "year1=1990&year2=2010&and=trend,jul-nov,1950,2010,66,0",
       "year1=1990&year2=2010&and=trend,705,1950,2010,66,0&and="},
      // An offset too small for single precision reads as 0, as eqmap reads it; +0, -0.
      {"year1=1990&year2=2010&grid=custom&im=72&jm=36&dlat=5&offset=1e-50",
       "year1=1990&year2=2010&grid=custom&im=72&jm=36&dlat=5&offset=+0",
       "year1=1990&year2=2010&grid=custom&im=72&jm=36&dlat=5&offset=-0.0E+00",
       "year1=1990&year2=2010&grid=custom&im=72&jm=36&offset=0", "year1=1990&year2=2010&grid=72,36",
       "year1=1990&year2=2010&grid=5&offset=3"},
      // A period by its name in any case, an alias, a run of its months, its code.
      {"year1=1990&year2=2010&period=jja", "year1=1990&year2=2010&period=JJA",
       "year1=1990&year2=2010&period=Jun-Aug", "year1=1990&year2=2010&period=15",
       "year1=1990&year2=2010&period=+015"},
      {"stat=stdev&year1=1990&year2=2010&period=decnov",
       "stat=stdev&year1=1990&year2=2010&period=dec-nov",
       "stat=stdev&year1=1990&year2=2010&period=Annual  (Dec-Nov)",
       "stat=Standard Deviation&year1=1990&year2=2010&period=18&latest_start=7"},
      {"year1=1990&year2=2010&period=custom&start=7&length=5",
       "year1=1990&year2=2010&period=jul-nov", "year1=1990&year2=2010&period=705",
       "year1=1990&year2=2010&period=custom&start=07&length=+5&period="},
      // The fields by their names or by the aliases of the earlier names.
      {"stat=trend&year1=1950&year2=2010&ok=66&okstart=1960",
       "stat=trend&years=1950,2010&percent=66&latest_start=1960"},
      {"stat=broken&year1=1950&year2=2010&break=1975",
       "stat=broken_trend&year1=1950&year2=2010&"
       "break_year=1975&percent=0"},
      {"year1=1990&year2=2010&base1=1951&basemonth=7", "year1=1990&year2=2010&base1=195107",
       "year1=1990&year2=2010&base=195107,1980&base_month="},
      // The land alone: by its name, or an rlnd so far that no land title's distance reaches it.
      {"year1=1990&year2=2010&surface=land", "year1=1990&year2=2010&blend=12000",
       "year1=1990&year2=2010&radius=20000&share=0"},
      {"year1=1990&year2=2010&surface=ocean", "year1=1990&year2=2010&blend=-1",
       "year1=1990&year2=2010&rlnd=-5.5"},
  };
  Service s(options());
  for (const auto& group : same) {
    const Reply first = get(s, "map", group[0]);
    ASSERT_EQ(first.status, 200) << first.body;
    const auto query_of = [](const std::string& json) {
      const std::size_t q = json.find("\"query\":\"") + 9;
      return json.substr(q, json.find('"', q) - q);
    };
    for (const std::string& q : group) {
      const Reply r = get(s, "map", q);
      ASSERT_EQ(r.status, 200) << q << ": " << r.body;
      EXPECT_EQ(header(r, "ETag"), header(first, "ETag")) << q;
      EXPECT_EQ(query_of(std::string(r.bytes())), query_of(std::string(first.bytes()))) << q;
      EXPECT_EQ(get(s, "settings", q).body, get(s, "settings", group[0]).body) << q;
    }
  }
  // The records of some of them, as README.md's table of the settings record writes them.
  const struct {
    const char* query;
    const char* record;
  } records[] = {
      {"year1=1990&year2=2010&grid=custom&im=72&jm=36&dlat=5&offset=1e-50",
       "1 17 1990 2010 1951 1980 250.4 72 36 0 5\n"},
      {"year1=1990&year2=2010&period=Jun-Aug&grid=5", "1 15 1990 2010 1951 1980 250.4 72 36 0 5\n"},
      {"year1=1990&year2=2010&period=jul-nov&grid=5",
       "1 705 1990 2010 1951 1980 250.4 72 36 0 5\n"},
      {"stat=trend&years=1950,2010&percent=66&latest_start=1960&grid=5",
       "2 17 1950 2010 66 1960 250.4 72 36 0 5\n"},
      {"year1=1990&year2=2010&rlnd=-5.5&grid=5", "1 17 1990 2010 1951 1980 -1 72 36 0 5\n"},
  };
  for (const auto& c : records) EXPECT_EQ(get(s, "settings", c.query).body, c.record) << c.query;
  // Different maps, different records; a picture's projection by any of its names is one
  // picture, another projection another.
  EXPECT_NE(get(s, "settings", "year1=1990&year2=2010").body,
            get(s, "settings", "year1=1990&year2=2011").body);
  const std::string q = "year1=1990&year2=2010&grid=5";
  const std::string plate = header(get(s, "png", q), "ETag");
  for (const char* p : {"plate", "plate-carree", "Plate-Carree"})
    EXPECT_EQ(header(get(s, "png", q + "&projection=" + p), "ETag"), plate) << p;
  EXPECT_NE(header(get(s, "png", q + "&projection=robinson"), "ETag"), plate);
}

// The grid presets of README.md's table: grid=D is the regular grid of D degrees, IM = 360/D
// columns and JM = 180/D rows of dlat = D (dlat = 180/JM gives a regular grid), offset 0.
TEST_F(ServiceTest, GridPresetsAreTheRegularGridsOfTheirDegrees) {
  Service s(options());
  for (const char* d : {"0.5", "1", "2", "2.5", "5"}) {
    SCOPED_TRACE(d);
    const double deg = std::stod(d);
    const std::string grid = std::to_string(std::lround(360 / deg)) + " " +
                             std::to_string(std::lround(180 / deg)) + " 0 " + d + "\n";
    const std::string record =
        get(s, "settings", std::string("year1=1990&year2=2010&grid=") + d).body;
    ASSERT_GT(record.size(), grid.size());
    EXPECT_EQ(record.substr(record.size() - grid.size()), grid);
  }
}

// The limits of a request, at them and one beyond: the maps counted as README.md counts them
// (an anomaly, a trend or a standard deviation one, a broken trend two, a series one every N
// years from year1 to year2), their boxes IM·JM, and maps × boxes; a refusal names what makes
// the maps many (the series, the further maps, else the grid).
TEST_F(ServiceTest, LimitsCountEveryMapOfTheRequest) {
  const std::string y = "year1=1950&year2=2010&grid=5&";
  const std::string broken = "and=broken,annual,1950,2010,66,1975";
  const struct {
    std::string query;
    std::size_t maps;
    const char* many;
  } cases[] = {
      {y + "stat=anomaly", 1, "grid"},
      {y + "stat=broken&break_year=1975", 2, "grid"},
      {y + "stat=trend&" + broken, 3, "and"},
      {y + "stat=broken&break_year=1980&" + broken + "&" + broken, 6, "and"},
      {y + "and=trend,djf,1950,2010,66,0&and=stdev,jan,1951,1980,80,0", 3, "and"},
      {y + "series=5", 13, "series"},                                     // 1950, 1955, ..., 2010
      {y + "series=7", 9, "series"},                                      // 1950, ..., 2006
      {"year1=1990&year2=1991&grid=5&series=0&period=djf", 8, "series"},  // each season in turn
  };
  const std::size_t boxes = 72 * 36;
  // The status of the query under the limits, and the field of a refusal.
  auto refused = [](const std::string& query, std::size_t maps, std::size_t work,
                    std::size_t box) -> std::string {
    try {
      settings_of(params_of(query), Limits{box, maps, work});
      return "";
    } catch (const Error& e) {
      return e.field;
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(refused(c.query, c.maps, c.maps * boxes, boxes), "");
    EXPECT_EQ(refused(c.query, c.maps - 1, c.maps * boxes, boxes), c.many);
    EXPECT_EQ(refused(c.query, c.maps, c.maps * boxes - 1, boxes), c.many);
  }
  EXPECT_EQ(refused(y + "stat=anomaly", 1, boxes, boxes - 1), "grid");
  EXPECT_EQ(refused("year1=1950&year2=2010&grid=custom&im=72&jm=36", 1, boxes, boxes - 1), "im");
}

// The history of a NetCDF file begins with the time it was written ("Thu Jan 01 00:00:00
// 1970: "): two files of the same maps differ there alone. The time is blanked in both.
std::string without_time(std::string nc) {
  const std::string key = "history";
  std::size_t p = nc.find(key);
  if (p == std::string::npos) return nc;
  // NC_CHAR, the length, then the text.
  const std::size_t text = p + key.size() + 1 + 4 + 4;
  for (std::size_t k = 0; k < 24 && text + k < nc.size(); ++k) nc[text + k] = '#';
  return nc;
}

// Every download is the very file that eqmap and eqmap-view write for the same settings, the
// settings being the server's own settings download.
TEST_F(ServiceTest, DownloadsAreTheProgramsFiles) {
  const std::string queries[] = {
      "year1=1990&year2=2010&grid=2",
      "stat=trend&period=djf&year1=1950&year2=2010&ok=66&grid=2&polar=1",
      "stat=broken&year1=1950&year2=2010&ok=66&break=1975&grid=5",
      "series=10&year1=1950&year2=2010&surface=land&grid=5",
      std::string("stat=stdev&period=custom&start=11&length=4&year1=1951&year2=1980&ok=80&") +
          "surface=ocean&grid=custom&im=90&jm=46&offset=0.5&dlat=4",
      std::string("year1=1990&year2=2010&grid=5&and=trend,djf,1950,2010,66,0&") +
          "and=broken,annual,1950,2010,66,1975&and=stdev,7:5,1951,1980,80,0",
  };
  Service s(options());
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    TempDir run;
    fs::create_symlink(data_->file("TS_DATA"), run.file("TS_DATA"));
    fs::create_symlink(data_->file("SST_DATA"), run.file("SST_DATA"));
    const Reply settings = get(s, "settings", q);
    ASSERT_EQ(settings.status, 200) << settings.body;
    write_file(run.file("settings.txt"), settings.body);
    // The viewer found on the PATH, as a user runs it: the NetCDF history holds the command.
    const std::string view = "PATH=" + sh_quote(fs::path(kView).parent_path().string()) +
                             ":\"$PATH\" eqmap-view --settings settings.txt ";
    ASSERT_EQ(sh(run.path(), sh_quote(kEqmap) + " < settings.txt > /dev/null"), 0);
    ASSERT_EQ(
        sh(run.path(), view + "--netcdf map.nc out_data && " + view + "--csv map.csv out_data && " +
                           view + "--projection robinson --png 'map-%d.png' out_data"),
        0);
    EXPECT_TRUE(get(s, "out_data", q).bytes() == slurp(run.file("out_data")));
    if (fs::exists(run.file("grid.txt"))) {
      EXPECT_TRUE(get(s, "grid.txt", q).bytes() == slurp(run.file("grid.txt")));
      EXPECT_TRUE(get(s, "zonal.txt", q).bytes() == slurp(run.file("zonal.txt")));
    }
    const std::string nc = std::string(get(s, "netcdf", q).bytes());
    ASSERT_EQ(nc.size(), fs::file_size(run.file("map.nc")));
    EXPECT_TRUE(without_time(nc) == without_time(slurp(run.file("map.nc"))));
    EXPECT_NE(without_time(nc), nc);  // the time was found, and blanked
    EXPECT_TRUE(get(s, "csv", q).bytes() == slurp(run.file("map.csv")));
    for (int k = 1; fs::exists(run.file("map-" + std::to_string(k) + ".png")); ++k) {
      const Reply png =
          get(s, "png", std::string(q) + "&projection=robinson&map=" + std::to_string(k));
      EXPECT_EQ(png.type, "image/png");
      EXPECT_TRUE(png.bytes() == slurp(run.file("map-" + std::to_string(k) + ".png"))) << k;
    }
  }
}

// The maps of an out_data file, read by the framing alone: per record the 80-character title,
// then the values.
std::vector<std::vector<float>> values_of(const std::string& b) {
  std::vector<std::vector<float>> maps;
  for (std::size_t at = 0; at + 8 <= b.size();) {
    std::uint32_t len = 0;
    for (int k = 3; k >= 0; --k)
      len = len << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    std::vector<float> v((len - 80) / 4);
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::uint32_t x = 0;
      for (int k = 3; k >= 0; --k)
        x = x << 8 | static_cast<unsigned char>(b[at + 84 + 4 * i + static_cast<std::size_t>(k)]);
      std::memcpy(&v[i], &x, 4);
    }
    maps.push_back(std::move(v));
    at += len + 8;
  }
  return maps;
}

// A copy of the sample data in dir, whose first land record with values and a distance of 0
// from land holds NaN for every value that is not missing (9999).
void land_with_a_nan(const std::string& from, const std::string& dir) {
  fs::copy_file(from + "/SST_DATA", dir + "/SST_DATA");
  std::string b = slurp(from + "/TS_DATA");
  auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
      v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    return v;
  };
  const std::uint32_t nan = 0x7fc00000, bad = 0x461c3c00;  // NaN and 9999 as single reals
  bool done = false;
  for (std::size_t at = 8 + le32(0); !done && at + 8 + 32 <= b.size(); at += 8 + le32(at)) {
    const std::size_t n = (le32(at) - 32) / 4;
    if (le32(at + 4 + 28) != 0) continue;  // dlnd 0.0f
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t p = at + 4 + 32 + 4 * i;
      if (le32(p) == bad) continue;
      for (int k = 0; k < 4; ++k)
        b[p + static_cast<std::size_t>(k)] = static_cast<char>(nan >> (8 * k));
      done = true;
    }
  }
  ASSERT_TRUE(done) << "no land record with values";
  write_file(dir + "/TS_DATA", b);
}

// The count, range and area-weighted mean of a map by their definitions: the boxes whose value
// is not 9999 (a NaN among them), the smallest and largest number, and the mean weighted by
// each box's width times the difference of the sines of its row edges (the interior rows dlat
// high, the polar rows sharing the rest), NaN when a NaN is among the values; and the share of
// the globe those boxes cover, their weights over those of all boxes.
struct Numbers {
  long boxes = 0;
  float min = 0, max = 0;
  double mean = 0, cover = 0;
};
Numbers numbers_of(const std::vector<float>& v, int IM, int JM, double dlat) {
  Numbers n;
  n.min = std::numeric_limits<float>::infinity();
  n.max = -n.min;
  const double polar = (180 - (JM - 2) * dlat) / 2;
  double sw = 0, s = 0, all = 0;
  for (int j = 1; j <= JM; ++j) {
    const double south = j == 1 ? -90 : -90 + polar + (j - 2) * dlat;
    const double north = j == JM ? 90 : -90 + polar + (j - 1) * dlat;
    const double w =
        std::sin(north * std::numbers::pi / 180) - std::sin(south * std::numbers::pi / 180);
    for (int i = 0; i < IM; ++i) {
      all += w;
      const float x = v[static_cast<std::size_t>((j - 1) * IM + i)];
      if (x == 9999.0f) continue;
      ++n.boxes;
      sw += w;
      s += w * x;
      if (std::isnan(x)) continue;
      n.min = std::min(n.min, x);
      n.max = std::max(n.max, x);
    }
  }
  n.mean = s / sw;
  n.cover = sw / all;
  return n;
}

// The numbers of the JSON answer are those of their definitions (boxes, smallest, largest,
// mean weighted by area, on data without and with a NaN), of eqmap-view --info and of zonal.txt
// (the zonal means), each map with its record title.
TEST_F(ServiceTest, MapNumbersAreTheirDefinitionsTheViewersAndTheListings) {
  const std::string q = "year1=1990&year2=2010&grid=custom&im=72&jm=37&offset=0.5&dlat=5";
  TempDir with_nan;
  land_with_a_nan(data_->path(), with_nan.path());
  for (const bool nan : {false, true}) {
    SCOPED_TRACE(nan ? "a land series of NaNs" : "the sample data");
    ServeOptions o = options();
    if (nan) o.data = with_nan.path();
    Service s(o);
    const std::string json(get(s, "map", q).bytes());
    auto json_field = [&](const std::string& name) {
      const std::size_t p = json.find("\"" + name + "\":");
      EXPECT_NE(p, std::string::npos) << name;
      const std::size_t v = p + name.size() + 3;
      return json.substr(v, json.find_first_of(",]}", v) - v);
    };
    const std::vector<std::vector<float>> maps =
        values_of(std::string(get(s, "out_data", q).bytes()));
    ASSERT_EQ(maps.size(), 1u);
    const Numbers want = numbers_of(maps[0], 72, 37, 5);
    EXPECT_EQ(std::isnan(want.mean), nan) << "the fixture has no NaN box";
    EXPECT_EQ(json_field("boxes"), std::to_string(want.boxes));
    EXPECT_EQ(std::stof(json_field("min")), want.min);
    EXPECT_EQ(std::stof(json_field("max")), want.max);
    EXPECT_GT(want.cover, 0);
    EXPECT_NEAR(std::stod(json_field("cover")), want.cover, 1e-6);
    if (nan) {
      EXPECT_EQ(json_field("mean"), "null");
      continue;
    }
    EXPECT_NEAR(std::stod(json_field("mean")), want.mean, 1e-6 * std::fabs(want.mean));

    TempDir run;
    fs::create_symlink(data_->file("TS_DATA"), run.file("TS_DATA"));
    fs::create_symlink(data_->file("SST_DATA"), run.file("SST_DATA"));
    write_file(run.file("settings.txt"), get(s, "settings", q).body);
    ASSERT_EQ(
        sh(run.path(), sh_quote(kEqmap) + " < settings.txt > /dev/null && " + sh_quote(kView) +
                           " --settings settings.txt --info out_data > info"),
        0);
    const std::string info = slurp(run.file("info"));
    auto info_field = [&](const std::string& name) {
      const std::size_t p = info.find("  " + name + " ");
      EXPECT_NE(p, std::string::npos) << name;
      const std::size_t v = p + name.size() + 3;
      return info.substr(v, info.find_first_of(" \n", v) - v);
    };
    EXPECT_EQ(json_field("mean"), info_field("mean"));
    EXPECT_EQ(json_field("min"), info_field("min"));
    EXPECT_EQ(json_field("max"), info_field("max"));
    EXPECT_NE(info.find("  " + json_field("boxes") + " boxes"), std::string::npos);
    const std::string title = info.substr(3, info.find("  ", 3) - 3);
    EXPECT_NE(json.find("\"title\":\"" + title + "\""), std::string::npos) << title;

    // zonal.txt: four header lines, then "lat mean" (or "lat * ") per row, south to north.
    std::istringstream zonal(slurp(run.file("zonal.txt")));
    std::string line;
    for (int k = 0; k < 4; ++k) std::getline(zonal, line);
    const std::size_t z = json.find("\"zonal\":[") + 9;
    std::istringstream got(json.substr(z, json.find(']', z) - z));
    int rows = 0;
    for (std::string v; std::getline(zonal, line) && std::getline(got, v, ','); ++rows) {
      const std::string want_z = line.substr(line.find(' ') + 1);
      if (want_z.find('*') != std::string::npos) EXPECT_EQ(v, "null") << line;
      else EXPECT_EQ(std::stof(v), std::stof(want_z)) << line;
    }
    EXPECT_EQ(rows, 37);
  }
}

// The smallest of 1, 2, 2.5 and 5 times a power of ten that is at least x (x within a
// millionth of one counting as it), as the README rounds a colour range.
double nice_up(double x) {
  double best = std::numeric_limits<double>::infinity();
  const int e = static_cast<int>(std::floor(std::log10(x)));
  for (int p = e - 1; p <= e + 1; ++p)
    for (double f : {1.0, 2.0, 2.5, 5.0}) {
      const double c = f * std::pow(10.0, p);
      if (c >= x * (1 - 1e-6) && c < best) best = c;
    }
  return best;
}

// What the downloads of a mixed request say, by the definitions: the NetCDF file's grid
// mapping is WGS 84's (semi-major axis 6378137 m, inverse flattening 298.257223563), its
// stacks hold the maps of one statistic, unit and attributes each later than the one before
// (the broken trends of two break years apart, an anomaly of the same years as an earlier one
// apart), named as the README names them; each picture's colour range is the 98th percentile
// of the magnitudes of the maps of its statistic and unit, rounded up to 1, 2, 2.5 or 5 times a
// power of ten.
TEST_F(ServiceTest, DownloadsSayWhatTheDefinitionsSay) {
  const std::string q =
      "year1=1990&year2=2010&grid=5&and=broken,annual,1950,2010,66,1975&"
      "and=broken,annual,1950,2010,66,1990&and=anomaly,annual,1990,2010,1951,1980&"
      "and=stdev,annual,1951,1980,80,0";
  Service s(options());
  // The pictures: each the picture of its map with the range of the definition given.
  const Inputs in = Inputs::open(data_->file("TS_DATA"), data_->file("SST_DATA"));
  const MapSet set = make_maps(in, Request::parse(get(s, "settings", q).body));
  ASSERT_EQ(set.maps.size(), 7u);
  auto unit = [&](std::size_t k) {
    return set.maps[k].info.stat == Statistic::kBrokenTrend ? "K/year" : "K";
  };
  for (std::size_t k = 0; k < set.maps.size(); ++k) {
    SCOPED_TRACE(k + 1);
    std::vector<double> mags;
    for (std::size_t i = 0; i < set.maps.size(); ++i) {
      if (set.maps[i].info.stat != set.maps[k].info.stat || unit(i) != std::string(unit(k)))
        continue;
      for (float v : set.maps[i].values)
        if (v != set.bad && std::isfinite(v)) mags.push_back(std::fabs(static_cast<double>(v)));
    }
    std::sort(mags.begin(), mags.end());
    ASSERT_FALSE(mags.empty());
    // The smallest magnitude that at least 98 % of the values do not exceed.
    const double p98 = mags[(98 * mags.size() + 99) / 100 - 1];
    ASSERT_GT(p98, 0);
    PngOptions po;
    po.range = nice_up(p98);
    PngSink sink(in_memory, po);
    const std::size_t only[] = {k};
    write_maps(set, sink, only);
    const Reply png = get(s, "png", q + "&map=" + std::to_string(k + 1));
    EXPECT_TRUE(png.bytes() == sink.bytes(k)) << "range " << *po.range;
  }

  // The NetCDF file.
  TempDir run;
  write_file(run.file("map.nc"), std::string(get(s, "netcdf", q).bytes()));
  testkit::ChildOptions co;
  co.dir = run.path();
  const testkit::ChildRun dump = testkit::run_child("/bin/sh", {"-c", "ncdump -h map.nc"}, co);
  if (dump.status == 127) GTEST_SKIP() << "ncdump is not installed";
  ASSERT_EQ(dump.status, 0) << dump.err;
  for (const char* line :
       {"float anomaly_1(time, lat, lon)", "float broken_trend_1(time_2, lat, lon)",
        "float broken_trend_2(time_3, lat, lon)", "float anomaly_2(time_4, lat, lon)",
        "float stdev(time_5, lat, lon)", "broken_trend_1:break_year = 1975 ;",
        "broken_trend_2:break_year = 1990 ;", "broken_trend_1:units = \"K/year\" ;",
        "anomaly_2:units = \"K\" ;", "crs:grid_mapping_name = \"latitude_longitude\" ;",
        "crs:semi_major_axis = 6378137. ;", "crs:inverse_flattening = 298.257223563 ;",
        "time_3 = 2 ;", "time_4 = 1 ;", ":Conventions = \"CF-1.8\" ;"})
    EXPECT_NE(dump.out.find(line), std::string::npos) << line << "\n" << dump.out;
}

// /api/data gives each file's title and years: from January of the first year to the last
// complete year, the last year a map may end in. Data of 1900-1950 (land) and 1890-1960
// (ocean): a land map may end in 1950 and not in 1951, an ocean map in 1960 and not in 1961.
// The same land file whose header spans six months more, to June 1951 (its records end before
// the span does, which leaves those months missing): the last complete year is still 1950.
TEST_F(ServiceTest, TheDataGiveTheYearsTheMapsMayCover) {
  TempDir dir, longer;
  ASSERT_EQ(sh(dir.path(),
               sh_quote(kMkdata) + " --small --land-years 1900-1950 --ocean-years 1890-1960 ."),
            0);
  // The headers: word 4 the months, word 6 the first year.
  auto word = [](const std::string& b, std::size_t k) {  // little-endian, after the count
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[4 + 4 * k + i]);
    return static_cast<std::int32_t>(v);
  };
  for (const auto& [file, months, first] :
       {std::tuple{"TS_DATA", 51 * 12, 1900}, std::tuple{"SST_DATA", 71 * 12, 1890}}) {
    const std::string b = slurp(dir.file(file));
    EXPECT_EQ(word(b, 3), months) << file;
    EXPECT_EQ(word(b, 5), first) << file;
  }
  std::string land = slurp(dir.file("TS_DATA"));
  const std::uint32_t months = 51 * 12 + 6;
  for (std::size_t i = 0; i < 4; ++i) land[4 + 4 * 3 + i] = static_cast<char>(months >> (8 * i));
  ASSERT_EQ(word(land, 3), 51 * 12 + 6);
  write_file(longer.file("TS_DATA"), land);
  fs::copy_file(dir.file("SST_DATA"), longer.file("SST_DATA"));

  const struct {
    const TempDir* data;
    const char* land;  // /api/data's land years
  } kData[] = {{&dir, "\"first_year\":1900,\"last_year\":1950,\"months\":612"},
               {&longer, "\"first_year\":1900,\"last_year\":1950,\"months\":618"}};
  for (const auto& data : kData) {
    SCOPED_TRACE(data.land);
    ServeOptions o = options();
    o.data = data.data->path();
    Service s(o);
    const std::string d = s.get("/api/data", "", {}).body;
    EXPECT_NE(d.find("\"land\":{\"title\":"), std::string::npos) << d;
    EXPECT_NE(d.find(data.land), std::string::npos) << d;
    EXPECT_NE(d.find("\"first_year\":1890,\"last_year\":1960,\"months\":852"), std::string::npos)
        << d;
    const struct {
      const char* surface;
      int last;
    } kCases[] = {{"land", 1950}, {"ocean", 1960}};
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.surface);
      const std::string q = std::string("grid=5&year1=1940&surface=") + c.surface + "&year2=";
      EXPECT_EQ(get(s, "map", q + std::to_string(c.last)).status, 200);
      const Reply beyond = get(s, "map", q + std::to_string(c.last + 1));
      EXPECT_EQ(beyond.status, 400);
      EXPECT_NE(beyond.body.find("YEAR2 TOO HIGH"), std::string::npos) << beyond.body;
    }
  }
}

// The run's warnings in the JSON answer: the report's box of unusual row heights in words
// first (its numbers: polar rows of (180 - 178 * 0.9) / 2 degrees), then eqmap's own.
TEST_F(ServiceTest, WarningsOfTheRunInWords) {
  Service s(options());
  const std::string json(
      get(s, "map", "year1=1990&year2=1980&grid=custom&im=72&jm=180&dlat=0.9").bytes());
  const std::size_t at = json.find("\"warnings\":[");
  ASSERT_NE(at, std::string::npos) << json;
  const std::string warnings = json.substr(at);
  EXPECT_EQ(warnings.rfind("\"warnings\":[\"unusual grid dimensions: the polar rows are 9.9000025 "
                           "degrees high, the other rows 0.9 degrees (for 180 rows",
                           0),
            0u)
      << warnings;
  EXPECT_NE(warnings.find("\",\"eqmap: warning: map 1: year2 1980 is before year1 1990; the map "
                          "covers 1990 alone\"]"),
            std::string::npos)
      << warnings;
  // Usual rows: no word of them.
  EXPECT_NE(get(s, "map", "year1=1990&year2=2010&grid=5").bytes().find("\"warnings\":[]"),
            std::string::npos);
}

// Every refused request: its status, the field the page shows the message beside, and the
// message (eqmap's own where eqmap checks the value) or its words.
TEST_F(ServiceTest, BadRequests) {
  ServeOptions o = options();
  o.limits.max_boxes = 360 * 180;
  o.limits.max_maps = 20;
  o.limits.max_work = 5 * 180 * 90;
  const std::string ok = "year1=1990&year2=2010&";
  const std::string ok5 = ok + "grid=5&";
  std::string many;
  for (int k = 0; k < 41; ++k) many += "&year1=1990";
  const struct {
    std::string query;
    int status;
    const char* field;
    const char* message;
  } cases[] = {
      {"year1=19x0&year2=2010", 400, "year1",
       "year1: the first year '19x0' is not a whole number (from -2147483648 to 2147483647)"},
      {"year1=1990%202000&year2=2010", 400, "year1", "is not a whole number"},
      {"year1=1990,2000&year2=2010", 400, "year1", "is not a whole number"},
      {"year1=99999999999&year2=2010", 400, "year1", "is not a whole number"},
      {"year1=../../etc/passwd&year2=2010", 400, "year1",
       "'../../etc/passwd' is not a whole number"},
      {"year2=2010", 400, "year1", "year1: the first year is needed"},
      {ok + "grid=custom&im=72&jm=36&dlat=/dev/zero", 400, "dlat",
       "dlat: the row height dlat '/dev/zero' is not a number"},
      {ok + "grid=custom&im=72&jm=36&dlat=1e99", 400, "dlat", "is not a number"},
      {ok + "stat=mean", 400, "stat",
       "stat: the statistic 'mean' is not one of anomaly, trend, stdev, broken"},
      {ok + "period=xmas", 400, "period", "period: the period 'xmas' is not one of annual,"},
      {ok + "period=months", 400, "period", "wrong task/type combo"},
      {ok + "period=custom&start=13&length=2", 400, "start",
       "start: a run of months starts in month 1 to 12, not 13"},
      {ok + "period=custom&start=1&length=13", 400, "length",
       "length: a run of months is 1 to 12 months long, not 13"},
      {ok + "period=1302", 400, "period", "NO SUCH PERIOD: 1302"},
      {ok + "period=113", 400, "period", "PERIOD LONGER THAN 12 MONTHS: 113"},
      {ok + "period=custom&start=x&length=2", 400, "start",
       "start: the run's first month 'x' is not a whole number"},
      {"year1=1700&year2=2010", 400, "year1", "YEAR1 TOO LOW\neqmap: the data cover the years"},
      {"year1=1990&year2=2100", 400, "year2", "YEAR2 TOO HIGH"},
      {ok + "base_month=13", 400, "base_month", "BASE START MONTH NOT 1 TO 12: 195113"},
      {ok + "basemonth=13", 400, "base_month", "the base may start in months 1 to 12, not 13"},
      {ok + "base1=0&basemonth=7", 400, "base_month",
       "a start month needs a first base year of 1600 to 9999, not 0"},
      {ok + "grid=custom&im=72&jm=36&dlat=5.5", 400, "dlat", "dlat 5.5 is too big for 36 rows"},
      {ok + "grid=custom&im=72&jm=36&dlat=5&offset=999", 400, "offset", "OFFSET OUTSIDE -IM TO IM"},
      {ok + "grid=custom&im=0&jm=36&dlat=5", 400, "im",
       "the grid may have 1 to 720 columns, not 0"},
      // Beyond the regridding: refused with the request, before any map is made.
      {ok + "grid=custom&im=1000&jm=10", 400, "im",
       "eqmap: the output grid of 1000 columns and 10 rows (IM, JM) is out of range: the "
       "regridding takes 1 to 720 columns and 1 to 361 rows"},
      {ok + "grid=custom&im=100&jm=400", 400, "jm", "the grid may have 1 to 361 rows, not 400"},
      {ok + "grid=globe", 400, "grid", "grid: the grid 'globe' is not one of 1, 0.5, 2,"},
      {ok + "grid=0.5", 400, "grid", "grid: 720 x 360 boxes, more than the 64800"},
      {ok + "im=720&jm=100", 400, "im", "im: 720 x 100 boxes, more than the 64800"},
      {"series=1&year1=1880&year2=2025&grid=5", 400, "series", "146 maps, more than the 20"},
      {"series=5&year1=1950&year2=2010&grid=2", 400, "series", "boxes this server makes"},
      {ok + "stat=trend&series=2", 400, "series", "a series is made of anomalies only"},
      {ok + "series=-1", 400, "series",
       "a series steps by 0 (each period in turn) or more years, not -1"},
      {ok + "share=2", 400, "share", "share: the ocean's share is a fraction"},
      {ok + "radius=-5", 400, "radius",
       "radius: the land radius is a whole number of km from 0 to 99999, not -5"},
      {ok + "polar=yes", 400, "polar", "polar: polar averaging is 0 or 1, not 'yes'"},
      {ok + "year1=1991", 400, "year1", "year1: the first year is given more than once"},
      {ok + "years=1990,2010", 400, "year1", "given more than once (as year1 and years)"},
      {ok + "file=/etc/passwd", 400, "file", "unknown parameter 'file'"},
      {ok + "projection=globe", 400, "projection",
       "projection: 'globe' is not one of plate-carree, robinson, mollweide"},
      // The picture's own fields, as every other field, at most once (an empty one as not given).
      {ok + "projection=robinson&projection=mollweide", 400, "projection",
       "projection: the projection is given more than once"},
      {ok + "projection=plate&projection=Plate", 400, "projection",
       "projection: the projection is given more than once"},
      {ok + "map=1&map=2", 400, "map", "map: the map's number is given more than once"},
      {ok + std::string("year1=\x01\x7f"), 400, "year1", "given more than once"},
      {"year1=19\x01\x7f&year2=2010", 400, "year1", "'19\\x01\\x7f' is not a whole number"},
      {ok + many, 400, "", "parameters, more than 40"},
      // A further map's refusal names it by its number.
      {ok5 + "and=trend,djf,19x0,2010,66,0", 400, "and",
       "and: further map 1: the first year '19x0' is not a whole number"},
      {ok5 + "and=trend,djf,1990", 400, "and", "'trend,djf,1990' is not six items"},
      {ok5 + "and=mean,djf,1990,2000,0,0", 400, "and",
       "further map 1: the statistic 'mean' is not one of"},
      {ok5 + "and=trend,xmas,1990,2000,0,0", 400, "and",
       "further map 1: the period 'xmas' is not one of"},
      {ok5 + "and=trend,13:2,1990,2000,0,0", 400, "and",
       "further map 1: a run of months starts in month 1 to 12, not 13"},
      {ok5 + "and=trend,1302,1990,2000,0,0", 400, "and", "NO SUCH PERIOD: 1302"},
      {ok5 + "and=anomaly,months,1990,2000,0,0", 400, "and", "wrong task/type combo"},
      {ok5 + "and=trend,djf,1700,2000,0,0", 400, "and", "YEAR1 TOO LOW"},
      {ok5 + "and=trend,djf,1990,2000,0,0&and=stdev,jja,1990,2100,0,0", 400, "and",
       "further map 2: the data cover the years"},
      {"series=5&year1=1950&year2=2010&and=trend,djf,1990,2000,0,0", 400, "and",
       "and: a series takes no further maps"},
      {ok + "and=trend,djf,1990,2000,0,0", 400, "and",
       "and: 2 maps of 64800 boxes, more than the 81000 boxes this server makes"},
      {ok + "stat=trend&" + std::string(5000, 'x'), 414, "",
       "the query string is longer than 4096 characters"},
  };
  Service s(o);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 100));
    const Reply r = get(s, "map", c.query);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_NE(r.body.find("\"field\":\"" + std::string(c.field) + "\""), std::string::npos)
        << r.body;
    // The message as the JSON string holds it.
    std::string m = json_string(c.message);
    m = m.substr(1, m.size() - 2);
    EXPECT_NE(r.body.find(m), std::string::npos) << r.body;
  }
  // Downloads of a map that does not exist, and pages that do not.
  EXPECT_EQ(get(s, "png", ok + "map=2").status, 400);
  EXPECT_NE(get(s, "png", ok + "map=2").body.find("map: '2' is not a map 1 to 1"),
            std::string::npos);
  EXPECT_EQ(get(s, "png", ok + "map=x").status, 400);
  EXPECT_EQ(get(s, "png", ok + "map=1&map=1").status, 400);
  EXPECT_EQ(get(s, "png", ok + "map=&map=1&projection=&projection=robinson").status, 200);
  EXPECT_EQ(s.get("/api/../TS_DATA", "", {}).status, 404);
  EXPECT_EQ(s.get("/api/netcdf/x", ok, params_of(ok)).status, 404);
}

// The refusals of testing/refusals.txt through the API: the field the page shows the words
// beside, and the words, those every front end gives; eqmap's message stays in "error": the
// last line eqmap writes on standard error, unless that is its reading of the settings text
// ("standard input, line N: ..."), which named fields do not pass through.
TEST_F(ServiceTest, RefusalsOfTheTableGiveTheirFieldAndWords) {
  Service s(options());
  for (const testkit::RefusalCase& c : testkit::refusal_cases()) {
    SCOPED_TRACE(c.name);
    std::string query;
    for (const auto& [k, v] : c.fields) query += (query.empty() ? "" : "&") + k + "=" + v;
    const Reply r = get(s, "map", query);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(r.body.find("\"field\":" + json_string(c.field) + ","), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"words\":" + json_string(c.words) + "}"), std::string::npos) << r.body;
    std::string last = c.stderr_text.substr(0, c.stderr_text.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    if (last.rfind("standard input", 0) == 0) continue;
    const std::size_t at = r.body.find(",\"error\":"), end = r.body.find(",\"words\":");
    ASSERT_LT(at, end) << r.body;
    const std::string error = r.body.substr(at, end - at);  // as JSON
    const std::string want = json_string(last);
    EXPECT_NE(error.find(want.substr(1, want.size() - 2)), std::string::npos) << r.body;
  }
}

// An answer carries an ETag of its settings, format and data; a request that has it gets 304.
TEST_F(ServiceTest, ETagsAndNotModified) {
  Service s(options());
  const std::string q = "year1=1990&year2=2010&grid=5";
  const Reply a = get(s, "png", q);
  const std::string etag = header(a, "ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(header(get(s, "png", q), "ETag"), etag);
  EXPECT_NE(header(get(s, "png", q + "&projection=mollweide"), "ETag"), etag);
  EXPECT_NE(header(get(s, "netcdf", q), "ETag"), etag);
  EXPECT_NE(header(get(s, "png", "year1=1990&year2=2011&grid=5"), "ETag"), etag);
  const Reply b = get(s, "png", q, etag);
  EXPECT_EQ(b.status, 304);
  EXPECT_TRUE(b.bytes().empty());
  EXPECT_EQ(get(s, "png", q, "\"other\"").status, 200);
}

// Changed data are read again once they stand still for a look, the cache is dropped, and the
// ETags change with them; until then the data read before are served.
TEST_F(ServiceTest, ChangedDataAreReadAgain) {
  TempDir dir;
  fs::copy_file(data_->file("TS_DATA"), dir.file("TS_DATA"));
  fs::copy_file(data_->file("SST_DATA"), dir.file("SST_DATA"));
  ServeOptions o = options();
  o.data = dir.path();
  Service s(o);
  const std::string q = "year1=1990&year2=2010&grid=5";
  const Reply before = get(s, "out_data", q);
  EXPECT_FALSE(s.refresh());  // nothing changed
  ASSERT_EQ(sh(dir.path(), sh_quote(kMkdata) + " --small --seed 2 ."), 0);
  EXPECT_FALSE(s.refresh());  // changed: it must stand still first
  EXPECT_TRUE(get(s, "out_data", q).bytes() == before.bytes());
  EXPECT_TRUE(s.refresh());  // the same at the second look: read again
  EXPECT_EQ(s.cache_entries(), 0u);
  const Reply after = get(s, "out_data", q);
  EXPECT_FALSE(after.bytes() == before.bytes());
  EXPECT_NE(header(after, "ETag"), header(before, "ETag"));
  TempDir run;
  fs::create_symlink(dir.file("TS_DATA"), run.file("TS_DATA"));
  fs::create_symlink(dir.file("SST_DATA"), run.file("SST_DATA"));
  write_file(run.file("settings.txt"), get(s, "settings", q).body);
  ASSERT_EQ(sh(run.path(), sh_quote(kEqmap) + " < settings.txt > /dev/null"), 0);
  EXPECT_TRUE(after.bytes() == slurp(run.file("out_data")));
}

// A data folder without a land file to read is refused at start, naming the file and why; a
// device is never read (/dev/zero would be read for ever).
TEST_F(ServiceTest, DataThatCannotBeServed) {
  const struct {
    const char* what;
    std::function<void(const TempDir&)> make;
    const char* why;
  } cases[] = {
      {"no TS_DATA", [](const TempDir&) {}, "No such file or directory"},
      {"TS_DATA a device",
       [](const TempDir& d) { fs::create_symlink("/dev/zero", d.file("TS_DATA")); },
       "not a regular file"},
      {"TS_DATA a folder", [](const TempDir& d) { fs::create_directory(d.file("TS_DATA")); },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir);
    ServeOptions o = options();
    o.data = dir.path();
    try {
      Service s(o);
      ADD_FAILURE() << "served";
    } catch (const Error& e) {
      EXPECT_EQ(e.status, kInputError);
      EXPECT_EQ(e.message, "TS_DATA: cannot open the file in " + dir.path() + ": " + c.why);
    }
  }
}

// The statuses and headers of the server's answers at the edges of its limits: 304 with the
// ETag it answers, 414 from one character beyond the query's limit, 503 with Retry-After for
// the one request beyond the workers' queue (those of the queue wait and are answered).
TEST_F(ServiceTest, StatusesAtTheLimits) {
  ServeOptions o = options();
  o.workers = 1;
  o.queue = 1;
  Service s(o);
  const std::string q = "year1=1990&year2=2010&grid=5";
  // A query of exactly the limit, and one character more (radius=250 with leading zeros).
  std::string at_limit = q + "&radius=";
  at_limit += std::string(o.max_query - at_limit.size() - 3, '0') + "250";
  ASSERT_EQ(at_limit.size(), o.max_query);
  const std::string beyond = q + "&radius=0" + at_limit.substr(q.size() + 8);
  ASSERT_EQ(beyond.size(), o.max_query + 1);

  const Reply first = get(s, "map", q);
  const std::string etag = header(first, "ETag");
  ASSERT_FALSE(etag.empty());
  // The description of the data and the limits has an ETag of its own, and is answered 304
  // too; a server of other limits on the same data describes them otherwise, under another.
  const std::string data = header(get(s, "data", ""), "ETag");
  ASSERT_FALSE(data.empty());
  ServeOptions fewer = options();
  fewer.limits.max_maps = 7;
  EXPECT_NE(header(Service(fewer).get("/api/data", "", {}), "ETag"), data);
  const struct {
    std::string what, query, inm;
    int status;
    const char* header;  // a header the answer must have, with its value ("" : any)
    std::string value;
  } cases[] = {
      {"map", q, etag, 304, "ETag", etag},
      {"map", q, "\"x\", " + etag, 304, "ETag", etag},
      {"map", q, "*", 304, "ETag", etag},
      {"map", q, "\"x\"", 200, "ETag", etag},
      {"map", at_limit, "", 200, "ETag", ""},
      {"map", beyond, "", 414, "", ""},
      {"csv", beyond, "", 414, "", ""},
      {"data", "", data, 304, "ETag", data},
      {"data", "", "W/" + data, 304, "ETag", data},
      {"data", "", "\"x\"", 200, "ETag", data},
      {"data", "", etag, 200, "ETag", data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + " " + c.query.substr(0, 60) + " " + c.inm);
    const Reply r = get(s, c.what, c.query, c.inm);
    EXPECT_EQ(r.status, c.status) << r.bytes().substr(0, 200);
    if (*c.header) {
      EXPECT_NE(header(r, c.header), "");
      if (!c.value.empty()) {
        EXPECT_EQ(header(r, c.header), c.value);
      }
    }
    if (c.status == 304) {
      EXPECT_TRUE(r.bytes().empty());
    }
  }

  // The one worker held; one new map waits in the queue, the next is refused.
  auto held = std::make_unique<Gate::Ticket>(s.gate());
  auto waiting =
      std::async(std::launch::async, [&] { return get(s, "map", "year1=1991&year2=2010&grid=5"); });
  while (s.gate().waiting() < 1 &&
         waiting.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
  ASSERT_EQ(s.gate().waiting(), 1) << "the request in the queue was answered at once";
  // Should it wait instead of being refused, the worker is given back after a while so that
  // the test ends, and fails.
  auto beyond_queue =
      std::async(std::launch::async, [&] { return get(s, "map", "year1=1992&year2=2010&grid=5"); });
  if (beyond_queue.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the request after the queue waits";
    held.reset();
  }
  const Reply busy = beyond_queue.get();
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(header(busy, "Retry-After"), std::to_string(o.retry_after));
  EXPECT_NE(busy.body.find("every worker is busy"), std::string::npos);
  // An answer kept in the cache needs no worker.
  EXPECT_EQ(get(s, "map", q).status, 200);
  held.reset();
  EXPECT_EQ(waiting.get().status, 200);
  EXPECT_EQ(get(s, "map", "year1=1992&year2=2010&grid=5").status, 200);
}

std::string gunzip(std::string_view z) {
  z_stream st{};
  EXPECT_EQ(inflateInit2(&st, 16 + 15), Z_OK);
  std::string out;
  char buf[65536];
  st.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  st.avail_in = static_cast<uInt>(z.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    st.next_out = reinterpret_cast<Bytef*>(buf);
    st.avail_out = sizeof buf;
    rc = inflate(&st, Z_NO_FLUSH);
    out.append(buf, sizeof buf - st.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&st);
  return out;
}

// Every answer of a map is made once and sent as the very bytes the cache keeps, to every
// request; text is compressed once, a variant with an ETag of its own, the same bytes
// inflated.
TEST_F(ServiceTest, AnswersAreSharedAndCompressedOnce) {
  Service s(options());
  const std::string q = "year1=1990&year2=2010&grid=2";
  for (const char* what : {"map", "csv", "netcdf", "png", "out_data", "grid.txt", "zonal.txt"}) {
    SCOPED_TRACE(what);
    const Reply a = get(s, what, q), b = get(s, what, q);
    ASSERT_EQ(a.status, 200);
    ASSERT_TRUE(a.shared && b.shared);
    EXPECT_EQ(a.shared.get(), b.shared.get());
    const bool text = std::string(what) == "map" || std::string(what) == "csv" ||
                      std::string(what).ends_with(".txt");
    const Reply z1 = s.get("/api/" + std::string(what), q, params_of(q), "", true);
    const Reply z2 = s.get("/api/" + std::string(what), q, params_of(q), "", true);
    ASSERT_EQ(z1.status, 200);
    EXPECT_EQ(z1.shared.get(), z2.shared.get());
    if (!text) {  // pictures and binary files go as they are
      EXPECT_EQ(z1.shared.get(), a.shared.get());
      EXPECT_EQ(header(z1, "Content-Encoding"), "");
      continue;
    }
    EXPECT_EQ(header(z1, "Content-Encoding"), "gzip");
    EXPECT_EQ(header(z1, "Vary"), "Accept-Encoding");
    EXPECT_EQ(header(a, "Vary"), "Accept-Encoding");
    EXPECT_NE(header(z1, "ETag"), header(a, "ETag"));
    EXPECT_TRUE(gunzip(z1.bytes()) == a.bytes());
    EXPECT_EQ(s.get("/api/" + std::string(what), q, params_of(q), header(z1, "ETag"), true).status,
              304);
  }
}

// Downloads are named by their settings: the statistic, the period, the years, and what else
// sets the maps apart (README.md, the API).
TEST_F(ServiceTest, DownloadsNamedBySettings) {
  Service s(options());
  const struct {
    std::string what, query, disposition;
  } cases[] = {
      {"netcdf", "year1=1990&year2=2010",
       "attachment; filename=\"anomaly-annual-1990-2010-vs-1951-1980.nc\""},
      {"netcdf", "year1=1990&year2=2010&base1=0&base2=0",
       "attachment; filename=\"anomaly-annual-1990-2010-vs-1951-1980.nc\""},
      {"csv", "period=jan&year1=1990&year2=2010&base1=1961&base2=1990&surface=land",
       "attachment; filename=\"anomaly-jan-1990-2010-vs-1961-1990-land.csv\""},
      {"csv", "year1=1990&year2=2010&base1=1951&basemonth=7",
       "attachment; filename=\"anomaly-annual-1990-2010-vs-1951-1980-from-month-7.csv\""},
      {"out_data", "stat=trend&period=djf&year1=1950&year2=2010&ok=66&grid=2&polar=1",
       "attachment; filename=\"trend-djf-1950-2010.out_data\""},
      {"netcdf", "stat=broken&year1=1950&year2=2010&ok=66&break=1975&grid=5",
       "attachment; filename=\"broken-annual-1950-2010-break-1975.nc\""},
      {"netcdf", "stat=stdev&period=custom&start=7&length=5&year1=1951&year2=1980&surface=ocean",
       "attachment; filename=\"stdev-7-5-months-1951-1980-ocean.nc\""},
      {"netcdf", "series=5&year1=1950&year2=2010&grid=5",
       "attachment; filename=\"anomaly-series-every-5-annual-1950-2010-vs-1951-1980.nc\""},
      {"csv",
       "year1=1990&year2=2010&grid=5&and=trend,djf,1950,2010,66,0&and=stdev,jan,1951,1980,0,0",
       "attachment; filename=\"anomaly-annual-1990-2010-vs-1951-1980-and-2-more.csv\""},
      {"grid.txt", "year1=+1990&year2=2010&grid=5",
       "attachment; filename=\"anomaly-annual-1990-2010-vs-1951-1980-grid.txt\""},
      {"settings", "year1=1990&year2=2010",
       "attachment; filename=\"anomaly-annual-1990-2010-vs-1951-1980.txt\""},
      {"png", "year1=1990&year2=2010&grid=5&projection=robinson",
       "inline; filename=\"anomaly-annual-1990-2010-vs-1951-1980-robinson.png\""},
      {"png", "series=10&year1=1950&year2=2010&grid=5&map=3",
       "inline; "
       "filename=\"anomaly-series-every-10-annual-1950-2010-vs-1951-1980-plate-carree-map-3.png\""},
  };
  for (const auto& c : cases) {
    const Reply r = get(s, c.what, c.query);
    ASSERT_EQ(r.status, 200) << c.query << ": " << r.bytes().substr(0, 200);
    EXPECT_EQ(header(r, "Content-Disposition"), c.disposition) << c.query;
  }
}

// grid.txt and zonal.txt list one map, as eqmap writes them for a run of one map only: the
// listing of a series or of further maps is refused, saying why.
TEST_F(ServiceTest, ListingsAreOfOneMap) {
  Service s(options());
  const struct {
    std::string query;
    int status;
    const char* field;
  } cases[] = {
      {"year1=1990&year2=2010&grid=5", 200, ""},
      {"series=5&year1=1990&year2=1990&grid=5", 200, ""},  // a series of one map
      {"series=5&year1=1950&year2=2010&grid=5", 400, "series"},
      {"year1=1990&year2=2010&grid=5&and=trend,djf,1950,2010,66,0", 400, "and"},
      {"stat=broken&year1=1950&year2=2010&ok=66&break=1975&grid=5", 400, ""},
  };
  for (const char* what : {"grid.txt", "zonal.txt"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(what) + " " + c.query);
      const Reply r = get(s, what, c.query);
      EXPECT_EQ(r.status, c.status) << r.bytes();
      if (c.status == 400) {
        EXPECT_NE(r.body.find(std::string(what) + " lists one map; these settings make "),
                  std::string::npos)
            << r.body;
        EXPECT_NE(r.body.find("\"field\":\"" + std::string(c.field) + "\""), std::string::npos);
      }
    }
}

// The cache's bound holds the answers being sent: while requests hold answers that fill it,
// a new one is refused with 503 and Retry-After (and made once they are let go); an answer
// larger than the whole cache is refused with 507, naming --cache-mib.
TEST_F(ServiceTest, AnswersBeyondTheCacheAreRefused) {
  ServeOptions o = options();
  o.cache_mib = 1;
  Service s(o);
  std::vector<Reply> held;
  Reply refused;
  for (int y = 1990; y < 2000 && refused.status != 503; ++y) {
    Reply r = get(s, "csv", "year1=" + std::to_string(y) + "&year2=2010&grid=2");
    EXPECT_LE(s.cache_bytes(), o.cache_mib << 20);
    if (r.status == 200) held.push_back(std::move(r));
    else refused = std::move(r);
  }
  ASSERT_EQ(refused.status, 503) << refused.bytes();
  EXPECT_EQ(header(refused, "Retry-After"), std::to_string(o.retry_after));
  EXPECT_GE(held.size(), 1u);
  held.clear();
  EXPECT_EQ(get(s, "csv", "year1=1999&year2=2010&grid=2").status, 200);

  const Reply huge = get(s, "csv", "year1=1990&year2=2010&grid=0.5");
  EXPECT_EQ(huge.status, 507);
  EXPECT_NE(huge.body.find("MiB, more than the 1 MiB this server keeps for its answers "
                           "(--cache-mib)"),
            std::string::npos)
      << huge.body;
}

// Data files that change under the server: a file rewritten in place that stalls halfway, one
// truncated in place, one deleted, one that becomes unreadable. None is taken; the data read
// before are answered on, and each case is logged once; a file deleted or unreadable for
// longer than --stale gives 503 with the reason; the whole new file is taken.
TEST_F(ServiceTest, DataChangingUnderTheServer) {
  const std::string q = "year1=1990&year2=2010&grid=5";
  TempDir fresh;  // the new data
  ASSERT_EQ(sh(fresh.path(), sh_quote(kMkdata) + " --small --seed 2 ."), 0);
  const std::string good = slurp(data_->file("TS_DATA")), next = slurp(fresh.file("TS_DATA"));
  ASSERT_EQ(good.size(), next.size());

  // eqmap's out_data for the settings on the TS_DATA given.
  auto eqmap_out = [&](Service& s, const std::string& land) {
    TempDir run;
    write_file(run.file("TS_DATA"), land);
    fs::create_symlink(data_->file("SST_DATA"), run.file("SST_DATA"));
    write_file(run.file("settings.txt"), get(s, "settings", q).body);
    EXPECT_EQ(sh(run.path(), sh_quote(kEqmap) + " < settings.txt > /dev/null"), 0);
    return slurp(run.file("out_data"));
  };
  // A whole file whose header a run refuses: word 4 of the header record, the months the
  // series span, beyond its range of 0 to 60000 (docs/FORMATS.md).
  std::string refused = next;
  for (int k = 0; k < 4; ++k) refused[4 + 12 + k] = static_cast<char>((70000 >> (8 * k)) & 0xff);
  const struct {
    const char* what;
    const char* file;  // the file changed
    std::function<void(const std::string& path)> change;
    const char* logged;
    bool gone;
  } cases[] = {
      {"rewritten in place, stalled halfway", "TS_DATA",
       [&](const std::string& p) { write_file(p, next.substr(0, next.size() / 2)); },
       "TS_DATA in DIR is not whole: it ends inside record", false},
      {"truncated in place", "TS_DATA",
       [&](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 100000), 0); },
       "TS_DATA in DIR is not whole: it ends inside record", false},
      {"cut where its last record starts", "TS_DATA",
       [&](const std::string& p) {
         // Records: a 4-byte little-endian length n, n bytes, n again (docs/FORMATS.md).
         std::size_t at = 0, last = 0;
         while (at < good.size()) {
           last = at;
           std::uint32_t n = 0;
           for (int k = 3; k >= 0; --k)
             n = (n << 8) | static_cast<unsigned char>(good[at + static_cast<std::size_t>(k)]);
           at += 8 + n;
         }
         ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(last)), 0);
       },
       "TS_DATA in DIR is not whole: it holds 8000 records, not the header and 8000 subbox "
       "records",
       false},
      {"whole, but with a header a run refuses", "TS_DATA",
       [&](const std::string& p) { write_file(p, refused); },
       "the data files in DIR are not taken: TS_DATA: record 1 (header): month count 70000 is "
       "outside 0 to 60000",
       false},
      {"deleted", "TS_DATA", [&](const std::string& p) { fs::remove(p); },
       "TS_DATA: cannot open the file in DIR: No such file or directory; the data read before "
       "are served on",
       true},
      {"the ocean file deleted", "SST_DATA", [&](const std::string& p) { fs::remove(p); },
       "SST_DATA: cannot open the file in DIR: No such file or directory; the data read before "
       "are served on",
       true},
      {"made unreadable (a folder in its place)", "TS_DATA",
       [&](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "TS_DATA: cannot open the file in DIR: not a regular file; the data read before are "
       "served on",
       true},
  };
  for (const auto& c : cases) {
    for (int stale : {3600, 0}) {
      if (stale == 0 && !c.gone) continue;
      SCOPED_TRACE(std::string(c.what) + ", --stale " + std::to_string(stale));
      TempDir dir;
      write_file(dir.file("TS_DATA"), good);
      fs::copy_file(data_->file("SST_DATA"), dir.file("SST_DATA"));
      std::vector<std::string> log;
      ServeOptions o = options();
      o.data = dir.path();
      o.stale_after = stale;
      o.log = [&](const std::string& line) { log.push_back(line); };
      Service s(o);
      const Reply before = get(s, "out_data", q);
      ASSERT_EQ(before.status, 200);
      ASSERT_TRUE(before.bytes() == eqmap_out(s, good));
      c.change(dir.file(c.file));
      for (int look = 0; look < 4; ++look) {
        EXPECT_FALSE(s.refresh());
        const Reply r = get(s, "out_data", q);
        if (stale == 0) {
          EXPECT_EQ(r.status, 503);
          EXPECT_NE(r.body.find("cannot open the file in"), std::string::npos) << r.body;
          EXPECT_EQ(header(r, "Retry-After"), std::to_string(o.retry_after));
        } else {
          EXPECT_EQ(r.status, 200);
          EXPECT_TRUE(r.bytes() == before.bytes());
          EXPECT_EQ(header(r, "ETag"), header(before, "ETag"));
        }
      }
      std::string want = c.logged;
      want.replace(want.find("DIR"), 3, dir.path());
      ASSERT_EQ(log.size(), 1u) << (log.empty() ? "" : log.back());
      EXPECT_EQ(log[0].rfind(want, 0), 0u) << log[0];
      EXPECT_NE(log[0].find("the data read before are served on"), std::string::npos);

      // The writer finishes: the whole new file, once still, is taken.
      fs::remove_all(dir.file("TS_DATA"));
      write_file(dir.file("TS_DATA"), next);
      if (!fs::exists(dir.file("SST_DATA")))
        fs::copy_file(data_->file("SST_DATA"), dir.file("SST_DATA"));
      EXPECT_FALSE(s.refresh());
      EXPECT_TRUE(s.refresh());
      EXPECT_EQ(log.back(), "the data in " + dir.path() + " changed and were read again");
      const Reply after = get(s, "out_data", q);
      EXPECT_EQ(after.status, 200);
      EXPECT_TRUE(after.bytes() == eqmap_out(s, next));
      EXPECT_NE(header(after, "ETag"), header(before, "ETag"));
    }
  }
}

// A data file that is not whole at the start, or whose header a run refuses, is refused,
// naming it and what is wrong.
TEST_F(ServiceTest, DataNotWholeAtTheStart) {
  // Header word 4 (the months the series span, 0 to 60000) and word 6 (the first year, 0 to
  // 9999) out of their ranges, in a file whose records are whole (docs/FORMATS.md).
  auto header_word = [](const std::string& path, int word, std::int32_t v) {
    std::string b = slurp(path);
    for (int k = 0; k < 4; ++k)
      b[static_cast<std::size_t>(4 + 4 * (word - 1) + k)] =
          static_cast<char>((v >> (8 * k)) & 0xff);
    write_file(path, b);
  };
  const struct {
    const char* file;
    std::function<void(const std::string& path)> change;
    const char* message;  // its start, after the directory's name in DIR
  } cases[] = {
      {"TS_DATA", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 5000), 0); },
       "TS_DATA in DIR is not whole: it ends inside record "},
      {"SST_DATA", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 5000), 0); },
       "SST_DATA in DIR is not whole: it ends inside record "},
      {"TS_DATA", [&](const std::string& p) { header_word(p, 4, 70000); },
       "the data files in DIR are not taken: TS_DATA: record 1 (header): month count 70000 is "
       "outside 0 to 60000"},
      {"SST_DATA", [&](const std::string& p) { header_word(p, 6, -1); },
       "the data files in DIR are not taken: SST_DATA: record 1 (header): first year -1 is "
       "outside 0 to 9999"},
      // Letters where the land title's distance stands, columns 33 to 36 of the title.
      {"TS_DATA",
       [](const std::string& p) {
         std::string b = slurp(p);
         b.replace(4 + 64, 4, "abcd");
         write_file(p, b);
       },
       "the data files in DIR are not taken: TS_DATA: record 1 (header): title columns 33-36 "
       "'abcd' hold no integer"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::copy_file(data_->file("TS_DATA"), dir.file("TS_DATA"));
    fs::copy_file(data_->file("SST_DATA"), dir.file("SST_DATA"));
    c.change(dir.file(c.file));
    std::string want = c.message;
    want.replace(want.find("DIR"), 3, dir.path());
    ServeOptions o = options();
    o.data = dir.path();
    try {
      Service s(o);
      ADD_FAILURE() << "served: " << want;
    } catch (const Error& e) {
      EXPECT_EQ(e.status, kInputError);
      EXPECT_EQ(e.message.rfind(want, 0), 0u) << e.message;
    }
  }
}

}  // namespace
}  // namespace eqmap::serve
