// Micro-benchmarks of the routines the run's time goes to: the period means, the trends, the
// regridding's setup and interpolation, the reading of subbox records and the listing writer.
// Inputs are made here from a fixed generator; each benchmark reports items (values, boxes,
// records or lines) per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/recfile.h"
#include "grid/eantrp.h"
#include "mapout/swrite.h"
#include "seriesio/sread.h"
#include "stats/avg.h"
#include "stats/trend.h"
#include "stats/trend2.h"

namespace eqmap {
namespace {

constexpr float kBad = 9999.0f;

// Monthly values of about 15 with one in seven missing.
std::vector<float> series(std::size_t n, std::uint64_t seed = 7) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto r = static_cast<std::uint32_t>(seed >> 40);
    x[i] = r % 7 == 0 ? kBad : 15.0f + static_cast<float>(r % 1000) / 100.0f;
  }
  return x;
}

// avg as the pass calls it: the 146 January means of a 1752-month series (one value each), or
// the 146 annual means (twelve each).
void BM_avg(benchmark::State& st) {
  const int nrun = static_cast<int>(st.range(0));
  const auto x = series(1752);
  std::vector<float> m(146);
  for (auto _ : st) {
    avg(x, 12, 146, nrun, kBad, nrun / 2 + 1, m);
    benchmark::DoNotOptimize(m.data());
  }
  st.SetItemsProcessed(st.iterations() * 146 * nrun);
}
BENCHMARK(BM_avg)->Arg(1)->Arg(12);

void BM_trend(benchmark::State& st) {
  const auto y0 = series(61);
  std::vector<float> y = y0;
  for (auto _ : st) {
    y[0] = y0[0];
    trend(y, 61, kBad, 20, 62);
    benchmark::DoNotOptimize(y.data());
  }
  st.SetItemsProcessed(st.iterations() * 61);
}
BENCHMARK(BM_trend);

void BM_trend2(benchmark::State& st) {
  const auto y = series(61);
  float s1, s2;
  for (auto _ : st) {
    trend2(y, 61, 26.5f, kBad, 17, 23, s1, s2);
    benchmark::DoNotOptimize(s1);
    benchmark::DoNotOptimize(s2);
  }
  st.SetItemsProcessed(st.iterations() * 61);
}
BENCHMARK(BM_trend2);

// The regridding setup and one interpolation, on IM x JM grids of 180 / JM degree rows.
void BM_eantrp0(benchmark::State& st) {
  const int im = static_cast<int>(st.range(0)), jm = static_cast<int>(st.range(1));
  for (auto _ : st) {
    auto e = Eantrp::eantrp0(im, jm, 0.0f, static_cast<float>(jm), kBad);
    benchmark::DoNotOptimize(e->IMB());
  }
}
BENCHMARK(BM_eantrp0)->Args({180, 90})->Args({720, 361});

void BM_eantrp(benchmark::State& st) {
  const int im = static_cast<int>(st.range(0)), jm = static_cast<int>(st.range(1));
  const auto e = Eantrp::eantrp0(im, jm, 0.0f, static_cast<float>(jm), kBad);
  const auto a = series(8000);
  std::vector<float> wta(8000), b(static_cast<std::size_t>(im) * jm);
  for (std::size_t n = 0; n < a.size(); ++n) wta[n] = a[n] == kBad ? 0.0f : 1.0f;
  for (auto _ : st) {
    e->eantrp(wta, a, b);
    benchmark::DoNotOptimize(b.data());
  }
  st.SetItemsProcessed(st.iterations() * im * jm);
}
BENCHMARK(BM_eantrp)->Args({180, 90})->Args({720, 361});

// The table of every box's terms, made once for a run of many groups of maps.
void BM_terms_table(benchmark::State& st) {
  const int im = static_cast<int>(st.range(0)), jm = static_cast<int>(st.range(1));
  const auto e = Eantrp::eantrp0(im, jm, 0.0f, static_cast<float>(jm), kBad);
  for (auto _ : st) {
    const Eantrp::Terms t = e->terms_table();
    benchmark::DoNotOptimize(t.k.data());
    st.counters["terms"] = static_cast<double>(t.k.size());
  }
}
BENCHMARK(BM_terms_table)->Args({180, 90})->Args({720, 361});

// A group of eight maps side by side regridded at once, as the job regrids a series' maps:
// each box's terms found as it is regridded (table 0) or read from the table of terms (1).
void BM_rows_lanes8(benchmark::State& st) {
  const int im = static_cast<int>(st.range(0)), jm = static_cast<int>(st.range(1));
  const auto e = Eantrp::eantrp0(im, jm, 0.0f, static_cast<float>(jm), kBad);
  const Eantrp::Terms terms = e->terms_table();
  const Eantrp::Terms* table = st.range(2) ? &terms : nullptr;
  const auto a = series(8000 * 8);
  std::vector<std::vector<float>> b(8, std::vector<float>(static_cast<std::size_t>(im) * jm));
  float* out[8];
  for (int m = 0; m < 8; ++m) out[m] = b[static_cast<std::size_t>(m)].data();
  for (auto _ : st) {
    e->rows_lanes(8, a.data(), out, 1, jm, false, table);
    benchmark::DoNotOptimize(out[7]);
  }
  st.SetItemsProcessed(st.iterations() * 8 * im * jm);
}
BENCHMARK(BM_rows_lanes8)
    ->Args({180, 90, 0})
    ->Args({180, 90, 1})
    ->Args({720, 361, 0})
    ->Args({720, 361, 1});

// A scratch directory for the file benchmarks.
struct Scratch {
  std::string dir;
  Scratch() {
    dir = (std::filesystem::temp_directory_path() / ("eqmap-micro-" + std::to_string(::getpid())))
              .string();
    std::filesystem::create_directories(dir);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
};
Scratch& scratch() {
  static Scratch s;
  return s;
}

// Reading 8000 subbox records of 1752 values with the block reader, converting either every
// value or one month in twelve (a January job).
void BM_sread(benchmark::State& st) {
  const std::string path = scratch().dir + "/TS_DATA";
  if (!std::filesystem::exists(path)) {
    RecWriter w("TS_DATA");
    w.create(path);
    std::vector<unsigned char> head(112, 0);
    w.write({RecWriter::bytes(head.data(), head.size())});
    const auto x = series(1752);
    std::vector<unsigned char> rec(32 + 4 * 1752, 0);
    put_i32(rec.data(), 1752);
    for (std::size_t i = 0; i < x.size(); ++i) put_f32(rec.data() + 32 + 4 * i, x[i]);
    for (int k = 0; k < 8000; ++k) w.write({RecWriter::bytes(rec.data(), rec.size())});
    w.close();
  }
  const bool every = st.range(0) == 1;
  std::vector<float> t(1752);
  for (auto _ : st) {
    RecReader r("TS_DATA");
    r.open(path);
    r.read(112, "header");
    std::int32_t n = 1752;
    for (int k = 0; k < 8000; ++k) {
      const SubboxRecord rec = sread_record(r, n, 1752);
      n = rec.mnext;
      if (every) rec.values(1, rec.n, t.data());
      else
        for (std::int32_t m = 1; m <= rec.n; m += 12)
          t[static_cast<std::size_t>(m - 1)] = rec.value(m);
    }
    benchmark::DoNotOptimize(t.data());
  }
  st.SetItemsProcessed(st.iterations() * 8000);
  st.SetBytesProcessed(st.iterations() * 8000 * static_cast<std::int64_t>(8 + 32 + 4 * 1752));
}
BENCHMARK(BM_sread)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

// The listing writer: one map record and the listings of an IM x JM map.
void BM_swrite(benchmark::State& st) {
  const int im = static_cast<int>(st.range(0)), jm = static_cast<int>(st.range(1));
  const std::vector<float> a = series(static_cast<std::size_t>(im) * jm);
  const std::string title(80, '_');
  for (auto _ : st) {
    MapFiles f;
    f.out_data.create(scratch().dir + "/out_data");
    f.grid.create(scratch().dir + "/grid.txt");
    f.zonal.create(scratch().dir + "/zonal.txt");
    swrite(f, title, a, im, jm, kBad, 1, static_cast<float>(jm), 0.0f);
    f.out_data.close();
    f.grid.close();
    f.zonal.close();
  }
  st.SetItemsProcessed(st.iterations() * im * jm);
}
BENCHMARK(BM_swrite)->Args({180, 90})->Args({720, 360})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace eqmap

BENCHMARK_MAIN();
