#pragma once
// Colours of the map pictures. Anomalies, trends and broken trends are drawn on a diverging
// scale (blues below zero, white at zero, reds above) over -range..range; standard deviations,
// which are never negative, on a sequential one (pale yellow at zero to dark red) over
// 0..range. Values beyond the range take the colour of its end. Missing boxes, and values that
// are not a number, are grey.

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "mapview/mapset.h"

namespace eqmap::view {

enum class Scale { kDiverging, kSequential };

struct Rgb {
  unsigned char r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

constexpr Rgb kMissingColour{160, 160, 160};

// The scale of a statistic (kNone, maps without settings: diverging).
Scale scale_of(Statistic s);

// The colour of v: the scale's anchor colours at eleven (diverging) or five (sequential)
// evenly spaced values of its range, linearly interpolated between them and rounded to 8 bits.
// REQUIRES: range > 0.
Rgb colour(Scale s, double v, double range);

// The smallest of 1, 2, 2.5 and 5 times a power of ten that is at least x, where x within a
// millionth of such a number counts as that number (the values are single precision).
// REQUIRES: x > 0.
double nice_ceil(double x);

// The range chosen from the data: the 98th percentile of the magnitudes of the values (the
// smallest magnitude that at least 98 % of the values do not exceed), rounded up by nice_ceil,
// but never beyond the largest float (so that its labels stay finite); 1 when there is no
// value other than 0. Missing values, NaNs and infinities are left out.
double auto_range(std::span<const float> values, float bad);

// The same range over the values of many maps, without holding them: add() each map's values,
// then result() is auto_range of all of them together.
class RangeCounter {
 public:
  explicit RangeCounter(float bad) : bad_(bad) {}
  void add(std::span<const float> values);
  double result() const;

 private:
  float bad_;
  long zeros_ = 0, count_ = 0;
  std::map<double, long> at_most_;  // nice_ceil of a magnitude, and how many values have it
};

// The default colour range of every map of set (ranges[k] for map k): the maps of one statistic
// and unit (units: the series' unit) share the range of all their values together, so that the
// pictures of a series, or of the maps of a run, compare. read(k, values) gives map k's values.
std::vector<double> colour_ranges(
    const MapSetInfo& set, const std::string& units,
    const std::function<void(std::size_t, std::vector<float>&)>& read);

// Labelled values of the colour bar: -range, -range/2, 0, range/2, range (diverging) or
// 0, range/4, range/2, 3·range/4, range (sequential).
std::vector<double> bar_ticks(Scale s, double range);

}  // namespace eqmap::view
