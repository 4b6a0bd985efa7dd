#include "import/overlap.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/detmath.h"
#include "grid/get_ij.h"

namespace eqmap {
namespace {

// sin(lat) of a latitude in degrees, the same bits on every machine (common/detmath.h).
double sine_of_lat(double lat) {
  if (lat >= 90) return 1.0;
  if (lat <= -90) return -1.0;
  return det::sin(det::radians(lat));
}

}  // namespace

Overlaps::Overlaps(const AxisEdges& lat, const AxisEdges& lon, std::span<const double> factor)
    : factor_(factor), nlon_(lon.size()) {
  const SubboxGrid grid;
  double sine[81];
  for (int e = 0; e <= 80; ++e) sine[e] = band_edge_sine(e);
  area_.resize(8000);
  place_.resize(8000);
  for (int l = 1; l <= 80; ++l) {
    const int c = band_factor(l);
    for (int k = 1; k <= 40 * c; ++k) {
      const auto n = static_cast<std::size_t>(grid.nbefor()[l - 1] + k - 1);
      area_[n] = (sine[l] - sine[l - 1]) * (9.0 / c);
      place_[n] = {l, c, k - 1};
    }
  }

  const std::size_t nlat = lat.size(), nlon = lon.size();
  std::vector<std::size_t> rows(nlat), cols(nlon);
  std::iota(rows.begin(), rows.end(), 0);
  std::iota(cols.begin(), cols.end(), 0);
  // Cell longitudes moved by whole turns so that the west edge lies in -180..180.
  std::vector<double> west(nlon), east(nlon);
  for (std::size_t i = 0; i < nlon; ++i) {
    const double shift = 360.0 * std::floor((lon.lo[i] + 180.0) / 360.0);
    west[i] = lon.lo[i] - shift;
    east[i] = lon.hi[i] - shift;
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [&](std::size_t a, std::size_t b) { return lat.lo[a] < lat.lo[b]; });
  std::stable_sort(cols.begin(), cols.end(),
                   [&](std::size_t a, std::size_t b) { return west[a] < west[b]; });

  // Per band, the rows that share its height, south to north: counted, then placed.
  std::vector<double> s0(nlat), s1(nlat);
  for (std::size_t j = 0; j < nlat; ++j) {
    s0[j] = sine_of_lat(lat.lo[j]);
    s1[j] = sine_of_lat(lat.hi[j]);
  }
  // The bands l with sine[l - 1] < s1 and sine[l] > s0: the first from a search, then on.
  auto bands = [&](std::size_t j, auto&& f) {
    int l = static_cast<int>(std::upper_bound(sine + 1, sine + 81, s0[j]) - sine);
    for (; l <= 80 && sine[l - 1] < s1[j]; ++l) {
      const double h = std::min(s1[j], sine[l]) - std::max(s0[j], sine[l - 1]);
      if (h > 0) f(l, h);
    }
  };
  row_start_.assign(81, 0);
  for (std::size_t j : rows)
    bands(j, [&](int l, double) { ++row_start_[static_cast<std::size_t>(l)]; });
  for (std::size_t l = 1; l <= 80; ++l) row_start_[l] += row_start_[l - 1];
  rows_.resize(row_start_[80]);
  {
    std::vector<std::size_t> at(row_start_.begin(), row_start_.end() - 1);
    for (std::size_t j : rows)
      bands(j, [&](int l, double h) {
        rows_[at[static_cast<std::size_t>(l - 1)]++] = {static_cast<std::uint32_t>(j), h};
      });
  }

  // Per layout, per subbox column, the pieces of the columns that share its width, from the
  // date line eastward.
  for (int c = 1; c <= 4; ++c) {
    const int n = 40 * c;
    const double w = 9.0 / c;
    auto pieces = [&](auto&& f) {
      for (std::size_t i : cols) {
        // The cell's longitudes in one or two pieces within -180..180.
        const double piece[2][2] = {{west[i], std::min(east[i], 180.0)}, {-180.0, east[i] - 360.0}};
        for (int p = 0; p < (east[i] > 180.0 ? 2 : 1); ++p) {
          const double a = piece[p][0], b = piece[p][1];
          const int k1 = std::max(0, static_cast<int>(std::floor((a + 180.0) / w)));
          const int k2 = std::min(n - 1, static_cast<int>(std::ceil((b + 180.0) / w)) - 1);
          for (int k = k1; k <= k2; ++k) {
            const double sw = -180.0 + k * w, se = -180.0 + (k + 1) * w;
            const double ov = std::min(b, se) - std::max(a, sw);
            if (ov > 0) f(k, static_cast<std::uint32_t>(i), ov);
          }
        }
      }
    };
    std::vector<std::size_t>& start = col_start_[c - 1];
    start.assign(static_cast<std::size_t>(n) + 1, 0);
    pieces([&](int k, std::uint32_t, double) { ++start[static_cast<std::size_t>(k) + 1]; });
    for (std::size_t k = 1; k <= static_cast<std::size_t>(n); ++k) start[k] += start[k - 1];
    cols_[c - 1].resize(start.back());
    std::vector<std::size_t> at(start.begin(), start.end() - 1);
    pieces([&](int k, std::uint32_t i, double ov) {
      cols_[c - 1][at[static_cast<std::size_t>(k)]++] = {i, ov};
    });
  }
}

std::vector<CellShare> Overlaps::of(int k) const {
  std::vector<CellShare> v;
  each(k, [&](std::uint32_t cell, double w) { v.push_back({cell, w}); });
  return v;
}

void Overlaps::rows(int k1, int k2, std::uint32_t nlon, std::uint32_t& j0,
                    std::uint32_t& j1) const {
  (void)nlon;
  j0 = UINT32_MAX;
  j1 = 0;
  // Band by band: the rows of a band hold cells of its subboxes when some subbox of the range
  // in it has cells in its longitudes.
  for (int k = k1; k <= k2;) {
    const Place& p = place_[static_cast<std::size_t>(k - 1)];
    const int last = std::min(k2, k - p.column + 40 * p.layout - 1);  // the band's last in range
    const std::size_t c = static_cast<std::size_t>(p.layout - 1);
    const bool cells = col_start_[c][static_cast<std::size_t>(p.column)] !=
                       col_start_[c][static_cast<std::size_t>(p.column + last - k) + 1];
    if (cells)
      for (std::size_t r = row_start_[static_cast<std::size_t>(p.band - 1)];
           r < row_start_[static_cast<std::size_t>(p.band)]; ++r) {
        j0 = std::min(j0, rows_[r].j);
        j1 = std::max(j1, rows_[r].j);
      }
    k = last + 1;
  }
  if (j0 > j1) {
    j0 = 1;
    j1 = 0;
  }
}

}  // namespace eqmap
