#include "driver/pass.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "common/stop.h"
#include "driver/subbox.h"
#include "grid/get_ij.h"
#include "seriesio/sread.h"

namespace eqmap {
namespace {

// Bytes a batch of subboxes may take in its buffers (series and values): batches are read in
// turn into two such buffers, one read while the other is worked on.
constexpr std::size_t kBatchBytes = std::size_t{2} << 20;

// One batch of subboxes: their series over the plan's months, their land record's dlnd and
// subbox number.
struct Batch {
  std::vector<float> tin, tino;
  std::vector<float> dlnd;
  std::vector<int> ibox;
  int first = 0, count = 0;  // subbox counter of the first (1-based) and number of subboxes
};

// Takes the plan's months of one record into w (the plan's months, w[i - lo] for axis index
// i): value k of the record lies at axis index m1 + k - 1; months the record does not reach
// are missing.
void take_months(const SubboxPlan& plan, const SubboxRecord& r, std::int64_t m1, float bad, float* w) {
  const std::int64_t first = m1, last = m1 + r.n - 1;  // axis indices the record covers
  for (const auto& [a, b] : plan.runs) {
    float* out = w + (a - plan.lo);
    const std::int64_t ca = std::max(a, first), cb = std::min(b, last);
    if (ca > cb) {
      std::fill(out, out + (b - a + 1), bad);
      continue;
    }
    std::fill(out, out + (ca - a), bad);
    r.values(static_cast<std::int32_t>(ca - m1 + 1), static_cast<std::int32_t>(cb - ca + 1),
             out + (ca - a));
    std::fill(out + (cb - a + 1), out + (b - a + 1), bad);
  }
}

void store(SubboxMaps& maps, std::size_t slot, int ibox, float v) {
  MapRange& s = maps.range[slot];
  maps.tout[slot * kSubboxes + static_cast<std::size_t>(ibox - 1)] = v;
  if (v > s.tmax) s.tmax = v;
  if (s.tmin > v) s.tmin = v;
  s.tsum = s.tsum + v;
  s.kount += 1;
}

}  // namespace

PassSettings pass_settings(const Start& st) {
  PassSettings p;
  p.use = st.use;
  p.axis = st.axis;
  p.nlnd = st.hl.info[0];
  p.nocn = st.ho.info[0];
  p.spanl = st.hl.info[3];
  p.spano = st.ho.info[3];
  return p;
}

SubboxMaps pass(const PassInputs& in, std::ostream& out, Workers& workers) {
  const PassSettings& set = in.set;
  const DataUse& use = set.use;
  const float bad = use.bad;
  const std::size_t ntask = in.slots.size();
  SubboxMaps maps;
  maps.tout.assign(ntask * kSubboxes, bad);
  maps.range.assign(ntask, MapRange{});

  const SubboxPlan plan(in.slots, use, set.axis);
  const SubboxGrid grid;
  const auto width = static_cast<std::size_t>(std::max<std::int64_t>(plan.width(), 0));
  const std::size_t per_subbox = 4 * width * (use.ocean ? 2 : 1) + 5 * ntask + 16;
  const int bsize = static_cast<int>(std::clamp<std::size_t>(kBatchBytes / per_subbox, 8, 1000));
  const auto bs = static_cast<std::size_t>(bsize);

  Batch batches[2];
  for (Batch& b : batches) {
    b.tin.assign(bs * width, bad);
    if (use.ocean) b.tino.assign(bs * width, bad);
    b.dlnd.assign(bs, 0);
    b.ibox.assign(bs, 0);
  }
  std::vector<float> value(bs * ntask);
  std::vector<unsigned char> stored(bs * ntask);
  std::vector<SubboxWork> work;
  for (int w = 0; w < workers.size(); ++w) work.emplace_back(plan);
  const JobWait wait_for_job(workers);

  // Works on a batch: every subbox's values, then stored in record order, slot by slot.
  auto compute = [&](const Batch& batch) {
    const Batch* b = &batch;
    const auto count = static_cast<std::size_t>(b->count);
    const std::size_t per_item =
        std::max<std::size_t>(1, count / (4 * static_cast<std::size_t>(workers.size())));
    workers.start((count + per_item - 1) / per_item, [&, b, per_item, count](std::size_t item, int worker) {
      const std::size_t k0 = item * per_item;
      const std::size_t k1 = std::min(count, k0 + per_item);
      for (std::size_t k = k0; k < k1; ++k) {
        const SubboxSeriesIn s{b->tin.data() + k * width,
                               use.ocean ? b->tino.data() + k * width : nullptr, b->dlnd[k]};
        subbox_values(plan, s, work[static_cast<std::size_t>(worker)], value.data() + k * ntask,
                      stored.data() + k * ntask);
      }
    });
  };
  auto store_batch = [&](const Batch& b) {
    auto slots = [&](std::size_t s0, std::size_t s1) {
      for (int k = 0; k < b.count; ++k) {
        const std::size_t row = static_cast<std::size_t>(k) * ntask;
        for (std::size_t it = s0; it < s1; ++it)
          if (stored[row + it]) store(maps, it, b.ibox[static_cast<std::size_t>(k)], value[row + it]);
      }
    };
    const std::size_t nw = static_cast<std::size_t>(workers.size());
    if (nw == 1 || ntask < 64) {
      slots(0, ntask);
      return;
    }
    const std::size_t per = (ntask + 4 * nw - 1) / (4 * nw);
    workers.run((ntask + per - 1) / per,
                [&](std::size_t item, int) { slots(item * per, std::min(ntask, (item + 1) * per)); });
  };

  std::int32_t nlnd = set.nlnd, nocn = set.nocn;
  Batch* working = nullptr;  // the batch the workers are on
  for (int box = 1, nb = 0; box <= kSubboxes; ++nb) {
    Batch& b = batches[nb % 2];
    b.first = box;
    b.count = std::min(bsize, kSubboxes - box + 1);
    for (int k = 0; k < b.count; ++k, ++box) {
      if (box % 1000 == 0) out << kSubboxes - box << " records to go\n";
      const auto ku = static_cast<std::size_t>(k);
      const SubboxRecord l = sread_record(in.lnd, nlnd, set.spanl);
      nlnd = l.mnext;
      const std::int64_t clon = (static_cast<std::int64_t>(l.lon1) + l.lon2) / 2;
      if (clon < -18000 || clon > 17999)
        input_error("TS_DATA: record " + std::to_string(in.lnd.record()) + " (subbox " +
                    std::to_string(box) + "): centre longitude " + std::to_string(clon) +
                    " lies outside -18000 to 17999 (bounds " + std::to_string(l.lat1) + " " +
                    std::to_string(l.lat2) + " " + std::to_string(l.lon1) + " " +
                    std::to_string(l.lon2) + ")");
      const int ilat = static_cast<int>((static_cast<std::int64_t>(l.lat1) + l.lat2) / 2);
      b.ibox[ku] = grid.get_ij(ilat, static_cast<int>(clon));
      b.dlnd[ku] = l.rsub;
      take_months(plan, l, set.axis.m1lnd, bad, b.tin.data() + ku * width);
      if (use.ocean) {
        const SubboxRecord o = sread_record(in.ocn, nocn, set.spano);
        float* w = b.tino.data() + ku * width;
        // Subboxes north of 75N take no ocean data.
        if (l.lat1 > 7500) std::fill(w, w + width, bad);
        else take_months(plan, o, set.axis.m1ocn, bad, w);
        nocn = o.mnext;
      }
    }
    if (working) {
      workers.wait();
      store_batch(*working);
    }
    compute(b);
    working = &b;
  }
  workers.wait();
  if (working) store_batch(*working);
  in.lnd.close();
  if (use.ocean) in.ocn.close();
  return maps;
}

SubboxMaps pass(const Start& st, const TaskList& slots, SeriesFiles& files, std::ostream& out,
                int threads) {
  Workers workers(threads > 0 ? threads : hardware_threads());
  return pass(PassInputs{pass_settings(st), slots, files.lnd, files.ocn}, out, workers);
}

}  // namespace eqmap
