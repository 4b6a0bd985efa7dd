// eqmap-import as a careless user runs it: an output named like an input, a folder or a pipe;
// an input that is a folder, a pipe or a device, a rotated, projected or curvilinear grid, a
// missing_value of another type than its data, a row too thin for any subbox, cells that
// overlap or repeat, a classic file cut short or with a damaged header; interrupted by a
// signal; and the two grids whose overlaps once took gigabytes, under a memory limit of 1 GiB.
// Each case runs the program in a folder of its own with small files made here and an earlier
// output, and gives its status (or the signal that ended it), the first line of its message and
// the files that change: every other file is byte for byte as before, and no temporary file is
// left.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/childrun.h"
#include "testing/tempdir.h"
#include "testing/testfiles.h"

namespace eqmap {
namespace {

namespace fs = std::filesystem;
namespace tf = testfiles;
using testkit::expect_left;
using testkit::files_in;
using testkit::run_child;
using testkit::slurp;
using testkit::TempDir;
using testkit::write_file;

const std::string kImport = EQMAP_IMPORT_BIN;

using tf::edited;
using tf::kFractionCdl;
using tf::kSeriesCdl;

// Writes in.nc from kSeriesCdl with the edits, in the format kind.
std::function<void(const std::string&)> cdl(std::vector<std::pair<std::string, std::string>> edits,
                                            std::string kind = "nc4") {
  return [edits, kind](const std::string& d) {
    ASSERT_TRUE(tf::ncgen(edited(kSeriesCdl, edits), d + "/in.nc", kind));
  };
}

// A year on a 10-degree grid, written by the library.
void series(const std::string& path) {
  tf::Series s;
  s.time = tf::mid_months("noleap", 2000, 12);
  s.calendar = "noleap";
  s.value = [](std::size_t t, std::size_t j, std::size_t i) {
    return static_cast<double>(t + j + i);
  };
  tf::write_series(path, tf::regular(10, -180), s);
}

struct Case {
  const char* what;
  std::function<void(const std::string& dir)> setup;  // makes the inputs in the folder
  std::vector<std::string> args;
  int status;                             // or, with signal, the signal that ends it
  std::string first_line;                 // of standard error; one that ends in a blank: its front
  std::vector<std::string> written = {};  // files the run makes or changes
  testkit::ChildOptions run = {};
  bool big = false;  // too slow under the sanitizers, whose memory reservations no limit admits
};

testkit::ChildOptions limited(rlim_t bytes) {
  testkit::ChildOptions o;
  o.memory = bytes;
  return o;
}
// The signal once the output's temporary file is there; the import waits at its first report
// of progress until then.
testkit::ChildOptions signalled(int sig) {
  testkit::ChildOptions o;
  o.signal = sig;
  o.signal_when = "OUT.tmp.";
  return o;
}

TEST(ImportCareless, EveryInputGivesItsStatusAndMessageAndLeavesTheOtherFilesAsTheyWere) {
  if (tf::ncgen_path().empty()) GTEST_SKIP() << "ncgen (netcdf-bin) is not installed";
  const std::string kDestroy =
      ", which this run reads: writing it would destroy it; name another file";
  const std::string kRegrid =
      ": the importer takes true latitudes and longitudes only; regrid the data to a "
      "longitude-latitude grid first";
  const std::string kNotRegular =
      ", not a regular file: an output is replaced by a new file, so it must be a regular file "
      "or not exist yet";
  // A rotated-pole file: European data on rotated coordinates.
  const std::vector<std::pair<std::string, std::string>> rotated = {
      {"lat = 2 ; lon = 4 ;", "rlat = 2 ; rlon = 4 ;"},
      {"double lat(lat) ; lat:units = \"degrees_north\" ;",
       "double rlat(rlat) ; rlat:units = \"degrees\" ; rlat:standard_name = \"grid_latitude\" ; "
       "rlat:axis = \"Y\" ;"},
      {"double lon(lon) ; lon:units = \"degrees_east\" ;",
       "double rlon(rlon) ; rlon:units = \"degrees\" ; rlon:standard_name = \"grid_longitude\" ; "
       "rlon:axis = \"X\" ; char rotated_pole ; rotated_pole:grid_mapping_name = "
       "\"rotated_latitude_longitude\" ; rotated_pole:grid_north_pole_latitude = 39.25 ; "
       "rotated_pole:grid_north_pole_longitude = -162. ;"},
      {"float tas(time, lat, lon) ; tas:units = \"K\" ;",
       "float tas(time, rlat, rlon) ; tas:units = \"K\" ; tas:grid_mapping = \"rotated_pole\" ;"},
      {"lat = -45, 45 ;", "rlat = -20, 20 ;"},
      {"lon = 45, 135, 225, 315 ;", "rlon = -15, -5, 5, 15 ;"}};
  // A classic file of a year on a 10-degree grid, and its size: the end of its last value,
  // since the library writes the values of the records to their end.
  TempDir classic;
  {
    tf::Series s;
    s.time = tf::mid_months("noleap", 2000, 12);
    s.calendar = "noleap";
    s.netcdf4 = false;
    s.value = [](std::size_t t, std::size_t j, std::size_t i) {
      return static_cast<double>(t + j + i);
    };
    tf::write_series(classic.file("c.nc"), tf::regular(10, -180), s);
  }
  const std::string whole = slurp(classic.file("c.nc"));
  const std::string n = std::to_string(whole.size()), half = std::to_string(whole.size() / 2);
  auto part = [&](std::size_t bytes, std::string damage = "") {
    return [=](const std::string& d) {
      std::string b = whole.substr(0, bytes);
      if (!damage.empty()) b.replace(12, 4, damage);  // the count of dimensions
      write_file(d + "/in.nc", b);
    };
  };

  const Case cases[] = {
      {"an import over an earlier output", cdl({}), {"in.nc", "OUT"}, 0, "", {"OUT"}},
      {"the input as the output",
       cdl({}),
       {"in.nc", "in.nc"},
       3,
       "eqmap-import: in.nc: is the NetCDF file in.nc" + kDestroy},
      {"a link to the input",
       [](const std::string& d) {
         cdl({})(d);
         fs::create_symlink("in.nc", d + "/link");
       },
       {"in.nc", "link"},
       3,
       "eqmap-import: link: is the NetCDF file in.nc (the same file)" + kDestroy},
      {"a hard link of the input",
       [](const std::string& d) {
         cdl({})(d);
         fs::create_hard_link(d + "/in.nc", d + "/hard");
       },
       {"in.nc", "hard"},
       3,
       "eqmap-import: hard: is the NetCDF file in.nc (the same file)" + kDestroy},
      {"the mask as the output",
       [](const std::string& d) {
         cdl({})(d);
         ASSERT_TRUE(tf::ncgen(kFractionCdl, d + "/mask.nc"));
       },
       {"--mask-land", "mask.nc", "in.nc", "mask.nc"},
       3,
       "eqmap-import: mask.nc: is the mask file mask.nc" + kDestroy},
      {"a folder as the output",
       [](const std::string& d) {
         cdl({})(d);
         fs::create_directory(d + "/out");
       },
       {"in.nc", "out"},
       3,
       "eqmap-import: out: is a directory" + kNotRegular},
      {"a pipe as the output",
       [](const std::string& d) {
         cdl({})(d);
         ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0600), 0);
       },
       {"in.nc", "pipe"},
       3,
       "eqmap-import: pipe: is a pipe" + kNotRegular},
      {"a link to standard output",
       [](const std::string& d) {
         cdl({})(d);
         fs::create_symlink("/proc/self/fd/1", d + "/stdout");
       },
       {"in.nc", "stdout"},
       3,
       "eqmap-import: stdout: is a symbolic link (to /proc/self/fd/1): the new file would "
       "replace the link, not the file it points to; name that file itself"},
      {"an empty output name",
       cdl({}),
       {"in.nc", ""},
       3,
       "eqmap-import: the output: the file name is empty"},
      {"an output in a folder that is not there",
       cdl({}),
       {"in.nc", "none/OUT"},
       3,
       "eqmap-import: none/OUT: cannot create the file: the directory none: No such file or "
       "directory"},
      {"a folder as the input",
       [](const std::string& d) { fs::create_directory(d + "/in.nc"); },
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: is a directory, not a NetCDF file"},
      // A pipe without a writer: opening it would wait for ever.
      {"a pipe as the input",
       [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/in.nc").c_str(), 0600), 0); },
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: is a pipe (FIFO), not a regular file"},
      {"a pipe as the mask",
       [](const std::string& d) {
         cdl({})(d);
         ASSERT_EQ(mkfifo((d + "/mask.nc").c_str(), 0600), 0);
       },
       {"--mask-land", "mask.nc", "in.nc", "OUT"},
       2,
       "eqmap-import: mask.nc: is a pipe (FIFO), not a regular file"},
      {"a device as the input",
       [](const std::string&) {},
       {"/dev/zero", "OUT"},
       2,
       "eqmap-import: /dev/zero: is a character device, not a regular file"},
      {"a rotated grid",
       cdl(rotated),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: variable tas: its dimension rlat has the standard_name "
       "'grid_latitude', not latitude" +
           kRegrid},
      {"a projected grid",
       cdl({{"lat:units = \"degrees_north\"",
             "lat:units = \"m\" ; lat:standard_name = \"projection_y_coordinate\""}}),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: variable tas: its dimension lat has the standard_name "
       "'projection_y_coordinate', not latitude" +
           kRegrid},
      {"latitudes in metres",
       cdl({{"lat:units = \"degrees_north\"", "lat:units = \"m\" ; lat:axis = \"Y\""}}),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: variable tas: its dimension lat has the units 'm', not "
       "degrees_north" +
           kRegrid},
      // A curvilinear ocean grid: 1-D lat and lon that say degrees (an index, or a nominal
      // grid) while the true positions are the 2-D nav_lat and nav_lon the variable names.
      {"a curvilinear grid named by the coordinates attribute",
       cdl({{"float tas(time, lat, lon) ; tas:units = \"K\" ;",
             "float tas(time, lat, lon) ; tas:units = \"K\" ; tas:coordinates = \"nav_lat "
             "nav_lon\" ; double nav_lat(lat, lon) ; nav_lat:units = \"degrees_north\" ; "
             "double nav_lon(lat, lon) ; nav_lon:units = \"degrees_east\" ;"},
            {"lon = 45, 135, 225, 315 ;",
             "lon = 45, 135, 225, 315 ; nav_lat = -50, -40, -30, -20, 20, 30, 40, 50 ; nav_lon "
             "= 40, 130, 220, 310, 50, 140, 230, 320 ;"}}),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: variable tas: its coordinates attribute names nav_lat(lat, lon), a "
       "latitude of 2 dimensions: the values lie on a curvilinear grid" +
           kRegrid},
      // -999.9 in double precision marks the stored floats -999.9f, as the library and xarray
      // compare it: a correct import (the values' part of it in import_test).
      {"a missing_value in double precision on float data",
       cdl({{"tas:units = \"K\" ;", "tas:units = \"K\" ; tas:missing_value = -999.9 ;"},
            {"tas = 1, 2, 3, 4, 5, 6, 7, 8, 1,", "tas = -999.9, -999.9, 3, 4, 5, 6, 7, 8, 1,"}}),
       {"in.nc", "OUT"},
       0,
       "",
       {"OUT"}},
      // One row of a degree with bounds: it covers too little of every subbox for a value.
      {"one latitude row with bounds",
       cdl({{"lat = 2 ; lon = 4 ;", "lat = 1 ; lon = 4 ; nv = 2 ;"},
            {"lat:units = \"degrees_north\" ;",
             "lat:units = \"degrees_north\" ; lat:bounds = \"lat_bnds\" ; double "
             "lat_bnds(lat, nv) ;"},
            {"lat = -45, 45 ;", "lat = 0.5 ; lat_bnds = 0, 1 ;"},
            {"tas = 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8 ;",
             "tas = 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4 ;"}}),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: variable tas: no subbox gets a value in any month: cells with values "
       "never cover 0.5 of a subbox (--min-cover); the grid's cells span latitudes 0 to 1 and "
       "longitudes 0 to 360"},
      {"a grid mapping of another kind",
       cdl({{"tas:units = \"K\" ;",
             "tas:units = \"K\" ; tas:grid_mapping = \"crs\" ; char crs ; "
             "crs:grid_mapping_name = \"lambert_conformal_conic\" ;"}}),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: variable tas: its grid_mapping crs is 'lambert_conformal_conic', "
       "not latitude_longitude" +
           kRegrid},
      {"a grid mapping of true latitudes and longitudes",
       cdl({{"tas:units = \"K\" ;",
             "tas:units = \"K\" ; tas:grid_mapping = \"crs\" ; char crs ; "
             "crs:grid_mapping_name = \"latitude_longitude\" ;"}}),
       {"in.nc", "OUT"},
       0,
       "",
       {"OUT"}},
      {"0 and 360 both present, with bounds",
       cdl({{"lon = 4 ;", "lon = 5 ; nv = 2 ;"},
            {"lon:units = \"degrees_east\" ;",
             "lon:units = \"degrees_east\" ; lon:bounds = \"lon_bnds\" ; double lon_bnds(lon, nv) "
             ";"},
            {"lon = 45, 135, 225, 315 ;",
             "lon = 0, 90, 180, 270, 360 ; lon_bnds = -45, 45, 45, 135, 135, 225, 225, 315, 315, "
             "405 ;"},
            {"tas = 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8 ;",
             "tas = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, "
             "6, 7, 8, 9, 10 ;"}}),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: variable lon: cell 5 repeats cell 1 (315 to 405 and -45 to 45): its "
       "area would be counted twice"},
      {"latitude bounds that overlap",
       cdl({{"lon = 4 ;", "lon = 4 ; nv = 2 ;"},
            {"lat:units = \"degrees_north\" ;",
             "lat:units = \"degrees_north\" ; lat:bounds = \"lat_bnds\" ; double lat_bnds(lat, nv) "
             ";"},
            {"lat = -45, 45 ;", "lat = -45, 45 ; lat_bnds = -90, 10, -10, 90 ;"}}),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: variable lat: cell 2 overlaps cell 1 (-10 to 90 and -90 to 10): its "
       "area would be counted twice"},
      {"a classic file cut in half",
       part(whole.size() / 2),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: the file is cut short: its header describes " + n +
           " bytes, the file holds " + half +
           " (a copy that did not finish, or values never "
           "written)"},
      {"a classic file without its last value",
       part(whole.size() - 4),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: the file is cut short: its header describes " + n +
           " bytes, the file holds " + std::to_string(whole.size() - 4) +
           " (a copy that did "
           "not finish, or values never written)"},
      {"a classic file cut inside its header",
       part(100),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: the file is cut short: it ends inside its NetCDF header, at byte "
       "100 (or a count of its header is damaged)"},
      {"a classic header with a damaged count",
       part(whole.size(), std::string("\x7f\xff\xff\xff", 4)),
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: the file is cut short: it ends inside its NetCDF header, at byte " +
           n + " (or a count of its header is damaged)"},
      {"values outside the valid range",
       cdl({{"tas:units = \"K\" ;", "tas:units = \"K\" ; tas:valid_range = 0.f, 100.f ;"},
            {"tas = 1, 2, 3, 4, 5, 6, 7, 8, 1,", "tas = -1e30, 2, 3, 4, 5, 6, 7, 8, 1,"}}),
       {"in.nc", "OUT"},
       0,
       "",
       {"OUT"}},
      {"interrupted (SIGINT)",
       [](const std::string& d) { series(d + "/in.nc"); },
       {"--progress", "in.nc", "OUT"},
       SIGINT,
       "",
       {},
       signalled(SIGINT)},
      {"interrupted (SIGTERM)",
       [](const std::string& d) { series(d + "/in.nc"); },
       {"--progress", "in.nc", "OUT"},
       SIGTERM,
       "",
       {},
       signalled(SIGTERM)},
      {"interrupted (SIGHUP)",
       [](const std::string& d) { series(d + "/in.nc"); },
       {"--progress", "in.nc", "OUT"},
       SIGHUP,
       "",
       {},
       signalled(SIGHUP)},
      // 700 x 700 cells, each covering the globe (22 KB of bounds): every cell overlaps every
      // subbox, 3.9 billion pairs.
      {"cells that all cover the globe",
       [](const std::string& d) {
         std::string lat, latb, lon, lonb;
         for (int k = 0; k < 700; ++k) {
           lat += (k ? ", " : "") + std::to_string(-89.0 + k * 0.25);
           latb += std::string(k ? ", " : "") + "-90, 90";
           lon += (k ? ", " : "") + std::to_string(-179.0 + k * 0.5);
           lonb += std::string(k ? ", " : "") + "-180, 180";
         }
         cdl({{"lat = 2 ; lon = 4 ;", "lat = 700 ; lon = 700 ; nv = 2 ;"},
              {"lat:units = \"degrees_north\" ;",
               "lat:units = \"degrees_north\" ; lat:bounds = \"lat_bnds\" ; double lat_bnds(lat, "
               "nv) ;"},
              {"lon:units = \"degrees_east\" ;",
               "lon:units = \"degrees_east\" ; lon:bounds = \"lon_bnds\" ; double lon_bnds(lon, "
               "nv) ;"},
              {"lat = -45, 45 ;", "lat = " + lat + " ; lat_bnds = " + latb + " ;"},
              {"lon = 45, 135, 225, 315 ;", "lon = " + lon + " ; lon_bnds = " + lonb + " ;"},
              {"tas = 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8 ;",
               ""}})(d);
       },
       {"in.nc", "OUT"},
       2,
       "eqmap-import: in.nc: variable lat: cell 2 repeats cell 1 (-90 to 90 and -90 to 90): its "
       "area would be counted twice",
       {},
       limited(rlim_t{1} << 30)},
      // 2^21 rows of 180 / 2^21 degrees by 2 columns of 180 degrees: 4 million cells (under the
      // 2^24 the importer takes), some 200 million true (cell, subbox) pairs.
      {"two million rows of two half-turn cells",
       [](const std::string& d) {
         tf::Grid g;
         const int rows = 1 << 21;
         for (int j = 0; j < rows; ++j) g.lat.push_back(-90 + 180.0 * (j + 0.5) / rows);
         g.lon = {-90, 90};
         tf::Series s;
         s.time = {15.5};
         s.value = [](std::size_t, std::size_t j, std::size_t i) {
           return static_cast<double>((j >> 15) + 10 * i);
         };
         tf::write_series(d + "/in.nc", g, s);
       },
       {"in.nc", "OUT"},
       0,
       "",
       {"OUT"},
       limited(rlim_t{1} << 30),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.big && testkit::under_sanitizer()) continue;
    TempDir dir;
    write_file(dir.file("OUT"), "an earlier output");
    c.setup(dir.path());
    const auto before = files_in(dir.path());
    testkit::ChildOptions o = c.run;
    o.dir = dir.path();
    if (o.memory && testkit::under_sanitizer()) o.memory.reset();
    const testkit::ChildRun r = run_child(kImport, c.args, o);
    if (o.signal) {
      EXPECT_EQ(r.signal, c.status) << r.err;
    } else {
      EXPECT_EQ(r.status, c.status) << r.err;
    }
    expect_left(r, c.first_line, before, dir.path(), c.written);
  }
}

}  // namespace
}  // namespace eqmap
