#include "mapview/picture.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/fixfmt.h"
#include "common/outfile.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "mapview/mapstats.h"

namespace eqmap::view {
namespace {

constexpr double kBarWidth = 720, kBarHeight = 20, kTriangle = 18;
constexpr double kMeridianStep = 1.0;  // degrees between the points of a curved edge

struct SurfaceDel {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDel {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

void set(cairo_t* c, Rgb k) { cairo_set_source_rgb(c, k.r / 255.0, k.g / 255.0, k.b / 255.0); }

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// Text Cairo can draw: control characters as blanks, and when the text is not UTF-8 (a title
// from a damaged file), every byte beyond ASCII as '?'.
std::string drawable(const std::string& t) {
  const bool utf8 = valid_utf8(t);
  std::string s;
  for (char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    s += c < 0x20 || c == 0x7f ? ' ' : (c >= 0x80 && !utf8 ? '?' : ch);
  }
  return s;
}

double text_width(cairo_t* c, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(c, s.c_str(), &e);
  return e.x_advance;
}

// Text placed by its anchor: align 0 left, 0.5 centred, 1 right; y is the baseline.
void text_at(cairo_t* c, const std::string& s, double x, double y, double align) {
  cairo_move_to(c, x - align * text_width(c, s), y);
  cairo_show_text(c, s.c_str());
}

std::string degrees(int v, char pos, char neg) {
  if (v == 0 || v == 180 || v == -180) return std::to_string(std::abs(v)) + "\u00b0";
  return std::to_string(std::abs(v)) + "\u00b0" + (v > 0 ? pos : neg);
}

std::string number_text(double v) {
  char b[24];
  return std::string(b, put_real(b, static_cast<float>(v)));
}

// The face of every picture's text, made once per process, on first use, and shared by the
// pictures of every thread (Cairo counts its references and guards its font caches). It is
// never released, and neither are the caches that Cairo and fontconfig keep of it: clearing
// those while another thread draws would pull its font from under it.
cairo_font_face_t* text_face() {
  static cairo_font_face_t* const face = [] {
    FcInit();
    return cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                      CAIRO_FONT_WEIGHT_NORMAL);
  }();
  return face;
}

void path_of(cairo_t* c, const std::vector<XY>& p) {
  for (std::size_t i = 0; i < p.size(); ++i)
    i == 0 ? cairo_move_to(c, p[i].x, p[i].y) : cairo_line_to(c, p[i].x, p[i].y);
}

}  // namespace

}  // namespace eqmap::view

#if defined(__SANITIZE_ADDRESS__)
#define EQMAP_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EQMAP_LEAK_CHECKED 1
#endif
#endif
#ifdef EQMAP_LEAK_CHECKED
// What the leak checker of a sanitizer build passes over: fontconfig's configuration, read
// once per process for the text face above and kept to the end on purpose (it is never reset,
// since pictures may be drawn on other threads), holds some of its blocks only by offsets it
// encodes, so that they look lost. Only blocks allocated inside fontconfig are passed over,
// and silently, so that a program's standard error stays its own.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace eqmap::view {

MapFrame::MapFrame(const BGrid& grid, Projection p, const Coastlines* coast)
    : grid_(grid), proj_(p) {
  X_ = proj_.forward(180.0, 0.0).x;
  Y_ = proj_.forward(0.0, 90.0).y;
  s_ = kMapWidth / (2 * X_);
  height_ = static_cast<int>(std::lround(2 * Y_ * s_));

  // The boxes: south edge west to east, east edge northward, north edge east to west, west
  // edge southward. Parallels are straight lines in all three projections, meridians are
  // followed in steps of at most kMeridianStep degrees; the points of an edge depend on the
  // edge alone, so neighbours share them exactly and their fills meet without a seam.
  const auto nbox = static_cast<std::size_t>(grid.IMB) * static_cast<std::size_t>(grid.JMB);
  first_part_.reserve(nbox + 1);
  auto meridian = [&](double lon, double from, double to) {
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(to - from) / kMeridianStep)));
    for (int k = 0; k <= n; ++k) {
      const double lat = k == n ? to : from + (to - from) * k / n;
      points_.push_back(pixel(lon, lat));
    }
  };
  auto polygon = [&](double w, double e, double s, double n) {
    const std::size_t first = points_.size();
    meridian(e, s, n);
    meridian(w, n, s);
    parts_.push_back({first, points_.size() - first});
  };
  for (int j = 1; j <= grid.JMB; ++j) {
    const double s = grid.row_edge(j - 1), n = grid.row_edge(j);
    for (int i = 1; i <= grid.IMB; ++i) {
      first_part_.push_back(parts_.size());
      double w = grid.col_edge(i), e = grid.col_edge(i + 1);
      const double turns = std::floor((w + 180.0) / 360.0);
      w -= 360.0 * turns;
      e -= 360.0 * turns;
      if (e > 180.0) {
        polygon(w, 180.0, s, n);
        polygon(-180.0, e - 360.0, s, n);
      } else {
        polygon(w, e, s, n);
      }
    }
  }
  first_part_.push_back(parts_.size());

  if (coast) {
    for (const auto& line : *coast) {
      std::vector<XY> px;
      px.reserve(line.size());
      for (const LonLat& q : line) px.push_back(pixel(q.lon, q.lat));
      coast_.push_back(std::move(px));
    }
  }
}

XY MapFrame::pixel(double lon, double lat) const {
  const XY q = proj_.forward(lon, lat);
  return {kMapLeft + (q.x + X_) * s_, kMapTop + (Y_ - q.y) * s_};
}

std::span<const MapFrame::Part> MapFrame::box(int i, int j) const {
  const std::size_t b = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(grid_.IMB) +
                        static_cast<std::size_t>(i - 1);
  return std::span<const Part>(parts_.data() + first_part_[b], first_part_[b + 1] - first_part_[b]);
}

std::string caption(std::span<const float> values, const BGrid& grid, float bad,
                    const std::string& units) {
  const MapStats st = map_stats(values, grid, bad);
  if (st.count == 0) return "No box has data";
  char b[160];
  std::snprintf(b, sizeof b,
                "Mean over the boxes with data, weighted by area: %.3g %s (the boxes with data "
                "cover %.1f %% of the globe)",
                st.mean, units.c_str(), 100 * st.cover);
  return b;
}

namespace {

void draw_boxes(cairo_t* c, std::span<const float> values, const MapFrame& f, float bad,
                const Picture& p) {
  const BGrid& g = f.grid();
  // Whole pixels for every box, so that neighbours neither overlap nor leave a seam.
  cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
  const std::vector<XY>& pts = f.points();
  for (int j = 1; j <= g.JMB; ++j) {
    for (int i = 1; i <= g.IMB; ++i) {
      const float v = values[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(g.IMB) +
                             static_cast<std::size_t>(i - 1)];
      set(c, missing(v, bad) ? kMissingColour : colour(p.scale, v, p.range));
      for (const MapFrame::Part& part : f.box(i, j)) {
        for (std::size_t k = 0; k < part.count; ++k) {
          const XY& q = pts[part.first + k];
          k == 0 ? cairo_move_to(c, q.x, q.y) : cairo_line_to(c, q.x, q.y);
        }
        cairo_close_path(c);
      }
      cairo_fill(c);
    }
  }
  cairo_set_antialias(c, CAIRO_ANTIALIAS_DEFAULT);
}

std::vector<XY> meridian_line(const MapFrame& f, double lon) {
  std::vector<XY> p;
  for (int lat = -90; lat <= 90; ++lat) p.push_back(f.pixel(lon, lat));
  return p;
}
std::vector<XY> parallel_line(const MapFrame& f, double lat) {
  std::vector<XY> p;
  for (int lon = -180; lon <= 180; ++lon) p.push_back(f.pixel(lon, lat));
  return p;
}

void draw_lines(cairo_t* c, const MapFrame& f) {
  cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(c, 0.08, 0.08, 0.08);
  cairo_set_line_width(c, 1.1);
  for (const auto& line : f.coast()) path_of(c, line);
  cairo_stroke(c);

  cairo_set_source_rgba(c, 0.15, 0.15, 0.15, 0.45);
  cairo_set_line_width(c, 0.7);
  for (int lon = -150; lon <= 150; lon += 30) path_of(c, meridian_line(f, lon));
  for (int lat = -60; lat <= 60; lat += 30) path_of(c, parallel_line(f, lat));
  cairo_stroke(c);

  // The outline: the meridians -180 and 180 and the poles.
  std::vector<XY> outline = meridian_line(f, -180);
  for (int lon = -180; lon <= 180; ++lon) outline.push_back(f.pixel(lon, 90));
  std::vector<XY> east = meridian_line(f, 180);
  outline.insert(outline.end(), east.rbegin(), east.rend());
  for (int lon = 180; lon >= -180; --lon) outline.push_back(f.pixel(lon, -90));
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_set_line_width(c, 1.2);
  path_of(c, outline);
  cairo_close_path(c);
  cairo_stroke(c);
}

void draw_labels(cairo_t* c, const MapFrame& f) {
  cairo_set_font_size(c, 14);
  cairo_set_source_rgb(c, 0.1, 0.1, 0.1);
  for (int lat = -60; lat <= 60; lat += 30) {
    const std::string t = degrees(lat, 'N', 'S');
    const XY w = f.pixel(-180, lat), e = f.pixel(180, lat);
    text_at(c, t, w.x - 7, w.y + 5, 1);
    text_at(c, t, e.x + 7, e.y + 5, 0);
  }
  // Under the map, off the data. Mollweide's meridians meet at the poles, so there each
  // label stands under the point where its meridian crosses the equator.
  const bool at_equator = f.projection() == Projection::kMollweide;
  for (int lon = -180; lon <= 180; lon += 60) {
    const std::string t = degrees(lon, 'E', 'W');
    const XY q = f.pixel(lon, -90);
    text_at(c, t, at_equator ? f.pixel(lon, 0).x : q.x, q.y + 20, 0.5);
  }
}

void draw_bar(cairo_t* c, std::span<const float> values, float bad, const Picture& p, double y0) {
  const double x0 = kMapLeft + (kMapWidth - kBarWidth) / 2;
  const bool seq = p.scale == Scale::kSequential;
  const double lo = seq ? 0.0 : -p.range;
  bool below = false, above = false;
  for (float v : values) {
    if (missing(v, bad) || std::isnan(v)) continue;
    below = below || v < lo;
    above = above || v > p.range;
  }
  for (int x = 0; x < static_cast<int>(kBarWidth); ++x) {
    set(c, colour(p.scale, lo + (x + 0.5) / kBarWidth * (p.range - lo), p.range));
    cairo_rectangle(c, x0 + x, y0, 1, kBarHeight);
    cairo_fill(c);
  }
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_set_line_width(c, 1);
  cairo_rectangle(c, x0 + 0.5, y0 + 0.5, kBarWidth - 1, kBarHeight - 1);
  cairo_stroke(c);
  // Triangles at the ends that values pass, in the colours of the ends.
  auto triangle = [&](double edge, double dir, double v) {
    cairo_move_to(c, edge, y0 + 0.5);
    cairo_line_to(c, edge + dir * kTriangle, y0 + kBarHeight / 2);
    cairo_line_to(c, edge, y0 + kBarHeight - 0.5);
    cairo_close_path(c);
    set(c, colour(p.scale, v, p.range));
    cairo_fill_preserve(c);
    cairo_set_source_rgb(c, 0, 0, 0);
    cairo_stroke(c);
  };
  if (below) triangle(x0 + 0.5, -1, lo);
  if (above) triangle(x0 + kBarWidth - 0.5, 1, p.range);

  cairo_set_font_size(c, 15);
  for (double t : bar_ticks(p.scale, p.range)) {
    const double x = std::round(x0 + (t - lo) / (p.range - lo) * kBarWidth) + 0.5;
    cairo_move_to(c, x, y0 + kBarHeight);
    cairo_line_to(c, x, y0 + kBarHeight + 6);
    cairo_stroke(c);
    text_at(c, number_text(t), x, y0 + kBarHeight + 24, 0.5);
  }
  cairo_set_font_size(c, 17);
  text_at(c, drawable(p.bar_label), x0 + kBarWidth / 2, y0 + kBarHeight + 50, 0.5);

  set(c, kMissingColour);
  cairo_rectangle(c, kMapLeft, y0, kBarHeight, kBarHeight);
  cairo_fill(c);
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_rectangle(c, kMapLeft + 0.5, y0 + 0.5, kBarHeight - 1, kBarHeight - 1);
  cairo_stroke(c);
  cairo_set_font_size(c, 15);
  text_at(c, "no data", kMapLeft + kBarHeight + 8, y0 + 15, 0);
}

void draw(cairo_t* c, std::span<const float> values, float bad, const Picture& p,
          const MapFrame& f) {
  cairo_set_source_rgb(c, 1, 1, 1);
  cairo_paint(c);
  draw_boxes(c, values, f, bad, p);
  draw_lines(c, f);
  cairo_set_font_face(c, text_face());
  draw_labels(c, f);
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_set_font_size(c, 22);
  text_at(c, drawable(p.title), kWidth / 2.0, 42, 0.5);
  const double y0 = kMapTop + f.map_height() + 44;
  draw_bar(c, values, bad, p, y0);
  cairo_set_font_size(c, 15);
  cairo_set_source_rgb(c, 0.2, 0.2, 0.2);
  text_at(c, drawable(caption(values, f.grid(), bad, p.units)), kWidth / 2.0, y0 + kBarHeight + 82,
          0.5);
}

}  // namespace

void draw_png(std::span<const float> values, float bad, const Picture& p, const MapFrame& frame,
              OutFile& out) {
  // The picture goes through the file's own stream, so that a failed write keeps its reason.
  struct Sink {
    OutFile* out;
    int err = 0;
  } sink{&out};
  const auto write = [](void* closure, const unsigned char* data, unsigned int n) {
    auto* k = static_cast<Sink*>(closure);
    errno = 0;
    if (std::fwrite(data, 1, n, k->out->stream()) == n) return CAIRO_STATUS_SUCCESS;
    k->err = errno ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
  };
  out.create(out.path(), true);
  cairo_status_t st;
  {
    std::unique_ptr<cairo_surface_t, SurfaceDel> s(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight));
    std::unique_ptr<cairo_t, ContextDel> c(cairo_create(s.get()));
    draw(c.get(), values, bad, p, frame);
    st = cairo_status(c.get());
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_write_to_png_stream(s.get(), write, &sink);
  }
  if (sink.err) out.write_failed(sink.err);
  if (st != CAIRO_STATUS_SUCCESS)
    output_error(out.name() + ": cannot write the picture: " + cairo_status_to_string(st));
  out.finish();
}

}  // namespace eqmap::view
