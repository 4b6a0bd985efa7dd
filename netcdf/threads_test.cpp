// NetCDF files written and read on many threads at once, as a server's requests write them:
// each file is the very file written alone, and reads back whole.

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "common/outfile.h"
#include "netcdf/ncread.h"
#include "netcdf/ncwrite.h"
#include "testing/tempdir.h"

namespace eqmap {
namespace {

// A file of n x n values k + j * n + i, with its dimensions, variables and attributes: the
// library's shared state is worked at every step.
void write(const std::string& path, int k, int deflate) {
  OutFile out(path, path);
  NcWriter nc(out, deflate);
  constexpr int n = 40;
  const int lat = nc.dim("lat", n), lon = nc.dim("lon", n);
  const int v = nc.var("values", NC_FLOAT, {lat, lon});
  const int c = nc.var("lat", NC_DOUBLE, {lat});
  nc.att(v, "long_name", "values of file " + std::to_string(k));
  nc.att(v, "number", k);
  nc.att(NcWriter::kGlobal, "Conventions", "CF-1.8");
  nc.compress(v, {n, n});
  nc.end_def();
  std::vector<float> values(n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      values[static_cast<std::size_t>(j * n + i)] = static_cast<float>(k + j * n + i);
  std::vector<double> lats(n);
  for (int j = 0; j < n; ++j) lats[static_cast<std::size_t>(j)] = -90 + 4.5 * j;
  nc.put(v, {0, 0}, {n, n}, values.data());
  nc.put(c, {0}, {n}, lats.data());
  nc.close();
  out.replace();
}

TEST(NetcdfOnThreads, EachFileIsTheFileWrittenAlone) {
  constexpr int kThreads = 16, kFiles = 6;
  testkit::TempDir dir;
  for (int deflate : {-1, 1}) {
    SCOPED_TRACE(deflate);
    std::vector<std::string> alone;
    for (int k = 0; k < kFiles; ++k) {
      const std::string p = dir.file("alone-" + std::to_string(k) + ".nc");
      write(p, k, deflate);
      alone.push_back(testkit::slurp(p));
    }
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    std::vector<std::string> failed(kThreads);
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        go.arrive_and_wait();
        for (int k = 0; k < kFiles; ++k) {
          const std::string p = dir.file("t" + std::to_string(t) + "-" + std::to_string(k) + ".nc");
          write(p, (k + t) % kFiles, deflate);
          NcFile f(p);  // read back at once, while the others write
          const auto v = f.var("values");
          if (!v || f.size(*v) != 1600) failed[static_cast<std::size_t>(t)] = p + ": not read back";
        }
      });
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(failed[static_cast<std::size_t>(t)], "");
      for (int k = 0; k < kFiles; ++k) {
        const std::string p = dir.file("t" + std::to_string(t) + "-" + std::to_string(k) + ".nc");
        EXPECT_TRUE(testkit::slurp(p) == alone[static_cast<std::size_t>((k + t) % kFiles)]) << p;
      }
    }
  }
}

}  // namespace
}  // namespace eqmap
