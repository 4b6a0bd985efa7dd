#include "mapview/coastline.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace eqmap::view {
namespace {

constexpr int kCols = LandMask::kCols, kRows = LandMask::kRows;

// The lattice edges between neighbouring cell centres: the horizontal edge (r, c)-(r, c + 1)
// and the vertical edge (r, c)-(r + 1, c), numbered in one range.
int hedge(int r, int c) { return r * kCols + (c % kCols); }
int vedge(int r, int c) { return kRows * kCols + r * kCols + (c % kCols); }
constexpr int kEdges = 2 * kRows * kCols;

// The midpoint of an edge: between centres (lat 89.5 - r, lon c - 179.5).
LonLat midpoint(int e) {
  if (e < kRows * kCols) {
    const int r = e / kCols, c = e % kCols;
    return {c + 1 - 180.0, 89.5 - r};
  }
  e -= kRows * kCols;
  const int r = e / kCols, c = e % kCols;
  return {c - 179.5, 89.0 - r};
}

struct Links {
  std::vector<std::int32_t> a, b;  // up to two neighbours of each crossed edge, -1 for none
  void link(int x, int y) {
    (a[static_cast<std::size_t>(x)] < 0 ? a : b)[static_cast<std::size_t>(x)] = y;
    (a[static_cast<std::size_t>(y)] < 0 ? a : b)[static_cast<std::size_t>(y)] = x;
  }
};

// Corner cutting: closed lines wrap round, open ones keep their two ends.
std::vector<LonLat> smoothed(const std::vector<LonLat>& p, bool closed) {
  std::vector<LonLat> q;
  const std::size_t n = p.size();
  if (n < 3) return p;
  if (!closed) q.push_back(p.front());
  const std::size_t segs = closed ? n : n - 1;
  for (std::size_t i = 0; i < segs; ++i) {
    const LonLat& u = p[i];
    const LonLat& v = p[(i + 1) % n];
    q.push_back({0.75 * u.lon + 0.25 * v.lon, 0.75 * u.lat + 0.25 * v.lat});
    q.push_back({0.25 * u.lon + 0.75 * v.lon, 0.25 * u.lat + 0.75 * v.lat});
  }
  if (!closed) {
    q.erase(q.begin() + 1);  // the quarter point next to an end would crowd it
    q.pop_back();
    q.push_back(p.back());
  }
  return q;
}

// Cuts a line of continuous longitudes into pieces within -180..180.
void cut_at_date_line(const std::vector<LonLat>& p, std::vector<std::vector<LonLat>>& out) {
  auto turn = [](double lon) { return std::floor((lon + 180.0) / 360.0); };
  std::vector<LonLat> piece;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double t = turn(p[i].lon);
    if (i > 0) {
      const double s = turn(p[i - 1].lon);
      if (t != s) {
        // The crossing: lon -180 + 360 max(s, t) on the continuous scale.
        const double edge = -180.0 + 360.0 * std::max(s, t);
        const LonLat& u = p[i - 1];
        const LonLat& v = p[i];
        const double f = (edge - u.lon) / (v.lon - u.lon);
        const double lat = u.lat + f * (v.lat - u.lat);
        piece.push_back({t > s ? 180.0 : -180.0, lat});
        out.push_back(std::move(piece));
        piece = {{t > s ? -180.0 : 180.0, lat}};
      }
    }
    piece.push_back({p[i].lon - 360.0 * t, p[i].lat});
  }
  if (piece.size() > 1) out.push_back(std::move(piece));
}

}  // namespace

std::vector<std::vector<LonLat>> coastlines(const LandMask& mask) {
  Links l;
  l.a.assign(kEdges, -1);
  l.b.assign(kEdges, -1);
  // Squares of four centres: rows r, r + 1 and columns c, c + 1 (wrapping).
  for (int r = 0; r + 1 < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const int c1 = (c + 1) % kCols;
      const bool tl = mask.land(r, c), tr = mask.land(r, c1);
      const bool bl = mask.land(r + 1, c), br = mask.land(r + 1, c1);
      const int top = hedge(r, c), bottom = hedge(r + 1, c), left = vedge(r, c),
                right = vedge(r, c1);
      std::vector<int> cut;
      if (tl != tr) cut.push_back(top);
      if (tr != br) cut.push_back(right);
      if (br != bl) cut.push_back(bottom);
      if (bl != tl) cut.push_back(left);
      if (cut.size() == 2) {
        l.link(cut[0], cut[1]);
      } else if (cut.size() == 4) {
        // Land at two opposite corners, joined across the square: the lines cut off the two
        // sea corners.
        if (tl) {
          l.link(top, right);
          l.link(left, bottom);
        } else {
          l.link(top, left);
          l.link(right, bottom);
        }
      }
    }
  }

  std::vector<std::vector<LonLat>> out;
  std::vector<bool> done(kEdges, false);
  auto walk = [&](int start, bool closed) {
    std::vector<LonLat> p;
    int prev = -1, at = start;
    while (at >= 0 && !done[static_cast<std::size_t>(at)]) {
      done[static_cast<std::size_t>(at)] = true;
      LonLat m = midpoint(at);
      if (!p.empty()) m.lon += 360.0 * std::round((p.back().lon - m.lon) / 360.0);
      p.push_back(m);
      const int a = l.a[static_cast<std::size_t>(at)], b = l.b[static_cast<std::size_t>(at)];
      const int next = a != prev && a >= 0 && !done[static_cast<std::size_t>(a)] ? a : b;
      prev = at;
      at = next >= 0 && !done[static_cast<std::size_t>(next)] ? next : -1;
    }
    if (closed && !p.empty()) {
      LonLat first = p.front();
      first.lon += 360.0 * std::round((p.back().lon - first.lon) / 360.0);
      // A loop around the globe (an ice edge at all longitudes) does not close on itself.
      if (std::fabs(first.lon - p.front().lon) > 1) closed = false, p.push_back(first);
    }
    for (int k = 0; k < 3; ++k) p = smoothed(p, closed);
    if (closed && !p.empty()) p.push_back(p.front());
    cut_at_date_line(p, out);
  };
  // Open lines end at the mask's first or last row; then the loops.
  for (int e = 0; e < kEdges; ++e)
    if (l.a[static_cast<std::size_t>(e)] >= 0 && l.b[static_cast<std::size_t>(e)] < 0 &&
        !done[static_cast<std::size_t>(e)])
      walk(e, false);
  for (int e = 0; e < kEdges; ++e)
    if (l.a[static_cast<std::size_t>(e)] >= 0 && !done[static_cast<std::size_t>(e)]) walk(e, true);
  return out;
}

std::shared_ptr<const Coastlines> coastlines_of(const std::string& path) {
  const auto traced = [](const std::string& p) {
    return std::make_shared<const Coastlines>(coastlines(LandMask::load(p)));
  };
  if (path != default_mask_path()) return traced(path);
  // A function's static is made by one thread while the others that reach it wait; one whose
  // making threw is made again by the next.
  static const std::shared_ptr<const Coastlines> shared = traced(path);
  return shared;
}

}  // namespace eqmap::view
