// What the public headers eqmap/maps.h and eqmap/sink.h define besides their types.

#include <cmath>
#include <numbers>

#include "eqmap/maps.h"
#include "eqmap/sink.h"
#include "grid/get_ij.h"

namespace eqmap {

MapSetInfo info_of(const MapSet& set) {
  MapSetInfo info;
  info.grid = set.grid;
  info.bad = set.bad;
  info.series = set.series;
  info.described = true;
  info.slots = set.slots;
  for (const Map& m : set.maps) {
    info.titles.push_back(m.title);
    info.infos.push_back(m.info);
  }
  return info;
}

// Maps go to the sink one per call, in the order only lists them, and an empty only means every
// map. Each index must be below set.maps.size(). The sink is ended but not committed.
void write_maps(const MapSet& set, MapSink& sink, std::span<const std::size_t> only) {
  std::vector<std::size_t> chosen(only.begin(), only.end());
  if (only.empty())
    for (std::size_t k = 0; k < set.maps.size(); ++k) chosen.push_back(k);
  const MapSetInfo info = info_of(set);
  sink.begin(info, chosen, nullptr);
  for (std::size_t k : chosen) {
    const Map& m = set.maps[k];
    // The values and subbox pointers refer to set's own memory, so a sink that keeps them must
    // copy them.
    MapOut out;
    out.index = k;
    out.values = m.values;
    out.subbox = m.subbox.data();
    out.range = m.range;
    sink.write(std::span<const MapOut>(&out, 1));
  }
  sink.end();
}

SubboxEdges subbox_edges(int k) {
  static const SubboxGrid grid;
  int n = 1;  // the band of subbox k
  while (grid.nbefor()[n] < k) ++n;
  const int c = band_factor(n);
  const int i = k - grid.nbefor()[n - 1];  // column in the band, from 1
  constexpr double kDegrees = 180.0 / std::numbers::pi;
  SubboxEdges e;
  e.south = std::asin(band_edge_sine(n - 1)) * kDegrees;
  e.north = std::asin(band_edge_sine(n)) * kDegrees;
  // Columns are 9 / c degrees wide, counted eastward from -180: with c = 1, i = 2 gives -171 to
  // -162.
  e.west = -180.0 + (i - 1) * 9.0 / c;
  e.east = -180.0 + i * 9.0 / c;
  return e;
}

}  // namespace eqmap
