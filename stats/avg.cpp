#include "stats/avg.h"
#include "stats/series.h"

#include <cstddef>

namespace eqmap {
using series::el;
using series::missing;

void avg(std::span<const float> x, int step, int nmean, int nrun, float bad, int nleast,
         std::span<float> xmean) {
  for (int i = 1; i <= nmean; ++i) {
    float s = 0.0f;  // float running sum: every partial sum is rounded to float
    int m = 0;       // present values in run i
    for (int j = 1; j <= nrun; ++j) {
      const float v = el(x, (i - 1) * step + j);
      if (!missing(v, bad)) {
        s += v;
        ++m;
      }
    }
    // Stored only now, so that xmean may be x itself for a single run.
    el(xmean, i) = (m >= nleast) ? s / static_cast<float>(m) : bad;
  }
}

}  // namespace eqmap
