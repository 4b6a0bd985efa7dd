#include "job/output.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "common/fixfmt.h"
#include "common/largemem.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "grid/eantrp.h"
#include "job/plan.h"
#include "job/words.h"

namespace eqmap {
namespace {

// Bytes the regridded maps waiting for their turn may take: the maps of one round of slots are
// regridded while those of the round before are handed to the sink, two rounds in all.
constexpr std::size_t kGroupBytes = std::size_t{8} << 20;
// The same when the regridding has one thread: its rounds then go to the sink right after it
// made them, and smaller ones are less fresh memory to touch and are still in the cache when
// they are copied into the file.
constexpr std::size_t kGroupBytesAlone = std::size_t{2} << 20;
// Boxes (times maps) worth regridding on a thread as one piece: smaller pieces cost more in
// waking threads than they save.
constexpr std::size_t kItemBoxes = 50000;
// The regridding's time on one thread of this kind of machine, per box of a group of 1, 2, 4
// or 8 lanes, in nanoseconds: to tell how many threads it is worth. It streams the subbox maps
// and its maps through the memory while the main thread copies the maps into the page cache:
// beyond kRegridThreads threads they all go slower by about as much as the threads add.
constexpr double kRegridNs[] = {4.5, 5, 7, 10.5};
constexpr int kRegridThreads = 4;
// Groups of lanes from which the table of every box's terms pays for its making (about two
// groups' regridding): each group then reads its terms rather than finding them box by box.
constexpr std::size_t kTableGroups = 16;

// The slots that get a map: all of them, or in series mode those before the first slot whose
// map holds no value.
std::size_t slots_written(const Settings& set, const SubboxMaps& maps) {
  const std::size_t ntask = maps.range.size();
  if (set.series != 1) return ntask;
  for (std::size_t k = 0; k < ntask; ++k)
    if (maps.range[k].kount == 0) return k;
  return ntask;
}

// A map's two report lines: its title and "Range,Mean min max mean".
void report_lines(std::ostream& out, const std::string& title, const SlotRange& r, float bad) {
  float mean = bad;
  if (r.kount > 0) mean = r.tsum / static_cast<float>(r.kount);
  out << title << '\n'
      << FreeLine().add("Range,Mean").add(r.tmin).add(r.tmax).add(mean).view() << '\n';
}

}  // namespace

MapSetInfo maps_written(const Start& st, const TaskList& slots, const SubboxMaps& maps) {
  return slots_info(st.settings, st.use.bad, st.use.land_ignored, st.use.ocean_ignored(), st.axis,
                    slots, slots_written(st.settings, maps));
}

void output(const Start& st, const TaskList& slots, const SubboxMaps& maps, std::ostream& out,
            Workers& workers, MapSink& sink) {
  const Settings& set = st.settings;
  const float bad = st.use.bad;
  float divjb = 180.0f / set.dlat;
  // A grid the regridding refuses: its six-line report, then one plain line, as the message.
  const std::optional<Eantrp> grid = Eantrp::eantrp0(set.IM, set.JM, set.offset, divjb, bad);
  if (!grid) {
    std::ostringstream why;
    eantrp_report(why, set.IM, set.JM, set.offset, divjb, bad);
    why << grid_size_line(set.IM, set.JM);
    stop(kRegridStop, why.str(), grid_size_about(set.IM, set.JM));
  }

  const MapSetInfo info = maps_written(st, slots, maps);
  const std::size_t nout = info.size();
  std::vector<std::size_t> chosen(nout);
  for (std::size_t k = 0; k < nout; ++k) chosen[k] = k;
  const std::size_t nbox = static_cast<std::size_t>(set.IM) * static_cast<std::size_t>(set.JM);
  // The output takes the threads its regridding is worth, or those the pass started where
  // they are more (idle, they cost nothing), kRegridThreads at most either way; so do the
  // sink's listings and its fsyncs.
  const auto lanes = static_cast<std::size_t>(maps.lanes);
  const std::size_t ngroups = (nout + lanes - 1) / lanes;  // groups holding a map written
  const int most = std::min(kRegridThreads, workers.size());
  workers.limit(std::max(
      std::min(workers.started(), most),
      threads_for(static_cast<double>(ngroups * nbox) * kRegridNs[std::countr_zero(lanes)], most)));
  PoolThreads lent(workers);
  sink.begin(info, chosen, &lent);

  // The maps are regridded a round of groups of lanes at a time (see SubboxMaps), each group
  // in chunks of rows, on all workers, while the main thread hands the round before to the
  // sink: records in slot order. Two rounds are held.
  const int regrid_t = workers.limit();
  const auto nw = static_cast<std::size_t>(regrid_t);
  const std::size_t round_bytes = nw == 1 ? kGroupBytesAlone : kGroupBytes;
  const std::size_t round_groups = std::clamp<std::size_t>(
      round_bytes / (4 * nbox * lanes + 1), 1, std::clamp<std::size_t>(ngroups, 1, 8 * nw));
  const std::size_t round = round_groups * lanes;  // slots of a round
  // Not cleared: regridding writes every box of a map before it is handed on.
  const LargeArray<float> tgcm = large_array<float>(2 * round * nbox);
  std::optional<Eantrp::Terms> table;
  if (ngroups >= kTableGroups) table = grid->terms_table();
  auto regrid = [&](std::size_t r) {  // starts regridding round r
    const std::size_t g0 = r * round_groups, ng = std::min(round_groups, ngroups - g0);
    const std::size_t rows_min =
        std::max<std::size_t>(1, kItemBoxes / (static_cast<std::size_t>(set.IM) * lanes));
    const std::size_t chunks = std::clamp<std::size_t>(
        (4 * nw + ng - 1) / ng, 1,
        std::max<std::size_t>(1, static_cast<std::size_t>(set.JM) / rows_min));
    const int rows_per = static_cast<int>((static_cast<std::size_t>(set.JM) + chunks - 1) / chunks);
    float* b0 = tgcm.get() + (r % 2) * round * nbox;
    workers.start(
        ng * chunks,
        [&, r, g0, b0, chunks, rows_per](std::size_t item, int) {
          const std::size_t g = g0 + item / chunks;  // the group
          const int j1 = static_cast<int>(item % chunks) * rows_per + 1;
          const int j2 = std::min(set.JM, j1 + rows_per - 1);
          if (j1 > j2) return;
          float* b[Eantrp::kMaxLanes];
          for (std::size_t m = 0; m < lanes; ++m) {
            const std::size_t k = g * lanes + m;  // the slot
            b[m] = k < nout ? b0 + (k - r * round) * nbox : nullptr;
          }
          grid->rows_lanes(maps.lanes, maps.group(g), b, j1, j2, set.ipol == 1,
                           table ? &*table : nullptr);
        },
        regrid_t);
  };
  const JobWait wait_for_job(workers);
  const std::size_t nrounds = (nout + round - 1) / round;
  if (nrounds > 0) regrid(0);

  std::vector<MapOut> batch;
  for (std::size_t r = 0; r < nrounds; ++r) {
    workers.wait();  // round r is regridded: start the next one
    const bool more = r + 1 < nrounds;
    if (more) regrid(r + 1);
    lent.busy(more);
    const std::size_t k0 = r * round, k1 = std::min(nout, k0 + round);
    batch.clear();
    for (std::size_t k = k0; k < k1; ++k) {
      MapOut m;
      m.index = k;
      m.values =
          std::span<const float>(tgcm.get() + (r % 2) * round * nbox + (k - k0) * nbox, nbox);
      m.subbox = &maps.tout[maps.index(k, 0)];
      m.subbox_stride = lanes;
      const SlotRange& g = maps.range[k];
      m.range = MapRange{g.tmin, g.tmax, g.kount > 0 ? g.tsum / static_cast<float>(g.kount) : bad,
                         g.kount};
      batch.push_back(m);
    }
    try {
      sink.write(batch);
    } catch (const Stop&) {
      // The report ends with the lines of the map whose writing failed.
      for (std::size_t k = k0; k < k1 && k <= sink.written(); ++k)
        report_lines(out, info.titles[k], maps.range[k], bad);
      throw;
    }
    for (std::size_t k = k0; k < k1; ++k) report_lines(out, info.titles[k], maps.range[k], bad);
  }
  lent.busy(false);
  // What is left is the sink's end, which forces its files to the disk on three threads at
  // most: the other threads may go meanwhile.
  workers.retire(4);
  sink.end();  // also at the end of a series at a slot without values
}

}  // namespace eqmap
