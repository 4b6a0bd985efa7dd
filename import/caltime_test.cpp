// Calendars, time units and monthly axes. Expected months are counted by hand from the
// calendars' month lengths; the day-count anchors are Julian Day Numbers (1970-01-01 Gregorian
// is JDN 2440588, 1582-10-15 Gregorian is JDN 2299161).

#include "import/caltime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/stop.h"

namespace eqmap {
namespace {

Calendar cal(const char* name) { return *parse_calendar(name); }

TEST(Calendar, NamesAndAliases) {
  struct Case {
    const char* name;
    std::optional<Calendar> want;
  };
  const Case cases[] = {{"standard", Calendar::kStandard},
                        {"Gregorian", Calendar::kStandard},
                        {"proleptic_gregorian", Calendar::kProleptic},
                        {"julian", Calendar::kJulian},
                        {"NOLEAP", Calendar::kNoLeap},
                        {"365_day", Calendar::kNoLeap},
                        {"all_leap", Calendar::kAllLeap},
                        {"366_day", Calendar::kAllLeap},
                        {"360_day", Calendar::kDay360},
                        {"none", std::nullopt},
                        {"", std::nullopt},
                        {"gregorian_proleptic", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_calendar(c.name), c.want) << c.name;
}

// Every date of a stretch of years, in order, takes the next day number, and date_of inverts
// day_number: no gaps, no repeats, every month of the right length.
TEST(Calendar, DayNumbersRunOnWithoutGapsAndInvert) {
  struct Span {
    const char* cal;
    int y1, y2;
    int days_in_y1_to_y2;
  };
  const Span spans[] = {
      // 1500-1699 standard: 1500-1581 Julian, 1582 loses ten days, 1583-1699 Gregorian.
      {"standard", 1500, 1699, 200 * 365 + (21 + 29) - 10 + 0},
      {"proleptic_gregorian", 1896, 1904, 9 * 365 + 2},  // 1896, 1904 leap; 1900 not
      {"julian", 1896, 1904, 9 * 365 + 3},               // 1900 leap too
      {"noleap", -2, 3, 6 * 365},
      {"all_leap", 1999, 2001, 3 * 366},
      {"360_day", 0, 9, 10 * 360},
  };
  for (const auto& s : spans) {
    SCOPED_TRACE(s.cal);
    const Calendar c = cal(s.cal);
    const long long day1 = day_number(c, s.y1, 1, 1);
    long long want = day1;
    for (int y = s.y1; y <= s.y2; ++y)
      for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= 31; ++d) {
          if (!valid_date(c, y, m, d)) continue;
          ASSERT_EQ(day_number(c, y, m, d), want) << y << "-" << m << "-" << d;
          int yy, mm, dd;
          date_of(c, want, yy, mm, dd);
          ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
          ++want;
        }
    EXPECT_EQ(want - day1, s.days_in_y1_to_y2);
  }
  const Calendar st = Calendar::kStandard;
  EXPECT_EQ(day_number(st, 1582, 10, 15) - day_number(st, 1582, 10, 4), 1);
  EXPECT_EQ(day_number(st, 1970, 1, 1) - day_number(st, 1582, 10, 15), 2440588 - 2299161);
  EXPECT_FALSE(valid_date(st, 1582, 10, 10));
  EXPECT_TRUE(valid_date(Calendar::kProleptic, 1582, 10, 10));
  EXPECT_FALSE(valid_date(Calendar::kNoLeap, 2000, 2, 29));
  EXPECT_TRUE(valid_date(Calendar::kDay360, 2001, 2, 30));
  EXPECT_FALSE(valid_date(Calendar::kDay360, 2001, 1, 31));
}

TEST(TimeUnits, MonthOfAValue) {
  struct Case {
    const char* units;
    const char* cal;
    double t;
    int y, m;
  };
  const Case cases[] = {
      {"days since 2000-01-01", "standard", 0, 2000, 1},
      {"days since 2000-01-01", "standard", 30.999, 2000, 1},
      {"days since 2000-01-01", "standard", 31, 2000, 2},
      {"days since 2000-01-01", "standard", 59, 2000, 2},  // 29 February 2000
      {"days since 2000-01-01", "noleap", 59, 2000, 3},
      {"days since 2001-01-01", "all_leap", 59, 2001, 2},
      {"days since 2001-01-01", "all_leap", 60, 2001, 3},
      {"days since 2000-01-01", "360_day", 359, 2000, 12},
      {"days since 2000-01-01", "360_day", 405, 2001, 2},
      // 18 days after 4 October 1582: 1 November in the standard calendar, 22 October in the
      // proleptic Gregorian one.
      {"days since 1582-10-04", "standard", 18, 1582, 11},
      {"days since 1582-10-04", "proleptic_gregorian", 18, 1582, 10},
      {"days since 1900-02-28", "julian", 1, 1900, 2},
      {"days since 1900-02-28", "standard", 1, 1900, 3},
      {"days since 1500-02-28", "standard", 1, 1500, 2},  // Julian before 1582
      {"days since 1500-02-28", "proleptic_gregorian", 1, 1500, 3},
      {"hours since 1850-01-01 00:00:00", "standard", 744, 1850, 2},
      {"hours since 1850-01-01 00:00:00", "standard", 743.99, 1850, 1},
      {"minutes since 1970-01-01T00:00:00Z", "standard", 44640, 1970, 2},
      {"seconds since 1970-01-01 00:00:00 UTC", "standard", 2678400, 1970, 2},
      {"seconds since 1970-01-01 00:00:00 UTC", "standard", 2678399.5, 1970, 1},
      {"days since 2000-01-31 12:00", "standard", 0.5, 2000, 2},
      {"days since 2000-01-31 12:00", "standard", 0.49, 2000, 1},
      {"Days Since 2000-1-1 0:0:0.0 +00:00", "standard", -0.5, 1999, 12},
      {"d since 1-1-1", "standard", 365, 2, 1},
      {"months since 1960-01-01", "360_day", 0.5, 1960, 1},
      {"months since 1960-01-01", "standard", 13.5, 1961, 2},
      {"months since 1960-01-01 00:00:00", "noleap", -0.5, 1959, 12},
      // A time of day that rounds up to midnight in double is the last moment before it: the
      // reference stays on its day.
      {"days since 1999-12-31 23:59:59.99999999999999999", "standard", 0, 1999, 12},
      {"days since 1999-12-31 23:59:59.99999999999999999", "standard", 15.5, 2000, 1},
      {"seconds since 2000-01-31 23:59:59.9999999999999999", "standard", 1, 2000, 2},
      // A reference in the middle of its month names that month at 0, the next at 1. Day 16
      // of January lies 15/31 of the month on: a value up to 16/31 stays in January.
      {"months since 1950-1-16", "standard", 0, 1950, 1},
      {"months since 1950-1-16", "standard", 11, 1950, 12},
      {"months since 1950-1-16", "standard", 12, 1951, 1},
      {"months since 1950-1-16", "standard", -1, 1949, 12},
      {"months since 1950-1-16", "standard", 0.5, 1950, 1},
      {"months since 1950-1-16", "standard", 0.52, 1950, 2},
      {"months since 1950-1-16", "standard", -0.48, 1950, 1},
      {"months since 1950-1-16", "standard", -0.52, 1949, 12},
      // Day 15 of a 30-day month lies 14/30 on; noon of January 1, 0.5/31.
      {"months since 1960-01-15", "360_day", 0.5, 1960, 1},
      {"months since 1960-01-15", "360_day", 0.54, 1960, 2},
      {"months since 1960-01-01 12:00", "noleap", 0.98, 1960, 1},
      {"months since 1960-01-01 12:00", "noleap", 0.99, 1960, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.units) + " / " + c.cal + " / " + std::to_string(c.t));
    TimeUnits u;
    ASSERT_EQ(parse_time_units(c.units, cal(c.cal), u), "");
    auto ym = month_of(u, cal(c.cal), c.t);
    ASSERT_TRUE(ym);
    EXPECT_EQ(ym->year, c.y);
    EXPECT_EQ(ym->month, c.m);
  }
  TimeUnits u;
  ASSERT_EQ(parse_time_units("days since 2000-01-01", Calendar::kStandard, u), "");
  EXPECT_FALSE(month_of(u, Calendar::kStandard, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(month_of(u, Calendar::kStandard, 1e300));
}

TEST(TimeUnits, RefusedUnitsSayWhy) {
  struct Case {
    const char* units;
    const char* cal;
    const char* want;
  };
  const Case cases[] = {
      {"fortnights since 2000-01-01", "standard", "'fortnights' is not a unit of time"},
      {"years since 2000-01-01", "standard", "'years' is not a unit of time"},
      {"days after 2000-01-01", "standard", "not of the form 'UNIT since DATE'"},
      {"days since", "standard", "not of the form"},
      {"days since 2000/01/01", "standard", "is not a date Y-M-D"},
      {"days since 2000-13-01", "standard", "2000-13-1 is not a date of the calendar"},
      {"days since 1582-10-10", "standard", "1582-10-10 is not a date of the calendar"},
      {"days since 2001-02-29", "noleap", "2001-2-29 is not a date"},
      {"days since 2000-01-01 25:00", "standard", "is not a date Y-M-D"},
      {"days since 2000-01-01 00:00:00 +05:00", "standard", "the time zone '+05:00'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    TimeUnits u;
    EXPECT_NE(parse_time_units(c.units, cal(c.cal), u).find(c.want), std::string::npos)
        << parse_time_units(c.units, cal(c.cal), u);
  }
  TimeUnits u;
  EXPECT_EQ(parse_time_units("days since 1582-10-10", Calendar::kProleptic, u), "");
  EXPECT_EQ(parse_time_units("days since 2001-02-29", Calendar::kAllLeap, u), "");
}

// Mid-month time values of a noleap axis from January 2000 (day 15.5 of 31, 14 of 28, ...).
std::vector<double> mid_months(int n) {
  static const int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<double> t;
  double start = 0;
  for (int k = 0; k < n; ++k) {
    t.push_back(start + kLen[k % 12] / 2.0);
    start += kLen[k % 12];
  }
  return t;
}

std::string axis_error(const std::vector<double>& t, const std::vector<double>& b,
                       const char* units = "days since 2000-01-01") {
  TimeUnits u;
  EXPECT_EQ(parse_time_units(units, Calendar::kNoLeap, u), "");
  try {
    monthly_axis(t, b, u, Calendar::kNoLeap, "in.nc: variable time");
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, kInputError);
    return s.message;
  }
  return "";
}

TEST(MonthlyAxis, FirstMonthAndSteps) {
  TimeUnits u;
  ASSERT_EQ(parse_time_units("days since 2000-01-01", Calendar::kNoLeap, u), "");
  MonthAxis a = monthly_axis(mid_months(14), {}, u, Calendar::kNoLeap, "x");
  EXPECT_EQ(a.first.year, 2000);
  EXPECT_EQ(a.first.month, 1);
  EXPECT_EQ(a.nsteps, 14);
  // Values stamped at the end of each month (the first of the next): without bounds they lie
  // in the next month; with bounds, the midpoints place them in the months they cover.
  const std::vector<double> ends = {31, 59, 90}, bnds = {0, 31, 31, 59, 59, 90};
  EXPECT_EQ(monthly_axis(ends, {}, u, Calendar::kNoLeap, "x").first.month, 2);
  EXPECT_EQ(monthly_axis(ends, bnds, u, Calendar::kNoLeap, "x").first.month, 1);
  // Months counted as such: bounds one month apart.
  TimeUnits um;
  ASSERT_EQ(parse_time_units("months since 1960-01-01", Calendar::kDay360, um), "");
  MonthAxis m = monthly_axis(std::vector<double>{4.5, 5.5}, std::vector<double>{4, 5, 5, 6}, um,
                             Calendar::kDay360, "x");
  EXPECT_EQ(m.first.year, 1960);
  EXPECT_EQ(m.first.month, 5);
  // October 1582 of the standard calendar has 21 days (the 5th to the 14th do not exist): its
  // bounds are a month's, between September's 30 days and November's 30.
  TimeUnits us;
  ASSERT_EQ(parse_time_units("days since 1582-09-01", Calendar::kStandard, us), "");
  MonthAxis oct =
      monthly_axis(std::vector<double>{15, 40.5, 66}, std::vector<double>{0, 30, 30, 51, 51, 81},
                   us, Calendar::kStandard, "x");
  EXPECT_EQ(oct.first.year, 1582);
  EXPECT_EQ(oct.first.month, 9);
  EXPECT_EQ(oct.nsteps, 3);
}

// A step lies in the month its bounds span whichever bound comes first: bounds given upper
// first are as good as lower first, and the time value within them does not matter.
TEST(MonthlyAxis, BoundsInEitherOrderPlaceAStepInTheMonthTheySpan) {
  struct Case {
    const char* what;
    const char* units;
    Calendar cal;
    std::vector<double> t, b;
    YearMonth first;
  };
  // noleap days since 2000-01-01: January is days 0 to 31, February 31 to 59, March 59 to 90.
  const Case cases[] = {
      {"lower first, stamped at the end",
       "days since 2000-01-01",
       Calendar::kNoLeap,
       {31, 59, 90},
       {0, 31, 31, 59, 59, 90},
       {2000, 1}},
      {"upper first, stamped at the end",
       "days since 2000-01-01",
       Calendar::kNoLeap,
       {31, 59, 90},
       {31, 0, 59, 31, 90, 59},
       {2000, 1}},
      {"upper first, stamped at the start",
       "days since 2000-01-01",
       Calendar::kNoLeap,
       {0, 31, 59},
       {31, 0, 59, 31, 90, 59},
       {2000, 1}},
      {"upper first, in hours",
       "hours since 2000-01-01",
       Calendar::kNoLeap,
       {744, 1416},
       {744, 0, 1416, 744},
       {2000, 1}},
      {"upper first, in months",
       "months since 1960-01-01",
       Calendar::kDay360,
       {5, 6},
       {5, 4, 6, 5},
       {1960, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimeUnits u;
    ASSERT_EQ(parse_time_units(c.units, c.cal, u), "");
    const MonthAxis a = monthly_axis(c.t, c.b, u, c.cal, "x");
    EXPECT_EQ(a.first.year, c.first.year);
    EXPECT_EQ(a.first.month, c.first.month);
    EXPECT_EQ(a.nsteps, static_cast<int>(c.t.size()));
  }
}

TEST(MonthlyAxis, RefusesWhatIsNotASeriesOfMonths) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<double> t, b;
    const char* want;
  };
  const Case cases[] = {
      {"no steps", {}, {}, "in.nc: variable time: no time steps"},
      {"daily",
       {0.5, 1.5, 2.5},
       {},
       "step 2 lies in the same month as step 1 (2000-01): the axis is not monthly"},
      {"a gap", {15.5, 45, 105.5}, {}, "step 3 (2000-04) is not the month after step 2 (2000-02)"},
      {"backwards", {45, 15.5}, {}, "step 2 (2000-01) is not the month after step 1 (2000-02)"},
      {"daily bounds",
       {0.5},
       {0, 1},
       "step 1: its bounds span 1 days; monthly means span one month"},
      {"annual bounds", {182.5}, {0, 365}, "step 1: its bounds span 365 days"},
      // 21 days are October 1582's length of the standard calendar, not a noleap month's.
      {"three weeks", {10.5}, {0, 21}, "step 1: its bounds span 21 days"},
      {"no time", {15.5, kNaN}, {}, "step 2: the time value is missing or out of range"},
      {"no bound", {15.5}, {0, kNaN}, "step 1: its bounds are no time values"},
      {
          "before year 1",
          {-800000},
          {},
          "step 1 lies in -192-",
      },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string msg = axis_error(c.t, c.b);
    EXPECT_NE(msg.find(c.want), std::string::npos) << msg;
    EXPECT_EQ(msg.rfind("in.nc: variable time: ", 0), 0u) << msg;
  }
}

}  // namespace
}  // namespace eqmap
