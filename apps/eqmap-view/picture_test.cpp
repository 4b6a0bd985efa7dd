// Pictures of real runs: their size, and in every grid box, over its true extent (polar rows
// of their own height, a column across the date line on both sides), the colour of its value
// by the palette's definition, or grey where it has none; in Robinson's and Mollweide's
// projections at the pixel that PROJ gives for the box's centre; one colour range for the
// pictures of a series.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <proj.h>

#include "apps/eqmap-view/viewrun.h"
#include "landmask/landmask.h"
#include "mapview/palette.h"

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

// Whether the coastlines may pass near the point: they run between the centres of land and
// sea cells of the 1-degree mask, so a point whose cell and eight neighbours are all land or
// all sea lies at least half a degree from them.
bool near_coast(double lon, double lat) {
  static const LandMask mask = LandMask::load(default_mask_path());
  const int r = std::clamp(static_cast<int>(std::floor(90.0 - lat)), 0, 179);
  const int c = static_cast<int>(std::floor(lon + 180.0)) % 360;
  const bool here = mask.land(r, c);
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) {
      const int rr = std::clamp(r + dr, 0, 179), cc = (c + dc + 360) % 360;
      if (mask.land(rr, cc) != here) return true;
    }
  return false;
}

// The plate carree pictures: 4 pixels per degree from (80, 70) at longitude -180, latitude 90.
// Checks the colour in the middle of every 1-degree cell that lies wholly inside a box and is
// clear of the coastlines (the graticule runs along whole multiples of 30 degrees, two pixels
// from any cell's middle); returns the number of missing boxes seen.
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
          if (near_coast(l, lat)) continue;
          const int px = static_cast<int>(std::floor(80 + (l + 180.0) * 4));
          const int py = static_cast<int>(std::floor(70 + (90.0 - lat) * 4));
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
  EXPECT_GE(checked, 64800 / 3);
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
    EXPECT_EQ(png.width(), 1600);
    EXPECT_EQ(png.height(), 960);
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

// PROJ's own projection of a point, by the definition the pictures name.
struct Proj {
  explicit Proj(const char* def) : ctx(proj_context_create()) { pj = proj_create(ctx, def); }
  ~Proj() {
    proj_destroy(pj);
    proj_context_destroy(ctx);
  }
  std::pair<double, double> xy(double lon, double lat) const {
    PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(proj_torad(lon), proj_torad(lat), 0, 0));
    return {c.xy.x, c.xy.y};
  }
  // The pixel: the map 1440 pixels wide from x(-180, 0) to x(180, 0), its top at y(0, 90)
  // 70 pixels down, 80 pixels from the left.
  std::pair<int, int> pixel(double lon, double lat) const {
    const double X = xy(180, 0).first, Y = xy(0, 90).second, s = 1440 / (2 * X);
    const auto [x, y] = xy(lon, lat);
    return {static_cast<int>(std::floor(80 + (x + X) * s)),
            static_cast<int>(std::floor(70 + (Y - y) * s))};
  }
  // The inverse: the longitude and latitude at the middle of pixel (px, py), or nothing where
  // the pixel lies off the map.
  std::optional<std::pair<double, double>> lonlat(int px, int py) const {
    const double X = xy(180, 0).first, Y = xy(0, 90).second, s = 1440 / (2 * X);
    PJ_COORD c = proj_coord((px + 0.5 - 80) / s - X, Y - (py + 0.5 - 70) / s, 0, 0);
    c = proj_trans(pj, PJ_INV, c);
    const double lon = proj_todeg(c.lp.lam), lat = proj_todeg(c.lp.phi);
    if (!std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lon) > 180 || std::fabs(lat) > 90)
      return std::nullopt;
    return std::pair{lon, lat};
  }
  PJ_CONTEXT* ctx;
  PJ* pj = nullptr;
};

// Robinson's and Mollweide's projections: the colour at the pixel of every box's centre (of
// both halves of the column across the date line), where no coastline or graticule line is
// near, is the palette colour of the box's value, or grey for a box without one.
TEST(ViewPng, RobinsonAndMollweideBoxesAtThePixelsProjGives) {
  // The ocean alone (no box over a continent has a value). Columns of 10 degrees from -175,
  // the last one across the date line; rows of 5 degrees.
  JobRun run("2 17 1955 1990 0 0 -1 36 36 0.5 5\n");
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  ASSERT_EQ(maps.size(), 1u);
  const Grid g{36, 36, 0.5, 5};
  for (const auto& [name, def] : {std::pair{"robinson", "+proj=robin +R=1 +lon_0=0 +over"},
                                  std::pair{"mollweide", "+proj=moll +R=1 +lon_0=0 +over"}}) {
    SCOPED_TRACE(name);
    const std::string file = run.file(std::string(name) + ".png");
    const Result r = view({"--settings", run.file("settings.txt"), "--projection", name, "--range",
                           "2", "--png", file, run.file("out_data")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Png png(file);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.width(), 1600);
    EXPECT_EQ(png.height(), 960);
    const Proj proj(def);
    long checked = 0, grey = 0;
    for (int j = 1; j <= g.JM; ++j) {
      for (int i = 1; i <= g.IM; ++i) {
        const float x = maps[0].values[static_cast<std::size_t>((j - 1) * g.IM + i - 1)];
        const Rgb want = x == kBad ? kMissingColour : defined_colour(Scale::kDiverging, x, 2);
        const double lat = (g.south(j) + g.north(j)) / 2;
        double lon = g.west(i) + 180.0 / g.IM;
        std::vector<double> centres = {lon};
        if (lon >= 180) centres = {177.5, -177.5};  // the two halves of the last column
        for (double c : centres) {
          // The graticule's meridians every 30 degrees are drawn over the boxes, and they
          // crowd the boxes of the last rows before the poles.
          const double to_meridian = std::fabs(c - 30 * std::round(c / 30));
          // No label lies over the map (Mollweide's longitudes too are labelled under it). The
          // outline is drawn along the edges.
          if (near_coast(c, lat) || to_meridian < 1 || std::fabs(lat) > 80) continue;
          const auto [px, py] = proj.pixel(c, lat);
          // Towards the poles the outline runs slanted, near the last column's centres.
          const int edge = proj.pixel(c < 0 ? -180 : 180, lat).first;
          if (std::abs(px - edge) < 4 || (std::fabs(c) > 170 && std::fabs(lat) > 45)) continue;
          ++checked;
          grey += x == kBad;
          EXPECT_EQ(png.at(px, py), want) << "box " << i << "," << j << " at " << c << "," << lat;
        }
      }
    }
    EXPECT_GT(checked, 36 * 36 / 2);
    EXPECT_GT(grey, 0) << "no missing box was checked";

    // Nothing else over the boxes: every pixel of the map up to 55 degrees from the equator
    // (beyond, the meridians and coastlines crowd) and away from the box edges, the graticule,
    // the coastlines and the outline has its box's colour; a label over the data would break
    // the rows of pixels it covers.
    constexpr int kTop = 70, kLeft = 80, kRows = 760, kCols = 1440, kNear = 3;
    std::vector<std::optional<std::pair<double, double>>> at(kRows * kCols);
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kCols; ++x)
        at[static_cast<std::size_t>(y * kCols + x)] = proj.lonlat(kLeft + x, kTop + y);
    const auto on_map = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < kCols && y < kRows &&
             at[static_cast<std::size_t>(y * kCols + x)].has_value();
    };
    const auto off = [](double v, double by) { return std::fabs(v - by * std::round(v / by)); };
    long pixels = 0, wrong = 0;
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kCols; ++x) {
        if (!on_map(x, y)) continue;
        const auto [lon, lat] = *at[static_cast<std::size_t>(y * kCols + x)];
        const double col = (lon + 180) / 10 - 0.5, row = (lat + 90) / 5;  // box edges: whole
        if (off(col, 1) < 0.1 || off(row, 1) < 0.1 || off(lon, 30) < 1 || off(lat, 30) < 1 ||
            std::fabs(lat) > 55 || near_coast(lon, lat))
          continue;
        bool inside = true;  // the outline, kNear pixels around, lies off the map
        for (int dy = -kNear; dy <= kNear && inside; ++dy)
          for (int dx = -kNear; dx <= kNear && inside; ++dx) inside = on_map(x + dx, y + dy);
        if (!inside) continue;
        // 0-based: the column (west of -175 the last one, across the date line) and the row.
        const int i = (static_cast<int>(std::floor(col)) + 36) % 36;
        const int j = static_cast<int>(std::floor(row));
        const float v = maps[0].values[static_cast<std::size_t>(j * g.IM + i)];
        const Rgb want = v == kBad ? kMissingColour : defined_colour(Scale::kDiverging, v, 2);
        ++pixels;
        if (png.at(kLeft + x, kTop + y) != want && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << kLeft + x << "," << kTop + y << " (" << lon << ", " << lat
                        << "): " << png.at(kLeft + x, kTop + y) << ", not its box's " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(pixels, 300000);
  }
}

// The pictures of a series share one colour bar: its strip and labels are the same pixels in
// every frame, and every frame's boxes take their colours from the range of all the maps.
TEST(ViewPng, ASeriesSharesOneColourRange) {
  JobRun run("0 17 1960 1965 0 0 250.4 72 36 0 5\n");
  const Result r = view({"--settings", run.file("settings.txt"), "--png",
                         run.file("frame-%03d.png"), run.file("out_data")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Map> maps = maps_of(run.file("out_data"));
  ASSERT_EQ(maps.size(), 6u);
  std::vector<float> all;
  for (const Map& m : maps) all.insert(all.end(), m.values.begin(), m.values.end());
  const double range = chosen_range(all);
  std::vector<Png> frames;
  for (int k = 1; k <= 6; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03d.png", k);
    frames.emplace_back(run.file(name));
    ASSERT_TRUE(frames.back().ok()) << name;
    check_boxes(frames.back(), maps[static_cast<std::size_t>(k - 1)].values, Grid{72, 36, 0, 5},
                Scale::kDiverging, range);
  }
  // The bar: 720 pixels centred under the map, from 44 pixels below it (720 pixels high in
  // plate carree), with its tick labels and its label below.
  const int x0 = 80 + 360, y0 = 70 + 720 + 44;
  long differ = 0;
  for (std::size_t k = 1; k < frames.size(); ++k)
    for (int y = y0; y < y0 + 60; ++y)
      for (int x = x0 + 2; x < x0 + 718; ++x)  // inside the end triangles' outlines
        differ += frames[k].at(x, y) != frames[0].at(x, y);
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace eqmap::view
