#include "driver/output.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "common/fixfmt.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "driver/title.h"
#include "grid/eantrp.h"
#include "mapout/swrite.h"

namespace eqmap {
namespace {

// Bytes the regridded maps waiting for their turn may take: the maps of one group of slots are
// regridded while those of the group before are written, two groups in all.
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

  // The maps are regridded a group of slots at a time, each map in chunks of rows, on all
  // workers, while the main thread writes the group before: records in slot order.
  const std::size_t nout = slots_written(set, maps);
  const std::size_t nbox = static_cast<std::size_t>(set.IM) * static_cast<std::size_t>(set.JM);
  const auto nw = static_cast<std::size_t>(workers.size());
  const std::size_t group = std::clamp<std::size_t>(kGroupBytes / (4 * nbox + 1), 1,
                                                    std::clamp<std::size_t>(nout, 1, 8 * nw));
  constexpr std::size_t kQuad = Eantrp::kRowsMaps;  // maps regridded together
  // Not cleared: regridding writes every box of a map before it is written out.
  const std::unique_ptr<float[]> tgcm(new float[2 * group * nbox]);
  std::vector<std::vector<float>> wta(nw);  // per worker, made on its first piece of work
  auto regrid = [&](std::size_t g) {  // starts regridding group g
    const std::size_t k0 = g * group, n = std::min(group, nout - k0);
    const std::size_t quads = (n + kQuad - 1) / kQuad;
    const std::size_t rows_min = std::max<std::size_t>(
        1, kItemBoxes / (static_cast<std::size_t>(set.IM) * std::min(kQuad, n)));
    const std::size_t chunks = std::clamp<std::size_t>(
        (4 * nw + quads - 1) / quads, 1,
        std::max<std::size_t>(1, static_cast<std::size_t>(set.JM) / rows_min));
    const int rows_per = static_cast<int>((static_cast<std::size_t>(set.JM) + chunks - 1) / chunks);
    float* b0 = tgcm.get() + (g % 2) * group * nbox;
    workers.start(quads * chunks, [&, k0, n, b0, chunks, rows_per](std::size_t item, int worker) {
      const std::size_t q0 = (item / chunks) * kQuad;  // first slot of the quad, in the group
      const int j1 = static_cast<int>(item % chunks) * rows_per + 1;
      const int j2 = std::min(set.JM, j1 + rows_per - 1);
      if (j1 > j2) return;
      const int m = static_cast<int>(std::min(kQuad, n - q0));
      std::span<const float> a[kQuad], w[kQuad];
      std::span<float> b[kQuad];
      for (int t = 0; t < m; ++t) {
        const auto tu = static_cast<std::size_t>(t);
        a[t] = maps.map(k0 + q0 + tu);
        std::vector<float>& mine = wta[static_cast<std::size_t>(worker)];
        if (mine.empty()) mine.resize(kQuad * kSubboxes);
        float* wt = mine.data() + tu * kSubboxes;
        for (std::size_t s = 0; s < kSubboxes; ++s) wt[s] = missing(a[t][s], bad) ? 0.0f : 1.0f;
        w[t] = std::span<const float>(wt, kSubboxes);
        b[t] = std::span<float>(b0 + (q0 + tu) * nbox, nbox);
      }
      grid->rows_n(m, w, a, b, j1, j2, set.ipol == 1);
    });
  };
  const JobWait wait_for_job(workers);
  const std::size_t ngroups = (nout + group - 1) / group;
  if (ngroups > 0) regrid(0);

  char title[80];
  std::memset(title, ' ', sizeof title);
  for (std::size_t k = 0; k < nout; ++k) {
    if (k % group == 0) {  // group k / group is regridded: start the next one
      workers.wait();
      if (k / group + 1 < ngroups) regrid(k / group + 1);
    }
    const TaskSlot& s = slots[k];
    const MapRange& r = maps.range[k];
    build_title(title, s, k > 0 ? &slots[k - 1] : nullptr, use.land_ignored, use.ocean_ignored());
    float mean = bad;
    if (r.kount > 0) mean = r.tsum / static_cast<float>(r.kount);
    out << std::string_view(title, 80) << '\n';
    out << FreeLine().add("Range,Mean").add(r.tmin).add(r.tmax).add(mean).view() << '\n';
    std::span<const float> b(tgcm.get() + ((k / group) % 2) * group * nbox + (k % group) * nbox, nbox);
    swrite(files, std::string_view(title, 80), b, set.IM, set.JM, bad, ntask, divjb, set.offset);
  }
  files.commit();  // also at the end of a series at a slot without values
}

}  // namespace eqmap
