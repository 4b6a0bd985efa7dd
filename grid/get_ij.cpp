#include "grid/get_ij.h"

#include <cmath>

namespace eqmap {

SubboxGrid::SubboxGrid() {
  nbefor_[0] = 0;
  float a = -1.0f;  // running sine of the group's south edge, single precision
  for (int g = 1; g <= 8; ++g) {
    int c = g <= 4 ? g : 9 - g;
    float cp = static_cast<float>(c * 0.1);
    for (int k = 1; k <= 10; ++k) {
      int n = 10 * (g - 1) + k;
      nbefor_[n] = nbefor_[n - 1] + 40 * c;
      double s = static_cast<double>(a) + (k - 1) * 0.1 * static_cast<double>(cp);
      // 5729.578125 is 18000 / pi rounded to single precision: the edges are meant to be the
      // nearest hundredths of a degree of asin(s), and no edge lies near a rounding tie.
      lats_[n - 1] = static_cast<int>(std::lround(std::asin(s) * 5729.578125));
    }
    a = a + cp;
  }
  lats_[80] = -lats_[0];
}

int SubboxGrid::get_ij(int lat, int lon) const {
  // Smallest band n with lat <= lats(n), within 1..80.
  int lo = 1, hi = 80;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (lat <= lats_[mid]) hi = mid;
    else lo = mid + 1;
  }
  int n = lo;
  int w = 900 / band_factor(n);
  int k = (lon + 18000) / w + 1;
  return nbefor_[n - 1] + k;
}

double band_edge_sine(int edge) {
  if (edge == 40) return 0.0;
  if (edge > 40) return -band_edge_sine(80 - edge);
  if (edge == 0) return -1.0;
  const int g = (edge - 1) / 10 + 1, k = edge - 10 * (g - 1);
  double s = -1.0;  // S(g)
  for (int h = 1; h < g; ++h) s = s + 0.1 * static_cast<double>(h);
  return static_cast<double>(k) * 0.1 * (0.1 * static_cast<double>(g)) + s;
}

}  // namespace eqmap
