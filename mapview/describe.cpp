/*
 * Builds the titles, unit strings, comments and CF time descriptions of a map from its decoded
 * settings. Time is counted in month indices, and spans run from a first month to an exclusive
 * end; month_of and floor_div split an index into month and year for the texts, while map_time
 * turns it into days. The statistic selects the wording, and the step between periods selects the
 * unit of a slope and how the periods are counted. No function keeps state, so they can be called
 * in any order.
 */
#include "mapview/describe.h"

#include <cstdio>

#include "common/calendar.h"

namespace eqmap::view {
namespace {

const char* const kMonth[12] = {"January",   "February", "March",    "April",
                                "May",       "June",     "July",     "August",
                                "September", "October",  "November", "December"};

// Flooring keeps the result in range before year 0 too: index -1 gives -1 + 12 = 11, December,
// where the % operator would give -1.
int month_of(std::int64_t m) { return static_cast<int>(m - 12 * floor_div(m, 12)); }  // 0..11

std::string abbrev(int month0) { return std::string(kMonth[month0], 3); }

std::string years_text(int a, int b) {
  return b > a ? std::to_string(a) + "-" + std::to_string(b) : std::to_string(a);
}

// "Jul 1951-Jun 1981": the first and the last month of a span.
std::string months_text(const MapSpan& s) {
  // The end is exclusive, so the last month is end - 1. For a span ending at 23778 (July 1981),
  // 23777 - 12 * 1981 = 5 gives June 1981.
  return abbrev(month_of(s.start)) + " " + std::to_string(floor_div(s.start, 12)) + "-" +
         abbrev(month_of(s.end - 1)) + " " + std::to_string(floor_div(s.end - 1, 12));
}

const char* per_period(const MapInfo& m) {
  // Any step other than 1 or 3 months counts as yearly. The parentheses keep the 3 inside the
  // divisor when this follows a slash.
  return m.step_months == 1 ? "month" : m.step_months == 3 ? "(3 month)" : "year";
}

const char* per_period_words(const MapInfo& m) {
  return m.step_months == 1 ? "per month" : m.step_months == 3 ? "per season" : "per year";
}

const char* data_text(DataUsed d) {
  switch (d) {
    case DataUsed::kLandOnly: return "land only";
    case DataUsed::kOceanOnly: return "ocean only";
    case DataUsed::kLandAndOcean: break;
  }
  // Also the answer for a value outside the enumeration.
  return "land and ocean";
}

// Decides whether a unit can stand before a slash without parentheses. A blank, a sign or a dot
// makes it compound: "K" passes, "m s-1" does not. An empty unit does not pass either.
bool simple_unit(const std::string& u) {
  if (u.empty()) return false;
  for (char c : u)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

}  // namespace

DataUsed data_used(const std::string& title80) {
  // Offset 30 is column 31. The length test comes first because substr throws when the offset lies
  // past the end; a short title or an unknown label ends as land and ocean.
  const std::string label = title80.size() >= 35 ? title80.substr(30, 5) : "";
  if (label == "Tsurf") return DataUsed::kLandOnly;
  if (label == " Tocn") return DataUsed::kOceanOnly;
  return DataUsed::kLandAndOcean;
}

std::string unit_per(const std::string& units, const char* period) {
  return (simple_unit(units) ? units : "(" + units + ")") + "/" + period;
}

std::string map_units(const MapInfo& m, const std::string& units) {
  return m.stat == Statistic::kBrokenTrend ? unit_per(units, per_period(m)) : units;
}

std::string period_name(const MapInfo& m) {
  // Types 19 and 20 are settled before the months are looked at. A one-month period of type 19
  // would otherwise be named after the first month alone.
  if (m.period == 19) return "Monthly";
  if (m.period == 20) return "Seasonal";
  const int first = month_of(m.month_offset);
  if (m.months == 1) return kMonth[first];
  // The remainder carries a run over the year's end: first = 11 with 3 months gives (11 + 2) % 12
  // = 1, hence "Dec-Feb".
  const std::string run = abbrev(first) + "-" + abbrev((first + m.months - 1) % 12);
  return m.months == 12 ? "Annual (" + run + ")" : run;
}

std::string readable_title(const MapInfo& m, DataUsed d) {
  const std::string head = period_name(m) + " " + years_text(m.first_year, m.last_year) + " ";
  std::string what;
  switch (m.stat) {
    case Statistic::kAnomaly: {
      // Base periods in step with the map's periods are named by their years alone.
      const bool aligned = m.base_month_offset == m.month_offset;
      what = "anomaly vs " +
             (aligned ? years_text(m.base_first, m.base_last) : months_text(base_span(m)));
      break;
    }
    case Statistic::kTrend: what = "change (linear trend)"; break;
    case Statistic::kStDev: what = "standard deviation"; break;
    case Statistic::kBrokenTrend:
      what = "slope (broken trend, break after " + std::to_string(m.break_year) + ")";
      break;
    case Statistic::kNone: what = "map"; break;
  }
  return head + what + ", " + data_text(d);
}

std::string cleaned_record_title(const std::string& title80) {
  std::string t = title80;
  // The code is 10 characters long and gives way to a blank, not to nothing, so the words on
  // either side stay apart. Each pass shortens the text, so the search ends.
  for (std::size_t at; (at = t.find("(^S^o^N^C)")) != std::string::npos;) t.replace(at, 10, " ");
  std::string s;
  for (char ch : t) {
    const char c = ch == '_' ? ' ' : ch;
    // Drops leading blanks and all but the first of a run, so at most one is left at the end for
    // the last loop: "_a__b_" becomes "a b".
    if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
    s += c;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string bar_label(const MapInfo& m, const std::string& quantity, const std::string& unit) {
  std::string what;
  switch (m.stat) {
    case Statistic::kAnomaly: what = " anomaly"; break;
    case Statistic::kTrend:
      what = " change, linear trend over " + years_text(m.first_year, m.last_year);
      break;
    case Statistic::kStDev: what = " standard deviation"; break;
    case Statistic::kBrokenTrend: what = std::string(" slope ") + per_period_words(m); break;
    // Without a statistic the label is the quantity and unit alone, as in "Temperature (K)".
    case Statistic::kNone: break;
  }
  return quantity + what + " (" + unit + ")";
}

namespace {

// Begins with a blank because it is appended straight after a full stop.
const char kMeans[] =
    " A period mean needs more than half of its months present (1 of 1, 2 of 3, 7 of 12).";

// An anomaly's words, of the years and base period given in words.
std::string anomaly_comment(const std::string& years, const std::string& base) {
  return "Anomaly: the mean of the period means of " + years +
         ", minus the mean of the period means of the base years " + base +
         "; one present period in each suffices." + kMeans;
}

}  // namespace

std::string statistic_comment(const MapInfo& m) {
  const std::string means = kMeans;
  switch (m.stat) {
    case Statistic::kAnomaly:
      return anomaly_comment(years_text(m.first_year, m.last_year), months_text(base_span(m)));
    case Statistic::kTrend:
      return "Trend: the change of the least-squares line through the period means over the "
             "whole span, its slope per period times the number of periods less one (for a "
             "yearly period the change from the first year to the last, not a rate per year). "
             "CF names no cell method for a trend, so cell_methods gives the area mean alone." +
             means;
    case Statistic::kStDev:
      return "Standard deviation: the sample standard deviation (divisor N - 1) of the period "
             "means of the span." +
             means;
    case Statistic::kBrokenTrend:
      // The year after the break is computed in 64 bits, so the largest int cannot overflow.
      return std::string("Broken trend: the slope ") + per_period_words(m) +
             " of one side of a broken line through the period means that is continuous at "
             "the break: before the break in a map whose years end with the break year " +
             std::to_string(m.break_year) + ", after it in a map whose years begin with " +
             std::to_string(static_cast<std::int64_t>(m.break_year) + 1) +
             ". CF names no cell method for a trend, so cell_methods gives the area mean "
             "alone." +
             means;
    case Statistic::kNone: break;
  }
  return "";
}

// The list must not be empty, since the first map is read at once. For statistics other than an
// anomaly the first map speaks for the whole stack.
std::string statistic_comment(const std::vector<const MapInfo*>& maps) {
  const MapInfo& m = *maps.front();
  if (m.stat != Statistic::kAnomaly) return statistic_comment(m);
  bool same_years = true, same_base = true;
  for (const MapInfo* o : maps) {
    same_years = same_years && o->first_year == m.first_year && o->last_year == m.last_year;
    // Compares the printed months, which are what the comment would name.
    same_base = same_base && months_text(base_span(*o)) == months_text(base_span(m));
  }
  if (same_years && same_base) return statistic_comment(m);
  // Taken from the first map alone, so it holds for the stack only while all its maps share the
  // same shift.
  const int shift = m.base_month_offset - m.month_offset;
  const std::string years =
      same_years ? years_text(m.first_year, m.last_year) : "each map's years (its time bounds)";
  const std::string base =
      same_base
          ? months_text(base_span(m))
          : years_text(m.base_first, m.base_last) + " (each map's own period in them" +
                (shift != 0 ? ", begun " + std::to_string(shift) + " months later" : "") + ")";
  return anomaly_comment(years, base);
}

MapSpan map_span(const MapInfo& m) {
  const std::int64_t years = static_cast<std::int64_t>(m.last_year) - m.first_year + 1;
  MapSpan s;
  // 30 years stepped by 3 months give 30 * 12 / 3 = 120 periods, and stepped by 12 give 30. A step
  // of zero would divide by zero, so it counts one period per year.
  s.periods = m.step_months > 0 ? years * 12 / m.step_months : years;
  s.start = period_start(m, 1);
  // Adds the length of the last period, not the step: the Januaries of 1951-1980 end at February
  // 1980, not at January 1981.
  s.end = period_start(m, s.periods) + m.months;
  return s;
}

MapSpan base_span(const MapInfo& m) {
  MapSpan s;
  s.periods = static_cast<std::int64_t>(m.base_last) - m.base_first + 1;
  s.start = 12 * static_cast<std::int64_t>(m.base_first) + m.base_month_offset;
  // Base periods are a year apart whatever the map's own step. Full years 1951-1980 start at 23412
  // and end at 23412 + 29 * 12 + 12 = 23772, January 1981.
  s.end = s.start + (s.periods - 1) * 12 + m.months;
  return s;
}

MapTime map_time(const MapInfo& m) {
  auto day = [](std::int64_t month) { return static_cast<double>(days_to_month(month)); };
  const MapSpan s = map_span(m);
  MapTime t{(day(s.start) + day(s.end)) / 2, false};
  // Periods that fill their step leave no gaps, and a single period contains its own middle, so
  // the plain middle stands.
  if (m.months >= m.step_months || s.periods < 2) return t;
  // The middle lies in the middle period, or, for an even number, between the two middle ones.
  for (std::int64_t k : {(s.periods + 1) / 2, s.periods / 2 + 1}) {
    const std::int64_t a = period_start(m, k);
    if (t.days >= day(a) && t.days < day(a + m.months)) return t;
  }
  // Reached when the middle falls in a gap. For the Januaries of 1951-1980 period 16 is January
  // 1966, and its own middle becomes the time.
  const std::int64_t a = period_start(m, s.periods / 2 + 1);
  return MapTime{(day(a) + day(a + m.months)) / 2, true};
}

CellMethods cell_methods(const MapInfo& m, const std::string& time) {
  CellMethods c;
  const std::string t = time + ": ";
  switch (m.stat) {
    case Statistic::kAnomaly:
      // With a single period there is nothing to average over years, so the plain mean is given
      // and the bounds stay ordinary.
      if (map_span(m).periods > 1) {
        c.text = t + "mean within years " + t + "mean over years area: mean";
        c.climatological = true;
      } else {
        c.text = t + "mean area: mean";
      }
      break;
    case Statistic::kStDev:
      // Only a yearly step compares the same months across years. Shorter steps mix months of the
      // year, so the step is stated as the interval instead.
      if (m.step_months == 12) {
        c.text = t + "mean within years " + t + "standard_deviation over years area: mean";
        c.climatological = true;
      } else {
        c.text = t + "standard_deviation (interval: " + std::to_string(m.step_months) +
                 " month) area: mean";
      }
      break;
    case Statistic::kTrend:
    case Statistic::kBrokenTrend:
    case Statistic::kNone: c.text = "area: mean"; break;
  }
  return c;
}

std::string month_text(std::int64_t m) {
  char b[32];
  // month_of counts from 0, hence the + 1: index 23886 is 12 * 1990 + 6 and prints as "1990-07".
  std::snprintf(b, sizeof b, "%04lld-%02d", static_cast<long long>(floor_div(m, 12)),
                month_of(m) + 1);
  return b;
}

std::string date_text(std::int64_t m) { return month_text(m) + "-01"; }

}  // namespace eqmap::view
