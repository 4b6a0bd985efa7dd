// The parts of the maps' views that need no run: the colour scales and the chosen range, the
// listing's centres, the descriptions, the coastlines and the calendar of the time axis.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "eqmap/sinks.h"
#include "grid/bgrid.h"
#include "mapout/swrite.h"
#include "mapview/cfmaps.h"
#include "mapview/coastline.h"
#include "mapview/describe.h"
#include "mapview/palette.h"
#include "testing/viewkit.h"

namespace eqmap::view {
namespace {

TEST(Palette, NiceCeilRoundsUpToOneTwoTwoAndAHalfOrFive) {
  const struct {
    double x, want;
  } kCases[] = {{1, 1},     {1.01, 2},        {2, 2},     {2.1, 2.5},   {2.5, 2.5},     {2.6, 5},
                {5, 5},     {5.1, 10},        {0.3, 0.5}, {0.25, 0.25}, {0.0123, 0.02}, {7e5, 1e6},
                {9.99, 10}, {0.0025, 0.0025}, {123, 200}, {0.2f, 0.2},  {2.000003, 2.5}};
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(nice_ceil(c.x), c.want) << c.x;
}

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
      // 5e38 is beyond single precision, whose labels would then be infinities.
      {"near the float maximum, the largest float",
       {3.3e38f, -3.4e38f},
       std::numeric_limits<float>::max()},
  };
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(auto_range(c.v, bad), c.want) << c.name;
}

// The range of many maps is the range of all their values together, however they are split.
TEST(Palette, OneRangeOverManyMapsIsTheRangeOfAllTheirValues) {
  const float bad = 9999.0f;
  std::vector<float> all;
  std::uint64_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(x >> 11) / 9007199254740992.0;  // 0..1
    // Mostly small values, a few large ones: the 98th percentile lies among the small.
    all.push_back(i % 97 == 0 ? bad : static_cast<float>((u - 0.5) * (i % 50 == 0 ? 40 : 3)));
  }
  for (std::size_t parts : {1u, 2u, 7u, 5000u}) {
    RangeCounter r(bad);
    const std::size_t step = (all.size() + parts - 1) / parts;
    for (std::size_t at = 0; at < all.size(); at += step)
      r.add(std::span<const float>(all).subspan(at, std::min(step, all.size() - at)));
    EXPECT_DOUBLE_EQ(r.result(), auto_range(all, bad)) << parts << " parts";
  }
  // A map of small values beside a map of large ones: the range of both, not of either.
  const std::vector<float> small(100, 0.3f), large(100, 4.0f);
  RangeCounter both(bad);
  both.add(small);
  both.add(large);
  EXPECT_DOUBLE_EQ(both.result(), 5);
  EXPECT_DOUBLE_EQ(auto_range(small, bad), 0.5);
}

int lightness(Rgb c) { return c.r + c.g + c.b; }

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
  EXPECT_LT(lightness(colour(Scale::kSequential, R, R)),
            lightness(colour(Scale::kSequential, 0, R)) - 300);
  EXPECT_EQ(colour(Scale::kSequential, -1, R), colour(Scale::kSequential, 0, R));
  EXPECT_EQ(colour(Scale::kSequential, 2 * R, R), colour(Scale::kSequential, R, R));
}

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

// The grid listing's box centres, on grids of every kind, are those of the grid as it is
// defined: IM columns of 360/IM degrees from offset column widths east of the date line (not
// wrapped); JM - 2 interior rows dlat high between two polar rows of (180 - (JM - 2) dlat) / 2
// each; every row listed at its centre, except that a polar row is listed at the centre of a
// row dlat high with the same inner edge, clipped to the pole.
TEST(ListingCentres, AreTheCentresOfTheDefinedGrid) {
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
      f.out_data.close();
      f.grid.close();
      f.zonal.close();
    }
    const testkit::Listing l = testkit::listing_of(d.file("grid.txt"), g.IM, g.JM);
    const double width = 360.0 / g.IM, dlat = g.dlat, polar = (180 - (g.JM - 2) * dlat) / 2;
    for (int i = 1; i <= g.IM; ++i) {
      const double lon = -180 + (i - 0.5 + g.offset) * width;
      EXPECT_EQ(l.lon[static_cast<std::size_t>(i - 1)], two_decimals(lon)) << "column " << i;
    }
    for (int j = 1; j <= g.JM; ++j) {
      double lat = -90 + polar + (j - 1.5) * dlat;  // interior rows
      if (j == 1) lat = std::max(-90.0, -90 + polar - dlat / 2);
      else if (j == g.JM) lat = std::min(90.0, 90 - polar + dlat / 2);
      EXPECT_EQ(l.lat[static_cast<std::size_t>(j - 1)], two_decimals(lat)) << "row " << j;
    }
  }
}

// A map of task t, period index p (code c), months per period, step and first month offset.
MapInfo task(Statistic st, int period, int code, int months, int step, int offset, int y1, int y2) {
  MapInfo m;
  m.stat = st;
  m.period = period;
  m.code = code;
  m.months = months;
  m.step_months = step;
  m.month_offset = offset;
  m.first_year = y1;
  m.last_year = y2;
  m.base_first = 1951;
  m.base_last = 1980;
  m.base_month_offset = offset;
  m.break_year = 1975;
  return m;
}

TEST(Describe, UnitsTitlesAndTimeOfEachStatistic) {
  using S = Statistic;
  const struct {
    MapInfo m;
    const char* units;  // with --units K
    const char* title;
    const char* bar;
    const char* cell;
    bool climatological;
    const char *start, *end;  // the span: first day, first day after
  } kCases[] = {
      {task(S::kAnomaly, 17, 17, 12, 12, 0, 1990, 2010), "K",
       "Annual (Jan-Dec) 1990-2010 anomaly vs 1951-1980, land and ocean", "Temperature anomaly (K)",
       "time: mean within years time: mean over years area: mean", true, "1990-01-01",
       "2011-01-01"},
      {task(S::kAnomaly, 13, 1203, 3, 12, -1, 1990, 1990), "K",
       "Dec-Feb 1990 anomaly vs 1951-1980, land and ocean", "Temperature anomaly (K)",
       "time: mean area: mean", false, "1989-12-01", "1990-03-01"},
      {task(S::kTrend, 13, 13, 3, 12, -1, 1950, 2010), "K",
       "Dec-Feb 1950-2010 change (linear trend), land and ocean",
       "Temperature change, linear trend over 1950-2010 (K)", "area: mean", false, "1949-12-01",
       "2010-03-01"},
      {task(S::kStDev, 1, 1, 1, 12, 0, 1951, 1980), "K",
       "January 1951-1980 standard deviation, land and ocean", "Temperature standard deviation (K)",
       "time: mean within years time: standard_deviation over years area: mean", true, "1951-01-01",
       "1980-02-01"},
      {task(S::kStDev, 19, 19, 1, 1, 0, 1951, 1980), "K",
       "Monthly 1951-1980 standard deviation, land and ocean", "Temperature standard deviation (K)",
       "time: standard_deviation (interval: 1 month) area: mean", false, "1951-01-01",
       "1981-01-01"},
      {task(S::kBrokenTrend, 17, 17, 12, 12, 0, 1950, 1975), "K/year",
       "Annual (Jan-Dec) 1950-1975 slope (broken trend, break after 1975), land and ocean",
       "Temperature slope per year (K/year)", "area: mean", false, "1950-01-01", "1976-01-01"},
      {task(S::kBrokenTrend, 19, 19, 1, 1, 0, 1976, 2010), "K/month",
       "Monthly 1976-2010 slope (broken trend, break after 1975), land and ocean",
       "Temperature slope per month (K/month)", "area: mean", false, "1976-01-01", "2011-01-01"},
      {task(S::kBrokenTrend, 20, 20, 3, 3, -1, 1950, 1975), "K/(3 month)",
       "Seasonal 1950-1975 slope (broken trend, break after 1975), land and ocean",
       "Temperature slope per season (K/(3 month))", "area: mean", false, "1949-12-01",
       "1975-12-01"},
      {task(S::kTrend, 7, 705, 5, 12, 6, 1950, 2010), "K",
       "Jul-Nov 1950-2010 change (linear trend), land and ocean",
       "Temperature change, linear trend over 1950-2010 (K)", "area: mean", false, "1950-07-01",
       "2010-12-01"},
      {task(S::kAnomaly, 7, 712, 12, 12, 6, 1990, 2000), "K",
       "Annual (Jul-Jun) 1990-2000 anomaly vs 1951-1980, land and ocean", "Temperature anomaly (K)",
       "time: mean within years time: mean over years area: mean", true, "1990-07-01",
       "2001-07-01"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    const std::string u = map_units(c.m, "K");
    EXPECT_EQ(u, c.units);
    EXPECT_EQ(readable_title(c.m, DataUsed::kLandAndOcean), c.title);
    EXPECT_EQ(bar_label(c.m, "Temperature", u), c.bar);
    const CellMethods cm = cell_methods(c.m);
    EXPECT_EQ(cm.text, c.cell);
    EXPECT_EQ(cm.climatological, c.climatological);
    const MapSpan sp = map_span(c.m);
    EXPECT_EQ(date_text(sp.start), c.start);
    EXPECT_EQ(date_text(sp.end), c.end);
  }
  // A unit of more than one symbol is put in parentheses before a period.
  MapInfo b = kCases[5].m;
  EXPECT_EQ(map_units(b, "kg m-2"), "(kg m-2)/year");
  EXPECT_EQ(map_units(b, "degC"), "degC/year");
  // The data used, from the label in columns 31-35 of the record title.
  EXPECT_EQ(readable_title(kCases[0].m, DataUsed::kLandOnly),
            "Annual (Jan-Dec) 1990-2010 anomaly vs 1951-1980, land only");
  EXPECT_EQ(data_used(std::string(30, '_') + "Tsurf(^S^o^N^C) Anomaly"), DataUsed::kLandOnly);
  EXPECT_EQ(data_used(std::string(30, '_') + " Tocn(^S^o^N^C) Anomaly"), DataUsed::kOceanOnly);
  EXPECT_EQ(data_used(std::string(30, '_') + "BLEND(^S^o^N^C) Anomaly"), DataUsed::kLandAndOcean);
  // A base that begins in July of 1951 for annual means: July to June.
  MapInfo july = kCases[0].m;
  july.base_month_offset = 6;
  EXPECT_EQ(readable_title(july, DataUsed::kLandAndOcean),
            "Annual (Jan-Dec) 1990-2010 anomaly vs Jul 1951-Jun 1981, land and ocean");
  // A record title for a person: no unit code, no underscores.
  EXPECT_EQ(cleaned_record_title("_Annual_J-D_1990-2010________ BLEND(^S^o^N^C) Anomaly vs "
                                 "1951-1980              "),
            "Annual J-D 1990-2010 BLEND Anomaly vs 1951-1980");
}

// The slopes' units are UDUNITS-2 strings: udunits2 parses each and converts it to kelvin per
// year by the factor of its period, a year being twelve months and a season three.
TEST(Describe, SlopeUnitsConvertInUdunits) {
  if (!testkit::have("udunits2")) GTEST_SKIP() << "udunits2 (udunits-bin) is not installed";
  const struct {
    int step;
    double per_year;
  } kCases[] = {{12, 1}, {1, 12}, {3, 4}};
  for (const auto& c : kCases) {
    MapInfo m = task(Statistic::kBrokenTrend, 17, 17, 12, c.step, 0, 1950, 1975);
    const std::string u = map_units(m, "K");
    SCOPED_TRACE(u);
    const auto out = testkit::output_of("udunits2 -H '" + u + "' -W 'K/year' 2>&1");
    ASSERT_TRUE(out);
    // "1 K/month = 12 K/year"
    const std::string head = "1 " + u + " = ";
    const std::size_t at = out->find(head);
    ASSERT_NE(at, std::string::npos) << *out;
    std::istringstream in(out->substr(at + head.size()));
    double factor = 0;
    std::string unit;
    in >> factor >> unit;
    EXPECT_EQ(unit, "K/year") << *out;
    EXPECT_NEAR(factor, c.per_year, 1e-9 * c.per_year) << *out;
  }
}

// A set of maps on a grid of 4 x 3 boxes whose interior row is 45 degrees high, so that the
// polar rows are 67.5 degrees each: rows -90..-22.5, -22.5..22.5, 22.5..90. Each map is given by
// its statistic (MapInfo) and its twelve values, row 1 first.
MapSet set_of(const std::vector<std::pair<MapInfo, std::vector<float>>>& maps) {
  MapSet set;
  set.grid = Grid{4, 3, 0, 45, false};
  set.bad = 9999;
  set.slots = maps.size();
  for (const auto& [info, values] : maps) {
    Map m;
    m.title = std::string(30, '_') + "BLEND(^S^o^N^C)" + std::string(35, ' ');
    m.info = info;
    m.values = values;
    set.maps.push_back(m);
  }
  return set;
}

// What --info, the pictures' captions and the server say of a map: the boxes whose value is
// not the missing value (a NaN among them), the smallest and largest number, and the mean
// weighted by each box's area, its width times the difference of the sines of its row's edges
// (the widths are equal here); a NaN makes the mean NaN, as a NaN makes any sum NaN.
TEST(MapSummary, BoxesRangeAndAreaWeightedMeanByTheirDefinitions) {
  const float B = 9999, nan = std::numeric_limits<float>::quiet_NaN();
  auto sine = [](double deg) { return std::sin(deg * std::numbers::pi / 180); };
  const double w[3] = {sine(-22.5) - sine(-90), sine(22.5) - sine(-22.5), sine(90) - sine(22.5)};
  const std::vector<float> plain = {1, 2, B, 3, 4, 5, 6, B, B, 7, 8, 9};
  const double mean = (w[0] * (1 + 2 + 3) + w[1] * (4 + 5 + 6) + w[2] * (7 + 8 + 9)) /
                      (3 * w[0] + 3 * w[1] + 3 * w[2]);
  std::vector<float> one_nan = plain;
  one_nan[2] = nan;
  const struct {
    const char* what;
    std::vector<float> v;
    long count;
    float min, max;
    double mean;  // NaN: NaN
  } kCases[] = {
      {"nine values", plain, 9, 1, 9, mean},
      {"a NaN among them", one_nan, 10, 1, 9, std::nan("")},
      {"only NaNs", {nan, B, B, B, B, B, B, B, B, B, B, nan}, 2, nan, nan, std::nan("")},
      {"no value", std::vector<float>(12, B), 0, B, B, B},
      {"the same value in rows of unequal area", {B, B, B, B, 2, 2, B, B, 2, B, B, 2}, 4, 2, 2, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const MapSet set = set_of({{MapInfo{}, c.v}});
    const MapSummary st = map_summary(set, 0);
    EXPECT_EQ(st.count, c.count);
    EXPECT_TRUE(testkit::same_bits(st.min, c.min)) << st.min;
    EXPECT_TRUE(testkit::same_bits(st.max, c.max)) << st.max;
    if (std::isnan(c.mean)) {
      EXPECT_TRUE(std::isnan(st.mean)) << st.mean;
    } else {
      EXPECT_NEAR(st.mean, c.mean, 1e-12 * std::fabs(c.mean)) << st.mean;
    }
  }
}

// The default colour range of a picture: the maps of one statistic and unit share the range of
// all their values, each statistic and unit apart (a broken trend's slopes are K/year, a
// trend's change K). 98 % of the two anomalies' 24 values do not exceed 1.5 only when all do:
// 2; the standard deviation's 4: 5; the slopes' 0.03: 0.05; the trend's 7: 10.
TEST(Palette, ColourRangesAreSharedByTheMapsOfOneStatisticAndUnitOnly) {
  const auto all = [](float v) { return std::vector<float>(12, v); };
  const MapSet set =
      set_of({{task(Statistic::kAnomaly, 17, 17, 12, 12, 0, 1990, 2010), all(0.3f)},
              {task(Statistic::kStDev, 17, 17, 12, 12, 0, 1951, 1980), all(4)},
              {task(Statistic::kAnomaly, 1, 1, 1, 12, 0, 1990, 2010), all(-1.5f)},
              {task(Statistic::kBrokenTrend, 17, 17, 12, 12, 0, 1950, 1975), all(0.03f)},
              {task(Statistic::kTrend, 17, 17, 12, 12, 0, 1950, 2010), all(7)}});
  EXPECT_EQ(colour_ranges(set, "K"), (std::vector<double>{2, 5, 2, 0.05, 10}));
}

// Coastlines run through the midpoints between land and sea centres and are smoothed: round
// a land cell, a closed line inside the diamond of those midpoints that turns by small angles
// only (stair steps turn by right angles); a line across the date line is cut there into
// pieces that end on it.
TEST(Coastline, SmoothLinesBetweenLandAndSeaCentres) {
  constexpr double kPi = 3.14159265358979323846;
  // One land cell centred on 79.5W; then two, on 179.5E and 179.5W, either side of the date
  // line. Both at 49.5N.
  for (const std::vector<int>& cols : {std::vector<int>{100}, std::vector<int>{359, 0}}) {
    SCOPED_TRACE(cols.size());
    const int row = 40;
    std::vector<bool> cells(LandMask::kRows * LandMask::kCols, false);
    for (int c : cols) cells[static_cast<std::size_t>(row * LandMask::kCols + c)] = true;
    const auto lines = coastlines(LandMask::from_cells(cells));
    const double clat = 89.5 - row;
    std::size_t points = 0;
    double turn = 0;
    for (const auto& l : lines) {
      for (std::size_t k = 0; k < l.size(); ++k) {
        // Within half a degree (in longitude plus latitude) of the land centres and the line
        // between them: longitudes taken east of the first centre.
        const double first = cols.front() - 179.5, last = first + (cols.size() > 1 ? 1.0 : 0.0);
        double x = l[k].lon;
        while (x < first - 180) x += 360;
        const double dx = x - std::clamp(x, first, last);
        EXPECT_LE(std::fabs(dx) + std::fabs(l[k].lat - clat), 0.5 + 1e-12)
            << l[k].lon << " " << l[k].lat;
        EXPECT_GE(l[k].lon, -180.0);
        EXPECT_LE(l[k].lon, 180.0);
        if (k >= 2) {
          const double a = std::atan2(l[k - 1].lat - l[k - 2].lat, l[k - 1].lon - l[k - 2].lon);
          const double b = std::atan2(l[k].lat - l[k - 1].lat, l[k].lon - l[k - 1].lon);
          double d = std::fabs(b - a);
          if (d > kPi) d = 2 * kPi - d;
          turn = std::max(turn, d * 180 / kPi);
        }
      }
      points += l.size();
    }
    EXPECT_LT(turn, 46) << "a turn like a stair step's";
    EXPECT_GT(points, 16u) << "not smoothed";
    if (cols.size() == 1) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].front().lon, lines[0].back().lon);
      EXPECT_EQ(lines[0].front().lat, lines[0].back().lat);
    } else {
      // Pieces on both sides of the date line; every end is on it but the loop's own start
      // and end, which meet.
      ASSERT_GE(lines.size(), 2u);
      std::size_t on_line = 0, east = 0;
      for (const auto& l : lines) {
        on_line += (std::fabs(l.front().lon) == 180) + (std::fabs(l.back().lon) == 180);
        east += l[l.size() / 2].lon > 0;
      }
      EXPECT_EQ(on_line, 2 * lines.size() - 2);
      EXPECT_GT(east, 0u);
      EXPECT_LT(east, lines.size());
    }
  }
}

}  // namespace
}  // namespace eqmap::view
