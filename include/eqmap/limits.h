#pragma once
// The fixed sizes of the map job, published once: every part of the system and every front end
// (the server's limits, the Python package) takes them from here.

namespace eqmap {

// Subboxes of the equal-area grid; every subbox map holds this many values.
inline constexpr int kSubboxes = 8000;

// The largest longitude-latitude grid the regridding takes: its tables have room for this many
// columns and rows, so that it never allocates.
inline constexpr int kMaxIm = 720;
inline constexpr int kMaxJm = 361;

// The longest monthly axis the map job takes (5000 years), so also the most maps of a run and
// the most task lines a request holds; the importer writes no longer series.
inline constexpr int kMaxMonths = 60000;

// The missing value of the files the tools write (header word 7 of a series file), and the one
// the viewer takes for a map file when nothing says otherwise.
inline constexpr int kDefaultMissing = 9999;

}  // namespace eqmap
