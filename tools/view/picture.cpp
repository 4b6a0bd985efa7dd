/*
 * Paints a grid of values as a map and streams it as a PNG into an output file. draw_png owns the
 * Cairo surface and context; draw fills them from back to front: white ground, boxes, coastlines
 * over the boxes, frame, title and colour bar. The helpers share the context and its state, so the
 * font that draw selects holds for draw_bar too, while draw_boxes and draw_coast restore what they
 * change. Errors of drawing and writing are kept and reported only after the Cairo objects are
 * gone.
 */
#include "tools/view/picture.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/fixfmt.h"
#include "common/outfile.h"
#include "common/stop.h"
#include "common/vocab.h"

namespace eqmap::view {
namespace {

constexpr double kBarWidth = 720, kBarHeight = 20;

struct SurfaceDel {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDel {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

void set(cairo_t* c, Rgb k) { cairo_set_source_rgb(c, k.r / 255.0, k.g / 255.0, k.b / 255.0); }

// Goes by bit patterns: the lead byte gives the length of the sequence, 1 to 4, and each byte
// after it must begin with the bits 10. For C3 A9, C3 >> 5 is 6, so n is 2, and A9 >> 6 is 2.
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

// Blanks at either end go as well: "__A_ b_" becomes "A b".
std::string shown_title(const std::string& t) {
  std::string s;
  for (char ch : t) {
    const char c = ch == '_' ? ' ' : ch;
    if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
    s += c;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Centres the drawn ink, not the advance width: x_bearing is the distance from the pen to the
// ink's left edge. y is the baseline.
void text_centred(cairo_t* c, const std::string& s, double x, double y) {
  cairo_text_extents_t e;
  cairo_text_extents(c, s.c_str(), &e);
  cairo_move_to(c, x - e.width / 2 - e.x_bearing, y);
  cairo_show_text(c, s.c_str());
}

// Rectangle of the map from longitudes w..e and latitudes s..n, in pixels.
void box(cairo_t* c, double w, double e, double s, double n) {
  cairo_rectangle(c, map_x(w), map_y(n), (e - w) * kPixelsPerDegree, (n - s) * kPixelsPerDegree);
}

void draw_boxes(cairo_t* c, std::span<const float> values, const BGrid& g, float bad,
                const Picture& p) {
  cairo_save(c);
  // Parts of a box beyond the date line would otherwise run into the margins; the clip cuts them
  // off.
  cairo_rectangle(c, kMapLeft, kMapTop, kMapWidth, kMapHeight);
  cairo_clip(c);
  // Whole pixels for every box, so that neighbours neither overlap nor leave a seam.
  cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
  for (int j = 1; j <= g.JMB; ++j) {
    const double s = g.row_edge(j - 1), n = g.row_edge(j);
    for (int i = 1; i <= g.IMB; ++i) {
      const float v = values[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(g.IMB) +
                             static_cast<std::size_t>(i - 1)];
      set(c, missing(v, bad) ? kMissingColour : colour(p.scale, v, p.range));
      double w = g.col_edge(i), e = g.col_edge(i + 1);
      // Brings the west edge into -180..180: a box from 185 to 190 has turns = 1 and becomes -175
      // to -170. One from 175 to 185 stays and is drawn again at -185 to -175, so each side of the
      // map shows its half.
      const double turns = std::floor((w + 180.0) / 360.0);
      w -= 360.0 * turns;
      e -= 360.0 * turns;
      box(c, w, e, s, n);
      if (e > 180.0) box(c, w - 360.0, e - 360.0, s, n);
      cairo_fill(c);
    }
  }
  cairo_restore(c);
}

// The edges between land and sea cells; the mask's row r spans latitudes 90 - r to 89 - r and
// its column k longitudes k - 180 to k - 179.
void draw_coast(cairo_t* c, const LandMask& m) {
  cairo_save(c);
  cairo_set_source_rgb(c, 0.1, 0.1, 0.1);
  cairo_set_line_width(c, 1.2);
  // Each cell is compared with its neighbours to the east and south only, so that an edge shared
  // by two cells is looked at once.
  for (int r = 0; r < LandMask::kRows; ++r) {
    for (int k = 0; k < LandMask::kCols; ++k) {
      const bool here = m.land(r, k);
      if (here != m.land(r, (k + 1) % LandMask::kCols)) {
        const double lon = k + 1 - 180.0;
        cairo_move_to(c, map_x(lon), map_y(90.0 - r));
        cairo_line_to(c, map_x(lon), map_y(89.0 - r));
        // The last column borders the first across the date line, so this edge is traced on the
        // left side of the map too.
        if (k + 1 == LandMask::kCols) {
          cairo_move_to(c, map_x(-180.0), map_y(90.0 - r));
          cairo_line_to(c, map_x(-180.0), map_y(89.0 - r));
        }
      }
      if (r + 1 < LandMask::kRows && here != m.land(r + 1, k)) {
        cairo_move_to(c, map_x(k - 180.0), map_y(89.0 - r));
        cairo_line_to(c, map_x(k - 179.0), map_y(89.0 - r));
      }
    }
  }
  cairo_stroke(c);
  cairo_restore(c);
}

void draw_bar(cairo_t* c, const Picture& p) {
  const double x0 = kMapLeft + (kMapWidth - kBarWidth) / 2;
  const double y0 = kMapTop + kMapHeight + 34;
  const bool seq = p.scale == Scale::kSequential;
  const double lo = seq ? 0.0 : -p.range;
  // One strip per pixel, coloured by the value at its middle: with a range of 2 on the diverging
  // scale the first is -2 + 0.5 / 720 * 4, about -1.997.
  for (int x = 0; x < static_cast<int>(kBarWidth); ++x) {
    set(c, colour(p.scale, lo + (x + 0.5) / kBarWidth * (p.range - lo), p.range));
    cairo_rectangle(c, x0 + x, y0, 1, kBarHeight);
    cairo_fill(c);
  }
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_set_line_width(c, 1);
  cairo_rectangle(c, x0 + 0.5, y0 + 0.5, kBarWidth - 1, kBarHeight - 1);
  cairo_stroke(c);
  cairo_set_font_size(c, 15);
  char b[24];
  for (double t : bar_ticks(p.scale, p.range)) {
    const double x = std::round(x0 + (t - lo) / (p.range - lo) * kBarWidth) + 0.5;
    cairo_move_to(c, x, y0 + kBarHeight);
    cairo_line_to(c, x, y0 + kBarHeight + 6);
    cairo_stroke(c);
    text_centred(c, std::string(b, put_real(b, static_cast<float>(t))), x, y0 + kBarHeight + 24);
  }
  cairo_move_to(c, x0 + kBarWidth + 16, y0 + 15);
  cairo_show_text(c, drawable(p.units).c_str());

  set(c, kMissingColour);
  cairo_rectangle(c, kMapLeft, y0, kBarHeight, kBarHeight);
  cairo_fill(c);
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_rectangle(c, kMapLeft + 0.5, y0 + 0.5, kBarHeight - 1, kBarHeight - 1);
  cairo_stroke(c);
  cairo_move_to(c, kMapLeft + kBarHeight + 8, y0 + 15);
  cairo_show_text(c, "no data");
}

void draw(cairo_t* c, std::span<const float> values, const BGrid& g, float bad, const Picture& p,
          const LandMask& mask) {
  cairo_set_source_rgb(c, 1, 1, 1);
  cairo_paint(c);
  draw_boxes(c, values, g, bad, p);
  draw_coast(c, mask);
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_set_line_width(c, 1);
  cairo_rectangle(c, kMapLeft - 0.5, kMapTop - 0.5, kMapWidth + 1, kMapHeight + 1);
  cairo_stroke(c);
  cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(c, 20);
  text_centred(c, drawable(shown_title(p.title)), kWidth / 2.0, 38);
  draw_bar(c, p);
}

}  // namespace

void draw_png(std::span<const float> values, const BGrid& grid, float bad, const Picture& p,
              const LandMask& mask, OutFile& out) {
  // The picture goes through the file's own stream, so that a failed write keeps its reason.
  struct Sink {
    OutFile* out;
    int err = 0;
  } sink{&out};
  const auto write = [](void* closure, const unsigned char* data, unsigned int n) {
    auto* k = static_cast<Sink*>(closure);
    // Cleared first, so that a stale errno is not taken for the reason; when fwrite sets none, EIO
    // stands in.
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
    draw(c.get(), values, grid, bad, p, mask);
    // A Cairo context keeps its error and ignores later drawing, so one check after all of it is
    // enough.
    st = cairo_status(c.get());
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_write_to_png_stream(s.get(), write, &sink);
  }
  // Cairo and the font library keep caches for the life of the process; dropped here, with
  // every picture object gone, they never show as leaks.
  cairo_debug_reset_static_data();
  FcFini();
  // The stream's own error comes first: Cairo's status would say only that a write failed.
  if (sink.err) out.write_failed(sink.err);
  if (st != CAIRO_STATUS_SUCCESS)
    output_error(out.name() + ": cannot write the picture: " + cairo_status_to_string(st));
  out.finish();
}

}  // namespace eqmap::view
