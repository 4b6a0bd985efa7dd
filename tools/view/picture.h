#pragma once
// A map as a PNG picture, drawn with Cairo.
//
// The picture is kWidth x kHeight = 1520 x 900 pixels: the title across the top, the map below
// it in plate carree at 4 pixels per degree (1440 x 720 pixels, longitude -180 at the left,
// latitude 90 at the top), and under the map a colour bar with labelled values, the units and
// a grey swatch for missing boxes. Every grid box is filled over its true extent (its column
// and row edges, grid/bgrid.h; a box that crosses the date line is drawn on both sides), in
// the colour of its value (tools/view/palette.h); coastlines are traced along the edges
// between land and sea cells of the 1-degree land mask.

#include <optional>
#include <span>
#include <string>

#include "common/outfile.h"
#include "grid/bgrid.h"
#include "tools/landmask.h"
#include "tools/view/palette.h"

namespace eqmap::view {

constexpr int kMapLeft = 40, kMapTop = 60, kPixelsPerDegree = 4;
constexpr int kMapWidth = 360 * kPixelsPerDegree, kMapHeight = 180 * kPixelsPerDegree;
constexpr int kWidth = kMapLeft + kMapWidth + 40, kHeight = kMapTop + kMapHeight + 120;

struct Picture {
  std::string title;  // drawn with its underscores as blanks, runs of blanks as one, and
                      // when it is not UTF-8 with '?' for its bytes beyond ASCII
  Scale scale = Scale::kDiverging;
  double range = 1;  // the colour range: -range..range, or 0..range (sequential)
  std::string units;
};

// Draws the map (IMB·JMB values of grid, bad for a missing box) and writes it to out, under a
// temporary name beside out.path(), and finishes it; out's owner puts it in place
// (common/outset.h). An output error names the file and, for a failed write, the reason.
void draw_png(std::span<const float> values, const BGrid& grid, float bad, const Picture& p,
              const LandMask& mask, OutFile& out);

// Pixel coordinates (x to the right, y downward, from the picture's top left corner) of a
// point of the map at longitude lon (-180..180) and latitude lat.
inline double map_x(double lon) { return kMapLeft + (lon + 180.0) * kPixelsPerDegree; }
inline double map_y(double lat) { return kMapTop + (90.0 - lat) * kPixelsPerDegree; }

}  // namespace eqmap::view
