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

namespace {

// Two doubles and two 64-bit integers as one vector of the compiler's (an SSE2 register on
// x86-64; the vector facility or scalars elsewhere). Each lane's arithmetic is that of a
// scalar double, to the bit.
typedef double V2d __attribute__((vector_size(16)));
typedef std::int64_t V2l __attribute__((vector_size(16)));

// The sums of trend() over kTrendLanes series, a lane each: sy and sxy, and the count and the
// integer sums cnt, sx, sxx and first (whole numbers below 2^53, exact as doubles).
struct LaneSums {
  double sy[kTrendLanes], sxy[kTrendLanes], cnt[kTrendLanes], sx[kTrendLanes], sxx[kTrendLanes],
      first[kTrendLanes];
  bool all[kTrendLanes];  // every value of the lane present: the counts are those of 1..n
};

// The sums of two series, a and b, value i at [(i - 1) step], into lanes at and at + 1 of out.
// A missing value adds +0 to sy and sxy, which leaves their bits as they are (they start at +0
// and are never -0), and is not counted (masks of all ones or all zeros): no branch per value.
// When neither series misses a value, only sy and sxy are formed.
void pair_sums(const float* a, const float* b, std::ptrdiff_t step, int n, float bad, LaneSums& out,
               int at) {
  auto load = [&](int i) {  // value i of the two, each float converted exactly
    const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i - 1) * step;
    return V2d{a[k], b[k]};
  };
  auto mask = [](V2d v, V2l keep) {
    return reinterpret_cast<V2d>(reinterpret_cast<V2l>(v) & keep);
  };
  const double dbad = bad;
  const V2d vbad = {dbad, dbad}, zero = {0, 0};
  // A value is present when it differs from bad, as a double as much as a float (a NaN
  // differs).
  V2l none = {0, 0};  // all ones in a lane where some value is missing
  for (int i = n; i >= 1; --i) none |= load(i) == vbad;
  const bool all = (none[0] | none[1]) == 0;
  V2d sy = zero, sxy = zero;
  if (all) {
    for (int i = n; i >= 1; --i) {
      const V2d v = load(i), vi = {static_cast<double>(i), static_cast<double>(i)};
      sy += v;
      sxy += vi * v;
    }
  } else {
    V2d cnt = zero, sx = zero, sxx = zero, first = zero;
    const V2d one = {1, 1};
    for (int i = n; i >= 1; --i) {
      const V2d v = load(i), vi = {static_cast<double>(i), static_cast<double>(i)};
      const V2l keep = v != vbad;  // all ones: present
      const V2d kv = mask(v, keep), ki = mask(vi, keep);
      sy += kv;
      sxy += vi * kv;
      cnt += mask(one, keep);
      sx += ki;
      sxx += ki * vi;
      first = ki + mask(first, ~keep);  // one of the two is +0
    }
    for (int k = 0; k < 2; ++k) {
      out.cnt[at + k] = cnt[k];
      out.sx[at + k] = sx[k];
      out.sxx[at + k] = sxx[k];
      out.first[at + k] = first[k];
    }
  }
  for (int k = 0; k < 2; ++k) {
    out.sy[at + k] = sy[k];
    out.sxy[at + k] = sxy[k];
    out.all[at + k] = all;
  }
}

}  // namespace

void trend_lanes(const float* const* y, std::ptrdiff_t step, int count, int n, float bad,
                 int nleast, int ilast, float* out) {
  if (n < 1) return;
  // Two series at a time (a lane beyond count repeats series 0; its result is not kept).
  LaneSums s;
  for (int k = 0; k < count; k += 2)
    pair_sums(y[k], y[k + 1 < count ? k + 1 : 0], step, n, bad, s, k);
  const std::int64_t ln = n;
  for (int k = 0; k < count; ++k) {
    TrendSums t;
    if (s.all[k]) {  // the counts and integer sums of 1..n
      t.cnt = n;
      t.sx = ln * (ln + 1) / 2;
      t.sxx = ln * (ln + 1) * (2 * ln + 1) / 6;
      t.first = 1;
    } else {
      t.cnt = static_cast<int>(s.cnt[k]);
      t.sx = static_cast<std::int64_t>(s.sx[k]);
      t.sxx = static_cast<std::int64_t>(s.sxx[k]);
      t.first = static_cast<int>(s.first[k]);
    }
    t.sy = s.sy[k];
    t.sxy = s.sxy[k];
    out[k] = t.result(n, bad, nleast, ilast);
  }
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
