#include "import/importer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/outset.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "grid/get_ij.h"
#include "import/caltime.h"
#include "import/overlap.h"
#include "seriesio/serieswrite.h"

namespace eqmap {
namespace {

constexpr float kMissing = kDefaultMissing;  // header word 7 of every series made

std::string ym_text(YearMonth ym) {
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d", ym.year, ym.month);
  return b;
}

YearMonth month_after(YearMonth ym, long long n) {
  const long long m = month_count(ym) + n;
  return {static_cast<int>(m / 12), static_cast<int>(m % 12) + 1};
}

struct Group {
  int k1, k2;
};

// Subboxes k1..k2: the whole bands whose table rows fit the room given and whose rows of cells
// the field reads at their share of its cost (FieldSource::rows_fit).
std::vector<Group> band_groups(int months, std::size_t bytes, const Overlaps& ov,
                               const FieldSource& field) {
  const SubboxGrid grid;
  const auto nlon = static_cast<std::uint32_t>(field.lon().size());
  std::vector<Group> g;
  const std::size_t per_subbox = 4 * static_cast<std::size_t>(months);
  auto fits = [&](int k1, int k2) {
    if (static_cast<std::size_t>(k2 - k1 + 1) * per_subbox > bytes) return false;
    std::uint32_t j0, j1;
    ov.rows(k1, k2, nlon, j0, j1);
    return j0 > j1 || field.rows_fit(j0, j1);
  };
  for (int l = 1; l <= 80; ++l) {
    const int k1 = grid.nbefor()[l - 1] + 1, k2 = grid.nbefor()[l];
    if (!g.empty() && fits(g.back().k1, k2)) g.back().k2 = k2;
    else g.push_back({k1, k2});
  }
  return g;
}

std::string default_title(const std::string& name, const std::string& origin) {
  std::string t = name + " from " + std::filesystem::path(origin).filename().string();
  for (char& c : t)
    if (c < ' ' || c > '~') c = '?';
  return t.substr(0, 32);
}

// "the grid's cells span latitudes -1 to 1 and longitudes 0 to 360".
std::string grid_extent(const FieldSource& field) {
  auto span = [](const CellEdges& e) {
    const double lo = *std::min_element(e.lo.begin(), e.lo.end());
    const double hi = *std::max_element(e.hi.begin(), e.hi.end());
    char b[64];
    std::snprintf(b, sizeof b, "%g to %g", lo, hi);
    return std::string(b);
  };
  return "the grid's cells span latitudes " + span(field.lat()) + " and longitudes " +
         span(field.lon());
}

// Reports each tenth of the reading done.
class Progress {
 public:
  Progress(std::ostream* out, std::string origin, std::size_t total)
      : out_(out), origin_(std::move(origin)), total_(total) {}
  void done(std::size_t n) {
    done_ += n;
    if (out_ && done_ * 10 / total_ > tenths_) {
      tenths_ = done_ * 10 / total_;
      *out_ << "eqmap-import: " << 10 * tenths_ << "% of " << origin_ << " read\n" << std::flush;
    }
  }

 private:
  std::ostream* out_;
  std::string origin_;
  std::size_t total_, done_ = 0, tenths_ = 0;
};

// The month `at` (its column in the table) of the subboxes of g from the values of one step
// (vals[cell - base] for the cells of rows from base / nlon on): each subbox's area-weighted
// mean of the cells with values, when they cover enough of it.
void average_step(const Overlaps& ov, const Group& g, const std::vector<double>& vals,
                  std::size_t base, const ImportOptions& o, const FieldSource& field, std::size_t t,
                  std::size_t months, std::size_t at, std::vector<float>& table) {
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
      const std::string what = m == kMissing ? "is 9999, the missing value of the file written: "
                                               "the run could not tell it from a missing month"
                                             : "lies outside the range of single precision";
      stop(field.where() + ": subbox " + std::to_string(k) + ", " +
           ym_text(month_after(field.first(), static_cast<long long>(t))) + " (step " +
           std::to_string(t + 1) + "): the mean " + what);
    }
    table[static_cast<std::size_t>(k - g.k1) * months + at] = m;
  }
}

// Hands the records of g's subboxes, from their rows of the table, to emit.
template <class Emit>
void group_records(const Group& g, const std::vector<float>& table, std::size_t months,
                   const ImportOptions& o, const std::vector<Bounds>& bounds, ImportSummary& sum,
                   Emit&& emit) {
  for (int k = g.k1; k <= g.k2; ++k) {
    const float* row = table.data() + static_cast<std::size_t>(k - g.k1) * months;
    std::size_t n = months;
    while (n > 0 && row[n - 1] == kMissing) --n;
    const Bounds& b = bounds[static_cast<std::size_t>(k - 1)];
    SubboxSeries r{b.lat1, b.lat2, b.lon1, b.lon2, o.distance, std::vector<float>(row, row + n),
                   k,      0,      0};
    for (float v : r.values) r.word7 += v != kMissing;
    sum.values += r.word7;
    sum.with_values += n > 0;
    emit(std::move(r));
  }
}

// The records kept in memory.
class SeriesRecords final : public RecordSink {
 public:
  explicit SeriesRecords(Series& s) : s_(s) {}
  void header(const SeriesHeader& h) override { s_.header = h; }
  void record(const SubboxSeries& r, std::int32_t mnext) override {
    s_.records.push_back(r);
    s_.last_mnext = mnext;
  }

 private:
  Series& s_;
};

// The records written to a file under a temporary name, put in place by close().
class FileRecords final : public RecordSink {
 public:
  explicit FileRecords(const std::string& path) : w_(path) { w_.create_temp(path); }
  void header(const SeriesHeader& h) override { w_.write_header(h); }
  void record(const SubboxSeries& r, std::int32_t mnext) override { w_.write_record(r, mnext); }
  void close() { w_.close(); }

 private:
  SeriesWriter w_;
};

}  // namespace

ImportSummary import_records(FieldSource& field, const ImportOptions& o, RecordSink& out,
                             std::ostream* progress) {
  const Overlaps ov(field.lat(), field.lon(), field.factor());
  const YearMonth first = field.first();
  const std::size_t nt = field.steps();
  ImportSummary sum;
  sum.var = field.name();
  sum.title = o.title.empty() ? default_title(field.name(), field.origin()) : o.title.substr(0, 32);
  sum.first = first;
  sum.last = month_after(first, static_cast<long long>(nt) - 1);
  const int lead = first.month - 1;  // months of the first year before the first step
  sum.months = lead + static_cast<int>(nt);

  // Records go out one behind, since a record carries the count of the next.
  const std::vector<Bounds> bounds = subbox_bounds();
  SubboxSeries pending;
  bool have_pending = false;
  auto emit = [&](SubboxSeries&& r) {
    if (!have_pending) {
      out.header(make_header(first.year, sum.months, static_cast<int>(kMissing), o.title_distance,
                             sum.title, static_cast<int>(r.values.size())));
    } else {
      out.record(pending, static_cast<std::int32_t>(r.values.size()));
    }
    pending = std::move(r);
    have_pending = true;
  };

  const std::size_t nlon = field.lon().size();
  const std::size_t months = static_cast<std::size_t>(sum.months);
  const std::vector<Group> groups = band_groups(sum.months, o.table_bytes, ov, field);
  sum.passes = static_cast<int>(groups.size());
  Progress tenths(progress, field.origin(), groups.size() * nt);
  std::vector<double> vals;
  std::vector<float> table;
  for (const Group& g : groups) {
    table.assign(static_cast<std::size_t>(g.k2 - g.k1 + 1) * months, kMissing);
    std::uint32_t j0, j1;
    ov.rows(g.k1, g.k2, static_cast<std::uint32_t>(nlon), j0, j1);
    if (j0 > j1) {
      tenths.done(nt);
    } else {
      field.rows(j0, j1);
      vals.resize(static_cast<std::size_t>(j1 - j0 + 1) * nlon);
      for (std::size_t t = 0; t < nt; ++t) {
        field.step(t, vals.data());
        average_step(ov, g, vals, j0 * nlon, o, field, t, months,
                     static_cast<std::size_t>(lead) + t, table);
        tenths.done(1);
      }
    }
    group_records(g, table, months, o, bounds, sum, emit);
  }
  // A series without a single value would make only empty maps.
  if (sum.values == 0) {
    char cover[32];
    std::snprintf(cover, sizeof cover, "%g", o.min_cover);
    input_error(field.where() + ": no subbox gets a value in any month: cells with values never " +
                "cover " + cover + " of a subbox (--min-cover); " + grid_extent(field));
  }
  out.record(pending, 0);
  return sum;
}

Series import_field(FieldSource& field, const ImportOptions& o, ImportSummary* summary,
                    std::ostream* progress) {
  Series s;
  SeriesRecords out(s);
  const ImportSummary sum = import_records(field, o, out, progress);
  if (summary) *summary = sum;
  return s;
}

ImportSummary import_field_to_file(FieldSource& field, const ImportOptions& o,
                                   const std::string& path, std::ostream* progress) {
  FileRecords out(path);  // in place only when complete: a failed import leaves nothing
  const ImportSummary sum = import_records(field, o, out, progress);
  out.close();
  return sum;
}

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
  NetcdfField field(o);
  return import_field_to_file(field, o, o.out, progress);
}

std::string summary_line(const ImportOptions& o, const ImportSummary& s) {
  return o.out + ": " + s.var + " of " + o.in + ", " + ym_text(s.first) + " to " + ym_text(s.last) +
         " (" + std::to_string(s.months) + " months from January " + std::to_string(s.first.year) +
         "); " + std::to_string(s.with_values) + " of 8000 subboxes with values, " +
         std::to_string(s.values) + " values";
}

}  // namespace eqmap
