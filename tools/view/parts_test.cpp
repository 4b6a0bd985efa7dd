// The parts of eqmap-view that need no run: the colour scales and the chosen range, the --png
// pattern, the command line, and the calendar of the time axis.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "grid/bgrid.h"
#include "mapout/swrite.h"
#include "tools/view/cfmaps.h"
#include "tools/view/options.h"
#include "tools/view/palette.h"
#include "tools/view/viewkit.h"

namespace eqmap::view {
namespace {

// The last two cases bound the tolerance: 0.2f is about 1.5e-8 of its size above 0.2 and still
// counts as 0.2, while 2.000003 is 1.5e-6 above 2 and must go on to 2.5.
TEST(Palette, NiceCeilRoundsUpToOneTwoTwoAndAHalfOrFive) {
  const struct {
    double x, want;
  } kCases[] = {{1, 1},     {1.01, 2},        {2, 2},     {2.1, 2.5},   {2.5, 2.5},     {2.6, 5},
                {5, 5},     {5.1, 10},        {0.3, 0.5}, {0.25, 0.25}, {0.0123, 0.02}, {7e5, 1e6},
                {9.99, 10}, {0.0025, 0.0025}, {123, 200}, {0.2f, 0.2},  {2.000003, 2.5}};
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(nice_ceil(c.x), c.want) << c.x;
}

// With n usable values the result is the magnitude of rank ceil(0.98 n), rounded up as by
// nice_ceil: of three values the rank is 3, so 3 becomes 5. Without a magnitude above zero the
// range is 1.
TEST(Palette, AutoRangeIsTheNinetyEighthPercentileOfTheMagnitudes) {
  const float bad = 9999.0f, nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  std::vector<float> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back(static_cast<float>(i % 2 ? -i : i) / 10.0f);
  const struct {
    const char* name;
    std::vector<float> v;
    double want;
  } kCases[] = {
      {"98 of 100 values do not exceed 9.8", hundred, 10},
      {"the largest of three", {-3, 1, 2}, 5},
      {"missing values, NaNs and infinities are left out", {0.2f, bad, nan, inf, -inf, 0.1f}, 0.2},
      {"only zeros", {0, 0, bad}, 1},
      {"no value", {bad, bad}, 1},
  };
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(auto_range(c.v, bad), c.want) << c.name;
}

// Sum of the three channels, 0 to 765: enough to order the colours of one scale, not a measure of
// perceived brightness.
int lightness(Rgb c) { return c.r + c.g + c.b; }

// Both sides are walked in hundredths of the range. Against zero the comparison is strict, but
// between neighbouring steps equality passes, since two close values may round to the same 8-bit
// colour.
TEST(Palette, DivergingIsLightestAtZeroBlueBelowRedAbove) {
  const double R = 2.5;
  const Rgb zero = colour(Scale::kDiverging, 0, R);
  EXPECT_EQ(zero, colour(Scale::kDiverging, -0.0, R));
  for (int k = 1; k <= 100; ++k) {
    const double v = R * k / 100;
    const Rgb lo = colour(Scale::kDiverging, -v, R), hi = colour(Scale::kDiverging, v, R);
    EXPECT_GT(lo.b, lo.r) << -v;
    EXPECT_GT(hi.r, hi.b) << v;
    EXPECT_LT(lightness(lo), lightness(zero)) << -v;
    EXPECT_LT(lightness(hi), lightness(zero)) << v;
    // Darker the further from zero.
    EXPECT_LE(lightness(lo), lightness(colour(Scale::kDiverging, -(v - R / 100), R))) << -v;
    EXPECT_LE(lightness(hi), lightness(colour(Scale::kDiverging, v - R / 100, R))) << v;
  }
  EXPECT_EQ(colour(Scale::kDiverging, 10 * R, R), colour(Scale::kDiverging, R, R));
  EXPECT_EQ(colour(Scale::kDiverging, -10 * R, R), colour(Scale::kDiverging, -R, R));
}

TEST(Palette, SequentialDarkensFromZeroToTheRange) {
  const double R = 4;
  for (int k = 1; k <= 100; ++k) {
    const double v = R * k / 100;
    EXPECT_LE(lightness(colour(Scale::kSequential, v, R)),
              lightness(colour(Scale::kSequential, v - R / 100, R)))
        << v;
  }
  // The ends must differ by more than 300 of the 765 possible, as a flat scale would pass the
  // comparisons above.
  EXPECT_LT(lightness(colour(Scale::kSequential, R, R)),
            lightness(colour(Scale::kSequential, 0, R)) - 300);
  EXPECT_EQ(colour(Scale::kSequential, -1, R), colour(Scale::kSequential, 0, R));
  EXPECT_EQ(colour(Scale::kSequential, 2 * R, R), colour(Scale::kSequential, R, R));
}

// The distance is the sum of the three channel differences; it must exceed 30 at each of 2001
// values from -1 to 1, so that a box with data is not taken for a missing one.
TEST(Palette, GreyIsNoColourOfEitherScale) {
  for (Scale s : {Scale::kDiverging, Scale::kSequential}) {
    for (int k = -1000; k <= 1000; ++k) {
      const Rgb c = colour(s, k / 1000.0, 1);
      EXPECT_GT(std::abs(c.r - kMissingColour.r) + std::abs(c.g - kMissingColour.g) +
                    std::abs(c.b - kMissingColour.b),
                30)
          << k;
    }
    EXPECT_EQ(colour(s, std::nan(""), 1), kMissingColour);
  }
  EXPECT_EQ(scale_of(Statistic::kStDev), Scale::kSequential);
  for (Statistic st :
       {Statistic::kAnomaly, Statistic::kTrend, Statistic::kBrokenTrend, Statistic::kNone})
    EXPECT_EQ(scale_of(st), Scale::kDiverging);
  EXPECT_EQ(bar_ticks(Scale::kDiverging, 2), (std::vector<double>{-2, -1, 0, 1, 2}));
  EXPECT_EQ(bar_ticks(Scale::kSequential, 2), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
}

// check_pattern returns an empty string for a pattern it accepts. %% stands for a plain percent
// sign, so m%%d.png holds no map number: it passes for one map and is refused for two, which would
// share a name.
TEST(PngPattern, OnePercentDForTheMapNumberAndNoOtherConversion) {
  const struct {
    const char* pattern;
    std::size_t n;
    bool ok;
    const char* name3;  // the name of map 3
  } kCases[] = {
      {"map-%d.png", 4, true, "map-3.png"},
      {"map.png", 1, true, "map.png"},
      {"map.png", 2, false, ""},
      {"m%d-%d.png", 2, false, ""},
      {"m%s.png", 1, false, ""},
      {"m%5d.png", 1, false, ""},
      {"m%n.png", 1, false, ""},
      {"100%", 1, false, ""},
      {"100%%-%d.png", 2, true, "100%-3.png"},
      {"m%%d.png", 1, true, "m%d.png"},
      {"m%%d.png", 2, false, ""},
      {"", 1, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(check_pattern(c.pattern, c.n).empty(), c.ok) << check_pattern(c.pattern, c.n);
    if (c.ok) {
      EXPECT_EQ(png_name(c.pattern, 3), c.name3);
    }
  }
}

// A word with a blank or a quote is put in single quotes, and an empty one becomes '' so that it
// is not lost. A quote inside closes the quoting, adds an escaped quote and opens it again.
TEST(Options, CommandLineKeepsEveryArgumentReadable) {
  const char* argv[] = {"eqmap-view", "--png", "a b/m-%d.png", "it's", "--range=2", ""};
  EXPECT_EQ(command_line(6, argv), "eqmap-view --png 'a b/m-%d.png' 'it'\\''s' --range=2 ''");
}

TEST(Options, RefusedCommandLines) {
  const struct {
    std::vector<const char*> args;
    const char* why;
  } kCases[] = {
      {{"--grid", "360*180", "--dlat", "1", "f"}, "--grid wants IMxJM"},
      {{"--grid", "x180", "--dlat", "1", "f"}, "--grid wants IMxJM"},
      {{"--grid", "360x180", "--dlat", "nan", "f"}, "--dlat wants a number"},
      {{"--grid", "360x180", "f"}, "the grid is needed"},
      {{"--grid", "360x180", "--dlat", "1", "--range", "0", "f"}, "--range wants a number above 0"},
      {{"--grid", "360x180", "--dlat", "1", "--record", "0", "f"},
       "--record wants a map number from 1"},
      {{"--grid", "360x180", "--dlat", "1", "--data", "d", "f"}, "--data goes with --settings"},
      {{"--settings", "s", "--offset", "1", "f"}, "--settings gives the grid"},
      {{"--settings", "s"}, "no map file given"},
      {{"--settings", "s", "f", "g"}, "more than one map file given"},
      {{"--settings"}, "--settings wants a value"},
  };
  for (const auto& c : kCases) {
    std::vector<const char*> argv = {"eqmap-view"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ViewOptions o;
    const std::string why = parse_options(static_cast<int>(argv.size()), argv.data(), o);
    // With position 0, rfind can match at the start only: the message must begin with the given
    // words and may go on.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
  }
  const char* good[] = {"eqmap-view", "--grid", "72x37", "--dlat", "-5", "--offset", "0.5", "f"};
  ViewOptions o;
  EXPECT_EQ(parse_options(8, good, o), "");
  EXPECT_EQ(*o.src.IM, 72);
  EXPECT_EQ(*o.src.JM, 37);
  EXPECT_EQ(*o.src.dlat, -5.0f);
  EXPECT_EQ(o.src.offset, 0.5f);
  EXPECT_EQ(o.src.out_data, "f");
}

// The grid listing's box centres, on grids of every kind, are those of the grid as it is
// defined: IM columns of 360/IM degrees from offset column widths east of the date line (not
// wrapped); JM - 2 interior rows dlat high between two polar rows of (180 - (JM - 2) dlat) / 2
// each; every row listed at its centre, except that a polar row is listed at the centre of a
// row dlat high with the same inner edge, clipped to the pole.
TEST(ListingCentres, AreTheCentresOfTheDefinedGrid) {
  // The cases include a single row of 180 degrees, polar rows lower than the others (24 rows of 8
  // degrees leave (180 - 22 * 8) / 2 = 2) and polar rows of no height (10 interior rows of 18
  // degrees).
  const struct {
    int IM, JM;
    float offset, dlat;
  } kGrids[] = {{36, 1, 0, 180},
                {100, 50, -0.3f, 3.7f},
                {144, 73, 0.5f, 2.5f},
                {24, 24, 0, 8},
                {10, 12, 1, 18}};
  // In two decimals, as the listing has them; the cases keep clear of a tie at the third.
  auto two_decimals = [](double v) {
    // f is the part of v beyond whole hundredths. Near 0.5 the last printed digit would hang on
    // float against double rounding, so such a case is reported as unfit.
    const double f = std::fabs(v) * 100 - std::floor(std::fabs(v) * 100);
    EXPECT_GT(std::fabs(f - 0.5), 1e-3) << v << " is too near a tie for this test";
    char b[32];
    std::snprintf(b, sizeof b, "%8.2f", v);
    return std::string(b);
  };
  for (const auto& g : kGrids) {
    SCOPED_TRACE(testing::Message() << g.IM << "x" << g.JM << " dlat " << g.dlat);
    testkit::TempDir d;
    const float divjb = 180.0f / g.dlat;
    {
      MapFiles f;
      f.out_data.create(d.file("out_data"));
      f.grid.create(d.file("grid.txt"));
      f.zonal.create(d.file("zonal.txt"));
      swrite(f, "t", std::vector<float>(static_cast<std::size_t>(g.IM * g.JM), 1.0f), g.IM, g.JM,
             9999.0f, 1, divjb, g.offset);
      // Closed before listing_of reads grid.txt below, as output still in a buffer would be
      // missing from it.
      f.out_data.close();
      f.grid.close();
      f.zonal.close();
    }
    const testkit::Listing l = testkit::listing_of(d.file("grid.txt"), g.IM, g.JM);
    const double width = 360.0 / g.IM, dlat = g.dlat, polar = (180 - (g.JM - 2) * dlat) / 2;
    for (int i = 1; i <= g.IM; ++i) {
      // With 10 columns and offset 1 the last centre is -180 + 10.5 * 36 = 198, which stays above
      // 180 because the listing does not wrap it.
      const double lon = -180 + (i - 0.5 + g.offset) * width;
      EXPECT_EQ(l.lon[static_cast<std::size_t>(i - 1)], two_decimals(lon)) << "column " << i;
    }
    for (int j = 1; j <= g.JM; ++j) {
      double lat = -90 + polar + (j - 1.5) * dlat;           // interior rows
      // In the grid of 24 rows polar is 2 and dlat 8, so row 1 comes to -90 + 2 - 4 = -92 and is
      // clipped to -90. With a single row polar is 180, and this branch gives -90 + 180 - 90 = 0.
      if (j == 1) lat = std::max(-90.0, -90 + polar - dlat / 2);
      else if (j == g.JM) lat = std::min(90.0, 90 - polar + dlat / 2);
      EXPECT_EQ(l.lat[static_cast<std::size_t>(j - 1)], two_decimals(lat)) << "row " << j;
    }
  }
}

TEST(Calendar, DaysFromTheEpochFollowTheGregorianCalendar) {
  using namespace std::chrono;
  // Every month of four centuries around the leap-year rules, and some early years.
  for (int y : {1599, 1600, 1700, 1899, 1900, 1959, 1960, 1969, 1970, 2000, 2024, 2100, 1, 0, -1}) {
    for (int m = 1; m <= 12; ++m) {
      const long long want =
          sys_days{year{y} / month{static_cast<unsigned>(m)} / day{1}}.time_since_epoch().count();
      // The argument counts months from January of year 0: January 1970 is 12 * 1970 = 23640 and
      // must give day 0, while December of year -1 is month -1, so negative counts are covered
      // too.
      EXPECT_EQ(days_from_epoch(12LL * y + m - 1), want) << y << "-" << m;
    }
  }
}

}  // namespace
}  // namespace eqmap::view
