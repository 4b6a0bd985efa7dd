#include "job/tasks.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>

#include "common/fixfmt.h"
#include "common/printable.h"
#include "common/stop.h"
#include "job/messages.h"
#include "job/tables.h"
#include "job/words.h"

namespace eqmap {
namespace {

void echo(std::ostream& out, int n, const TaskSlot& s) {
  char b[64];
  char* p = b;
  p = put_a(p, "  MAP ", 5);
  p = put_i(p, n, 5);
  p = put_a(p, " setting:", 9);
  p = put_a(p, tsk(s.task), 5);
  p = put_i(p, s.type, 5);
  p = put_i(p, s.iyr1, 6);
  p = put_i(p, s.iyr2, 6);
  p = put_i(p, s.iy1b, 8);
  p = put_i(p, s.iy2b, 6);
  out << std::string_view(b, static_cast<std::size_t>(p - b)) << '\n';
}

std::string num(std::int64_t v) { return std::to_string(v); }

// The named codes of the seasons and the two years: each stands for a period index of its own.
struct NamedCode {
  int code, p;
};
constexpr NamedCode kNamedCodes[] = {{1203, 13}, {303, 14}, {603, 15},
                                     {903, 16},  {112, 17}, {1212, 18}};

// A period code decoded: its period index p (1..20), its months per period, the month offset
// of its first month from January of the period's year, and L > 0 for a custom run of L months
// from month p (L <= 0 for the codes of the period table).
struct Period {
  int p = 0, lenavg = 0, moff = 0, L = 0;
};

// Decodes a slot's period code. Stops on an every-month or every-season period for an anomaly
// ("wrong task/type combo") and on a code whose index lies outside the table.
Period decode_period(int code, int task) {
  int c = code;
  for (const NamedCode& n : kNamedCodes)
    if (c == n.code) c = n.p;
  if (c > 100) c /= 100;
  Period d;
  d.p = c;
  if (d.p > 18 && task == kAnoml)
    stop("wrong task/type combo",
         About{"period", d.p <= kAllSeasons ? every_month_words(d.p) : no_period_words(code)});
  if (d.p < 1 || d.p > kAllSeasons)
    stop("NO SUCH PERIOD: " + num(code), About{"period", no_period_words(code)});
  d.moff = ioff(d.p);
  d.lenavg = lseasn(d.p);
  d.L = code - 100 * d.p;
  if (d.L > 0) {
    // A custom run that would pass December of its year starts in the year before.
    d.lenavg = d.L;
    d.moff = d.p - 1;
    if (d.moff + d.L > 12) d.moff -= 12;
  }
  return d;
}

// The span's years against the data: a first period that begins before the axis and a last
// year after its last whole year are refused, with a line on the years the data cover; a last
// year before the first becomes the first, with a warning.
void check_years(const Axis& axis, const Settings& settings, const std::string& map,
                 const Period& d, TaskSlot& s, std::ostream& err) {
  int sy = d.moff < 0 ? -1 : 0;  // a period with a negative offset begins the year before
  if (static_cast<std::int64_t>(s.iyr1) + sy < axis.iyrbeg) {
    const std::string why =
        data_cover(axis) + "; " +
        (sy == 0
             ? "year1 " + num(s.iyr1) + " lies before them"
             : "the period of year1 " + num(s.iyr1) + " begins in " +
                   num(static_cast<std::int64_t>(s.iyr1) - 1) + ", before them, so year1 must be " +
                   num(static_cast<std::int64_t>(axis.iyrbeg) + 1) + " or later");
    stop("YEAR1 TOO LOW", "eqmap: " + why, About{"year1", why});
  }
  if (s.iyr2 < s.iyr1) {
    warn(err, map + "year2 " + num(s.iyr2) + " is before year1 " + num(s.iyr1) +
                  "; the map covers " + num(s.iyr1) + " alone");
    s.iyr2 = s.iyr1;
  }
  if (s.iyr2 > axis.iyrend) {
    const std::string why =
        data_cover(axis) + "; " +
        (settings.series == 1 ? "the series runs to " + num(settings.iyrlast) +
                                    ", and its map of " + num(s.iyr2) + " lies after them"
                              : "year2 " + num(s.iyr2) + " lies after them");
    stop("YEAR2 TOO HIGH", "eqmap: " + why, About{"year2", why});
  }
}

// The base years of an anomaly with their defaults (1951 to 1980), and the month offset of its
// base periods: a six-digit first base year gives year and month, and the base periods are the
// first ones that begin in or after that month. Returns the base periods' month offset.
int base_years(const std::string& map, int moff, TaskSlot& s, std::ostream& err) {
  int moffb = moff;
  if (s.iy1b <= 1599) s.iy1b = 1951;
  if (s.iy1b > 150000) {
    int y = s.iy1b / 100;
    int b = s.iy1b - 100 * y - 1;  // the base start month, 0 for January
    if (b < 0 || b > 11)
      stop("BASE START MONTH NOT 1 TO 12: " + num(s.iy1b),
           About{"base_month", base_month_words(b + 1)});
    if (moffb < b && s.lenavg == 12) moffb = b;
    if (moffb < b) moffb += 12;
    s.iy1b = y;
  }
  if (s.iy2b < s.iy1b) {
    // A last base year of 0 asks for the default.
    if (s.iy2b != 0)
      warn(err, map + "the last base year " + num(s.iy2b) + " is before the first, " + num(s.iy1b) +
                    "; the base is " + num(s.iy1b) + " to 1980 instead");
    s.iy2b = 1980;
  }
  return moffb;
}

// Completes slot n as read (or generated): decodes its period, checks its years and codes,
// fills in the defaults and derives its month indices and counts. Its warnings go to err;
// settings tell a series' last year for the message of a series that passes the data.
void complete(const Axis& axis, int n, const Settings& settings, TaskSlot& s, std::ostream& err) {
  const std::string map = "map " + num(n) + ": ";
  s.mnyrsg = s.iy1b;
  std::int64_t miny1g = s.iy2b;

  const Period d = decode_period(s.code, s.task);
  s.type = d.p;
  s.lenavg = d.lenavg;
  check_years(axis, settings, map, d, s, err);

  // Codes that name no period: custom starts beyond December, custom runs beyond a year.
  if (d.L > 0 && d.p > 12)
    stop("NO SUCH PERIOD: " + num(s.code),
         About{"period",
               "the period code " + num(s.code) + " names no period: " + run_start_words(d.p)});
  if (d.L > 12)
    stop("PERIOD LONGER THAN 12 MONTHS: " + num(s.code), About{"period", run_length_words(d.L)});

  if (s.task > kAnoml) {
    if (s.mnyrsg > 100) {
      warn(err, map + "the percentage " + num(s.mnyrsg) +
                    " is above 100; 100 is used: every period must be present");
      s.mnyrsg = 100;
    }
    if (miny1g < s.iyr1) miny1g = static_cast<std::int64_t>(s.iyr2) + 1;  // no limit on the start
  }
  s.lmin = s.lenavg / 2 + 1;
  const int moffb = s.task == kAnoml ? base_years(map, d.moff, s, err) : d.moff;

  s.km = d.p == kAllMonths ? 1 : d.p == kAllSeasons ? 3 : 12;
  s.m1 = (static_cast<std::int64_t>(s.iyr1) - axis.iyrbeg) * 12 + 1 + d.moff;
  s.m1b = (static_cast<std::int64_t>(s.iy1b) - axis.iyrbeg) * 12 + 1 + moffb;
  s.navg = static_cast<int>(((static_cast<std::int64_t>(s.iyr2) + 1 - s.iyr1) * 12) / s.km);
  s.navgb = static_cast<std::int64_t>(s.iy2b) + 1 - s.iy1b;
  // The periods of the span that begin up to the end of year miny1g.
  if (s.task > kAnoml) miny1g = ((miny1g + 1 - s.iyr1) * 12) / s.km;
  s.miny1g = miny1g;
}

// Builds the next slot of a series from the completed slot s. False when it would pass the
// last year of the series.
bool next_in_series(const Settings& settings, const TaskSlot& s, TaskSlot& t) {
  t = TaskSlot{};
  t.task = kAnoml;
  t.iy1b = s.iy1b;
  t.iy2b = s.iy2b;
  int p = s.type;
  std::int64_t iyr1;
  if (s.lenavg == 12 || settings.nstep > 0) {
    t.code = s.code;
    iyr1 = s.iyr1 + std::max<std::int64_t>(settings.nstep, 1);
  } else if (p >= 13 && p <= 16) {
    t.code = p + 1;
    iyr1 = s.iyr1;
    if (p + 1 == 17) {
      t.code = 13;
      iyr1 = s.iyr1 + 1;
    }
  } else {
    int q = p + s.lenavg;
    if (q > 12) q -= 12;
    iyr1 = s.iyr1;
    if (s.lenavg + q > 13 || q == 1) iyr1 += 1;
    t.code = 100 * q + s.lenavg;
  }
  if (iyr1 > settings.iyrlast) return false;
  t.iyr1 = t.iyr2 = static_cast<int>(iyr1);
  t.type = t.code;
  return true;
}

constexpr const char* kTaskFields[6] = {"task", "type", "year1", "year2", "year1b", "year2b"};

// "line 4", or "lines 4 to 5" for a record that ran over lines.
std::string lines(long first, long last) {
  return first == last ? "line " + num(first) : "lines " + num(first) + " to " + num(last);
}

// Reads the next task line into t, or says how the reading ended (a short last line is
// dropped, with a warning); further numbers after the sixth value are ignored, with a warning.
// An input error of the line (a malformed value, an item too long) is kept in t, and ends the
// reading.
bool read_task_line(FreeReader& in, const std::string& source, long lineno, TaskLine& t) {
  long first_line = 0;
  try {
    for (int k = 0; k < 6; ++k) {
      auto item = in.next();
      if (item && k == 0) t.at = source + ", line " + num(in.line());
      if (!item) {
        if (k > 0)
          t.warning = source + ", " + lines(first_line, in.line()) + ": the last task line holds " +
                      num(k) + " of its 6 values and is ignored";
        t.end = true;
        return false;
      }
      if (!parse_int(*item, t.v[k]))
        input_error(
            source + ", line " + std::to_string(in.line()) + ": task line " +
                std::to_string(lineno) + ", value " + std::to_string(k + 1) + " (" +
                kTaskFields[k] + "): " + quoted_item(*item) + " is not an integer",
            in_further_map(lineno, {"", not_a_number(task_field(k + 1, t.v[0]), *item, true)}));
      if (k == 0) first_line = in.line();
    }
    const LineRest rest = in.end_read();
    if (rest.numbers > 0)
      t.warning = source + ", line " + num(in.line()) + ": task line " + num(lineno) +
                  (first_line != in.line() ? " (from line " + num(first_line) + ")" : "") +
                  " holds " + count_of(rest.numbers, "further number") + " after its six values (" +
                  rest.first + (rest.numbers > 1 ? " ...), which are" : "), which is") + " ignored";
  } catch (Stop& e) {
    if (e.field.empty())  // an item too long to be a number
      e.field = "and", e.words = "further map " + num(lineno) + ": an item of more than " +
                                 num(FreeReader::kMaxItem) + " characters stands in its line";
    t.error = std::make_shared<const Stop>(e);
    return false;
  }
  return true;
}

// The warning on task line number lineno (t), the first that the run's maxtask slots leave
// out; broken: a broken trend that would take the last slot and one more.
std::string left_out(const TaskLine& t, long lineno, int maxtask, bool broken) {
  const std::string slots = "(as many as the data have months, and at least 12)";
  return t.at + ": task line " + num(lineno) + " and any after it are left out: " +
         (broken ? "its broken trend makes two maps, and the run has room for one more of its " +
                       num(maxtask) + " " + slots
                 : "a run makes at most " + num(maxtask) + " maps " + slots);
}

Statistic statistic(int task) {
  switch (task) {
    case 1: return Statistic::kAnomaly;
    case 2: return Statistic::kTrend;
    case 3: return Statistic::kStDev;
    default: return Statistic::kBrokenTrend;
  }
}

}  // namespace

MapInfo map_info(const TaskSlot& s, const TaskSlot* prev, const Axis& axis) {
  const TaskSlot& t = s.task == 0 ? *prev : s;
  MapInfo m;
  m.stat = statistic(t.task);
  m.after_break = s.task == 0;
  m.code = t.code;
  m.period = t.type;
  m.month_offset =
      static_cast<int>(t.m1 - 1 - (static_cast<std::int64_t>(t.iyr1) - axis.iyrbeg) * 12);
  m.months = t.lenavg;
  m.step_months = t.km;
  m.first_year = t.iyr1;
  m.last_year = t.iyr2;
  if (t.task == 1) {
    m.base_first = t.iy1b;
    m.base_last = t.iy2b;
    m.base_month_offset =
        static_cast<int>(t.m1b - 1 - (static_cast<std::int64_t>(t.iy1b) - axis.iyrbeg) * 12);
  } else {
    m.percent = t.mnyrsg;
  }
  if (t.task == 4) {
    m.break_year = t.iy2b;
    // After a break in the largest year an int holds there is no year: the span is empty all
    // the same (its first year after its last) with the break year as its first.
    if (m.after_break)
      m.first_year = t.iy2b < std::numeric_limits<int>::max() ? t.iy2b + 1 : t.iy2b;
    else m.last_year = t.iy2b;
  }
  return m;
}

TaskLines read_task_lines(FreeReader& in, const std::string& source, std::size_t most) {
  TaskLines lines;
  for (long lineno = 1; lines.size() < most; ++lineno) {
    TaskLine& t = lines.emplace_back();
    if (!read_task_line(in, source, lineno, t)) break;
  }
  return lines;
}

TaskList task_list(FreeReader& in, std::ostream& out, std::ostream& err, const Settings& settings,
                   const Axis& axis, const std::string& source) {
  const TaskLines lines = settings.series == 1
                              ? TaskLines{}
                              : read_task_lines(in, source, static_cast<std::size_t>(axis.maxtask));
  return task_list(lines, out, err, settings, axis);
}

TaskList task_list(const TaskLines& lines, std::ostream& out, std::ostream& err,
                   const Settings& settings, const Axis& axis) {
  out << "                   Anoml type year1 year2  year1b year2b\n"
         "         OR:  Trend/StDv type year1 year2    %ok  okStrt\n"
         "         OR: BrokenTrend type year1 year2    %ok  yrBreak\n";
  const int maxtask = axis.maxtask;
  TaskList slots;
  slots.reserve(static_cast<std::size_t>(maxtask));
  slots.push_back(settings.first);
  int n = 1;
  long lineno = 0;
  for (;;) {
    TaskSlot& s = slots.back();
    // A refusal of a task line's map is about that further map.
    auto about = [&](About a) { return lineno > 0 ? in_further_map(lineno, std::move(a)) : a; };
    if (s.task < kAnoml || s.task > kBrkTr)
      stop("TASK NOT 1 TO 4: " + num(s.task) +
               (lineno > 0 ? " (task line " + num(lineno) + ")" : ""),
           about({"stat", "there is no statistic " + num(s.task) +
                              ": 1 anomaly, 2 trend, 3 standard deviation, 4 broken trend"}));
    echo(out, n, s);
    if (n == 1 && settings.series == 1 && settings.iyrlast < s.iyr1)
      warn(err, "map 1: the last year of the series, " + num(settings.iyrlast) +
                    ", is before its first, " + num(s.iyr1) + "; the series is this one map");
    try {
      complete(axis, n, settings, s, err);
    } catch (Stop& e) {
      if (!e.field.empty()) {
        About a = about({e.field, e.words});
        e.field = std::move(a.field);
        e.words = std::move(a.words);
      }
      throw;
    }

    if (s.task == kBrkTr) {
      if (n == maxtask) {  // no room for its second map: the broken trend is dropped
        slots.pop_back();
        if (lineno > 0)
          warn(err, left_out(lines[static_cast<std::size_t>(lineno - 1)], lineno, maxtask, true));
        break;
      }
      slots.push_back(TaskSlot{});  // task kSecondMap
      ++n;
    }
    if (n == maxtask) {
      // A further task line that holds anything is left out (a series cannot pass the slots:
      // its maps are periods of the data's months).
      const auto next = static_cast<std::size_t>(lineno);
      if (next < lines.size() && !lines[next].at.empty())
        warn(err, left_out(lines[next], lineno + 1, maxtask, false));
      break;
    }
    TaskSlot next;
    if (settings.series == 1) {
      if (!next_in_series(settings, slots.back(), next)) break;
    } else {
      // The task lines as read: a line's warning is given, and its error thrown, as it is reached.
      if (static_cast<std::size_t>(lineno) >= lines.size()) break;
      const TaskLine& t = lines[static_cast<std::size_t>(lineno)];
      ++lineno;
      if (!t.warning.empty()) warn(err, t.warning);
      if (t.error) throw *t.error;
      if (t.end) break;
      next = slot_of_fields(t.v);
    }
    slots.push_back(next);
    ++n;
  }
  return slots;
}

}  // namespace eqmap
