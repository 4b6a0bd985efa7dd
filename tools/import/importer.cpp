#include "tools/import/importer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/outset.h"
#include "common/stop.h"
#include "grid/get_ij.h"
#include "tools/import/overlap.h"
#include "tools/import/source.h"
#include "tools/netcdf/ncread.h"
#include "seriesio/serieswrite.h"

namespace eqmap {
namespace {

constexpr float kMissing = 9999.0f;  // header word 7 of every file written

std::string ym_text(YearMonth ym) {
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d", ym.year, ym.month);
  return b;
}

YearMonth month_after(YearMonth ym, long long n) {
  const long long m = month_count(ym) + n;
  return {static_cast<int>(m / 12), static_cast<int>(m % 12) + 1};
}

// Subboxes k1..k2: the whole bands whose table rows fit the room given.
struct Group {
  int k1, k2;
};

std::vector<Group> band_groups(int months, std::size_t bytes) {
  const SubboxGrid grid;
  std::vector<Group> g;
  const std::size_t per_subbox = 4 * static_cast<std::size_t>(months);
  for (int l = 1; l <= 80; ++l) {
    const int k1 = grid.nbefor()[l - 1] + 1, k2 = grid.nbefor()[l];
    if (!g.empty() && static_cast<std::size_t>(k2 - g.back().k1 + 1) * per_subbox <= bytes)
      g.back().k2 = k2;
    else
      g.push_back({k1, k2});
  }
  return g;
}

std::string default_title(const std::string& var, const std::string& in) {
  std::string t = var + " from " + std::filesystem::path(in).filename().string();
  for (char& c : t)
    if (c < ' ' || c > '~') c = '?';
  return t.substr(0, 32);
}

}  // namespace

ImportSummary import_series(const ImportOptions& o, std::ostream* progress) {
  {
    // Before anything is read: the output may be neither input, nor anything but a regular
    // file (common/outset.h).
    OutputSet outs;
    outs.input("the NetCDF file", o.in);
    if (!o.mask.empty()) outs.input("the mask file", o.mask);
    outs.output("", o.out);
    outs.check();
  }
  NcFile in(o.in);
  const Source src = describe(in, o.var, o.to_celsius);
  const Overlaps ov = [&] {
    std::vector<double> factor;
    if (!o.mask.empty()) {
      NcFile m(o.mask);
      factor = land_fraction(m, o.mask_var, src);
      if (o.mask_ocean)
        for (double& f : factor) f = 1.0 - f;
    }
    return Overlaps(src.lat, src.lon, std::move(factor));
  }();

  ImportSummary sum;
  sum.var = src.var.name;
  sum.title = o.title.empty() ? default_title(src.var.name, o.in) : o.title.substr(0, 32);
  sum.first = src.axis.first;
  sum.last = month_after(src.axis.first, static_cast<long long>(src.nt) - 1);
  const int lead = src.axis.first.month - 1;  // months of the first year before the first step
  sum.months = lead + static_cast<int>(src.nt);

  SeriesWriter w(o.out);
  w.create_temp(o.out);  // in place only when complete: a failed import leaves nothing
  const std::vector<Bounds> bounds = subbox_bounds();

  // Records go out one behind, since a record carries the count of the next.
  SubboxSeries pending;
  bool have_pending = false;
  auto emit = [&](SubboxSeries&& r) {
    if (!have_pending) {
      w.write_header(make_header(src.axis.first.year, sum.months, static_cast<int>(kMissing),
                                 o.title_distance, sum.title, static_cast<int>(r.values.size())));
    } else {
      w.write_record(pending, static_cast<std::int32_t>(r.values.size()));
    }
    pending = std::move(r);
    have_pending = true;
  };

  const std::size_t nlon = src.nlon;
  const std::vector<Group> groups = band_groups(sum.months, o.table_bytes);
  sum.passes = static_cast<int>(groups.size());
  const std::size_t total = groups.size() * src.nt;
  std::size_t done = 0, tenths = 0;
  auto step_done = [&](std::size_t n) {
    done += n;
    if (progress && done * 10 / total > tenths) {
      tenths = done * 10 / total;
      *progress << "eqmap-import: " << 10 * tenths << "% of " << o.in << " read\n" << std::flush;
    }
  };

  std::vector<double> slab, vals;
  std::vector<float> table;
  // The steps of one chunk of the file along time (1 for a file not chunked).
  const std::size_t chunk_steps = in.chunk_shape(src.var).empty()
                                      ? 1
                                      : in.chunk_shape(src.var)[static_cast<std::size_t>(src.tpos)];
  for (const Group& g : groups) {
    const std::size_t nsub = static_cast<std::size_t>(g.k2 - g.k1 + 1);
    const std::size_t months = static_cast<std::size_t>(sum.months);
    table.assign(nsub * months, kMissing);
    std::uint32_t j0, j1;
    ov.rows(g.k1, g.k2, static_cast<std::uint32_t>(nlon), j0, j1);
    if (j0 > j1) {
      step_done(src.nt);
    } else {
      const std::size_t nrows = j1 - j0 + 1;
      // A file chunked along time must not have its chunks unpacked again for every step: the
      // library's cache is made to hold every chunk that a step's rows reach into, when that
      // fits the room for it; else the steps are read a block at a time, as many as one chunk
      // holds along time (within the same room), each chunk unpacked once per block.
      const std::size_t cells = nrows * nlon;
      std::vector<std::size_t> start(3), count(3), stride(3);
      start[static_cast<std::size_t>(src.ypos)] = j0;
      count[static_cast<std::size_t>(src.ypos)] = nrows;
      count[static_cast<std::size_t>(src.xpos)] = nlon;
      count[static_cast<std::size_t>(src.tpos)] = 1;
      const std::size_t block =
          chunk_steps == 1 || in.cache_chunks(src.var, start, count, o.read_bytes)
              ? 1
              : std::clamp<std::size_t>(std::min(chunk_steps, o.read_bytes / (8 * cells)), 1, src.nt);
      slab.resize(block * cells);
      vals.resize(cells);
      count[static_cast<std::size_t>(src.tpos)] = block;
      stride[2] = 1;
      stride[1] = count[2];
      stride[0] = count[1] * count[2];
      const std::size_t ts = stride[static_cast<std::size_t>(src.tpos)];
      const std::size_t ys = stride[static_cast<std::size_t>(src.ypos)];
      const std::size_t xs = stride[static_cast<std::size_t>(src.xpos)];
      const std::size_t base = j0 * nlon;
      for (std::size_t t0 = 0; t0 < src.nt; t0 += block) {
        start[static_cast<std::size_t>(src.tpos)] = t0;
        count[static_cast<std::size_t>(src.tpos)] = std::min(block, src.nt - t0);
        in.read_slab(src.var, start, count, slab.data());
        for (std::size_t t = t0; t < t0 + count[static_cast<std::size_t>(src.tpos)]; ++t) {
          const double* at = slab.data() + (t - t0) * ts;
          for (std::size_t r = 0; r < nrows; ++r)
            for (std::size_t i = 0; i < nlon; ++i)
              vals[r * nlon + i] = src.packing.value(at[r * ys + i * xs]);
          for (int k = g.k1; k <= g.k2; ++k) {
            double W = 0, V = 0;  // area with values, and the area-weighted sum, in double
            ov.each(k, [&](std::uint32_t cell, double w) {
              const double v = vals[cell - base];
              if (!std::isnan(v)) {
                W += w;
                V += w * v;
              }
            });
            if (!(W > 0 && W >= o.min_cover * ov.area(k) * (1 - 1e-9))) continue;
            const float m = static_cast<float>(V / W);
            if (m == kMissing || !std::isfinite(m)) {
              const std::string what = m == kMissing
                  ? "is 9999, the missing value of the file written: the run could not tell it from a missing month"
                  : "lies outside the range of single precision";
              stop(in.where(src.var) + ": subbox " + std::to_string(k) + ", " +
                   ym_text(month_after(src.axis.first, static_cast<long long>(t))) +
                   " (step " + std::to_string(t + 1) + "): the mean " + what);
            }
            table[static_cast<std::size_t>(k - g.k1) * months + static_cast<std::size_t>(lead) + t] = m;
          }
          step_done(1);
        }
      }
    }
    for (int k = g.k1; k <= g.k2; ++k) {
      const float* row = table.data() + static_cast<std::size_t>(k - g.k1) * months;
      std::size_t n = months;
      while (n > 0 && row[n - 1] == kMissing) --n;
      const Bounds& b = bounds[static_cast<std::size_t>(k - 1)];
      SubboxSeries r{b.lat1, b.lat2, b.lon1, b.lon2, o.distance, std::vector<float>(row, row + n), k, 0, 0};
      for (float v : r.values) r.word7 += v != kMissing;
      sum.values += r.word7;
      sum.with_values += n > 0;
      emit(std::move(r));
    }
  }
  w.write_record(pending, 0);
  w.close();
  return sum;
}

std::string summary_line(const ImportOptions& o, const ImportSummary& s) {
  return o.out + ": " + s.var + " of " + o.in + ", " + ym_text(s.first) + " to " + ym_text(s.last) +
         " (" + std::to_string(s.months) + " months from January " +
         std::to_string(s.first.year) + "); " + std::to_string(s.with_values) +
         " of 8000 subboxes with values, " + std::to_string(s.values) + " values";
}

}  // namespace eqmap
