#pragma once
// Words every part of the map job shares: the missing-value test, the size of the subbox grid
// and the largest output grid.

namespace eqmap {

// A datum is missing exactly when it equals the run's missing value bad. A not-a-number never
// equals bad, so it counts as present and flows into sums as a not-a-number.
inline bool missing(float v, float bad) { return v == bad; }

// Subboxes of the equal-area grid; every subbox map holds this many values.
constexpr int kSubboxes = 8000;

// The largest longitude-latitude grid the regridding takes: its tables have room for this
// many columns and rows, so that it never allocates.
constexpr int kMaxIm = 720;
constexpr int kMaxJm = 361;

}  // namespace eqmap
