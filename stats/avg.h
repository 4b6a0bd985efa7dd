#pragma once
// Period means of a series with missing values.

#include <span>

namespace eqmap {

// avg: means of nmean runs of nrun values each. Counting from 1, value j of run i
// (i = 1..nmean, j = 1..nrun) is element (i-1)*step + j of x, so x starts at the first value of
// run 1 (0-based: x[(i-1)*step + j-1]). Runs may overlap or leave gaps.
// A value equal to bad is missing and skipped; any other value, NaN included, is present (a
// present NaN makes its run's mean NaN).
// Precision: the running sum is a float, rounded after every addition, in order j = 1..nrun;
// the mean is that sum divided by the float count, in single precision.
// xmean(i) (element i-1) is the mean of run i, or bad when fewer than nleast values of the run
// are present. nmean <= 0 writes nothing.
// REQUIRES: nleast >= 1; every element read lies inside x; xmean.size() >= nmean.
// Aliasing: xmean may be x itself when nmean == 1 (the run is summed completely before the
// mean is stored). Otherwise xmean must not overlap x.
void avg(std::span<const float> x, int step, int nmean, int nrun, float bad, int nleast,
         std::span<float> xmean);

}  // namespace eqmap
