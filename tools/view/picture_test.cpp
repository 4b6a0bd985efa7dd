// Pictures of real runs: their size, and in every grid box, over its true extent (polar rows
// of their own height, a column across the date line on both sides), the colour of its value
// by the palette's definition, or grey where it has none.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/view/palette.h"
#include "tools/view/viewkit.h"

namespace eqmap::view {
namespace {

using namespace testkit;

constexpr float kBad = 9999.0f;

struct Png {
  explicit Png(const std::string& path)
      : s(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(s.get()) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(s.get()); }
  int height() const { return cairo_image_surface_get_height(s.get()); }
  Rgb at(int x, int y) const {
    const unsigned char* row =
        cairo_image_surface_get_data(s.get()) + y * cairo_image_surface_get_stride(s.get());
    std::uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    return {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
            static_cast<unsigned char>(p)};
  }
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> s;
};

// The grid by its definition: columns 360/IM wide from offset column widths east of the date
// line; rows dlat high between two polar rows that share the rest.
struct Grid {
  int IM, JM;
  double offset, dlat;
  double west(int i) const { return (i - 1 + offset) * 360.0 / IM - 180.0; }
  double south(int j) const {
    if (j == 1) return -90.0;
    return -90.0 + (180 - (JM - 2) * dlat) / 2 + (j - 2) * dlat;
  }
  double north(int j) const { return j == JM ? 90.0 : south(j + 1); }
};

// The two palettes as defined: anchor colours (red, green, blue from 0 to 1) at evenly spaced
// values of the range, eleven from -range to range (diverging) and five from 0 to range
// (sequential), linearly interpolated between the two anchors about a value and rounded to 8
// bits; a value beyond the range takes the colour of its end, one that is not a number grey.
constexpr double kDivergingAnchors[11][3] = {
    {0.020, 0.188, 0.380}, {0.129, 0.400, 0.675}, {0.263, 0.576, 0.765}, {0.573, 0.773, 0.871},
    {0.820, 0.898, 0.941}, {0.969, 0.969, 0.969}, {0.992, 0.859, 0.780}, {0.957, 0.647, 0.510},
    {0.839, 0.376, 0.302}, {0.698, 0.094, 0.169}, {0.404, 0.000, 0.122}};
constexpr double kSequentialAnchors[5][3] = {{1.000, 1.000, 0.800},
                                             {0.996, 0.851, 0.463},
                                             {0.992, 0.553, 0.235},
                                             {0.890, 0.102, 0.110},
                                             {0.502, 0.000, 0.149}};

Rgb defined_colour(Scale s, double v, double range) {
  if (std::isnan(v)) return kMissingColour;
  const bool diverging = s == Scale::kDiverging;
  const int last = diverging ? 10 : 4;  // the last anchor
  const double lowest = diverging ? -range : 0;
  // The value's place among the anchors: 0 at the lowest value, `last` at range.
  const double place =
      std::clamp((v - lowest) / (range - lowest) * last, 0.0, static_cast<double>(last));
  const int k = std::min(static_cast<int>(place), last - 1);
  const double f = place - k;
  const double(*a)[3] = diverging ? kDivergingAnchors : kSequentialAnchors;
  unsigned char c[3];
  for (int n = 0; n < 3; ++n)
    c[n] = static_cast<unsigned char>(std::lround(255 * ((1 - f) * a[k][n] + f * a[k + 1][n])));
  return {c[0], c[1], c[2]};
}

// Checks the colour in the middle of every 1-degree cell that lies wholly inside a box (the
// coastlines run along the cells' edges only, and the middle pixels of a cell stay clear of
// them); returns the number of missing boxes seen.
long check_boxes(const Png& png, const std::vector<float>& v, const Grid& g, Scale scale,
                 double range) {
  long missing = 0, checked = 0;
  for (int j = 1; j <= g.JM; ++j) {
    for (int i = 1; i <= g.IM; ++i) {
      const float x = v[static_cast<std::size_t>((j - 1) * g.IM + i - 1)];
      const Rgb want = x == kBad ? kMissingColour : defined_colour(scale, x, range);
      missing += x == kBad;
      const double w = g.west(i), e = w + 360.0 / g.IM;
      for (double lat = std::ceil(g.south(j)) + 0.5; lat + 0.5 <= g.north(j); lat += 1) {
        for (double lon = std::ceil(w) + 0.5; lon + 0.5 <= e; lon += 1) {
          const double l = lon - 360.0 * std::floor((lon + 180.0) / 360.0);  // -180..180
          const int px = static_cast<int>(std::floor(40 + (l + 180.0) * 4));
          const int py = static_cast<int>(std::floor(60 + (90.0 - lat) * 4));
          ++checked;
          if (png.at(px, py) != want) {
            ADD_FAILURE() << "box " << i << "," << j << " value " << x << " at lon " << l << " lat "
                          << lat << ": " << png.at(px, py) << ", not " << want;
            return missing;
          }
        }
      }
    }
  }
  EXPECT_GE(checked, 64800 / 2);
  return missing;
}

// The range chosen from the data: the 98th percentile of the magnitudes (nearest rank) rounded
// up to 1, 2, 2.5 or 5 times a power of ten (one a millionth below counts as reached).
double chosen_range(const std::vector<float>& v) {
  std::vector<double> m;
  for (float x : v)
    if (x != kBad) m.push_back(std::fabs(x));
  std::sort(m.begin(), m.end());
  const double p = m[static_cast<std::size_t>(std::ceil(0.98 * static_cast<double>(m.size()))) - 1];
  for (int k = -6;; ++k)
    for (double f : {1.0, 2.0, 2.5, 5.0})
      if (f * std::pow(10.0, k) >= p * (1 - 1e-6)) return f * std::pow(10.0, k);
}

TEST(ViewPng, EveryBoxHasItsValuesColourOverItsTrueExtent) {
  JobRun run(
      "2 15 1955 1990 66 1960 250.4 72 37 0.5 5\n"
      "4 17 1955 1990 66 1972\n"
      "3 1 1951 1980 0 0\n");
  const Result r = view({"--settings", run.file("settings.txt"), "--range", "2", "--png",
                         run.file("map-%d.png"), run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  ASSERT_EQ(maps.size(), 4u);
  const Grid g{72, 37, 0.5, 5};
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const Png png(run.file("map-" + std::to_string(k) + ".png"));
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.width(), 1520);
    EXPECT_EQ(png.height(), 900);
    // Standard deviations (map 4) on the sequential scale, the trends on the diverging one.
    check_boxes(png, maps[static_cast<std::size_t>(k - 1)].values, g,
                k == 4 ? Scale::kSequential : Scale::kDiverging, 2);
  }
}

TEST(ViewPng, OneDegreeMapWithTheRangeFromItsData) {
  JobRun run("1 17 1960 1990 0 0 250.4 360 180 0 1\n");
  const Result r = view(
      {"--settings", run.file("settings.txt"), "--png", run.file("map.png"), run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  const Png png(run.file("map.png"));
  ASSERT_TRUE(png.ok());
  const double range = chosen_range(maps[0].values);
  EXPECT_GT(check_boxes(png, maps[0].values, Grid{360, 180, 0, 1}, Scale::kDiverging, range), 0)
      << "the map has no missing box to check";
}

TEST(ViewPng, WithoutSettingsTheScaleIsDiverging) {
  JobRun run("3 17 1951 1980 0 0 250.4 72 36 0 5\n");
  const Result r = view({"--grid", "72x36", "--dlat", "5", "--range", "0.5", "--png",
                         run.file("map.png"), run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Png png(run.file("map.png"));
  ASSERT_TRUE(png.ok());
  check_boxes(png, maps_of(run.file("out_data"))[0].values, Grid{72, 36, 0, 5}, Scale::kDiverging,
              0.5);
}

}  // namespace
}  // namespace eqmap::view
