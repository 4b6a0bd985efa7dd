// The subbox pass: both files read once, in step; every slot's statistic of every subbox,
// land and ocean blended, stored in the slot's subbox map.

#include <algorithm>
#include <ostream>
#include <span>
#include <string>

#include "common/stop.h"
#include "driver/run.h"
#include "grid/get_ij.h"
#include "stats/avg.h"
#include "stats/trend.h"
#include "stats/trend2.h"

namespace eqmap {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Mean of the run of len months from axis index start (1-based) of x (ntot months); months
// outside the axis count as missing.
float clipped_mean(std::span<const float> x, std::int64_t start, int len, float bad, int nleast) {
  std::int64_t ntot = static_cast<std::int64_t>(x.size());
  std::int64_t a = std::max<std::int64_t>(start, 1);
  std::int64_t b = std::min<std::int64_t>(start + len - 1, ntot);
  float m = bad;
  if (a <= b)
    avg(x.subspan(static_cast<std::size_t>(a - 1)), 1, 1, static_cast<int>(b - a + 1), bad, nleast,
        std::span<float>(&m, 1));
  return m;
}

// Period k = kfirst..klast (0-based) starts at m1 + k km. Periods that lie wholly on the axis
// go through one avg call; the others are clipped to the axis.
void means_range(std::span<const float> x, std::int64_t m1, int km, std::int64_t kfirst,
                 std::int64_t klast, int len, float bad, int nleast, float* out) {
  std::int64_t ntot = static_cast<std::int64_t>(x.size());
  // Whole periods: start >= 1 and start + len - 1 <= ntot.
  std::int64_t wa = std::max(kfirst, -floor_div(m1 - 1, km));
  std::int64_t wb = std::min(klast, floor_div(ntot - len + 1 - m1, km));
  if (wa > wb) wa = klast + 1, wb = klast;
  for (std::int64_t k = kfirst; k < std::min(wa, klast + 1); ++k)
    *out++ = clipped_mean(x, m1 + k * km, len, bad, nleast);
  if (wa <= wb) {
    std::int64_t cnt = wb - wa + 1;
    avg(x.subspan(static_cast<std::size_t>(m1 + wa * km - 1)), km, static_cast<int>(cnt), len, bad,
        nleast, std::span<float>(out, static_cast<std::size_t>(cnt)));
    out += cnt;
  }
  for (std::int64_t k = std::max(wb + 1, kfirst); k <= klast; ++k)
    *out++ = clipped_mean(x, m1 + k * km, len, bad, nleast);
}

// The navg period means of a slot into y[0..navg): periods off the axis are missing.
void period_means(std::span<const float> x, const TaskSlot& s, float bad, std::span<float> y) {
  means_range(x, s.m1, s.km, 0, s.navg - 1, s.lenavg, bad, s.lmin, y.data());
}

// Mean of the base means of an anomaly slot, or bad. Only base periods that touch the axis are
// formed (the others would be missing), so a base period far from the data costs nothing.
float base_mean(std::span<const float> x, const TaskSlot& s, float bad, std::span<float> y) {
  if (s.navgb <= 0) return bad;
  std::int64_t ntot = static_cast<std::int64_t>(x.size());
  // Period k touches the axis when m1b + k km + len - 1 >= 1 and m1b + k km <= ntot.
  std::int64_t kfirst = std::max<std::int64_t>(0, -floor_div(s.m1b + s.lenavg - 2, s.km));
  std::int64_t klast = std::min<std::int64_t>(s.navgb - 1, floor_div(ntot - s.m1b, s.km));
  if (kfirst > klast) return bad;
  means_range(x, s.m1b, s.km, kfirst, klast, s.lenavg, bad, s.lmin, y.data());
  std::int64_t cnt = klast - kfirst + 1;
  if (s.navgb > 1) avg(y, 1, 1, static_cast<int>(cnt), bad, 1, y);
  return y[0];
}

int least(std::int64_t n, int pct) { return static_cast<int>(std::max<std::int64_t>(2, (n * pct + 99) / 100)); }

float blend(float wocn, float a, float b) {
  double w = wocn;
  return static_cast<float>((1.0 - w) * a + w * b);
}

void store(Run& r, int slot, int ibox, float v) {
  TaskSlot& s = r.slots[static_cast<std::size_t>(slot)];
  r.tout[static_cast<std::size_t>(slot) * 8000 + static_cast<std::size_t>(ibox - 1)] = v;
  if (v > s.tmax) s.tmax = v;
  if (s.tmin > v) s.tmin = v;
  s.tsum = s.tsum + v;
  s.kount += 1;
}

}  // namespace

void create_maps(Run& r) { r.tout.assign(static_cast<std::size_t>(r.ntask) * 8000, r.bad); }

void pass(Run& r) {
  for (int it = 0; it < r.ntask; ++it) {
    TaskSlot& s = r.slots[static_cast<std::size_t>(it)];
    s.tmin = 1e20f;
    s.tmax = -s.tmin;
    s.tsum = 0;
    s.kount = 0;
  }
  const float bad = r.bad;
  std::span<float> tin(r.tin.data(), static_cast<std::size_t>(r.ntot));
  std::span<float> tino(r.tino.data(), static_cast<std::size_t>(r.ntot));
  std::span<float> tav(r.tav), tavo(r.tavo);
  std::int32_t lat1, lat2, lon1, lon2, mnext, olat1, olat2, olon1, olon2;
  float dlnd, odlnd, wocn = 0;

  for (int box = 1; box <= 8000; ++box) {
    if (box % 1000 == 0) r.out << 8000 - box << " records to go\n";
    std::fill(r.tin.begin(), r.tin.end(), bad);
    std::fill(r.tino.begin(), r.tino.end(), bad);

    sread(r.lnd, tin.subspan(static_cast<std::size_t>(r.m1lnd - 1)), r.nlnd, r.hl.info[3], lat1,
          lat2, lon1, lon2, dlnd, mnext);
    r.nlnd = mnext;
    std::int64_t clon = (static_cast<std::int64_t>(lon1) + lon2) / 2;
    if (clon < -18000 || clon > 17999)
      input_error("TS_DATA: record " + std::to_string(r.lnd.record()) + " (subbox " +
                  std::to_string(box) + "): centre longitude " + std::to_string(clon) +
                  " lies outside -18000 to 17999 (bounds " + std::to_string(lat1) + " " +
                  std::to_string(lat2) + " " + std::to_string(lon1) + " " + std::to_string(lon2) + ")");
    int ilon = static_cast<int>(clon);
    int ilat = static_cast<int>((static_cast<std::int64_t>(lat1) + lat2) / 2);
    int ibox = 0;
    get_ij(ilat, ilon, 0, ibox);

    if (r.ocean) {
      sread(r.ocn, tino.subspan(static_cast<std::size_t>(r.m1ocn - 1)), r.nocn, r.ho.info[3], olat1,
            olat2, olon1, olon2, odlnd, mnext);
      if (lat1 > 7500) std::fill(r.tino.begin(), r.tino.end(), bad);
      r.nocn = mnext;
      float w = (dlnd - r.rland) / (r.rtitle - r.rland + 1e-10f);
      wocn = w > 0 ? w : 0;
      if (wocn > r.Rintrp) wocn = 1;
    }

    for (int it = 0; it < r.ntask; ++it) {
      const TaskSlot& s = r.slots[static_cast<std::size_t>(it)];
      if (s.task == 0) continue;
      float tbas = 0, tbaso = 0;
      tavo[0] = bad;
      if (s.task == 1) {
        tbas = base_mean(tin, s, bad, tav);
        if (r.ocean) tbaso = base_mean(tino, s, bad, tavo);
        else tbaso = bad;
      }
      tav[0] = bad;
      tavo[0] = bad;
      if (tbas != bad) period_means(tin, s, bad, tav);
      if (r.ocean && tbaso != bad) period_means(tino, s, bad, tavo);
      if (s.task == 1 && s.navg > 1) {
        if (tbas != bad) avg(tav, 1, 1, s.navg, bad, 1, tav);
        if (r.ocean && tbaso != bad) avg(tavo, 1, 1, s.navg, bad, 1, tavo);
      }
      int nmin = least(s.navg, s.mnyrsg);
      if (s.task == 2) {
        int ilast = static_cast<int>(std::min<std::int64_t>(s.miny1g, s.navg + 1));
        trend(tav, s.navg, bad, nmin, ilast);
        if (r.ocean) trend(tavo, s.navg, bad, nmin, ilast);
      } else if (s.task == 3) {
        stdv(tav, s.navg, bad, nmin);
        if (r.ocean) stdv(tavo, s.navg, bad, nmin);
      }
      if (s.task == 4) {
        float bt1 = bad, bt2 = bad, bto1 = bad, bto2 = bad;
        // With the break at or after the last period no period lies after it: no slopes.
        if (s.miny1g < s.navg) {
          float xbr = static_cast<float>(s.miny1g) + 0.5f;
          int nmin1 = least(s.miny1g, s.mnyrsg);
          int nmin2 = least(s.navg - s.miny1g, s.mnyrsg);
          trend2(tav, s.navg, xbr, bad, nmin1, nmin2, bt1, bt2);
          if (r.ocean) trend2(tavo, s.navg, xbr, bad, nmin1, nmin2, bto1, bto2);
        }
        if (bt1 == bad) {
          bt1 = bto1;
          bt2 = bto2;
        }
        if (bto1 != bad) {
          bt1 = blend(wocn, bt1, bto1);
          bt2 = blend(wocn, bt2, bto2);
        }
        tav[0] = bt1;
        if (bt2 != bad) store(r, it + 1, ibox, bt2);
      } else {
        if (tav[0] == bad || r.land_ignored) {
          tbas = tbaso;
          tav[0] = tavo[0];
        }
        if (tavo[0] != bad) {
          tbas = blend(wocn, tbas, tbaso);
          tav[0] = blend(wocn, tav[0], tavo[0]);
        }
      }
      if (tav[0] != bad) {
        float v = static_cast<float>(static_cast<double>(tav[0]) - static_cast<double>(tbas));
        store(r, it, ibox, v);
      }
    }
  }
}

}  // namespace eqmap
