#pragma once
// What the statistics share: the missing-value test (common/vocab.h) and 1-based element
// access.

#include <cassert>
#include <cstddef>

#include "common/vocab.h"

namespace eqmap::series {

using eqmap::kept;
using eqmap::missing;

// Element k of v, k counted from 1.
template <class V>
auto& el(V& v, int k) {
  assert(k >= 1 && static_cast<std::size_t>(k) <= v.size());
  return v[static_cast<std::size_t>(k - 1)];
}

}  // namespace eqmap::series
