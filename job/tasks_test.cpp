// The task list: decoding of period codes, the echo line, the year checks and refusals,
// defaults and base starts, broken-trend slots, capacity, series mode and the end of input.
// Every run uses a land file with only its header record and an rlnd above its title number,
// so the ocean file is not needed.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.h"
#include "job/startup.h"
#include "job/tasks.h"
#include "seriesio/serieswrite.h"
#include "testing/testkit.h"

namespace eqmap {
namespace {

using testkit::TempDir;

// Compared as one string directly followed by the first echo line, so the newline at the end
// belongs to it. It also serves as the expected end of the output when a task is refused before
// anything is echoed.
const char kHeadings[] =
    "                   Anoml type year1 year2  year1b year2b\n"
    "         OR:  Trend/StDv type year1 year2    %ok  okStrt\n"
    "         OR: BrokenTrend type year1 year2    %ok  yrBreak\n";

// The axis comes from first_year and nmonths alone, which lets a test choose how far the data
// reach: 1950 with 61 * 12 months ends in December 2010. The file is closed here so that the run
// that follows can open it.
void write_land_header(const TempDir& d, int first_year, int nmonths) {
  SeriesWriter w("TS_DATA");
  w.create(d.file("TS_DATA"));
  w.write_header(make_header(first_year, nmonths, 9999, 1200, "land header only", 0));
  w.close();
}

// Settings record from the six fields of the first task, with a grid that raises no warning.
std::string settings(const std::string& first_task) { return first_task + " 1500 36 24 0 8\n"; }

// What a run left behind, whether or not it stopped. After a stop in the task list out, err,
// echoes and maxtask are still filled in, but slots is empty and ntask is 0, because the list is
// only assigned when task_list returns.
struct Outcome {
  std::string out;
  std::vector<std::string> echoes;  // output lines of the task echo
  std::vector<TaskSlot> slots;      // slot 1 first
  int ntask = 0, maxtask = 0;
  std::string err;
  std::optional<Stop> stop;
};

// Start-up and the task list on a land axis from January of first_year (default 1950 to
// 2010: iyrbeg 1950, iyrend 2010).
Outcome run_tasks(const std::string& first_task, const std::string& lines = "",
                  int first_year = 1950, int nmonths = 61 * 12) {
  TempDir d;
  write_land_header(d, first_year, nmonths);
  std::istringstream in(settings(first_task) + lines);
  std::ostringstream out, err;
  FreeReader reader(in);
  SeriesFiles files(d.path());
  Outcome o;
  try {
    // Start-up has to come first: it takes the settings record off the reader, which then stands
    // at the first task line, and it gives the axis the years are checked against.
    const Start st = startup(reader, out, err, files);
    // Stored before task_list is called, so that a test can still look at the capacity when the
    // list stops.
    o.maxtask = st.axis.maxtask;
    o.slots = task_list(reader, out, err, st.settings, st.axis, "standard input");
    o.ntask = static_cast<int>(o.slots.size());
  } catch (const Stop& s) {
    o.stop = s;
  }
  // Collected after the try block, so that what was written before a stop is kept as well.
  o.out = out.str();
  o.err = err.str();
  std::istringstream ls(o.out);
  // Starting the search at position 0 and requiring 0 back makes this a test of the line's
  // beginning; headings and any other output are passed over.
  for (std::string l; std::getline(ls, l);)
    if (l.rfind("  MAP", 0) == 0) o.echoes.push_back(l);
  return o;
}

std::string repeat(const std::string& line, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += line;
  return s;
}

// A code above 99 is the first month times 100 plus the length in months; a length of 00 leaves
// the index itself, so 300 is 3 and 1300 is 13. The year is the one the period ends in: 705 stays
// within it (offset 6), while 1203 runs past December and so starts in the year before (11 - 12 =
// -1). In the same way 212 has offset -11, which puts m1 at 2, February 1950.
TEST(TaskList, DecodesEveryKindOfPeriodCode) {
  // code -> period index, months per period, month offset, step. With iyrbeg 1950 and the
  // span 1951-1980, m1 = 13 + offset and navg = 360 / km.
  struct Case {
    int code, p, len, moff, km;
  } cases[] = {
      {1, 1, 1, 0, 12},       {2, 2, 1, 1, 12},     {12, 12, 1, 11, 12},    {13, 13, 3, -1, 12},
      {1203, 13, 3, -1, 12},  {14, 14, 3, 2, 12},   {303, 14, 3, 2, 12},    {15, 15, 3, 5, 12},
      {603, 15, 3, 5, 12},    {16, 16, 3, 8, 12},   {903, 16, 3, 8, 12},    {17, 17, 12, 0, 12},
      {112, 17, 12, 0, 12},   {18, 18, 12, -1, 12}, {1212, 18, 12, -1, 12}, {19, 19, 1, 0, 1},
      {20, 20, 3, -1, 3},     {300, 3, 1, 2, 12},   {1200, 12, 1, 11, 12},  {1300, 13, 3, -1, 12},
      {1900, 19, 1, 0, 1},    {2000, 20, 3, -1, 3}, {101, 1, 1, 0, 12},     {705, 7, 5, 6, 12},
      {1103, 11, 3, -2, 12},  {1003, 10, 3, 9, 12}, {1202, 12, 2, -1, 12},  {212, 2, 12, -11, 12},
      {1112, 11, 12, -2, 12}, {612, 6, 12, -7, 12},
  };
  for (int task : {2, 1}) {  // as trends, then (up to index 18) as anomalies against 1951-1980
    std::string lines;
    std::vector<Case> used;
    // Indices 19 and 20 are refused as anomalies, and a single refusal would throw away the slots
    // of all the other cases in the run.
    for (const Case& c : cases)
      if (task == 2 || c.p <= 18) used.push_back(c);
    for (const Case& c : used)
      lines += std::to_string(task) + " " + std::to_string(c.code) + " 1951 1980 0 0\n";
    Outcome o = run_tasks("3 17 1951 1980 0 0", lines);
    ASSERT_FALSE(o.stop) << o.stop->message;
    ASSERT_EQ(o.ntask, static_cast<int>(used.size()) + 1);
    for (std::size_t k = 0; k < used.size(); ++k) {
      const Case& c = used[k];
      // Slot 1 is the task of the settings record, so the case of task line k + 1 is found at
      // index k + 1.
      const TaskSlot& s = o.slots[k + 1];
      SCOPED_TRACE("task " + std::to_string(task) + " code " + std::to_string(c.code));
      EXPECT_EQ(s.code, c.code);
      EXPECT_EQ(s.type, c.p);
      EXPECT_EQ(s.lenavg, c.len);
      // The least number of months is more than half of the period: 1 of 1, 2 of 3, 3 of 5, 7 of
      // 12.
      EXPECT_EQ(s.lmin, c.len / 2 + 1);
      EXPECT_EQ(s.km, c.km);
      EXPECT_EQ(s.m1, 13 + c.moff);
      // The 30 years hold 360 months, so there are 30 values at a step of 12 months, 120 at a step
      // of 3 and 360 at a step of 1.
      EXPECT_EQ(s.navg, 360 / c.km);
      if (task == 1) {
        // Base period and map period are both 1951-1980 here, so both must start at the same month
        // index.
        EXPECT_EQ(s.m1b, 13 + c.moff);
        EXPECT_EQ(s.navgb, 30);
      }
    }
  }
}

// The fields are 5, 6, 6, 8 and 6 characters wide, and a number that doesn't fit is printed as
// asterisks over the whole width. 100000 needs six characters and becomes five asterisks, while
// -99999 just fills its six and runs into its neighbour.
TEST(TaskList, EchoLinesFollowTheHeadingsInFixedColumns) {
  Outcome o = run_tasks("1 17 1990 2010 1951 1980",
                        "4 1203 1951 1980 66 1975\n3 705 1951 1980 -5 0\n"
                        "1 17 1951 1980 195107 0\n2 100000 99999 -99999 -9999999 999999\n");
  ASSERT_EQ(o.echoes.size(), 5u);
  EXPECT_NE(o.out.find(std::string(kHeadings) + o.echoes[0] + "\n"), std::string::npos);
  EXPECT_EQ(o.echoes[0], "  MAP    1 setting:Anoml   17  1990  2010    1951  1980");
  EXPECT_EQ(o.echoes[1], "  MAP    2 setting:BrkTr 1203  1951  1980      66  1975");
  // Slot 3 holds the second map of the broken trend.
  EXPECT_EQ(o.echoes[2], "  MAP    4 setting:StDev  705  1951  1980      -5     0");
  EXPECT_EQ(o.echoes[3], "  MAP    5 setting:Anoml   17  1951  1980  195107     0");
  EXPECT_EQ(o.echoes[4], "  MAP    6 setting:Trend***** 99999-99999-9999999999999");
  ASSERT_TRUE(o.stop);  // 100000 names no period

  o = run_tasks("2 -9999 -99999 1000000 123456789 -100000");
  ASSERT_EQ(o.echoes.size(), 1u);
  // Code and first year just fit; the other three are each one character too long for widths 6, 8
  // and 6.
  EXPECT_EQ(o.echoes[0], "  MAP    1 setting:Trend-9999-99999" + std::string(6 + 8 + 6, '*'));
}

// The cases also fix the order of the checks. The task number is tested before the echo, so such a
// refusal leaves one echo line fewer. After the echo come the task/type combination, then the
// years, then the period code: 1301 with 2011 reports the year, and 21 as an anomaly reports the
// combination. Years near two thousand million must give the year messages too, although their
// month index is beyond 32 bits.
TEST(TaskList, MessagesAndRefusalsComeInTheirPlace) {
  // first: fields of task 1 (a valid trend unless the case is about it); more: task lines.
  // echoes: echo lines written before the stop (the offending slot's own, unless refused
  // before it).
  const char* ok = "2 17 1951 1980 50 0";
  struct Case {
    const char* first;
    const char* more;
    const char* message;
    std::size_t echoes;
  };
  const Case cases[] = {
      {ok, "1 19 1951 1980 0 0", "wrong task/type combo", 2},
      {ok, "1 20 1951 1980 0 0", "wrong task/type combo", 2},
      {ok, "1 21 1951 1980 0 0", "wrong task/type combo", 2},
      {ok, "1 2099 1951 1980 0 0", "wrong task/type combo", 2},
      {"1 1203 1950 1980 0 0", "", "YEAR1 TOO LOW", 1},
      {ok, "2 1103 1950 1980 50 0", "YEAR1 TOO LOW", 2},
      {ok, "3 18 1950 1980 50 0", "YEAR1 TOO LOW", 2},
      {ok, "2 1 1949 1980 50 0", "YEAR1 TOO LOW", 2},
      {ok, "2 17 -2000000000 1980 50 0", "YEAR1 TOO LOW", 2},
      {ok, "2 17 1990 2011 50 0", "YEAR2 TOO HIGH", 2},
      {ok, "2 17 2011 0 50 0", "YEAR2 TOO HIGH", 2},
      {ok, "2 17 2000000000 0 50 0", "YEAR2 TOO HIGH", 2},
      {ok, "2 17 1990 2000000000 50 0", "YEAR2 TOO HIGH", 2},
      {"5 17 1951 1980 0 0", "", "TASK NOT 1 TO 4: 5", 0},
      {ok, "5 17 1951 1980 0 0", "TASK NOT 1 TO 4: 5 (task line 1)", 1},
      {ok, "2 17 1951 1980 0 0\n0 17 1951 1980 0 0", "TASK NOT 1 TO 4: 0 (task line 2)", 2},
      {ok, "-1 17 1951 1980 0 0", "TASK NOT 1 TO 4: -1 (task line 1)", 1},
      {ok, "2 0 1951 1980 50 0", "NO SUCH PERIOD: 0", 2},
      {ok, "1 0 1951 1980 0 0", "NO SUCH PERIOD: 0", 2},
      {ok, "2 -3 1951 1980 50 0", "NO SUCH PERIOD: -3", 2},
      {ok, "2 21 1951 1980 50 0", "NO SUCH PERIOD: 21", 2},
      {ok, "2 100 1951 1980 50 0", "NO SUCH PERIOD: 100", 2},
      {ok, "2 2100 1951 1980 50 0", "NO SUCH PERIOD: 2100", 2},
      {ok, "2 1301 1951 1980 50 0", "NO SUCH PERIOD: 1301", 2},
      {ok, "3 1950 1951 1980 50 0", "NO SUCH PERIOD: 1950", 2},
      {ok, "2 2099 1951 1980 50 0", "NO SUCH PERIOD: 2099", 2},
      {ok, "2 1301 1990 2011 50 0", "YEAR2 TOO HIGH", 2},
      {ok, "2 113 1951 1980 50 0", "PERIOD LONGER THAN 12 MONTHS: 113", 2},
      {ok, "4 199 1951 1980 50 0", "PERIOD LONGER THAN 12 MONTHS: 199", 2},
      {ok, "2 1213 1951 1980 50 0", "PERIOD LONGER THAN 12 MONTHS: 1213", 2},
      {ok, "2 1213 1950 1980 50 0", "YEAR1 TOO LOW", 2},
      {ok, "1 17 1951 1980 195100 1980", "BASE START MONTH NOT 1 TO 12: 195100", 2},
      {ok, "1 17 1951 1980 195113 1980", "BASE START MONTH NOT 1 TO 12: 195113", 2},
      {ok, "1 17 1951 1980 2000000000 0", "BASE START MONTH NOT 1 TO 12: 2000000000", 2},
      {"0 17 2009 2012 0 0", "", "YEAR2 TOO HIGH", 3},  // a series running past 2010
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.more);
    Outcome o = run_tasks(c.first, std::string(c.more) + "\n");
    ASSERT_TRUE(o.stop);
    EXPECT_EQ(o.stop->status, kRefused);
    EXPECT_EQ(o.stop->message, c.message);
    // Must end the test on a mismatch, since back() below needs at least one echo line whenever
    // the case expects some.
    ASSERT_EQ(o.echoes.size(), c.echoes);
    // Nothing follows the last echo line (or the headings).
    std::string tail = c.echoes ? o.echoes.back() + "\n" : std::string(kHeadings);
    EXPECT_EQ(o.out.substr(o.out.size() - tail.size()), tail);
  }
}

// Runs the whole job instead of the task list alone. The exact comparison of the error stream
// shows that the message stands there by itself, and the echo line is still the last thing on
// standard output.
TEST(TaskList, JobStopsWithTheMessageOnTheErrorStreamAndNoMap) {
  TempDir d;
  write_land_header(d, 1950, 61 * 12);
  testkit::JobResult j = testkit::run_in(d.path(), settings("1 19 1951 1980 0 0"));
  EXPECT_EQ(j.status, kRefused);
  EXPECT_EQ(j.err, "wrong task/type combo\n");
  std::string echo = "  MAP    1 setting:Anoml   19  1951  1980       0     0\n";
  EXPECT_EQ(j.out.substr(j.out.size() - echo.size()), echo);
  EXPECT_EQ(testkit::slurp(d.file("out_data")), "");
}

// A letter, a fraction and a number above 2147483647, the largest 32-bit value. The line is
// rejected while being read, so only slot 1 has been echoed, and the status is that of an input
// error, not of a refusal.
TEST(TaskList, ValueThatIsNoIntegerIsAnInputErrorNamingTheTaskLine) {
  for (const char* line :
       {"2 17 1950 x 66 0", "2 17 1950 2010 66 1.5", "3 3000000000 1951 1980 0 0"}) {
    SCOPED_TRACE(line);
    Outcome o = run_tasks("2 17 1951 1980 50 0", std::string(line) + "\n");
    ASSERT_TRUE(o.stop);
    EXPECT_EQ(o.stop->status, kInputError);
    EXPECT_NE(o.stop->message.find("task line 1"), std::string::npos) << o.stop->message;
    EXPECT_EQ(o.echoes.size(), 1u);
  }
}

// A base year of 0 gives 1951 or 1980, and so do a first year of 1599 and a last year before the
// first. Six digits are a year and a start month: the base then begins with the first such period
// starting in that month or later. From 195107 August is still that of 1951 (index 20), but
// January is that of 1952 (index 25). Annual means simply start in the given month. The count
// navgb depends on the years alone and stays 30.
TEST(TaskList, BaseYearsDefaultsAndBaseStartMonth) {
  // Anomalies over 1955-1960 on the axis from 1950: m1b = (year - 1950) * 12 + 1 + moffb.
  struct Case {
    int code, iy1b, iy2b, want_iy1b, want_iy2b;
    std::int64_t m1b, navgb;
  } cases[] = {
      {17, 0, 0, 1951, 1980, 13, 30},
      {17, 1599, 1990, 1951, 1990, 13, 40},
      {17, 1961, 1960, 1961, 1980, 133, 20},
      {17, 1961, 1990, 1961, 1990, 133, 30},
      {17, 1951, 2000000000, 1951, 2000000000, 13, 1999998050},
      {17, 195107, 1980, 1951, 1980, 19, 30},  // July to June
      {1, 195107, 1980, 1951, 1980, 25, 30},   // the January of 1952
      {7, 195107, 1980, 1951, 1980, 19, 30},
      {8, 195107, 1980, 1951, 1980, 20, 30},
      {18, 195107, 1980, 1951, 1980, 19, 30},
      {18, 195101, 1980, 1951, 1980, 13, 30},
      {17, 195101, 1980, 1951, 1980, 13, 30},
      {17, 195112, 0, 1951, 1980, 24, 30},
      {1203, 195103, 1980, 1951, 1980, 24, 30},  // December 1951 to February 1952
      {1103, 195101, 1980, 1951, 1980, 23, 30},
      {705, 195108, 1980, 1951, 1980, 31, 30},  // July 1952
  };
  for (const Case& c : cases) {
    std::string first = "1 " + std::to_string(c.code) + " 1955 1960 " + std::to_string(c.iy1b) +
                        " " + std::to_string(c.iy2b);
    SCOPED_TRACE(first);
    Outcome o = run_tasks(first);
    ASSERT_FALSE(o.stop) << o.stop->message;
    const TaskSlot& s = o.slots[0];
    EXPECT_EQ(s.iy1b, c.want_iy1b);
    EXPECT_EQ(s.iy2b, c.want_iy2b);
    EXPECT_EQ(s.m1b, c.m1b);
    EXPECT_EQ(s.navgb, c.navgb);
  }
}

// A percentage above 100 becomes 100, while a negative one is kept. miny1g counts from the first
// year of the period: 1960 is the 11th year from 1950, giving 11. With several values a year the
// count is multiplied, so 1960 from 1951 is year 10 and gives 120 for months and 40 for seasons. A
// year of 0 or one before the period gives navg + 1, just past the last value: 62 for 61 years.
TEST(TaskList, PercentageAndStartOrBreakOfOtherStatistics) {
  struct Case {
    const char* first;
    int mnyrsg, navg;
    // 64 bits wide because the last case gives 1999998050 * 12 = 23999976600.
    std::int64_t miny1g;
  } cases[] = {
      {"2 17 1950 2010 150 0", 100, 61, 62},
      {"2 17 1950 2010 66 1960", 66, 61, 11},
      {"2 17 1950 2010 66 1949", 66, 61, 62},
      {"2 17 1950 2010 66 1950", 66, 61, 1},
      {"3 17 1950 2010 100 0", 100, 61, 62},
      {"4 17 1950 2010 66 1975", 66, 61, 26},
      {"2 19 1951 1980 50 1960", 50, 360, 120},
      {"2 20 1951 1980 50 1960", 50, 120, 40},
      {"2 17 1960 1955 50 0", 50, 1, 2},  // last year below the first: one year
      {"2 17 1950 2010 -2000000000 2000000000", -2000000000, 61, 1999998051},
      {"2 19 1951 1980 -2000000000 2000000000", -2000000000, 360, 23999976600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    Outcome o = run_tasks(c.first);
    ASSERT_FALSE(o.stop) << o.stop->message;
    const TaskSlot& s = o.slots[0];
    EXPECT_EQ(s.mnyrsg, c.mnyrsg);
    EXPECT_EQ(s.navg, c.navg);
    EXPECT_EQ(s.miny1g, c.miny1g);
  }
}

// The second map has a slot but no echo line, so the numbers in the echo jump from 1 to 3 and the
// next task line lands at index 2.
TEST(TaskList, BrokenTrendReservesTheNextSlot) {
  Outcome o = run_tasks("4 17 1950 2010 66 1975", "2 17 1950 2010 66 1960\n");
  ASSERT_FALSE(o.stop);
  ASSERT_EQ(o.ntask, 3);
  EXPECT_EQ(o.slots[0].miny1g, 26);
  EXPECT_EQ(o.slots[0].navg, 61);
  EXPECT_EQ(o.slots[1].task, 0);
  EXPECT_EQ(o.slots[2].task, 2);
  EXPECT_EQ(o.slots[2].miny1g, 11);
  ASSERT_EQ(o.echoes.size(), 2u);
  EXPECT_EQ(o.echoes[0].substr(0, 10), "  MAP    1");
  EXPECT_EQ(o.echoes[1].substr(0, 10), "  MAP    3");

  // The second slot is made even when the input ends right after the broken trend.
  EXPECT_EQ(run_tasks("4 17 1950 2010 66 1975").ntask, 2);
}

TEST(TaskList, CapacityEndsTheListAndDropsABrokenTrendInTheLastSlot) {
  // A one-year axis (1950) of 12 months: maxtask 12. Lines beyond the capacity stay unread,
  // so the non-number after them is never seen; the first line left out is named (the
  // settings record is line 1, task line k line k + 1).
  const std::string t = "2 1 1950 1950 50 0\n", brk = "4 17 1950 1950 50 1950\n";
  const std::string w = "eqmap: warning: ",
                    slots = " (as many as the data have months, and at least 12)\n";
  // The settings record fills slot 1, so ten task lines reach slot 11 and a broken trend after
  // them would need slots 12 and 13. It is echoed and then dropped, which leaves 11 slots but 12
  // echo lines. After nine lines it fits exactly into slots 11 and 12, giving 12 slots and 11 echo
  // lines.
  struct Case {
    std::string lines;
    int ntask;
    std::size_t echoes;
    int last_task;
    std::string err;
  } cases[] = {
      // BrkTr in slot 12: echoed, dropped.
      {repeat(t, 10) + brk + "x\n", 11, 12, 2,
       w +
           "standard input, line 12: task line 11 and any after it are left out: its broken trend "
           "makes two maps, and the run has room for one more of its 12" +
           slots},
      // BrkTr in slot 11: slot 12 is its second map; what follows is left out.
      {repeat(t, 9) + brk + "x\n", 12, 11, 0,
       w +
           "standard input, line 12: task line 11 and any after it are left out: a run makes at "
           "most 12 maps" +
           slots},
      {repeat(t, 12) + "x\n", 12, 12, 2,
       w +
           "standard input, line 13: task line 12 and any after it are left out: a run makes at "
           "most 12 maps" +
           slots},
      // The thirteenth task over two lines, named by its first.
      {repeat(t, 11) + "2 1\n1950 1950 50 0\n", 12, 12, 2,
       w +
           "standard input, line 13: task line 12 and any after it are left out: a run makes at "
           "most 12 maps" +
           slots},
      // Twelve maps exactly, and blank lines after them: nothing is left out.
      {repeat(t, 11) + "\n\n", 12, 12, 2, ""},
      {repeat(t, 9) + brk, 12, 11, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Outcome o = run_tasks("2 1 1950 1950 50 0", c.lines, 1950, 12);
    ASSERT_FALSE(o.stop) << o.stop->message;
    EXPECT_EQ(o.maxtask, 12);
    EXPECT_EQ(o.ntask, c.ntask);
    EXPECT_EQ(o.echoes.size(), c.echoes);
    EXPECT_EQ(o.slots[static_cast<std::size_t>(o.ntask - 1)].task, c.last_task);
    // The whole error stream is compared, so an empty string demands that no warning was given.
    EXPECT_EQ(o.err, c.err);
  }
  // An axis of six months still has 12 slots, though no year is complete on it.
  Outcome shortax = run_tasks("2 1 1950 1950 50 0", "", 1950, 6);
  // Six months would give room for six maps; the lower limit of 12 applies instead. The capacity
  // is known although the list stops, and it stops because 1950 is not complete on this axis.
  EXPECT_EQ(shortax.maxtask, 12);
  ASSERT_TRUE(shortax.stop);
  EXPECT_EQ(shortax.stop->message, "YEAR2 TOO HIGH");
}

// A task's six values may be spread over several lines and separated by commas. What follows the
// sixth value on its line is skipped, so 99 does not become the task number of the next one. In
// that case the slots are the settings' trend, the 3, and the two of the broken trend, whose last
// has task 0.
TEST(TaskList, EndOfInputEndsTheList) {
  struct Case {
    const char* lines;
    int ntask;
    int last_task;
  } cases[] = {
      {"", 1, 2},
      {"3 17 1950 2010 66 0\n", 2, 3},
      {"3 17 1950 2010 66\n", 1, 2},  // short last line ignored
      {"3 17 1950 2010 66 0\n4 1\n", 2, 3},
      {"3 17\n1950 2010 66 0 99\n4 1 1950 2010 66 1975\n", 4, 0},  // two lines; 99 skipped
      {"3,17,1950,2010,66,0\n", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Outcome o = run_tasks("2 17 1950 2010 66 0", c.lines);
    ASSERT_FALSE(o.stop) << o.stop->message;
    EXPECT_EQ(o.ntask, c.ntask);
    EXPECT_EQ(o.slots[static_cast<std::size_t>(c.ntask - 1)].task, c.last_task);
  }
}

// Task 0 runs through consecutive periods from the first year to the last; a negative task repeats
// the same period every so many years, so -2 from 1990 to 1995 gives 1990, 1992 and 1994. Each
// step carries the year its period ends in: after 1003 of 1990 comes 103 of 1991, but after 1103
// of 1991 comes 203 of the same year.
TEST(TaskList, SeriesExamples) {
  struct Step {
    int code, year;
  };
  // The first slot keeps the code as it was given, 1; later months are written with their length,
  // so the next January is 101.
  auto months = [] {
    std::vector<Step> v{{1, 1990}};
    for (int m = 2; m <= 12; ++m) v.push_back({100 * m + 1, 1990});
    for (int m = 1; m <= 12; ++m) v.push_back({100 * m + 1, 1991});
    return v;
  };
  // The last year is included if a step lands on it: 1950 to 2010 by 5 ends with 2010, 1990 to
  // 1995 by 2 with 1994.
  auto years = [](int code, int from, int to, int step) {
    std::vector<Step> v;
    for (int y = from; y <= to; y += step) v.push_back({code, y});
    return v;
  };
  struct Case {
    const char* first;
    int first_year;
    std::vector<Step> want;
  } cases[] = {
      {"0 17 1990 2010 0 0", 1950, years(17, 1990, 2010, 1)},
      {"-5 17 1950 2010 0 0", 1950, years(17, 1950, 2010, 5)},
      {"0 1 1990 1991 0 0", 1950, months()},
      {"0 1203 1950 1951 0 0",
       1949,
       {{1203, 1950},
        {14, 1950},
        {15, 1950},
        {16, 1950},
        {13, 1951},
        {14, 1951},
        {15, 1951},
        {16, 1951}}},
      {"0 703 1990 1991 0 0",
       1950,
       {{703, 1990}, {1003, 1990}, {103, 1991}, {403, 1991}, {703, 1991}, {1003, 1991}}},
      {"0 1103 1991 1992 0 0",
       1950,
       {{1103, 1991},
        {203, 1991},
        {503, 1991},
        {803, 1991},
        {1103, 1992},
        {203, 1992},
        {503, 1992},
        {803, 1992}}},
      {"-1 1 1990 1993 0 0", 1950, years(1, 1990, 1993, 1)},
      {"-2 705 1990 1995 0 0", 1950, years(705, 1990, 1995, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // Task lines after the settings are not read in series mode.
    Outcome o = run_tasks(c.first, "x\n", c.first_year, (2010 - c.first_year + 1) * 12);
    ASSERT_FALSE(o.stop) << o.stop->message;
    ASSERT_EQ(o.ntask, static_cast<int>(c.want.size()));
    // A series makes anomalies only, one slot for each, so slots and echo lines must agree in
    // number.
    EXPECT_EQ(o.echoes.size(), c.want.size());
    for (std::size_t k = 0; k < c.want.size(); ++k) {
      const TaskSlot& s = o.slots[k];
      // The slots hold 1, not the 0 or negative number that asked for the series.
      EXPECT_EQ(s.task, 1) << "slot " << k + 1;
      EXPECT_EQ(s.code, c.want[k].code) << "slot " << k + 1;
      EXPECT_EQ(s.iyr1, c.want[k].year) << "slot " << k + 1;
      EXPECT_EQ(s.iyr2, c.want[k].year) << "slot " << k + 1;
    }
  }
}

// The echo of slot 1 shows the base years as they were read, 0 and 0, since it is written before
// the defaults are filled in. Slot 2 is made from the completed slot 1 and therefore shows 1951
// and 1980.
TEST(TaskList, SeriesPassesTheCompletedBaseYearsOn) {
  Outcome o = run_tasks("0 17 1990 1991 0 0");
  ASSERT_EQ(o.echoes.size(), 2u);
  EXPECT_EQ(o.echoes[0], "  MAP    1 setting:Anoml   17  1990  1990       0     0");
  EXPECT_EQ(o.echoes[1], "  MAP    2 setting:Anoml   17  1991  1991    1951  1980");

  // A base start month shifts the base periods of slot 1 only.
  o = run_tasks("0 17 1990 1991 195107 1980");
  ASSERT_EQ(o.ntask, 2);
  // 195107 starts the base in July 1951, index 12 + 7 = 19. Slot 2 takes over only the year 1951,
  // so its base starts in January at index 13.
  EXPECT_EQ(o.slots[0].m1b, 19);
  EXPECT_EQ(o.slots[1].iy1b, 1951);
  EXPECT_EQ(o.slots[1].m1b, 13);
  EXPECT_EQ(o.echoes[1], "  MAP    2 setting:Anoml   17  1991  1991    1951  1980");
}

}  // namespace
}  // namespace eqmap
