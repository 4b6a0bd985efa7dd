/*
 * Words the run's warnings and counts; the text for data without a whole year takes its month
 * count from the same singular or plural helper.
 */
#include "job/messages.h"

#include <cstdint>
#include <ostream>

#include "common/printable.h"

namespace eqmap {

void warn(std::ostream& err, std::string_view what) {
  err << "eqmap: warning: " << printable(what) << '\n';
}

std::string data_cover(const Axis& axis) {
  if (axis.iyrend < axis.iyrbeg)
    return "the data cover no whole year (" + count_of(axis.ntot, "month") + " from January " +
           std::to_string(axis.iyrbeg) + ")";
  return "the data cover the years " + std::to_string(axis.iyrbeg) + " to " +
         std::to_string(axis.iyrend);
}

std::string count_of(long long n, std::string_view noun) {
  // Only exactly 1 stays singular, so 0 gives "0 months".
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

}  // namespace eqmap
