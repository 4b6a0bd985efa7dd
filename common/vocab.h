#pragma once
// Words every part of the map job and its tools shares: the missing-value test, and the fixed
// sizes of the public API (eqmap/limits.h: the subbox grid, the longest monthly axis, the
// largest output grid, the default missing value).

#include "eqmap/limits.h"

#include <bit>
#include <cstdint>

namespace eqmap {

// A datum is missing exactly when it equals the run's missing value bad. A not-a-number never
// equals bad, so it counts as present and flows into sums as a not-a-number.
inline bool missing(float v, float bad) { return v == bad; }

// A sum of present values without a branch per value: kept(v) is v when v is present and +0
// when it is missing, and m counts the present ones. A float sum that starts at +0 is never
// -0 (x + y is -0 only when both are -0), and adding +0 to a sum that is not -0 leaves its bits
// as they are (a NaN stays the same NaN), so s += kept(v, bad, m) forms the very sum and count
// of `if (!missing(v, bad)) s += v, ++m`; whether a value is missing follows no pattern that a
// branch could foresee.
inline float kept(float v, float bad, int& m) {
  const std::uint32_t keep = 0u - static_cast<std::uint32_t>(!missing(v, bad));
  m += static_cast<int>(keep & 1u);
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) & keep);
}

}  // namespace eqmap
