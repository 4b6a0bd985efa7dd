#include "tools/import/overlap.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "grid/get_ij.h"
#include "tools/detmath.h"

namespace eqmap {
namespace {

// Sine of band edge 0..80 (edge l - 1 is the south edge of band l).
double band_sine(int edge) {
  // Group g = 1..4 of the southern half: edges at S(g) + k 0.01 g, S(1) = -1,
  // S(g + 1) = S(g) + 0.1 g, formed as the regridding forms them; the equator is 0 exactly and
  // the north mirrors the south.
  if (edge == 40) return 0.0;
  if (edge > 40) return -band_sine(80 - edge);
  if (edge == 0) return -1.0;
  const int g = (edge - 1) / 10 + 1, k = edge - 10 * (g - 1);
  double s = -1.0;
  for (int h = 1; h < g; ++h) s = s + 0.1 * static_cast<double>(h);
  return static_cast<double>(k) * 0.1 * (0.1 * static_cast<double>(g)) + s;
}

// sin(lat) of a latitude in degrees, the same bits on every machine (tools/detmath.h).
double sine_of_lat(double lat) {
  if (lat >= 90) return 1.0;
  if (lat <= -90) return -1.0;
  return det::sin(det::radians(lat));
}

}  // namespace

Overlaps::Overlaps(const AxisEdges& lat, const AxisEdges& lon, std::span<const double> factor) {
  const SubboxGrid grid;
  double sine[81];
  for (int e = 0; e <= 80; ++e) sine[e] = band_sine(e);
  area_.resize(8000);
  for (int l = 1; l <= 80; ++l) {
    const int c = band_factor(l);
    for (int k = 1; k <= 40 * c; ++k)
      area_[static_cast<std::size_t>(grid.nbefor()[l - 1] + k - 1)] = (sine[l] - sine[l - 1]) * (9.0 / c);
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
  std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return lat.lo[a] < lat.lo[b]; });
  std::stable_sort(cols.begin(), cols.end(), [&](std::size_t a, std::size_t b) { return west[a] < west[b]; });

  std::vector<std::vector<CellShare>> lists(8000);
  for (std::size_t j : rows) {
    const double s0 = sine_of_lat(lat.lo[j]), s1 = sine_of_lat(lat.hi[j]);
    for (int l = 1; l <= 80; ++l) {
      const double h = std::min(s1, sine[l]) - std::max(s0, sine[l - 1]);
      if (!(h > 0)) continue;
      const int c = band_factor(l), n = 40 * c;
      const double w = 9.0 / c;
      const int before = grid.nbefor()[l - 1];
      for (std::size_t i : cols) {
        const std::size_t cell = j * nlon + i;
        const double f = factor.empty() ? 1.0 : factor[cell];
        if (!(f > 0)) continue;
        // The cell's longitudes in one or two pieces within -180..180.
        const double pieces[2][2] = {{west[i], std::min(east[i], 180.0)}, {-180.0, east[i] - 360.0}};
        for (int p = 0; p < (east[i] > 180.0 ? 2 : 1); ++p) {
          const double a = pieces[p][0], b = pieces[p][1];
          const int k1 = std::max(0, static_cast<int>(std::floor((a + 180.0) / w)));
          const int k2 = std::min(n - 1, static_cast<int>(std::ceil((b + 180.0) / w)) - 1);
          for (int k = k1; k <= k2; ++k) {
            const double sw = -180.0 + k * w, se = -180.0 + (k + 1) * w;
            const double ov = std::min(b, se) - std::max(a, sw);
            if (ov > 0)
              lists[static_cast<std::size_t>(before + k)].push_back(
                  {static_cast<std::uint32_t>(cell), h * ov * f});
          }
        }
      }
    }
  }
  start_.assign(8001, 0);
  for (std::size_t k = 0; k < 8000; ++k) start_[k + 1] = start_[k] + lists[k].size();
  items_.reserve(start_[8000]);
  for (auto& v : lists) items_.insert(items_.end(), v.begin(), v.end());
}

void Overlaps::rows(int k1, int k2, std::uint32_t nlon, std::uint32_t& j0, std::uint32_t& j1) const {
  j0 = UINT32_MAX;
  j1 = 0;
  for (std::size_t t = start_[k1 - 1]; t < start_[k2]; ++t) {
    const std::uint32_t j = items_[t].cell / nlon;
    j0 = std::min(j0, j);
    j1 = std::max(j1, j);
  }
  if (j0 > j1) {
    j0 = 1;
    j1 = 0;
  }
}

}  // namespace eqmap
