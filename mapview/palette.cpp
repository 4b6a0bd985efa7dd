#include "mapview/palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/vocab.h"
#include "mapview/describe.h"

namespace eqmap::view {
namespace {

struct Anchor {
  double r, g, b;
};

constexpr Anchor kDiverging[11] = {
    {0.020, 0.188, 0.380}, {0.129, 0.400, 0.675}, {0.263, 0.576, 0.765}, {0.573, 0.773, 0.871},
    {0.820, 0.898, 0.941}, {0.969, 0.969, 0.969}, {0.992, 0.859, 0.780}, {0.957, 0.647, 0.510},
    {0.839, 0.376, 0.302}, {0.698, 0.094, 0.169}, {0.404, 0.000, 0.122}};

constexpr Anchor kSequential[5] = {{1.000, 1.000, 0.800},
                                   {0.996, 0.851, 0.463},
                                   {0.992, 0.553, 0.235},
                                   {0.890, 0.102, 0.110},
                                   {0.502, 0.000, 0.149}};

unsigned char to8(double x) {
  return static_cast<unsigned char>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0));
}

template <std::size_t N>
Rgb along(const Anchor (&a)[N], double t) {  // t in 0..1
  const double p = std::clamp(t, 0.0, 1.0) * static_cast<double>(N - 1);
  const auto i = std::min(static_cast<std::size_t>(p), N - 2);
  const double f = p - static_cast<double>(i);
  const Anchor& lo = a[i];
  const Anchor& hi = a[i + 1];
  return {to8(lo.r + (hi.r - lo.r) * f), to8(lo.g + (hi.g - lo.g) * f),
          to8(lo.b + (hi.b - lo.b) * f)};
}

}  // namespace

Scale scale_of(Statistic s) {
  return s == Statistic::kStDev ? Scale::kSequential : Scale::kDiverging;
}

Rgb colour(Scale s, double v, double range) {
  if (std::isnan(v)) return kMissingColour;
  if (s == Scale::kSequential) return along(kSequential, v / range);
  return along(kDiverging, (v / range + 1.0) / 2.0);
}

double nice_ceil(double x) {
  const double p = std::pow(10.0, std::floor(std::log10(x)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    // The allowance keeps an x that is a nice number in single precision already (0.2f is
    // 0.200000003) from moving up to the next one.
    if (m * p >= x * (1 - 1e-6)) return m * p;
  }
  return 10 * p;  // not reached: 10·p >= x
}

double auto_range(std::span<const float> values, float bad) {
  RangeCounter r(bad);
  r.add(values);
  return r.result();
}

// nice_ceil is non-decreasing, so the rounded 98th percentile of the magnitudes is the smallest
// rounded magnitude that at least 98 % of the values do not exceed once rounded: counting the
// values by their rounded magnitude finds it exactly.
void RangeCounter::add(std::span<const float> values) {
  for (float v : values) {
    if (missing(v, bad_) || !std::isfinite(v)) continue;
    ++count_;
    const double m = std::fabs(static_cast<double>(v));
    if (m > 0) ++at_most_[nice_ceil(m)];
    else ++zeros_;
  }
}

double RangeCounter::result() const {
  if (count_ == 0) return 1.0;
  const auto rank = static_cast<long>(std::ceil(0.98 * static_cast<double>(count_)));
  long seen = zeros_;
  if (seen >= rank) return 1.0;
  for (const auto& [nice, n] : at_most_) {
    seen += n;
    // A range beyond single precision (a 98th percentile near the float maximum, rounded up)
    // would label the colour bar with infinities: the largest float, at least it, is used.
    if (seen >= rank) return std::min(nice, static_cast<double>(std::numeric_limits<float>::max()));
  }
  return 1.0;  // not reached: the counts add up to count_
}

std::vector<double> bar_ticks(Scale s, double range) {
  if (s == Scale::kSequential) return {0, range / 4, range / 2, 3 * range / 4, range};
  return {-range, -range / 2, 0, range / 2, range};
}

}  // namespace eqmap::view

namespace eqmap::view {

std::vector<double> colour_ranges(
    const MapSetInfo& set, const std::string& units,
    const std::function<void(std::size_t, std::vector<float>&)>& read) {
  auto kind = [&](std::size_t k) {
    const Statistic s = set.described ? set.infos[k].stat : Statistic::kNone;
    const std::string u = set.described ? map_units(set.infos[k], units) : units;
    return std::to_string(static_cast<int>(s)) + "|" + u;
  };
  std::map<std::string, RangeCounter> counts;
  std::vector<float> values;
  for (std::size_t k = 0; k < set.size(); ++k) {
    read(k, values);
    counts.try_emplace(kind(k), set.bad).first->second.add(values);
  }
  std::vector<double> ranges;
  for (std::size_t k = 0; k < set.size(); ++k) ranges.push_back(counts.at(kind(k)).result());
  return ranges;
}

}  // namespace eqmap::view

namespace eqmap {

std::vector<double> colour_ranges(const MapSet& set, const std::string& units) {
  return view::colour_ranges(info_of(set), units,
                             [&](std::size_t k, std::vector<float>& v) { v = set.maps[k].values; });
}

}  // namespace eqmap
