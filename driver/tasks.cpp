#include "driver/tasks.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "common/fixfmt.h"
#include "common/stop.h"
#include "driver/tables.h"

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

// Steps 2 to 14 of a slot: decoding, checks, defaults and derived values.
void complete(const Axis& axis, TaskSlot& s) {
  s.mnyrsg = s.iy1b;
  std::int64_t miny1g = s.iy2b;

  // Decode the period code.
  int c = s.code;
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
  int L = s.code - 100 * p;
  s.type = p;
  if (L > 0) {
    s.lenavg = L;
    moff = p - 1;
    if (moff + L > 12) moff -= 12;
  }

  // Years.
  int sy = moff < 0 ? -1 : 0;
  if (static_cast<std::int64_t>(s.iyr1) + sy < axis.iyrbeg) stop("YEAR1 TOO LOW");
  if (s.iyr2 < s.iyr1) s.iyr2 = s.iyr1;
  if (s.iyr2 > axis.iyrend) stop("YEAR2 TOO HIGH");

  // Codes that name no period: custom starts beyond December, custom runs beyond a year.
  if (L > 0 && p > 12) stop("NO SUCH PERIOD: " + num(s.code));
  if (L > 12) stop("PERIOD LONGER THAN 12 MONTHS: " + num(s.code));

  if (s.task > 1) {
    if (s.mnyrsg > 100) s.mnyrsg = 100;
    if (miny1g < s.iyr1) miny1g = static_cast<std::int64_t>(s.iyr2) + 1;
  }
  s.lmin = s.lenavg / 2 + 1;

  // Base periods.
  int moffb = moff;
  if (s.task == 1) {
    if (s.iy1b <= 1599) s.iy1b = 1951;
    if (s.iy1b > 150000) {
      int y = s.iy1b / 100;
      int b = s.iy1b - 100 * y - 1;
      if (b < 0 || b > 11) stop("BASE START MONTH NOT 1 TO 12: " + num(s.iy1b));
      if (moffb < b && s.lenavg == 12) moffb = b;
      if (moffb < b) moffb += 12;
      s.iy1b = y;
    }
    if (s.iy2b < s.iy1b) s.iy2b = 1980;
  }

  s.km = p == 19 ? 1 : p == 20 ? 3 : 12;
  s.m1 = (static_cast<std::int64_t>(s.iyr1) - axis.iyrbeg) * 12 + 1 + moff;
  s.m1b = (static_cast<std::int64_t>(s.iy1b) - axis.iyrbeg) * 12 + 1 + moffb;
  s.navg = static_cast<int>(((static_cast<std::int64_t>(s.iyr2) + 1 - s.iyr1) * 12) / s.km);
  s.navgb = static_cast<std::int64_t>(s.iy2b) + 1 - s.iy1b;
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

// Reads the next task line; false at the end of standard input (a short last line is dropped).
bool read_task_line(FreeReader& in, const std::string& source, long lineno, TaskSlot& t) {
  std::int32_t v[6];
  for (int k = 0; k < 6; ++k) {
    auto item = in.next();
    if (!item) return false;
    if (!parse_int(*item, v[k]))
      input_error(source + ", line " + std::to_string(in.line()) + ": task line " +
                  std::to_string(lineno) + ", value " + std::to_string(k + 1) + " (" +
                  kTaskFields[k] + "): '" + std::string(*item) + "' is not an integer");
  }
  in.end_read();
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

TaskList task_list(FreeReader& in, std::ostream& out, const Settings& settings, const Axis& axis,
                   const std::string& source) {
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
    if (s.task < 1 || s.task > 4)
      stop("TASK NOT 1 TO 4: " + num(s.task) + (lineno > 0 ? " (task line " + num(lineno) + ")" : ""));
    echo(out, n, s);
    complete(axis, s);

    if (s.task == 4) {
      if (n == maxtask) {  // no room for its second map: the broken trend is dropped
        slots.pop_back();
        break;
      }
      slots.push_back(TaskSlot{});
      ++n;
    }
    if (n == maxtask) break;
    TaskSlot next;
    if (settings.series == 1) {
      if (!next_in_series(settings, slots.back(), next)) break;
    } else {
      ++lineno;
      if (!read_task_line(in, source, lineno, next)) break;
    }
    slots.push_back(next);
    ++n;
  }
  return slots;
}

}  // namespace eqmap
