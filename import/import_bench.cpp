// eqmap-import-bench: the importer's reading of its input, timed (Google Benchmark), with the
// peak resident memory of an import (peak_MiB; each import runs in a child process).
//
//   TimeChunked/StepChunked  120 months of a 512 x 512 grid, deflated, in chunks of every step
//                            of a quarter of the grid (120 x 256 x 256: 126 MB unpacked, more
//                            than the library's cache of 16 MB) or of one step (1 x 256 x 256):
//                            each chunk is unpacked once per pass either way, so the two take
//                            about the same time (read step by step, the first took 40 times
//                            as long: every chunk unpacked again for every step).
//   Grid/Tiles/Steps         120 months of a 1440 x 720 grid (a quarter of a degree), deflated:
//                            in one chunk of the whole grid for all 120 steps (500 MB unpacked,
//                            more than the importer's room of 256 MiB), in tiles of 120 x 30 x
//                            30 (1152 of them, as much), or by step (1 x 720 x 1440). The whole
//                            grid is kept unpacked (a chunk is unpacked whole for any row of it)
//                            and the tiles a group of bands at a time, so each chunk is unpacked
//                            about once: 1.2 and 1.5 times the time by step, in 520 and 260 MB
//                            where by step takes 66 MB. While the steps were read in blocks of
//                            32, every chunk unpacked again for each, they took 3.8 and 2.9
//                            times as long, in 870 and 430 MB.
//   MaskOfManyRows           a grid of 400,000 rows by 2 columns with a land fraction whose
//                            rows are stored in the opposite order: the rows are matched in
//                            time that grows with their number, not with its square (each row
//                            looked for among all the mask's took a minute), so the import
//                            takes about as long as without the mask.
//
// The files are written once, into a scratch folder, before the first benchmark.

#include <netcdf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "import/importer.h"
#include "testing/tempdir.h"

namespace {

void ok(int rc, const char* what) {
  if (rc != NC_NOERR) {
    std::fprintf(stderr, "eqmap-import-bench: %s: %s\n", what, nc_strerror(rc));
    std::exit(1);
  }
}

void text(int nc, int v, const char* name, const char* value) {
  ok(nc_put_att_text(nc, v, name, std::string(value).size(), value), name);
}

// tas(time, lat, lon) of nt months on nlat x nlon cells (centres south to north, or north to
// south), chunked by the given lengths and deflated; or, with nt 0, a land fraction
// sftlf(lat, lon).
void write(const std::string& path, std::size_t nt, std::size_t nlat, std::size_t nlon,
           bool south_first, std::vector<std::size_t> chunks) {
  int nc, t = -1, y, x, vt, vy, vx, v;
  ok(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &nc), "create");
  if (nt) ok(nc_def_dim(nc, "time", nt, &t), "time");
  ok(nc_def_dim(nc, "lat", nlat, &y), "lat");
  ok(nc_def_dim(nc, "lon", nlon, &x), "lon");
  if (nt) {
    ok(nc_def_var(nc, "time", NC_DOUBLE, 1, &t, &vt), "time");
    text(nc, vt, "units", "days since 2000-01-01");
    text(nc, vt, "calendar", "360_day");
  }
  ok(nc_def_var(nc, "lat", NC_DOUBLE, 1, &y, &vy), "lat");
  text(nc, vy, "units", "degrees_north");
  ok(nc_def_var(nc, "lon", NC_DOUBLE, 1, &x, &vx), "lon");
  text(nc, vx, "units", "degrees_east");
  if (nt) {
    const int d[3] = {t, y, x};
    ok(nc_def_var(nc, "tas", NC_FLOAT, 3, d, &v), "tas");
    text(nc, v, "units", "degC");
    ok(nc_def_var_chunking(nc, v, NC_CHUNKED, chunks.data()), "chunking");
    ok(nc_def_var_deflate(nc, v, 0, 1, 1), "deflate");
    // Room for every chunk of a block of steps, so that each is compressed once, when whole.
    ok(nc_set_var_chunk_cache(nc, v, std::size_t{1} << 30, 4099, 1.0f), "chunk cache");
  } else {
    const int d[2] = {y, x};
    ok(nc_def_var(nc, "sftlf", NC_FLOAT, 2, d, &v), "sftlf");
    text(nc, v, "units", "1");
  }
  ok(nc_enddef(nc), "enddef");
  std::vector<double> lat(nlat), lon(nlon);
  for (std::size_t j = 0; j < nlat; ++j) {
    const std::size_t r = south_first ? j : nlat - 1 - j;
    lat[j] = -90 + 180.0 * (static_cast<double>(r) + 0.5) / static_cast<double>(nlat);
  }
  for (std::size_t i = 0; i < nlon; ++i)
    lon[i] = -180 + 360.0 * (static_cast<double>(i) + 0.5) / static_cast<double>(nlon);
  ok(nc_put_var_double(nc, vy, lat.data()), "lat");
  ok(nc_put_var_double(nc, vx, lon.data()), "lon");
  std::vector<float> field(nlat * nlon);
  if (!nt) {
    for (std::size_t c = 0; c < field.size(); ++c) field[c] = static_cast<float>(c % 5) / 4;
    ok(nc_put_var_float(nc, v, field.data()), "sftlf");
  }
  for (std::size_t k = 0; k < nt; ++k) {
    const double day = 15 + 30.0 * static_cast<double>(k);
    ok(nc_put_var1_double(nc, vt, &k, &day), "time");
    // A smooth field in tenths of a degree: it packs well, as model output does.
    for (std::size_t j = 0; j < nlat; ++j)
      for (std::size_t i = 0; i < nlon; ++i)
        field[j * nlon + i] = static_cast<float>(std::round(100 * std::cos(lat[j] * 0.0174533) +
                                                            20 * std::sin(lon[i] * 0.0174533) +
                                                            static_cast<double>(k % 12)) /
                                                 10);
    const std::size_t start[3] = {k, 0, 0}, count[3] = {1, nlat, nlon};
    ok(nc_put_vara_float(nc, v, start, count, field.data()), "tas");
  }
  ok(nc_close(nc), "close");
}

// The files, written by a child process, so that this one stays small (see import below).
struct Files {
  eqmap::testkit::TempDir dir;
  Files() {
    const pid_t pid = ::fork();
    if (pid != 0) {
      int status = 0;
      if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
          WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "eqmap-import-bench: the files could not be written\n");
        std::exit(1);
      }
      return;
    }
    write(dir.file("time.nc"), 120, 512, 512, true, {120, 256, 256});
    write(dir.file("step.nc"), 120, 512, 512, true, {1, 256, 256});
    write(dir.file("rows.nc"), 12, 400000, 2, true, {12, 4096, 2});
    write(dir.file("rows-mask.nc"), 0, 400000, 2, false, {});
    write(dir.file("grid.nc"), 120, 720, 1440, true, {120, 720, 1440});
    write(dir.file("tiles.nc"), 120, 720, 1440, true, {120, 30, 30});
    write(dir.file("steps.nc"), 120, 720, 1440, true, {1, 720, 1440});
    std::_Exit(0);
  }
};

const Files& files() {
  static const Files f;
  return f;
}

// The resident memory of this process in KiB (VmRSS), or 0 where /proc does not tell.
long resident_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// Each import runs in a child process, so that its peak resident memory is its own: the
// child's high-water mark less what it shared with this process when it began.
void import(benchmark::State& state, const std::string& in, const std::string& mask) {
  eqmap::ImportOptions o;
  o.in = files().dir.file(in);
  o.out = files().dir.file("OUT");
  if (!mask.empty()) o.mask = files().dir.file(mask);
  long peak = 0;
  for (auto _ : state) {
    const long before = resident_kib();
    const pid_t pid = ::fork();
    if (pid == 0) {
      eqmap::import_series(o, nullptr);
      std::_Exit(0);
    }
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("the import failed");
      break;
    }
    peak = std::max(peak, ru.ru_maxrss - before);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
}

void TimeChunked(benchmark::State& s) { import(s, "time.nc", ""); }
void StepChunked(benchmark::State& s) { import(s, "step.nc", ""); }
void Grid(benchmark::State& s) { import(s, "grid.nc", ""); }
void Tiles(benchmark::State& s) { import(s, "tiles.nc", ""); }
void Steps(benchmark::State& s) { import(s, "steps.nc", ""); }
void MaskOfManyRows(benchmark::State& s) { import(s, "rows.nc", "rows-mask.nc"); }

BENCHMARK(TimeChunked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StepChunked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Grid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Tiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Steps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MaskOfManyRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
