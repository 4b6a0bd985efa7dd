#include "job/emptymaps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "common/printable.h"
#include "job/messages.h"
#include "job/subbox.h"
#include "job/title.h"

namespace eqmap {
namespace {

std::string num(std::int64_t v) { return std::to_string(v); }

// "1990" for a single year, else "1990 to 2010".
std::string years(std::int64_t a, std::int64_t b) {
  return a == b ? num(a) : num(a) + " to " + num(b);
}

// Whether any base period of an anomaly slot has a month on the axis, as the pass forms them.
bool base_touches_axis(const TaskSlot& s, const Axis& axis) {
  const SubboxPlan::Periods b = base_periods(s, axis.ntot);
  return b.kfirst <= b.klast;
}

// Why slot s (task 1 to 4) gives a map without any value: the cause when its fields alone
// decide it, else what a subbox would have needed.
std::string empty_cause(const TaskSlot& s, const Axis& axis) {
  const std::string span = years(s.iyr1, s.iyr2);
  const std::string pct = num(s.mnyrsg) + " %";
  switch (s.task) {
    case kAnoml: {
      const std::string base = years(s.iy1b, s.iy2b);
      if (s.navgb <= 0)
        return "its base years " + num(s.iy1b) + " to " + num(s.iy2b) + " hold no year";
      if (!base_touches_axis(s, axis))
        return "its base years " + base + " lie outside the data, which cover " +
               data_cover(axis).substr(std::strlen("the data cover "));
      return "no subbox has data both in " + span + " and in its base years " + base;
    }
    case kTrend:
    case kStDev: {
      const char* what = s.task == kTrend ? "a trend" : "a standard deviation";
      if (s.navg < 2)
        return std::string(what) + " needs 2 or more periods, and " + span + " holds 1";
      std::string r = "no subbox has the " + num(least(s.navg, s.mnyrsg)) + " present periods of " +
                      num(s.navg) + " that " + pct + " asks for";
      if (s.task == kTrend && s.iy2b >= s.iyr1 && s.iy2b < s.iyr2)
        r += ", the first of them by " + num(s.iy2b);
      return r;
    }
    case kBrkTr: {
      const std::int64_t before = s.miny1g, after = s.navg - s.miny1g;
      std::string why;
      if (s.iy2b < s.iyr1)
        why = "the break year " + num(s.iy2b) + " lies before the first year " + num(s.iyr1);
      else if (after < 1)
        why = "the break year " + num(s.iy2b) + " is not before the last year " + num(s.iyr2) +
              ", so no period lies after the break";
      else if (before < 2 || after < 2)
        why = "only " + count_of(before < 2 ? before : after, "period") + " lies " +
              (before < 2 ? "before" : "after") + " the break, and each side needs 2 or more";
      else
        return "no subbox has the " + num(least(before, s.mnyrsg)) +
               " present periods before the break and " + num(least(after, s.mnyrsg)) +
               " after it that " + pct + " asks for";
      // Break years that leave 2 periods or more on each side: the periods up to the end of
      // year Y are ((Y + 1 - iyr1) 12) div km.
      const std::int64_t lo = s.iyr1 - 1 + (2 * s.km + 11) / 12;
      const std::int64_t hi = s.iyr1 - 1 + ((s.navg - 1) * s.km - 1) / 12;
      if (lo > hi) return why + "; the span " + span + " is too short for 2 periods on each side";
      return why + "; a break year from " + num(lo) + " to " + num(hi) +
             " leaves 2 or more periods on each side";
    }
    default: return "";
  }
}

}  // namespace

void warn_empty_maps(const Start& st, const TaskList& slots, const SubboxMaps& maps,
                     std::ostream& err) {
  if (st.settings.series == 1) return;
  char title[80];
  std::memset(title, ' ', sizeof title);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const TaskSlot& s = slots[k];
    const TaskSlot* prev = k > 0 ? &slots[k - 1] : nullptr;
    build_title(title, s, prev, st.use.land_ignored, st.use.ocean_ignored());
    if (maps.range[k].kount > 0) continue;
    std::string_view t(title, 80);
    t = t.substr(0, t.find_last_not_of(' ') + 1);
    // The second map of a broken trend is empty for the reasons of the first.
    const std::string why = empty_cause(s.task == kSecondMap ? *prev : s, st.axis);
    warn(err, "map " + num(static_cast<std::int64_t>(k) + 1) + ", " + std::string(t) +
                  ", holds no value" + (why.empty() ? "" : ": " + why));
  }
}

}  // namespace eqmap
