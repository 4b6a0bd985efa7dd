// The server's answers without HTTP: the settings record of a query, the downloads against the
// files eqmap and eqmap-view make from the same settings, the refusals, the ETags and the data
// read again when they change.

#include "serve/service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "eqmap/error.h"
#include "serve/json.h"
#include "testing/childrun.h"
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
      {"stat=trend&period=djf&year1=1950&year2=2010&ok=66&okstart=0&grid=2&polar=1",
       "2 13 1950 2010 66 0 250.4 180 90 0 -2\n"},
      {"stat=broken&year1=1950&year2=2010&ok=66&break=1975&grid=2&polar=1",
       "4 17 1950 2010 66 1975 250.4 180 90 0 -2\n"},
      // Land only: an rlnd beyond the land title's 1200 km.
      {"series=5&year1=1950&year2=2010&base1=0&base2=0&surface=land",
       "-5 17 1950 2010 0 0 1201 360 180 0 1\n"},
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
// same cache entry and ETag.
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
       "year1=1990&year2=2010&grid=5"},
      {"year1=1990&year2=2010&grid=5&polar=1",
       "year1=1990&year2=2010&grid=custom&im=72&"
       "jm=36&dlat=-5"},
      {"year1=1990&year2=2010&share=0.40", "year1=1990&year2=2010&share=0.4000"},
      {"year1=1990&year2=2010&and=trend,7:5,1950,2010,66,0",
       "year1=1990&year2=2010&and=trend,07:05,01950,+2010,66,-0"},
  };
  Service s(options());
  for (const auto& group : same) {
    const Reply first = get(s, "map", group[0]);
    ASSERT_EQ(first.status, 200) << first.body;
    for (const std::string& q : group) {
      const Reply r = get(s, "map", q);
      ASSERT_EQ(r.status, 200) << q << ": " << r.body;
      EXPECT_EQ(header(r, "ETag"), header(first, "ETag")) << q;
      EXPECT_EQ(get(s, "settings", q).body, get(s, "settings", group[0]).body) << q;
    }
  }
  // The -0 offset and a 5 grid given as custom are the same map, but not the same record as
  // the preset: the preset says 0, and the canonical query of each names its own grid.
  EXPECT_NE(get(s, "settings", "year1=1990&year2=2010").body,
            get(s, "settings", "year1=1990&year2=2011").body);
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

// The numbers of the JSON answer are those of eqmap-view --info (boxes, smallest, largest,
// mean weighted by area) and of zonal.txt (the zonal means), each map with its record title.
TEST_F(ServiceTest, MapNumbersAreTheViewersAndTheListings) {
  const std::string q = "year1=1990&year2=2010&grid=custom&im=72&jm=37&offset=0.5&dlat=5";
  Service s(options());
  TempDir run;
  fs::create_symlink(data_->file("TS_DATA"), run.file("TS_DATA"));
  fs::create_symlink(data_->file("SST_DATA"), run.file("SST_DATA"));
  write_file(run.file("settings.txt"), get(s, "settings", q).body);
  ASSERT_EQ(sh(run.path(), sh_quote(kEqmap) + " < settings.txt > /dev/null && " + sh_quote(kView) +
                               " --settings settings.txt --info out_data > info"),
            0);
  const std::string info = slurp(run.file("info"));
  const std::string json = std::string(get(s, "map", q).bytes());
  auto json_field = [&](const std::string& name) {
    const std::size_t p = json.find("\"" + name + "\":");
    EXPECT_NE(p, std::string::npos) << name;
    const std::size_t v = p + name.size() + 3;
    return json.substr(v, json.find_first_of(",]}", v) - v);
  };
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
    const std::string want = line.substr(line.find(' ') + 1);
    if (want.find('*') != std::string::npos) EXPECT_EQ(v, "null") << line;
    else EXPECT_EQ(std::stof(v), std::stof(want)) << line;
  }
  EXPECT_EQ(rows, 37);
}

// Every refused request: its status, the field the page shows the message beside, and the
// message (eqmap's own where eqmap checks the value).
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
       "standard input, line 1: settings value 3 (year1): '19x0' is not an integer"},
      {"year1=1990%202000&year2=2010", 400, "year1", "is not an integer"},
      {"year1=1990,2000&year2=2010", 400, "year1", "is not an integer"},
      {"year1=99999999999&year2=2010", 400, "year1", "is not an integer"},
      {"year1=../../etc/passwd&year2=2010", 400, "year1", "'../../etc/passwd' is not an integer"},
      {"year2=2010", 400, "year1", "year1: a value is needed"},
      {ok + "grid=custom&im=72&jm=36&dlat=/dev/zero", 400, "dlat",
       "settings value 11 (dlat): '/dev/zero' is not a real number"},
      {ok + "grid=custom&im=72&jm=36&dlat=1e99", 400, "dlat", "is not a real number"},
      {ok + "stat=mean", 400, "stat", "stat: 'mean' is not one of anomaly, trend, stdev, broken"},
      {ok + "period=xmas", 400, "period", "period: 'xmas' is not one of"},
      {ok + "period=months", 400, "period", "wrong task/type combo"},
      {ok + "period=custom&start=13&length=2", 400, "period", "NO SUCH PERIOD: 1302"},
      {ok + "period=custom&start=1&length=13", 400, "period", "PERIOD LONGER THAN 12 MONTHS: 113"},
      {ok + "period=custom&start=x&length=2", 400, "start", "start: 'x' is not a month"},
      {"year1=1700&year2=2010", 400, "year1", "YEAR1 TOO LOW\neqmap: the data cover the years"},
      {"year1=1990&year2=2100", 400, "year2", "YEAR2 TOO HIGH"},
      {ok + "basemonth=13", 400, "basemonth", "BASE START MONTH NOT 1 TO 12: 195113"},
      {ok + "base1=0&basemonth=7", 400, "basemonth", "needs a first base year"},
      {ok + "grid=custom&im=72&jm=36&dlat=5.5", 400, "dlat", "dlat"},
      {ok + "grid=custom&im=72&jm=36&dlat=5&offset=999", 400, "offset", "OFFSET OUTSIDE -IM TO IM"},
      {ok + "grid=custom&im=0&jm=36&dlat=5", 400, "", ""},
      {ok + "grid=globe", 400, "grid", "grid: 'globe' is not one of"},
      {ok + "grid=0.5", 400, "grid", "grid: 720 x 360 boxes, more than the 64800"},
      {"series=1&year1=1880&year2=2025&grid=5", 400, "series", "146 maps, more than the 20"},
      {"series=5&year1=1950&year2=2010&grid=2", 400, "series", "boxes this server makes"},
      {ok + "stat=trend&series=2", 400, "series", "a series is made of anomalies only"},
      {ok + "series=0", 400, "series", "series: '0' is not a step"},
      {ok + "share=2", 400, "share", "share: '2' is not a fraction"},
      {ok + "radius=-5", 400, "radius", "radius: '-5' is not a whole number"},
      {ok + "polar=yes", 400, "polar", "polar: 'yes' is not one of 0, 1"},
      {ok + "year1=1991", 400, "year1", "year1: given more than once"},
      {ok + "file=/etc/passwd", 400, "file", "unknown parameter 'file'"},
      {ok + "projection=globe", 400, "projection", "projection: 'globe' is not one of"},
      {ok + std::string("year1=\x01\x7f"), 400, "year1", "given more than once"},
      {"year1=19\x01\x7f&year2=2010", 400, "year1", "'19\\x01\\x7f' is not an integer"},
      {ok + many, 400, "", "parameters, more than 40"},
      {ok5 + "and=trend,djf,19x0,2010,66,0", 400, "and",
       "standard input, line 2: task line 1, value 3 (year1): '19x0' is not an integer"},
      {ok5 + "and=trend,djf,1990", 400, "and", "and: 'trend,djf,1990' is not six items"},
      {ok5 + "and=mean,djf,1990,2000,0,0", 400, "and", "and: 'mean' is not one of"},
      {ok5 + "and=trend,xmas,1990,2000,0,0", 400, "and", "and: 'xmas' is not a period"},
      {ok5 + "and=trend,13:2,1990,2000,0,0", 400, "", "NO SUCH PERIOD: 1302"},
      {ok5 + "and=anomaly,months,1990,2000,0,0", 400, "", "wrong task/type combo"},
      {ok5 + "and=trend,djf,1700,2000,0,0", 400, "", "YEAR1 TOO LOW"},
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
  EXPECT_EQ(s.get("/api/../TS_DATA", "", {}).status, 404);
  EXPECT_EQ(s.get("/api/netcdf/x", ok, params_of(ok)).status, 404);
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

}  // namespace
}  // namespace eqmap::serve
