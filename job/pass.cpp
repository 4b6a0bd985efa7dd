#include "job/pass.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "common/stop.h"
#include "grid/eantrp.h"
#include "grid/get_ij.h"
#include "job/subbox.h"
#include "seriesio/sread.h"

namespace eqmap {
namespace {

// Bytes of one file a thread reads at a time into a buffer of its own (a quarter of its
// second-level cache here), so that the records are worked on while they are in its cache.
// It holds the wanted bytes of the longest record a file may have (32 + 4 kMaxAxis).
constexpr std::size_t kChunk = std::size_t{256} << 10;
static_assert(4 + 32 + 4 * static_cast<std::size_t>(kMaxAxis) <= kChunk);
// Records of a unit: a piece of the pass is whole units.
constexpr int kUnit = 64;
constexpr int kUnits = (kSubboxes + kUnit - 1) / kUnit;
// The cost of a pass in nanoseconds on one thread of this kind of machine, to decide how many
// threads it is worth (threads_for): reading from the page cache (bytes per nanosecond; a file
// in large folios, as copies are), a value averaged (SubboxPlan::work units per nanosecond)
// and a value stored. Reading is a copy through the memory, and so is storing the values into
// the subbox maps, which are as large as the input in series mode: from four threads on each
// goes slower by about a quarter for every thread added, and beyond kPassThreads they add less
// than the processor time they cost.
constexpr double kReadPerNs = 24, kWorkPerNs = 3, kStorePerNs = 2;
constexpr int kPassThreads = 8;

// Where the subbox records of one file lie: record k (0-based) at off(k), holding count(k)
// values. Uniform, the layout the pass tries first (the files eqmap-mkdata and eqmap-import
// write): every record len data bytes long and count n, one after the other from first on.
// Otherwise as reading the file record by record found them.
struct Layout {
  const RecReader* f = nullptr;
  bool uniform = false;
  long long first = 0;
  std::int32_t len = 0, n = 0;
  std::vector<long long> offs;
  std::vector<std::int32_t> lens, ns;
  long long off(int k) const { return uniform ? first + k * (len + 8LL) : offs[k]; }
  std::int32_t length(int k) const { return uniform ? len : lens[k]; }
  std::int32_t count(int k) const { return uniform ? n : ns[k]; }
  // Bytes from off(k) on that the pass reads of record k: the whole record with both counts
  // when the layout is to be checked (uniform); else the leading count and the wanted bytes.
  long long need(int k) const { return uniform ? len + 8LL : 36 + 4LL * ns[k]; }
};

// Bytes [at, at + n) of f: in place when f is in memory, else read into buf. nullptr when the
// file ends before them; a read that fails counts as the end of the file, as for RecReader.
const unsigned char* bytes_at(const RecReader& f, long long at, std::size_t n, unsigned char* buf) {
  if (f.fd() < 0) {
    const std::span<const unsigned char> m = f.memory();
    if (at < 0 || static_cast<std::size_t>(at) > m.size() ||
        n > m.size() - static_cast<std::size_t>(at))
      return nullptr;
    return m.data() + at;
  }
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r =
        ::pread(f.fd(), buf + got, n - got, static_cast<off_t>(at) + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return nullptr;
    got += static_cast<std::size_t>(r);
  }
  return buf;
}

// Where one subbox's months of one file are: the values of axis indices first..last,
// little-endian reals, from p on (first > last: none).
struct Months {
  const unsigned char* p = nullptr;
  std::int64_t first = 1, last = 0;
};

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

// The plan's months of m: in place, where the record holds all of them as this machine's
// reals (little-endian, on a 4-byte boundary); else taken into w by take_months. some:
// whether m reaches any of them.
const float* months_in(const SubboxPlan& plan, const Months& m, float bad, float* w, bool& some) {
  if constexpr (std::endian::native == std::endian::little) {
    if (m.first <= plan.lo && m.last >= plan.hi && plan.lo <= plan.hi) {
      const unsigned char* p = m.p + 4 * (plan.lo - m.first);
      if (reinterpret_cast<std::uintptr_t>(p) % alignof(float) == 0) {
        some = true;
        // The bytes are reals of this machine's own form: read as such, not copied.
        return reinterpret_cast<const float*>(p);
      }
    }
  }
  some = take_months(plan, m, bad, w);
  return w;
}

// What one thread works with: its work buffers, a chunk of each file, one subbox's values.
// Made for every worker on the calling thread before the work starts, so that the workers make
// no memory of their own (which costs a system call, and locks that the other threads' page
// faults then wait for); the chunks' pages are first touched by the worker that reads them.
struct Hand {
  Hand(const SubboxPlan& plan, std::size_t ntask, unsigned char* l, unsigned char* o)
      : work(plan), lbuf(l), obuf(o), value(ntask), stored(ntask) {}
  SubboxWork work;
  unsigned char *lbuf, *obuf;
  std::vector<float> value;
  std::vector<unsigned char> stored;
};

// The state of one pass over the records.
struct Pass {
  Pass(const PassInputs& in, const SubboxPlan& plan, SubboxMaps& maps)
      : in(in),
        plan(plan),
        maps(maps),
        ocean(in.set.use.ocean),
        ntask(maps.range.size()),
        seen(new std::atomic<unsigned char>[kSubboxes]),
        ibox(kSubboxes, 0) {
    lnd.f = &in.lnd;
    ocn.f = &in.ocn;
  }
  const PassInputs& in;
  const SubboxPlan& plan;
  const SubboxGrid grid;
  SubboxMaps& maps;
  const bool ocean;
  const std::size_t ntask;
  Layout lnd, ocn;
  // checking: the layouts are a guess, checked record by record; a record that does not fit
  // it (or any fault at all) sets problem, and the pass is done again from the files' own
  // reading. serial: the records in order on the calling thread, each slot's range formed as
  // its values are stored; otherwise pieces on the workers, no subbox number twice, the ranges
  // formed per piece and the sums afterwards, in record order.
  bool checking = false, serial = true;
  std::atomic<bool> problem{false};
  std::unique_ptr<std::atomic<unsigned char>[]> seen;  // per subbox number: a record had it
  std::vector<int> ibox;                               // per record: its subbox number
  int units_per = kUnits;                              // units of a piece
  std::vector<SlotRange> piece_range;                  // piece p, slot it: [p ntask + it]
  // Record k, group of lanes g: [g kSubboxes + k], bit m: lane m's value stored.
  std::vector<std::uint8_t> flags;
  LargeArray<unsigned char> chunks;  // the hands' chunks
  std::vector<Hand> hands;           // per worker

  int pieces() const { return (kUnits + units_per - 1) / units_per; }
  int piece_first(int p) const { return std::min(kSubboxes, p * units_per * kUnit); }
  void make_hands(int n) {
    const std::size_t per = ocean ? 2 * kChunk : kChunk;
    chunks = large_array<unsigned char>(static_cast<std::size_t>(n) * per);
    hands.reserve(static_cast<std::size_t>(n));
    for (std::size_t w = 0; w < static_cast<std::size_t>(n); ++w) {
      unsigned char* c = chunks.get() + w * per;
      hands.emplace_back(plan, ntask, c, ocean ? c + kChunk : nullptr);
    }
  }
  Hand& hand(int worker) { return hands[static_cast<std::size_t>(worker)]; }
};

[[noreturn]] void changed(const RecReader& f, int k) {
  input_error(f.name() + ": record " + std::to_string(k + 2) +
              ": the file changed while it was read");
}

// The end of the chunk that starts at record k of a piece ending before k1: as many records as
// the buffers hold of both files, one at least.
int chunk_end(const Pass& P, int k, int k1) {
  int b = k + 1;
  const long long l0 = P.lnd.off(k), o0 = P.ocean ? P.ocn.off(k) : 0;
  if (P.lnd.uniform && (!P.ocean || P.ocn.uniform)) {
    long long per = static_cast<long long>(kChunk) / P.lnd.need(0);
    if (P.ocean) per = std::min(per, static_cast<long long>(kChunk) / P.ocn.need(0));
    return static_cast<int>(std::min<long long>(k1, k + std::max(per, 1LL)));
  }
  constexpr auto kMost = static_cast<long long>(kChunk);
  while (b < k1 && P.lnd.off(b) + P.lnd.need(b) - l0 <= kMost &&
         (!P.ocean || P.ocn.off(b) + P.ocn.need(b) - o0 <= kMost))
    ++b;
  return b;
}

// Stores the values of record k (subbox box) into the maps, on the calling thread in record
// order: each slot's range takes the value as it is stored. The first record of a subbox
// number writes bad where it stores nothing (and into the lanes of no slot): the maps are
// never filled beforehand, so that their memory is first touched beside the work.
void store_in_order(Pass& P, const Hand& h, int box, bool first) {
  SubboxMaps& maps = P.maps;
  const float bad = P.plan.use.bad;
  const auto lanes = static_cast<std::size_t>(maps.lanes);
  for (std::size_t g = 0; g * lanes < P.ntask; ++g) {
    float* at = maps.tout.get() + (g * kSubboxes + static_cast<std::size_t>(box - 1)) * lanes;
    const std::size_t e = std::min(P.ntask, (g + 1) * lanes);
    if (first) std::fill(at + (e - g * lanes), at + lanes, bad);  // the lanes of no slot
    for (std::size_t it = g * lanes; it < e; ++it, ++at) {
      if (!h.stored[it]) {
        if (first) *at = bad;
        continue;
      }
      const float v = h.value[it];
      SlotRange& s = maps.range[it];
      *at = v;
      if (v > s.tmax) s.tmax = v;
      if (s.tmin > v) s.tmin = v;
      s.tsum = s.tsum + v;
      s.kount += 1;
    }
  }
}

// The same on a worker, for record k of piece p, whose subbox number no other record has:
// every lane is written, the piece's ranges take the value, and its stored flags are set for
// the sums formed afterwards.
void store_of_piece(Pass& P, const Hand& h, int k, int box, int p) {
  SubboxMaps& maps = P.maps;
  const float bad = P.plan.use.bad;
  const auto lanes = static_cast<std::size_t>(maps.lanes);
  SlotRange* range = P.piece_range.data() + static_cast<std::size_t>(p) * P.ntask;
  std::uint8_t* flag = P.flags.data() + k;
  for (std::size_t g = 0; g * lanes < P.ntask; ++g) {
    float* at = maps.tout.get() + (g * kSubboxes + static_cast<std::size_t>(box - 1)) * lanes;
    unsigned f = 0;
    for (std::size_t m = 0; m < lanes; ++m) {
      const std::size_t it = g * lanes + m;
      if (it >= P.ntask || !h.stored[it]) {
        at[m] = bad;
        continue;
      }
      const float v = h.value[it];
      SlotRange& s = range[it];
      at[m] = v;
      if (v > s.tmax) s.tmax = v;
      if (s.tmin > v) s.tmin = v;
      s.kount += 1;
      f |= 1u << m;
    }
    flag[g * kSubboxes] = static_cast<std::uint8_t>(f);
  }
}

// The values of record k (subbox box; the first record of it when first) formed and stored:
// its land record's data at d (its fields, then nl values) and, when the ocean is used, the
// ocean record's at od (no values).
void work_on(Pass& P, Hand& h, int k, int piece, int box, bool first, const unsigned char* d,
             std::int32_t nl, const unsigned char* od, std::int32_t no) {
  const SubboxPlan& plan = P.plan;
  const float bad = plan.use.bad;
  const Months ml{d + 32, P.in.set.axis.m1lnd, P.in.set.axis.m1lnd + nl - 1};
  bool some_l = false, some_o = false;
  const float* tl = months_in(plan, ml, bad, h.work.tin.data(), some_l);
  const float* to = nullptr;
  if (P.ocean) {
    // Subboxes whose first latitude bound lies north of 75N (7500 hundredths of a degree)
    // take no ocean data: the sea there is mostly ice, whose water temperature does not
    // stand for the surface air above it.
    const Months mo = get_i32(d + 4) > 7500
                          ? Months{}
                          : Months{od + 32, P.in.set.axis.m1ocn, P.in.set.axis.m1ocn + no - 1};
    to = months_in(plan, mo, bad, h.work.tino.data(), some_o);
  }
  const SubboxSeriesIn s{tl, to, get_f32(d + 28), some_l, some_o};
  subbox_values(plan, s, h.work, h.value.data(), h.stored.data());
  if (P.serial) store_in_order(P, h, box, first);
  else store_of_piece(P, h, k, box, piece);
}

// Record k (0-based; its leading count at l, and the ocean's at o when the ocean is used):
// checked against the layout when it is a guess, then its values formed and stored. false:
// the record does not fit the guess.
bool do_record(Pass& P, Hand& h, int k, int piece, const unsigned char* l, const unsigned char* o) {
  if (P.checking) {
    // Both counts of each record, and each record's count of the next one's values (the
    // last record's is never read).
    const std::int32_t ll = P.lnd.len;
    if (get_i32(l) != ll || get_i32(l + 4 + ll) != ll) return false;
    if (k + 1 < kSubboxes && get_i32(l + 4) != P.lnd.n) return false;
    if (P.ocean) {
      const std::int32_t ol = P.ocn.len;
      if (get_i32(o) != ol || get_i32(o + 4 + ol) != ol) return false;
      if (k + 1 < kSubboxes && get_i32(o + 4) != P.ocn.n) return false;
    }
  } else if (get_i32(l) != P.lnd.length(k) || (P.ocean && get_i32(o) != P.ocn.length(k))) {
    changed(get_i32(l) != P.lnd.length(k) ? *P.lnd.f : *P.ocn.f, k);
  }
  const unsigned char* d = l + 4;
  const std::int32_t lat1 = get_i32(d + 4), lat2 = get_i32(d + 8);
  const std::int64_t clon = (static_cast<std::int64_t>(get_i32(d + 12)) + get_i32(d + 16)) / 2;
  if (clon < -18000 || clon > 17999) {
    if (P.checking) return false;
    changed(*P.lnd.f, k);
  }
  const int ilat = static_cast<int>((static_cast<std::int64_t>(lat1) + lat2) / 2);
  const int box = P.grid.get_ij(ilat, static_cast<int>(clon));
  bool first = true;
  if (P.checking || P.serial) {
    // Read from several threads, a subbox number had twice is seen by one of them at least.
    const bool had = P.seen[box - 1].exchange(1, std::memory_order_relaxed) != 0;
    if (had && !P.serial) return false;
    first = !had;
  } else if (P.ibox[static_cast<std::size_t>(k)] != box) {
    changed(*P.lnd.f, k);
  }
  P.ibox[static_cast<std::size_t>(k)] = box;
  work_on(P, h, k, piece, box, first, d, P.lnd.count(k), P.ocean ? o + 4 : nullptr,
          P.ocean ? P.ocn.count(k) : 0);
  return true;
}

// Piece p (the records of its units, all of them when serial), chunk by chunk: each chunk of
// both files read into the thread's buffers, then its records worked on. Stops early once a
// problem is known.
void do_piece(Pass& P, int p, int worker) {
  Hand& h = P.hand(worker);
  const int k0 = P.serial ? 0 : P.piece_first(p);
  const int k1 = P.serial ? kSubboxes : P.piece_first(p + 1);
  for (int k = k0; k < k1;) {
    if (P.problem.load(std::memory_order_relaxed)) return;
    const int b = chunk_end(P, k, k1);
    const long long l0 = P.lnd.off(k), o0 = P.ocean ? P.ocn.off(k) : 0;
    const auto lspan = static_cast<std::size_t>(P.lnd.off(b - 1) + P.lnd.need(b - 1) - l0);
    const unsigned char* l = bytes_at(*P.lnd.f, l0, lspan, h.lbuf);
    const unsigned char* o = nullptr;
    if (P.ocean) {
      const auto ospan = static_cast<std::size_t>(P.ocn.off(b - 1) + P.ocn.need(b - 1) - o0);
      o = bytes_at(*P.ocn.f, o0, ospan, h.obuf);
    }
    if (!l || (P.ocean && !o)) {
      if (P.checking) {
        P.problem.store(true);
        return;
      }
      changed(l ? *P.ocn.f : *P.lnd.f, k);
    }
    for (int j = k; j < b; ++j) {
      const unsigned char* lj = l + (P.lnd.off(j) - l0);
      const unsigned char* oj = P.ocean ? o + (P.ocn.off(j) - o0) : nullptr;
      if (j + 1 < b) {
        // The next record's fields and first months, while this one is worked on.
        const unsigned char* ln = l + (P.lnd.off(j + 1) - l0);
        __builtin_prefetch(ln);
        __builtin_prefetch(ln + 36 +
                           4 * std::max<std::int64_t>(P.plan.lo - P.in.set.axis.m1lnd, 0));
      }
      if (!do_record(P, h, j, p, lj, oj)) {
        P.problem.store(true);
        return;
      }
    }
    k = b;
  }
}

// Reads the records in order through the readers, with every check and message of the files'
// reading, and the progress lines as the reading reaches them: the layouts as found, the
// subbox number of every record. Returns whether a subbox number came twice. With work (a
// pass on one thread), each record's values are formed and stored as it is read, in order.
bool read_in_order(Pass& P, std::ostream& out, Hand* work) {
  const PassInputs& in = P.in;
  for (Layout* y : {&P.lnd, &P.ocn}) {
    y->uniform = false;
    y->offs.assign(kSubboxes, 0);
    y->lens.assign(kSubboxes, 0);
    y->ns.assign(kSubboxes, 0);
  }
  for (int k = 0; k < kSubboxes; ++k) P.seen[k].store(0, std::memory_order_relaxed);
  bool twice = false;
  std::int32_t nlnd = in.set.nlnd, nocn = in.set.nocn;
  for (int box = 1; box <= kSubboxes; ++box) {
    if (box % 1000 == 0) out << kSubboxes - box << " records to go\n";
    const auto k = static_cast<std::size_t>(box - 1);
    const SubboxRecord l = sread_record(in.lnd, nlnd, in.set.spanl);
    P.lnd.offs[k] = in.lnd.where();
    P.lnd.lens[k] = in.lnd.length();
    P.lnd.ns[k] = nlnd;
    nlnd = l.mnext;
    const std::int64_t clon = (static_cast<std::int64_t>(l.lon1) + l.lon2) / 2;
    if (clon < -18000 || clon > 17999)
      input_error(in.lnd.name() + ": record " + std::to_string(in.lnd.record()) + " (subbox " +
                  std::to_string(box) + "): centre longitude " + std::to_string(clon) +
                  " lies outside -18000 to 17999 (bounds " + std::to_string(l.lat1) + " " +
                  std::to_string(l.lat2) + " " + std::to_string(l.lon1) + " " +
                  std::to_string(l.lon2) + ")");
    const int ilat = static_cast<int>((static_cast<std::int64_t>(l.lat1) + l.lat2) / 2);
    const int b = P.grid.get_ij(ilat, static_cast<int>(clon));
    P.ibox[k] = b;
    const bool had = P.seen[b - 1].exchange(1, std::memory_order_relaxed) != 0;
    twice = twice || had;
    const unsigned char* od = nullptr;
    if (P.ocean) {
      const SubboxRecord o = sread_record(in.ocn, nocn, in.set.spano);
      P.ocn.offs[k] = in.ocn.where();
      P.ocn.lens[k] = in.ocn.length();
      P.ocn.ns[k] = nocn;
      od = o.series - 32;
      nocn = o.mnext;
    }
    if (work)
      work_on(P, *work, box - 1, 0, b, !had, l.series - 32, P.lnd.ns[k], od,
              P.ocean ? P.ocn.ns[k] : 0);
  }
  return twice;
}

// The uniform layout of a file standing at its first subbox record, whose first record holds
// n values: false when its first record is not one that the guess can take (a count the
// file's span does not allow, a record shorter than its values or longer than a chunk).
bool guess_uniform(Layout& y, std::int32_t n, std::int32_t span) {
  const RecReader& f = *y.f;
  unsigned char c4[4];
  const unsigned char* p = bytes_at(f, f.next(), 4, c4);
  if (!p || n < 0 || n > span) return false;
  y.uniform = true;
  y.first = f.next();
  y.len = get_i32(p);
  y.n = n;
  return y.len >= 32 + 4LL * n && y.len + 8LL <= static_cast<long long>(kChunk);
}

// The threads a pass is worth, by its reading and its work (one at least, see above): a thread
// for each kThreadWorkNs begun, the last one from the third on only for half of it or more.
int threads_worth(const Pass& P, const Workers& workers) {
  auto span = [](const Layout& y) {
    return static_cast<double>(y.off(kSubboxes - 1) + y.need(kSubboxes - 1) - y.off(0));
  };
  const double bytes = span(P.lnd) + (P.ocean ? span(P.ocn) : 0);
  const double read = bytes / kReadPerNs;
  const double work = kSubboxes * (static_cast<double>(P.plan.work) / kWorkPerNs +
                                   static_cast<double>(P.ntask) / kStorePerNs);
  const double ns = read + work;
  const int n = threads_for(ns, std::min(kPassThreads, workers.size()));
  // A third thread or more only for at least half a thread's work of its own: the threads of
  // a pass share the memory's bandwidth for its reading, and one with less than that costs
  // more processor time than it saves (a blended anomaly of 8.4 ms: a third thread took 0.9 ms
  // off the run and added 1.5 ms of processor time).
  return n > 2 && ns < (n - 0.5) * kThreadWorkNs ? n - 1 : n;
}

// Runs the pass over every record with the layouts set: in order on the calling thread, or in
// pieces on up to `threads` workers.
void run(Pass& P, Workers& workers, int threads) {
  P.problem.store(false);
  // Found as the records are worked on; else as they were read in order.
  if (P.checking || P.serial)
    for (int k = 0; k < kSubboxes; ++k) P.seen[k].store(0, std::memory_order_relaxed);
  if (P.serial) {
    for (SlotRange& r : P.maps.range) r = SlotRange{};
    do_piece(P, 0, 0);
    return;
  }
  // Two to three pieces a thread: a thread that comes late or is slowed finds the others'.
  P.units_per = std::max(1, kUnits / (3 * threads));
  P.piece_range.assign(static_cast<std::size_t>(P.pieces()) * P.ntask, SlotRange{});
  P.flags.assign(P.maps.groups() * kSubboxes, 0);
  workers.run(
      static_cast<std::size_t>(P.pieces()),
      [&P](std::size_t p, int worker) { do_piece(P, static_cast<int>(p), worker); }, threads);
}

// The ranges of a parallel pass: each slot's smallest and largest value and count from its
// pieces in order (taken as a run through the records in order would take them, the first of
// equal values kept), and its sum of the values stored, in record order: a group's lanes side
// by side, a value not stored adding +0 (which leaves a float sum that starts at +0, and so is
// never -0, as it is).
// Four floats as one vector (SSE2 on x86-64), and the masks of the lanes of a nibble's bits.
typedef float V4f __attribute__((vector_size(16)));
typedef std::uint32_t V4u __attribute__((vector_size(16)));
constexpr V4u lanes_of_nibble(unsigned b) {
  return V4u{0u - (b & 1u), 0u - (b >> 1 & 1u), 0u - (b >> 2 & 1u), 0u - (b >> 3 & 1u)};
}
constexpr V4u kNibble[16] = {
    lanes_of_nibble(0),  lanes_of_nibble(1),  lanes_of_nibble(2),  lanes_of_nibble(3),
    lanes_of_nibble(4),  lanes_of_nibble(5),  lanes_of_nibble(6),  lanes_of_nibble(7),
    lanes_of_nibble(8),  lanes_of_nibble(9),  lanes_of_nibble(10), lanes_of_nibble(11),
    lanes_of_nibble(12), lanes_of_nibble(13), lanes_of_nibble(14), lanes_of_nibble(15)};

// The sums of group g's L lanes in record order into sum, four lanes to a vector.
template <std::size_t L>
void group_sums(const Pass& P, std::size_t g, float* sum) {
  const float* tout = P.maps.group(g);
  const std::uint8_t* flag = P.flags.data() + g * kSubboxes;
  if constexpr (L < 4) {
    float s[L] = {};
    for (std::size_t k = 0; k < static_cast<std::size_t>(kSubboxes); ++k) {
      const float* v = tout + static_cast<std::size_t>(P.ibox[k] - 1) * L;
      for (std::size_t m = 0; m < L; ++m) {
        const std::uint32_t keep = 0u - ((flag[k] >> m) & 1u);
        s[m] += std::bit_cast<float>(std::bit_cast<std::uint32_t>(v[m]) & keep);
      }
    }
    for (std::size_t m = 0; m < L; ++m) sum[m] = s[m];
  } else {
    V4f s[L / 4] = {};
    for (std::size_t k = 0; k < static_cast<std::size_t>(kSubboxes); ++k) {
      const float* v = tout + static_cast<std::size_t>(P.ibox[k] - 1) * L;
      for (std::size_t q = 0; q < L / 4; ++q) {
        V4f x;
        std::memcpy(&x, v + 4 * q, sizeof x);
        s[q] += reinterpret_cast<V4f>(reinterpret_cast<V4u>(x) & kNibble[flag[k] >> (4 * q) & 15]);
      }
    }
    for (std::size_t m = 0; m < L; ++m) sum[m] = s[m / 4][m % 4];
  }
}

void ranges_of_pieces(Pass& P, Workers& workers, int threads) {
  SubboxMaps& maps = P.maps;
  const std::size_t ntask = P.ntask;
  const auto lanes = static_cast<std::size_t>(maps.lanes);
  const auto groups = maps.groups();
  const auto per = std::max<std::size_t>(1, groups / (2 * static_cast<std::size_t>(threads)));
  workers.run((groups + per - 1) / per,
              [&, per](std::size_t item, int) {
                for (std::size_t g = item * per; g < std::min(groups, (item + 1) * per); ++g) {
                  float sum[Eantrp::kMaxLanes] = {};
                  switch (lanes) {
                    case 1: group_sums<1>(P, g, sum); break;
                    case 2: group_sums<2>(P, g, sum); break;
                    case 4: group_sums<4>(P, g, sum); break;
                    default: group_sums<8>(P, g, sum); break;
                  }
                  for (std::size_t it = g * lanes; it < std::min(ntask, (g + 1) * lanes); ++it) {
                    SlotRange r;
                    for (int p = 0; p < P.pieces(); ++p) {
                      const SlotRange& q = P.piece_range[static_cast<std::size_t>(p) * ntask + it];
                      if (q.tmax > r.tmax) r.tmax = q.tmax;
                      if (r.tmin > q.tmin) r.tmin = q.tmin;
                      r.kount += q.kount;
                    }
                    r.tsum = sum[it % lanes];
                    maps.range[it] = r;
                  }
                }
              },
              threads);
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
  Pass P(in, plan, maps);
  P.make_hands(workers.size());
  // Declared after every local the workers' functions refer to, so that a stop waits for the
  // workers before any of those goes.
  const JobWait wait_for_job(workers);

  // First the guess that every record of a file is like its first (so each record's place is
  // known beforehand), checked as the records are worked on; then, should a record not fit
  // it, or be at fault, or a subbox number come twice, the records are read in order as the
  // files' reading reads them, with its checks and messages, and worked on again.
  int threads = 1;
  bool done = false;
  if (guess_uniform(P.lnd, set.nlnd, set.spanl) &&
      (!P.ocean || guess_uniform(P.ocn, set.nocn, set.spano))) {
    threads = threads_worth(P, workers);
    P.checking = true;
    P.serial = threads == 1;
    run(P, workers, threads);
    done = !P.problem.load();
    if (done)
      for (int box = 1000; box <= kSubboxes; box += 1000)
        out << kSubboxes - box << " records to go\n";
  }
  if (!done && workers.size() == 1) {
    // One thread: each record worked on as it is read.
    P.checking = false;
    P.serial = true;
    threads = 1;
    for (SlotRange& r : P.maps.range) r = SlotRange{};
    read_in_order(P, out, &P.hand(0));
  } else if (!done) {
    const bool twice = read_in_order(P, out, nullptr);
    P.checking = false;
    threads = threads_worth(P, workers);
    P.serial = twice || threads == 1;
    run(P, workers, threads);
  }
  if (!P.serial) ranges_of_pieces(P, workers, threads);

  // Subbox numbers no record had are filled with bad.
  const auto lanes = static_cast<std::size_t>(maps.lanes);
  for (std::size_t k = 0; k < static_cast<std::size_t>(kSubboxes); ++k) {
    if (P.seen[k].load(std::memory_order_relaxed)) continue;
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
