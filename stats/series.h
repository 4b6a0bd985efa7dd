#pragma once
// What the statistics share: the missing-value test and 1-based element access.

#include <cassert>
#include <cstddef>

namespace eqmap::series {

// A datum is missing exactly when it equals bad; NaN never does, so it counts as present.
inline bool missing(float v, float bad) { return v == bad; }

// Element k of v, k counted from 1.
template <class V>
auto& el(V& v, int k) {
  assert(k >= 1 && static_cast<std::size_t>(k) <= v.size());
  return v[static_cast<std::size_t>(k - 1)];
}

}  // namespace eqmap::series
