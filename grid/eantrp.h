#pragma once
// Regridding of a subbox map (the A grid: the 8000 equal-area subboxes of grid/get_ij.h, in
// subbox order) onto a regular longitude-latitude grid (the B grid). Each B box receives the
// mean of the A values of the subboxes overlapping it, each weighted by its overlap with the
// box times a caller's per-subbox weight; a box of total weight 0 receives SKIP.
//
// Names of the arguments:
//   IMB, JMB  columns and rows of the B grid;
//   OFFIB     west edge of column 1, in B box widths east of the date line (may be fractional
//             or negative);
//   DIVJB     number of B box heights from pole to pole (may be fractional); the interior rows
//             are 180/DIVJB degrees high, the two polar rows share what is left;
//   SKIP      the value of a box without weight;
//   WTA       weight of each subbox (8000, subbox order); A the field (8000, subbox order);
//   B         the result, B(I, J) = element (J - 1)·IMB + I (1-based), columns west to east,
//             rows south to north.
//
// One persistent state, in fixed tables sized for the largest grid, 720 x 361: eantrp0 fills it,
// eantrp and eantrpp only read it. Nothing here allocates. Sums are formed in double precision
// and rounded to single precision once per box.

#include <ostream>
#include <span>

namespace eqmap {

// Setup: checks 1 <= IMB <= 720 and 1 <= JMB <= 361 and precomputes all overlaps.
// Sizes out of range: writes the six-line argument report to err and throws a Stop with
// status kRegridStop (stop code 400); the state is then left without a grid (sizes zero), so
// a later interpolation writes nothing.
// REQUIRES: DIVJB finite; OFFIB within -IMB..IMB (a NaN is outside). The caller refuses other
// values before the call. DIVJB > JMB - 2 makes every interior row edge lie between the poles;
// DIVJB at or below that is still safe: a row that overlaps no band receives SKIP.
void eantrp0(int IMB, int JMB, float OFFIB, float DIVJB, float SKIP, std::ostream& err);

// Interpolation: writes every B(I, J) of the last setup's grid from WTA and A.
// Before any successful setup it writes nothing.
// REQUIRES: WTA.size() >= 8000, A.size() >= 8000, B.size() >= IMB·JMB.
void eantrp(std::span<const float> WTA, std::span<const float> A, std::span<float> B);

// As eantrp, then replaces row 1 and row JMB each by its mean: the unweighted mean of the
// boxes that differ from SKIP (summed in double), or SKIP when there are none; every box of the
// row, SKIP boxes included, receives it. With JMB = 1 the single row is averaged once.
void eantrpp(std::span<const float> WTA, std::span<const float> A, std::span<float> B);

// Test hook: calls fn(ctx, k, t) for every overlap of box (I, J) of the current grid, in the
// order the interpolation sums them (bands south to north, sweep west to east), with k the
// subbox number (1..8000) and t its overlap weight before WTA. Not used by the program.
// REQUIRES: a successful setup; 1 <= I <= IMB, 1 <= J <= JMB.
using OverlapFn = void (*)(void* ctx, int k, double t);
void eantrp_overlaps(int I, int J, OverlapFn fn, void* ctx);

}  // namespace eqmap
