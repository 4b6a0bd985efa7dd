#include "job/subbox.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <tuple>

#include "common/calendar.h"
#include "common/vocab.h"
#include "stats/avg.h"
#include "stats/trend.h"
#include "stats/trend2.h"

namespace eqmap {
namespace {

// A series over the plan's months: element i of the axis at w[i - lo].
struct AxisSeries {
  const float* w;
  std::int64_t lo, hi, ntot;
  // The series from axis index i on, as avg reads it.
  std::span<const float> from(std::int64_t i) const {
    return {w + (i - lo), static_cast<std::size_t>(hi - i + 1)};
  }
};

// The period k = kfirst..klast (0-based) of p starts at m1 + k km. The stretch of the periods
// whose months all lie on the axis.
void whole_periods(const SubboxPlan::Periods& p, std::int64_t kfirst, std::int64_t klast,
                   std::int64_t ntot, std::int64_t& wa, std::int64_t& wb) {
  wa = std::max(kfirst, -floor_div(p.m1 - 1, p.km));
  wb = std::min(klast, floor_div(ntot - p.lenavg + 1 - p.m1, p.km));
  if (wa > wb) wa = klast + 1, wb = klast;
}

// Periods that touch the axis: kfirst..klast (kfirst > klast: none).
void touching(const SubboxPlan::Periods& p, std::int64_t ntot, std::int64_t& kfirst,
              std::int64_t& klast) {
  kfirst = std::max<std::int64_t>(0, -floor_div(p.m1 + p.lenavg - 2, p.km));
  klast = std::min<std::int64_t>(p.n - 1, floor_div(ntot - p.m1, p.km));
}

// Calls fn(first, last) for the months of the axis that each of periods kfirst..klast reads.
template <class F>
void months_read(const SubboxPlan::Periods& p, std::int64_t kfirst, std::int64_t klast,
                 std::int64_t ntot, F&& fn) {
  for (std::int64_t k = kfirst; k <= klast; ++k) {
    std::int64_t start = p.m1 + k * p.km;
    std::int64_t a = std::max<std::int64_t>(start, 1);
    std::int64_t b = std::min<std::int64_t>(start + p.lenavg - 1, ntot);
    if (a <= b) fn(a, b);
  }
}

// Mean of the run of len months from axis index start of x; months off the axis are missing.
float clipped_mean(const AxisSeries& x, std::int64_t start, int len, float bad, int nleast) {
  std::int64_t a = std::max<std::int64_t>(start, 1);
  std::int64_t b = std::min<std::int64_t>(start + len - 1, x.ntot);
  float m = bad;
  if (a <= b)
    avg(x.from(a), 1, 1, static_cast<int>(b - a + 1), bad, nleast, std::span<float>(&m, 1));
  return m;
}

// Means of periods p.kfirst..p.klast into out: the periods wholly on the axis through one avg
// call, the others clipped to the axis.
void means_range(const AxisSeries& x, const SubboxPlan::Periods& p, float bad, float* out) {
  const std::int64_t kfirst = p.kfirst, klast = p.klast, wa = p.wa, wb = p.wb;
  for (std::int64_t k = kfirst; k < std::min(wa, klast + 1); ++k)
    *out++ = clipped_mean(x, p.m1 + k * p.km, p.lenavg, bad, p.lmin);
  if (wa <= wb) {
    std::int64_t cnt = wb - wa + 1;
    avg(x.from(p.m1 + wa * p.km), p.km, static_cast<int>(cnt), p.lenavg, bad, p.lmin,
        std::span<float>(out, static_cast<std::size_t>(cnt)));
    out += cnt;
  }
  for (std::int64_t k = std::max(wb + 1, kfirst); k <= klast; ++k)
    *out++ = clipped_mean(x, p.m1 + k * p.km, p.lenavg, bad, p.lmin);
}

// Mean of the base means, or bad. Only base periods that touch the axis are formed (the
// others would be missing), so a base period far from the data costs nothing.
float base_mean(const AxisSeries& x, const SubboxPlan::Periods& b, float bad, std::span<float> y) {
  if (b.n <= 0 || b.kfirst > b.klast) return bad;
  means_range(x, b, bad, y.data());
  std::int64_t cnt = b.klast - b.kfirst + 1;
  if (b.n > 1) avg(y, 1, 1, static_cast<int>(cnt), bad, 1, y);
  return y[0];
}

// The mean of one run of len months from x, as avg forms it: the same sum, in the same order,
// and the same division.
inline float run_mean(const float* x, int len, float bad, int nleast) {
  float s = 0.0f;
  int m = 0;
  for (int j = 0; j < len; ++j) s += kept(x[j], bad, m);
  // Over one value the quotient is the sum itself (x / 1 is x, and the sum is no signalling
  // NaN): no division.
  return m >= nleast ? (m == 1 ? s : s / static_cast<float>(m)) : bad;
}

// The mean of the period means of an anomaly slot, or bad.
float period_mean(const AxisSeries& x, const SubboxPlan::Periods& p, float bad,
                  std::span<float> y) {
  means_range(x, p, bad, y.data());
  if (p.n > 1) avg(y, 1, 1, p.n, bad, 1, y);
  return y[0];
}

// p with the runs formed: kfirst..klast (base: those that touch the axis) and wa..wb.
SubboxPlan::Periods with_runs(SubboxPlan::Periods p, bool base, std::int64_t ntot) {
  if (base) {
    if (p.n > 0) touching(p, ntot, p.kfirst, p.klast);
    else p.kfirst = 0, p.klast = -1;
  } else {
    p.kfirst = 0;
    p.klast = p.n - 1;
  }
  whole_periods(p, p.kfirst, p.klast, ntot, p.wa, p.wb);
  return p;
}

typedef float V4f __attribute__((vector_size(16)));
typedef std::int32_t V4i __attribute__((vector_size(16)));

// Whether some month of the plan's runs of series w is present.
bool any_present(const SubboxPlan& plan, const float* w, float bad) {
  for (const auto& [a, b] : plan.runs) {
    const float* p = w + (a - plan.lo);
    const float* e = p + (b - a + 1);
    // Sixteen months at a time in vector registers, without a branch per month: a series of
    // the land file over the sea is missing throughout, and looked at whole. A lane of `all`
    // stays all ones while each of its months equals bad (as missing() compares).
    const V4f b4 = {bad, bad, bad, bad};
    for (; e - p >= 16; p += 16) {
      V4f v[4];
      std::memcpy(v, p, sizeof v);
      const V4i all = (v[0] == b4) & (v[1] == b4) & (v[2] == b4) & (v[3] == b4);
      if ((all[0] & all[1] & all[2] & all[3]) != -1) return true;
    }
    for (; p < e; ++p)
      if (!missing(*p, bad)) return true;
  }
  return false;
}

float blend(float wocn, float a, float b) {
  double w = wocn;
  return static_cast<float>((1.0 - w) * a + w * b);
}

// The group of g among groups, found through index (made a new group when there is none).
int group_of(std::vector<SubboxPlan::Periods>& groups,
             std::map<std::tuple<std::int64_t, int, int, int, int>, int>& index,
             const SubboxPlan::Periods& g) {
  const auto key = std::make_tuple(g.m1, g.km, g.n, g.lenavg, g.lmin);
  auto [it, added] = index.emplace(key, static_cast<int>(groups.size()));
  if (added) groups.push_back(g);
  return it->second;
}

}  // namespace

int least(std::int64_t n, int pct) {
  return static_cast<int>(std::max<std::int64_t>(2, (n * pct + 99) / 100));
}

SubboxPlan::Periods base_periods(const TaskSlot& s, std::int64_t ntot) {
  // A count of base periods beyond the axis only adds periods that are never formed.
  return with_runs({s.m1b, s.km, static_cast<int>(std::clamp<std::int64_t>(s.navgb, -1, 1 << 30)),
                    s.lenavg, s.lmin},
                   true, ntot);
}

SubboxPlan::SubboxPlan(const TaskList& slots_, const DataUse& use_, const Axis& axis)
    : slots(slots_), use(use_), ntot(axis.ntot) {
  std::vector<unsigned char> read(static_cast<std::size_t>(ntot) + 1, 0);
  auto mark = [&](std::int64_t a, std::int64_t b) {
    std::fill(read.begin() + a, read.begin() + b + 1, 1);
  };
  std::map<std::tuple<std::int64_t, int, int, int, int>, int> base_index, mean_index;
  base_of.assign(slots.size(), -1);
  periods.assign(slots.size(), Periods{0, 1, 0, 1, 1});
  mean_of.assign(slots.size(), -1);
  for (std::size_t it = 0; it < slots.size(); ++it) {
    const TaskSlot& s = slots[it];
    if (s.task == kSecondMap) continue;
    const Periods per = with_runs({s.m1, s.km, s.navg, s.lenavg, s.lmin}, false, ntot);
    periods[it] = per;
    months_read(per, 0, s.navg - 1, ntot, mark);
    nmeans = std::max(nmeans, static_cast<std::size_t>(std::max(s.navg, 1)));
    if (s.task != kAnoml) continue;
    mean_of[it] = group_of(mean, mean_index, per);
    const Periods b = base_periods(s, ntot);
    if (b.kfirst <= b.klast) {
      months_read(b, b.kfirst, b.klast, ntot, mark);
      nmeans = std::max(nmeans, static_cast<std::size_t>(b.klast - b.kfirst + 1));
    }
    base_of[it] = group_of(base, base_index, b);
  }
  // Only period groups of two or more slots keep their mean for the next slot.
  std::vector<int> members(mean.size(), 0);
  for (int g : mean_of)
    if (g >= 0) ++members[static_cast<std::size_t>(g)];
  kept_of.assign(mean.size(), -1);
  for (std::size_t g = 0; g < mean.size(); ++g)
    if (members[g] > 1) kept_of[g] = nkept++;
  for (std::size_t it = 0; it < slots.size(); ++it) {
    const TaskSlot& s = slots[it];
    if (s.task == kSecondMap) continue;
    const auto navg = static_cast<std::size_t>(std::max(s.navg, 0));
    work += 8 + navg * static_cast<std::size_t>(std::max(s.lenavg, 0));
    // The sums of a trend or a deviation over its period means cost about as much again.
    if (s.task != kAnoml) work += navg;
  }
  for (const Periods& b : base)
    work += static_cast<std::size_t>(std::max<std::int64_t>(b.klast - b.kfirst + 1, 0)) *
            static_cast<std::size_t>(b.lenavg);
  if (use.ocean) work *= 2;
  lo = 1;
  hi = 0;
  for (std::int64_t i = 1; i <= ntot; ++i) {
    if (!read[static_cast<std::size_t>(i)]) continue;
    if (hi == 0) lo = i;
    hi = i;
    if (!runs.empty() && runs.back().second == i - 1) runs.back().second = i;
    else runs.emplace_back(i, i);
  }
  single.assign(slots.size(), Single{});
  for (std::size_t it = 0; it < slots.size(); ++it) {
    if (slots[it].task != kAnoml) continue;
    const auto g = static_cast<std::size_t>(mean_of[it]);
    const Periods& p = mean[g];
    if (p.n != 1 || p.wa != 0 || p.wb != 0 || kept_of[g] >= 0) continue;
    single[it] = {static_cast<std::int32_t>(p.m1 - lo), p.lenavg, p.lmin, base_of[it]};
  }
  all_months = !single.empty() && std::all_of(single.begin(), single.end(), [](const Single& q) {
    return q.len == 1 && q.lmin == 1;
  });
}

SubboxWork::SubboxWork(const SubboxPlan& plan)
    : tin(static_cast<std::size_t>(std::max<std::int64_t>(plan.width(), 0))),
      tino(plan.use.ocean ? tin.size() : 0),
      tav(plan.nmeans),
      tavo(plan.nmeans),
      lanes(kTrendLanes * plan.nmeans),
      basel(plan.base.size()),
      baseo(plan.base.size()),
      meanl(static_cast<std::size_t>(plan.nkept)),
      meano(static_cast<std::size_t>(plan.nkept)),
      meanl_at(static_cast<std::size_t>(plan.nkept), 0),
      meano_at(static_cast<std::size_t>(plan.nkept), 0) {}

namespace {

// The mean of an anomaly slot's periods in one series, the land's or the ocean's: formed here,
// or, for a period group that several slots share (kept >= 0), once per subbox and kept in
// mean[kept] for subbox sub (mean_at[kept]).
float anomaly_mean(const AxisSeries& x, const SubboxPlan::Periods& per, int kept, float* mean,
                   std::uint32_t* mean_at, std::uint32_t sub, float bad, std::span<float> tav) {
  if (kept < 0) return period_mean(x, per, bad, tav);
  const auto ki = static_cast<std::size_t>(kept);
  if (mean_at[ki] != sub) {
    mean[ki] = period_mean(x, per, bad, tav);
    mean_at[ki] = sub;
  }
  return mean[ki];
}

// A broken trend's two slopes from the period means of the land (tav, when hl) and the ocean
// (tavo, when ho; not for a series without a present month, nor without the ocean), land and
// ocean blended with weight wocn: bt1 before the break, bt2 after it (bad: none).
void broken_trend(const TaskSlot& s, std::span<const float> tav, bool hl,
                  std::span<const float> tavo, bool ho, float wocn, float bad, float& bt1,
                  float& bt2) {
  float bto1 = bad, bto2 = bad;
  bt1 = bt2 = bad;
  // With the break at or after the last period no period lies after it: no slopes.
  if (s.miny1g < s.navg) {
    const float xbr = static_cast<float>(s.miny1g) + 0.5f;
    const int nmin1 = least(s.miny1g, s.mnyrsg);
    const int nmin2 = least(s.navg - s.miny1g, s.mnyrsg);
    if (hl) trend2(tav, s.navg, xbr, bad, nmin1, nmin2, bt1, bt2);
    if (ho) trend2(tavo, s.navg, xbr, bad, nmin1, nmin2, bto1, bto2);
  }
  if (missing(bt1, bad)) {
    bt1 = bto1;
    bt2 = bto2;
  }
  if (!missing(bto1, bad)) {
    bt1 = blend(wocn, bt1, bto1);
    bt2 = blend(wocn, bt2, bto2);
  }
}

}  // namespace

void subbox_values(const SubboxPlan& plan, const SubboxSeriesIn& in, SubboxWork& work, float* value,
                   unsigned char* stored) {
  const DataUse& use = plan.use;
  const float bad = use.bad;
  const bool ocean = use.ocean;
  const AxisSeries tin{in.tin, plan.lo, plan.hi, plan.ntot};
  const AxisSeries tino{in.tino, plan.lo, plan.hi, plan.ntot};
  std::span<float> tav(work.tav), tavo(work.tavo);
  const std::uint32_t sub = ++work.subbox;

  float wocn = 0;
  if (ocean) {
    // The single-precision 1e-10 keeps the divisor from 0 when rland equals rtitle (the
    // weight then jumps from 0 to 1 at rland) without moving any other weight.
    float w = (in.dlnd - use.rland) / (use.rtitle - use.rland + 1e-10f);
    wocn = w > 0 ? w : 0;
    if (wocn > use.Rintrp) wocn = 1;
  }
  // A series without a present month gives bad for every mean, trend, deviation and slope:
  // its statistics are not formed at all.
  const bool hl = in.some_l && any_present(plan, in.tin, bad);
  const bool ho = ocean && in.some_o && any_present(plan, in.tino, bad);
  for (std::size_t g = 0; g < plan.base.size(); ++g) {
    work.basel[g] = hl ? base_mean(tin, plan.base[g], bad, tav) : bad;
    work.baseo[g] = ho ? base_mean(tino, plan.base[g], bad, tavo) : bad;
  }

  const std::size_t ntask = plan.slots.size();
  // Land and ocean of an anomaly, a trend or a deviation blended, and the value stored.
  auto blend_and_store = [&](std::size_t it, float vl, float vo, float tbas, float tbaso) {
    if (missing(vl, bad) || use.land_ignored) {
      tbas = tbaso;
      vl = vo;
    }
    if (!missing(vo, bad)) {
      tbas = blend(wocn, tbas, tbaso);
      vl = blend(wocn, vl, vo);
    }
    if (!missing(vl, bad)) {
      value[it] = static_cast<float>(static_cast<double>(vl) - static_cast<double>(tbas));
      stored[it] = 1;
    }
  };
  // Trend slots wait for their trends, formed kTrendLanes series at a time (stats/trend.h):
  // the land and ocean series of as many slots as fit, of one length, least count and latest
  // start. Each slot's value depends on its own series alone, so it may be stored later.
  struct Waiting {
    std::size_t it;
    int land, ocean;  // the lanes of its series, -1: none
  };
  Waiting waiting[kTrendLanes];
  const float* series[kTrendLanes];  // each lane's period means, wstep apart
  int nwaiting = 0, used = 0, wn = 0, wleast = 0, wlast = 0;
  std::ptrdiff_t wstep = 1;
  float* const lane = work.lanes.data();
  const std::size_t per_lane = plan.nmeans;
  auto trends = [&] {
    if (nwaiting == 0) return;
    float got[kTrendLanes];
    trend_lanes(series, wstep, used, wn, bad, wleast, wlast, got);
    for (int k = 0; k < nwaiting; ++k) {
      const Waiting& w = waiting[k];
      blend_and_store(w.it, w.land >= 0 ? got[w.land] : bad, w.ocean >= 0 ? got[w.ocean] : bad, 0,
                      0);
    }
    nwaiting = used = 0;
  };
  // Land alone: a value is stored exactly when the land value is present.
  const bool land_alone = !ho && !use.land_ignored;
  // Held here: a store through stored (bytes) could otherwise be taken to change them.
  const SubboxPlan::Single* const single = plan.single.data();
  const float* const land = in.tin;
  const float* const basel = work.basel.data();
  if (plan.all_months && land_alone) {
    // Every slot one month of land (a series' maps): the loop below with its tests taken out.
    for (std::size_t it = 0; it < ntask; ++it) {
      const float v = land[single[it].at];
      const float tbas = basel[single[it].base];
      value[it] = static_cast<float>(static_cast<double>(0.0f + v) - static_cast<double>(tbas));
      stored[it] = static_cast<unsigned char>(static_cast<int>(!missing(v, bad)) &
                                              static_cast<int>(!missing(tbas, bad)));
    }
    return;
  }
  std::fill(stored, stored + ntask, static_cast<unsigned char>(0));
  for (std::size_t it = 0; it < ntask; ++it) {
    if (const SubboxPlan::Single& q = single[it]; q.len > 0) {
      if (q.len == 1 && q.lmin == 1 && land_alone) {
        // The anomaly of one month of land (a series' slot): its mean is the month itself
        // (0 + v, as run_mean forms it) and both tests go into the flag rather than into
        // branches, since whether a month is missing follows no pattern.
        const float v = land[q.at];
        const float tbas = basel[q.base];
        value[it] = static_cast<float>(static_cast<double>(0.0f + v) - static_cast<double>(tbas));
        stored[it] = static_cast<unsigned char>(static_cast<int>(!missing(v, bad)) &
                                                static_cast<int>(!missing(tbas, bad)));
        continue;
      }
      const float tbas = work.basel[static_cast<std::size_t>(q.base)];
      const float tbaso = work.baseo[static_cast<std::size_t>(q.base)];
      const float vl = missing(tbas, bad) ? bad : run_mean(in.tin + q.at, q.len, bad, q.lmin);
      const float vo =
          ho && !missing(tbaso, bad) ? run_mean(in.tino + q.at, q.len, bad, q.lmin) : bad;
      blend_and_store(it, vl, vo, tbas, tbaso);
      continue;
    }
    const TaskSlot& s = plan.slots[it];
    if (s.task == kSecondMap) continue;
    float tbas = 0, tbaso = 0;
    float vl = bad, vo = bad;  // the land and ocean values of the slot
    if (s.task == kAnoml) {
      const int b = plan.base_of[it], g = plan.mean_of[it];
      tbas = work.basel[static_cast<std::size_t>(b)];
      tbaso = work.baseo[static_cast<std::size_t>(b)];
      const SubboxPlan::Periods& per = plan.mean[static_cast<std::size_t>(g)];
      const int kept = plan.kept_of[static_cast<std::size_t>(g)];
      if (!missing(tbas, bad))
        vl = anomaly_mean(tin, per, kept, work.meanl.data(), work.meanl_at.data(), sub, bad, tav);
      if (ho && !missing(tbaso, bad))
        vo = anomaly_mean(tino, per, kept, work.meano.data(), work.meano_at.data(), sub, bad, tavo);
    } else if (s.task == kTrend) {
      // Without a present month neither series has a trend, and nothing is stored.
      if (!hl && !ho) continue;
      const int nmin = least(s.navg, s.mnyrsg);
      const int ilast = static_cast<int>(std::min<std::int64_t>(s.miny1g, s.navg + 1));
      const SubboxPlan::Periods& per = plan.periods[it];
      // Periods of one month wholly on the axis are their months themselves: the trend reads
      // the series where they are, km months apart (a month v and its mean 0 + v give the
      // same sums: the two differ only for a -0, which adds nothing to either).
      const bool in_place = per.lenavg == 1 && per.lmin <= 1 && per.wa == 0 && per.wb == per.n - 1;
      const std::ptrdiff_t step = in_place ? per.km : 1;
      if (nwaiting > 0 && (s.navg != wn || nmin != wleast || ilast != wlast || step != wstep ||
                           used + hl + ho > kTrendLanes))
        trends();
      wn = s.navg, wleast = nmin, wlast = ilast, wstep = step;
      Waiting& w = waiting[nwaiting++];
      w.it = it;
      w.land = w.ocean = -1;
      auto take = [&](const AxisSeries& x) {
        const int k = used++;
        if (in_place) {
          series[k] = x.w + (per.m1 - plan.lo);
        } else {
          float* m = lane + static_cast<std::size_t>(k) * per_lane;
          means_range(x, per, bad, m);
          series[k] = m;
        }
        return k;
      };
      if (hl) w.land = take(tin);
      if (ho) w.ocean = take(tino);
      continue;
    } else {
      const SubboxPlan::Periods& per = plan.periods[it];
      if (hl) means_range(tin, per, bad, tav.data());
      if (ho) means_range(tino, per, bad, tavo.data());
      const int nmin = least(s.navg, s.mnyrsg);
      if (s.task == kStDev) {
        if (hl) stdv(tav, s.navg, bad, nmin);
        if (ho) stdv(tavo, s.navg, bad, nmin);
        vl = hl ? tav[0] : bad;
        vo = ho ? tavo[0] : bad;
      } else if (s.task == kBrkTr) {
        float bt2 = bad;
        broken_trend(s, tav, hl, tavo, ho, wocn, bad, vl, bt2);
        if (!missing(bt2, bad)) {
          value[it + 1] = bt2;
          stored[it + 1] = 1;
        }
        // vl is stored as v = vl - 0 below; the blending of land and ocean is done
      } else {
        vl = hl ? tav[0] : bad;
        vo = ho ? tavo[0] : bad;
      }
    }
    if (s.task != kBrkTr) {
      blend_and_store(it, vl, vo, tbas, tbaso);
    } else if (!missing(vl, bad)) {  // a broken trend's land and ocean are blended already
      value[it] = static_cast<float>(static_cast<double>(vl) - static_cast<double>(tbas));
      stored[it] = 1;
    }
  }
  trends();
}

}  // namespace eqmap
