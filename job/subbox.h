#pragma once
// The work of one subbox in the pass: from the subbox's land and ocean monthly series, every
// slot's value, land and ocean blended. Nothing here is shared and changed: the plan is made
// once for the pass and only read, the work buffers belong to one thread, and each subbox's
// values go to storage of its own, so subboxes can be worked on in any order and on any thread
// with the same bits.

#include <cstdint>
#include <vector>

#include "job/startup.h"
#include "job/tasks.h"

namespace eqmap {

// What every subbox is worked on with, made once from the slots.
//
// lo..hi: the axis indices (1-based) that some slot reads; a subbox's series are held only
// over them, element i at [i - lo], and only the months of runs are ever read: runs are the
// stretches of months read, [first, last] in axis indices, in order and apart.
// Slots that share their base periods (kind, length, least count and years) share one base
// group: its base means are formed once per subbox. Anomaly slots that share their periods
// likewise share one period group and its mean of period means.
struct SubboxPlan {
  SubboxPlan(const TaskList& slots, const DataUse& use, const Axis& axis);

  const TaskList& slots;
  DataUse use;
  std::int64_t ntot = 0, lo = 1, hi = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  // n runs of lenavg months, run k (0-based) from axis index m1 + k km; lmin: least present
  // months for a mean. Made from those: the runs formed, kfirst..klast (all of them for the
  // periods of a slot, those that touch the axis for base periods), and among them wa..wb,
  // those that lie wholly on the axis (wa > wb: none).
  struct Periods {
    std::int64_t m1;
    int km, n, lenavg, lmin;
    std::int64_t kfirst = 0, klast = -1, wa = 0, wb = -1;
    bool operator==(const Periods&) const = default;
  };
  std::vector<Periods> base, mean;    // base groups; period groups of the anomaly slots
  std::vector<int> base_of, mean_of;  // per slot: its group, or -1
  std::vector<int> kept_of;           // per period group of several slots: its place, else -1
  int nkept = 0;
  std::vector<Periods> periods;  // per slot: its periods
  // Per slot, for an anomaly slot whose single period lies wholly on the axis and whose mean
  // no other slot shares (a series' maps): where its months start in a subbox's series over
  // the plan's months, how many, the least present, and its base group; len 0 for any other
  // slot. Small, so that the slots of a long list stay in the cache from subbox to subbox.
  struct Single {
    std::int32_t at = 0, len = 0, lmin = 0, base = 0;
  };
  std::vector<Single> single;
  // Every slot a single month (Single with len 1 and lmin 1), as in series mode.
  bool all_months = false;
  std::size_t nmeans = 1;  // room for the period or base means of any slot
  // The work of one subbox, in values averaged (a slot counts 8 more for its own steps, and a
  // trend's or a deviation's sums over its periods as many again), to size the pieces of work
  // handed to the threads and to tell how many threads they are worth.
  std::size_t work = 1;

  std::int64_t width() const { return hi - lo + 1; }
};

// The least number of present periods out of n at percentage pct, max(2, ceil(n pct / 100)):
// what a trend, a standard deviation and each side of a broken trend ask of a subbox.
int least(std::int64_t n, int pct);

// The base periods of anomaly slot s on an axis of ntot months, as the pass forms them:
// kfirst..klast are those that touch the axis (kfirst > klast: none does, and the map holds no
// value).
SubboxPlan::Periods base_periods(const TaskSlot& s, std::int64_t ntot);

// A thread's work buffers for subbox_values; made once per thread, reused for every subbox.
struct SubboxWork {
  explicit SubboxWork(const SubboxPlan& plan);
  std::vector<float> tin, tino;  // room for a subbox's land and ocean series over the plan's months
  std::vector<float> tav, tavo;
  std::vector<float> lanes;  // kTrendLanes series of period means whose trends go side by side
  std::vector<float> basel, baseo;                // per base group: the land and ocean base mean
  std::vector<float> meanl, meano;                // per kept period group: the land and ocean mean
  std::vector<std::uint32_t> meanl_at, meano_at;  // the subbox each kept mean is for
  std::uint32_t subbox = 0;
};

// One subbox's series over the plan's months (tino: nullptr when the ocean is not used) and
// its land record's dlnd. some_l, some_o false: the record reaches none of the plan's months;
// the series is then not looked at (it may hold anything), and every statistic of it is
// missing.
struct SubboxSeriesIn {
  const float* tin;
  const float* tino;
  float dlnd;
  bool some_l = true, some_o = true;
};

// Every slot's value of one subbox: value[it] is stored into slot it's map when stored[it] is
// 1 (a value equal to bad can be stored: an anomaly that happens to equal it).
// REQUIRES: value and stored hold plan.slots.size() elements.
void subbox_values(const SubboxPlan& plan, const SubboxSeriesIn& in, SubboxWork& work, float* value,
                   unsigned char* stored);

}  // namespace eqmap
