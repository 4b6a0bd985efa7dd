/*
 * Checks the finished text of build_title for the four statistics, for the second map of a broken
 * trend and for ignored land or ocean. The slots are filled by hand, so no data file is needed.
 * Titles are compared whole, with just the trailing blanks cut off, so a field in a wrong column
 * fails the test.
 */
#include "job/title.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace eqmap {
namespace {

TaskSlot slot(int task, int type, int lenavg, int iyr1, int iyr2, int iy1b, int iy2b) {
  TaskSlot s;
  s.task = task;
  s.type = type;
  s.lenavg = lenavg;
  s.iyr1 = iyr1;
  s.iyr2 = iyr2;
  s.iy1b = iy1b;
  s.iy2b = iy2b;
  return s;
}

// The title has no terminating null, so exactly 80 characters are taken. An all-blank title gives
// an empty string, as npos + 1 is 0.
std::string trimmed(const char* t) {
  std::string s(t, 80);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string title_of(const TaskSlot& s, bool land_ignored = false, bool ocean_ignored = false) {
  char t[80];
  // A column that build_title leaves unwritten shows as # in the comparison.
  std::memset(t, '#', 80);
  build_title(t, s, nullptr, land_ignored, ocean_ignored);
  return trimmed(t);
}

// A year too wide for its four columns prints as ****, as 12345 and 19800 do in the last case.
TEST(Titles, ExamplesOfEachStatistic) {
  struct Case {
    TaskSlot s;
    const char* want;
  } cases[] = {
      {slot(1, 17, 12, 1990, 2010, 1951, 1980),
       "_Annual_J-D_1990-2010________ BLEND(^S^o^N^C) Anomaly vs 1951-1980"},
      {slot(1, 17, 12, 2010, 2010, 1951, 1980),
       "_Annual_J-D_2010_____________ BLEND(^S^o^N^C) Anomaly vs 1951-1980"},
      {slot(1, 4, 3, 2005, 2005, 1951, 1980),
       "    Apr-Jun_2005_____________ BLEND(^S^o^N^C) Anomaly vs 1951-1980"},
      {slot(2, 13, 3, 1950, 2010, 66, 0),
       "Dec-Jan-Feb__________________ BLEND(^S^o^N^C) Change 1950-2010"},
      {slot(3, 1, 1, 1951, 1980, 0, 0),
       "____January_1951->1980_______ BLEND(^S^o^N^C) Stand Deviations"},
      {slot(3, 11, 3, 1951, 1951, 0, 0),  // November to January, a single year
       "    Nov-Jan_1951_____________ BLEND(^S^o^N^C) Stand Deviations"},
      {slot(1, 17, 12, 12345, 12345, 1951, 19800),
       "_Annual_J-D_****_____________ BLEND(^S^o^N^C) Anomaly vs 1951-****"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_of(c.s), c.want);
}

TEST(Titles, BrokenTrendSecondTitleIsBuiltOnTheFirst) {
  TaskSlot first = slot(4, 17, 12, 1950, 2010, 66, 1975);
  TaskSlot second;  // task 0
  char t[80];
  build_title(t, first, nullptr, false, false);
  EXPECT_EQ(trimmed(t), "_Annual_J-D_1950->1975_______ BLEND(^S^o^N^C) Broken Trend");
  // Uses the text left in t: columns 13 to 16 and 18 to 23 are rewritten, and the '-' the first
  // title put in column 17 stays, hence "1976-->2010".
  build_title(t, second, &first, false, false);
  EXPECT_EQ(trimmed(t), "_Annual_J-D_1976-->2010______ BLEND(^S^o^N^C) Broken Trend");

  // A single year: no arrow and no break year in the first, column 17 keeps its underscore.
  TaskSlot one = slot(4, 17, 12, 1950, 1950, 66, 1975);
  build_title(t, one, nullptr, false, false);
  EXPECT_EQ(trimmed(t), "_Annual_J-D_1950_____________ BLEND(^S^o^N^C) Broken Trend");
  build_title(t, second, &one, false, false);
  EXPECT_EQ(trimmed(t), "_Annual_J-D_1976_->1950______ BLEND(^S^o^N^C) Broken Trend");
}

TEST(Titles, LandOrOceanIgnoredChangesTheLabel) {
  TaskSlot s = slot(1, 17, 12, 1990, 2010, 1951, 1980);
  EXPECT_EQ(title_of(s, true, false),
            "_Annual_J-D_1990-2010________  Tocn(^S^o^N^C) Anomaly vs 1951-1980");
  EXPECT_EQ(title_of(s, false, true),
            "_Annual_J-D_1990-2010________ Tsurf(^S^o^N^C) Anomaly vs 1951-1980");
  // Both labels go to columns 31 to 35 and Tsurf is written last, so it wins.
  EXPECT_EQ(title_of(s, true, true),
            "_Annual_J-D_1990-2010________ Tsurf(^S^o^N^C) Anomaly vs 1951-1980");
}

}  // namespace
}  // namespace eqmap
