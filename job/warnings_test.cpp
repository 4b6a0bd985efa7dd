// The warnings of a run that does less than it was asked, and the lines added after the
// program's messages. Each warning is checked as the exact line on the error stream, and the
// run that gives it against the same run without its trigger: standard output, out_data, the
// listings and the exit status must be the same (the echo lines aside where the trigger is
// one of the fields they show).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/recfile.h"
#include "common/stop.h"
#include "seriesio/serieswrite.h"
#include "testing/testkit.h"

namespace eqmap {
namespace {

using testkit::JobResult;
using testkit::TempDir;

// Marks missing data in the files written here. A map without values holds it in every box and
// shows it as its mean.
constexpr int kBad = 9999;

// Land only (rlnd 1500 lies above the title's 1200, so SST_DATA is never read), 1978 to
// 1985: every subbox holds year - 1978 in every month of a year, and nothing in 1982.
void write_land(const TempDir& d) {
  auto bounds = subbox_bounds();
  std::vector<SubboxSeries> recs(8000);
  std::vector<float> values;
  // Eight years of 12 equal months make the 96 values that go with the 96 months in the header.
  // 1978 gives 0 and 1985 gives 7; 1982 is the gap that several cases below rely on.
  for (int y = 1978; y <= 1985; ++y)
    values.insert(values.end(), 12,
                  y == 1982 ? static_cast<float>(kBad) : static_cast<float>(y - 1978));
  // Every subbox gets the same values, so whether a map has data depends on its years and
  // percentages and not on the place.
  for (std::size_t k = 0; k < 8000; ++k) {
    const Bounds& b = bounds[k];
    recs[k] = {b.lat1, b.lat2, b.lon1, b.lon2, 0, values, 0, 0, 0};
  }
  write_series_file(d.file("TS_DATA"), make_header(1978, 96, kBad, 1200, "Test land", 96), recs);
}

// A header without subbox records: enough for a run that stops in the task list.
void write_land_header(const TempDir& d, int first_year, int nmonths) {
  SeriesWriter w("TS_DATA");
  w.create(d.file("TS_DATA"));
  w.write_header(make_header(first_year, nmonths, kBad, 1200, "Test land", 0));
  w.close();
}

// Drops the newlines. An empty text gives an empty vector, so a run without warnings compares
// equal to an empty want list.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// rfind with position 0 matches at the start of a line only, so a line with MAP further on is
// kept.
std::string without_echo_lines(const std::string& out) {
  std::string r;
  for (const auto& l : lines_of(out))
    if (l.rfind("  MAP", 0) != 0) r += l + "\n";
  return r;
}

// One run's results, the output files read back and then removed, so that the next run in the
// same directory starts without them.
struct RunFiles {
  JobResult job;
  std::string out_data, grid, zonal;
  // Kept beside the text, since an empty string alone could not tell an absent grid.txt from an
  // empty one.
  bool has_grid = false;
};

RunFiles run(const TempDir& d, const std::string& input) {
  RunFiles r;
  r.job = testkit::run_in(d.path(), input);
  r.out_data = testkit::slurp(d.file("out_data"));
  r.has_grid = std::filesystem::exists(d.file("grid.txt"));
  r.grid = testkit::slurp(d.file("grid.txt"));
  r.zonal = testkit::slurp(d.file("zonal.txt"));
  // remove() returns false for a file that does not exist and does not throw, so a run that wrote
  // no grid.txt or zonal.txt passes through here too.
  for (const char* f : {"out_data", "grid.txt", "zonal.txt"}) std::filesystem::remove(d.file(f));
  return r;
}

// The last five values of the settings record. It starts with a blank and ends with a newline, so
// it can be put straight after the six values that a task line also has. The grid has 36 columns
// and 18 rows, the size the record length below counts on.
const std::string kGrid = " 1500 36 18 0 10\n";
const std::string kAnomaly = "1 17 1984 1985 1979 1980" + kGrid;  // has a value everywhere

std::string repeated(const std::string& line, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += line;
  return s;
}
// The counts are set against the 96 slots of a run on this data: the anomaly and 94 trends leave
// one slot free, and with 95 trends none is left.
const std::string kTrends94 = repeated("2 17 1978 1985 50 0\n", 94);
const std::string kTrends95 = kTrends94 + "2 17 1978 1985 50 0\n";

// Each case gives two inputs: one with the trigger, and one that asks outright for what the
// program falls back to. Equal results show that the warning changes nothing but the error stream.
TEST(Warnings, ARunWithAWarningIsTheRunWithoutItsTrigger) {
  struct Case {
    const char* what;
    std::string with, without;
    std::vector<std::string> want;  // the error stream of the run with the trigger
    bool echo_differs = false;      // the trigger is a field the echo line shows
  };
  const std::string w = "eqmap: warning: ";
  const Case cases[] = {
      {"settings over two lines, further numbers on the second",
       "1 17 1984 1985 1979 1980\n1500 36 18 0 10 7 8\n",
       "1 17 1984 1985 1979 1980\n1500 36 18 0 10\n",
       {w + "standard input, line 2: the settings record began on line 1 and took 5 values from "
            "this line; the 2 further numbers after them (7 ...) are ignored: is a value missing "
            "from line 1?"}},
      {"settings over three lines, one value on the last",
       "1 17 1984 1985\n1979 1980 1500 36 18 0\n10 7\n",
       kAnomaly,
       {w + "standard input, line 3: the settings record began on line 1 and took 1 value from "
            "this line; the 1 further number after it (7) is ignored: is a value missing from "
            "lines 1 to 2?"}},
      {"settings on one line with further numbers: no warning",
       "1 17 1984 1985 1979 1980 1500 36 18 0 10 7 8\n",
       kAnomaly,
       {}},
      {"settings over two lines ending in a comment of words: no warning",
       "1 17 1984 1985 1979 1980\n1500 36 18 0 10   grid of 10 degrees, from 1500 km\n",
       kAnomaly,
       {}},
      {"a seventh number on a task line",
       kAnomaly + "2 17 1978 1985 50 0 7\n",
       kAnomaly + "2 17 1978 1985 50 0\n",
       {w + "standard input, line 2: task line 1 holds 1 further number after its six values "
            "(7), which is ignored"}},
      {"a task line over two lines with further numbers",
       kAnomaly + "3 17 1978 1985 50 0\n2 17 1978\n1985 50 0 7 8, trend\n",
       kAnomaly + "3 17 1978 1985 50 0\n2 17 1978 1985 50 0\n",
       {w + "standard input, line 4: task line 2 (from line 3) holds 2 further numbers after its "
            "six values (7 ...), which are ignored"}},
      {"a task line ending in a comment: no warning",
       kAnomaly + "2 17 1978 1985 50 0   trend, 50 % of the years\n",
       kAnomaly + "2 17 1978 1985 50 0\n",
       {}},
      {"a short last task line",
       kAnomaly + "2 17 1978 1985 50 0\n3 17 1978\n",
       kAnomaly + "2 17 1978 1985 50 0\n",
       {w + "standard input, line 3: the last task line holds 3 of its 6 values and is ignored"}},
      {"a short last task line over two lines",
       kAnomaly + "3 17\n1978\n",
       kAnomaly,
       {w + "standard input, lines 2 to 3: the last task line holds 3 of its 6 values and is "
            "ignored"}},
      {"year2 before year1 in the settings",
       "1 17 1985 1984 1979 1980" + kGrid,
       "1 17 1985 1985 1979 1980" + kGrid,
       {w + "map 1: year2 1984 is before year1 1985; the map covers 1985 alone"},
       true},
      {"year2 before year1 on a task line",
       kAnomaly + "1 17 1985 0 1979 1980\n",
       kAnomaly + "1 17 1985 1985 1979 1980\n",
       {w + "map 2: year2 0 is before year1 1985; the map covers 1985 alone"},
       true},
      {"the last year of a series before its first",
       "0 17 1985 1984 1979 1980" + kGrid,
       "0 17 1985 1985 1979 1980" + kGrid,
       {w + "map 1: the last year of the series, 1984, is before its first, 1985; the series is "
            "this one map"}},
      {"base years in reverse order",
       "1 17 1984 1985 1979 1970" + kGrid,
       kAnomaly,
       {w + "map 1: the last base year 1970 is before the first, 1979; the base is 1979 to 1980 "
            "instead"},
       true},
      {"a last base year of 0 is the default: no warning",
       "1 17 1984 1985 1979 0" + kGrid,
       kAnomaly,
       {},
       true},
      {"base years 0 and 0 are the defaults: no warning",
       "1 17 1984 1985 0 0" + kGrid,
       "1 17 1984 1985 1951 1980" + kGrid,
       {},
       true},
      {"a percentage above 100",
       kAnomaly + "2 17 1978 1981 150 0\n",
       kAnomaly + "2 17 1978 1981 100 0\n",
       {w + "map 2: the percentage 150 is above 100; 100 is used: every period must be present"},
       true},
      // 96 months of data make 96 slots: the anomaly and 95 task lines fill them.
      {"a task line past the last slot",
       kAnomaly + kTrends95 + "3 17 1978 1985 50 0\n",
       kAnomaly + kTrends95,
       {w + "standard input, line 97: task line 96 and any after it are left out: a run makes at "
            "most 96 maps (as many as the data have months, and at least 12)"}},
      {"a broken trend in the last slot",
       kAnomaly + kTrends94 + "4 17 1978 1985 50 1981\n2 17 1978 1985 50 0\n",
       kAnomaly + kTrends94,
       {w + "standard input, line 96: task line 95 and any after it are left out: its broken "
            "trend makes two maps, and the run has room for one more of its 96 (as many as the "
            "data have months, and at least 12)"},
       true},
      // 1982 holds no data: the series ends after the map of 1981 either way.
      {"an empty map in series mode ends the series: no warning",
       "0 17 1981 1983 1979 1980" + kGrid,
       "0 17 1981 1982 1979 1980" + kGrid,
       {},
       true},
  };
  // One directory serves all cases, because run() removes the output files and the data file is
  // written just once.
  TempDir d;
  write_land(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunFiles with = run(d, c.with), without = run(d, c.without);
    EXPECT_EQ(lines_of(with.job.err), c.want);
    // The run without the trigger must be silent, or it would not be a fair reference for the
    // other.
    EXPECT_EQ(without.job.err, "");
    EXPECT_EQ(with.job.status, kNormal);
    EXPECT_EQ(with.job.status, without.job.status);
    if (c.echo_differs)
      EXPECT_EQ(without_echo_lines(with.job.out), without_echo_lines(without.job.out));
    else EXPECT_EQ(with.job.out, without.job.out);
    // Two empty strings are equal, so without this check the next comparison would also pass if
    // neither run wrote out_data.
    EXPECT_FALSE(with.out_data.empty());
    EXPECT_TRUE(with.out_data == without.out_data);
    EXPECT_EQ(with.has_grid, without.has_grid);
    EXPECT_TRUE(with.grid == without.grid);
    EXPECT_TRUE(with.zonal == without.zonal);
  }
}

// All maps are made in one run, and the warnings are matched to them by slot. causes gets one
// entry for each slot in order, so causes[k] belongs to map k + 1, and a broken trend adds the
// same cause twice.
TEST(Warnings, AMapWithoutAnyValueOutsideSeriesMode) {
  TempDir d;
  write_land(d);
  // The last base year 1975 lies before 1983 and is replaced by 1980, which is still before 1983.
  // That slot therefore gives two warnings, one for the replaced year and one for the empty map.
  // The string has to outlive maps, which keeps its c_str().
  const std::string reversed = "1 17 1984 1985 1983 1975";  // base years that hold no year
  // Slot by slot (a broken trend takes two): the map and the cause its warning gives, or
  // nothing for a map with values.
  struct Map {
    const char* line;
    std::vector<std::string> causes;
  };
  // The percentages are worked out on years and rounded up: 90 % of 8 is 7.2, so 8 must be
  // present, while 1982 leaves only 7. 50 % asks for 4, so the last trend has values. A break year
  // belongs to the side before the break: 1981 splits 1978 to 1985 into 4 and 4, and the gap falls
  // in the later half. The span 1978 to 1980 has 3 years, so one side always has fewer than 2.
  const Map maps[] = {
      {"1 17 1984 1985 1979 1980", {""}},
      {"1 17 1984 1985 1950 1960",
       {"its base years 1950 to 1960 lie outside the data, which cover the years 1978 to 1985"}},
      // Break years from 1979 to 1983 leave 2 years or more on each side of the break.
      {"4 17 1978 1985 0 1985",
       std::vector<std::string>(2,
                                "the break year 1985 is not before the last year 1985, so no "
                                "period lies after the break; a break year from 1979 to 1983 "
                                "leaves 2 or more periods on each side")},
      {"4 17 1978 1985 0 1978",
       std::vector<std::string>(2,
                                "only 1 period lies before the break, and each side needs 2 or "
                                "more; a break year from 1979 to 1983 leaves 2 or more periods "
                                "on each side")},
      {"4 17 1978 1985 0 1984",
       std::vector<std::string>(2,
                                "only 1 period lies after the break, and each side needs 2 or "
                                "more; a break year from 1979 to 1983 leaves 2 or more periods "
                                "on each side")},
      {"4 17 1978 1985 0 1970",
       std::vector<std::string>(2,
                                "the break year 1970 lies before the first year 1978; a break "
                                "year from 1979 to 1983 leaves 2 or more periods on each side")},
      {"4 17 1978 1980 0 1978",
       std::vector<std::string>(2,
                                "only 1 period lies before the break, and each side needs 2 or "
                                "more; the span 1978 to 1980 is too short for 2 periods on each "
                                "side")},
      // Every month: break years from 1978 to 1984 leave 12 months or more on each side.
      {"4 19 1978 1985 0 1985",
       std::vector<std::string>(2,
                                "the break year 1985 is not before the last year 1985, so no "
                                "period lies after the break; a break year from 1978 to 1984 "
                                "leaves 2 or more periods on each side")},
      {"2 17 1985 1985 0 0", {"a trend needs 2 or more periods, and 1985 holds 1"}},
      {"3 17 1985 1985 0 0", {"a standard deviation needs 2 or more periods, and 1985 holds 1"}},
      {reversed.c_str(), {"its base years 1983 to 1980 hold no year"}},
      // Not decided by the fields: 1982 holds no data.
      {"1 17 1982 1982 1979 1980",
       {"no subbox has data both in 1982 and in its base years 1979 to 1980"}},
      {"2 17 1978 1985 100 0", {"no subbox has the 8 present periods of 8 that 100 % asks for"}},
      {"2 17 1978 1985 100 1980",
       {"no subbox has the 8 present periods of 8 that 100 % asks for, the first of them by 1980"}},
      {"3 17 1978 1985 90 0", {"no subbox has the 8 present periods of 8 that 90 % asks for"}},
      {"4 17 1978 1985 100 1981",
       std::vector<std::string>(2,
                                "no subbox has the 4 present periods before the break and 4 "
                                "after it that 100 % asks for")},
      {"2 17 1978 1985 50 0", {""}},
  };
  std::string input;
  std::vector<std::string> causes;
  std::size_t reversed_map = 0;
  for (const Map& m : maps) {
    // Only the first line is the settings record and takes the grid; the others are task lines.
    // input.empty() is evaluated before the text is appended, so it is true for the first map
    // alone.
    input += std::string(m.line) + (input.empty() ? kGrid : "\n");
    // Compares the text, not the pointers, as reversed is a std::string. The slot number has to be
    // taken before this map's own causes are added: with n causes so far, this map is number n +
    // 1.
    if (m.line == reversed) reversed_map = causes.size() + 1;
    causes.insert(causes.end(), m.causes.begin(), m.causes.end());
  }
  const RunFiles r = run(d, input);
  ASSERT_EQ(r.job.status, kNormal) << r.job.err;

  // The titles as the output phase reports them, each followed by its range line.
  std::vector<std::string> titles, ranges;
  // lines_of has taken off the newline, so a title line has its full 80 characters, trailing
  // blanks included. Titles and range lines go into separate vectors, and entry k of both belongs
  // to map k + 1.
  for (const auto& l : lines_of(r.job.out)) {
    if (l.rfind("Range,Mean", 0) == 0) ranges.push_back(l);
    else if (l.size() == 80 && l.find("(^S^o^N^C)") != std::string::npos) titles.push_back(l);
  }
  // These must hold before the loop below indexes both vectors by slot, so a mismatch ends the
  // test here.
  ASSERT_EQ(titles.size(), causes.size());
  ASSERT_EQ(ranges.size(), causes.size());

  // The reversed base years have their own warning, from the task list, first.
  std::vector<std::string> want = {
      "eqmap: warning: map " + std::to_string(reversed_map) +
      ": the last base year 1975 is before the first, 1983; the base is 1983 to 1980 instead"};
  // One map's record is 4 bytes, the 80 characters of the title, 648 reals of 4 bytes and 4 more
  // bytes, 2680 in all. The reals therefore begin 84 bytes in, the offset used below.
  const std::size_t record = 8 + 80 + 4 * 36 * 18;
  ASSERT_EQ(r.out_data.size(), record * causes.size());
  for (std::size_t k = 0; k < causes.size(); ++k) {
    SCOPED_TRACE("map " + std::to_string(k + 1));
    // An empty cause stands for a map with values: its range line must differ from that of an
    // empty map, and no warning is expected for it.
    if (causes[k].empty()) {
      EXPECT_NE(ranges[k], "Range,Mean 1e+20 -1e+20 9999");
      continue;
    }
    // Written as before: the starting range, the mean bad, every box bad.
    EXPECT_EQ(ranges[k], "Range,Mean 1e+20 -1e+20 9999");
    // The map's reals, little-endian in the file whatever the host.
    const auto* p = reinterpret_cast<const unsigned char*>(r.out_data.data() + k * record + 84);
    // Every box is checked, and ASSERT stops at the first wrong one instead of reporting up to 648
    // failures.
    for (std::size_t i = 0; i < 36 * 18; ++i)
      ASSERT_EQ(get_f32(p + 4 * i), static_cast<float>(kBad));
    // The warning quotes the title without its trailing blanks.
    std::string title = titles[k].substr(0, titles[k].find_last_not_of(' ') + 1);
    want.push_back("eqmap: warning: map " + std::to_string(k + 1) + ", " + title +
                   ", holds no value: " + causes[k]);
  }
  // The whole error stream is compared, so a missing warning, an extra one or a changed order
  // fails as well.
  EXPECT_EQ(lines_of(r.job.err), want);
}

// Only whole years count as covered: 98 months from January 1978 still end in 1985, and 6 months
// cover no year. A December to February period is named after the year of its January, so the
// winter of 1978 begins in December 1977, before the data. The series from 1984 to 1987 is refused
// for its map of 1986, the first one past the end.
TEST(Messages, YearMessagesAreFollowedByTheYearsTheDataCover) {
  struct Case {
    const char* what;
    int first_year, nmonths;
    std::string input;
    const char *message, *detail;
  };
  const Case cases[] = {
      {"year1 before the data", 1978, 96, "1 17 1977 1985 0 0" + kGrid, "YEAR1 TOO LOW",
       "eqmap: the data cover the years 1978 to 1985; year1 1977 lies before them"},
      {"a winter that begins in the year before the data", 1978, 96, "1 13 1978 1985 0 0" + kGrid,
       "YEAR1 TOO LOW",
       "eqmap: the data cover the years 1978 to 1985; the period of year1 1978 begins in 1977, "
       "before them, so year1 must be 1979 or later"},
      {"year2 after the data", 1978, 96, kAnomaly + "2 17 1984 1986 0 0\n", "YEAR2 TOO HIGH",
       "eqmap: the data cover the years 1978 to 1985; year2 1986 lies after them"},
      // 1978 to 1985 and two months of 1986: 1986 is no whole year.
      {"year2 in a part year", 1978, 98, "1 17 1984 1986 0 0" + kGrid, "YEAR2 TOO HIGH",
       "eqmap: the data cover the years 1978 to 1985; year2 1986 lies after them"},
      {"a series past the data", 1978, 96, "-1 17 1984 1987 0 0" + kGrid, "YEAR2 TOO HIGH",
       "eqmap: the data cover the years 1978 to 1985; the series runs to 1987, and its map of "
       "1986 lies after them"},
      {"data shorter than a year", 1978, 6, "1 1 1978 1978 0 0" + kGrid, "YEAR2 TOO HIGH",
       "eqmap: the data cover no whole year (6 months from January 1978); year2 1978 lies after "
       "them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    // The header is enough, as it gives the first year and the number of months, and each run is
    // refused over its years before it needs any values.
    write_land_header(d, c.first_year, c.nmonths);
    JobResult j = testkit::run_in(d.path(), c.input);
    EXPECT_EQ(j.status, kRefused);
    // The short message stays on the first line and the explanation follows on a line of its own,
    // with nothing else around them.
    EXPECT_EQ(j.err, std::string(c.message) + "\n" + c.detail + "\n");
    // A refused run must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(d.file("out_data")));
  }
}

TEST(Messages, ADataFileThatCannotBeOpenedSaysWhereAndWhy) {
  // The radius 250 lies below the 1200 of the land file's title, so both data files are needed.
  // With the 1500 used above, SST_DATA would not be opened and its two cases could not arise.
  const std::string both = "1 17 1984 1985 1979 1980 250 36 18 0 10\n";
  struct Case {
    const char* what;
    // These say what is put in the directory before the run. land_dir and land are never both set,
    // as each would create TS_DATA.
    bool land_dir, land, ocean_dir;
    const char *file, *why;
  };
  const Case cases[] = {
      {"no TS_DATA", false, false, false, "TS_DATA",
       "No such file or directory (looked for in DIR)"},
      {"TS_DATA a directory", true, false, false, "TS_DATA", "DIR/TS_DATA is a directory"},
      {"no SST_DATA", false, true, false, "SST_DATA",
       "No such file or directory (looked for in DIR)"},
      {"SST_DATA a directory", false, true, true, "SST_DATA", "DIR/SST_DATA is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh directory, so a TS_DATA directory made for one case cannot stand in
    // the way of the file in a later one.
    TempDir d;
    if (c.land_dir) std::filesystem::create_directory(d.file("TS_DATA"));
    if (c.land) write_land_header(d, 1978, 96);
    if (c.ocean_dir) std::filesystem::create_directory(d.file("SST_DATA"));
    // The message shows the directory as a full path, so the test's path is made absolute and
    // freed of "." and ".." before it is compared.
    const std::string dir = std::filesystem::absolute(d.path()).lexically_normal().string();
    std::string why = c.why;
    // Each text in the table holds DIR exactly once. Without it find() would return npos, and
    // replace() would throw out_of_range.
    why.replace(why.find("DIR"), 3, dir);
    JobResult j = testkit::run_in(d.path(), both);
    // A data file that cannot be opened ends with a status of its own, not the kRefused of a
    // request with unsuitable years.
    EXPECT_EQ(j.status, kInputError);
    EXPECT_EQ(j.err, std::string(c.file) + ": cannot open the file: " + why + "\n");
  }
}

}  // namespace
}  // namespace eqmap
