#include "driver/output.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "common/fixfmt.h"
#include "common/largemem.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "driver/title.h"
#include "grid/eantrp.h"
#include "mapout/swrite.h"

namespace eqmap {
namespace {

// Bytes the regridded maps waiting for their turn may take: the maps of one round of slots are
// regridded while those of the round before are written, two rounds in all.
constexpr std::size_t kGroupBytes = std::size_t{2} << 20;
// Boxes (times maps) worth regridding on a thread as one piece: smaller pieces cost more in
// waking threads than they save.
constexpr std::size_t kItemBoxes = 50000;

// The slots that get a map: all of them, or in series mode those before the first slot whose
// map holds no value.
std::size_t slots_written(const Settings& set, const SubboxMaps& maps) {
  const std::size_t ntask = maps.range.size();
  if (set.series != 1) return ntask;
  for (std::size_t k = 0; k < ntask; ++k)
    if (maps.range[k].kount == 0) return k;
  return ntask;
}

}  // namespace

void output(const Start& st, const TaskList& slots, const SubboxMaps& maps, std::ostream& out,
            std::ostream& err, const std::string& dir, Workers& workers) {
  const Settings& set = st.settings;
  const DataUse& use = st.use;
  const float bad = use.bad;
  const int ntask = static_cast<int>(slots.size());
  float divjb = 180.0f / set.dlat;
  // A grid the regridding refuses: its six-line report, then one plain line, then its stop.
  const std::optional<Eantrp> grid = Eantrp::eantrp0(set.IM, set.JM, set.offset, divjb, bad);
  if (!grid) {
    eantrp_report(err, set.IM, set.JM, set.offset, divjb, bad);
    err << "eqmap: the output grid of " << set.IM << " columns and " << set.JM
        << " rows (IM, JM) is out of range: the regridding takes 1 to " << kMaxIm
        << " columns and 1 to " << kMaxJm << " rows\n";
    stop(kRegridStop, "");
  }

  // The output files are written under temporary names and replace an earlier run's files only
  // at the end, all together; a run that stops before leaves those as they were.
  MapFiles files;
  files.create(dir, ntask == 1);

  // The maps are regridded a round of groups of lanes at a time (see SubboxMaps), each group
  // in chunks of rows, on all workers, while the main thread writes the rounds before: records
  // in slot order. A run of several maps gathers each round's records and writes them
  // together while the next round but one is regridded; three rounds are held.
  const std::size_t nout = slots_written(set, maps);
  const std::size_t nbox = static_cast<std::size_t>(set.IM) * static_cast<std::size_t>(set.JM);
  const auto nw = static_cast<std::size_t>(workers.size());
  const auto lanes = static_cast<std::size_t>(maps.lanes);
  const std::size_t ngroups = (nout + lanes - 1) / lanes;  // groups holding a map written
  const std::size_t round_groups = std::clamp<std::size_t>(
      kGroupBytes / (4 * nbox * lanes + 1), 1, std::clamp<std::size_t>(ngroups, 1, 8 * nw));
  const std::size_t round = round_groups * lanes;  // slots of a round
  // Not cleared: regridding writes every box of a map before it is written out.
  const LargeArray<float> tgcm = large_array<float>(3 * round * nbox);
  auto regrid = [&](std::size_t r) {  // starts regridding round r
    const std::size_t g0 = r * round_groups, ng = std::min(round_groups, ngroups - g0);
    const std::size_t rows_min =
        std::max<std::size_t>(1, kItemBoxes / (static_cast<std::size_t>(set.IM) * lanes));
    const std::size_t chunks = std::clamp<std::size_t>(
        (4 * nw + ng - 1) / ng, 1,
        std::max<std::size_t>(1, static_cast<std::size_t>(set.JM) / rows_min));
    const int rows_per = static_cast<int>((static_cast<std::size_t>(set.JM) + chunks - 1) / chunks);
    float* b0 = tgcm.get() + (r % 3) * round * nbox;
    workers.start(ng * chunks, [&, r, g0, b0, chunks, rows_per](std::size_t item, int) {
      const std::size_t g = g0 + item / chunks;  // the group
      const int j1 = static_cast<int>(item % chunks) * rows_per + 1;
      const int j2 = std::min(set.JM, j1 + rows_per - 1);
      if (j1 > j2) return;
      float* b[Eantrp::kMaxLanes];
      for (std::size_t m = 0; m < lanes; ++m) {
        const std::size_t k = g * lanes + m;  // the slot
        b[m] = k < nout ? b0 + (k - r * round) * nbox : nullptr;
      }
      grid->rows_lanes(maps.lanes, maps.group(g), b, j1, j2, set.ipol == 1);
    });
  };
  const JobWait wait_for_job(workers);
  const std::size_t nrounds = (nout + round - 1) / round;
  if (nrounds > 0) regrid(0);

  // The report lines of the gathered records wait with them: a record that cannot be written
  // ends the report with its own lines, as when each record is written as it comes.
  const bool gather = ntask != 1;
  if (gather) files.out_data.gather();
  // Starting the writing back of a large out_data takes the kernel some work: another thread
  // does it while this one goes on writing.
  if (gather && workers.size() > 1) files.out_data.write_back_aside();
  std::string lines;
  std::vector<std::size_t> lines_end;  // per gathered record, the end of its lines
  auto write_out = [&] {
    std::size_t whole = 0;
    const bool ok = files.out_data.flush(whole);
    out << std::string_view(lines).substr(0, ok ? lines.size() : lines_end[whole]);
    if (!ok) files.out_data.failed();
    lines.clear();
    lines_end.clear();
  };
  char title[80];
  std::memset(title, ' ', sizeof title);
  for (std::size_t k = 0; k < nout; ++k) {
    if (k % round == 0) {  // round k / round is regridded: start the next one
      workers.wait();
      if (k / round + 1 < nrounds) regrid(k / round + 1);
      if (gather) write_out();  // the round before
    }
    const TaskSlot& s = slots[k];
    const MapRange& r = maps.range[k];
    build_title(title, s, k > 0 ? &slots[k - 1] : nullptr, use.land_ignored, use.ocean_ignored());
    float mean = bad;
    if (r.kount > 0) mean = r.tsum / static_cast<float>(r.kount);
    lines.append(title, 80).append(1, '\n');
    lines.append(FreeLine().add("Range,Mean").add(r.tmin).add(r.tmax).add(mean).view()).append(1, '\n');
    lines_end.push_back(lines.size());
    if (!gather) write_out();
    std::span<const float> b(tgcm.get() + ((k / round) % 3) * round * nbox + (k % round) * nbox, nbox);
    swrite(files, std::string_view(title, 80), b, set.IM, set.JM, bad, ntask, divjb, set.offset,
           &workers);
  }
  if (gather) write_out();
  files.commit();  // also at the end of a series at a slot without values
}

}  // namespace eqmap
