/*
 * Turns a day count back into a date by undoing days_from_civil, in 400-year eras of years that
 * begin in March.
 */
#include "common/calendar.h"

namespace eqmap {

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February end a March year, so their calendar year is one later.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace eqmap
