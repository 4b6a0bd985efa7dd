// The calendar: the day counts of the proleptic Gregorian calendar, checked against the C++
// library's own calendar, and division that rounds down.

#include "common/calendar.h"

#include <gtest/gtest.h>

#include <chrono>

namespace eqmap {
namespace {

TEST(Calendar, DaysFromTheEpochFollowTheGregorianCalendar) {
  using namespace std::chrono;
  // Every month of four centuries around the leap-year rules, and some early years.
  for (int y : {1599, 1600, 1700, 1899, 1900, 1959, 1960, 1969, 1970, 2000, 2024, 2100, 1, 0, -1}) {
    for (int m = 1; m <= 12; ++m) {
      const long long want =
          sys_days{year{y} / month{static_cast<unsigned>(m)} / day{1}}.time_since_epoch().count();
      EXPECT_EQ(days_to_month(12LL * y + m - 1), want) << y << "-" << m;
    }
  }
}

TEST(Calendar, DatesOfDayCountsAndDivisionRoundingDown) {
  using namespace std::chrono;
  for (int y : {-401, -1, 0, 1, 1582, 1600, 1900, 1969, 1970, 2000, 2024, 9999}) {
    for (unsigned m : {1u, 2u, 3u, 12u}) {
      for (unsigned d : {1u, 28u}) {
        const std::int64_t z = sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
        EXPECT_EQ(days_from_civil(y, static_cast<int>(m), static_cast<int>(d)), z);
        int yy, mm, dd;
        civil_from_days(z, yy, mm, dd);
        EXPECT_EQ(yy, y);
        EXPECT_EQ(mm, static_cast<int>(m));
        EXPECT_EQ(dd, static_cast<int>(d));
      }
    }
  }
  const struct {
    std::int64_t a, b, q;
  } kDiv[] = {{7, 12, 0},    {12, 12, 1},   {-1, 12, -1}, {-12, 12, -1},
              {-13, 12, -2}, {13, -12, -2}, {-13, -12, 1}};
  for (const auto& c : kDiv) EXPECT_EQ(floor_div(c.a, c.b), c.q) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace eqmap
