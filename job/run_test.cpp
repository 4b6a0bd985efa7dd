// Whole runs of the map job on small generated files: the subbox pass and its blending of land
// and ocean, the report lines, the map records and listings, and the ways a run ends.
// Every expected value below is worked out by hand from the statistics' definitions; the data
// are chosen so that every mean, blend and difference is exact in single precision.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/recfile.h"
#include "common/stop.h"
#include "job/pass.h"
#include "job/run.h"
#include "job/startup.h"
#include "job/tasks.h"
#include "seriesio/serieswrite.h"
#include "testing/testkit.h"

namespace eqmap {
namespace {

using testkit::JobResult;
using testkit::TempDir;

constexpr float kBad = 9999.0f;

// One subbox of a fixture: its annual values (every month of a year holds the year's value;
// kBad for a missing year), land and ocean. An empty list gives a record without values.
struct Cell {
  std::vector<float> land, ocean;
  float dlnd = 0;
};

std::vector<float> monthly(const std::vector<float>& years) {
  std::vector<float> m;
  for (float y : years) m.insert(m.end(), 12, y);
  return m;
}

// Writes TS_DATA and SST_DATA of 8000 records, both from first_year over nyears years, with the
// given cells at their subbox numbers and records without values elsewhere. The subbox bounds
// are the grid's own, so record k is subbox k. Land title number: rtitle.
struct Fixture {
  int first_year = 2000, nyears = 3, rtitle = 1200;
  bool north_first = false;
  std::map<int, Cell> cells;
  std::map<int, std::vector<float>> land_months;  // land records given month by month
  std::map<int, int> placed;  // record k (1-based) given the bounds of subbox placed[k]

  void write(const TempDir& dir, bool with_ocean = true) const {
    auto bounds = subbox_bounds(north_first);
    std::vector<SubboxSeries> land(8000), ocean(8000);
    for (int k = 0; k < 8000; ++k) {
      const auto at = placed.find(k + 1);
      const Bounds& b = bounds[static_cast<std::size_t>(at == placed.end() ? k : at->second - 1)];
      for (auto* r : {&land[static_cast<std::size_t>(k)], &ocean[static_cast<std::size_t>(k)]}) {
        r->lat1 = b.lat1;
        r->lat2 = b.lat2;
        r->lon1 = b.lon1;
        r->lon2 = b.lon2;
      }
    }
    for (const auto& [box, c] : cells) {
      auto& l = land[static_cast<std::size_t>(box - 1)];
      l.dlnd = c.dlnd;
      l.values = monthly(c.land);
      ocean[static_cast<std::size_t>(box - 1)].values = monthly(c.ocean);
    }
    for (const auto& [box, m] : land_months) land[static_cast<std::size_t>(box - 1)].values = m;
    const int nm = nyears * 12;
    write_series_file(dir.file("TS_DATA"),
                      make_header(first_year, nm, static_cast<int>(kBad), rtitle, "Test land",
                                  static_cast<int>(land[0].values.size())),
                      land);
    if (with_ocean)
      write_series_file(dir.file("SST_DATA"),
                        make_header(first_year, nm, static_cast<int>(kBad), rtitle, "Test ocean",
                                    static_cast<int>(ocean[0].values.size())),
                        ocean);
  }
};

// Start-up, task list and pass run in-process, so that the subbox maps can be inspected.
struct PassRun {
  std::istringstream in;
  std::ostringstream out, err;
  TaskList slots;
  SubboxMaps maps;
  PassRun(const std::string& dir, const std::string& input) : in(input) {
    FreeReader reader(in);
    SeriesFiles files(dir);
    const Start st = startup(reader, out, err, files);
    slots = task_list(reader, out, err, st.settings, st.axis, "standard input");
    maps = pass(st, slots, files, out);
  }
  float at(int slot, int box) const {
    return maps.at(static_cast<std::size_t>(slot - 1), static_cast<std::size_t>(box - 1));
  }
  const TaskSlot& slot(int n) const { return slots.at(static_cast<std::size_t>(n - 1)); }
  const SlotRange& range(int n) const { return maps.range.at(static_cast<std::size_t>(n - 1)); }
  int ntask() const { return static_cast<int>(slots.size()); }
};

// The records of a map file: title and values of each, with the framing checked.
struct MapRecord {
  std::string title;
  std::vector<float> values;
};

std::int32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return static_cast<std::int32_t>(v);
}

std::vector<MapRecord> read_maps(const std::string& bytes) {
  std::vector<MapRecord> recs;
  std::size_t at = 0;
  while (at < bytes.size()) {
    EXPECT_LE(at + 4, bytes.size());
    auto len = static_cast<std::size_t>(le32(bytes, at));
    EXPECT_LE(at + 8 + len, bytes.size());
    if (at + 8 + len > bytes.size()) break;
    EXPECT_EQ(le32(bytes, at + 4 + len), static_cast<std::int32_t>(len));
    MapRecord m;
    m.title = bytes.substr(at + 4, 80);
    m.values.resize((len - 80) / 4);
    // The reals are little-endian on every host.
    for (std::size_t k = 0; k < m.values.size(); ++k)
      m.values[k] = get_f32(reinterpret_cast<const unsigned char*>(bytes.data()) + at + 84 + 4 * k);
    recs.push_back(std::move(m));
    at += len + 8;
  }
  return recs;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::vector<std::string> lines_starting(const std::string& s, const std::string& prefix) {
  std::vector<std::string> v;
  for (auto& l : lines_of(s))
    if (l.rfind(prefix, 0) == 0) v.push_back(l);
  return v;
}

// Subboxes used below: band 80 (subboxes 7961 to 8000) has both edges north of 75N; band 77
// (subboxes 7841 to 7880) runs from 73.74N to 75.93N, so only its north edge passes 75N.
constexpr int kBlend = 100, kLandOnly = 200, kOceanOnly = 300, kWeight0 = 400, kWeight1 = 500,
              kNoLandBase = 600, kNeither = 700, kNorth = 7990, kBand77 = 7860, kNaN = 800;

// Land 1, 2, 4 and ocean 10, 12, 20 for 2000 to 2002: an anomaly of 2002 against 2000-2001 is
// 4 - 1.5 = 2.5 on land and 20 - 11 = 9 at sea.
const std::vector<float> kLand = {1, 2, 4}, kOcean = {10, 12, 20};

Fixture blend_fixture() {
  Fixture f;
  f.cells[kBlend] = {kLand, kOcean, 450};
  f.cells[kLandOnly] = {kLand, {}, 450};
  f.cells[kOceanOnly] = {{}, kOcean, 450};
  f.cells[kWeight0] = {kLand, kOcean, 100};
  f.cells[kWeight1] = {kLand, kOcean, 900};
  f.cells[kNoLandBase] = {{kBad, kBad, 4}, kOcean, 450};
  f.cells[kNeither] = {{kBad, kBad, kBad}, {kBad, kBad, kBad}, 450};
  f.cells[kNorth] = {kLand, kOcean, 450};
  f.cells[kBand77] = {kLand, kOcean, 450};
  f.cells[kNaN] = {{1, 2, std::numeric_limits<float>::quiet_NaN()}, {}, 450};
  return f;
}

const std::string kAnomaly2002 = "1 17 2002 2002 2000 2001 ";
const std::string kGrid = " 36 18 0 10\n";

TEST(SubboxPass, BlendsLandAndOceanByTheOceanWeight) {
  TempDir dir;
  blend_fixture().write(dir);
  struct Case {
    const char* what;
    std::string rlnd;
    std::map<int, float> want;  // subboxes that get a value; all others stay bad
  };
  const float kNaNv = std::numeric_limits<float>::quiet_NaN();
  // rlnd 200.5: rland 200, Rintrp 0.5; weight (dlnd - 200) / 1000: 0.25 at 450, 0 at 100, and
  // 0.7 at 900, which passes 0.5 and becomes 1.
  // 0.25: 0.75 x 2.5 + 0.25 x 9 = 4.125 (base 0.75 x 1.5 + 0.25 x 11 = 3.875, value 8).
  const Case cases[] = {
      {"fractional rlnd",
       "200.5",
       {{kBlend, 4.125f},
        {kLandOnly, 2.5f},
        {kOceanOnly, 9},
        {kWeight0, 2.5f},
        {kWeight1, 9},
        {kNoLandBase, 9},
        {kNorth, 2.5f},
        {kBand77, 4.125f},
        {kNaN, kNaNv}}},
      // Whole-number rlnd 200: land alone up to dlnd 200, ocean alone above it.
      {"whole rlnd",
       "200",
       {{kBlend, 9},
        {kLandOnly, 2.5f},
        {kOceanOnly, 9},
        {kWeight0, 2.5f},
        {kWeight1, 9},
        {kNoLandBase, 9},
        {kNorth, 2.5f},
        {kBand77, 9},
        {kNaN, kNaNv}}},
      // Land ignored: the ocean value wherever there is one, nothing elsewhere.
      {"land ignored",
       "-1",
       {{kBlend, 9},
        {kOceanOnly, 9},
        {kWeight0, 9},
        {kWeight1, 9},
        {kNoLandBase, 9},
        {kBand77, 9}}},
      // Ocean ignored (rlnd above the title's 1200): the land value wherever there is one.
      {"ocean ignored",
       "1500",
       {{kBlend, 2.5f},
        {kLandOnly, 2.5f},
        {kWeight0, 2.5f},
        {kWeight1, 2.5f},
        {kNorth, 2.5f},
        {kBand77, 2.5f},
        {kNaN, kNaNv}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PassRun p(dir.path(), kAnomaly2002 + c.rlnd + kGrid);
    int stored = 0;
    for (int box = 1; box <= 8000; ++box) {
      float v = p.at(1, box);
      auto w = c.want.find(box);
      if (w == c.want.end()) {
        EXPECT_EQ(v, kBad) << "subbox " << box;
        continue;
      }
      ++stored;
      if (std::isnan(w->second)) EXPECT_TRUE(std::isnan(v)) << "subbox " << box;
      else EXPECT_EQ(v, w->second) << "subbox " << box;
    }
    EXPECT_EQ(p.range(1).kount, stored);
  }
}

TEST(SubboxPass, TheNorthernTestLooksAtTheFirstLatitudeBound) {
  TempDir dir;
  Fixture f = blend_fixture();
  f.north_first = true;  // lat1 now the north edge: band 77's 7593 passes 75N
  f.write(dir);
  PassRun p(dir.path(), kAnomaly2002 + "200.5" + kGrid);
  EXPECT_EQ(p.at(1, kBand77), 2.5f);
  EXPECT_EQ(p.at(1, kBlend), 4.125f);
}

TEST(SubboxPass, RangeSumAndCountOfEachSlot) {
  TempDir dir;
  Fixture f;
  f.cells[10] = {kLand, {}, 0};         // 2.5
  f.cells[20] = {{5, 5, 1}, {}, 0};     // 1 - 5 = -4
  f.cells[30] = {{0, 1, 1.5f}, {}, 0};  // 1.5 - 0.5 = 1
  f.write(dir, false);
  // A second slot whose base years have no data at all gets nothing.
  PassRun p(dir.path(), kAnomaly2002 + "1500" + kGrid + "1 17 2002 2002 1990 1991\n");
  EXPECT_EQ(p.range(1).tmin, -4.0f);
  EXPECT_EQ(p.range(1).tmax, 2.5f);
  EXPECT_EQ(p.range(1).tsum, -0.5f);
  EXPECT_EQ(p.range(1).kount, 3);
  EXPECT_EQ(p.range(2).tmin, 1e20f);
  EXPECT_EQ(p.range(2).tmax, -1e20f);
  EXPECT_EQ(p.range(2).tsum, 0.0f);
  EXPECT_EQ(p.range(2).kount, 0);
  // Progress: eight lines, 7000 down to 0.
  std::vector<std::string> want, got;
  for (int k = 7000; k >= 0; k -= 1000) want.push_back(std::to_string(k) + " records to go");
  for (auto& l : lines_of(p.out.str()))
    if (l.find("records to go") != std::string::npos) got.push_back(l);
  EXPECT_EQ(got, want);
}

// The first value stored in a map is both its smallest and its largest so far: a minimum that
// arrives first must be kept as well as a maximum that arrives first (a tmin update made the
// else of the tmax update passes every test that stores the minimum later).
TEST(SubboxPass, RangeKeepsTheFirstValueStoredAtEitherEnd) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::vector<float>>> cells;  // subbox, land years 2000-2002
    float tmin, tmax, tsum;
  };
  // Anomalies of 2002 against 2000-2001: {5, 5, 1} gives -4, {1, 2, 4} 2.5, {0, 1, 1.5} 1.
  const Case cases[] = {
      {"minimum first", {{10, {5, 5, 1}}, {20, {1, 2, 4}}, {30, {0, 1, 1.5f}}}, -4, 2.5f, -0.5f},
      {"maximum first", {{10, {1, 2, 4}}, {20, {0, 1, 1.5f}}, {30, {5, 5, 1}}}, -4, 2.5f, -0.5f},
      {"a single value", {{10, {5, 5, 1}}}, -4, -4, -4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Fixture f;
    for (const auto& [box, years] : c.cells) f.cells[box] = {years, {}, 0};
    f.write(dir, false);
    PassRun p(dir.path(), kAnomaly2002 + "1500" + kGrid);
    EXPECT_EQ(p.range(1).tmin, c.tmin);
    EXPECT_EQ(p.range(1).tmax, c.tmax);
    EXPECT_EQ(p.range(1).tsum, c.tsum);
    EXPECT_EQ(p.range(1).kount, static_cast<int>(c.cells.size()));
  }
}

// Two records with the bounds of one subbox: the later one's value replaces the earlier one's
// where it has one and leaves it where it has none, both count in the range; a subbox that no
// record has stays bad. Nine slots, so that the maps lie in two groups of lanes.
TEST(SubboxPass, RecordsOfOneSubboxAndSubboxesOfNone) {
  struct Case {
    const char* what;
    std::vector<float> later;  // record 20's land years 2000-2002
    float want;                // subbox 20 in every map
    int kount;
  };
  // Anomalies of 2002 against 2000-2001: {1, 2, 4} gives 2.5, {5, 5, 1} gives -4.
  const Case cases[] = {
      {"the later record has no value", {}, 2.5f, 1},
      {"the later record has one", {5, 5, 1}, -4.0f, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Fixture f;
    f.cells[10] = {{1, 2, 4}, {}, 0};
    if (!c.later.empty()) f.cells[20] = {c.later, {}, 0};
    f.placed[10] = 20;  // record 10 describes subbox 20 too; no record describes subbox 10
    f.write(dir, false);
    std::string input = kAnomaly2002 + "1500" + kGrid;
    for (int k = 2; k <= 9; ++k) input += "1 17 2002 2002 2000 2001\n";
    PassRun p(dir.path(), input);
    ASSERT_EQ(p.ntask(), 9);
    for (int slot = 1; slot <= 9; ++slot) {
      EXPECT_EQ(p.at(slot, 20), c.want) << "slot " << slot;
      EXPECT_EQ(p.at(slot, 10), kBad) << "slot " << slot;
      EXPECT_EQ(p.range(slot).kount, c.kount) << "slot " << slot;
    }
  }
}

// Periods cut off by either end of the axis average the months that lie on it, and only those.
// Month m of the axis (2000-2002, 36 months) holds the value m, so every month taken shows.
TEST(SubboxPass, PeriodsCutOffAtTheEndsOfTheAxisAverageOnlyTheirMonthsOnIt) {
  TempDir dir;
  Fixture f;
  std::vector<float> months(36);
  for (int m = 1; m <= 36; ++m) months[static_cast<std::size_t>(m - 1)] = static_cast<float>(m);
  f.land_months[5] = months;
  f.write(dir, false);
  struct Case {
    const char* task;
    float want;
  };
  const Case cases[] = {
      // DJF 2002: months 24-26, mean 25. Base 2000 is Dec 1999 (off the axis), Jan and Feb
      // 2000: 1.5; base 2001 is months 12-14: 13. 25 - (1.5 + 13) / 2 = 17.75.
      {"1 13 2002 2002 2000 2001", 17.75f},
      // Base 1999 lies wholly before the axis, base 2000 is cut: 25 - 1.5.
      {"1 13 2002 2002 1999 2000", 23.5f},
      // Nov-Jan 2001: months 11-13, mean 12. The base starts in November 2002 (200211): months
      // 35, 36 and one past the axis, mean 35.5. 12 - 35.5.
      {"1 1103 2001 2001 200211 2002", -23.5f},
      // An annual base from July 2002: six months on the axis, one short of the seven needed.
      {"1 17 2001 2001 200207 2002", kBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task);
    PassRun p(dir.path(), std::string(c.task) + " 1500" + kGrid);
    EXPECT_EQ(p.at(1, 5), c.want);
  }
}

// Series of months on land alone: each month against the mean of its own month in the base
// years. Month m of the axis (2000-2002) holds m unless set otherwise below; subbox 6 keeps
// them all, so that every month of 2002 has a map: m - (m - 24 + m - 12) / 2 = 18.
TEST(SubboxPass, AMonthOfLandAgainstItsMonthsBase) {
  TempDir dir;
  Fixture f;
  std::vector<float> months(36);
  for (int m = 1; m <= 36; ++m) months[static_cast<std::size_t>(m - 1)] = static_cast<float>(m);
  f.land_months[6] = months;
  auto& m5 = f.land_months[5] = months;
  auto month = [&](int m) -> float& { return m5[static_cast<std::size_t>(m - 1)]; };
  month(25) = kBad;                                     // January 2002 missing
  month(26) = std::numeric_limits<float>::quiet_NaN();  // February 2002 not a number
  month(27) = -0.0f, month(3) = 1, month(15) = -1;      // March 2002 -0 against a base of +0
  month(4) = month(16) = kBad;                          // no April in the base years
  f.write(dir, false);
  PassRun p(dir.path(), "0 1 2002 2002 2000 2001 1500" + kGrid);
  ASSERT_EQ(p.ntask(), 12);
  for (int slot = 1; slot <= 12; ++slot) EXPECT_EQ(p.at(slot, 6), 18.0f) << "slot " << slot;
  EXPECT_EQ(p.at(1, 5), kBad);
  EXPECT_EQ(p.range(1).kount, 1);
  EXPECT_TRUE(std::isnan(p.at(2, 5)));
  EXPECT_TRUE(std::isnan(p.range(2).tsum));
  // The month's mean is 0 + (-0), +0, as every mean is a sum from 0: +0 - +0 is +0.
  EXPECT_EQ(p.at(3, 5), 0.0f);
  EXPECT_FALSE(std::signbit(p.at(3, 5)));
  EXPECT_EQ(p.at(4, 5), kBad);
  EXPECT_EQ(p.range(4).kount, 1);
  EXPECT_EQ(p.at(5, 5), 18.0f);  // 29 - (5 + 17) / 2
}

// A series missing but for one calendar month in a base year and in the map's year gives that
// month's anomaly, wherever the two months lie among the series' months: the months are looked
// at sixteen at a time, and 36 months hold two such groups and four months beyond them.
TEST(SubboxPass, AMonthPresentAnywhereInAnOtherwiseMissingSeriesIsSeen) {
  for (int c = 1; c <= 12; ++c) {
    TempDir dir;
    Fixture f;
    std::vector<float> months(36, kBad);
    months[static_cast<std::size_t>(c - 1)] = 1;       // month c of 2000
    months[static_cast<std::size_t>(24 + c - 1)] = 3;  // month c of 2002
    f.land_months[5] = months;
    f.write(dir, false);
    PassRun p(dir.path(), "0 1 2002 2002 2000 2001 1500" + kGrid);
    ASSERT_EQ(p.ntask(), 12);
    for (int slot = 1; slot <= 12; ++slot)
      EXPECT_EQ(p.at(slot, 5), slot == c ? 2.0f : kBad) << "month " << c << ", slot " << slot;
  }
}

// Land and ocean are blended in double precision and rounded once: with the weight 0.3 the
// blend of 2.5 and 6 is 3.54999995 in single precision, where a float blend gives 3.55000019.
TEST(SubboxPass, BlendIsFormedInDoublePrecision) {
  TempDir dir;
  Fixture f;
  f.cells[7] = {{0, 0, 2.5f}, {0, 0, 6}, 500};  // anomaly 2.5 on land, 6 at sea, base 0
  f.write(dir);
  // rlnd 200.5: the weight is (500 - 200) / (1200 - 200 + 1e-10), in single precision.
  const float w = (500.0f - 200.0f) / (1200.0f - 200.0f + 1e-10f);
  const float want =
      static_cast<float>((1.0 - static_cast<double>(w)) * 2.5 + static_cast<double>(w) * 6.0);
  const float in_float = (1.0f - w) * 2.5f + w * 6.0f;
  ASSERT_NE(want, in_float);  // the case tells the two apart
  PassRun p(dir.path(), kAnomaly2002 + "200.5" + kGrid);
  EXPECT_EQ(p.at(1, 7), want);
}

TEST(SubboxPass, TrendAndStandardDeviationBlendLikeTheAnomaly) {
  TempDir dir;
  Fixture f;
  f.nyears = 4;
  // Land 1, 2, 3, 4: trend 3 (slope 1 over 3 steps), standard deviation sqrt(5/3).
  // Ocean 2, 4, 6, 8: trend 6, standard deviation 2 sqrt(5/3).
  f.cells[1] = {{1, 2, 3, 4}, {2, 4, 6, 8}, 450};
  f.cells[2] = {{1, 2, 3, 4}, {}, 450};
  f.cells[3] = {{1, kBad, kBad, kBad}, {2, 4, 6, 8}, 450};  // one land year: too few
  f.cells[4] = {{1, kBad, kBad, 4}, {}, 450};  // two land years: trend 3 where 2 suffice
  // Only not-a-numbers: present all the same, so trend and deviation are formed, and are NaN.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  f.cells[5] = {{nan, nan, nan, nan}, {}, 450};
  f.write(dir);
  PassRun p(dir.path(), "2 17 2000 2003 0 0 200.5" + kGrid +
                            "3 17 2000 2003 0 0\n"
                            // least counts: 4 x 50 % gives 2, 4 x 51 % gives 3, and a huge
                            // negative percentage the least of 2
                            "2 17 2000 2003 50 0\n2 17 2000 2003 51 0\n"
                            "2 17 2000 2003 -2000000000 0\n");
  EXPECT_EQ(p.at(3, 4), 3.0f);
  EXPECT_EQ(p.at(4, 4), kBad);
  EXPECT_EQ(p.at(5, 4), 3.0f);
  EXPECT_EQ(p.at(4, 1), static_cast<float>(0.75 * 3 + 0.25 * 6));
  EXPECT_EQ(p.at(1, 1), static_cast<float>(0.75 * 3 + 0.25 * 6));
  EXPECT_EQ(p.at(1, 2), 3.0f);
  EXPECT_EQ(p.at(1, 3), 6.0f);
  const double sd = std::sqrt(5.0 / 3.0);
  const float sdl = static_cast<float>(sd), sdo = static_cast<float>(std::sqrt(20.0 / 3.0));
  EXPECT_EQ(p.at(2, 1), static_cast<float>(0.75 * sdl + 0.25 * static_cast<double>(sdo)));
  EXPECT_EQ(p.at(2, 2), sdl);
  EXPECT_EQ(p.at(2, 3), sdo);
  EXPECT_TRUE(std::isnan(p.at(1, 5)));
  EXPECT_TRUE(std::isnan(p.at(2, 5)));
}

// A signalling not-a-number in the data is a present value like any other: the anomaly it
// gives is a not-a-number, stored and counted (arithmetic makes it a quiet one), in a map of
// every statistic.
TEST(SubboxPass, ASignallingNaNInTheDataIsStoredAsANaN) {
  TempDir dir;
  Fixture f;
  const float snan = std::numeric_limits<float>::signaling_NaN();
  f.cells[30] = {{1, 2, snan}, {}, 0};
  f.cells[40] = {{1, 2, 4}, {}, 0};  // 4 - 1.5
  f.write(dir, false);
  PassRun p(dir.path(), kAnomaly2002 + "1500" + kGrid + "2 17 2000 2002 0 0\n4 17 2000 2002 0 1\n");
  for (int slot : {1, 2}) {
    EXPECT_TRUE(std::isnan(p.at(slot, 30))) << "slot " << slot;
    EXPECT_EQ(p.range(slot).kount, 2) << "slot " << slot;
  }
  EXPECT_EQ(p.at(1, 40), 2.5f);
  EXPECT_TRUE(std::isnan(p.range(1).tsum));
}

TEST(SubboxPass, BrokenTrendFillsBothSlotsOrNeither) {
  TempDir dir;
  Fixture f;
  f.nyears = 6;
  // Land on a broken line with slopes 1 and -2 about the break after the third year; the ocean
  // twice that.
  const std::vector<float> land = {7.5f, 8.5f, 9.5f, 9, 7, 5}, ocean = {15, 17, 19, 18, 14, 10};
  f.cells[1] = {land, ocean, 450};
  f.cells[2] = {land, {}, 450};
  f.cells[3] = {{}, ocean, 450};
  f.cells[4] = {{7.5f, 8.5f, 9.5f, 9, kBad, kBad}, {}, 450};  // one year after the break
  f.write(dir);
  // Break year 2002: periods 1 to 3 before it. The second task breaks after the last year.
  PassRun p(dir.path(), "4 17 2000 2005 0 2002 200.5" + kGrid + "4 17 2000 2005 0 2005\n");
  ASSERT_EQ(p.ntask(), 4);
  EXPECT_EQ(p.slot(1).miny1g, 3);
  EXPECT_EQ(p.at(1, 1), 1.25f);  // 0.75 x 1 + 0.25 x 2
  EXPECT_EQ(p.at(2, 1), -2.5f);  // 0.75 x -2 + 0.25 x -4
  EXPECT_EQ(p.at(1, 2), 1.0f);
  EXPECT_EQ(p.at(2, 2), -2.0f);
  EXPECT_EQ(p.at(1, 3), 2.0f);
  EXPECT_EQ(p.at(2, 3), -4.0f);
  EXPECT_EQ(p.at(1, 4), kBad);
  EXPECT_EQ(p.at(2, 4), kBad);
  EXPECT_EQ(p.range(1).kount, 3);
  EXPECT_EQ(p.range(2).kount, 3);
  EXPECT_EQ(p.range(2).tmin, -4.0f);
  EXPECT_EQ(p.range(3).kount, 0);
  EXPECT_EQ(p.range(4).kount, 0);
}

TEST(SubboxPass, BasePeriodsOffTheAxisCountAsMissing) {
  TempDir dir;
  Fixture f;
  f.cells[5] = {kLand, {}, 0};
  f.write(dir, false);
  // Base 1999 to 2001: 1999 lies before the axis, so the base mean is that of 2000 and 2001.
  // Base 1951 to 1980 lies wholly before it: no base mean, no value. A base from 2002 to a year
  // two billion touches the axis in 2002 only.
  PassRun p(dir.path(), "1 17 2002 2002 1999 2001 1500" + kGrid +
                            "1 17 2002 2002 0 0\n1 17 2002 2002 2002 2000000000\n");
  EXPECT_EQ(p.at(1, 5), 2.5f);
  EXPECT_EQ(p.at(2, 5), kBad);
  EXPECT_EQ(p.at(3, 5), 0.0f);
}

// A series shares each base mean among the slots of the same month and forms it once per
// subbox: its maps are the bytes of the same maps made one run at a time.
TEST(SubboxPass, SharedBaseMeansGiveTheMapsOfSeparateRuns) {
  TempDir dir;
  Fixture f;
  for (int box : {3, 500, 4100, 7999}) {
    std::vector<float> months(36);
    for (int m = 1; m <= 36; ++m)
      months[static_cast<std::size_t>(m - 1)] =
          (m + box) % 5 == 0 ? kBad
                             : static_cast<float>(box % 7) + 0.37f * static_cast<float>(m % 12) +
                                   0.01f * static_cast<float>(m);
    f.land_months[box] = months;
  }
  f.write(dir, false);
  const std::string grid = " 36 18 0 10\n";
  JobResult series = testkit::run_in(dir.path(), "0 1 2001 2002 2000 2001 1500" + grid);
  ASSERT_EQ(series.status, kNormal) << series.err;
  const auto maps = read_maps(testkit::slurp(dir.file("out_data")));
  ASSERT_EQ(maps.size(), 24u);
  for (int k = 0; k < 24; ++k) {
    const int m = k % 12 + 1, year = 2001 + k / 12;
    const std::string task = "1 " + std::to_string(m == 1 ? 1 : 100 * m + 1) + " " +
                             std::to_string(year) + " " + std::to_string(year) + " 2000 2001 1500";
    JobResult one = testkit::run_in(dir.path(), task + grid);
    ASSERT_EQ(one.status, kNormal) << one.err;
    const auto single = read_maps(testkit::slurp(dir.file("out_data")));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].title, maps[static_cast<std::size_t>(k)].title) << task;
    EXPECT_TRUE(single[0].values == maps[static_cast<std::size_t>(k)].values) << task;
  }
}

// Anomaly slots of the same period and years share their mean of period means, land and ocean
// each, formed once per subbox; with different base years each slot still gets its own blend.
// Every subbox's ocean series differs from the others', so a mean kept from another subbox,
// or the land mean taken for the ocean's, shows.
TEST(SubboxPass, SlotsOfOnePeriodShareItsLandAndOceanMeansAgainstTheirOwnBases) {
  TempDir dir;
  Fixture f;
  // Weights at rlnd 200.5: 0.25 at dlnd 450, 0 at 100, 1 at 900 (0.7 passes 0.5).
  f.cells[100] = {{1, 2, 4}, {10, 12, 20}, 450};
  f.cells[101] = {{0, 1, 3}, {4, 6, 16}, 450};
  f.cells[102] = {{}, {2, 3, 7}, 450};
  f.cells[103] = {{5, 6, 9}, {}, 450};
  f.cells[104] = {{kBad, 2, 6}, {1, 2, 9}, 450};
  f.cells[105] = {{1, 0, 2}, {0, 0, 40}, 100};
  f.cells[106] = {{1, 2, 3}, {30, 31, 33}, 900};
  f.write(dir);
  struct Want {
    int box;
    float base2000, base2001;  // the anomaly of 2002 against each base year
  };
  // (1 - w) (land 2002 - land base) + w (ocean 2002 - ocean base); one side alone where the
  // other has no value or no base value.
  const Want want[] = {
      {100, 0.75f * 3 + 0.25f * 10, 0.75f * 2 + 0.25f * 8},
      {101, 0.75f * 3 + 0.25f * 12, 0.75f * 2 + 0.25f * 10},
      {102, 5, 4},
      {103, 4, 3},
      {104, 8, 0.75f * 4 + 0.25f * 7},  // no land base in 2000: the ocean alone
      {105, 1, 2},
      {106, 3, 2},
  };
  PassRun p(dir.path(), "1 17 2002 2002 2000 2000 200.5" + kGrid + "1 17 2002 2002 2001 2001\n");
  ASSERT_EQ(p.ntask(), 2);
  for (const Want& w : want) {
    EXPECT_EQ(p.at(1, w.box), w.base2000) << "subbox " << w.box;
    EXPECT_EQ(p.at(2, w.box), w.base2001) << "subbox " << w.box;
  }
  EXPECT_EQ(p.range(1).kount, 7);
  EXPECT_EQ(p.range(2).kount, 7);
}

// --- Bad subbox records -----------------------------------------------------------------

TEST(SubboxPass, RefusesRecordsThatDoNotFitTheAxisOrTheGrid) {
  struct Case {
    const char* what;
    int box;
    int nvalues;     // values in the record (the axis is 36 months)
    int lon1, lon2;  // 0, 0: the subbox's own bounds
    const char* want;
  };
  const Case cases[] = {
      {"more values than the span", 77, 37, 0, 0, "TS_DATA: record 78"},
      {"centre longitude beyond 180E", 77, 0, 17990, 18010, "TS_DATA: record 78"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto bounds = subbox_bounds();
    std::vector<SubboxSeries> land(8000);
    for (int k = 0; k < 8000; ++k) {
      auto& b = bounds[static_cast<std::size_t>(k)];
      land[static_cast<std::size_t>(k)] = {b.lat1, b.lat2, b.lon1, b.lon2, 0, {}, 0, 0, 0};
    }
    auto& r = land[static_cast<std::size_t>(c.box - 1)];
    r.values.assign(static_cast<std::size_t>(c.nvalues), 1.0f);
    if (c.lon1 != c.lon2) r.lon1 = c.lon1, r.lon2 = c.lon2;
    write_series_file(dir.file("TS_DATA"), make_header(2000, 36, 9999, 1200, "Test land", 0), land);
    testkit::write_file(dir.file("out_data"), "earlier");
    JobResult j = testkit::run_in(dir.path(), kAnomaly2002 + "1500" + kGrid);
    EXPECT_EQ(j.status, kInputError);
    EXPECT_NE(j.err.find(c.want), std::string::npos) << j.err;
    EXPECT_EQ(testkit::slurp(dir.file("out_data")), "earlier");
  }
}

// --- Whole runs through the output phase ------------------------------------------------

// Every subbox holds land 1, 2, 4: the anomaly 2.5 everywhere, so every box of any grid is 2.5.
Fixture uniform_fixture() {
  Fixture f;
  for (int box = 1; box <= 8000; ++box) f.cells[box] = {kLand, {}, 0};
  return f;
}

std::string fixed(double v, int w, int d) {
  char b[64];
  std::snprintf(b, sizeof b, "%*.*f", w, d, v);
  return b;
}

TEST(WholeRun, OneSlotWritesItsRecordAndBothListings) {
  TempDir dir;
  uniform_fixture().write(dir, false);
  JobResult j = testkit::run_in(dir.path(), kAnomaly2002 + "1500" + kGrid);
  ASSERT_EQ(j.status, kNormal) << j.err;
  EXPECT_EQ(j.err, "");
  const std::string title =
      "_Annual_J-D_2002_____________ Tsurf(^S^o^N^C) Anomaly vs 2000-2001              ";
  ASSERT_EQ(title.size(), 80u);
  auto out = lines_of(j.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2], title);
  EXPECT_EQ(out.back(), "Range,Mean 2.5 2.5 2.5");

  auto maps = read_maps(testkit::slurp(dir.file("out_data")));
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].title, title);
  ASSERT_EQ(maps[0].values.size(), 36u * 18u);
  for (float v : maps[0].values) EXPECT_EQ(v, 2.5f);

  // grid.txt: title, header, then 648 lines, rows south to north, columns west to east.
  auto grid = lines_of(testkit::slurp(dir.file("grid.txt")));
  ASSERT_EQ(grid.size(), 2u + 648u);
  EXPECT_EQ(grid[0], title);
  EXPECT_EQ(grid[1], "   i   j     lon     lat    array(i,j)");
  for (int j = 1; j <= 18; ++j)
    for (int i = 1; i <= 36; ++i) {
      char want[64];
      std::snprintf(want, sizeof want, "%4d%4d%s%s%s", i, j,
                    fixed(10 * (i - 0.5) - 180, 8, 2).c_str(),
                    fixed(10 * (j - 0.5) - 90, 8, 2).c_str(), fixed(2.5, 14, 4).c_str());
      ASSERT_EQ(grid[static_cast<std::size_t>(1 + (j - 1) * 36 + i)], want) << i << " " << j;
    }
  auto zonal = lines_of(testkit::slurp(dir.file("zonal.txt")));
  ASSERT_EQ(zonal.size(), 4u + 18u);
  EXPECT_EQ(zonal[0], title);
  EXPECT_EQ(zonal[1], "latitude");
  EXPECT_EQ(zonal[2], "Zonal Mean");
  EXPECT_EQ(zonal[3], "lat  skip");
  EXPECT_EQ(zonal[4], "-85 2.5");
  EXPECT_EQ(zonal[21], "85 2.5");
}

TEST(WholeRun, BrokenTrendWritesTwoRecordsAndNoListings) {
  TempDir dir;
  Fixture f;
  f.nyears = 6;
  for (int box = 1; box <= 8000; ++box) f.cells[box] = {{7.5f, 8.5f, 9.5f, 9, 7, 5}, {}, 0};
  f.write(dir, false);
  testkit::write_file(dir.file("grid.txt"), "earlier grid");
  JobResult j = testkit::run_in(dir.path(), "4 17 2000 2005 0 2002 1500" + kGrid);
  ASSERT_EQ(j.status, kNormal) << j.err;
  auto maps = read_maps(testkit::slurp(dir.file("out_data")));
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0].title.substr(0, 58),
            "_Annual_J-D_2000->2002_______ Tsurf(^S^o^N^C) Broken Trend");
  EXPECT_EQ(maps[1].title.substr(0, 58),
            "_Annual_J-D_2003-->2005______ Tsurf(^S^o^N^C) Broken Trend");
  for (float v : maps[0].values) ASSERT_EQ(v, 1.0f);
  for (float v : maps[1].values) ASSERT_EQ(v, -2.0f);
  auto ranges = lines_starting(j.out, "Range,Mean");
  EXPECT_EQ(ranges, (std::vector<std::string>{"Range,Mean 1 1 1", "Range,Mean -2 -2 -2"}));
  EXPECT_EQ(testkit::slurp(dir.file("grid.txt")), "earlier grid");
  EXPECT_FALSE(std::filesystem::exists(dir.file("zonal.txt")));
}

TEST(WholeRun, SlotWithoutValuesOutsideSeriesModeIsWrittenAllBad) {
  TempDir dir;
  uniform_fixture().write(dir, false);
  JobResult j =
      testkit::run_in(dir.path(), kAnomaly2002 + "1500" + kGrid + "1 17 2002 2002 1990 1991\n");
  ASSERT_EQ(j.status, kNormal) << j.err;
  auto maps = read_maps(testkit::slurp(dir.file("out_data")));
  ASSERT_EQ(maps.size(), 2u);
  for (float v : maps[1].values) ASSERT_EQ(v, kBad);
  auto ranges = lines_starting(j.out, "Range,Mean");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1], "Range,Mean 1e+20 -1e+20 9999");
}

TEST(WholeRun, SeriesStopsNormallyAtTheFirstSlotWithoutValues) {
  TempDir dir;
  Fixture f;
  f.nyears = 4;
  // 2000 to 2002 have data, 2003 none: the series 2000 to 2003 against 2000-2001 ends after
  // three maps (2000: 1 - 1.5, 2001: 2 - 1.5, 2002: 4 - 1.5).
  for (int box = 1; box <= 8000; ++box) f.cells[box] = {{1, 2, 4, kBad}, {}, 0};
  f.write(dir, false);
  JobResult j = testkit::run_in(dir.path(), "0 17 2000 2003 2000 2001 1500" + kGrid);
  ASSERT_EQ(j.status, kNormal) << j.err;
  EXPECT_EQ(j.err, "");
  auto maps = read_maps(testkit::slurp(dir.file("out_data")));
  ASSERT_EQ(maps.size(), 3u);
  const float want[] = {-0.5f, 0.5f, 2.5f};
  for (int k = 0; k < 3; ++k)
    for (float v : maps[static_cast<std::size_t>(k)].values) ASSERT_EQ(v, want[k]);
  EXPECT_EQ(lines_starting(j.out, "Range,Mean").size(), 3u);
  EXPECT_EQ(lines_starting(j.out, "  MAP").size(), 4u);
}

TEST(WholeRun, PolarAveragingReplacesEachPolarRowByItsMean) {
  TempDir dir;
  Fixture f;
  // Band 1 only: its 40 subboxes of 9 degrees hold 2.5, except the first, which holds 1.
  for (int box = 1; box <= 40; ++box) f.cells[box] = {kLand, {}, 0};
  f.cells[1] = {{0, 1, 1.5f}, {}, 0};
  f.write(dir, false);
  // One-degree rows: rows 1 and 2 lie inside band 1, so each box takes the one subbox under it;
  // row 1 then becomes the mean of its 360 boxes, 9 of them 1 and 351 of them 2.5.
  JobResult j = testkit::run_in(dir.path(), kAnomaly2002 + "1500 360 180 0 -1\n");
  ASSERT_EQ(j.status, kNormal) << j.err;
  auto maps = read_maps(testkit::slurp(dir.file("out_data")));
  ASSERT_EQ(maps.size(), 1u);
  const auto& v = maps[0].values;
  ASSERT_EQ(v.size(), 360u * 180u);
  const float polar = static_cast<float>((9 * 1.0 + 351 * 2.5) / 360);
  for (std::size_t i = 0; i < 360; ++i) ASSERT_EQ(v[i], polar) << i;
  EXPECT_EQ(v[360 + 0], 1.0f);                                                // row 2, column 1
  EXPECT_EQ(v[360 + 8], 1.0f);                                                // row 2, column 9
  EXPECT_EQ(v[360 + 9], 2.5f);                                                // row 2, column 10
  for (std::size_t n = 179 * 360; n < 180 * 360; ++n) ASSERT_EQ(v[n], kBad);  // north row
}

// --- Failed runs leave earlier results alone --------------------------------------------

TEST(WholeRun, AFailedRunLeavesEarlierOutputsAsTheyWere) {
  struct Case {
    const char* what;
    std::string input;
    int records;  // land records written (8000 for a whole file)
    int status;
  };
  const Case cases[] = {
      {"land file ends early", kAnomaly2002 + "1500" + kGrid, 5000, kInputError},
      {"year too high", "1 17 2002 2003 2000 2001 1500" + kGrid, 8000, kRefused},
      {"grid the regridding refuses", kAnomaly2002 + "1500 0 18 0 10\n", 8000, kRegridStop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    uniform_fixture().write(dir, false);
    if (c.records < 8000) {
      // Cut TS_DATA after its header and the given number of records (each 8 + 32 + 144 bytes).
      std::string b = testkit::slurp(dir.file("TS_DATA"));
      b.resize(120 + static_cast<std::size_t>(c.records) * 184);
      testkit::write_file(dir.file("TS_DATA"), b);
    }
    for (const char* f : {"out_data", "grid.txt", "zonal.txt"})
      testkit::write_file(dir.file(f), std::string("earlier ") + f);
    JobResult j = testkit::run_in(dir.path(), c.input);
    EXPECT_EQ(j.status, c.status) << j.err;
    EXPECT_NE(j.err, "");
    for (const char* f : {"out_data", "grid.txt", "zonal.txt"})
      EXPECT_EQ(testkit::slurp(dir.file(f)), std::string("earlier ") + f);
  }
}

TEST(WholeRun, RegridRefusalReportsItsArgumentsAndStops400) {
  TempDir dir;
  uniform_fixture().write(dir, false);
  JobResult j = testkit::run_in(dir.path(), kAnomaly2002 + "1500 0 18 0 10\n");
  EXPECT_EQ(j.status, kRegridStop);
  auto err = lines_of(j.err);
  ASSERT_EQ(err.size(), 7u) << j.err;
  EXPECT_EQ(err[0], "0Arguments received by EANTRP0 in order:");
  EXPECT_EQ(err[1], "           0          18 = IMB,JMB = array dimensions for B grid");
  EXPECT_EQ(err[5], "0These arguments are invalid or out of range.");
  // After the report, one plain line with the grid asked for and the limits.
  EXPECT_EQ(err[6],
            "eqmap: the output grid of 0 columns and 18 rows (IM, JM) is out of range: "
            "the regridding takes 1 to 720 columns and 1 to 361 rows");
  EXPECT_EQ(lines_starting(j.out, "Range,Mean").size(), 0u);
}

}  // namespace
}  // namespace eqmap
