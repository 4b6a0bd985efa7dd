/*
 * Computes synthetic monthly temperatures as a sum of a latitude-based mean, a seasonal cosine, a
 * trend, shared large-scale patterns and local noise. The constructor prepares what the series
 * have in common: the seasonal shape, pattern weights per subbox and pattern amplitudes per month.
 * Land and ocean series are then built one subbox at a time from these tables and from streams
 * keyed by the subbox, without changing the model, so they can be requested in any order with the
 * same result.
 */
#include "sampledata/samplemodel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/detmath.h"

namespace eqmap {
namespace {

// Each step can be undone modulo 2^64, so different inputs give different outputs.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// splitmix64.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() { return mix(s += 0x9e3779b97f4a7c15ULL); }
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Near-normal with mean 0 and variance 1: the sum of four uniforms, centred and scaled.
  double gauss() {
    std::uint64_t a = next(), b = next();
    // The four 32-bit halves sum to less than 2^34, which a double holds exactly. Scaled, the sum
    // has mean 2 and variance 4 / 12, so subtracting 2 and multiplying by sqrt(3) gives variance
    // 1; results stay within about 3.46 of zero.
    double sum =
        static_cast<double>((a >> 32) + (a & 0xffffffffULL) + (b >> 32) + (b & 0xffffffffULL));
    return (sum * 0x1.0p-32 - 2.0) * 1.7320508075688772;
  }
};

// Independent streams: what = 1 land values, 2 land gaps, 3 ocean values, 4 ocean gaps,
// 5 pattern shapes, 6 pattern amplitudes.
Rng stream(std::uint64_t seed, std::uint64_t what, std::uint64_t k) {
  // The purpose sits above bit 32 and the subbox below it, so no two pairs share a key while k
  // stays under 2^32.
  return Rng{mix(seed ^ mix(what << 32 | k))};
}

// Northern latitudes only: 1 at 55 N, 2 at 72.5 N, 3 at the pole.
double polar_gain(double lat) { return lat > 55 ? 1 + 2 * (lat - 55) / 35 : 1.0; }

// Chance that an ocean month of year y at latitude lat holds no observations.
double ocean_gap_chance(int y, double lat) {
  // The chance falls from 0.6 in 1854 and before to 0.2 in 1880 and about 0.1 by 1939, jumps to
  // 0.4 for 1940-1945, then shrinks from 0.1 to zero in 1980.
  double p;
  if (y < 1880) p = 0.2 + 0.4 * std::min(1.0, (1880 - y) / 26.0);
  else if (y < 1940) p = 0.2 - 0.1 * (y - 1880) / 60.0;
  else if (y < 1946) p = 0.4;
  else if (y < 1980) p = 0.1 * (1980 - y) / 34.0;
  else p = 0.0;
  if (lat < -40 && y < 1960) p += 0.3;
  return std::min(p, 0.95);
}

}  // namespace

// The pieces meet at the joints: 0.05 in 1940 and 0 in 1975. The last one reaches 0.95 in 2025.
double trend_curve(double y) {
  if (y <= 1910) return -0.30;
  if (y <= 1940) return -0.30 + 0.35 * (y - 1910) / 30;
  if (y <= 1975) return 0.05 - 0.05 * (y - 1940) / 35;
  return 0.019 * (y - 1975);
}

SampleModel::SampleModel(const SampleOptions& o, const std::vector<SubboxPlace>& places)
    : o_(o), place_(places), y0_(std::min(o.land_y1, o.ocean_y1)) {
  for (int mo = 0; mo < 12; ++mo) cycle_[mo] = det::cos(2 * det::kPi * (mo - 6) / 12);
  // Patterns: cos(m lon + a) cos(l lat + b) with random wave numbers and phases, scaled so
  // that their sum has unit variance.
  std::array<int, kModes> wm{}, wl{};
  std::array<double, kModes> pa{}, pb{};
  Rng shape = stream(o.seed, 5, 0);
  for (int j = 0; j < kModes; ++j) {
    // Whole wave numbers make each pattern close on itself at longitude 180.
    wm[j] = 1 + static_cast<int>(shape.next() % 4);
    wl[j] = 1 + static_cast<int>(shape.next() % 3);
    pa[j] = 2 * det::kPi * shape.uniform();
    pb[j] = 2 * det::kPi * shape.uniform();
  }
  pattern_.resize(places.size());
  for (std::size_t k = 0; k < places.size(); ++k) {
    double lon = det::radians(places[k].lon), lat = det::radians(places[k].lat);
    // A product of two cosines has mean square 1/4 over random phases; times 0.8165^2 = 2/3 that
    // is 1/6 per mode, and six modes add up to 1.
    for (int j = 0; j < kModes; ++j)
      pattern_[k][j] =
          0.816496580927726 * det::cos(wm[j] * lon + pa[j]) * det::cos(wl[j] * lat + pb[j]);
  }
  // Amplitudes: monthly AR(1) series with lag-one correlation 0.85 over both files' spans.
  int y1 = std::max(o.land_y2, o.ocean_y2);
  coef_.resize(static_cast<std::size_t>(12 * (y1 - y0_ + 1)));
  Rng amp = stream(o.seed, 6, 0);
  std::array<double, kModes> a{};
  for (int j = 0; j < kModes; ++j) a[j] = amp.gauss();
  for (auto& c : coef_) {
    // 0.5268 is sqrt(1 - 0.85^2), which holds the variance at 1 from month to month.
    for (int j = 0; j < kModes; ++j) a[j] = 0.85 * a[j] + 0.5267826876426369 * amp.gauss();
    c = a;
  }
}

bool SampleModel::has_land_series(int k) const {
  if (o_.small && k % 100 != 49) return false;
  return place_[k].dlnd <= o_.rtitle;
}

bool SampleModel::has_ocean_series(int k) const {
  if (o_.small && k % 100 != 49) return false;
  return !place_[k].all_land;
}

// m counts from January of y0_, so callers add their file's offset. With the default years land
// starts at 26 * 12 = 312, and a calendar month has the same amplitudes in both files.
double SampleModel::modes(int k, int m) const {
  double s = 0;
  for (int j = 0; j < kModes; ++j) s += pattern_[k][j] * coef_[m][j];
  return s;
}

float SampleModel::store(double v) const {
  float f = static_cast<float>(std::round(v * 100) / 100);
  // The comparison is made in float because that is what the file holds.
  if (f == static_cast<float>(o_.bad)) f = static_cast<float>((std::round(v * 100) + 1) / 100);
  return f;
}

std::vector<float> SampleModel::land(int k) const {
  int nm = 12 * (o_.land_y2 - o_.land_y1 + 1);
  const float bad = static_cast<float>(o_.bad);
  std::vector<float> out(static_cast<std::size_t>(nm), bad);
  if (!has_land_series(k)) return out;
  const SubboxPlace& p = place_[k];
  double s = det::sin(det::radians(p.lat)), s2 = s * s, as = s < 0 ? -s : s;
  double f = p.land_fraction;
  double base = 27 - 48 * s2;
  // The extra cooling is 0 at 60 S and grows to 30 degrees at the pole, where base becomes -21 -
  // 30 = -51; there is no jump at the boundary.
  if (p.lat < -60) base -= 30 * (as - 0.8660254037844386) / 0.1339745962155614;
  double seas = ((s < 0 ? -0.8 : 0.8) + 16 * s * as) * (0.6 + 0.4 * f);
  double big = 0.4 + 1.5 * s2, local = (0.5 + 2.5 * s2) * (0.7 + 0.3 * f);
  double gain = 1.25 * polar_gain(p.lat);
  // Record start: few before 1900; later where the subbox holds no land; Antarctica 1957.
  Rng g = stream(o_.seed, 2, static_cast<std::uint64_t>(k));
  // A tenth of the subboxes start in 1880-1899, 55 percent in 1900-1949, the rest in 1950-1979; u
  // = 0.05 gives 1890.
  double u = g.uniform();
  int start = u < 0.10   ? 1880 + static_cast<int>(u / 0.10 * 20)
              : u < 0.65 ? 1900 + static_cast<int>((u - 0.10) / 0.55 * 50)
                         : 1950 + static_cast<int>((u - 0.65) / 0.35 * 30);
  if (f == 0) start += static_cast<int>(g.uniform() * 20);
  if (p.lat < -60) start = std::max(start, 1957);
  // This is negative when the record began before the file does, and then the series has data from
  // the first month.
  int m_start = (start - o_.land_y1) * 12 + static_cast<int>(g.uniform() * 12);
  int m_end = nm;  // one past the last month with data
  // A few records stop early, but none within ten years of its start (so none ends before it
  // begins and leaves a land subbox without data).
  if (g.uniform() < 0.06) {
    int end = (1960 + static_cast<int>(g.uniform() * 60) - o_.land_y1) * 12 +
              static_cast<int>(g.uniform() * 12);
    if (end >= m_start + 120) m_end = end;
  }
  Rng v = stream(o_.seed, 1, static_cast<std::uint64_t>(k));
  double e = v.gauss(), phi = 0.3, innov = 0.9539392014169457;  // sqrt(1 - phi^2)
  int gap = 0;
  for (int m = 0; m < nm; ++m) {
    int year = o_.land_y1 + m / 12, mo = m % 12;
    // The noise advances before any month is skipped, so gaps and record limits cannot shift later
    // values.
    e = phi * e + innov * v.gauss();
    double t = base + seas * cycle_[mo] + gain * trend_curve(year + (mo + 0.5) / 12) +
               big * modes(k, (o_.land_y1 - y0_) * 12 + m) + local * e;
    if (m < m_start || m >= m_end) continue;
    double hazard = year < 1950 ? 0.004 : 0.0015, single = year < 1950 ? 0.01 : 0.003;
    if (year >= 1940 && year <= 1945) hazard *= 4;
    double r = g.uniform();
    if (gap == 0 && r < hazard) {
      double w = g.uniform();
      // Squaring favours short gaps: w = 0.5 gives 10 months, and 36 is the longest. The count
      // includes the current month.
      gap = 1 + static_cast<int>(w * w * 36);
    }
    if (gap > 0) {
      --gap;
      continue;
    }
    if (r >= hazard && r < hazard + single) continue;
    out[m] = store(t);
  }
  return out;
}

std::vector<float> SampleModel::ocean(int k) const {
  int nm = 12 * (o_.ocean_y2 - o_.ocean_y1 + 1);
  const float bad = static_cast<float>(o_.bad);
  std::vector<float> out(static_cast<std::size_t>(nm), bad);
  if (!has_ocean_series(k)) return out;
  const SubboxPlace& p = place_[k];
  double s = det::sin(det::radians(p.lat)), s2 = s * s, as = s < 0 ? -s : s;
  // The floor takes effect near the poles, where the formula would reach -2.5.
  double base = std::max(-1.8, 28.5 - 31 * s2);
  double seas = (s < 0 ? -0.5 : 0.5) + 6 * s * as;
  double big = 0.15 + 0.4 * s2, local = 0.2 + 0.5 * s2;
  double gain = 0.75 * polar_gain(p.lat) * (p.lat < -50 ? 0.6 : 1.0);
  Rng g = stream(o_.seed, 4, static_cast<std::uint64_t>(k));
  Rng v = stream(o_.seed, 3, static_cast<std::uint64_t>(k));
  double e = v.gauss(), phi = 0.7, innov = 0.7141428428542850;  // sqrt(1 - phi^2)
  for (int m = 0; m < nm; ++m) {
    int year = o_.ocean_y1 + m / 12, mo = m % 12;
    e = phi * e + innov * v.gauss();
    double clim = base + seas * cycle_[mo];
    double t = clim + gain * trend_curve(year + (mo + 0.5) / 12) +
               big * modes(k, (o_.ocean_y1 - y0_) * 12 + m) + local * e;
    // One draw is made per month even under ice, so ice does not shift the gaps of later months.
    bool gap = g.uniform() < ocean_gap_chance(year, p.lat);
    // The test uses the climatology, not t, so the same calendar months are missing every year.
    if (clim < -1.0 || gap) continue;  // under sea ice, or no observations
    out[m] = store(std::max(t, -1.8));
  }
  return out;
}

}  // namespace eqmap
