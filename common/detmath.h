#pragma once
// Sine, cosine and arcsine in plain double arithmetic, for the sample data whose bytes must
// not depend on the machine's maths library: fixed polynomial and series evaluations with no
// fused operations give the same bits everywhere. Accurate to a few units in the last place
// for arguments of moderate size (|x| up to some thousands of radians).

#include <cmath>

namespace eqmap::det {

inline constexpr double kPi = 3.14159265358979323846;

// sin(r), cos(r) for |r| <= pi/4 by their Taylor series to the 17th and 18th power.
inline double sin_kernel(double r) {
  double r2 = r * r, t = r, s = r;
  for (int n = 1; n <= 8; ++n) {
    t = -t * r2 / ((2 * n) * (2 * n + 1));
    s += t;
  }
  return s;
}
inline double cos_kernel(double r) {
  double r2 = r * r, t = 1, s = 1;
  for (int n = 1; n <= 9; ++n) {
    t = -t * r2 / ((2 * n - 1) * (2 * n));
    s += t;
  }
  return s;
}

// x = q pi/2 + r with |r| <= pi/4 (about); pi/2 is split in two parts so that q pi/2 is
// taken off exactly for the q that occur here.
inline double reduce(double x, long long& q) {
  constexpr double kHalfPiHi = 1.5707963267341256;     // 33 significant bits
  constexpr double kHalfPiLo = 6.077100506506192e-11;  // pi/2 - kHalfPiHi
  q = std::llround(x * (2 / kPi));
  double qd = static_cast<double>(q);
  return (x - qd * kHalfPiHi) - qd * kHalfPiLo;
}

inline double sin(double x) {
  long long q;
  double r = reduce(x, q);
  switch (q & 3) {
    case 0: return sin_kernel(r);
    case 1: return cos_kernel(r);
    case 2: return -sin_kernel(r);
    default: return -cos_kernel(r);
  }
}

inline double cos(double x) {
  long long q;
  double r = reduce(x, q);
  switch (q & 3) {
    case 0: return cos_kernel(r);
    case 1: return -sin_kernel(r);
    case 2: return -cos_kernel(r);
    default: return sin_kernel(r);
  }
}

// asin(x) for |x| <= 1 (clamped beyond). Series for |x| <= 0.5, otherwise
// asin(x) = pi/2 - 2 asin(sqrt((1 - x) / 2)); sqrt is correctly rounded everywhere.
inline double asin(double x) {
  double sign = x < 0 ? -1.0 : 1.0;
  double a = x < 0 ? -x : x;
  if (a > 1) a = 1;
  bool big = a > 0.5;
  double y = big ? std::sqrt((1 - a) / 2) : a;
  double y2 = y * y, t = y, s = y;
  for (int n = 0; n < 40; ++n) {
    t = t * y2 * ((2.0 * n + 1) * (2.0 * n + 1)) / ((2.0 * n + 2) * (2.0 * n + 3));
    s += t;
  }
  return sign * (big ? kPi / 2 - 2 * s : s);
}

inline double radians(double deg) { return deg * (kPi / 180); }

}  // namespace eqmap::det
