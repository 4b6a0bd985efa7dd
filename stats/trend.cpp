#include "stats/trend.h"
#include "stats/series.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace eqmap {
using series::el;
using series::missing;

namespace {

// The sums of trend() over one series, taken a value at a time, i from n down to 1: N counts
// the present values, Sx = sum i and Sxx = sum i*i are exact 64-bit integers, Sy = sum y(i) and
// Sxy = sum i*y(i) doubles (each product formed in double); first is the smallest present i.
struct TrendSums {
  int cnt = 0;
  std::int64_t sx = 0, sxx = 0;
  double sy = 0.0, sxy = 0.0;
  int first = 0;
  void add(int i, float v, float bad) {
    if (missing(v, bad)) return;
    ++cnt;
    sx += i;
    sxx += static_cast<std::int64_t>(i) * i;
    sy += static_cast<double>(v);
    sxy += static_cast<double>(i) * static_cast<double>(v);
    first = i;
  }
  float result(int n, float bad, int nleast, int ilast) const {
    if (cnt < nleast || first > ilast) return bad;
    const std::int64_t den = cnt * sxx - sx * sx;  // exact: formed before any conversion
    const double t = static_cast<double>(n - 1) *
                     (static_cast<double>(cnt) * sxy - static_cast<double>(sx) * sy) /
                     static_cast<double>(den);
    return static_cast<float>(t);
  }
};

}  // namespace

void trend(std::span<float> y, int n, float bad, int nleast, int ilast) {
  if (n < 1) return;
  TrendSums a;
  for (int i = n; i >= 1; --i) a.add(i, el(y, i), bad);
  el(y, 1) = a.result(n, bad, nleast, ilast);
}

void trend_pair(std::span<float> y, std::span<float> z, int n, float bad, int nleast, int ilast) {
  if (n < 1) return;
  TrendSums a, b;
  for (int i = n; i >= 1; --i) {
    a.add(i, el(y, i), bad);
    b.add(i, el(z, i), bad);
  }
  el(y, 1) = a.result(n, bad, nleast, ilast);
  el(z, 1) = b.result(n, bad, nleast, ilast);
}

void stdv(std::span<float> y, int n, float bad, int nleast) {
  if (n < 1) return;
  int cnt = 0;     // N: present values
  double s = 0.0;  // double sums of y(i) and y(i)*y(i)
  double ss = 0.0;
  for (int i = 1; i <= n; ++i) {
    const float v = el(y, i);
    if (missing(v, bad)) continue;
    ++cnt;
    s += static_cast<double>(v);
    ss += static_cast<double>(v) * static_cast<double>(v);
  }
  el(y, 1) = bad;
  if (cnt < nleast) return;
  const double nd = static_cast<double>(cnt);
  double var = (ss - s * s / nd) / (nd - 1.0);
  // For a (near-)constant series the difference can round below zero; its square root would
  // be NaN. NaN < 0 is false, so a NaN from the data still comes through.
  if (var < 0.0) var = 0.0;
  el(y, 1) = static_cast<float>(std::sqrt(var));
}

}  // namespace eqmap
