// The public API as a caller sees it: this file includes the headers of include/eqmap/ and
// nothing else of the project. The demo map made in memory is the eqmap program's out_data,
// bit for bit, with its listings and report lines; inputs read once serve requests on several
// threads at once; refusals carry eqmap's message and status.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eqmap/cf.h"
#include "eqmap/error.h"
#include "eqmap/inputs.h"
#include "eqmap/make.h"
#include "eqmap/maps.h"
#include "eqmap/request.h"
#include "eqmap/sinks.h"

namespace {

namespace fs = std::filesystem;

const char kDemo[] = "1 17 1990 2010 1951 1980 250.4 360 180 0 1\n";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder with the sample data (eqmap-mkdata) and the demo run of the eqmap program in it,
// made once for the tests of this file.
struct Demo {
  Demo() {
    dir = fs::temp_directory_path() / ("eqmap-api-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string emu = *EQMAP_EMULATOR ? std::string(EQMAP_EMULATOR) + " " : "";
    std::ofstream(dir / "settings.txt") << kDemo;
    const std::string cd = "cd '" + dir.string() + "' && ";
    ok = std::system((cd + emu + EQMAP_MKDATA_BIN + " . > /dev/null").c_str()) == 0 &&
         std::system((cd + emu + EQMAP_BIN + " < settings.txt > stdout.txt").c_str()) == 0;
  }
  ~Demo() { fs::remove_all(dir); }
  fs::path dir;
  bool ok = false;
};

const Demo& demo() {
  static const Demo d;
  return d;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

eqmap::Inputs demo_inputs() {
  return eqmap::Inputs::open((demo().dir / "TS_DATA").string(), (demo().dir / "SST_DATA").string());
}

TEST(PublicApi, TheDemoMapInMemoryIsTheProgramsOutData) {
  ASSERT_TRUE(demo().ok);
  const eqmap::MapSet set = eqmap::make_maps(demo_inputs(), eqmap::Request::parse(kDemo));
  ASSERT_EQ(set.maps.size(), 1u);
  const eqmap::Map& m = set.maps[0];
  EXPECT_EQ(set.grid.IM, 360);
  EXPECT_EQ(set.grid.JM, 180);
  EXPECT_EQ(m.info.stat, eqmap::Statistic::kAnomaly);
  EXPECT_EQ(m.info.first_year, 1990);
  EXPECT_EQ(m.info.last_year, 2010);
  EXPECT_EQ(m.info.base_first, 1951);
  EXPECT_EQ(m.info.base_last, 1980);
  EXPECT_EQ(m.info.months, 12);

  // The record of out_data: its count, the title, then the values as little-endian reals.
  const std::string out_data = slurp(demo().dir / "out_data");
  const std::size_t n = 360 * 180;
  ASSERT_EQ(out_data.size(), 8 + 80 + 4 * n);
  EXPECT_EQ(le32(out_data, 0), 80 + 4 * n);
  EXPECT_EQ(out_data.substr(4, 80), m.title);
  ASSERT_EQ(m.values.size(), n);
  for (std::size_t k = 0; k < n; ++k)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(m.values[k]), le32(out_data, 84 + 4 * k)) << k;

  // The report lines are the program's standard output; the demo gives no warning.
  std::string report;
  for (const std::string& l : set.report) report += l + "\n";
  EXPECT_EQ(report, slurp(demo().dir / "stdout.txt"));
  EXPECT_TRUE(set.warnings.empty());

  // The subbox values before regridding: 8000, and the report's range is theirs.
  ASSERT_EQ(m.subbox.size(), 8000u);
  float lo = 1e20f, hi = -1e20f, sum = 0;
  int count = 0;
  for (float v : m.subbox) {
    if (v == set.bad) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
    ++count;
  }
  EXPECT_EQ(m.range.count, count);
  EXPECT_EQ(m.range.min, lo);
  EXPECT_EQ(m.range.max, hi);
  EXPECT_EQ(m.range.mean, sum / static_cast<float>(count));

  // Written through the out_data sink in memory: the program's three files.
  eqmap::OutDataSink sink(eqmap::in_memory);
  eqmap::write_maps(set, sink);
  EXPECT_TRUE(sink.out_data() == out_data);
  EXPECT_TRUE(sink.grid_txt() == slurp(demo().dir / "grid.txt"));
  EXPECT_TRUE(sink.zonal_txt() == slurp(demo().dir / "zonal.txt"));
}

// Inputs read once serve many requests, on two threads at once, each with its own number of
// threads; the bytes of the files given in memory serve the same.
TEST(PublicApi, InputsReadOnceServeRequestsOnSeveralThreadsAtOnce) {
  ASSERT_TRUE(demo().ok);
  const eqmap::Inputs in = demo_inputs();
  const eqmap::Request trend = eqmap::Request::parse(
      "2 1 1950 2010 0 0 250.4 72 36 0 5\n4 17 1950 2010 66 1975\n3 20 1951 1980 75 0\n");
  const eqmap::Request series = eqmap::Request::parse("0 13 1990 1995 0 0 -1 72 36 0.5 -5\n");
  const eqmap::MapSet want_trend = eqmap::make_maps(in, trend, {1});
  const eqmap::MapSet want_series = eqmap::make_maps(in, series, {1});
  EXPECT_EQ(want_trend.maps.size(), 4u);
  EXPECT_EQ(want_series.maps.size(), 24u);
  auto same = [](const eqmap::MapSet& a, const eqmap::MapSet& b) {
    if (a.maps.size() != b.maps.size() || a.report != b.report || a.warnings != b.warnings)
      return false;
    for (std::size_t k = 0; k < a.maps.size(); ++k) {
      const eqmap::Map &x = a.maps[k], &y = b.maps[k];
      if (x.title != y.title || x.values.size() != y.values.size()) return false;
      for (std::size_t i = 0; i < x.values.size(); ++i)
        if (std::bit_cast<std::uint32_t>(x.values[i]) != std::bit_cast<std::uint32_t>(y.values[i]))
          return false;
      for (std::size_t i = 0; i < x.subbox.size(); ++i)
        if (std::bit_cast<std::uint32_t>(x.subbox[i]) != std::bit_cast<std::uint32_t>(y.subbox[i]))
          return false;
    }
    return true;
  };
  bool ok[4] = {};
  std::thread a([&] {
    ok[0] = same(eqmap::make_maps(in, trend, {3}), want_trend);
    ok[1] = same(eqmap::make_maps(in, series, {2}), want_series);
  });
  std::thread b([&] {
    ok[2] = same(eqmap::make_maps(in, series, {0}), want_series);
    ok[3] = same(eqmap::make_maps(in, trend, {2}), want_trend);
  });
  a.join();
  b.join();
  for (bool k : ok) EXPECT_TRUE(k);
  const eqmap::Inputs bytes =
      eqmap::Inputs::from_bytes(slurp(demo().dir / "TS_DATA"), slurp(demo().dir / "SST_DATA"));
  EXPECT_TRUE(same(eqmap::make_maps(bytes, trend), want_trend));
}

// A refusal is an Error with eqmap's message, detail and status, and the report lines and
// warnings given before it; a request that does not need the ocean runs without its file.
TEST(PublicApi, RefusalsCarryTheProgramsMessageAndStatus) {
  ASSERT_TRUE(demo().ok);
  const eqmap::Inputs in = demo_inputs();
  try {
    eqmap::make_maps(in, eqmap::Request::parse("1 17 1700 2010 0 0 250.4 180 90 0 2\n"));
    ADD_FAILURE() << "no refusal";
  } catch (const eqmap::Error& e) {
    EXPECT_EQ(e.status, eqmap::kRefused);
    EXPECT_EQ(e.message, "YEAR1 TOO LOW");
    EXPECT_EQ(e.detail,
              "eqmap: the data cover the years 1854 to 2025; year1 1700 lies before them");
    ASSERT_FALSE(e.report.empty());
    EXPECT_EQ(e.report.back(), "  MAP    1 setting:Anoml   17  1700  2010       0     0");
  }
  try {
    eqmap::Request::parse("1 17 1990 2010 0 0 250.4 90 90 0 2.1\n");
    ADD_FAILURE() << "no refusal";
  } catch (const eqmap::Error& e) {
    EXPECT_EQ(e.status, eqmap::kRefused);
    EXPECT_EQ(e.message, "");
    EXPECT_EQ(e.report.size(), 3u);
    EXPECT_NE(e.detail.find("dlat 2.1 is too big for 90 rows"), std::string::npos) << e.detail;
  }
  try {
    eqmap::Request::parse("1 17 1990 x\n");
    ADD_FAILURE() << "no refusal";
  } catch (const eqmap::Error& e) {
    EXPECT_EQ(e.status, eqmap::kInputError);
    EXPECT_EQ(e.message, "standard input, line 1: settings value 4 (year2): 'x' is not an integer");
  }
  // What is not a regular file is not read (a device would be read until memory runs out, a
  // pipe would wait for a writer): the requests that need it are refused, naming it.
  const fs::path fifo = demo().dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string ocean = (demo().dir / "SST_DATA").string();
  for (const std::string& path : {std::string("/dev/zero"), fifo.string()}) {
    SCOPED_TRACE(path);
    const eqmap::Inputs odd = eqmap::Inputs::open(path, ocean);
    try {
      eqmap::make_maps(odd, eqmap::Request::parse(kDemo));
      ADD_FAILURE() << "no refusal";
    } catch (const eqmap::Error& e) {
      EXPECT_EQ(e.status, eqmap::kInputError);
      EXPECT_EQ(e.message, path +
                               ": cannot open the file: it is not a regular file (a device, a "
                               "pipe or a socket), and inputs held in memory are read whole "
                               "from regular files only");
    }
  }
  // Land only: the ocean file is never opened.
  const eqmap::Inputs land = eqmap::Inputs::from_bytes(slurp(demo().dir / "TS_DATA"), std::nullopt);
  EXPECT_EQ(eqmap::make_maps(land, eqmap::Request::parse("1 17 1990 2010 0 0 1500 72 36 0 5\n"))
                .maps.size(),
            1u);
  try {
    eqmap::make_maps(land, eqmap::Request::parse("1 17 1990 2010 0 0 250 72 36 0 5\n"));
    ADD_FAILURE() << "no refusal";
  } catch (const eqmap::Error& e) {
    // No file is involved: the inputs were given without an ocean series.
    EXPECT_EQ(e.status, eqmap::kInputError);
    EXPECT_EQ(e.message,
              "SST_DATA: no ocean series was given: these inputs hold the land series alone, "
              "and the request uses the ocean");
    EXPECT_EQ(e.field, "surface");
  }
}

// The report's warning box of unusual row heights (dlat outside 180 / (JM + 2) to
// 180 / (JM - 1.5)) in words: the numbers of the box, the usual heights and the regular one.
TEST(PublicApi, UnusualRowsInWords) {
  const struct {
    const char* grid;   // IM JM offset dlat
    const char* polar;  // the polar rows' height as the box prints it; nullptr: no warning
  } cases[] = {
      {"360 180 0 1", nullptr},        {"180 91 0 2", nullptr},  // regular; polar rows of half
      {"360 180 0 0.9", "9.9000025"},  {"360 180 0 -0.9", "9.9000025"},  // and with averaging
      {"180 90 0 2.04", "0.24000168"},                                   // above 180 / 88.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grid);
    const eqmap::Request r =
        eqmap::Request::parse(std::string("1 17 1990 2010 0 0 250.4 ") + c.grid + "\n");
    const std::string w = r.grid_warning();
    bool box = false;
    for (const std::string& line : r.report())
      box = box || line.find("WARNING : unusual grid dimensions") != std::string::npos;
    EXPECT_EQ(box, c.polar != nullptr);
    if (!c.polar) {
      EXPECT_EQ(w, "");
      continue;
    }
    std::istringstream g(c.grid);
    int im = 0, jm = 0;
    double offset = 0, dlat = 0;
    g >> im >> jm >> offset >> dlat;
    const std::string other = std::string(c.grid).substr(std::string(c.grid).rfind(' ') + 1);
    const std::string head = "unusual grid dimensions: the polar rows are " + std::string(c.polar) +
                             " degrees high, the other rows " +
                             (other[0] == '-' ? other.substr(1) : other) + " degrees (for " +
                             std::to_string(jm) + " rows a height from ";
    ASSERT_EQ(w.substr(0, head.size()), head);
    // The three heights, each the single-precision number of its definition.
    std::istringstream rest(w.substr(head.size()));
    std::string from, to_word, to, is, usual, and_word, regular_word, eq, regular;
    rest >> from >> to_word >> to >> is >> usual >> and_word >> regular_word >> eq >> regular;
    EXPECT_EQ(std::stof(from), static_cast<float>(180.0 / (jm + 2)));
    EXPECT_EQ(std::stof(to), static_cast<float>(180.0 / (jm - 1.5)));
    EXPECT_EQ(regular_word, "180/JM");
    EXPECT_EQ(std::stof(regular), static_cast<float>(180.0 / jm));
    EXPECT_EQ(w.substr(w.size() - 22), " gives a regular grid)");
  }
  EXPECT_EQ(eqmap::Request::parse("1 17 1990 2010 0 0 250.4 36 1 0 -180\n").grid_warning(),
            "unusual grid dimensions: a single row from pole to pole");
}

// A break in the largest year an int holds: the first map's years end there, and the second
// has none (its first year after its last); both maps are empty, with a warning each, and their
// CF description names the year after the break as it is.
TEST(PublicApi, ABreakInTheLargestYearLeavesTheSecondMapWithoutYears) {
  ASSERT_TRUE(demo().ok);
  const int largest = 2147483647;
  const eqmap::MapSet set = eqmap::make_maps(
      demo_inputs(), eqmap::Request::parse("4 17 1990 2010 0 2147483647 250.4 72 36 0 5\n"));
  ASSERT_EQ(set.maps.size(), 2u);
  const eqmap::MapInfo &before = set.maps[0].info, &after = set.maps[1].info;
  EXPECT_EQ(before.stat, eqmap::Statistic::kBrokenTrend);
  EXPECT_FALSE(before.after_break);
  EXPECT_EQ(before.first_year, 1990);
  EXPECT_EQ(before.last_year, largest);
  EXPECT_TRUE(after.after_break);
  EXPECT_EQ(after.last_year, 2010);
  EXPECT_GT(after.first_year, after.last_year);
  EXPECT_EQ(before.break_year, largest);
  EXPECT_EQ(after.break_year, largest);
  EXPECT_EQ(set.warnings.size(), 2u);
  for (const eqmap::Map& m : set.maps) EXPECT_EQ(m.range.count, 0);
#if EQMAP_CF_DATASET  // the CF metadata are built with the NetCDF tools
  const eqmap::CfDataset d = eqmap::cf_dataset(eqmap::info_of(set), eqmap::CfText{});
  bool found = false;
  for (const eqmap::CfVariable& v : d.variables)
    for (const eqmap::CfAttribute& a : v.attributes)
      if (a.name == "comment" && v.name == "broken_trend")
        found = std::get<std::string>(a.value).find("begin with 2147483648.") != std::string::npos;
  EXPECT_TRUE(found);
#endif
}

// The subboxes' edges: bands from the sines -1, -0.99, ... (ten bands of 0.01 from the south
// pole), columns of 9 degrees there, from the date line eastward; the last subbox at the
// north-east corner.
TEST(PublicApi, SubboxEdgesFollowTheEqualAreaGrid) {
  const double rad = 180.0 / 3.141592653589793;
  const eqmap::SubboxEdges first = eqmap::subbox_edges(1), last = eqmap::subbox_edges(8000);
  EXPECT_EQ(first.south, -90.0);
  EXPECT_NEAR(first.north, std::asin(-0.99) * rad, 1e-12);
  EXPECT_EQ(first.west, -180.0);
  EXPECT_EQ(first.east, -171.0);
  EXPECT_NEAR(last.south, std::asin(0.99) * rad, 1e-12);
  EXPECT_EQ(last.north, 90.0);
  EXPECT_EQ(last.east, 180.0);
  // The subboxes cover the sphere once: their areas (sine height times width) add to 720.
  double area = 0;
  for (int k = 1; k <= 8000; ++k) {
    const eqmap::SubboxEdges e = eqmap::subbox_edges(k);
    area += (std::sin(e.north / rad) - std::sin(e.south / rad)) * (e.east - e.west);
  }
  EXPECT_NEAR(area, 720.0, 1e-9);
}

}  // namespace
