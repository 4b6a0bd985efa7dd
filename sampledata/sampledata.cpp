/*
 * Produces the two sample files, land first and then ocean, from one set of options and a land
 * mask. The subbox bounds and their position relative to land are worked out once and shared, so
 * record k has the same geometry in both files. For each subbox the model supplies a full monthly
 * series, a small wrapper adds bounds, distance and counts, and the file writer streams it out
 * while holding just two records at a time. The options must pass the check first.
 */
#include "sampledata/sampledata.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "common/detmath.h"
#include "common/vocab.h"
#include "sampledata/samplemodel.h"
#include "seriesio/serieswrite.h"

namespace eqmap {
namespace {

constexpr double kEarthRadiusKm = 6371.0;

// Unit vector of a point given in degrees.
struct Vec {
  double x, y, z;
};
Vec unit(double lat_deg, double lon_deg) {
  double p = det::radians(lat_deg), l = det::radians(lon_deg);
  double cp = det::cos(p);
  return {cp * det::cos(l), cp * det::sin(l), det::sin(p)};
}

// Where each subbox lies on the mask: land fraction and distance of its centre to land.
std::vector<SubboxPlace> places(const std::vector<Bounds>& b, const LandMask& mask) {
  // The land cell centres are gathered once as unit vectors, so the search below needs no sine or
  // cosine per pair.
  std::vector<Vec> land;
  for (int r = 0; r < LandMask::kRows; ++r)
    for (int c = 0; c < LandMask::kCols; ++c)
      if (mask.land(r, c)) land.push_back(unit(89.5 - r, -179.5 + c));
  std::vector<SubboxPlace> out(b.size());
  for (std::size_t k = 0; k < b.size(); ++k) {
    SubboxPlace& p = out[k];
    int south = std::min(b[k].lat1, b[k].lat2), north = std::max(b[k].lat1, b[k].lat2);
    int clat = (b[k].lat1 + b[k].lat2) / 2, clon = (b[k].lon1 + b[k].lon2) / 2;
    p.lat = clat / 100.0;
    p.lon = clon / 100.0;
    // Mask cells whose centres lie in the subbox: latitude in (south, north], longitude in
    // [lon1, lon2).
    int cells = 0, lands = 0;
    for (int r = 0; r < LandMask::kRows; ++r) {
      // Row 0 has its centre at 89.5 N, which is 8950; integers make the edge tests exact. The
      // half-open ranges keep a centre on a shared edge from being counted in both neighbours.
      int lat = 8950 - 100 * r;
      if (lat <= south || lat > north) continue;
      for (int c = 0; c < LandMask::kCols; ++c) {
        int lon = -17950 + 100 * c;
        if (lon < b[k].lon1 || lon >= b[k].lon2) continue;
        ++cells;
        lands += mask.land(r, c);
      }
    }
    p.land_fraction = cells ? static_cast<double>(lands) / cells : 0.0;
    p.all_land = cells > 0 && lands == cells;
    // A mask with no land at all gives 1e5 km, more than half the Earth's circumference (about
    // 20015 km) and beyond any title number that check_options accepts.
    if (mask.land_at(clat, clon) || land.empty()) {
      p.dlnd = land.empty() ? 1e5 : 0.0;
      continue;
    }
    // The nearest land cell is the one of the shortest chord; arc = 2 R asin(chord / 2).
    Vec q = unit(p.lat, p.lon);
    // The largest squared chord on a unit sphere is 2 * 2 = 4, so this start value hides no cell.
    // Comparing squares leaves a single square root for the end.
    double best = 4.0;
    for (const Vec& v : land) {
      double dx = v.x - q.x, dy = v.y - q.y, dz = v.z - q.z;
      double d2 = dx * dx + dy * dy + dz * dz;
      if (d2 < best) best = d2;
    }
    p.dlnd = 2 * kEarthRadiusKm * det::asin(std::sqrt(best) / 2);
  }
  return out;
}

// Writes one file: header, then the records made by gen(0..7999) with a one-record look-ahead
// for mnext.
FileSummary write_file(const std::string& path, const char* name, const SampleOptions& o, int y1,
                       int y2, const char* text, const std::function<SubboxSeries(int)>& gen) {
  FileSummary s;
  s.path = path;
  s.first_year = y1;
  s.last_year = y2;
  int nmonths = 12 * (y2 - y1 + 1);
  float bad = static_cast<float>(o.bad);
  auto count = [&](const SubboxSeries& r) {
    long long n = 0;
    for (float v : r.values) n += !missing(v, bad);
    s.present += n;
    s.series += n > 0;
  };
  SeriesWriter w(name);
  w.create(path);
  // The header carries the count of record 0, so that record has to exist before the header is
  // written.
  SubboxSeries prev = gen(0);
  w.write_header(
      make_header(y1, nmonths, o.bad, o.rtitle, text, static_cast<int>(prev.values.size())));
  for (int k = 1; k < kSubboxes; ++k) {
    SubboxSeries cur = gen(k);
    // prev can go out now that the length of cur is known; it is counted first because the move
    // below replaces it.
    count(prev);
    w.write_record(prev, static_cast<std::int32_t>(cur.values.size()));
    prev = std::move(cur);
  }
  count(prev);
  // No record follows the last one, so its look-ahead is a convention: 0 with trimming, else the
  // full span.
  w.write_record(prev, o.trim ? 0 : nmonths);
  w.close();
  std::error_code ec;
  // The size is taken after close. On an error this overload returns -1 instead of throwing, and
  // bytes is then -1.
  s.bytes = static_cast<long long>(std::filesystem::file_size(path, ec));
  return s;
}

}  // namespace

std::string check_options(const SampleOptions& o) {
  auto span_ok = [](int a, int b) { return a >= 1 && a <= b && b <= 9999; };
  if (!span_ok(o.land_y1, o.land_y2)) return "land years must be Y1-Y2 with 1 <= Y1 <= Y2 <= 9999";
  if (!span_ok(o.ocean_y1, o.ocean_y2))
    return "ocean years must be Y1-Y2 with 1 <= Y1 <= Y2 <= 9999";
  if (o.rtitle < -999 || o.rtitle > 9999)
    return "the title number must fit four columns (-999..9999)";
  return "";
}

SampleSummary write_sample_data(const std::string& dir, const SampleOptions& o,
                                const LandMask& mask) {
  std::vector<Bounds> bounds = subbox_bounds(o.north_first);
  std::vector<SubboxPlace> place = places(bounds, mask);
  // The model keeps a reference to place, so place must outlive it.
  SampleModel model(o, place);
  auto rec = [&](int k, std::vector<float> values) {
    SubboxSeries r;
    r.lat1 = bounds[k].lat1;
    r.lat2 = bounds[k].lat2;
    r.lon1 = bounds[k].lon1;
    r.lon2 = bounds[k].lon2;
    r.dlnd = static_cast<float>(place[k].dlnd);
    r.word6 = k + 1;
    float bad = static_cast<float>(o.bad);
    std::size_t last = 0;  // months up to the last present one
    std::int32_t present = 0;
    // With data in months 0 and 2 of 12, last becomes 3 and present 2: trimming keeps three
    // values, the middle one missing.
    for (std::size_t m = 0; m < values.size(); ++m)
      if (!missing(values[m], bad)) {
        last = m + 1;
        ++present;
      }
    if (o.trim) values.resize(last);
    r.word7 = present;
    r.values = std::move(values);
    return r;
  };
  std::filesystem::path d(dir);
  SampleSummary s;
  s.land =
      write_file((d / "TS_DATA").string(), "TS_DATA", o, o.land_y1, o.land_y2,
                 "Sample land surface air temp.", [&](int k) { return rec(k, model.land(k)); });
  s.ocean =
      write_file((d / "SST_DATA").string(), "SST_DATA", o, o.ocean_y1, o.ocean_y2,
                 "Sample sea surface temperature", [&](int k) { return rec(k, model.ocean(k)); });
  return s;
}

std::string summary_line(const SampleSummary& s) {
  auto one = [](const FileSummary& f) {
    return f.path + " (" + std::to_string(f.first_year) + "-" + std::to_string(f.last_year) +
           ", 8000 records, " + std::to_string(f.series) + " with data, " +
           std::to_string(f.present) + " values, " + std::to_string(f.bytes) + " bytes)";
  };
  return "wrote " + one(s.land) + " and " + one(s.ocean);
}

}  // namespace eqmap
