#pragma once
// Whole-number division that rounds down, and the day count of the proleptic Gregorian
// calendar: the one calendar the map job's months, the maps' time axes and the importer's
// Gregorian dates are counted in.
//
// Years are counted astronomically (the year before 1 is 0). Month indices count months from
// January of year 0: 12 y + m - 1 for month m (1..12) of year y.

#include <cstdint>

namespace eqmap {

// a / b rounded toward minus infinity ("div" rounds toward zero): floor_div(-1, 12) is -1.
// REQUIRES: b != 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar (negative before it).
// Counted in years that begin in March, so that the leap day ends a year.
// REQUIRES: 1 <= m <= 12; d may lie outside its month (the days then count on).
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;                                    // 0..399
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // day of the year
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // day of the era
  return era * 146097 + doe - 719468;
}

// The date of a day count of days_from_civil (its inverse).
void civil_from_days(std::int64_t z, int& y, int& m, int& d);

// Days from 1970-01-01 to the first day of month index mi.
constexpr std::int64_t days_to_month(std::int64_t mi) {
  const std::int64_t y = floor_div(mi, 12);
  return days_from_civil(y, static_cast<int>(mi - 12 * y) + 1, 1);
}

}  // namespace eqmap
