/*
 * Turns time values counted from a reference date into calendar months and checks that a series of
 * them advances one month per step. The calendar name and the units text are parsed first;
 * month_of then takes the reference date to a day number, adds the elapsed days and reads the sum
 * back as a date, while units of months are counted directly. monthly_axis does this for each step
 * and compares neighbours. Day numbers have to be read back in the calendar that made them, since
 * the calendars do not share one scale. Parsing reports failure as a returned text, month_of as an
 * empty result, and monthly_axis through input_error.
 */
#include "import/caltime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/calendar.h"
#include "common/stop.h"

namespace eqmap {
namespace {

// Remainders are compared only with 0, so negative years work too. 2000 is a leap year, 1900 is
// not.
bool gregorian_leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
bool julian_leap(long long y) { return floor_div(y, 4) * 4 == y; }

// Days before month m of a year of 365 (or, leap, 366) days.
int days_before(int m, bool leap) {
  static const int kCum[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  // The leap day counts from March on: 59 days precede March 1, or 60 in a leap year.
  return kCum[m - 1] + (leap && m > 2 ? 1 : 0);
}

// Gregorian day counts are those of common/calendar.h (day 0 = 1970-01-01). Julian day counts
// on their own scale, then shifted so that Julian 1582-10-05 and Gregorian 1582-10-15 are the
// same day.
long long julian_raw(long long y, int m, int d) {
  // The year is taken to begin in March, which puts the leap day at its very end; January and
  // February belong to the year before.
  y -= m <= 2;
  const long long era = floor_div(y, 4);
  const long long yoe = y - era * 4;
  // (153 mp + 2) / 5 is the number of days before month mp counted from March = 0: 31 for April,
  // 61 for May.
  const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  return era * 1461 + yoe * 365 + doy;
}
// Julian 1582-10-05 has raw count 578043 and Gregorian 1582-10-15 is day -141427, so the shift is
// -719470.
long long julian_shift() { return days_from_civil(1582, 10, 15) - julian_raw(1582, 10, 5); }
long long julian_days(long long y, int m, int d) { return julian_raw(y, m, d) + julian_shift(); }

// The inverse of julian_days: it undoes the shift, then splits the count into cycles of 1461 days,
// years that begin in March, months and days.
void julian_date(long long z, int& y, int& m, int& d) {
  z -= julian_shift();
  const long long era = floor_div(z, 1461);
  const long long doe = z - era * 1461;
  // Day 1460 of a cycle is February 29. Without the correction 1460 / 365 would give a fifth year;
  // with it, 1459 / 365 gives 3.
  const long long yoe = (doe - doe / 1460) / 365;
  const long long doy = doe - 365 * yoe;
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the following calendar year.
  y = static_cast<int>(yoe + era * 4 + (m <= 2));
}

// Years of a fixed length: 365, 366 or 360 days.
void fixed_date(long long z, int len, int& y, int& m, int& d) {
  // Rounding down keeps the day of the year non-negative before year 0: day -1 with 365 days is
  // December 31 of year -1.
  const long long yy = floor_div(z, len);
  int doy = static_cast<int>(z - yy * len);
  y = static_cast<int>(yy);
  if (len == 360) {
    m = doy / 30 + 1;
    d = doy % 30 + 1;
    return;
  }
  // Steps down from December to the month that has begun by doy. Day 59 is March 1 in a year of
  // 365 days and February 29 in one of 366.
  m = 12;
  while (m > 1 && days_before(m, len == 366) > doy) --m;
  d = doy - days_before(m, len == 366) + 1;
}

// First Gregorian day of the standard calendar; the day number before it reads as Julian
// 1582-10-04.
const long long kGregorianStart = days_from_civil(1582, 10, 15);

// m must be in 1..12, as it indexes the table. October 1582 of the standard calendar gives 31
// here, its last day's number; valid_date rules out the days dropped inside it.
int month_length(Calendar cal, int y, int m) {
  static const int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (cal == Calendar::kDay360) return 30;
  if (m != 2) return kLen[m - 1];
  bool leap = false;
  switch (cal) {
    case Calendar::kNoLeap: leap = false; break;
    case Calendar::kAllLeap: leap = true; break;
    case Calendar::kJulian: leap = julian_leap(y); break;
    case Calendar::kProleptic: leap = gregorian_leap(y); break;
    // February 1582 precedes the change in October, so 1582 still follows the Julian rule. 1500 is
    // a leap year here but not in the proleptic calendar.
    case Calendar::kStandard: leap = y <= 1582 ? julian_leap(y) : gregorian_leap(y); break;
    case Calendar::kDay360: break;
  }
  return leap ? 29 : 28;
}

// Changes ASCII letters only and keeps the length, so an offset found in the result also holds in
// the original text. parse_time_units relies on this.
std::string lower(std::string_view s) {
  std::string t(s);
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

// A cursor over the reference-date text.
struct Scan {
  // Only a view: the text it refers to must outlive the cursor.
  std::string_view s;
  std::size_t p = 0;
  bool at_end() const { return p >= s.size(); }
  // The end reads as '\0', so callers can compare the next character without testing for the end
  // first.
  char peek() const { return at_end() ? '\0' : s[p]; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++p;
    return true;
  }
  void blanks() {
    while (peek() == ' ' || peek() == '\t') ++p;
  }
  // Digits as an integer (at most 9); false when there are none.
  bool digits(long long& v) {
    // Nine digits always fit an int, which the later casts of month and day need. Further digits
    // stay unread.
    std::size_t q = p;
    v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9' && p - q < 9) v = v * 10 + (s[p++] - '0');
    return p > q;
  }
};

}  // namespace

// Case does not matter, but the name must otherwise match exactly: blanks around it or an empty
// name give no calendar.
std::optional<Calendar> parse_calendar(std::string_view name) {
  const std::string n = lower(name);
  if (n == "standard" || n == "gregorian") return Calendar::kStandard;
  if (n == "proleptic_gregorian") return Calendar::kProleptic;
  if (n == "julian") return Calendar::kJulian;
  if (n == "noleap" || n == "365_day") return Calendar::kNoLeap;
  if (n == "all_leap" || n == "366_day") return Calendar::kAllLeap;
  if (n == "360_day") return Calendar::kDay360;
  return std::nullopt;
}

bool valid_date(Calendar cal, int y, int m, int d) {
  // The month is tested first because month_length indexes a table with it.
  if (m < 1 || m > 12 || d < 1 || d > month_length(cal, y, m)) return false;
  return !(cal == Calendar::kStandard && y == 1582 && m == 10 && d > 4 && d < 15);
}

// Expects a valid date. The proleptic, Julian and standard calendars count from Gregorian
// 1970-01-01, those with years of fixed length from January 1 of year 0.
long long day_number(Calendar cal, int y, int m, int d) {
  switch (cal) {
    case Calendar::kProleptic: return days_from_civil(y, m, d);
    case Calendar::kJulian: return julian_days(y, m, d);
    case Calendar::kNoLeap: return 365LL * y + days_before(m, false) + d - 1;
    case Calendar::kAllLeap: return 366LL * y + days_before(m, true) + d - 1;
    case Calendar::kDay360: return 360LL * y + 30 * (m - 1) + d - 1;
    case Calendar::kStandard: break;
  }
  // The two branches join without a gap: Julian 1582-10-04 is day -141428 and Gregorian 1582-10-15
  // is day -141427.
  if (y > 1582 || (y == 1582 && (m > 10 || (m == 10 && d >= 15)))) return days_from_civil(y, m, d);
  return julian_days(y, m, d);
}

void date_of(Calendar cal, long long day, int& y, int& m, int& d) {
  switch (cal) {
    case Calendar::kProleptic: return civil_from_days(day, y, m, d);
    case Calendar::kJulian: return julian_date(day, y, m, d);
    case Calendar::kNoLeap: return fixed_date(day, 365, y, m, d);
    case Calendar::kAllLeap: return fixed_date(day, 366, y, m, d);
    case Calendar::kDay360: return fixed_date(day, 360, y, m, d);
    case Calendar::kStandard: break;
  }
  if (day >= kGregorianStart) return civil_from_days(day, y, m, d);
  julian_date(day, y, m, d);
}

// Returns an empty string on success and otherwise the message for the user. u is assigned only at
// the end, so a failure leaves it unchanged.
std::string parse_time_units(std::string_view text, Calendar cal, TimeUnits& u) {
  const std::string t = lower(text);
  const std::size_t since = t.find(" since ");
  if (since == std::string::npos)
    return "'" + std::string(text) + "' is not of the form 'UNIT since DATE'";
  std::string unit = t.substr(0, since);
  while (!unit.empty() && (unit.front() == ' ' || unit.front() == '\t')) unit.erase(0, 1);
  while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\t')) unit.pop_back();
  TimeUnits r;
  if (unit == "days" || unit == "day" || unit == "d") r.unit = TimeUnit::kDays;
  else if (unit == "hours" || unit == "hour" || unit == "hrs" || unit == "hr" || unit == "h")
    r.unit = TimeUnit::kHours;
  else if (unit == "minutes" || unit == "minute" || unit == "mins" || unit == "min")
    r.unit = TimeUnit::kMinutes;
  else if (unit == "seconds" || unit == "second" || unit == "secs" || unit == "sec" || unit == "s")
    r.unit = TimeUnit::kSeconds;
  else if (unit == "months" || unit == "month") r.unit = TimeUnit::kMonths;
  else
    return "'" + unit +
           "' is not a unit of time the importer knows (days, hours, minutes, seconds, months)";

  // 7 is the length of " since ". The cursor looks into t, which must stay unmodified from here
  // on.
  Scan sc{std::string_view(t).substr(since + 7)};
  // Messages quote the original text, not the lower-case copy.
  const std::string date_text(text.substr(since + 7));
  auto bad_date = [&] { return "'" + date_text + "' is not a date Y-M-D [h:m:s]"; };
  sc.blanks();
  // A leading sign belongs to the year and must be taken before the hyphens that separate the
  // fields.
  bool neg = sc.eat('-');
  if (!neg) sc.eat('+');
  long long y, mo, d;
  if (!sc.digits(y) || !sc.eat('-') || !sc.digits(mo) || !sc.eat('-') || !sc.digits(d))
    return bad_date();
  if (neg) y = -y;
  long long hh = 0, mi = 0;
  double ss = 0;
  // The text is in lower case by now, so the T between date and time appears as 't'.
  if (sc.peek() == 't' || sc.peek() == ' ' || sc.peek() == '\t') {
    if (!sc.eat('t')) sc.blanks();
    // Without a digit here there is no time of day, and what follows, such as "utc", is left for
    // the zone. An hour alone is enough: "1950-1-1 6" means 6:00.
    if (sc.peek() >= '0' && sc.peek() <= '9') {
      sc.digits(hh);
      if (sc.eat(':')) {
        if (!sc.digits(mi)) return bad_date();
        if (sc.eat(':')) {
          long long whole;
          if (!sc.digits(whole)) return bad_date();
          ss = static_cast<double>(whole);
          if (sc.eat('.')) {
            // The fraction rounded once; one so close to a whole second that it rounds up
            // to it is the last moment before it (23:59:59.99999999999999999 is no 60 s).
            std::string frac = "0.";
            while (sc.peek() >= '0' && sc.peek() <= '9') frac += sc.s[sc.p++];
            const double f = std::strtod(frac.c_str(), nullptr);
            ss = f < 1 ? ss + f : std::nextafter(ss + 1, 0.0);
            // The sum can reach 60 even with f below 1: 59 + 0.9999999999999999 rounds to 60. A
            // written 60 is left as it is and refused below.
            if (whole < 60 && ss >= 60) ss = std::nextafter(60.0, 0.0);
          }
        }
      }
    }
  }
  sc.blanks();
  // A zone, which must be UTC.
  std::string zone(sc.s.substr(sc.p));
  while (!zone.empty() && (zone.back() == ' ' || zone.back() == '\t')) zone.pop_back();
  if (!zone.empty()) {
    bool utc = zone == "z" || zone == "utc" || zone == "gmt";
    // A numeric offset passes if it consists of zeros and colons, as in "+00:00"; "+01:00" is
    // refused.
    if (!utc && (zone[0] == '+' || zone[0] == '-' || (zone[0] >= '0' && zone[0] <= '9'))) {
      utc = true;
      for (char c : zone.substr(zone[0] == '+' || zone[0] == '-' ? 1 : 0))
        if (c != '0' && c != ':') utc = false;
    }
    if (!utc) return "the time zone '" + zone + "' of '" + date_text + "' is not UTC";
  }
  // The year's range is tested before its cast to int.
  if (y < -99999 || y > 99999 ||
      !valid_date(cal, static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d)))
    return std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d) +
           " is not a date of the calendar";
  if (hh > 23 || mi > 59 || ss >= 60) return bad_date();
  r.year = static_cast<int>(y);
  r.month = static_cast<int>(mo);
  r.day = static_cast<int>(d);
  // In double, a time just before midnight may round up to it: it stays on its day.
  r.seconds = std::min(static_cast<double>(hh * 3600 + mi * 60) + ss, std::nextafter(86400.0, 0.0));
  u = r;
  return "";
}

std::optional<YearMonth> month_of(const TimeUnits& u, Calendar cal, double t) {
  if (!std::isfinite(t)) return std::nullopt;
  if (u.unit == TimeUnit::kMonths) {
    // A reference inside its month (months since 1950-1-16, as operator tools write them) names
    // that month at step 0: the steps count on from the reference's place in its month.
    const double at = (u.day - 1 + u.seconds / 86400) / month_length(cal, u.year, u.month);
    const double f = std::floor(t + at);
    // Bounds f before it is cast to an integer.
    if (std::fabs(f) > 3.3e5) return std::nullopt;
    // Months are numbered from January of year 0 and split by rounding down: one month before
    // January 1950 is 23399, which gives 1949 and month 12.
    const long long m = 12LL * u.year + u.month - 1 + static_cast<long long>(f);
    return YearMonth{static_cast<int>(floor_div(m, 12)),
                     static_cast<int>(m - 12 * floor_div(m, 12)) + 1};
  }
  // Dividing the value by the unit's count per day (rather than multiplying by its inverse)
  // keeps whole days whole: 744 hours are exactly 31 days.
  double per_day = u.unit == TimeUnit::kHours     ? 24
                   : u.unit == TimeUnit::kMinutes ? 1440
                   : u.unit == TimeUnit::kSeconds ? 86400
                                                  : 1;
  // The time of day of the reference counts too, and rounding down puts negative values on the
  // earlier day. From 12:00, 13 hours reach day 1 and -13 hours day -1.
  const double days = std::floor(u.seconds / 86400 + t / per_day);
  if (std::fabs(days) > 1e7) return std::nullopt;
  int y, m, d;
  date_of(cal, day_number(cal, u.year, u.month, u.day) + static_cast<long long>(days), y, m, d);
  return YearMonth{y, m};
}

// bounds is either empty or holds two values for each step, in the order of t. With bounds the
// values in t are not read, only counted.
MonthAxis monthly_axis(std::span<const double> t, std::span<const double> bounds,
                       const TimeUnits& u, Calendar cal, const std::string& where) {
  if (t.empty()) input_error(where + ": no time steps");
  auto name = [](YearMonth ym) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d", ym.year, ym.month);
    return std::string(b);
  };
  auto step = [](std::size_t k) { return "step " + std::to_string(k + 1); };
  // The 1 also stands for months, where the length is used without dividing by it.
  const double per_day = u.unit == TimeUnit::kHours     ? 24
                         : u.unit == TimeUnit::kMinutes ? 1440
                         : u.unit == TimeUnit::kSeconds ? 86400
                                                        : 1;
  MonthAxis axis;
  YearMonth prev{};
  for (std::size_t k = 0; k < t.size(); ++k) {
    double at = t[k];
    if (!bounds.empty()) {
      const double b0 = bounds[2 * k], b1 = bounds[2 * k + 1];
      if (!std::isfinite(b0) || !std::isfinite(b1))
        input_error(where + ": " + step(k) + ": its bounds are no time values");
      // The bounds of a step may come in either order.
      double len = std::fabs(b1 - b0);
      // Half a day of tolerance on each side of 28 and 31 days, and a tenth of a month for units
      // of months.
      bool monthly = u.unit == TimeUnit::kMonths ? len >= 0.9 && len <= 1.1
                                                 : len / per_day >= 27.5 && len / per_day <= 31.5;
      if (!monthly && u.unit != TimeUnit::kMonths) {
        // A month of the calendar that is shorter: October 1582 of the standard calendar has
        // 21 days.
        if (const auto mid = month_of(u, cal, b0 + (b1 - b0) / 2)) {
          const YearMonth next{mid->month == 12 ? mid->year + 1 : mid->year, mid->month % 12 + 1};
          // The distance between the first days of two neighbouring months is the true length, 21
          // for October 1582, where month_length would give 31.
          const long long days =
              day_number(cal, next.year, next.month, 1) - day_number(cal, mid->year, mid->month, 1);
          monthly = std::fabs(len / per_day - static_cast<double>(days)) <= 0.5;
        }
      }
      if (!monthly) {
        char b[64];
        std::snprintf(b, sizeof b, "%.6g %s", u.unit == TimeUnit::kMonths ? len : len / per_day,
                      u.unit == TimeUnit::kMonths ? "months" : "days");
        input_error(where + ": " + step(k) + ": its bounds span " + b +
                    "; monthly means span one month (28 to 31 days)");
      }
      // The middle of the bounds decides the month, since a bound may already touch the next one:
      // for January as days 0 to 31, 31 is February 1 but 15.5 is in January.
      at = b0 + (b1 - b0) / 2;
    }
    auto ym = month_of(u, cal, at);
    // The lines below dereference ym, so they depend on input_error not returning.
    if (!ym) input_error(where + ": " + step(k) + ": the time value is missing or out of range");
    if (ym->year < 1 || ym->year > 9999)
      input_error(where + ": " + step(k) + " lies in " + name(*ym) +
                  ", outside the years 1 to 9999");
    // prev holds no month yet at the first step, so comparison starts with the second.
    if (k == 0) {
      axis.first = *ym;
    } else if (month_count(*ym) == month_count(prev)) {
      input_error(where + ": " + step(k) + " lies in the same month as " + step(k - 1) + " (" +
                  name(*ym) + "): the axis is not monthly (daily data?)");
    } else if (month_count(*ym) != month_count(prev) + 1) {
      input_error(where + ": " + step(k) + " (" + name(*ym) + ") is not the month after " +
                  step(k - 1) + " (" + name(prev) + "): months are missing or out of order");
    }
    prev = *ym;
  }
  // With each step proved to be the month after the last, the first month and the count describe
  // the whole axis.
  axis.nsteps = static_cast<int>(t.size());
  return axis;
}

}  // namespace eqmap
