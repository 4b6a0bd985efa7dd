/*
 * Checks the generated files by writing them to a temporary directory and reading them back
 * through the series reader, so that layout and values are tested together. Apart from the option
 * check, the tests choose options, call one helper that returns parsed records, raw bytes and the
 * summary, and then compare files with each other or with rules recomputed here from the grid and
 * the mask. The mask is loaded once and shared.
 */
#include "sampledata/sampledata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/recfile.h"
#include "common/stop.h"
#include "grid/get_ij.h"
#include "seriesio/sread.h"
#include "testing/tempdir.h"

namespace eqmap {
namespace {

struct Rec {
  std::int32_t n = 0, lat1 = 0, lat2 = 0, lon1 = 0, lon2 = 0;
  float dlnd = 0;
  std::vector<float> v;
};

struct Series {
  HeaderRecord h{};
  std::vector<Rec> recs;
};

// Reads a file the way the map job does: the header, then 8000 records whose counts come from
// header word 1 and then from each record's mnext; nothing may follow the 8000th.
Series read_back(const std::string& path) {
  Series s;
  RecReader f(path);
  EXPECT_TRUE(f.open(path)) << path;
  read_header(f, s.h);
  std::int32_t n = s.h.info[0], span = s.h.info[3];
  // A negative span would turn into a huge unsigned size, so it is clamped to 0.
  std::vector<float> buf(static_cast<std::size_t>(std::max(span, 0)));
  for (int k = 0; k < 8000; ++k) {
    Rec r;
    // n is both input and output of sread: it goes in as this record's count and comes back as the
    // next one's, so it is saved first.
    r.n = n;
    sread(f, buf, n, span, r.lat1, r.lat2, r.lon1, r.lon2, r.dlnd, n);
    // buf is reused for the next record, so the values that belong to this one are copied out.
    r.v.assign(buf.begin(), buf.begin() + r.n);
    s.recs.push_back(std::move(r));
  }
  // The mnext of the last record is not followed; one more read has to end in Stop.
  EXPECT_THROW(f.read(0, "record after the last subbox"), Stop) << path;
  return s;
}

struct Written {
  SampleSummary sum;
  Series land, ocean;
  std::string land_bytes, ocean_bytes;
};

const LandMask& mask() {
  static const LandMask m = LandMask::load(default_mask_path());
  return m;
}

// The check up front covers the precondition of write_sample_data. Records and raw bytes are held
// in memory, so the result stays usable after the temporary directory object is gone.
Written make(const SampleOptions& o) {
  EXPECT_EQ(check_options(o), "");
  testkit::TempDir d;
  Written w;
  w.sum = write_sample_data(d.path(), o, mask());
  w.land = read_back(d.file("TS_DATA"));
  w.ocean = read_back(d.file("SST_DATA"));
  w.land_bytes = testkit::slurp(d.file("TS_DATA"));
  w.ocean_bytes = testkit::slurp(d.file("SST_DATA"));
  return w;
}

// Both files get the same span, and data is confined to at most 8000 / 100 = 80 subboxes, while
// all 8000 records are still written.
SampleOptions small(int y1, int y2) {
  SampleOptions o;
  o.small = true;
  o.land_y1 = o.ocean_y1 = y1;
  o.land_y2 = o.ocean_y2 = y2;
  return o;
}

int present(const Rec& r, float bad) {
  // Exact comparison works because missing months hold the very float that the option converts to.
  return static_cast<int>(std::count_if(r.v.begin(), r.v.end(), [&](float x) { return x != bad; }));
}

TEST(SampleData, SameOptionsGiveTheSameBytesAnotherSeedOthers) {
  SampleOptions o = small(2000, 2005);
  // Two separate runs would expose state carried over from one to the next; the third shows that
  // the seed reaches both files.
  Written a = make(o), b = make(o);
  o.seed = 2;
  Written c = make(o);
  EXPECT_TRUE(a.land_bytes == b.land_bytes);
  EXPECT_TRUE(a.ocean_bytes == b.ocean_bytes);
  EXPECT_FALSE(a.land_bytes == c.land_bytes);
  EXPECT_FALSE(a.ocean_bytes == c.ocean_bytes);
}

TEST(SampleData, HeaderWordsFollowTheOptions) {
  // Different spans would reveal a mix-up of the two files: land needs 12 * 11 = 132 months, ocean
  // 12 * 21 = 252. The negative title number also leaves no subbox with a land series, yet the
  // header must be complete.
  SampleOptions custom = small(1950, 1960);
  custom.ocean_y1 = 1940;
  custom.bad = -999;
  custom.rtitle = -42;
  for (const SampleOptions& o : {small(1880, 1882), custom}) {
    Written w = make(o);
    struct {
      const Series& s;
      int y1, y2;
    } files[] = {{w.land, o.land_y1, o.land_y2}, {w.ocean, o.ocean_y1, o.ocean_y2}};
    for (const auto& f : files) {
      SCOPED_TRACE(std::to_string(f.y1) + "-" + std::to_string(f.y2));
      int months = 12 * (f.y2 - f.y1 + 1);
      EXPECT_EQ(f.s.h.info[0], months);  // untrimmed: every record spans the file
      EXPECT_EQ(f.s.h.info[2], 6);
      EXPECT_EQ(f.s.h.info[3], months);
      EXPECT_EQ(f.s.h.info[5], f.y1);
      EXPECT_EQ(f.s.h.info[6], o.bad);
      for (const Rec& r : f.s.recs) ASSERT_EQ(r.n, months);
    }
    // Four columns plus the terminator; -42 is padded on the left to four characters.
    char cols[5];
    std::snprintf(cols, sizeof cols, "%4d", o.rtitle);
    EXPECT_EQ(std::string(w.land.h.title + 32, 4), cols);
  }
}

TEST(SampleData, RecordsHoldTheSubboxesInOrder) {
  for (bool north_first : {false, true}) {
    SCOPED_TRACE(north_first ? "north first" : "south first");
    SampleOptions o = small(2000, 2000);
    o.north_first = north_first;
    Written w = make(o);
    const SubboxGrid grid;
    const auto& lats = grid.lats();
    int k = 0;
    for (int n = 1; n <= 80; ++n) {
      // A band has 40 * c boxes of 900 / c hundredths of a degree, together 36000, a full circle.
      // k runs on across the bands and so is the zero-based record number.
      int c = band_factor(n), wid = 900 / c;
      for (int col = 1; col <= 40 * c; ++col, ++k) {
        const Rec& r = w.land.recs[static_cast<std::size_t>(k)];
        int north = lats[static_cast<std::size_t>(n)],
            south = lats[static_cast<std::size_t>(n - 1)];
        ASSERT_EQ(r.lat1, north_first ? north : south) << "subbox " << k + 1;
        ASSERT_EQ(r.lat2, north_first ? south : north) << "subbox " << k + 1;
        ASSERT_EQ(r.lon1, -18000 + (col - 1) * wid) << "subbox " << k + 1;
        ASSERT_EQ(r.lon2, -18000 + col * wid) << "subbox " << k + 1;
        // The centre of a box must map back to its own one-based number, which ties the file order
        // to the grid lookup.
        int index = grid.get_ij((r.lat1 + r.lat2) / 2, (r.lon1 + r.lon2) / 2);
        ASSERT_EQ(index, k + 1);
        const Rec& q = w.ocean.recs[static_cast<std::size_t>(k)];
        ASSERT_TRUE(q.lat1 == r.lat1 && q.lat2 == r.lat2 && q.lon1 == r.lon1 && q.lon2 == r.lon2 &&
                    q.dlnd == r.dlnd)
            << "subbox " << k + 1;
      }
    }
  }
}

TEST(SampleData, TrimEndsEachRecordAtItsLastPresentMonth) {
  SampleOptions o = small(1930, 1943);  // the war years leave many ocean months unsampled
  Written full = make(o);
  o.trim = true;
  Written trim = make(o);
  const float bad = static_cast<float>(o.bad);
  for (auto [f, t] : {std::pair{&full.land, &trim.land}, std::pair{&full.ocean, &trim.ocean}}) {
    int shortened = 0, months = t->h.info[3];
    // The reader sizes the first record by this header word, so it must follow the trimmed length
    // and not the span.
    EXPECT_EQ(t->h.info[0], t->recs[0].n);
    for (std::size_t k = 0; k < 8000; ++k) {
      const std::vector<float>& v = f->recs[k].v;
      // Searching from the back, a last present value at index 4 gives rend - last = 5, the
      // trimmed length; with none present the result is 0.
      auto last = std::find_if(v.rbegin(), v.rend(), [&](float x) { return x != bad; });
      int want = static_cast<int>(v.rend() - last);
      ASSERT_EQ(t->recs[k].n, want) << "subbox " << k + 1;
      ASSERT_TRUE(std::equal(t->recs[k].v.begin(), t->recs[k].v.end(), v.begin()));
      // Empty and full records are left out, so the check after the loop shows that some series
      // really was cut short.
      shortened += want > 0 && want < months;
    }
    EXPECT_GT(shortened, 0);
  }
}

// The gaps and the values come from streams of their own, so a missing value inside the
// range of the data changes only the data that would equal it, by one hundredth.
TEST(SampleData, TheMissingValueNeverCollidesWithData) {
  SampleOptions o = small(1980, 2025);
  Written ref = make(o);
  for (int bad : {5, 0}) {
    o.bad = bad;
    Written w = make(o);
    const float b = static_cast<float>(bad);
    long moved = 0;
    for (auto [r, s] : {std::pair{&ref.land, &w.land}, std::pair{&ref.ocean, &w.ocean}})
      for (std::size_t k = 0; k < 8000; ++k)
        for (std::size_t m = 0; m < r->recs[k].v.size(); ++m) {
          float x = r->recs[k].v[m], y = s->recs[k].v[m];
          // The same months must be missing whatever number marks them.
          ASSERT_EQ(x == 9999.0f, y == b) << "bad " << bad << " subbox " << k + 1;
          if (x != 9999.0f && x != y) {
            ASSERT_EQ(x, b);
            // For bad 5 this is 501 / 100 = 5.01, for bad 0 it is 0.01. The division is done in
            // double before narrowing, as in the model's store, so equality can be exact.
            ASSERT_EQ(y, static_cast<float>((bad * 100 + 1) / 100.0));
            ++moved;
          }
        }
    // Without a moved value the loop would never have met the case under test.
    EXPECT_GT(moved, 0) << "bad " << bad;
  }
}

TEST(SampleData, DefaultFilesLookLikeRealRecords) {
  SampleOptions o;
  Written w = make(o);
  const float bad = static_cast<float>(o.bad);
  long long land_values = 0, ocean_values = 0;
  int land_series = 0, ocean_series = 0, early = 0;
  std::vector<bool> holds_land(8000);  // a land cell of the mask has its centre in the subbox
  const SubboxGrid grid;
  for (int r = 0; r < LandMask::kRows; ++r)
    for (int c = 0; c < LandMask::kCols; ++c) {
      int index = grid.get_ij(8950 - 100 * r, -17950 + 100 * c);
      if (mask().land(r, c)) holds_land[static_cast<std::size_t>(index - 1)] = true;
    }
  for (std::size_t k = 0; k < 8000; ++k) {
    const Rec& l = w.land.recs[k];
    const Rec& s = w.ocean.recs[k];
    int nl = present(l, bad), ns = present(s, bad);
    land_values += nl;
    ocean_values += ns;
    land_series += nl > 0;
    ocean_series += ns > 0;
    for (float x : l.v) ASSERT_TRUE(std::isfinite(x));
    // The model clamps at -1.8 before rounding, so its coldest value is the float nearest -1.8 and
    // equals this literal.
    for (float x : s.v) ASSERT_TRUE(x == bad || x >= -1.8f) << "subbox " << k + 1 << ": " << x;
    int clat = (l.lat1 + l.lat2) / 2, clon = (l.lon1 + l.lon2) / 2;
    if (mask().land_at(clat, clon)) {
      EXPECT_EQ(l.dlnd, 0.0f) << "subbox " << k + 1;
    } else {
      EXPECT_GT(l.dlnd, 0.0f) << "subbox " << k + 1;
    }
    if (holds_land[k]) {
      EXPECT_GT(nl, 0) << "subbox " << k + 1;
    }
    if (l.dlnd > static_cast<float>(o.rtitle)) {
      EXPECT_EQ(nl, 0) << "subbox " << k + 1;
    }
    auto first = std::find_if(l.v.begin(), l.v.end(), [&](float x) { return x != bad; });
    // Twelve months make a year: offset 924 gives 1880 + 77 = 1957. An empty record would give
    // 2026, so the uses below also ask for nl > 0.
    int first_year = o.land_y1 + static_cast<int>(first - l.v.begin()) / 12;
    if (clat < -6000 && nl > 0) {
      EXPECT_GE(first_year, 1957) << "subbox " << k + 1;
    }
    early += nl > 0 && first_year < 1900;
  }
  EXPECT_GT(early, 0);
  EXPECT_LT(early, land_series / 4);  // few land series reach back before 1900
  EXPECT_GT(land_series, 2000);
  EXPECT_GT(ocean_series, 4000);
  // The summary is counted during writing; here it is held against counts taken from the files
  // themselves.
  EXPECT_EQ(w.sum.land.series, land_series);
  EXPECT_EQ(w.sum.ocean.series, ocean_series);
  EXPECT_EQ(w.sum.land.present, land_values);
  EXPECT_EQ(w.sum.ocean.present, ocean_values);
  EXPECT_EQ(w.sum.land.bytes, static_cast<long long>(w.land_bytes.size()));
  EXPECT_EQ(w.sum.ocean.bytes, static_cast<long long>(w.ocean_bytes.size()));
}

// With a reach shorter than a subbox, a subbox that holds some land but whose centre is farther
// than rtitle from it still gets no land data: there the ocean takes over.
TEST(SampleData, NoLandDataBeyondTheTitleDistance) {
  for (int rtitle : {150, 400}) {
    SampleOptions o;
    o.land_y1 = o.ocean_y1 = 2000;
    o.land_y2 = o.ocean_y2 = 2020;
    o.rtitle = rtitle;
    Written w = make(o);
    int beyond = 0;
    for (std::size_t k = 0; k < 8000; ++k) {
      const Rec& l = w.land.recs[k];
      // Only subboxes past the reach are judged; the count of them below keeps the test from
      // passing with nothing examined.
      if (l.dlnd <= static_cast<float>(rtitle)) continue;
      ++beyond;
      ASSERT_EQ(present(l, static_cast<float>(o.bad)), 0)
          << "rtitle " << rtitle << " subbox " << k + 1;
    }
    EXPECT_GT(beyond, 1000);
  }
}

TEST(SampleData, CheckOptionsRefusesSpansAndTitleNumbersThatCannotBeWritten) {
  // The accepted rows include the limits, years 1 and 9999 and titles -999 and 9999. Each refused
  // row breaks a single rule, so a lost check shows up in its own row.
  struct Case {
    int land_y1, land_y2, ocean_y1, ocean_y2, rtitle;
    bool ok;
  } cases[] = {
      {1880, 2025, 1854, 2025, 1200, true},   {1, 9999, 2000, 2000, 9999, true},
      {2000, 2000, 1, 9999, -999, true},      {0, 2025, 1854, 2025, 1200, false},
      {1990, 1989, 1854, 2025, 1200, false},  {1880, 10000, 1854, 2025, 1200, false},
      {1880, 2025, 0, 2025, 1200, false},     {1880, 2025, 2025, 2024, 1200, false},
      {1880, 2025, 1854, 10000, 1200, false}, {1880, 2025, 1854, 2025, 10000, false},
      {1880, 2025, 1854, 2025, -1000, false},
  };
  for (const Case& c : cases) {
    SampleOptions o;
    o.land_y1 = c.land_y1;
    o.land_y2 = c.land_y2;
    o.ocean_y1 = c.ocean_y1;
    o.ocean_y2 = c.ocean_y2;
    o.rtitle = c.rtitle;
    EXPECT_EQ(check_options(o).empty(), c.ok)
        << c.land_y1 << "-" << c.land_y2 << " " << c.ocean_y1 << "-" << c.ocean_y2 << " "
        << c.rtitle << ": " << check_options(o);
  }
}

}  // namespace
}  // namespace eqmap
