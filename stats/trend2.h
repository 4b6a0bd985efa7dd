#pragma once
// Broken trend: a two-segment line fitted to a series of period values with missing values.

#include <span>

namespace eqmap {

// trend2: least-squares fit of y(i) ~ c + s1*min(x, 0) + s2*max(x, 0), x = i - xbr, to the
// present values of y(1..n) (y(i) is y[i-1]). The two segments meet at the break, so the line
// is continuous there. Index i belongs to the first segment when x <= 0 and to the second
// when x > 0 (an integer xbr puts index xbr in the first segment).
// s1, s2: slopes per period before and after the break; not scaled to the span.
// A value equal to bad is missing and skipped; any other value, NaN included, is present.
// Precision: x is rounded to float; the sums per segment (count, A = sum x, B = sum x*x,
// C = sum y*x) and Sy = sum y are doubles, each product formed in double from the float
// operands. The normal equations are solved by Cramer's rule in double, left to right:
//   D  = N*B1*B2 - A2*A2*B1 - A1*A1*B2
//   M1 = A1*(A2*C2 - B2*Sy) + C1*(N*B2 - A2*A2)
//   M2 = A2*(A1*C1 - B1*Sy) + C2*(N*B1 - A1*A1)
// and s1 = M1/D, s2 = M2/D, each rounded to float.
// Both slopes are bad when the first segment holds fewer than nleast1 present values or the
// second fewer than nleast2 (so both are bad when xbr >= n: the second segment is empty).
// REQUIRES: nleast1 >= 2, nleast2 >= 2 (keeps D from being 0); 0 <= n <= y.size().
// y is only read; s1 and s2 may not refer into y.
void trend2(std::span<const float> y, int n, float xbr, float bad, int nleast1, int nleast2,
            float& s1, float& s2);

}  // namespace eqmap
