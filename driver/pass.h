#pragma once
// The subbox pass, the third phase of a run: both files read once, in step, and every slot's
// statistic of every subbox, land and ocean blended, stored in the slot's subbox map.

#include <iosfwd>
#include <span>
#include <vector>

#include "common/vocab.h"
#include "driver/startup.h"
#include "driver/tasks.h"

namespace eqmap {

// Smallest, largest, sum (single precision, in subbox order) and number of the values stored in
// one slot's subbox map. A map without values keeps tmin 1e20, tmax -1e20, tsum 0, kount 0.
struct MapRange {
  float tmin = 1e20f, tmax = -1e20f, tsum = 0;
  int kount = 0;
};

// The subbox maps of the slots, 8000 values each in subbox order, bad where nothing was stored.
struct SubboxMaps {
  std::vector<float> tout;      // slot after slot
  std::vector<MapRange> range;  // one per slot
  std::span<const float> map(std::size_t k) const {
    return {tout.data() + k * kSubboxes, static_cast<std::size_t>(kSubboxes)};
  }
};

// Reads the 8000 subbox records of the land file and, when the ocean is used, of the ocean
// file from where start-up left them, writes the progress lines to out and returns the maps of
// all slots. Input errors name the file and the record: a bad record, a count beyond the file's
// span, a subbox centre outside -180 to 180 degrees of longitude.
SubboxMaps pass(const Start& st, const TaskList& slots, SeriesFiles& files, std::ostream& out);

}  // namespace eqmap
