#include "stats/avg.h"
#include "stats/series.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace eqmap {
using series::el;
using series::kept;
using series::missing;

namespace {

// Four floats, and four 32-bit integers, as one register (the compiler's vectors: SSE2 on
// x86-64, the vector facility or pairs of scalars elsewhere).
typedef float V4f __attribute__((vector_size(16)));
typedef std::int32_t V4i __attribute__((vector_size(16)));

// The mean of one run of n values from p, step apart from the run before's.
inline float mean_of_run(const float* p, int nrun, float bad, int nleast) {
  float s = 0.0f;  // float running sum: every partial sum is rounded to float
  int m = 0;       // present values in the run
  for (int j = 0; j < nrun; ++j) s += kept(p[j], bad, m);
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
    // the sum itself; chosen without a branch (bit masks), four at a time.
    if (nleast > 1) {
      for (int i = 1; i <= nmean; ++i) el(xmean, i) = bad;
      return;
    }
    const V4f vbad = {bad, bad, bad, bad}, zero = {0, 0, 0, 0};
    int i = 1;
    for (; i + 3 <= nmean; i += 4) {
      const V4f v = {*at(i), *at(i + 1), *at(i + 2), *at(i + 3)};
      const V4i keep = v != vbad;
      const V4i m =
          (reinterpret_cast<V4i>(zero + v) & keep) | (reinterpret_cast<V4i>(vbad) & ~keep);
      for (int l = 0; l < 4; ++l) el(xmean, i + l) = reinterpret_cast<V4f>(m)[l];
    }
    for (; i <= nmean; ++i) {
      const float v = *at(i);
      el(xmean, i) = missing(v, bad) ? bad : 0.0f + v;
    }
    return;
  }
  // Four runs at a time as the four lanes of a vector, each lane summed in its run's own order
  // (a lane's addition rounds as a single addition does), eight as two vectors, so that two
  // chains of additions go side by side; kept() lane by lane.
  const V4f vbad = {bad, bad, bad, bad};
  auto mean_of = [&](V4f sum, V4i count, int first) {
    // The four quotients at once, each that of its lane (a lane without a value divides by 0
    // and is not kept).
    const V4f mean = sum / __builtin_convertvector(count, V4f);
    for (int l = 0; l < 4; ++l) el(xmean, first + l) = count[l] >= nleast ? mean[l] : bad;
  };
  // Value j of run l into lane l: four values of each run at once, from four loads of
  // consecutive floats turned into four vectors of one value of each run (a 4 x 4 transpose),
  // and one at a time for the last values of the runs.
  auto add = [&](V4f v, V4f& s, V4i& m) {
    const V4i keep = v != vbad;  // -1: present
    s += reinterpret_cast<V4f>(reinterpret_cast<V4i>(v) & keep);
    m -= keep;
  };
  auto runs4 = [&](const float* const* p, int j, V4f& s, V4i& m) {
    V4f a, b, c, d;
    std::memcpy(&a, p[0] + j, sizeof a);
    std::memcpy(&b, p[1] + j, sizeof b);
    std::memcpy(&c, p[2] + j, sizeof c);
    std::memcpy(&d, p[3] + j, sizeof d);
    const V4f ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const V4f ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const V4f cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const V4f cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    add(__builtin_shufflevector(ab0, cd0, 0, 1, 4, 5), s, m);
    add(__builtin_shufflevector(ab0, cd0, 2, 3, 6, 7), s, m);
    add(__builtin_shufflevector(ab1, cd1, 0, 1, 4, 5), s, m);
    add(__builtin_shufflevector(ab1, cd1, 2, 3, 6, 7), s, m);
  };
  auto one4 = [&](const float* const* p, int j, V4f& s, V4i& m) {
    add(V4f{p[0][j], p[1][j], p[2][j], p[3][j]}, s, m);
  };
  int i = 1;
  for (; i + 7 <= nmean; i += 8) {
    const float* p[8];
    for (int l = 0; l < 8; ++l) p[l] = at(i + l);
    V4f s0 = {0, 0, 0, 0}, s1 = s0;
    V4i m0 = {0, 0, 0, 0}, m1 = m0;
    int j = 0;
    for (; j + 4 <= nrun; j += 4) {
      runs4(p, j, s0, m0);
      runs4(p + 4, j, s1, m1);
    }
    for (; j < nrun; ++j) {
      one4(p, j, s0, m0);
      one4(p + 4, j, s1, m1);
    }
    mean_of(s0, m0, i);
    mean_of(s1, m1, i + 4);
  }
  for (; i + 3 <= nmean; i += 4) {
    const float* p[4] = {at(i), at(i + 1), at(i + 2), at(i + 3)};
    V4f s0 = {0, 0, 0, 0};
    V4i m0 = {0, 0, 0, 0};
    int j = 0;
    for (; j + 4 <= nrun; j += 4) runs4(p, j, s0, m0);
    for (; j < nrun; ++j) one4(p, j, s0, m0);
    mean_of(s0, m0, i);
  }
  for (; i <= nmean; ++i) el(xmean, i) = mean_of_run(at(i), nrun, bad, nleast);
}

}  // namespace eqmap
