/*
 * Runs swrite(), MapFiles and TextFile on real files in a temporary directory and compares the
 * result with expected bytes and lines. The first fixture opens the outputs under their final
 * names, lets swrite() fill them and closes them before reading back, since listing text stays in
 * a buffer until then. The second fixture puts earlier files in place and checks when a run
 * replaces them and when it must leave them alone. Failures are recognised by the Stop that is
 * thrown, through its status and the start of its message.
 */
#include "mapout/swrite.h"

#include <gtest/gtest.h>

#include "common/workers.h"
#include "testing/tempdir.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.h"

namespace eqmap {
namespace {

namespace fs = std::filesystem;

// Exactly 80 characters, so it must come back from the record and the listings with neither
// padding nor cut.
const std::string kTitle =
    "_Annual_J-D_1990-2010________ BLEND(^S^o^N^C) Anomaly vs 1951-1980              ";
constexpr float kBad = 9999.0f;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// std::getline drops the line feeds and also accepts a last line without one, so a missing final
// line feed does not show here.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(slurp(p));
  for (std::string s; std::getline(in, s);) out.push_back(s);
  return out;
}

// Going through unsigned char keeps a byte of 0x80 or more from being sign-extended, and building
// the number by shifts gives the same result on a host of either byte order.
std::uint32_t le32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t k) { return std::uint32_t{static_cast<unsigned char>(s[at + k])}; };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Each test writes into a directory of its own.
class SwriteTest : public ::testing::Test {
 protected:
  // Opens all three files, as the job does in a run of one slot.
  void open_all() {
    f_.out_data.create(path("out_data"));
    f_.grid.create(path("grid.txt"));
    f_.zonal.create(path("zonal.txt"));
  }
  void close_all() { f_.out_data.close(), f_.grid.close(), f_.zonal.close(); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // One-slot run of the given map; returns after closing the files.
  void list(const std::vector<float>& a, int im, int jm, float divjb, float offib) {
    // out_data is opened and written here too, so a test can compare the record with the listing
    // of the same map.
    open_all();
    swrite(f_, kTitle, a, im, jm, kBad, 1, divjb, offib);
    close_all();
    grid_ = lines_of(dir_ / "grid.txt");
    zonal_ = lines_of(dir_ / "zonal.txt");
  }
  // The order of these members matters: dir_ is built from tmp_, and f_, declared after both, is
  // destroyed before the directory object goes.
  testkit::TempDir tmp_;
  fs::path dir_{tmp_.path()};
  MapFiles f_;
  std::vector<std::string> grid_, zonal_;
};

TEST_F(SwriteTest, RecordHoldsTitleThenRealsLittleEndianFramedByItsLength) {
  const std::vector<float> a = {1.5f, -2.0f, 0.1f,
                                kBad, 1e12f, std::numeric_limits<float>::quiet_NaN()};
  // Only out_data is opened: with ntask 2 the listings are not needed.
  f_.out_data.create(path("out_data"));
  swrite(f_, kTitle, a, 3, 2, kBad, 2, 2.0f, 0.0f);
  f_.out_data.close();
  const std::string s = slurp(dir_ / "out_data");
  // The length counts title and reals but not the two 4-byte length words around them: 80 + 24 =
  // 104, in a file of 112 bytes.
  const std::uint32_t len = 80 + 4 * 6;
  ASSERT_EQ(s.size(), len + 8);
  EXPECT_EQ(le32(s, 0), len);
  EXPECT_EQ(s.substr(4, 80), kTitle);
  // Bit patterns are compared because a NaN is unequal to itself, and because bad and 1e12 must
  // reach the record unchanged. The reals start at 84, after the first length word and the title.
  for (std::size_t k = 0; k < a.size(); ++k)
    EXPECT_EQ(le32(s, 84 + 4 * k), std::bit_cast<std::uint32_t>(a[k])) << "element " << k;
  EXPECT_EQ(le32(s, 84 + 24), len);
}

TEST_F(SwriteTest, LargestGridRecordAndTwoCallsAppendTwoRecords) {
  std::vector<float> a(720 * 361, 0.25f);
  a.back() = -3.0f;
  const std::string second(80, 'x');
  f_.out_data.create(path("out_data"));
  swrite(f_, kTitle, a, 720, 361, kBad, 2, 180.0f / 0.5f, 0.0f);
  swrite(f_, second, a, 720, 361, kBad, 2, 180.0f / 0.5f, 0.0f);
  f_.out_data.close();
  const std::string s = slurp(dir_ / "out_data");
  // 720 * 361 = 259920 reals take 1039680 bytes; the title makes 1039760, the value in both length
  // words, and those words make 1039768.
  const std::size_t rec = 1039768;
  ASSERT_EQ(s.size(), 2 * rec);
  for (std::size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(le32(s, r * rec), 1039760u);
    EXPECT_EQ(le32(s, r * rec + rec - 4), 1039760u);
    // The last real sits just before the closing length word, hence 8 bytes from the end of the
    // record.
    EXPECT_EQ(le32(s, r * rec + rec - 8), std::bit_cast<std::uint32_t>(-3.0f));
  }
  EXPECT_EQ(s.substr(4, 80), kTitle);
  EXPECT_EQ(s.substr(rec + 4, 80), second);
}

TEST_F(SwriteTest, SeveralSlotsWriteNoListings) {
  const std::vector<float> a = {1.0f, 2.0f};
  // Only ntask 1 makes listings, so 0 is tried as well as the larger counts.
  for (int ntask : {0, 2, 3}) {
    // Listings not opened: swrite neither uses nor creates them.
    f_.out_data.create(path("out_data"));
    EXPECT_NO_THROW(swrite(f_, kTitle, a, 2, 1, kBad, ntask, 1.0f, 0.0f)) << ntask;
    EXPECT_FALSE(fs::exists(dir_ / "grid.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "zonal.txt"));
    // Listings open: they stay empty.
    open_all();
    swrite(f_, kTitle, a, 2, 1, kBad, ntask, 1.0f, 0.0f);
    close_all();
    EXPECT_EQ(fs::file_size(dir_ / "grid.txt"), 0u) << ntask;
    EXPECT_EQ(fs::file_size(dir_ / "zonal.txt"), 0u) << ntask;
    // A single record, although swrite() ran twice, because open_all() created out_data anew: 80
    // title bytes, 8 for two reals and 8 for the length words.
    EXPECT_EQ(fs::file_size(dir_ / "out_data"), 80u + 8u + 8u) << ntask;
    // The next ntask begins by checking that the listings do not exist, so the empty ones have to
    // go.
    fs::remove(dir_ / "grid.txt"), fs::remove(dir_ / "zonal.txt");
  }
}

TEST_F(SwriteTest, HeaderLinesAndExactBoxLines) {
  // Boxes are 2 degrees each way with no offset, so the first centre is (0.5 * 2 - 180, 0.5 * 2 -
  // 90) = (-179, -89). The values used are exact in binary, which makes the ties real ones.
  std::vector<float> a(180 * 90, kBad);
  a[0] = 1.5f;                // I=1, J=1
  a[1] = 0.03125f;            // tie at 4 decimals: to the even 0.0312
  a[2] = 0.09375f;            // tie at 4 decimals: to the even 0.0938
  a[180 * 90 - 1] = -0.125f;  // I=180, J=90
  list(a, 180, 90, 90.0f, 0.0f);
  ASSERT_EQ(grid_.size(), 2u + 180 * 90);
  EXPECT_EQ(grid_[0], kTitle);
  EXPECT_EQ(grid_[1], "   i   j     lon     lat    array(i,j)");
  EXPECT_EQ(grid_[2], "   1   1 -179.00  -89.00        1.5000");
  EXPECT_EQ(grid_[3], "   2   1 -177.00  -89.00        0.0312");
  EXPECT_EQ(grid_[4], "   3   1 -175.00  -89.00        0.0938");
  EXPECT_EQ(grid_[5], "   4   1 -173.00  -89.00     9999.0000");  // missing: bad itself
  EXPECT_EQ(grid_.back(), " 180  90  179.00   89.00       -0.1250");
  ASSERT_EQ(zonal_.size(), 4u + 90);
  EXPECT_EQ(zonal_[0], kTitle);
  EXPECT_EQ(zonal_[1], "latitude");
  EXPECT_EQ(zonal_[2], "Zonal Mean");
  EXPECT_EQ(zonal_[3], "lat  skip");
}

TEST_F(SwriteTest, LongitudesFollowTheColumnOffsetUnwrapped) {
  // With OFFIB 1 the last column is centred on 2 * 180.5 - 180 = 181, which must be listed as
  // 181.00 and not as -179.00.
  for (float offib : {0.0f, 1.0f}) {
    list(std::vector<float>(180, 0.0f), 180, 1, 1.0f, offib);
    ASSERT_EQ(grid_.size(), 2u + 180);
    for (int i = 1; i <= 180; ++i) {
      // lon(I) = 2 * (I - 0.5 + OFFIB) - 180
      char want[16];
      std::snprintf(want, sizeof want, "%5d.00", 2 * i - 181 + 2 * static_cast<int>(offib));
      // Two header lines precede the boxes, so column i of the only row is at index 1 + i. The
      // longitude follows the two 4-character indices.
      EXPECT_EQ(grid_[1 + i].substr(8, 8), want) << offib << " " << i;
    }
  }
}

// Wider than any regridded map: the column fields are formed line by line instead of once per
// column, with the same result.
TEST_F(SwriteTest, ColumnsBeyondTheLargestGridAreListedAlike) {
  const int im = 1000;
  std::vector<float> a(2 * im);
  // Quarters up to 499.75 are exact in single precision, and each box has its own value, so a box
  // listed in the wrong place is noticed.
  for (std::size_t n = 0; n < a.size(); ++n) a[n] = static_cast<float>(n) * 0.25f;
  list(a, im, 2, 2.0f, 0.0f);
  ASSERT_EQ(grid_.size(), 2u + 2 * im);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= im; ++i) {
      // The centre is computed in double and rounded once to single precision; the two decimals
      // printed are those of the rounded value.
      const float lon = static_cast<float>(360.0 / im * (i - 0.5) - 180.0);
      char want[64];
      std::snprintf(want, sizeof want, "%4d%4d%8.2f%8.2f%14.4f", i, j, static_cast<double>(lon),
                    j == 1 ? -45.0 : 45.0,
                    static_cast<double>(a[static_cast<std::size_t>((j - 1) * im + i - 1)]));
      ASSERT_EQ(grid_[static_cast<std::size_t>(1 + (j - 1) * im + i)], want) << i << " " << j;
    }
}

TEST_F(SwriteTest, LongitudeTiesInTwoDecimalsGoToEven) {
  struct Case {
    float offib;
    const char* lon;
  };
  // 360 columns of 1 degree: lon(1) = OFFIB - 179.5.
  for (Case c : {Case{0.375f, "-179.12"}, Case{0.625f, "-178.88"}}) {
    list(std::vector<float>(360, 0.0f), 360, 1, 1.0f, c.offib);
    EXPECT_EQ(grid_[2].substr(8, 8), std::string(" ") + c.lon) << c.offib;
  }
}

TEST_F(SwriteTest, LatitudesOfRowsAreClippedAtThePoles) {
  // 90 row heights of 2 degrees from pole to pole; lat(J) = 2J - 91 - (JM - 90).
  for (int jm : {90, 91, 92}) {
    list(std::vector<float>(jm, 1.0f), 1, jm, 90.0f, 0.0f);
    ASSERT_EQ(grid_.size(), 2u + jm);
    ASSERT_EQ(zonal_.size(), 4u + jm);
    for (int j = 1; j <= jm; ++j) {
      // With 91 rows the end rows fall on the poles exactly: 2 - 91 - 1 = -90. With 92 they would
      // be at -91 and 91, and the clip brings them back to -90 and 90.
      const int lat = std::clamp(2 * j - 91 - (jm - 90), -90, 90);
      char want[16];
      std::snprintf(want, sizeof want, "%5d.00", lat);
      EXPECT_EQ(grid_[1 + j].substr(16, 8), want) << jm << " " << j;
      // Zonal lines follow four header lines, and a row of one box holding 1 has the mean 1.
      EXPECT_EQ(zonal_[3 + j], std::to_string(lat) + " 1") << jm << " " << j;
    }
  }
}

TEST_F(SwriteTest, RowHeightIsSinglePrecision) {
  // h = 180 / 7 in single precision is 13481691 * 2^-19 (25.714284896850586), so the centre of
  // the middle of 7 rows is 3.5 h - 90 = -3 * 2^-20, not 0.
  list(std::vector<float>(7, 1.0f), 1, 7, 7.0f, 0.0f);
  ASSERT_EQ(zonal_.size(), 4u + 7);
  const std::string& z = zonal_[4 + 3];
  ASSERT_EQ(z.substr(z.size() - 2), " 1");
  // strtof stops at the blank before the mean. The comparison is exact, so the latitude must be
  // printed with enough digits to read back as the same single-precision number.
  EXPECT_EQ(std::strtof(z.c_str(), nullptr), -0x3p-20f) << z;
}

TEST_F(SwriteTest, ZonalMeansOfDefinedBoxes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 4 columns (lon -135, -45, 45, 135), 4 rows of 45 degrees (lat -67.5, -22.5, 22.5, 67.5).
  // The last row's mean depends on summing in single precision in column order:
  // 2^24 + 1 rounds back to 2^24 each time, so the mean is 2^24 / 4.
  const std::vector<float> a = {kBad, kBad, kBad, kBad, 1.5f,        kBad, 2.0f, 3.25f,
                                1.0f, nan,  2.0f, kBad, 16777216.0f, 1.0f, 1.0f, 1.0f};
  list(a, 4, 4, 4.0f, 0.0f);
  ASSERT_EQ(zonal_.size(), 4u + 4);
  EXPECT_EQ(zonal_[4], "-67.5 * ");
  // The missing box counts neither in the sum nor in the divisor: (1.5 + 2 + 3.25) / 3 = 2.25.
  EXPECT_EQ(zonal_[5], "-22.5 2.25");
  // A NaN differs from bad, so it counts as defined and carries through to the mean.
  EXPECT_EQ(zonal_[6], "22.5 NaN");
  EXPECT_EQ(zonal_[7], "67.5 4194304");
  ASSERT_EQ(grid_.size(), 2u + 16);
  EXPECT_EQ(grid_[2], "   1   1 -135.00  -67.50     9999.0000");
  // Box I=2, J=3 is at 2 + (3 - 1) * 4 + (2 - 1) = 11.
  EXPECT_EQ(grid_[11], "   2   3  -45.00   22.50           NaN");
  EXPECT_EQ(grid_[14], "   1   4 -135.00   67.50 16777216.0000");
}

TEST_F(SwriteTest, ValuesTooWideForTheFieldAreAsterisksInTheListingOnly) {
  struct Case {
    float v;
    const char* field;
  };
  // With four decimals, 1e12 needs 13 + 1 + 4 = 18 characters and overflows the 14 of the field.
  const Case cases[] = {
      {1e12f, "**************"},
      {123456792.0f, "123456792.0000"},   // exactly 14 characters
      {-123456792.0f, "**************"},  // the sign makes 15
      {-std::numeric_limits<float>::infinity(), "     -Infinity"},
  };
  std::vector<float> a;
  for (const Case& c : cases) a.push_back(c.v);
  list(a, static_cast<int>(a.size()), 1, 1.0f, 0.0f);
  const std::string rec = slurp(dir_ / "out_data");
  for (std::size_t k = 0; k < a.size(); ++k) {
    // The value field starts after 4 + 4 + 8 + 8 = 24 characters. The record below must still hold
    // the number that the listing could not show.
    EXPECT_EQ(grid_[2 + k].substr(24), cases[k].field) << k;
    EXPECT_EQ(le32(rec, 84 + 4 * k), std::bit_cast<std::uint32_t>(cases[k].v)) << k;
  }
}

TEST_F(SwriteTest, LargestGridListsEveryBoxThroughTheBuffer) {
  std::vector<float> a(720 * 361);
  // Each box holds I - 1, so the value in a line tells which column it came from.
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = static_cast<float>(k % 720);
  list(a, 720, 361, 360.0f, 0.0f);
  ASSERT_EQ(grid_.size(), 2u + 259920u);
  // At 39 bytes a line the listing is about 10 MB, many times the text buffer, so a line damaged
  // where the buffer is written out would show in its length.
  for (std::size_t k = 2; k < grid_.size(); ++k) ASSERT_EQ(grid_[k].size(), 38u) << k;
  // 720 columns of half a degree; 361 rows of half a degree centred on -90, -89.5, ..., 90.
  EXPECT_EQ(grid_[2], "   1   1 -179.75  -90.00        0.0000");
  // Row 181 is the middle one: (181 - 0.5 - 0.5) * 0.5 - 90 = 0, with d = (360 - 361) / 2 = -0.5.
  EXPECT_EQ(grid_[2 + 720 * 180 + 359], " 360 181   -0.25    0.00      359.0000");
  EXPECT_EQ(grid_.back(), " 720 361  179.75   90.00      719.0000");
  ASSERT_EQ(zonal_.size(), 4u + 361);
  EXPECT_EQ(zonal_[4 + 180], "0 359.5");  // (0 + ... + 719) / 720
}

// Runs f, which must stop the run with an output error whose message begins with prefix.
template <class F>
void expect_output_error(F f, const std::string& prefix) {
  try {
    f();
    // Reached only when f() returns normally, which would otherwise pass unnoticed.
    ADD_FAILURE() << "no stop; expected " << prefix;
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, kOutputError) << s.message;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The reason that follows depends on the system and is not compared.
    EXPECT_EQ(s.message.rfind(prefix, 0), 0u) << s.message;
  }
}

TEST_F(SwriteTest, FilesThatCannotBeCreatedAreOutputErrors) {
  const std::string missing = (dir_ / "no_such_dir" / "x").string();
  expect_output_error([&] { f_.out_data.create(missing); }, "out_data: ");
  expect_output_error([&] { f_.grid.create(missing); }, "grid.txt: cannot create the file: ");
}

TEST_F(SwriteTest, WritesOntoAFullDeviceAreOutputErrors) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::vector<float> a = {1.0f};
  // Linux opens this device normally but fails each write to it for lack of space, so the error
  // comes from writing and not from creating.
  f_.out_data.create("/dev/full");
  expect_output_error([&] { swrite(f_, kTitle, a, 1, 1, kBad, 2, 1.0f, 0.0f); }, "out_data: ");
  TextFile t("zonal.txt");
  t.create("/dev/full");
  // line() only fills the buffer here; the failure appears when close() writes it out, so both
  // calls belong in the checked block.
  expect_output_error(
      [&] {
        t.line("latitude");
        t.close();
      },
      "zonal.txt: write failed: ");
  EXPECT_FALSE(t.is_open());
}

TEST_F(SwriteTest, TextFileKeepsLinesLongerThanItsBuffer) {
  // Three times the buffer size, so this line goes straight to the file. "first" must be written
  // out before it, and the empty line after it must still give its line feed.
  const std::string big(3 << 20, 'a');
  TextFile t("grid.txt");
  t.create(path("t.txt"));
  for (std::string_view s : {std::string_view("first"), std::string_view(big), {}, {"last"}})
    t.line(s);
  t.close();
  EXPECT_EQ(slurp(dir_ / "t.txt"), "first\n" + big + "\n\nlast\n");
}

// --- A run's files, replaced together ---------------------------------------------------

std::map<std::string, std::string> files_of(const fs::path& dir) {
  // Keyed by name, so two states of a directory compare equal whatever order the iterator returns,
  // and a leftover temporary file counts as a difference.
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir))
    m[e.path().filename().string()] = e.is_directory() ? "<directory>" : slurp(e.path());
  return m;
}

class MapFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each earlier file has its own text, so a file that is replaced or swapped with another is
    // detected.
    for (const char* f : {"out_data", "grid.txt", "zonal.txt"})
      testkit::write_file((dir_ / f).string(), std::string("earlier ") + f);
    earlier_ = files_of(dir_);
  }
  testkit::TempDir tmp_;
  fs::path dir_{tmp_.path()};
  std::map<std::string, std::string> earlier_;
  const std::vector<float> a_ = {1.0f, 2.0f, kBad, 4.0f};
};

TEST_F(MapFilesTest, OneMapReplacesAllThreeFilesOnlyAtTheCommit) {
  MapFiles f;
  f.create(dir_.string(), true);
  swrite(f, kTitle, a_, 2, 2, kBad, 1, 2.0f, 0.0f);
  EXPECT_EQ(files_of(dir_).size(), 6u);  // the earlier files and three temporary ones
  // Even files that are finished stay under their temporary names. The commit() further down then
  // has to accept files that are already finished and only put them in place.
  f.out_data.finish(), f.grid.finish(), f.zonal.finish();
  for (const auto& [name, bytes] : earlier_) EXPECT_EQ(slurp(dir_ / name), bytes) << name;
  f.commit();
  auto now = files_of(dir_);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now["out_data"].size(), 8u + 80u + 16u);
  EXPECT_EQ(now["grid.txt"].substr(0, 80), kTitle);
  EXPECT_EQ(now["zonal.txt"].substr(0, 80), kTitle);
}

TEST_F(MapFilesTest, SeveralMapsReplaceOutDataAndLeaveTheEarlierListings) {
  MapFiles f;
  f.create(dir_.string(), false);
  // Three maps go into one out_data, and with ntask 3 the listings that create() did not open are
  // not touched.
  for (int k = 0; k < 3; ++k) swrite(f, kTitle, a_, 2, 2, kBad, 3, 2.0f, 0.0f);
  f.commit();
  auto now = files_of(dir_);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now["out_data"].size(), 3 * (8u + 80u + 16u));
  EXPECT_EQ(now["grid.txt"], earlier_["grid.txt"]);
  EXPECT_EQ(now["zonal.txt"], earlier_["zonal.txt"]);
}

// The listings formatted on several threads, in pieces written each at its place, are the bytes
// of a single thread's: grids of one row, of rows shorter and longer than a piece, the largest.
TEST_F(MapFilesTest, ListingsInPiecesOnThreadsAreTheSameBytes) {
  struct Grid {
    int im, jm;
  } grids[] = {{720, 361}, {7, 1000}, {1, 3}, {720, 1}, {360, 180}};
  for (const auto& g : grids) {
    std::vector<float> a(static_cast<std::size_t>(g.im) * g.jm);
    for (std::size_t n = 0; n < a.size(); ++n)
      a[n] = n % 13 == 0 ? kBad : static_cast<float>(static_cast<double>(n % 1000) * 0.37 - 150.0);
    std::map<std::string, std::string> seen[2];
    for (int threads : {1, 4}) {
      Workers w(threads);
      PoolThreads lent(w);
      MapFiles f;
      f.create(dir_.string(), true);
      // DIVJB equals the number of rows, so the rows reach exactly from pole to pole.
      swrite(f, kTitle, a, g.im, g.jm, kBad, 1, static_cast<float>(g.jm), 0.25f, &lent);
      f.commit();
      // Index 0 holds the single-thread run and index 1 the run on four threads.
      seen[threads == 4] = files_of(dir_);
    }
    // The title line takes 81 bytes and the column header 39, together 120; each box adds 38
    // characters and a line feed.
    EXPECT_EQ(seen[0]["grid.txt"].size(), 120 + 39 * a.size()) << g.im << "x" << g.jm;
    EXPECT_TRUE(seen[0] == seen[1]) << g.im << "x" << g.jm;
  }
}

TEST_F(MapFilesTest, FilesNeverCommittedLeaveTheEarlierOnesAndNoTemporaryFile) {
  for (bool listings : {true, false}) {
    {
      // The inner block destroys f without a commit(), and only then is the directory compared.
      MapFiles f;
      f.create(dir_.string(), listings);
      swrite(f, kTitle, a_, 2, 2, kBad, listings ? 1 : 2, 2.0f, 0.0f);
    }
    EXPECT_EQ(files_of(dir_), earlier_) << listings;
  }
}

TEST_F(MapFilesTest, AListingThatCannotBeCreatedLeavesNothingBehind) {
  // The earlier file must be removed first, since a directory cannot be made where a file of that
  // name exists.
  fs::remove(dir_ / "grid.txt");
  fs::create_directory(dir_ / "grid.txt");
  expect_output_error(
      [&] {
        MapFiles f;
        f.create(dir_.string(), true);
      },
      "grid.txt: cannot create the file: ");
  auto now = files_of(dir_);
  // Three entries mean that a temporary out_data did not outlive the failed create().
  EXPECT_EQ(now.size(), 3u);
  EXPECT_EQ(now["out_data"], earlier_["out_data"]);
  EXPECT_EQ(now["zonal.txt"], earlier_["zonal.txt"]);
  EXPECT_EQ(now["grid.txt"], "<directory>");
}

}  // namespace
}  // namespace eqmap
