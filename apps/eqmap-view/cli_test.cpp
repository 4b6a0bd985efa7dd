// eqmap-view on real runs: the CSV's values and centres, the --info lines, settings decoded
// without the data files, and the inputs it refuses with a message and a non-zero status.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "apps/eqmap-view/viewrun.h"
#include "common/fixfmt.h"
#include "common/stop.h"
#include "testing/testkit.h"

namespace eqmap::view {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

// Boxes without data hold exactly this number. 9999 has an exact float form, so == finds it
// without a tolerance, and it has to be skipped before any minimum, maximum or mean is taken.
constexpr float kBad = 9999.0f;

// The first line of a settings text has eleven values, the last four being the grid: 360 columns,
// 180 rows, offset 0, rows of 1 degree. Later lines have six values and share that grid, so the
// newline at the end matters where a second line is appended.
const char kOne[] = "1 17 1960 1990 0 0 250.4 360 180 0 1\n";

// The newline that ends the last line adds no empty item, so the size is the number of lines
// written; a blank line in between would still count.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The last field is pushed after the loop, so a line ending in a comma keeps its empty last field.
// A missing box under --record 2 is such a line: four fields, the fourth empty. Quotes are not
// handled.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  for (char c : line) {
    if (c == ',') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  f.push_back(cur);
  return f;
}

// The listing's centres are compared as text, so a centre from the CSV goes through the same
// eight-wide, two-decimal format first.
std::string f82(float v) {
  char b[16];
  return std::string(b, put_f(b, v, 8, 2));
}

// The first run supplies the maps and the second only its grid.txt, for the centres of the same 72
// x 37 grid. Both rounds write the same maps.csv, so the line count of the second also shows that
// nothing of the longer first file is left.
TEST(ViewCsv, ValuesAndCentresEqualTheMapFileAndTheListing) {
  JobRun run(kMulti), one(kMultiListing);
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  const Listing l = listing_of(one.file("grid.txt"), 72, 37);
  for (const bool just_two : {false, true}) {
    SCOPED_TRACE(just_two ? "--record 2" : "every map");
    std::vector<std::string> args = {"--settings", run.file("settings.txt"), "--csv",
                                     run.file("maps.csv")};
    if (just_two) args.insert(args.end(), {"--record", "2"});
    args.push_back(run.file("out_data"));
    const Result r = view(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> csv = lines(eqmap::testkit::slurp(run.file("maps.csv")));
    const std::size_t nmaps = just_two ? 1 : maps.size();
    // This has to be an ASSERT, because the loops below index csv without a further check. A map
    // takes 72 * 37 = 2664 lines, so --record 2 gives 2665 with the header.
    ASSERT_EQ(csv.size(), 1 + nmaps * 72 * 37);
    // The unit of the numbers: the maps of the broken trend (2 and 3) hold slopes per year,
    // the others the series' unit. One unit goes into the header, several into a column.
    auto unit = [](std::size_t k) { return k == 1 || k == 2 ? "K/year" : "K"; };
    EXPECT_EQ(csv[0], just_two ? "record,lon,lat,value (K/year)" : "record,lon,lat,value,unit");
    // The line index starts behind the header and runs on across the maps: columns vary fastest,
    // then rows from the south, then maps. With every map written, map 2 begins at line index 1 +
    // 2664 = 2665.
    std::size_t at = 1, empty = 0;
    // k stays the map's place in the map file even when only one map is written, so under --record
    // 2 the record column must read 2, not 1.
    for (std::size_t k = just_two ? 1 : 0; k < (just_two ? 2 : maps.size()); ++k) {
      for (int j = 1; j <= 37; ++j) {
        for (int i = 1; i <= 72; ++i, ++at) {
          const std::vector<std::string> f = fields(csv[at]);
          ASSERT_EQ(f.size(), just_two ? 4u : 5u) << csv[at];
          if (!just_two) {
            EXPECT_EQ(f[4], unit(k)) << csv[at];
          }
          EXPECT_EQ(f[0], std::to_string(k + 1));
          EXPECT_EQ(f82(std::strtof(f[1].c_str(), nullptr)), l.lon[static_cast<std::size_t>(i - 1)])
              << csv[at];
          EXPECT_EQ(f82(std::strtof(f[2].c_str(), nullptr)), l.lat[static_cast<std::size_t>(j - 1)])
              << csv[at];
          // Values lie row by row from the south: column 1 of row 2 is at index 72.
          const float v = maps[k].values[static_cast<std::size_t>((j - 1) * 72 + i - 1)];
          // The text itself is compared here, since strtof would turn an empty field into 0 and
          // hide the difference between a missing box and a true zero.
          if (v == kBad) {
            EXPECT_EQ(f[3], "") << csv[at];
            ++empty;
          } else {
            // The decimal text must have enough digits to read back as the very same float; a
            // value rounded for display would fail.
            EXPECT_TRUE(same_bits(std::strtof(f[3].c_str(), nullptr), v))
                << csv[at] << " for " << v;
          }
        }
      }
    }
    // Without a missing box the empty-field branch would never run and the test would pass without
    // having checked it. One map alone need not have such a box, so only the full round asks for
    // it.
    if (!just_two) {
      EXPECT_GT(empty, 0u) << "the maps have no missing box to check";
    }
  }
}

// The area-weighted mean by its definition: each box weighs its width times the difference of
// the sines of its row edges.
double weighted_mean(const std::vector<float>& v, int IM, int JM, double dlat) {
  // The two polar rows share what the interior rows leave: for 37 rows of 5 degrees, (180 - 35 *
  // 5) / 2 = 2.5 degrees each.
  const double polar = (180 - (JM - 2) * dlat) / 2;
  double sw = 0, s = 0;
  for (int j = 1; j <= JM; ++j) {
    // The north edge of a row is the south edge of the next: with 37 rows of 5 degrees, row 2
    // spans -87.5 to -82.5. The outer edges are set to the poles outright rather than summed up to
    // them.
    const double south = j == 1 ? -90 : -90 + polar + (j - 2) * dlat;
    const double north = j == JM ? 90 : -90 + polar + (j - 1) * dlat;
    // The box width is left out because all columns are equally wide and it would cancel in the
    // quotient.
    const double w =
        std::sin(north * std::numbers::pi / 180) - std::sin(south * std::numbers::pi / 180);
    for (int i = 0; i < IM; ++i) {
      const float x = v[static_cast<std::size_t>((j - 1) * IM + i)];
      // A missing box adds to neither sum, so the mean is over the area that has values.
      if (x == kBad) continue;
      sw += w;
      s += w * x;
    }
  }
  // At least one box must have a value, or this is 0 / 0.
  return s / sw;
}

TEST(ViewInfo, OneLinePerMapWithCountRangeAndAreaWeightedMean) {
  JobRun run(kMulti);
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  // --info is what eqmap-view does when no output is asked for.
  for (const char* opt : {"--info", ""}) {
    std::vector<std::string> args = {"--settings", run.file("settings.txt"), run.file("out_data")};
    // The empty string stands for no option at all; passing it on would hand the program an empty
    // argument.
    if (*opt) args.insert(args.begin(), opt);
    const Result r = view(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), maps.size());
    for (std::size_t k = 0; k < maps.size(); ++k) {
      std::string title = maps[k].title;
      while (title.back() == ' ') title.pop_back();
      // A title may contain blanks, so number and title are matched as one prefix and only the
      // rest of the line is split into words.
      const std::string head = std::to_string(k + 1) + "  " + title + "  ";
      ASSERT_EQ(out[k].rfind(head, 0), 0u) << out[k];
      std::istringstream rest(out[k].substr(head.size()));
      long n = 0;
      std::string boxes, kmin, kmax, kmean, vmin, vmax, vmean, unit, more;
      rest >> n >> boxes >> kmin >> vmin >> kmax >> vmax >> kmean >> vmean >> unit;
      // Joining the four labels checks their wording and their order in one comparison.
      EXPECT_EQ(boxes + kmin + kmax + kmean, "boxesminmaxmean") << out[k];
      // The unit of the numbers: K/year for the broken trend's slopes (maps 2 and 3).
      EXPECT_EQ(unit, k == 1 || k == 2 ? "K/year" : "K") << out[k];
      EXPECT_FALSE(rest >> more) << out[k];
      long count = 0;
      float lo = 1e30f, hi = -1e30f;
      for (float x : maps[k].values) {
        if (x == kBad) continue;
        ++count;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
      EXPECT_EQ(n, count);
      EXPECT_TRUE(same_bits(std::strtof(vmin.c_str(), nullptr), lo)) << vmin;
      EXPECT_TRUE(same_bits(std::strtof(vmax.c_str(), nullptr), hi)) << vmax;
      const double mean = weighted_mean(maps[k].values, 72, 37, 5);
      // The fixed 1e-7 keeps the tolerance from shrinking to nothing when the mean of an anomaly
      // map is near zero; a mean of 0.5 is allowed 6e-7.
      EXPECT_NEAR(std::strtod(vmean.c_str(), nullptr), mean, 1e-6 * std::fabs(mean) + 1e-7)
          << vmean;
    }
  }
}

// Without TS_DATA the years are not checked, and a note says so; what the maps show is the
// same.
TEST(ViewSettings, WithoutTheDataFilesTheSameMapsAreDecodedWithANote) {
  JobRun run(kMulti);
  TempDir bare;
  // Only the map file and the settings are copied, so no TS_DATA lies beside these settings.
  fs::copy_file(run.file("out_data"), bare.file("out_data"));
  fs::copy_file(run.file("settings.txt"), bare.file("settings.txt"));
  const Result with = view({"--settings", run.file("settings.txt"), "--netcdf",
                            bare.file("with.nc"), run.file("out_data")});
  ASSERT_EQ(with.status, 0) << with.err;
  // With the data present there must be no note, which ties the note below to the missing file.
  EXPECT_EQ(with.err, "");
  const Result without = view({"--settings", bare.file("settings.txt"), "--netcdf",
                               bare.file("without.nc"), bare.file("out_data")});
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_NE(without.err.find("eqmap-view: note: no TS_DATA in " + bare.path()), std::string::npos)
      << without.err;
  EXPECT_NE(without.err.find("are not checked"), std::string::npos) << without.err;
  if (!have("ncdump")) GTEST_SKIP() << "ncdump is not installed";
  // The two files differ only in the global attributes naming the command and its files.
  auto body = [](const std::string& file) {
    // Nine digits for floats and 17 for doubles tell any two different values apart, so equal
    // dumps mean equal numbers. The "netcdf " line dropped below carries the name of the file.
    std::string d = output_of("ncdump -p 9,17 " + file).value_or("");
    std::string kept;
    for (const std::string& l : lines(d))
      if (l.find(":history") == std::string::npos && l.find(":source") == std::string::npos &&
          l.rfind("netcdf ", 0) != 0)
        kept += l + "\n";
    return kept;
  };
  const std::string a = body(bare.file("with.nc")), b = body(bare.file("without.nc"));
  // A failed ncdump gives an empty text for both files, and two empty texts would compare equal.
  EXPECT_GT(a.size(), 1000u);
  EXPECT_EQ(a, b);
}

// A series ends at its first map without values, so its map file may hold fewer maps than the
// settings give; other runs must have exactly one per slot.
TEST(ViewSettings, ASeriesMayEndEarlyOtherRunsMayNot) {
  JobRun series("0 17 1960 1970 0 0 250.4 72 36 0 5\n"), multi(kMulti);
  for (JobRun* r : {&series, &multi}) {
    const std::string bytes = eqmap::testkit::slurp(r->file("out_data"));
    // A record is 8 bytes of framing, an 80-character title and 4 bytes a box: 10456 bytes for 72
    // x 36, 10744 for 72 x 37. Cutting off exactly one leaves a well-formed file, so it is the
    // number of maps that is tested, not a broken record.
    const std::size_t rec = 8 + 80 + 4 * (r == &series ? 72 * 36 : 72 * 37);
    eqmap::testkit::write_file(r->file("out_data"), bytes.substr(0, bytes.size() - rec));
  }
  const Result s = view({"--settings", series.file("settings.txt"), series.file("out_data")});
  EXPECT_EQ(s.status, 0) << s.err;
  // The years 1960 to 1970 give 11 maps, and one was cut off.
  EXPECT_EQ(lines(s.out).size(), 10u);
  const Result m = view({"--settings", multi.file("settings.txt"), multi.file("out_data")});
  EXPECT_EQ(m.status, kRefused);
  EXPECT_NE(m.err.find("holds 4 maps, but " + multi.file("settings.txt") + " gives 5"),
            std::string::npos)
      << m.err;
}

TEST(ViewErrors, BadInputsGiveAMessageAndAStatus) {
  JobRun one(kOne), multi(kMulti);
  const std::string out_data = one.file("out_data");
  TempDir t;
  // A truncated copy of the map file.
  const std::string bytes = eqmap::testkit::slurp(out_data);
  // A 360 x 180 record takes 8 + 80 + 4 * 64800 = 259288 bytes; 10 fewer are the 259278 the first
  // case expects in its message.
  eqmap::testkit::write_file(t.file("out_data"), bytes.substr(0, bytes.size() - 10));
  eqmap::testkit::write_file(t.file("empty"), "");
  struct Case {
    const char* name;
    std::string settings;  // written to a file of its own and passed with --settings
    std::vector<std::string> args;
    int status;
    std::string message;  // part of the error output
  };
  // Each case with settings of its own overwrites this one file just before its call, so no case
  // depends on an earlier one.
  const std::string S = t.file("settings.txt");
  // An empty settings text means that the arguments stand alone, as in the cases that name the
  // five-map run's own settings file. The limit 2.0454545 in the messages about polar rows is 180
  // / 88: 90 rows less the two polar ones must take up less than 180 degrees.
  const Case kCases[] = {
      {"truncated map file",
       "",
       {"--grid", "360x180", "--dlat", "1", t.file("out_data")},
       kInputError,
       t.file("out_data") +
           ": record 1: the file ends inside the record (259278 of its 259288 bytes are there)"},
      {"a grid that does not fit",
       "",
       {"--grid", "72x36", "--dlat", "5", out_data},
       kInputError,
       out_data + ": record 1: 259280 data bytes, not the 80 + 4*72*36 = 10448 of a 72 x 36 map"},
      {"rows that do not fit between the poles",
       "",
       {"--grid", "360x90", "--dlat", "2.1", out_data},
       kRefused,
       "--grid 360x90 --dlat 2.1: 88 rows of 2.1 degrees leave no room for the polar rows "
       "(dlat must be below 2.0454545)"},
      {"a grid beyond the regridding",
       "",
       {"--grid", "1440x720", "--dlat", "0.25", out_data},
       kRegridStop,
       "--grid 1440x720: a grid of 1440 columns and 720 rows is out of range: the regridding "
       "takes 1 to 720 columns and 1 to 361 rows"},
      {"an empty map file",
       "",
       {"--grid", "360x180", "--dlat", "1", t.file("empty")},
       kRefused,
       t.file("empty") + ": holds no map"},
      {"no such map file",
       "",
       {"--grid", "360x180", "--dlat", "1", t.file("nothing")},
       kInputError,
       t.file("nothing") + ": cannot open the file: No such file or directory"},
      {"settings: an anomaly of every month",
       "1 19 1960 1990 0 0 250.4 360 180 0 1\n",
       {"--settings", S, out_data},
       kRefused,
       S + ": the run stops on these settings: wrong task/type combo"},
      {"settings: a first year before the data",
       "1 17 1900 1990 0 0 250.4 360 180 0 1\n",
       {"--settings", S, out_data},
       kRefused,
       S + ": the run stops on these settings: YEAR1 TOO LOW"},
      {"settings: a last year after the data",
       "1 17 1960 2000 0 0 250.4 360 180 0 1\n",
       {"--settings", S, out_data},
       kRefused,
       "YEAR2 TOO HIGH"},
      {"settings: polar rows that do not fit",
       "1 17 1960 1990 0 0 250.4 360 90 0 2.1\n",
       {"--settings", S, out_data},
       kRefused,
       S + ": the run stops on these settings:\ngridding: 8000 subboxes-> 360 x 90  no polar "
           "averaging\n"
           "latitude belt width (degrees) is too big: 2.1\nthe last parameter has to be < "
           "2.0454545\neqmap: dlat 2.1 is too big for 90 rows"},
      {"settings: a grid beyond the regridding",
       "1 17 1960 1990 0 0 250.4 1440 720 0 0.25\n",
       {"--settings", S, out_data},
       kRegridStop,
       S + ": the run stops on these settings (IM, JM): a grid of 1440 columns and 720 rows is "
           "out of range: the regridding takes 1 to 720 columns and 1 to 361 rows"},
      {"settings: a malformed number",
       "1 17 x 1990 0 0 250.4 360 180 0 1\n",
       {"--settings", S, out_data},
       kInputError,
       S + ", line 1: settings value 3 (year1): 'x' is not an integer"},
      {"settings: cut short",
       "1 17 1960\n",
       {"--settings", S, out_data},
       kInputError,
       S + ": end of input inside the settings record (3 of 11 values read)"},
      {"settings of another run: more maps",
       std::string(kOne) + "2 17 1960 1990 0 0\n",
       {"--settings", S, out_data},
       kRefused,
       out_data + " holds 1 map, but " + S + " gives 2: the maps come from other settings"},
      {"settings of another run: other years",
       "1 17 1961 1990 0 0 250.4 360 180 0 1\n",
       {"--settings", S, out_data},
       kRefused,
       out_data + ": record 1: its title '_Annual_J-D_1960-1990"},
      {"settings of another run: another grid",
       "1 17 1960 1990 0 0 250.4 180 90 0 2\n",
       {"--settings", S, out_data},
       kInputError,
       "not the 80 + 4*180*90 = 64880 of a 180 x 90 map"},
      {"a missing value other than the data's",
       kOne,
       {"--settings", S, "--missing", "-999", out_data},
       kRefused,
       "--missing -999 is not the missing data flag 9999 of "},
      {"--png: another conversion",
       kOne,
       {"--settings", S, "--png", t.file("m%s.png"), out_data},
       kUsage,
       "a % may only begin %d, %0Nd (N from 1 to 9) or %%"},
      {"--png: two numbers",
       "",
       {"--settings", multi.file("settings.txt"), "--png", t.file("m%d-%d.png"),
        multi.file("out_data")},
       kUsage,
       "more than one %d"},
      {"--png: one name for four maps",
       "",
       {"--settings", multi.file("settings.txt"), "--png", t.file("m.png"), multi.file("out_data")},
       kUsage,
       "5 maps need a %d in the name"},
      {"--record beyond the maps",
       kOne,
       {"--settings", S, "--record", "2", out_data},
       kUsage,
       "--record 2: " + out_data + " holds 1 map"},
      {"an unknown option", "", {"--colour", out_data}, kUsage, "unknown option --colour"},
      {"settings and a grid",
       kOne,
       {"--settings", S, "--grid", "360x180", out_data},
       kUsage,
       "--settings gives the grid"},
      {"no grid", "", {out_data}, kUsage, "the grid is needed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.settings.empty()) eqmap::testkit::write_file(S, c.settings);
    std::vector<std::string> args = c.args;
    // The settings file lies in a directory without TS_DATA, where the years would go unchecked;
    // --data points to the one-map run's directory so that the cases of years outside the data are
    // refused.
    if (!c.settings.empty() && args.front() == "--settings")
      args.insert(args.begin(), {"--data", one.dir.path()});
    const Result r = view(args);
    // These are EXPECTs so that a failing case, named by the trace, does not keep the later ones
    // from running.
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Searching backwards from position 0 can match only at the start, so the program's name must
    // come first in the error output.
    EXPECT_EQ(r.err.rfind("eqmap-view: ", 0), 0u) << r.err;
    // A refused input must leave standard output empty, with no part of a listing written before
    // the error.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace eqmap::view
