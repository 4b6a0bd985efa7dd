#include "job/pass.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "common/stop.h"
#include "grid/get_ij.h"
#include "job/subbox.h"
#include "seriesio/sread.h"

namespace eqmap {
namespace {

// Bytes a batch of subboxes may take in its buffers of values. Batches go round three such
// buffers: one is read while the one before is worked on and the one before that is stored.
constexpr std::size_t kBatchBytes = std::size_t{1536} << 10;
// Bytes of each file a batch may span at most: the readers hold the records where they read
// them until they are given back batch by batch, once worked on.
constexpr std::size_t kBatchSpan = std::size_t{1} << 20;
// Work (SubboxPlan::work units, about a nanosecond each) worth handing to a thread as one
// piece: small pieces cost more in waking threads than they save.
constexpr std::size_t kItemWork = 4000;
// Work of a job per thread that takes part in it: a job of little work wakes few threads.
constexpr std::size_t kThreadWork = 30000;

// Where one subbox's months of one file are: the values of axis indices first..last,
// little-endian reals, from p on (first > last: none).
struct Months {
  const unsigned char* p = nullptr;
  std::int64_t first = 1, last = 0;
};

// One batch of subboxes: where their land and ocean months are, their land record's dlnd and
// subbox number, and then their values (stored[k * ntask + it]: value[...] goes to slot it).
// Nothing is given a starting value: every element read is written before, the values where
// stored says so.
struct Batch {
  std::unique_ptr<Months[]> lnd, ocn;
  std::unique_ptr<float[]> dlnd;
  std::unique_ptr<int[]> ibox;
  std::unique_ptr<unsigned char[]> first;  // 1: the first record of its subbox number
  std::unique_ptr<float[]> value;
  std::unique_ptr<unsigned char[]> stored;
  int count = 0;                  // number of subboxes
  long lnd_rec = 0, ocn_rec = 0;  // its first records' numbers in the files
};

// The months of one record, in the reader's block: value k of the record lies at axis index
// m1 + k - 1.
Months months_of(const SubboxRecord& r, std::int64_t m1) { return {r.series, m1, m1 + r.n - 1}; }

// Takes the plan's months of m into w (w[i - lo] for axis index i); months m does not reach
// are missing. false when m reaches none of them: w is then left as it is, and a subbox
// without a present month never looks at its series.
bool take_months(const SubboxPlan& plan, const Months& m, float bad, float* w) {
  if (m.last < plan.lo || m.first > plan.hi || m.first > m.last) return false;
  bool some = false;
  for (const auto& [a, b] : plan.runs) {
    float* out = w + (a - plan.lo);
    const std::int64_t ca = std::max(a, m.first), cb = std::min(b, m.last);
    if (ca > cb) {
      std::fill(out, out + (b - a + 1), bad);
      continue;
    }
    some = true;
    std::fill(out, out + (ca - a), bad);
    get_f32s(m.p + 4 * (ca - m.first), static_cast<std::size_t>(cb - ca + 1), out + (ca - a));
    std::fill(out + (cb - a + 1), out + (b - a + 1), bad);
  }
  return some;
}

// The plan's months of m: in place, in the reader's block, where the record holds all of them
// as this machine's reals (little-endian, on a 4-byte boundary); else taken into w by
// take_months. some: whether m reaches any of them.
const float* months_in(const SubboxPlan& plan, const Months& m, float bad, float* w, bool& some) {
  if constexpr (std::endian::native == std::endian::little) {
    if (m.first <= plan.lo && m.last >= plan.hi && plan.lo <= plan.hi) {
      const unsigned char* p = m.p + 4 * (plan.lo - m.first);
      if (reinterpret_cast<std::uintptr_t>(p) % alignof(float) == 0) {
        some = true;
        // The block's bytes are reals of this machine's own form: read as such, not copied.
        return reinterpret_cast<const float*>(p);
      }
    }
  }
  some = take_months(plan, m, bad, w);
  return w;
}

// Stores v at *at (its subbox in its slot's map) and takes it into the slot's range.
void store(SlotRange& s, float* at, float v) {
  *at = v;
  if (v > s.tmax) s.tmax = v;
  if (s.tmin > v) s.tmin = v;
  s.tsum = s.tsum + v;
  s.kount += 1;
}

// Reads the records of the next batch, from subbox number box on, into b: finds and checks each
// record (the land record's centre must lie within -180 to 180 degrees), notes its subbox number
// and where its months are, and writes the progress lines as the reading reaches them. The batch
// ends after bsize subboxes, at the last one, or once it spans span_most bytes of a file. nlnd,
// nocn: the counts of the next land and ocean records, carried from batch to batch; seen: the
// subbox numbers records have had.
void read_batch(const PassInputs& in, const SubboxGrid& grid, int bsize, long long span_most,
                std::ostream& out, int& box, std::int32_t& nlnd, std::int32_t& nocn,
                std::vector<unsigned char>& seen, Batch& b) {
  long long lnd_at = 0, ocn_at = 0;  // where the batch's first records lie in the files
  b.count = 0;
  for (int k = 0; k < bsize && box <= kSubboxes; ++k, ++box) {
    if (box % 1000 == 0) out << kSubboxes - box << " records to go\n";
    const auto ku = static_cast<std::size_t>(k);
    const SubboxRecord l = sread_record(in.lnd, nlnd, in.set.spanl);
    nlnd = l.mnext;
    const std::int64_t clon = (static_cast<std::int64_t>(l.lon1) + l.lon2) / 2;
    if (clon < -18000 || clon > 17999)
      input_error(in.lnd.name() + ": record " + std::to_string(in.lnd.record()) + " (subbox " +
                  std::to_string(box) + "): centre longitude " + std::to_string(clon) +
                  " lies outside -18000 to 17999 (bounds " + std::to_string(l.lat1) + " " +
                  std::to_string(l.lat2) + " " + std::to_string(l.lon1) + " " +
                  std::to_string(l.lon2) + ")");
    const int ilat = static_cast<int>((static_cast<std::int64_t>(l.lat1) + l.lat2) / 2);
    b.ibox[ku] = grid.get_ij(ilat, static_cast<int>(clon));
    unsigned char& had = seen[static_cast<std::size_t>(b.ibox[ku] - 1)];
    b.first[ku] = !had;
    had = 1;
    b.dlnd[ku] = l.rsub;
    b.lnd[ku] = months_of(l, in.set.axis.m1lnd);
    if (k == 0) b.lnd_rec = in.lnd.record(), lnd_at = in.lnd.where();
    long long span = in.lnd.where() - lnd_at;
    if (in.set.use.ocean) {
      const SubboxRecord o = sread_record(in.ocn, nocn, in.set.spano);
      // Subboxes whose first latitude bound lies north of 75N (7500 hundredths of a degree)
      // take no ocean data: the sea there is mostly ice, whose water temperature does not
      // stand for the surface air above it.
      b.ocn[ku] = l.lat1 > 7500 ? Months{} : months_of(o, in.set.axis.m1ocn);
      if (k == 0) b.ocn_rec = in.ocn.record(), ocn_at = in.ocn.where();
      span = std::max(span, in.ocn.where() - ocn_at);
      nocn = o.mnext;
    }
    b.count = k + 1;
    if (span >= span_most) {
      ++box;
      break;
    }
  }
}

// The values of subboxes k0..k1 - 1 of batch b, on one worker's buffers.
void compute_piece(const SubboxPlan& plan, Batch& b, std::size_t k0, std::size_t k1,
                   SubboxWork& mine) {
  const float bad = plan.use.bad;
  const std::size_t ntask = plan.slots.size();
  for (std::size_t k = k0; k < k1; ++k) {
    bool some_l = false, some_o = false;
    const float* tl = months_in(plan, b.lnd[k], bad, mine.tin.data(), some_l);
    const float* to =
        plan.use.ocean ? months_in(plan, b.ocn[k], bad, mine.tino.data(), some_o) : nullptr;
    const SubboxSeriesIn s{tl, to, b.dlnd[k], some_l, some_o};
    subbox_values(plan, s, mine, b.value.get() + k * ntask, b.stored.get() + k * ntask);
  }
}

// Stores the values of batch b for slots s0..s1 - 1 (whole groups of lanes, a group's values of
// a subbox side by side), each slot's values in record order. The first record of a subbox
// number writes bad where it stores nothing (and into the lanes of no slot): the maps are never
// filled beforehand, so that their memory is first touched here, batch by batch, beside the work.
void store_piece(const Batch& b, std::size_t s0, std::size_t s1, float bad, SubboxMaps& maps) {
  const std::size_t ntask = maps.range.size();
  const auto lanes = static_cast<std::size_t>(maps.lanes);
  for (std::size_t k = 0; k < static_cast<std::size_t>(b.count); ++k) {
    const std::size_t row = k * ntask;
    const auto box = static_cast<std::size_t>(b.ibox[k] - 1);
    for (std::size_t g = s0 / lanes; g * lanes < s1; ++g) {
      float* at = maps.tout.get() + (g * kSubboxes + box) * lanes;
      if (b.first[k]) std::fill(at, at + lanes, bad);
      const std::size_t e = std::min(s1, (g + 1) * lanes);
      for (std::size_t it = g * lanes; it < e; ++it, ++at)
        if (b.stored[row + it]) store(maps.range[it], at, b.value[row + it]);
    }
  }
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
  maps.lanes = ntask >= 8 ? 8 : ntask >= 4 ? 4 : ntask >= 2 ? 2 : 1;
  maps.range.assign(ntask, SlotRange{});
  const std::size_t nvalues = maps.groups() * static_cast<std::size_t>(maps.lanes) * kSubboxes;
  maps.tout = large_array<float>(nvalues);

  const SubboxPlan plan(in.slots, use, set.axis);
  const SubboxGrid grid;
  // The records are worked on where the readers read them, held until their batch is done.
  in.lnd.hold();
  if (use.ocean) in.ocn.hold();
  // Two batches are held at a time, while one is read and the one before worked on.
  const auto span_most = static_cast<long long>(std::min(
      {kBatchSpan, in.lnd.holds_well() / 4, use.ocean ? in.ocn.holds_well() / 4 : kBatchSpan}));
  const std::size_t per_subbox = 5 * ntask + 2 * sizeof(Months) + 16;
  const int bsize = static_cast<int>(std::clamp<std::size_t>(kBatchBytes / per_subbox, 8, 1000));
  const auto bs = static_cast<std::size_t>(bsize);

  Batch batches[3];
  for (Batch& b : batches) {
    b.lnd.reset(new Months[bs]);
    if (use.ocean) b.ocn.reset(new Months[bs]);
    b.dlnd.reset(new float[bs]);
    b.ibox.reset(new int[bs]);
    b.first.reset(new unsigned char[bs]);
    b.value.reset(new float[bs * ntask]);
    b.stored.reset(new unsigned char[bs * ntask]);
  }
  std::vector<SubboxWork> work;
  for (int w = 0; w < workers.size(); ++w) work.emplace_back(plan);

  // One job per batch: the values of the batch just read (compute) and the storing of the
  // batch before (store), whose values are complete. Storing goes slot by slot, each slot's
  // values in record order, so each slot's range is formed in the order of the files.
  const auto nw = static_cast<std::size_t>(workers.size());
  const auto lanes = static_cast<std::size_t>(maps.lanes);
  const std::size_t per_store =
      (std::max<std::size_t>(64, (ntask + 2 * nw - 1) / (2 * nw)) + lanes - 1) / lanes * lanes;
  auto job = [&](Batch* compute, const Batch* store_it) {
    const std::size_t count = compute ? static_cast<std::size_t>(compute->count) : 0;
    const std::size_t per_item =
        std::max({std::size_t{1}, count / (4 * nw), kItemWork / plan.work});
    const std::size_t ncomp = (count + per_item - 1) / per_item;
    const std::size_t nstore = store_it ? (ntask + per_store - 1) / per_store : 0;
    // The storing: about two units a slot of a subbox.
    const std::size_t units =
        count * plan.work + (store_it ? 2 * ntask * static_cast<std::size_t>(store_it->count) : 0);
    const int threads = static_cast<int>(std::clamp<std::size_t>(units / kThreadWork, 1, nw));
    workers.start(
        ncomp + nstore,
        [&, compute, store_it, count, per_item, ncomp](std::size_t item, int worker) {
          if (item < ncomp) {
            const std::size_t k0 = item * per_item, k1 = std::min(count, k0 + per_item);
            compute_piece(plan, *compute, k0, k1, work[static_cast<std::size_t>(worker)]);
            return;
          }
          const std::size_t s0 = (item - ncomp) * per_store, s1 = std::min(ntask, s0 + per_store);
          store_piece(*store_it, s0, s1, bad, maps);
        },
        threads);
  };

  // Subbox numbers a record has had; those no record had are filled with bad at the end.
  std::vector<unsigned char> seen(kSubboxes, 0);
  // Declared after every local the workers' functions refer to, so that a stop in the reading
  // (a bad record) waits for the workers before any of those goes.
  const JobWait wait_for_job(workers);

  std::int32_t nlnd = set.nlnd, nocn = set.nocn;
  Batch* working = nullptr;       // the batch the workers are on
  const Batch* before = nullptr;  // the batch before it
  for (int box = 1, nb = 0; box <= kSubboxes; ++nb) {
    Batch& b = batches[nb % 3];
    read_batch(in, grid, bsize, span_most, out, box, nlnd, nocn, seen, b);
    workers.wait();
    before = working;
    working = &b;
    if (before) {  // its records are worked on: the memory up to this batch's goes back
      in.lnd.release(b.lnd_rec);
      if (use.ocean) in.ocn.release(b.ocn_rec);
    }
    job(working, before);
  }
  workers.wait();
  job(nullptr, working);
  workers.wait();
  for (std::size_t k = 0; k < static_cast<std::size_t>(kSubboxes); ++k) {
    if (seen[k]) continue;
    for (std::size_t g = 0; g < maps.groups(); ++g) {
      float* at = maps.tout.get() + (g * kSubboxes + k) * lanes;
      std::fill(at, at + lanes, bad);
    }
  }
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
