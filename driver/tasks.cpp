/*
 * Builds the list of maps a run is to make. The first slot comes from the settings; later ones are
 * either derived from the slot before (series mode) or read from task lines, until the source ends
 * or the list is full. A slot is echoed as given, then completed in place: its period code becomes
 * a month offset and length, its years are checked against the axis, and defaults and counts are
 * filled in. Series stepping reads those completed fields, so completion has to come first.
 */
#include "driver/tasks.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "common/fixfmt.h"
#include "common/stop.h"
#include "driver/tables.h"
#include "driver/warnings.h"

namespace eqmap {
namespace {

// The field widths add up to 55 characters; a further or wider field must still fit in b.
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

// Steps 2 to 14 of slot n: decoding, checks, defaults and derived values. Its warnings go to
// err; settings tell a series' last year for the message of a series that passes the data.
void complete(const Axis& axis, int n, const Settings& settings, TaskSlot& s, std::ostream& err) {
  const std::string map = "map " + num(n) + ": ";
  // Above task 1 the base-year fields carry a percentage (iy1b) and a year (iy2b). Task 1 may
  // overwrite both with defaults below, so the values as given are kept first.
  s.mnyrsg = s.iy1b;
  std::int64_t miny1g = s.iy2b;

  // Decode the period code.
  int c = s.code;
  // These codes read as 100 times the first month plus a length, but have period numbers of their
  // own. Mapping them before the division keeps 1203 from becoming a custom period 12 of length 3.
  switch (c) {
    case 1203: c = 13; break;
    case 303: c = 14; break;
    case 603: c = 15; break;
    case 903: c = 16; break;
    case 112: c = 17; break;
    case 1212: c = 18; break;
    default: break;
  }
  if (c > 100) c /= 100;
  int p = c;
  if (p > 18 && s.task == 1) stop("wrong task/type combo");
  if (p < 1 || p > 20) stop("NO SUCH PERIOD: " + num(s.code));

  // Period length and offset.
  int moff = ioff(p);
  s.lenavg = lseasn(p);
  // Positive only for a custom period: 405 gives p = 4 and L = 5, five months from April. Code
  // 1203 gives 1203 - 1300 = -97 and keeps the table's length and offset.
  int L = s.code - 100 * p;
  s.type = p;
  if (L > 0) {
    s.lenavg = L;
    moff = p - 1;
    // A period running past December belongs to the year it ends in: 1103 has offset 10, and 10 +
    // 3 > 12 makes it -2, November of the year before.
    if (moff + L > 12) moff -= 12;
  }

  // Years.
  int sy = moff < 0 ? -1 : 0;
  if (static_cast<std::int64_t>(s.iyr1) + sy < axis.iyrbeg)
    stop("YEAR1 TOO LOW",
         "eqmap: " + data_cover(axis) + "; " +
             (sy == 0 ? "year1 " + num(s.iyr1) + " lies before them"
                      : "the period of year1 " + num(s.iyr1) + " begins in " +
                            num(static_cast<std::int64_t>(s.iyr1) - 1) +
                            ", before them, so year1 must be " +
                            num(static_cast<std::int64_t>(axis.iyrbeg) + 1) + " or later"));
  // Raising year2 to year1 first lets the next check catch a year1 beyond the data too.
  if (s.iyr2 < s.iyr1) {
    warn(err, map + "year2 " + num(s.iyr2) + " is before year1 " + num(s.iyr1) +
                  "; the map covers " + num(s.iyr1) + " alone");
    s.iyr2 = s.iyr1;
  }
  if (s.iyr2 > axis.iyrend)
    stop("YEAR2 TOO HIGH",
         "eqmap: " + data_cover(axis) + "; " +
             (settings.series == 1 ? "the series runs to " + num(settings.iyrlast) +
                                         ", and its map of " + num(s.iyr2) + " lies after them"
                                   : "year2 " + num(s.iyr2) + " lies after them"));

  // Codes that name no period: custom starts beyond December, custom runs beyond a year.
  if (L > 0 && p > 12) stop("NO SUCH PERIOD: " + num(s.code));
  if (L > 12) stop("PERIOD LONGER THAN 12 MONTHS: " + num(s.code));

  if (s.task > 1) {
    if (s.mnyrsg > 100) {
      warn(err, map + "the percentage " + num(s.mnyrsg) +
                    " is above 100; 100 is used: every period must be present");
      s.mnyrsg = 100;
    }
    if (miny1g < s.iyr1) miny1g = static_cast<std::int64_t>(s.iyr2) + 1;
  }
  // More than half of the period's months: 2 of 3, 7 of 12.
  s.lmin = s.lenavg / 2 + 1;

  // Base periods.
  int moffb = moff;
  if (s.task == 1) {
    if (s.iy1b <= 1599) s.iy1b = 1951;
    // Such a value holds year and month: 195107 gives y = 1951 and b = 6, counted from 0. A
    // 12-month period with an earlier offset then starts in that month; a shorter one moves on a
    // year, offset 2 becoming 14.
    if (s.iy1b > 150000) {
      int y = s.iy1b / 100;
      int b = s.iy1b - 100 * y - 1;
      if (b < 0 || b > 11) stop("BASE START MONTH NOT 1 TO 12: " + num(s.iy1b));
      if (moffb < b && s.lenavg == 12) moffb = b;
      if (moffb < b) moffb += 12;
      s.iy1b = y;
    }
    if (s.iy2b < s.iy1b) {
      // A last base year of 0 asks for the default.
      if (s.iy2b != 0)
        warn(err, map + "the last base year " + num(s.iy2b) + " is before the first, " +
                      num(s.iy1b) + "; the base is " + num(s.iy1b) + " to 1980 instead");
      s.iy2b = 1980;
    }
  }

  // Months from the start of one period to the next.
  s.km = p == 19 ? 1 : p == 20 ? 3 : 12;
  // Month index on the axis, counted from 1: with iyrbeg 1880, year 1990 at offset 0 gives 110 *
  // 12 + 1 = 1321.
  s.m1 = (static_cast<std::int64_t>(s.iyr1) - axis.iyrbeg) * 12 + 1 + moff;
  s.m1b = (static_cast<std::int64_t>(s.iy1b) - axis.iyrbeg) * 12 + 1 + moffb;
  s.navg = static_cast<int>(((static_cast<std::int64_t>(s.iyr2) + 1 - s.iyr1) * 12) / s.km);
  s.navgb = static_cast<std::int64_t>(s.iy2b) + 1 - s.iy1b;
  // Turns the year into a count of periods from year1 through it. For 1990 to 2010 with km = 12,
  // year 2000 gives 11; the default, 2011, gives 22, one more than navg.
  if (s.task > 1) miny1g = ((miny1g + 1 - s.iyr1) * 12) / s.km;
  s.miny1g = miny1g;
}

// Builds the next slot of a series from the completed slot s. False when it would pass the
// last year of the series.
bool next_in_series(const Settings& settings, const TaskSlot& s, TaskSlot& t) {
  t = TaskSlot{};
  t.task = 1;
  t.iy1b = s.iy1b;
  t.iy2b = s.iy2b;
  int p = s.type;
  std::int64_t iyr1;
  // A 12-month period or a positive nstep repeats the same period in a later year; otherwise the
  // series moves on to the period that follows directly.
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
    // The year goes up when the new period ends in the next year (405 leads to 905, 5 + 9 > 13) or
    // starts in January (1003 leads to 103).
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

// Reads the next task line; false at the end of standard input (a short last line is dropped,
// with a warning). Further numbers after the sixth value are ignored, with a warning.
bool read_task_line(FreeReader& in, const std::string& source, long lineno, TaskSlot& t,
                    std::ostream& err) {
  std::int32_t v[6];
  long first_line = 0;
  for (int k = 0; k < 6; ++k) {
    auto item = in.next();
    if (!item) {
      // Input that ends before a first value is the normal end and gives no warning.
      if (k > 0)
        warn(err, source + ", " + lines(first_line, in.line()) + ": the last task line holds " +
                      num(k) + " of its 6 values and is ignored");
      return false;
    }
    if (!parse_int(*item, v[k]))
      input_error(source + ", line " + std::to_string(in.line()) + ": task line " +
                  std::to_string(lineno) + ", value " + std::to_string(k + 1) + " (" +
                  kTaskFields[k] + "): '" + std::string(*item) + "' is not an integer");
    if (k == 0) first_line = in.line();
  }
  const LineRest rest = in.end_read();
  if (rest.numbers > 0)
    warn(err, source + ", line " + num(in.line()) + ": task line " + num(lineno) +
                  (first_line != in.line() ? " (from line " + num(first_line) + ")" : "") + " holds " +
                  count_of(rest.numbers, "further number") + " after its six values (" + rest.first +
                  (rest.numbers > 1 ? " ...), which are" : "), which is") + " ignored");
  t = TaskSlot{};
  t.task = v[0];
  t.type = t.code = v[1];
  t.iyr1 = v[2];
  t.iyr2 = v[3];
  t.iy1b = v[4];
  t.iy2b = v[5];
  return true;
}

}  // namespace

TaskList task_list(FreeReader& in, std::ostream& out, std::ostream& err, const Settings& settings,
                   const Axis& axis, const std::string& source) {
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
    // lineno stays 0 for the first slot and throughout a series, so no task line is named then.
    if (s.task < 1 || s.task > 4)
      stop("TASK NOT 1 TO 4: " + num(s.task) + (lineno > 0 ? " (task line " + num(lineno) + ")" : ""));
    echo(out, n, s);
    if (n == 1 && settings.series == 1 && settings.iyrlast < s.iyr1)
      warn(err, "map 1: the last year of the series, " + num(settings.iyrlast) +
                    ", is before its first, " + num(s.iyr1) + "; the series is this one map");
    complete(axis, n, settings, s, err);

    // A broken trend takes two slots. The second keeps its default fields and is neither echoed
    // nor completed here, but it counts: after a broken trend at map 3 comes map 5.
    if (s.task == 4) {
      if (n == maxtask) {  // no room for its second map: the broken trend is dropped
        slots.pop_back();
        break;
      }
      slots.push_back(TaskSlot{});
      ++n;
    }
    // Tested before the next read, so a full list takes no further task line from the input.
    if (n == maxtask) break;
    TaskSlot next;
    if (settings.series == 1) {
      if (!next_in_series(settings, slots.back(), next)) break;
    } else {
      ++lineno;
      if (!read_task_line(in, source, lineno, next, err)) break;
    }
    slots.push_back(next);
    ++n;
  }
  return slots;
}

}  // namespace eqmap
