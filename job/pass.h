#pragma once
// The subbox pass, the third phase of a run: both files read once, in step, and every slot's
// statistic of every subbox, land and ocean blended, stored in the slot's subbox map.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

#include "common/largemem.h"
#include "common/recfile.h"
#include "common/vocab.h"
#include "common/workers.h"
#include "job/startup.h"
#include "job/tasks.h"

namespace eqmap {

// Smallest, largest, sum (single precision, in subbox order) and number of the values stored in
// one slot's subbox map. A map without values keeps tmin 1e20, tmax -1e20, tsum 0, kount 0.
struct SlotRange {
  float tmin = 1e20f, tmax = -1e20f, tsum = 0;
  int kount = 0;
};

// The subbox maps of the slots, 8000 values each in subbox order, bad where nothing was stored.
// They lie `lanes` maps side by side (1, 2, 4 or 8): the values of one subbox in the maps of a
// group of lanes follow one another, so that the regridding of a group and the storing of a
// subbox's values each go through memory in order. The last group is filled up with maps of
// bad alone that belong to no slot.
struct SubboxMaps {
  int lanes = 1;
  LargeArray<float> tout;        // group g: 8000 x lanes values from g 8000 lanes on
  std::vector<SlotRange> range;  // one per slot
  // Value of subbox k (0-based) in slot s's map.
  float at(std::size_t s, std::size_t k) const { return tout[index(s, k)]; }
  std::size_t index(std::size_t s, std::size_t k) const {
    const auto l = static_cast<std::size_t>(lanes);
    return ((s / l) * kSubboxes + k) * l + s % l;
  }
  // The group of lanes of slot g lanes, and the number of groups.
  const float* group(std::size_t g) const {
    return tout.get() + g * static_cast<std::size_t>(kSubboxes) * static_cast<std::size_t>(lanes);
  }
  std::size_t groups() const {
    return (range.size() + static_cast<std::size_t>(lanes) - 1) / static_cast<std::size_t>(lanes);
  }
};

// What the pass works by: the land and ocean use and the axis (start-up), and where the chains
// of record lengths of the two files start. nlnd, nocn: values in the first land and ocean
// subbox record (header word 1); spanl, spano: months each file spans (header word 4), the
// largest count a record may have.
struct PassSettings {
  DataUse use;
  Axis axis;
  std::int32_t nlnd = 0, nocn = 0, spanl = 0, spano = 0;
};
PassSettings pass_settings(const Start& st);

// The pass's inputs: its settings, the slots, and the two files standing at their first
// subbox record (the ocean file is read only when set.use.ocean).
struct PassInputs {
  PassSettings set;
  const TaskList& slots;
  RecReader& lnd;
  RecReader& ocn;
};

// Reads the 8000 subbox records of the land file and, when the ocean is used, of the ocean
// file, writes the progress lines to out and returns the maps of all slots.
// The records are worked on where each thread reads them: the subboxes are cut into pieces of
// consecutive records, and a worker reads its piece's records of both files a chunk at a time
// into buffers of its own (or finds them in place, for files held in memory), then forms and
// stores their values while they are in its cache. Where every record lies is known beforehand
// when each record of a file is like its first (as in the files eqmap-mkdata and eqmap-import
// write): a guess, checked record by record. A file that does not fit it, a record at fault or
// a subbox number that two records have makes the pass read the records in order first, with
// every check and message of the files' reading, and then work on them. Each slot's sum is
// formed in record order, so the maps and ranges are the same bits whatever the number of
// threads.
// Progress line "N records to go" of record 8000 - N is written as the reading in order
// reaches that record (all of them after a pass on the guess), and an input error stops the
// pass at the record at fault, with the same output before it whatever the number of workers.
// Input errors name the file and the record: a bad record, a count beyond the file's span, a
// subbox centre outside -180 to 180 degrees of longitude, a file that changes while it is read.
// Both files are closed at the end.
SubboxMaps pass(const PassInputs& in, std::ostream& out, Workers& workers);

// The same on the files start-up left open, with threads workers (0: the machine's cores).
SubboxMaps pass(const Start& st, const TaskList& slots, SeriesFiles& files, std::ostream& out,
                int threads = 0);

}  // namespace eqmap
