#pragma once
// A map as a PNG picture, drawn with Cairo.
//
// The picture is kWidth x kHeight = 1600 x 960 pixels: the title across the top; the map
// below it in the chosen projection (mapview/projection.h), kMapWidth = 1440 pixels wide
// from longitude -180 to 180 at the equator, its top edge (latitude 90) kMapTop pixels from
// the top of the picture; under the map the colour bar with labelled values, the quantity
// and its unit, over- and under-range triangles when values lie beyond the range, a grey
// swatch for missing boxes, and the caption with the area-weighted mean of the boxes with
// data. Every grid box is filled over its true extent in the projection (its column and row
// edges, grid/bgrid.h, its meridian edges followed in steps of at most a degree; a box that
// crosses the date line is drawn on both sides), in the colour of its value
// (mapview/palette.h). Over the boxes: the coastlines (mapview/coastline.h), a graticule
// every 30 degrees with labelled latitudes (beside the map) and longitudes (every 60 degrees,
// under the map; in Mollweide's projection, whose meridians meet at the poles, each under the
// point where its meridian crosses the equator), and the outline of the map.
//
// Where a point falls: with (x, y) its projected coordinates, X the x of (180, 0) and Y the y
// of (0, 90), the pixel is (kMapLeft + (x + X) s, kMapTop + (Y - y) s), s = kMapWidth / (2 X).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/outfile.h"
#include "grid/bgrid.h"
#include "mapview/coastline.h"
#include "mapview/palette.h"
#include "mapview/projection.h"

namespace eqmap::view {

constexpr int kWidth = 1600, kHeight = 960;
constexpr int kMapLeft = 80, kMapTop = 70, kMapWidth = 1440;

// The picture's part that is the same for every map of a run: the boxes' outlines, the
// coastlines and the graticule in pixels. A frame is used by one thread at a time (its
// projector's PROJ objects are its own); any number of frames draw on threads side by side.
class MapFrame {
 public:
  // coast: the coastlines to draw (coastlines_of), or none.
  MapFrame(const BGrid& grid, Projection p, const Coastlines* coast);
  // Pixel coordinates of a point of the map.
  XY pixel(double lon, double lat) const;
  int map_height() const { return height_; }

  struct Part {
    std::size_t first, count;  // points_[first .. first + count)
  };
  // The polygons of box (i, j), 1-based: one, or two for a box across the date line.
  std::span<const Part> box(int i, int j) const;
  const std::vector<XY>& points() const { return points_; }
  const std::vector<std::vector<XY>>& coast() const { return coast_; }
  Projection projection() const { return proj_.projection(); }
  const Projector& projector() const { return proj_; }
  const BGrid& grid() const { return grid_; }

 private:
  BGrid grid_;
  Projector proj_;
  double X_ = 1, Y_ = 1, s_ = 1;
  int height_ = 0;
  std::vector<XY> points_;
  std::vector<Part> parts_;
  std::vector<std::size_t> first_part_;  // per box, and one past the last
  std::vector<std::vector<XY>> coast_;
};

struct Picture {
  std::string title;  // drawn as it is (when it is not UTF-8, with '?' for its bytes beyond
                      // ASCII; control characters as blanks)
  Scale scale = Scale::kDiverging;
  double range = 1;       // the colour range: -range..range, or 0..range (sequential)
  std::string bar_label;  // "Temperature anomaly (K)"
  std::string units;      // for the caption
};

// Draws the map (IMB·JMB values of the frame's grid, bad for a missing box) and writes it to
// out, under a temporary name beside out.path(), and finishes it; out's owner puts it in place
// (common/outset.h). An output error names the file and, for a failed write, the reason.
// Pictures are drawn on any number of threads at once, each with a frame of its own: the font
// of their text is found once per process and shared, and nothing process-wide is ever reset.
void draw_png(std::span<const float> values, float bad, const Picture& p, const MapFrame& frame,
              OutFile& out);

// The caption: "Mean over the boxes with data, weighted by area: 0.42 K (the boxes with data
// cover 88 % of the globe)", or that no box has data.
std::string caption(std::span<const float> values, const BGrid& grid, float bad,
                    const std::string& units);

}  // namespace eqmap::view
