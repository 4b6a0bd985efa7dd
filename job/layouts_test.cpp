// The pass finds every record wherever the file puts it: the same series laid out as the tools
// write them (every record alike), trimmed (each record ending at its last present month),
// with records longer than their values (all of them, one in the middle, by turns) and with
// bytes after the last record, give the same bytes of every output on any number of threads,
// read from the files or held in memory; a file whose records fit the guess that every record
// is like the first only part of the way gives them too, as does one with a subbox number
// twice whatever the number of threads.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/stop.h"
#include "common/vocab.h"
#include "eqmap/inputs.h"
#include "eqmap/make.h"
#include "eqmap/maps.h"
#include "eqmap/request.h"
#include "landmask/landmask.h"
#include "sampledata/sampledata.h"
#include "testing/testkit.h"

namespace eqmap {
namespace {

using testkit::TempDir;

// Sample files of a few decades, as written and trimmed: the same values either way.
const TempDir& sample(bool trim) {
  static const TempDir full, trimmed;
  static const bool written = [] {
    SampleOptions o;
    o.land_y1 = 1940;
    o.land_y2 = 1995;
    o.ocean_y1 = 1930;
    o.ocean_y2 = 1995;
    const LandMask mask = LandMask::load(default_mask_path());
    write_sample_data(full.path(), o, mask);
    o.trim = true;
    write_sample_data(trimmed.path(), o, mask);
    return true;
  }();
  (void)written;
  return trim ? trimmed : full;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

void put32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i) & 0xff));
}

// The records of a series file framed anew: record r (1-based; the header is record 1) with
// longer(r) zero bytes after its own data, its two counts saying so; then `after` appended.
std::string reframed(const std::string& b, const std::function<int(int)>& longer,
                     const std::string& after) {
  std::string out;
  std::size_t at = 0;
  for (int r = 1; at < b.size(); ++r) {
    const std::uint32_t len = le32(b, at);
    const auto more = static_cast<std::uint32_t>(longer(r));
    put32(out, len + more);
    out.append(b, at + 4, len);
    out.append(more, '\0');
    put32(out, len + more);
    at += 8 + len;
  }
  return out + after;
}

// Record r of a series file given the bounds of record s (a subbox number had twice).
std::string with_bounds_of(std::string b, int r, int s) {
  std::size_t at = 0, ar = 0, as = 0;
  for (int k = 1; at < b.size(); ++k) {
    if (k == r) ar = at;
    if (k == s) as = at;
    at += 8 + le32(b, at);
  }
  b.replace(ar + 8, 16, b.substr(as + 8, 16));  // lat1, lat2, lon1, lon2 after the count
  return b;
}

struct Layout {
  const char* what;
  bool trim;
  std::function<std::string(const std::string&)> land, ocean;
};

std::string as_is(const std::string& b) { return b; }

const Layout kLayouts[] = {
    {"as written", false, as_is, as_is},
    {"trimmed", true, as_is, as_is},
    {"every record 8 bytes longer", false,
     [](const std::string& b) {
       return reframed(
           b, [](int) { return 8; }, "");
     },
     [](const std::string& b) {
       return reframed(
           b, [](int r) { return r > 1 ? 8 : 0; }, "");
     }},
    {"one land record in the middle 4 bytes longer", false,
     [](const std::string& b) {
       return reframed(
           b, [](int r) { return r == 5001 ? 4 : 0; }, "");
     },
     as_is},
    {"records longer by turns, bytes after the last", false,
     [](const std::string& b) {
       return reframed(
           b, [](int r) { return 4 * (r % 3); }, "tail");
     },
     [](const std::string& b) {
       return reframed(
           b, [](int) { return 0; }, std::string(9, 'x'));
     }},
    {"trimmed, the ocean's last record 12 bytes longer", true, as_is,
     [](const std::string& b) {
       return reframed(
           b, [](int r) { return r == 8001 ? 12 : 0; }, "");
     }},
};

// Every statistic blended on one grid, with trends side by side; one map with its listings;
// a series of months.
const std::string kJobs[] = {
    std::string("1 17 1960 1990 1951 1980 250.4 144 73 0.5 -2.5\n2 13 1950 1995 66 1960\n") +
        "3 20 1951 1980 75 0\n4 17 1945 1995 66 1970\n1 705 1961 1990 0 0\n" +
        "2 1 1950 1995 0 0\n2 2 1950 1995 0 0\n",
    "1 17 1970 1995 1951 1980 250.4 360 180 0.25 1\n",
    "0 1 1950 1955 1951 1980 250.4 72 36 0 5\n",
};

struct Outputs {
  int status;
  std::string out, err, out_data, grid, zonal;
  bool operator==(const Outputs&) const = default;
};

Outputs run(const std::string& land, const std::string& ocean, const std::string& input,
            int threads) {
  TempDir d;
  testkit::write_file(d.file("TS_DATA"), land);
  testkit::write_file(d.file("SST_DATA"), ocean);
  const testkit::JobResult r = testkit::run_in(d.path(), input, threads);
  return {r.status,
          r.out,
          r.err,
          testkit::slurp(d.file("out_data")),
          testkit::slurp(d.file("grid.txt")),
          testkit::slurp(d.file("zonal.txt"))};
}

// Every map's values and subbox values, made in memory.
std::vector<std::vector<float>> in_memory(const std::string& land, const std::string& ocean,
                                          const std::string& input, int threads) {
  const MapSet set =
      make_maps(Inputs::from_bytes(land, ocean), Request::parse(input), MakeOptions{threads});
  std::vector<std::vector<float>> v;
  for (const Map& m : set.maps) {
    v.push_back(m.values);
    v.push_back(m.subbox);
  }
  return v;
}

TEST(Layouts, EveryLayoutOfTheSameSeriesGivesTheSameBytes) {
  const std::string land = testkit::slurp(sample(false).file("TS_DATA"));
  const std::string ocean = testkit::slurp(sample(false).file("SST_DATA"));
  for (const std::string& job : kJobs) {
    SCOPED_TRACE(job);
    const Outputs want = run(land, ocean, job, 1);
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_NE(want.out_data, "");
    const auto want_memory = in_memory(land, ocean, job, 1);
    for (const Layout& y : kLayouts) {
      SCOPED_TRACE(y.what);
      const std::string l = y.land(testkit::slurp(sample(y.trim).file("TS_DATA")));
      const std::string o = y.ocean(testkit::slurp(sample(y.trim).file("SST_DATA")));
      for (int threads : {1, 2, 7}) {
        const Outputs got = run(l, o, job, threads);
        EXPECT_EQ(got.status, want.status) << threads << " threads: " << got.err;
        EXPECT_TRUE(got == want) << threads << " threads: the outputs differ";
        EXPECT_TRUE(in_memory(l, o, job, threads) == want_memory)
            << threads << " threads: the maps made in memory differ";
      }
    }
  }
}

// Two records of one subbox (the later one's values are kept, both are counted in the range)
// and a subbox of none: the same bytes on one thread and on several, the file as written or
// with every record longer than its values.
TEST(Layouts, ASubboxNumberTwiceGivesTheSameBytesOnAnyNumberOfThreads) {
  const std::string land =
      with_bounds_of(testkit::slurp(sample(false).file("TS_DATA")), 3001, 3101);
  const std::string ocean = testkit::slurp(sample(false).file("SST_DATA"));
  const std::string longer = reframed(
      land, [](int r) { return r > 1 ? 4 : 0; }, "");
  for (const std::string& job : kJobs) {
    SCOPED_TRACE(job);
    const Outputs want = run(land, ocean, job, 1);
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_FALSE(want == run(testkit::slurp(sample(false).file("TS_DATA")), ocean, job, 1))
        << "the subbox had twice changes nothing";
    for (int threads : {2, 7}) {
      EXPECT_TRUE(run(land, ocean, job, threads) == want) << threads << " threads";
      EXPECT_TRUE(run(longer, ocean, job, threads) == want) << threads << " threads, longer";
    }
  }
}

// A trailing count that differs from its record's leading count, in the middle of a file
// whose records are otherwise alike, and the last record's, stops the run at that record with
// the reading's own message, the progress lines before it and nothing written, whatever the
// number of threads.
TEST(Layouts, ACountAtFaultStopsTheRunAtItsRecord) {
  const std::string ocean = testkit::slurp(sample(false).file("SST_DATA"));
  for (const int record : {4000, 8001}) {
    SCOPED_TRACE(record);
    std::string land = testkit::slurp(sample(false).file("TS_DATA"));
    std::size_t at = 0;
    for (int r = 1; r < record; ++r) at += 8 + le32(land, at);
    land[at + 4 + le32(land, at)] ^= 1;  // the trailing count's lowest bit
    const Outputs one = run(land, ocean, kJobs[1], 1);
    EXPECT_EQ(one.status, kInputError);
    EXPECT_NE(one.err.find("TS_DATA: record " + std::to_string(record) + ": trailing count"),
              std::string::npos)
        << one.err;
    EXPECT_EQ(one.out_data, "");
    // The progress line of subbox b comes as the reading reaches it: those of the subboxes up
    // to the one at fault (record r holds subbox r - 1), and no other.
    int lines = 0;
    for (std::size_t p = 0; (p = one.out.find(" records to go\n", p)) != std::string::npos; ++p)
      ++lines;
    EXPECT_EQ(lines, (record - 1) / 1000);
    for (int threads : {2, 7}) EXPECT_TRUE(run(land, ocean, kJobs[1], threads) == one) << threads;
  }
}

}  // namespace
}  // namespace eqmap
