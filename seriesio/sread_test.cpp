/*
 * Builds small series files with RecWriter in a temporary directory and reads them back through
 * read_header and sread. One test follows the chain of counts through records with values, without
 * values and with surplus bytes; the others provoke bad counts, short records and an empty file,
 * and compare the message carried by the Stop. Each file is closed by its writer before a reader
 * opens it.
 */
#include "seriesio/sread.h"

#include <gtest/gtest.h>

#include "testing/tempdir.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/stop.h"

namespace eqmap {
namespace {

namespace fs = std::filesystem;

// A subbox record: mnext, bounds, two dropped integers, rsub, values, then `extra` more bytes.
void subbox(RecWriter& w, std::int32_t mnext, std::int32_t lat1, std::int32_t lon1, float rsub,
            const std::vector<float>& v, std::size_t extra = 0) {
  // The filler 0xAB makes surplus bytes differ from zero, so reading them as the next record would
  // show up as wrong fields.
  std::vector<unsigned char> head(32 + 4 * v.size() + extra, 0xAB);
  // lat2 and lon2 are derived, so lat1 = -9000 gives lat2 = -8900; 11 and 12 fill the two words
  // the reader drops.
  std::int32_t ints[7] = {mnext, lat1, lat1 + 100, lon1, lon1 + 900, 11, 12};
  for (int k = 0; k < 7; ++k) put_i32(head.data() + 4 * k, ints[k]);
  put_f32(head.data() + 28, rsub);
  for (std::size_t k = 0; k < v.size(); ++k) put_f32(head.data() + 32 + 4 * k, v[k]);
  w.write({RecWriter::bytes(head.data(), head.size())});
}

void header(RecWriter& w, std::int32_t first_count, std::int32_t months, std::size_t length = 112) {
  std::vector<unsigned char> h(length, ' ');
  std::int32_t info[8] = {first_count, 0, 6, months, 0, 1880, 9999, 0};
  // The second condition stops at the last whole word that fits, so a shortened header is not
  // written past its end. A length of 100 still holds all eight words and lacks only part of the
  // title.
  for (int k = 0; k < 8 && 4 * k + 4 <= static_cast<int>(length); ++k)
    put_i32(h.data() + 4 * k, info[k]);
  if (length >= 112) std::memcpy(h.data() + 32, "Land sample", 11);
  w.write({RecWriter::bytes(h.data(), h.size())});
}

class SreadTest : public ::testing::Test {
 protected:
  // Declared before path_, whose initializer uses it: members are initialized in the order of
  // declaration.
  testkit::TempDir tmp_;
  std::string path_ = tmp_.file("TS_DATA");
};

TEST_F(SreadTest, CountsFollowTheChainOfMnext) {
  {
    RecWriter w("TS_DATA");
    w.create(path_);
    header(w, 3, 12);
    subbox(w, 0, -9000, -18000, 12.5f, {1, 2, 3});
    subbox(w, 2, -8189, -17100, 0, {});
    // Holds 32 + 8 + 20 = 60 bytes, of which the reader needs 40. It announces 7 values although
    // the next record has none, so the test passes 0 for that record itself.
    subbox(w, 7, 100, 0, 3, {4, 5}, 20);  // longer than it needs to be
    subbox(w, 0, 200, 0, 4, {}, 0);
    w.close();
  }
  RecReader f("TS_DATA");
  ASSERT_TRUE(f.open(path_));
  HeaderRecord h;
  read_header(f, h);
  EXPECT_EQ(h.info[0], 3);
  EXPECT_EQ(h.info[3], 12);
  EXPECT_EQ(std::string(h.title, 11), "Land sample");
  EXPECT_EQ(h.title[79], ' ');

  // Filled with -1, a value no record holds, so that elements the reader leaves alone can be told
  // apart.
  std::vector<float> t(12, -1);
  std::int32_t lat1, lat2, lon1, lon2, mnext, n = h.info[0];
  float rsub;
  sread(f, t, n, 12, lat1, lat2, lon1, lon2, rsub, mnext);
  EXPECT_EQ((std::vector<float>(t.begin(), t.begin() + 4)), (std::vector<float>{1, 2, 3, -1}));
  EXPECT_EQ(lat1, -9000);
  EXPECT_EQ(lat2, -8900);
  EXPECT_EQ(lon2, -17100);
  EXPECT_EQ(rsub, 12.5f);
  EXPECT_EQ(mnext, 0);

  std::fill(t.begin(), t.end(), -1.0f);
  // mnext is passed both as the count and as the output; this works because the count is taken by
  // value, 0 here, before mnext becomes 2.
  sread(f, t, mnext, 12, lat1, lat2, lon1, lon2, rsub, mnext);  // n = 0: series untouched
  EXPECT_EQ(t, std::vector<float>(12, -1));
  EXPECT_EQ(lat1, -8189);
  EXPECT_EQ(mnext, 2);

  // Values land at the start of the span given, so 4 and 5 go to t[5] and t[6], and t[7] keeps its
  // -1.
  sread(f, std::span<float>(t).subspan(5), mnext, 12, lat1, lat2, lon1, lon2, rsub, mnext);
  EXPECT_EQ(t[5], 4);
  EXPECT_EQ(t[6], 5);
  EXPECT_EQ(t[7], -1);
  EXPECT_EQ(mnext, 7);
  // The extra bytes of that record were skipped: the next call reads the next record.
  sread(f, t, 0, 12, lat1, lat2, lon1, lon2, rsub, mnext);
  EXPECT_EQ(lat1, 200);
  EXPECT_EQ(rsub, 4);
}

// Runs f and returns the message of the Stop it throws, checking that the status is an input
// error. Other exceptions pass through and fail the test; without one the result is a text that
// none of the expected messages match.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, kInputError);
    return s.message;
  }
  return "(no error)";
}

TEST_F(SreadTest, BadCountsAndShortRecordsNameTheFileAndRecord) {
  {
    RecWriter w("TS_DATA");
    w.create(path_);
    header(w, 2, 12);
    subbox(w, 13, 0, 0, 0, {1, 2});
    subbox(w, -4, 0, 0, 0, {1});
    w.close();
  }
  RecReader f("TS_DATA");
  ASSERT_TRUE(f.open(path_));
  HeaderRecord h;
  read_header(f, h);
  std::vector<float> t(12);
  std::int32_t a, b, c, d, mnext;
  float rsub;
  // 13 is one above the span of 12. The count is refused before anything is read, so the reader
  // still stands before record 2.
  EXPECT_EQ(error_of([&] { sread(f, t, 13, 12, a, b, c, d, rsub, mnext); }),
            "TS_DATA: record 2 (subbox 1): count 13 of values exceeds the 12 months the header "
            "says the file spans (announced by the record before)");
  EXPECT_NE(error_of([&] {
              sread(f, t, -1, 12, a, b, c, d, rsub, mnext);
            }).find("count -1 of values is negative"),
            std::string::npos);
  // Neither refused call consumed the record, so its two values can still be read with the right
  // count.
  sread(f, t, 2, 12, a, b, c, d, rsub, mnext);
  // The record holds one value, 32 + 4 = 36 bytes, while a count of 3 needs 32 + 12 = 44. The
  // count itself is within the span, so it is the length that fails.
  EXPECT_EQ(error_of([&] { sread(f, t, 3, 12, a, b, c, d, rsub, mnext); }),
            "TS_DATA: record 3: subbox record has 36 data bytes, fewer than the 44 it must hold");
}

TEST_F(SreadTest, HeaderErrors) {
  struct Case {
    std::int32_t first;
    std::size_t length;
    const char* msg;
  } cases[] = {
      {-1, 112, "TS_DATA: record 1 (header): negative count -1"},
      {1, 100, "TS_DATA: record 1: header record has 100 data bytes, fewer than the 112"},
  };
  // Every case writes the same path anew, and only the start of the message is searched for.
  for (const auto& c : cases) {
    {
      RecWriter w("TS_DATA");
      w.create(path_);
      header(w, c.first, 12, c.length);
      w.close();
    }
    RecReader f("TS_DATA");
    ASSERT_TRUE(f.open(path_));
    HeaderRecord h;
    EXPECT_NE(error_of([&] { read_header(f, h); }).find(c.msg), std::string::npos);
  }
  fs::remove(path_);
  {
    // Opening for writing and closing at once leaves a file of zero bytes: open succeeds and the
    // failure comes with the first read.
    std::FILE* e = std::fopen(path_.c_str(), "wb");
    std::fclose(e);
  }
  RecReader f("TS_DATA");
  ASSERT_TRUE(f.open(path_));
  HeaderRecord h;
  EXPECT_EQ(error_of([&] { read_header(f, h); }),
            "TS_DATA: record 1: end of file before the record");
}

}  // namespace
}  // namespace eqmap
