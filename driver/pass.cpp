#include "driver/pass.h"

#include <algorithm>
#include <ostream>
#include <span>
#include <string>

#include "common/stop.h"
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

void store(SubboxMaps& maps, int slot, int ibox, float v) {
  MapRange& s = maps.range[static_cast<std::size_t>(slot)];
  maps.tout[static_cast<std::size_t>(slot) * kSubboxes + static_cast<std::size_t>(ibox - 1)] = v;
  if (v > s.tmax) s.tmax = v;
  if (s.tmin > v) s.tmin = v;
  s.tsum = s.tsum + v;
  s.kount += 1;
}

}  // namespace

SubboxMaps pass(const Start& st, const TaskList& slots, SeriesFiles& files, std::ostream& out) {
  const DataUse& use = st.use;
  const Axis& axis = st.axis;
  const float bad = use.bad;
  const int ntask = static_cast<int>(slots.size());
  SubboxMaps maps;
  maps.tout.assign(static_cast<std::size_t>(ntask) * kSubboxes, bad);
  maps.range.assign(static_cast<std::size_t>(ntask), MapRange{});

  // Work storage. The period means of a task never outnumber the months of the axis; the
  // base means of an anomaly are at most one per year, and a few more at its ends.
  const std::size_t nser = static_cast<std::size_t>(axis.ntot);
  const std::size_t nmeans = static_cast<std::size_t>(axis.maxtask) + 16;
  std::vector<float> tinv(std::max<std::size_t>(nser, 1), bad), tinov(tinv.size(), bad);
  std::vector<float> tavv(nmeans, bad), tavov(nmeans, bad);
  files.lnd.reserve(32 + 4 * static_cast<std::size_t>(st.hl.info[3]));
  if (use.ocean) files.ocn.reserve(32 + 4 * static_cast<std::size_t>(st.ho.info[3]));
  const SubboxGrid grid;

  std::span<float> tin(tinv.data(), nser);
  std::span<float> tino(tinov.data(), nser);
  std::span<float> tav(tavv), tavo(tavov);
  std::int32_t nlnd = st.hl.info[0], nocn = st.ho.info[0];
  std::int32_t lat1, lat2, lon1, lon2, mnext, olat1, olat2, olon1, olon2;
  float dlnd, odlnd, wocn = 0;

  for (int box = 1; box <= 8000; ++box) {
    if (box % 1000 == 0) out << 8000 - box << " records to go\n";
    std::fill(tinv.begin(), tinv.end(), bad);
    std::fill(tinov.begin(), tinov.end(), bad);

    sread(files.lnd, tin.subspan(static_cast<std::size_t>(axis.m1lnd - 1)), nlnd, st.hl.info[3],
          lat1, lat2, lon1, lon2, dlnd, mnext);
    nlnd = mnext;
    std::int64_t clon = (static_cast<std::int64_t>(lon1) + lon2) / 2;
    if (clon < -18000 || clon > 17999)
      input_error("TS_DATA: record " + std::to_string(files.lnd.record()) + " (subbox " +
                  std::to_string(box) + "): centre longitude " + std::to_string(clon) +
                  " lies outside -18000 to 17999 (bounds " + std::to_string(lat1) + " " +
                  std::to_string(lat2) + " " + std::to_string(lon1) + " " + std::to_string(lon2) + ")");
    int ilon = static_cast<int>(clon);
    int ilat = static_cast<int>((static_cast<std::int64_t>(lat1) + lat2) / 2);
    const int ibox = grid.get_ij(ilat, ilon);

    if (use.ocean) {
      sread(files.ocn, tino.subspan(static_cast<std::size_t>(axis.m1ocn - 1)), nocn, st.ho.info[3],
            olat1, olat2, olon1, olon2, odlnd, mnext);
      if (lat1 > 7500) std::fill(tinov.begin(), tinov.end(), bad);
      nocn = mnext;
      float w = (dlnd - use.rland) / (use.rtitle - use.rland + 1e-10f);
      wocn = w > 0 ? w : 0;
      if (wocn > use.Rintrp) wocn = 1;
    }

    for (int it = 0; it < ntask; ++it) {
      const TaskSlot& s = slots[static_cast<std::size_t>(it)];
      if (s.task == 0) continue;
      float tbas = 0, tbaso = 0;
      tavo[0] = bad;
      if (s.task == 1) {
        tbas = base_mean(tin, s, bad, tav);
        if (use.ocean) tbaso = base_mean(tino, s, bad, tavo);
        else tbaso = bad;
      }
      tav[0] = bad;
      tavo[0] = bad;
      if (tbas != bad) period_means(tin, s, bad, tav);
      if (use.ocean && tbaso != bad) period_means(tino, s, bad, tavo);
      if (s.task == 1 && s.navg > 1) {
        if (tbas != bad) avg(tav, 1, 1, s.navg, bad, 1, tav);
        if (use.ocean && tbaso != bad) avg(tavo, 1, 1, s.navg, bad, 1, tavo);
      }
      int nmin = least(s.navg, s.mnyrsg);
      if (s.task == 2) {
        int ilast = static_cast<int>(std::min<std::int64_t>(s.miny1g, s.navg + 1));
        trend(tav, s.navg, bad, nmin, ilast);
        if (use.ocean) trend(tavo, s.navg, bad, nmin, ilast);
      } else if (s.task == 3) {
        stdv(tav, s.navg, bad, nmin);
        if (use.ocean) stdv(tavo, s.navg, bad, nmin);
      }
      if (s.task == 4) {
        float bt1 = bad, bt2 = bad, bto1 = bad, bto2 = bad;
        // With the break at or after the last period no period lies after it: no slopes.
        if (s.miny1g < s.navg) {
          float xbr = static_cast<float>(s.miny1g) + 0.5f;
          int nmin1 = least(s.miny1g, s.mnyrsg);
          int nmin2 = least(s.navg - s.miny1g, s.mnyrsg);
          trend2(tav, s.navg, xbr, bad, nmin1, nmin2, bt1, bt2);
          if (use.ocean) trend2(tavo, s.navg, xbr, bad, nmin1, nmin2, bto1, bto2);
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
        if (bt2 != bad) store(maps, it + 1, ibox, bt2);
      } else {
        if (tav[0] == bad || use.land_ignored) {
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
        store(maps, it, ibox, v);
      }
    }
  }
  return maps;
}

}  // namespace eqmap
