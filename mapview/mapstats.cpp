/*
 * Reduces one map to its box count, extremes, area-weighted mean and covered share of the grid,
 * and prints these as a line of text. map_summary picks a map from a set and passes its values,
 * grid geometry and missing value to map_stats; info_line formats a result already computed.
 * Nothing is kept between calls.
 */
#include "mapview/mapstats.h"

#include <cmath>

#include "common/fixfmt.h"
#include "common/vocab.h"
#include "eqmap/sinks.h"
#include "mapview/mapset.h"

namespace eqmap::view {
namespace {

std::string real(float v) {
  char b[24];
  return std::string(b, put_real(b, v));
}

}  // namespace

MapStats map_stats(std::span<const float> values, const BGrid& grid, float bad) {
  MapStats st;
  double wsum = 0, vsum = 0, all = 0;  // weights and weighted values, double sums
  bool any_number = false;
  for (int j = 1; j <= grid.JMB; ++j) {
    // The weight depends on the row alone, so it is fetched once per row.
    const double w = grid.box_area(j);
    const float* row =
        values.data() + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(grid.IMB);
    for (int i = 0; i < grid.IMB; ++i) {
      all += w;
      const float v = row[i];
      if (missing(v, bad)) continue;
      ++st.count;
      wsum += w;
      vsum += w * static_cast<double>(v);
      // A NaN that got past the missing test is already in the count and the sum, so it makes the
      // mean NaN, but it is kept out of the extremes.
      if (std::isnan(v)) continue;
      // The first number seeds both extremes, so their starting values never take part.
      if (!any_number || v < st.min) st.min = v;
      if (!any_number || v > st.max) st.max = v;
      any_number = true;
    }
  }
  // With no box present, the missing value stands in for all three figures and the cover keeps its
  // default.
  if (st.count == 0) {
    st.min = st.max = bad;
    st.mean = bad;
    return st;
  }
  if (!any_number) st.min = st.max = std::nanf("");
  st.mean = wsum > 0 ? vsum / wsum : std::nan("");
  // The share is by area, not by boxes: areas 1, 1 and 2 with the last missing give 2 / 4 = 0.5.
  st.cover = all > 0 ? wsum / all : 0;
  return st;
}

std::string info_line(long k, const std::string& title, const MapStats& st,
                      const std::string& units) {
  std::string t = title;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  for (char& c : t)  // a damaged title sends no control characters to the terminal
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  std::string s = std::to_string(k) + "  " + t + "  " + std::to_string(st.count) + " boxes";
  // Dashes are printed here, so the missing value is not shown as if it were a result.
  if (st.count == 0) return s + "  min -  max -  mean -";
  return s + "  min " + real(st.min) + "  max " + real(st.max) + "  mean " +
         real(static_cast<float>(st.mean)) + " " + units;
}

}  // namespace eqmap::view

namespace eqmap {

MapSummary map_summary(const MapSet& set, std::size_t k) {
  const view::MapStats st =
      view::map_stats(set.maps.at(k).values, view::bgrid_of(set.grid), set.bad);
  return MapSummary{st.count, st.min, st.max, st.mean, st.cover};
}

}  // namespace eqmap
