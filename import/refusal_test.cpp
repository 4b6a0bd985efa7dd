// Inputs the importer refuses, each with a message naming the file and what is at fault, a
// non-zero status and no output file left behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/stop.h"
#include "import/importer.h"
#include "testing/tempdir.h"
#include "testing/testfiles.h"

namespace eqmap {
namespace {

using testkit::TempDir;

using testfiles::edited;
// Three months of a 2 x 4 grid and a land fraction on it; each case edits them.
const char* const kCdl = testfiles::kSeriesCdl;
const char* const kMaskCdl = testfiles::kFractionCdl;

// Each case builds its own in.nc from edited CDL text, and a mask.nc where it has mask edits, then
// runs import_series and catches the Stop it throws. The checks cover the status, the file named
// at the start of the message, a telling part of its text, and the absence of any output. Without
// ncgen no input can be made, so the test is skipped.
TEST(ImportRefuses, BadInputsWithAClearMessage) {
  if (testfiles::ncgen_path().empty()) GTEST_SKIP() << "ncgen (netcdf-bin) is not installed";
  // For the case that cuts lat to one row: 3 steps x 1 row x 4 columns = 12 values.
  const std::string twelve = "tas = 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4 ;";
  // For the cases that drop the time dimension from tas: 2 rows x 4 columns = 8 values.
  const std::string eight = "tas = 1, 2, 3, 4, 5, 6, 7, 8 ;";
  // The 3 x 2 x 4 = 24 values as kCdl states them. Edits use this as the text to look for, so it
  // must stay the same as that statement, character for character. Its first six characters are
  // "tas = ", which the case of several variables cuts off with substr(6) to give pr the same
  // values.
  const std::string all =
      "tas = 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8 ;";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits;  // of kCdl
    std::vector<std::string> mask_edits;  // {} no mask; else edits of kMaskCdl as from, to, ...
    const char* option;                   // "" or one of: var=NAME, celsius
    int status;
    const char* in;  // the file the message names first: "in.nc" or "mask.nc"
    // Looked for anywhere in the message, so it may stop short: "variable time: a climatology"
    // leaves out the explanation that follows it.
    const char* want;
  };
  // An edit has to get past the checks that come before the one it is aimed at. The time axis
  // without units gets axis = "T" in their place, so role_of still takes it for time and the units
  // check is reached; with units of hPa the dimension has no role at all. The 2-D variable fails
  // in choose_var when unnamed, but in describe when --var picks it. Days 0.5, 1.5 and 2.5 all
  // fall in January 2000, while day 105.5 falls in April and so skips March.
  const Case cases[] = {
      {"no time axis",
       {{"time:units = \"days since 2000-01-01\"", "time:units = \"hPa\""}},
       {},
       "",
       kInputError,
       "in.nc",
       "variable tas: no time axis: none of its dimensions (time, lat, lon) has a "
       "coordinate variable with units 'UNIT since DATE'"},
      {"a daily axis",
       {{"time = 15.5, 45, 74.5", "time = 0.5, 1.5, 2.5"}},
       {},
       "",
       kInputError,
       "in.nc",
       "variable time: step 2 lies in the same month as step 1 (2000-01): the axis is not monthly"},
      {"a gap in the months",
       {{"time = 15.5, 45, 74.5", "time = 15.5, 45, 105.5"}},
       {},
       "",
       kInputError,
       "in.nc",
       "variable time: step 3 (2000-04) is not the month after step 2 (2000-02)"},
      {"a 2-D variable",
       {{"float tas(time, lat, lon)", "float tas(lat, lon)"}, {all, eight}},
       {},
       "",
       kInputError,
       "in.nc",
       "no variable with three dimensions (time, latitude, longitude); the file has tas(lat, lon)"},
      {"a 2-D variable named",
       {{"float tas(time, lat, lon)", "float tas(lat, lon)"}, {all, eight}},
       {},
       "var=tas",
       kInputError,
       "in.nc",
       "variable tas has 2 dimensions (lat, lon); the importer needs three"},
      {"an unknown calendar",
       {{"\"noleap\"", "\"lunar\""}},
       {},
       "",
       kInputError,
       "in.nc",
       "variable time: unknown calendar 'lunar'"},
      {"bounds that cannot be inferred",
       {{"lat = 2", "lat = 1"}, {"lat = -45, 45", "lat = 0"}, {all, twelve}},
       {},
       "",
       kInputError,
       "in.nc",
       "variable lat: a single centre: the cell edges cannot be inferred"},
      {"bounds named but absent",
       {{"lat:units = \"degrees_north\" ;",
         "lat:units = \"degrees_north\" ; lat:bounds = \"lat_bnds\" ;"}},
       {},
       "",
       kInputError,
       "in.nc",
       "variable lat: its bounds attribute names 'lat_bnds', which the file does not hold"},
      {"a time axis without units",
       {{"time:units = \"days since 2000-01-01\"", "time:axis = \"T\""}},
       {},
       "",
       kInputError,
       "in.nc",
       "variable time: no units attribute"},
      {"bad time units",
       {{"days since 2000-01-01", "days since the start"}},
       {},
       "",
       kInputError,
       "in.nc",
       "variable time: units: 'the start' is not a date Y-M-D"},
      {"a climatology",
       {{"time:calendar", "time:climatology = \"climatology_bnds\" ; time:calendar"}},
       {},
       "",
       kInputError,
       "in.nc",
       "variable time: a climatology"},
      {"not kelvin",
       {{"tas:units = \"K\"", "tas:units = \"m s-1\""}},
       {},
       "celsius",
       kInputError,
       "in.nc",
       "variable tas: --units-to-celsius: its units are 'm s-1', neither kelvin (K) nor degrees "
       "Celsius"},
      {"a value that is the missing value",
       {{all,
         "tas = 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, "
         "1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8 ;"}},
       {},
       "",
       kRefused,
       "in.nc",
       "variable tas: subbox 1, 2000-01 (step 1): the mean is 9999, the missing value"},
      {"several variables",
       {{"tas:units = \"K\" ;", "tas:units = \"K\" ; float pr(time, lat, lon) ;"},
        {all, all + " pr = " + all.substr(6)}},
       {},
       "",
       kInputError,
       "in.nc",
       "several variables with three dimensions (tas, pr): choose one with --var"},
      {"no such variable", {}, {}, "var=tos", kInputError, "in.nc", "no variable 'tos'"},
      {"a dimension that is no axis",
       {{"lon:units = \"degrees_east\"", "lon:units = \"m\""}},
       {},
       "",
       kInputError,
       "in.nc",
       "variable tas: its dimension lon is neither time"},
      {"a mask on another grid",
       {},
       {"lat = -45, 45", "lat = -30, 30"},
       "",
       kInputError,
       "mask.nc",
       "variable lat: the mask is not on the grid of tas: it has no latitude -45"},
      {"a mask that is no fraction",
       {},
       {"sftlf = 0, 0, 1, 1", "sftlf = 0, 0, 2, 1"},
       "",
       kInputError,
       "mask.nc",
       "variable sftlf: the land fraction at latitude -45, longitude 225 is 2, not a fraction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so the search for leftovers below sees this case's files
    // alone.
    TempDir dir;
    // A failed ASSERT returns from the whole test, so the cases after it do not run.
    ASSERT_TRUE(testfiles::ncgen(edited(kCdl, c.edits), dir.file("in.nc")));
    ImportOptions o;
    o.in = dir.file("in.nc");
    o.out = dir.file("OUT");
    if (!c.mask_edits.empty()) {
      std::vector<std::pair<std::string, std::string>> me;
      // Takes the flat list two at a time as from and to; k + 1 < size also keeps the unsigned
      // index from running past the end.
      for (std::size_t k = 0; k + 1 < c.mask_edits.size(); k += 2)
        me.push_back({c.mask_edits[k], c.mask_edits[k + 1]});
      ASSERT_TRUE(testfiles::ncgen(edited(kMaskCdl, me), dir.file("mask.nc")));
      o.mask = dir.file("mask.nc");
    }
    const std::string opt = c.option;
    // rfind from position 0 tests for a prefix: "var=tas" gives the name "tas".
    if (opt.rfind("var=", 0) == 0) o.var = opt.substr(4);
    o.to_celsius = opt == "celsius";
    // Stays 0, with an empty message, if the import returns normally, so an input that is wrongly
    // accepted fails the checks below.
    int status = 0;
    std::string msg;
    try {
      import_series(o, nullptr);
    } catch (const Stop& s) {
      status = s.status;
      msg = s.message;
    }
    EXPECT_EQ(status, c.status);
    // The path must open the message, which shows that a fault in the mask is laid to mask.nc and
    // not to in.nc.
    EXPECT_EQ(msg.rfind(dir.file(c.in) + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.want), std::string::npos) << msg;
    // Matches every name that begins with OUT, so a partial file under a longer name such as
    // OUT.part would be found too.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind("OUT", 0), std::string::npos)
          << "left " << e.path();
  }
}

// Failures to open or create a file, as against faults in what it holds. Here want includes the
// path and must stand at the very start of the message.
TEST(ImportRefuses, FilesThatCannotBeReadOrWritten) {
  if (testfiles::ncgen_path().empty()) GTEST_SKIP() << "ncgen (netcdf-bin) is not installed";
  TempDir dir;
  // A file that exists but is not NetCDF; none.nc below is never made, and both must give the same
  // message.
  testkit::write_file(dir.file("text.nc"), "netcdf? no, text\n");
  // Left unedited, so that in the last case the missing output directory is the only thing at
  // fault.
  ASSERT_TRUE(testfiles::ncgen(kCdl, dir.file("in.nc")));
  struct Case {
    std::string in, out;
    int status;
    std::string want;
  };
  const Case cases[] = {
      {dir.file("text.nc"), dir.file("OUT"), kInputError,
       dir.file("text.nc") + ": cannot open as NetCDF"},
      {dir.file("none.nc"), dir.file("OUT"), kInputError,
       dir.file("none.nc") + ": cannot open as NetCDF"},
      {dir.file("in.nc"), dir.file("no/such/dir/OUT"), kOutputError,
       dir.file("no/such/dir/OUT") + ": cannot create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    ImportOptions o;
    o.in = c.in;
    o.out = c.out;
    int status = 0;
    std::string msg;
    try {
      import_series(o, nullptr);
    } catch (const Stop& s) {
      status = s.status;
      msg = s.message;
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(msg.rfind(c.want, 0), 0u) << msg;
  }
}

}  // namespace
}  // namespace eqmap
