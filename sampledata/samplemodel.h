#pragma once
// The climate of the sample data: the monthly values and the missing months of every subbox's
// land and ocean series (see sampledata/sampledata.h for what they look like). Values of a subbox
// come from a random stream of their own, the missing months from another, so neither the
// gaps nor the record lengths change the values of the months that are present.

#include <array>
#include <vector>

#include "sampledata/sampledata.h"

namespace eqmap {

// A subbox's place: centre (degrees), the share of its mask cells that are land, whether all
// of them are, and the distance in km from its centre to the nearest land cell (0 on land).
struct SubboxPlace {
  double lat = 0, lon = 0;
  double land_fraction = 0;
  bool all_land = false;
  double dlnd = 0;
};

// Warming relative to the late 20th century at fractional year y, degrees C: flat to 1910,
// rising to 1940, a slight fall to 1975, then 0.019 per year.
double trend_curve(double y);

class SampleModel {
 public:
  static constexpr int kModes = 6;  // large-scale patterns shared by land and ocean

  // REQUIRES places of the 8000 subboxes in subbox order.
  SampleModel(const SampleOptions& o, const std::vector<SubboxPlace>& places);
  // Whether subbox k (0-based) gets a land / an ocean series at all.
  bool has_land_series(int k) const;
  bool has_ocean_series(int k) const;
  // The full series of subbox k over the file's span, the missing value where missing.
  std::vector<float> land(int k) const;
  std::vector<float> ocean(int k) const;

 private:
  // Sum of the large-scale patterns at subbox k in month m of the combined axis.
  double modes(int k, int m) const;
  float store(double v) const;
  SampleOptions o_;
  const std::vector<SubboxPlace>& place_;
  int y0_;                                        // first year of the combined axis of both files
  std::vector<std::array<double, kModes>> coef_;  // per month of the combined axis
  std::vector<std::array<double, kModes>> pattern_;  // per subbox
  std::array<double, 12> cycle_{};                   // seasonal shape, +1 in July
};

}  // namespace eqmap
