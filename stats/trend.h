#pragma once
// Trend and standard deviation of a series of period values with missing values.
//
// The series y holds n floats y(1..n) (y(i) is y[i-1]); the index i is the time coordinate,
// one unit per period. A value equal to bad is missing and skipped; any other value, NaN
// included, is present and enters the sums (a present NaN gives a NaN result).
// Both routines write their result, or bad, into y(1) (y[0]) and leave y(2..n) unchanged.
// Neither reports anything.

#include <cstddef>
#include <span>

namespace eqmap {

// trend: the change of the least-squares line over the whole span, i.e. its slope times n - 1.
// Walking i from n down to 1 over the present values: N counts them, Sx = sum i and
// Sxx = sum i*i are exact 64-bit integers, Sy = sum y(i) and Sxy = sum i*y(i) are doubles
// (each product formed in double). The result
//   (n - 1) * (N*Sxy - Sx*Sy) / (N*Sxx - Sx*Sx)
// is evaluated left to right in double, with the exact integer denominator converted to
// double, and rounded once to float.
// y(1) = bad when fewer than nleast values are present, or when the first (smallest) present
// index is greater than ilast.
// n < 1 writes nothing.
// REQUIRES: nleast >= 2; n <= y.size().
void trend(std::span<float> y, int n, float bad, int nleast, int ilast);
// trend() of two series at once, y and z (a land and an ocean series): each result exactly
// what trend() gives it, its sums in the same order; the two chains of additions side by side.
// REQUIRES: as trend() for each; y and z do not overlap.
void trend_pair(std::span<float> y, std::span<float> z, int n, float bad, int nleast, int ilast);

// trend() of count series at once (1 <= count <= kTrendLanes): series k's value i (i = 1..n)
// is y[k][(i - 1) step] (read, not written), and out[k] receives what trend() would write into
// its y(1), its sums in the same order, to the bit. The series are summed two side by side (in
// the two lanes of a vector of doubles), without a branch per value: a missing value adds +0 to the
// double sums, which leaves their bits as they are (they start at +0 and are never -0), and when no
// value of any lane is missing the counts are those of 1..n. REQUIRES: as trend(); y[k] and out do
// not overlap.
constexpr int kTrendLanes = 4;
void trend_lanes(const float* const* y, std::ptrdiff_t step, int count, int n, float bad,
                 int nleast, int ilast, float* out);

// stdv: the sample standard deviation (divisor N - 1) of the present values of y(1..n).
// S = sum y(i) and SS = sum y(i)*y(i) are doubles (each square formed in double), walking i
// from 1 to n; var = (SS - S*S/N) / (N - 1) in double, set to 0 when rounding makes it negative
// (a constant series gives exactly 0, never NaN; a NaN variance stays NaN), and y(1) is
// sqrt(var) rounded to float.
// y(1) = bad when fewer than nleast values are present.
// n < 1 writes nothing.
// REQUIRES: nleast >= 2; n <= y.size().
void stdv(std::span<float> y, int n, float bad, int nleast);

}  // namespace eqmap
