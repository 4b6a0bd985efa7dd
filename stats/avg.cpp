#include "stats/avg.h"
#include "stats/series.h"

#include <cstddef>

namespace eqmap {
using series::el;
using series::missing;

namespace {

// The mean of one run of n values from p, step apart from the run before's.
inline float mean_of_run(const float* p, int nrun, float bad, int nleast) {
  float s = 0.0f;  // float running sum: every partial sum is rounded to float
  int m = 0;       // present values in the run
  for (int j = 0; j < nrun; ++j) {
    const float v = p[j];
    if (!missing(v, bad)) {
      s += v;
      ++m;
    }
  }
  return (m >= nleast) ? s / static_cast<float>(m) : bad;
}

}  // namespace

void avg(std::span<const float> x, int step, int nmean, int nrun, float bad, int nleast,
         std::span<float> xmean) {
  if (nmean <= 0) return;
  if (nrun <= 0) {  // no value in any run
    for (int i = 1; i <= nmean; ++i) el(xmean, i) = mean_of_run(nullptr, nrun, bad, nleast);
    return;
  }
  if (nmean == 1) {  // xmean may be x itself: the run is summed before the mean is stored
    el(xmean, 1) = mean_of_run(&el(x, 1), nrun, bad, nleast);
    return;
  }
  const float* base = &el(x, 1);
  auto at = [&](int i) { return base + static_cast<std::ptrdiff_t>(i - 1) * step; };
  if (nrun == 1) {
    // A run of one value: its sum is 0 + v (a -0 becomes +0) and its mean that sum over 1,
    // the sum itself.
    for (int i = 1; i <= nmean; ++i) {
      const float v = *at(i);
      el(xmean, i) = (!missing(v, bad) && nleast <= 1) ? 0.0f + v : bad;
    }
    return;
  }
  // Four runs at a time, each summed in its own order: four chains of additions side by side.
  int i = 1;
  for (; i + 3 <= nmean; i += 4) {
    const float *p0 = at(i), *p1 = at(i + 1), *p2 = at(i + 2), *p3 = at(i + 3);
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    for (int j = 0; j < nrun; ++j) {
      const float v0 = p0[j], v1 = p1[j], v2 = p2[j], v3 = p3[j];
      if (!missing(v0, bad)) s0 += v0, ++m0;
      if (!missing(v1, bad)) s1 += v1, ++m1;
      if (!missing(v2, bad)) s2 += v2, ++m2;
      if (!missing(v3, bad)) s3 += v3, ++m3;
    }
    el(xmean, i) = (m0 >= nleast) ? s0 / static_cast<float>(m0) : bad;
    el(xmean, i + 1) = (m1 >= nleast) ? s1 / static_cast<float>(m1) : bad;
    el(xmean, i + 2) = (m2 >= nleast) ? s2 / static_cast<float>(m2) : bad;
    el(xmean, i + 3) = (m3 >= nleast) ? s3 / static_cast<float>(m3) : bad;
  }
  for (; i <= nmean; ++i) el(xmean, i) = mean_of_run(at(i), nrun, bad, nleast);
}

}  // namespace eqmap
