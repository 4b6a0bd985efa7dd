#pragma once
// Summary of one map: how many boxes hold a value, their smallest and largest value and their
// area-weighted mean.

#include <span>
#include <string>

#include "grid/bgrid.h"

namespace eqmap::view {

// count: boxes whose value differs from bad (a NaN counts as a value). min, max: over those
// values, NaNs left out. mean: the mean of those values, each weighted by its box's true area
// on the sphere (the difference of the sines of its row edges times its width: polar rows
// that are lower than the others weigh less), summed in double; a NaN makes it NaN.
// Without values count is 0 and min, max and mean are bad. cover: the share of the globe's
// area (0 to 1) that those boxes cover, their areas over the areas of all boxes.
struct MapStats {
  long count = 0;
  float min = 0, max = 0;
  double mean = 0;
  double cover = 0;
};

// REQUIRES: values.size() == IMB·JMB of grid.
MapStats map_stats(std::span<const float> values, const BGrid& grid, float bad);

// The --info line of record k: "k  title  N boxes  min MIN  max MAX  mean MEAN UNITS", the
// title without its trailing blanks (a control character in it as '?'), the numbers in their
// shortest exact form ("-" for none, and then no units).
std::string info_line(long k, const std::string& title, const MapStats& st,
                      const std::string& units);

}  // namespace eqmap::view
