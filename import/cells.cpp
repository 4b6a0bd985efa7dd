/*
 * Finds the lower and upper edge of each cell on a latitude or longitude axis, from stored pairs
 * of bounds or from cell centres alone, and tests such edges for overlap. Centres are put in
 * increasing order, given edges halfway between neighbours, fitted to the poles or the full turn,
 * and the edges are then written back in input order. Bounds are read pair by pair and keep their
 * order. The overlap test is a separate call on the finished edges. Longitude edges may lie
 * outside -180..360, since a cell across the turn keeps its lower edge below its upper one.
 */
#include "import/cells.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/stop.h"

namespace eqmap {
namespace {

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// Messages count cells from 1, the code from 0.
std::string cell(std::size_t k) { return "cell " + std::to_string(k + 1); }

[[noreturn]] void single_centre(const std::string& where) {
  input_error(where +
              ": a single centre: the cell edges cannot be inferred (give the "
              "coordinate a bounds variable)");
}

// The centres in increasing order, as indices into c; an input error unless c is strictly
// monotonic.
std::vector<std::size_t> ascending(std::span<const double> c, const std::string& where) {
  // Reads c[1], so callers must have refused fewer than two centres.
  const std::size_t n = c.size();
  const bool up = c[1] > c[0];
  // The first pair sets the direction. The negated comparison also refuses equal centres and NaN,
  // which compare false either way.
  for (std::size_t k = 1; k < n; ++k)
    if (!(up ? c[k] > c[k - 1] : c[k] < c[k - 1]))
      input_error(where + ": centre " + std::to_string(k + 1) + " (" + num(c[k]) +
                  ") does not continue the order of the centres before it (" + num(c[k - 1]) +
                  "): the cell edges cannot be inferred");
  std::vector<std::size_t> ord(n);
  for (std::size_t k = 0; k < n; ++k) ord[k] = up ? k : n - 1 - k;
  return ord;
}

// Edges e[0..n] of the sorted centres s: halfway between neighbours, the outer ones half a
// step beyond the outer centres.
std::vector<double> halfway(const std::vector<double>& s) {
  // Needs two centres or more. Centres 10, 20, 40 give the edges 5, 15, 30, 50.
  const std::size_t n = s.size();
  std::vector<double> e(n + 1);
  for (std::size_t k = 1; k < n; ++k) e[k] = (s[k - 1] + s[k]) / 2;
  e[0] = s[0] - (s[1] - s[0]) / 2;
  e[n] = s[n - 1] + (s[n - 1] - s[n - 2]) / 2;
  return e;
}

// Gives the cell at sorted position k the edges e[k] and e[k + 1], stored at its input index
// ord[k]. Neighbours share one edge value, so they meet exactly.
AxisEdges assign(const std::vector<std::size_t>& ord, const std::vector<double>& e) {
  AxisEdges a;
  a.lo.resize(ord.size());
  a.hi.resize(ord.size());
  for (std::size_t k = 0; k < ord.size(); ++k) {
    a.lo[ord[k]] = e[k];
    a.hi[ord[k]] = e[k + 1];
  }
  return a;
}

// The two bounds of cell k (0-based), the smaller first; an input error when one is no number.
std::pair<double, double> bounds_of(std::span<const double> b, std::size_t k,
                                    const std::string& where) {
  const double lo = std::min(b[2 * k], b[2 * k + 1]), hi = std::max(b[2 * k], b[2 * k + 1]);
  if (!std::isfinite(lo) || !std::isfinite(hi))
    input_error(where + ": " + cell(k) + ": a bound is not a number");
  return {lo, hi};
}

}  // namespace

AxisEdges lat_edges_from_bounds(std::span<const double> b, const std::string& where) {
  AxisEdges a;
  const std::size_t n = b.size() / 2;
  for (std::size_t k = 0; k < n; ++k) {
    auto [lo, hi] = bounds_of(b, k, where);
    // Bounds up to half a degree past a pole are accepted and clipped: -90.5 to -89.5 becomes -90
    // to -89.5. The test for an empty cell comes after the clipping, so 90 to 90.4 is refused.
    if (lo < -90.5 || hi > 90.5)
      input_error(where + ": " + cell(k) + ": bounds " + num(lo) + " to " + num(hi) +
                  " lie beyond a pole");
    lo = std::max(lo, -90.0);
    hi = std::min(hi, 90.0);
    if (!(hi > lo)) input_error(where + ": " + cell(k) + ": its bounds enclose no latitude");
    a.lo.push_back(lo);
    a.hi.push_back(hi);
  }
  return a;
}

AxisEdges lon_edges_from_bounds(std::span<const double> b, const std::string& where) {
  AxisEdges a;
  const std::size_t n = b.size() / 2;
  for (std::size_t k = 0; k < n; ++k) {
    auto [lo, hi] = bounds_of(b, k, where);
    if (hi - lo > 360)
      input_error(where + ": " + cell(k) + ": bounds " + num(lo) + " to " + num(hi) +
                  " span more than a turn");
    // Bounds 359 and 1 arrive sorted as 1 to 359, 358 degrees apart, and become 359 to 361. Widths
    // of exactly 180 or 360 stay as they are.
    if (hi - lo > 180 && hi - lo < 360) {  // across the turn between the two bounds
      const double west = hi;
      hi = lo + 360;
      lo = west;
    }
    if (!(hi > lo)) input_error(where + ": " + cell(k) + ": its bounds enclose no longitude");
    a.lo.push_back(lo);
    a.hi.push_back(hi);
  }
  return a;
}

AxisEdges lat_edges_from_centres(std::span<const double> c, const std::string& where) {
  if (c.size() < 2) single_centre(where);
  for (std::size_t k = 0; k < c.size(); ++k)
    if (!(c[k] >= -90 && c[k] <= 90))
      input_error(where + ": centre " + std::to_string(k + 1) + " (" + num(c[k]) +
                  ") is not a latitude");
  const auto ord = ascending(c, where);
  std::vector<double> s(c.size());
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = c[ord[k]];
  std::vector<double> e = halfway(s);
  const std::size_t n = s.size();
  // An outer centre less than one step from its pole has its cell stretched to the pole: centres
  // -88, -85 give -90 instead of -89.5. A regional axis starting -60, -58 keeps -61.
  if (s[0] + 90 < s[1] - s[0]) e[0] = -90;
  if (90 - s[n - 1] < s[n - 1] - s[n - 2]) e[n] = 90;
  e[0] = std::max(e[0], -90.0);
  e[n] = std::min(e[n], 90.0);
  return assign(ord, e);
}

AxisEdges lon_edges_from_centres(std::span<const double> c, const std::string& where) {
  if (c.size() < 2) single_centre(where);
  std::vector<double> u(c.begin(), c.end());
  // Unwraps the centres: a jump of over 180 degrees between raw neighbours counts as crossing the
  // turn, and the shift carries on to later centres. So 0, 90, 180, -90 becomes 0, 90, 180, 270.
  double shift = 0;
  for (std::size_t k = 0; k < u.size(); ++k) {
    if (!std::isfinite(c[k]))
      input_error(where + ": centre " + std::to_string(k + 1) + " is not a number");
    if (k > 0) {
      const double d = c[k] - c[k - 1];
      if (d > 180) shift -= 360;
      if (d < -180) shift += 360;
    }
    u[k] = c[k] + shift;
  }
  const auto ord = ascending(u, where);
  const std::size_t n = u.size();
  std::vector<double> s(n);
  for (std::size_t k = 0; k < n; ++k) s[k] = u[ord[k]];
  if (s[n - 1] - s[0] >= 360)
    input_error(where + ": the centres span " + num(s[n - 1] - s[0]) +
                " degrees, a turn or more (is a longitude repeated?)");
  std::vector<double> e = halfway(s);
  // Edges that span a full turn to within a hundredth of the smaller outer step are closed
  // exactly, so the first and last cells meet: centres 0, 90, 180, 270 run from -45 to 315. A
  // shorter span is a regional axis and keeps its half-step ends.
  const double step = std::min(s[1] - s[0], s[n - 1] - s[n - 2]);
  if (std::fabs((e[n] - e[0]) - 360) <= 0.01 * step) {
    e[n] = (s[n - 1] + (s[0] + 360)) / 2;
    e[0] = e[n] - 360;
  } else if (e[n] - e[0] > 360) {
    input_error(where +
                ": cells half a step beyond the outer centres would span more than a "
                "turn: the cell edges cannot be inferred (give a bounds variable)");
  }
  return assign(ord, e);
}

void check_no_overlap(const AxisEdges& e, bool lon, const std::string& where) {
  const std::size_t n = e.size();
  if (n == 0) return;
  // Longitudes moved by whole turns so that each cell begins in -180..180.
  std::vector<double> lo(n), hi(n);
  for (std::size_t k = 0; k < n; ++k) {
    // A lower edge of 350 moves to -10, and 180 to -180. The upper edge moves along, keeping the
    // width, and may pass 180.
    const double shift = lon ? 360.0 * std::floor((e.lo[k] + 180.0) / 360.0) : 0.0;
    lo[k] = e.lo[k] - shift;
    hi[k] = e.hi[k] - shift;
  }
  std::vector<std::size_t> ord(n);
  for (std::size_t k = 0; k < n; ++k) ord[k] = k;
  // Sorted by lower edge, cells need comparing only with their neighbours.
  std::stable_sort(ord.begin(), ord.end(),
                   [&](std::size_t a, std::size_t b) { return lo[a] < lo[b]; });
  auto check = [&](std::size_t a, std::size_t b, double turn) {  // a before b, b moved by turn
    // Overlap up to a thousandth of the narrower cell passes as rounding; gaps pass too.
    const double tol = 1e-3 * std::min(hi[a] - lo[a], hi[b] - lo[b]);
    if (hi[a] - (lo[b] + turn) <= tol) return;
    const auto [first, second] = std::minmax(a, b);
    const bool same =
        std::fabs(lo[a] - (lo[b] + turn)) <= tol && std::fabs(hi[a] - (hi[b] + turn)) <= tol;
    auto edges = [&](std::size_t k) { return num(e.lo[k]) + " to " + num(e.hi[k]); };
    input_error(where + ": " + cell(second) + (same ? " repeats " : " overlaps ") + cell(first) +
                " (" + edges(second) + " and " + edges(first) +
                "): its area would be counted twice");
  };
  for (std::size_t k = 1; k < n; ++k) check(ord[k - 1], ord[k], 0);
  // The last cell may reach past 180 into the first one a turn later: 170 to 190 overlaps -180 to
  // -170, which counts here as 180 to 190.
  if (lon && n > 1) check(ord[n - 1], ord[0], 360);
}

}  // namespace eqmap
