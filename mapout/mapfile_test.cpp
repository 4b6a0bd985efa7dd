// Reading out_data back: maps written by the project's own writer come back bit for bit, and a
// damaged file (cut short, a count changed, a map of another grid, stray bytes) is refused
// with the file and the record named, over a file and over bytes alike.

#include "mapout/mapfile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/stop.h"
#include "mapout/swrite.h"
#include "testing/tempdir.h"

namespace eqmap {
namespace {

using testkit::TempDir;

constexpr int kIM = 4, kJM = 3;
constexpr float kBad = 9999.0f;
constexpr std::size_t kRec = 8 + 80 + 4 * kIM * kJM;  // bytes of one framed record

// Padded to the full 80 characters because the reader keeps the blanks: "map number 1" has 12
// characters and gets 68 blanks.
std::string title(int k) {
  std::string t = "map number " + std::to_string(k);
  return t + std::string(80 - t.size(), ' ');
}

std::vector<float> values(int k) {
  std::vector<float> v(kIM * kJM);
  // The values differ by 100 from one record to the next, so a mixed-up record shows, and steps of
  // an eighth are exact in a float: k = 2, i = 3 gives 200.375.
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<float>(k) * 100.0f + static_cast<float>(i) / 8.0f;
  v[1] = kBad;
  if (k == 2) v[5] = std::numeric_limits<float>::quiet_NaN();
  return v;
}

// The bytes of a map file of n records, written by swrite.
std::string written(int n) {
  TempDir d;
  {
    MapFiles f;
    f.out_data.create(d.file("out_data"));
    // The slot count of 2 makes swrite return after out_data; with 1 it would go on to the
    // listings, which are not created here.
    for (int k = 1; k <= n; ++k) swrite(f, title(k), values(k), kIM, kJM, kBad, 2, 4.0f, 0.0f);
    f.out_data.close();
  }
  return testkit::slurp(d.file("out_data"));
}

// Overwrites four bytes in little-endian order, as the counts are stored. The shift is done on the
// unsigned value, so -5 becomes FB FF FF FF.
void put32(std::string& s, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + static_cast<std::size_t>(i)] =
        static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// Opens the bytes both ways; returns the records or the message of the refusal.
struct Opened {
  // Stays -1 after a refusal, which tells it from a file accepted with 0 records.
  long records = -1;
  std::string error;
};
// Both ways must agree on the count and on the exact message, so the callers need to look at one
// result only. The same name is passed to both because it is part of the message.
Opened open_both(const std::string& bytes, int im = kIM, int jm = kJM) {
  TempDir d;
  testkit::write_file(d.file("out_data"), bytes);
  Opened o[2];
  for (int way = 0; way < 2; ++way) {
    try {
      MapFile f =
          way == 0
              ? MapFile::open(d.file("out_data"), "out_data", im, jm)
              : MapFile::over({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()},
                              "out_data", im, jm);
      o[way].records = f.records();
    } catch (const Stop& s) {
      EXPECT_EQ(s.status, kInputError);
      o[way].error = s.message;
    }
  }
  EXPECT_EQ(o[0].records, o[1].records);
  EXPECT_EQ(o[0].error, o[1].error);
  return o[0];
}

TEST(MapFile, ReadsBackWhatSwriteWrote) {
  const std::string bytes = written(3);
  TempDir d;
  testkit::write_file(d.file("out_data"), bytes);
  MapFile f = MapFile::open(d.file("out_data"), "out_data", kIM, kJM);
  ASSERT_EQ(f.records(), 3);
  EXPECT_EQ(f.record_length(), 80u + 4 * kIM * kJM);
  MapRecord r;
  for (long k = 3; k >= 1; --k) {  // in any order
    f.read(k, r);
    EXPECT_EQ(r.title, title(static_cast<int>(k)));
    // Reading the title refills the reader's buffer, but r holds its own copy and is not
    // disturbed.
    EXPECT_EQ(f.title(k), r.title);
    const std::vector<float> want = values(static_cast<int>(k));
    // Compared as bit patterns, because the NaN in record 2 would not equal itself as a float.
    ASSERT_EQ(r.values.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(std::bit_cast<std::uint32_t>(r.values[i]), std::bit_cast<std::uint32_t>(want[i]))
          << k << " " << i;
  }
  // One past each end of the valid range 1 to 3.
  EXPECT_THROW(f.read(4, r), Stop);
  EXPECT_THROW(f.read(0, r), Stop);
}

TEST(MapFile, AnEmptyFileHoldsNoMap) { EXPECT_EQ(open_both("").records, 0); }

TEST(MapFile, DamagedFilesAreRefusedNamingTheRecord) {
  const std::string good = written(3);
  struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
    const char* message;
  };
  // Each record takes 136 bytes, so record 2 has its leading count at 136 and its trailing count
  // at 2*136 - 4 = 268. Cutting at 274 leaves 2 bytes of record 3. The four stray zero bytes make
  // a complete leading count of 0, which is below 80, so that message has no remark on the values
  // held.
  const Damage kDamages[] = {
      {"cut inside the last record", [](std::string& s) { s.resize(s.size() - 1); },
       "out_data: record 3: the file ends inside the record (135 of its 136 bytes are there)"},
      {"cut inside a leading count", [](std::string& s) { s.resize(2 * kRec + 2); },
       "out_data: record 3: the file ends inside the record's leading count (2 of 4 bytes)"},
      {"trailing count changed", [](std::string& s) { put32(s, 2 * kRec - 4, 7); },
       "out_data: record 2: trailing count 7 differs from the leading count 128"},
      {"negative length", [](std::string& s) { put32(s, kRec, -5); },
       "out_data: record 2: negative record length -5"},
      {"a map of another grid", [](std::string& s) { put32(s, 0, 80 + 4 * 6); },
       "out_data: record 1: 104 data bytes, not the 80 + 4*4*3 = 128 of a 4 x 3 map (the record "
       "holds 6 values)"},
      {"stray bytes after the last record", [](std::string& s) { s += std::string(4, '\0'); },
       "out_data: record 4: 0 data bytes, not the 80 + 4*4*3 = 128 of a 4 x 3 map"},
  };
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    // A fresh copy for each case, so that the damages do not add up.
    std::string s = good;
    d.apply(s);
    EXPECT_EQ(open_both(s).error, d.message);
  }
}

TEST(MapFile, AGridThatDoesNotFitTheRecordsIsRefused) {
  // The framing knows only the record length: 3 x 4 and 4 x 3 both give 128 bytes, so swapped
  // dimensions are not noticed.
  EXPECT_EQ(open_both(written(1), 3, 4).error, "");  // the same number of boxes fits
  EXPECT_EQ(open_both(written(1), 4, 4).error,
            "out_data: record 1: 128 data bytes, not the 80 + 4*4*4 = 144 of a 4 x 4 map (the "
            "record holds 12 values)");
  // These two are refused by the constructor's limits, before any of the bytes are looked at.
  EXPECT_NE(open_both(written(1), 721, 1).error.find("within 1 x 1 to 720 x 361"),
            std::string::npos);
  EXPECT_NE(open_both(written(1), 4, 0).error.find("within 1 x 1 to 720 x 361"), std::string::npos);
}

TEST(MapFile, AMissingFileIsNamed) {
  TempDir d;
  try {
    MapFile::open(d.file("nothing"), "nothing", kIM, kJM);
    FAIL() << "opened a missing file";
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, kInputError);
    // Only the start is compared, since the rest is the system's own error text.
    EXPECT_EQ(s.message.rfind("nothing: cannot open the file: ", 0), 0u) << s.message;
  }
  EXPECT_THROW(MapFile::open(d.path(), "dir", kIM, kJM), Stop);
}

}  // namespace
}  // namespace eqmap
