/*
 * Fits two line segments that meet at xbr: one pass over y gathers sums for each side of the
 * break, then a closed formula turns them into both slopes. The slopes start as bad and are
 * replaced together or not at all.
 */
#include "stats/trend2.h"
#include "stats/series.h"

#include <cstddef>

namespace eqmap {
using series::el;
using series::missing;

void trend2(std::span<const float> y, int n, float xbr, float bad, int nleast1, int nleast2,
            float& s1, float& s2) {
  s1 = bad;
  s2 = bad;
  int cnt[2] = {0, 0};       // present values per segment
  double a[2] = {0.0, 0.0};  // double sums per segment: x, x*x, y*x
  double b[2] = {0.0, 0.0};
  double c[2] = {0.0, 0.0};
  double sy = 0.0;  // double sum of all present y
  for (int i = 1; i <= n; ++i) {
    const float v = el(y, i);
    if (missing(v, bad)) continue;
    const float x = static_cast<float>(i) - xbr;  // rounded to float
    const double xd = static_cast<double>(x);
    const double vd = static_cast<double>(v);
    sy += vd;
    const int k = (x > 0.0f) ? 1 : 0;
    ++cnt[k];
    a[k] += xd;
    b[k] += xd * xd;
    c[k] += vd * xd;
  }
  // This also guards the division: an empty segment has zero a and b, which makes every term of d
  // zero.
  if (cnt[0] < nleast1 || cnt[1] < nleast2) return;
  const double nd = static_cast<double>(cnt[0] + cnt[1]);
  const double d = nd * b[0] * b[1] - a[1] * a[1] * b[0] - a[0] * a[0] * b[1];
  const double m1 = a[0] * (a[1] * c[1] - b[1] * sy) + c[0] * (nd * b[1] - a[1] * a[1]);
  const double m2 = a[1] * (a[0] * c[0] - b[0] * sy) + c[1] * (nd * b[0] - a[0] * a[0]);
  s1 = static_cast<float>(m1 / d);
  s2 = static_cast<float>(m2 / d);
}

}  // namespace eqmap
