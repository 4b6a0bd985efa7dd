// Inputs the importer refuses, each with a message naming the file and what is at fault, a
// non-zero status and no output file left behind; and the command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/stop.h"
#include "tests/tempdir.h"
#include "tools/import/importer.h"
#include "tools/import/options.h"
#include "tools/import/testfiles.h"

namespace eqmap {
namespace {

using testkit::TempDir;

using testfiles::edited;
// Three months of a 2 x 4 grid and a land fraction on it; each case edits them.
const char* const kCdl = testfiles::kSeriesCdl;
// A case that lists mask edits runs with this fraction file as its mask; a case with none imports
// without a mask.
const char* const kMaskCdl = testfiles::kFractionCdl;

// Each case rewrites pieces of the CDL text, has ncgen build the file, runs import_series on it
// and compares four things: the status, the file the message names first, a fragment of the
// message, and that nothing named after the output is left.
TEST(ImportRefuses, BadInputsWithAClearMessage) {
  // The inputs exist only as CDL text, so without ncgen there is nothing to import and the test is
  // skipped rather than failed.
  if (testfiles::ncgen_path().empty()) GTEST_SKIP() << "ncgen (netcdf-bin) is not installed";
  // The value lists must match the shape the edits leave: 3 steps x 1 latitude x 4 longitudes take
  // twelve values, a variable on (lat, lon) alone takes 2 x 4 = 8, and the full grid 3 x 2 x 4 =
  // 24. The full list is also the text the edits search for, so it has to stay the same as in the
  // CDL.
  const std::string twelve = "tas = 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4 ;";
  const std::string eight = "tas = 1, 2, 3, 4, 5, 6, 7, 8 ;";
  const std::string all = "tas = 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8 ;";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits;  // of kCdl
    std::vector<std::string> mask_edits;  // {} no mask; else edits of kMaskCdl as from, to, ...
    const char* option;  // "" or one of: var=NAME, celsius
    int status;
    const char* in;      // the file the message names first: "in.nc" or "mask.nc"
    // A fragment looked for anywhere in the message, so it may stop short of the whole wording.
    const char* want;
  };
  // The numbers are chosen to hit one rule each. Days 0.5, 1.5 and 2.5 all fall in January 2000,
  // so step 2 repeats a month; day 105.5 lies past the 31 + 28 + 31 = 90 days of January to March
  // in the noleap calendar, so April follows February. In the case of two variables, all.substr(6)
  // drops "tas = " and gives pr the same 24 values. Eight cells of 9999 in the first step make the
  // mean itself 9999, the one case that expects kRefused.
  const Case cases[] = {
      {"no time axis", {{"time:units = \"days since 2000-01-01\"", "time:units = \"hPa\""}}, {}, "",
       kInputError, "in.nc", "variable tas: no time axis: none of its dimensions (time, lat, lon) has a "
       "coordinate variable with units 'UNIT since DATE'"},
      {"a daily axis", {{"time = 15.5, 45, 74.5", "time = 0.5, 1.5, 2.5"}}, {}, "", kInputError, "in.nc",
       "variable time: step 2 lies in the same month as step 1 (2000-01): the axis is not monthly"},
      {"a gap in the months", {{"time = 15.5, 45, 74.5", "time = 15.5, 45, 105.5"}}, {}, "", kInputError,
       "in.nc", "variable time: step 3 (2000-04) is not the month after step 2 (2000-02)"},
      {"a 2-D variable", {{"float tas(time, lat, lon)", "float tas(lat, lon)"}, {all, eight}}, {}, "",
       kInputError, "in.nc", "no variable with three dimensions (time, latitude, longitude); the file has tas(lat, lon)"},
      {"a 2-D variable named", {{"float tas(time, lat, lon)", "float tas(lat, lon)"}, {all, eight}}, {},
       "var=tas", kInputError, "in.nc", "variable tas has 2 dimensions (lat, lon); the importer needs three"},
      {"an unknown calendar", {{"\"noleap\"", "\"lunar\""}}, {}, "", kInputError, "in.nc",
       "variable time: unknown calendar 'lunar'"},
      {"bounds that cannot be inferred", {{"lat = 2", "lat = 1"}, {"lat = -45, 45", "lat = 0"}, {all, twelve}},
       {}, "", kInputError, "in.nc", "variable lat: a single centre: the cell edges cannot be inferred"},
      {"bounds named but absent", {{"lat:units = \"degrees_north\" ;", "lat:units = \"degrees_north\" ; lat:bounds = \"lat_bnds\" ;"}},
       {}, "", kInputError, "in.nc", "variable lat: its bounds attribute names 'lat_bnds', which the file does not hold"},
      {"a time axis without units", {{"time:units = \"days since 2000-01-01\"", "time:axis = \"T\""}}, {}, "",
       kInputError, "in.nc", "variable time: no units attribute"},
      {"bad time units", {{"days since 2000-01-01", "days since the start"}}, {}, "", kInputError, "in.nc",
       "variable time: units: 'the start' is not a date Y-M-D"},
      {"a climatology", {{"time:calendar", "time:climatology = \"climatology_bnds\" ; time:calendar"}}, {}, "",
       kInputError, "in.nc", "variable time: a climatology"},
      {"not kelvin", {{"tas:units = \"K\"", "tas:units = \"m s-1\""}}, {}, "celsius", kInputError, "in.nc",
       "variable tas: --units-to-celsius: its units are 'm s-1', neither kelvin (K) nor degrees Celsius"},
      {"a value that is the missing value", {{all, "tas = 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, "
       "1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8 ;"}}, {}, "", kRefused, "in.nc",
       "variable tas: subbox 1, 2000-01 (step 1): the mean is 9999, the missing value"},
      {"several variables", {{"tas:units = \"K\" ;", "tas:units = \"K\" ; float pr(time, lat, lon) ;"}, {all, all + " pr = " + all.substr(6)}},
       {}, "", kInputError, "in.nc", "several variables with three dimensions (tas, pr): choose one with --var"},
      {"no such variable", {}, {}, "var=tos", kInputError, "in.nc", "no variable 'tos'"},
      {"a dimension that is no axis", {{"lon:units = \"degrees_east\"", "lon:units = \"m\""}}, {}, "",
       kInputError, "in.nc", "variable tas: its dimension lon is neither time"},
      {"a mask on another grid", {}, {"lat = -45, 45", "lat = -30, 30"}, "", kInputError, "mask.nc",
       "variable lat: the mask is not on the grid of tas: it has no latitude -45"},
      {"a mask that is no fraction", {}, {"sftlf = 0, 0, 1, 1", "sftlf = 0, 0, 2, 1"}, "", kInputError,
       "mask.nc", "variable sftlf: the land fraction at latitude -45, longitude 225 is 2, not a fraction"},
  };
  // One failing case does not stop the others, except where an ASSERT finds that ncgen could not
  // build the input.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so that the search for leftovers at the end sees the files of
    // this case alone.
    TempDir dir;
    ASSERT_TRUE(testfiles::ncgen(edited(kCdl, c.edits), dir.file("in.nc")));
    ImportOptions o;
    o.in = dir.file("in.nc");
    o.out = dir.file("OUT");
    // An empty list means no mask at all, so a case that wants a mask has to give at least one
    // pair of edits.
    if (!c.mask_edits.empty()) {
      std::vector<std::pair<std::string, std::string>> me;
      // The flat list is read two at a time, text to find and then its replacement; the test k + 1
      // < size keeps a last text without a partner from being read past the end.
      for (std::size_t k = 0; k + 1 < c.mask_edits.size(); k += 2) me.push_back({c.mask_edits[k], c.mask_edits[k + 1]});
      ASSERT_TRUE(testfiles::ncgen(edited(kMaskCdl, me), dir.file("mask.nc")));
      o.mask = dir.file("mask.nc");
    }
    // The option stands in for the command line: "var=tas" gives o.var the text after its first
    // four characters, "celsius" sets the flag, and an empty one leaves both unset.
    const std::string opt = c.option;
    if (opt.rfind("var=", 0) == 0) o.var = opt.substr(4);
    o.to_celsius = opt == "celsius";
    // Status 0 and an empty message remain when import_series returns without throwing, and then
    // the comparisons below fail, since each case wants a refusal with a text.
    int status = 0;
    std::string msg;
    try {
      import_series(o, nullptr);
    } catch (const Stop& s) {
      status = s.status;
      msg = s.message;
    }
    EXPECT_EQ(status, c.status);
    // rfind with position 0 can match only at the start, so the message must begin with the full
    // path and a colon; for the mask cases this proves that the mask is blamed and not the series.
    EXPECT_EQ(msg.rfind(dir.file(c.in) + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.want), std::string::npos) << msg;
    // The prefix is compared, not the whole name, so a partly written file called OUT with some
    // ending would be caught too.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind("OUT", 0), std::string::npos) << "left " << e.path();
  }
}

// Failures at the opening of a file, before any of its contents count: an input that is no NetCDF,
// an input that is absent, and an output whose directory does not exist.
TEST(ImportRefuses, FilesThatCannotBeReadOrWritten) {
  if (testfiles::ncgen_path().empty()) GTEST_SKIP() << "ncgen (netcdf-bin) is not installed";
  TempDir dir;
  // The file exists and has the usual ending, so this case differs from none.nc, which is never
  // written.
  testkit::write_file(dir.file("text.nc"), "netcdf? no, text\n");
  ASSERT_TRUE(testfiles::ncgen(kCdl, dir.file("in.nc")));
  struct Case { std::string in, out; int status; std::string want; };
  // The last case pairs a good input with a bad output path, so its failure can come from the
  // output alone and must carry kOutputError instead of kInputError.
  const Case cases[] = {
      {dir.file("text.nc"), dir.file("OUT"), kInputError, dir.file("text.nc") + ": cannot open as NetCDF"},
      {dir.file("none.nc"), dir.file("OUT"), kInputError, dir.file("none.nc") + ": cannot open as NetCDF"},
      {dir.file("in.nc"), dir.file("no/such/dir/OUT"), kOutputError, dir.file("no/such/dir/OUT") + ": cannot create"},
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
    // The wanted text holds the full path and must stand at the start of the message; whatever
    // follows it, such as a reason from a library, is left free.
    EXPECT_EQ(msg.rfind(c.want, 0), 0u) << msg;
  }
}

// parse_command_line returns an empty string for a command line it accepts and otherwise the
// reason for refusing it. No file is made here, so the file names are just words.
TEST(ImportCommandLine, OptionsAndRefusals) {
  struct Case { std::vector<const char*> args; const char* error; };
  // Several cases sit just past a limit: 10000 is one more than the largest title distance, and
  // the long title has 33 characters where 32 are allowed. The lone --var has no word after it to
  // take as its value.
  const Case cases[] = {
      {{"in.nc", "OUT"}, ""},
      {{"--min-cover", "1.5", "in.nc", "OUT"}, "--min-cover wants a fraction from 0 to 1"},
      {{"--min-cover", "half", "in.nc", "OUT"}, "--min-cover wants a fraction"},
      {{"--title-distance", "10000", "in.nc", "OUT"}, "--title-distance wants a whole number from -999 to 9999"},
      {{"--distance", "nan", "in.nc", "OUT"}, "--distance wants a number"},
      {{"--title", "123456789012345678901234567890123", "in.nc", "OUT"}, "--title has more than 32 characters"},
      {{"--title", "tab\there", "in.nc", "OUT"}, "--title holds a character other than printable ASCII"},
      {{"--mask-land", "a.nc", "--mask-ocean", "b.nc", "in.nc", "OUT"}, "exclude each other"},
      {{"in.nc"}, "wants two file names"},
      {{"in.nc", "OUT", "more"}, "wants two file names"},
      {{"--var"}, "--var wants a name"},
      {{"--bogus", "in.nc", "OUT"}, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    // The program name goes in front because the arguments proper start at argv[1].
    std::vector<const char*> argv = {"eqmap-import"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine cl;
    const std::string why = parse_command_line(static_cast<int>(argv.size()), argv.data(), cl);
    SCOPED_TRACE(why);
    // An empty text is found in any string, so the accepted case needs a test for equality; the
    // search below would pass whatever the message said.
    if (*c.error == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.error), std::string::npos);
    }
  }
  // One command line with the value of each option unlike its neighbours', so that a value stored
  // in the wrong field shows up.
  const char* argv[] = {"eqmap-import", "--var", "tos", "--units-to-celsius", "--mask-ocean", "m.nc",
                        "--mask-var", "lsm", "--min-cover", "0.25", "--distance", "250.5",
                        "--title", "Ocean test", "--title-distance", "500", "--quiet", "in.nc", "SST_DATA"};
  CommandLine cl;
  // The count is written out: 19 words including the program name. It must change with the list
  // above, or the parser misses the last words or reads past the array.
  ASSERT_EQ(parse_command_line(19, argv, cl), "");
  EXPECT_EQ(cl.o.var, "tos");
  EXPECT_TRUE(cl.o.to_celsius);
  EXPECT_EQ(cl.o.mask, "m.nc");
  // The option --mask-ocean carries two facts, the path of the mask and which side it marks, so
  // both fields are checked.
  EXPECT_TRUE(cl.o.mask_ocean);
  EXPECT_EQ(cl.o.mask_var, "lsm");
  // 0.25 and 250.5 are exact in binary, so plain equality holds in double and in float alike.
  EXPECT_EQ(cl.o.min_cover, 0.25);
  EXPECT_EQ(cl.o.distance, 250.5f);
  EXPECT_EQ(cl.o.title, "Ocean test");
  EXPECT_EQ(cl.o.title_distance, 500);
  EXPECT_EQ(cl.progress, 0);
  EXPECT_EQ(cl.o.in, "in.nc");
  EXPECT_EQ(cl.o.out, "SST_DATA");
}

}  // namespace
}  // namespace eqmap
