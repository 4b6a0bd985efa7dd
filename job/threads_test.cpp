// The number of threads changes nothing a run writes: standard output, the error stream, the
// exit status, out_data and the listings are the same bytes with 1, 2 and 7 threads, for runs
// that end normally, in series mode, at a bad record in the middle of the pass, and at the
// regridding's refusal. A stop at the very first record of a tiny file leaves the workers safely.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/recfile.h"
#include "common/stop.h"
#include "landmask/landmask.h"
#include "sampledata/sampledata.h"
#include "seriesio/serieswrite.h"
#include "testing/testkit.h"

namespace eqmap {
namespace {

using testkit::TempDir;

// Sample land and ocean files of a few decades (every subbox record present).
const TempDir& sample() {
  static const TempDir d;
  static const bool written = [] {
    SampleOptions o;
    o.land_y1 = 1940;
    o.land_y2 = 1995;
    o.ocean_y1 = 1930;
    o.ocean_y2 = 1995;
    write_sample_data(d.path(), o, LandMask::load(default_mask_path()));
    return true;
  }();
  (void)written;
  return d;
}

// The same sample files with every record ending at its last present month.
const TempDir& sample_trimmed() {
  static const TempDir d;
  static const bool written = [] {
    SampleOptions o;
    o.land_y1 = 1940;
    o.land_y2 = 1995;
    o.ocean_y1 = 1930;
    o.ocean_y2 = 1995;
    o.trim = true;
    write_sample_data(d.path(), o, LandMask::load(default_mask_path()));
    return true;
  }();
  (void)written;
  return d;
}

struct Outputs {
  int status;
  std::string out, err, out_data, grid, zonal;
  bool operator==(const Outputs&) const = default;
};

// The job in a directory of its own, on the sample files (copied, then damaged by damage; the
// trimmed ones with trimmed).
Outputs run_with(const std::string& input, int threads,
                 void (*damage)(const std::string& dir) = nullptr, bool trimmed = false) {
  TempDir d;
  for (const char* f : {"TS_DATA", "SST_DATA"})
    std::filesystem::copy_file((trimmed ? sample_trimmed() : sample()).file(f), d.file(f));
  if (damage) damage(d.path());
  const testkit::JobResult r = testkit::run_in(d.path(), input, threads);
  return {r.status,
          r.out,
          r.err,
          testkit::slurp(d.file("out_data")),
          testkit::slurp(d.file("grid.txt")),
          testkit::slurp(d.file("zonal.txt"))};
}

// Land record rec + 1 (subbox rec) cut short: its leading count says 100 bytes.
void cut_land_record(const std::string& dir, int rec) {
  std::string b = testkit::slurp(dir + "/TS_DATA");
  std::size_t at = 0;
  for (int k = 0; k < rec; ++k) {  // the header and the subbox records before
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    at += 8 + (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::size_t>(p[3]) << 24);
  }
  b[at] = 100, b[at + 1] = 0, b[at + 2] = 0, b[at + 3] = 0;
  testkit::write_file(dir + "/TS_DATA", b);
}
void cut_record(const std::string& dir) { cut_land_record(dir, 4321); }

TEST(Threads, OutputsAreTheSameBytesWithAnyNumberOfThreads) {
  struct Case {
    const char* what;
    std::string input;
    void (*damage)(const std::string&);
    int status;
  };
  const Case cases[] = {
      {"blended slots of every statistic, polar averaging",
       "1 17 1960 1990 1951 1980 250.4 144 73 0.5 -2.5\n"
       "2 13 1950 1995 66 1960\n3 20 1951 1980 75 0\n4 17 1945 1995 66 1970\n"
       "1 705 1961 1990 0 0\n2 19 1951 1990 80 0\n",
       nullptr, kNormal},
      {"one slot with its listings", "1 17 1970 1995 1951 1980 250.4 360 180 0.25 1\n", nullptr,
       kNormal},
      {"series of months", "0 1 1950 1952 1951 1980 250.4 72 36 0 5\n", nullptr, kNormal},
      {"a bad record in the middle", "1 17 1970 1995 1951 1980 250.4 72 36 0 5\n", cut_record,
       kInputError},

      {"a grid the regridding refuses", "1 17 1970 1995 1951 1980 250.4 721 36 0 5\n", nullptr,
       kRegridStop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outputs one = run_with(c.input, 1, c.damage);
    EXPECT_EQ(one.status, c.status) << one.err;
    EXPECT_NE(one.out, "");
    if (c.status == kNormal) {
      EXPECT_NE(one.out_data, "");
    }
    for (int threads : {2, 7}) {
      const Outputs many = run_with(c.input, threads, c.damage);
      EXPECT_EQ(many.status, one.status) << threads;
      EXPECT_TRUE(many.out == one.out) << threads << " threads: standard output differs";
      EXPECT_TRUE(many.err == one.err) << threads << " threads: " << many.err << " / " << one.err;
      EXPECT_TRUE(many.out_data == one.out_data) << threads << " threads: out_data differs";
      EXPECT_TRUE(many.grid == one.grid) << threads << " threads: grid.txt differs";
      EXPECT_TRUE(many.zonal == one.zonal) << threads << " threads: zonal.txt differs";
    }
  }
}

// A record may end at its last present month: the months it does not reach are missing. So
// files whose records end there hold the same series as files whose records all span the whole
// axis, and every map and listing of a run is the same, on any number of threads.
TEST(Threads, RecordsEndingAtTheirLastPresentMonthGiveTheSameMaps) {
  ASSERT_LT(std::filesystem::file_size(sample_trimmed().file("TS_DATA")),
            std::filesystem::file_size(sample().file("TS_DATA")));
  ASSERT_LT(std::filesystem::file_size(sample_trimmed().file("SST_DATA")),
            std::filesystem::file_size(sample().file("SST_DATA")));
  const char* const inputs[] = {
      "1 17 1960 1995 1951 1980 250.4 72 36 0 5\n",
      "1 17 1960 1990 1951 1980 250.4 144 73 0.5 -2.5\n"
      "2 13 1950 1995 66 1960\n3 20 1951 1980 75 0\n4 17 1945 1995 66 1970\n"
      "1 705 1961 1990 0 0\n2 19 1951 1990 80 0\n",
      "2 1 1940 1995 50 0 1500 72 36 0 5\n",
      "3 7 1935 1995 50 0 -1 72 36 0 5\n",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    for (int threads : {1, 3}) {
      const Outputs whole = run_with(input, threads);
      const Outputs trimmed = run_with(input, threads, nullptr, true);
      ASSERT_EQ(whole.status, kNormal) << whole.err;
      EXPECT_EQ(trimmed.status, kNormal) << trimmed.err;
      EXPECT_TRUE(trimmed.out_data == whole.out_data) << threads << " threads: out_data differs";
      EXPECT_TRUE(trimmed.grid == whole.grid) << threads << " threads: grid.txt differs";
      EXPECT_TRUE(trimmed.zonal == whole.zonal) << threads << " threads: zonal.txt differs";
    }
  }
}

// Found by fuzzing: on a tiny land file whose first subbox record is cut short, the stop came
// while the workers had not yet filled the maps with the missing value, and unwound past locals
// of the pass that they read (AddressSanitizer: stack-use-after-scope). Each run must end in
// the input error, with the workers done before the pass's locals go.
TEST(Threads, AStopAtTheFirstRecordWaitsForTheWorkers) {
  TempDir d;
  SeriesWriter w("TS_DATA");
  w.create(d.file("TS_DATA"));
  w.write_header(make_header(2000, 24, 9999, 1200, "tiny land", 24));
  w.close();
  // The first subbox record holds 10 bytes, fewer than its 32 + 4 x 24.
  std::string b = testkit::slurp(d.file("TS_DATA"));
  const unsigned char rec[] = {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0};
  b.append(reinterpret_cast<const char*>(rec), sizeof rec);
  testkit::write_file(d.file("TS_DATA"), b);
  for (int threads : {3, 7}) {
    for (int k = 0; k < 20; ++k) {
      const testkit::JobResult r =
          testkit::run_in(d.path(), "1 17 2000 2001 0 0 1500 36 18 0 10\n", threads);
      ASSERT_EQ(r.status, kInputError) << r.err;
      ASSERT_NE(r.err.find("TS_DATA: record 2"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace eqmap
