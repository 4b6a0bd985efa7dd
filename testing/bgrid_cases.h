#pragma once
// Test grids of the B grid, as the run makes them, for the tests of the grid's edges and of
// the listings' box centres.

#include "grid/bgrid.h"

namespace eqmap::bgrid_cases {

// Grids as the run makes them: DIVJB = 180/dlat in single precision.
struct Case {
  int IMB, JMB;
  float OFFIB, dlat;
  BGrid grid() const { return BGrid{IMB, JMB, OFFIB, 180.0f / dlat}; }
};

inline const Case kGrids[] = {
    {360, 180, 0.0f, 1.0f},   // equal rows
    {72, 37, 0.5f, 5.0f},     // polar rows of half height
    {144, 73, -0.3f, 2.5f},   // the same, negative offset
    {100, 50, 0.25f, 3.7f},   // polar rows taller than the others
    {36, 1, 0.0f, 180.0f},    // one row from pole to pole
    {24, 24, 0.0f, 8.0f},     // equal rows, 180/22.5 exactly 8
    {720, 361, 0.25f, 0.5f},  // the largest grid
    {10, 12, 0.0f, 18.0f},    // polar rows of height 0 (DIVJB = JMB - 2)
};

}  // namespace eqmap::bgrid_cases
