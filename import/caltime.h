#pragma once
// The calendars and time units of a CF time axis, and the months of a monthly axis.
//
// Calendars (names compared without regard to case):
//   standard, gregorian      the Julian calendar up to 1582-10-04, the Gregorian from the next
//                            day, 1582-10-15, on (the ten days between do not exist);
//   proleptic_gregorian      the Gregorian calendar throughout;
//   julian                   the Julian calendar throughout (a leap year every fourth year);
//   noleap, 365_day          every year 365 days;
//   all_leap, 366_day        every year 366 days;
//   360_day                  twelve months of 30 days.
// Years are counted astronomically (the year before 1 is 0); the importer itself only writes
// years 1 to 9999.
//
// Units: "U since DATE", U one of days (day, d), hours (hour, hrs, hr, h), minutes (minute,
// mins, min), seconds (second, secs, sec, s) or months (month), DATE "Y-M-D" with an optional
// time of day "h", "h:m" or "h:m:s" (seconds may have a fraction; one that rounds up to the
// next second, or to midnight, is the moment just before it) after a blank or a T, and an
// optional zone that is UTC: Z, UTC, GMT, +0, +00:00 and the like. Months count calendar
// months from the reference, the same in every calendar: step value t lies in the reference
// month plus floor(t + f) months, where f (0 <= f < 1) is the fraction of its month that lies
// before the reference. So whole values name the reference month and those after it, also
// from a reference in the middle of a month (months since 1950-1-16); from the first of a
// month at midnight, f is 0. A day-based value lies in the month of the day it falls on.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "eqmap/import.h"

namespace eqmap {

enum class Calendar { kStandard, kProleptic, kJulian, kNoLeap, kAllLeap, kDay360 };

// The calendar of that name, or nothing for a name not listed above.
std::optional<Calendar> parse_calendar(std::string_view name);

// A day count that runs on without gap through the calendar's dates (one day per date; its
// zero is some fixed date). In the standard calendar 1582-10-04 and 1582-10-15 are
// consecutive. REQUIRES valid_date(cal, y, m, d).
long long day_number(Calendar cal, int y, int m, int d);
// The date of a day count (the inverse of day_number).
void date_of(Calendar cal, long long day, int& y, int& m, int& d);
// Whether y-m-d is a date of the calendar: m 1..12, d within the month, and in the standard
// calendar not one of 1582-10-05 to 1582-10-14.
bool valid_date(Calendar cal, int y, int m, int d);

enum class TimeUnit { kDays, kHours, kMinutes, kSeconds, kMonths };

struct TimeUnits {
  TimeUnit unit = TimeUnit::kDays;
  int year = 0, month = 1, day = 1;  // the reference date
  double seconds = 0;                // its time of day, 0 <= seconds < 86400
};

// Parses the units text of a time axis for the calendar. Returns an empty string and fills u,
// or says what is wrong ("'fortnights' is not a unit of time", "1582-10-10 is not a date of the
// standard calendar", ...).
std::string parse_time_units(std::string_view text, Calendar cal, TimeUnits& u);

// YearMonth: eqmap/import.h.

// Months counted from January of year 0: 12 y + m - 1.
inline long long month_count(YearMonth ym) { return 12LL * ym.year + ym.month - 1; }

// The month in which the time value t (in u's unit after u's reference) lies, or nothing when
// t is not finite or lies more than some 27000 years from the reference.
std::optional<YearMonth> month_of(const TimeUnits& u, Calendar cal, double t);

// The time axis of a file of monthly means: its first month and its number of steps.
struct MonthAxis {
  YearMonth first;
  int nsteps = 0;
};

// Decodes the n time values t of an axis of monthly means. bounds is empty, or holds 2 n
// values, the two bounds of step k (counted from 0) at 2 k and 2 k + 1. With bounds, a step
// lies in the month of the midpoint of its bounds, and its bounds must be 27.5 to 31.5 days
// (0.9 to 1.1 months) apart, or within half a day of the length of the calendar month of their
// midpoint (October 1582 of the standard calendar has 21 days); without, a step lies in the
// month of its time value. Every step must lie in the month after the step before.
// Input errors (common/stop.h) start with `where` and name the step, counted from 1: no steps,
// a value or bound that is no time, bounds of another length than a month, a step in the same
// month as the step before (a daily axis), a step that is not the month after the one before.
MonthAxis monthly_axis(std::span<const double> t, std::span<const double> bounds,
                       const TimeUnits& u, Calendar cal, const std::string& where);

}  // namespace eqmap
