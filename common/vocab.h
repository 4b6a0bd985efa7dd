#pragma once
// Words every part of the map job and its tools shares: the missing-value test, and the fixed
// sizes of the public API (eqmap/limits.h: the subbox grid, the longest monthly axis, the
// largest output grid, the default missing value).

#include "eqmap/limits.h"

namespace eqmap {

// A datum is missing exactly when it equals the run's missing value bad. A not-a-number never
// equals bad, so it counts as present and flows into sums as a not-a-number.
inline bool missing(float v, float bad) { return v == bad; }

}  // namespace eqmap
