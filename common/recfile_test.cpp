#include "common/recfile.h"

#include <gtest/gtest.h>

#include "testing/tempdir.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/stop.h"

namespace eqmap {
namespace {

namespace fs = std::filesystem;

class RecFileTest : public ::testing::Test {
 protected:
  std::string path(const char* f) const { return (dir_ / f).string(); }
  void raw(const char* f, const std::vector<unsigned char>& bytes) const {
    std::ofstream(path(f), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  testkit::TempDir tmp_;
  fs::path dir_{tmp_.path()};
};

std::vector<unsigned char> framed(std::vector<unsigned char> data, std::int32_t lead,
                                  std::int32_t tail) {
  std::vector<unsigned char> out(4);
  put_i32(out.data(), lead);
  out.insert(out.end(), data.begin(), data.end());
  out.resize(out.size() + 4);
  put_i32(out.data() + out.size() - 4, tail);
  return out;
}

std::string error_of(RecReader& r, std::size_t want) {
  try {
    r.read(want, "subbox record");
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, kInputError);
    return s.message;
  }
  return "";
}

TEST_F(RecFileTest, WrittenRecordsReadBackAndLongerOnesAreSkipped) {
  {
    RecWriter w("TEST");
    w.create(path("f"));
    unsigned char a[8];
    put_i32(a, 7);
    put_i32(a + 4, -3);
    w.write({RecWriter::bytes(a, 8)});
    float x[3] = {1.5f, -2.0f, 9999.0f};
    w.write_with_reals(RecWriter::bytes("ab", 2), x, 3);
    w.close();
  }
  EXPECT_EQ(fs::file_size(path("f")), (8 + 8) + (8 + 2 + 12));
  RecReader r("TEST");
  ASSERT_TRUE(r.open(path("f")));
  auto b = r.read(4, "header");  // the record holds 8 bytes: the rest is skipped
  EXPECT_EQ(get_i32(b.data()), 7);
  b = r.read(14, "record");
  EXPECT_EQ(b[0], 'a');
  EXPECT_EQ(get_f32(b.data() + 2), 1.5f);
  EXPECT_EQ(get_f32(b.data() + 10), 9999.0f);
  EXPECT_EQ(r.record(), 2);
  EXPECT_NE(error_of(r, 0).find("record 3: end of file before the record"), std::string::npos);
}

TEST_F(RecFileTest, DamagedFramingIsAnInputErrorNamingTheRecord) {
  std::vector<unsigned char> ok = framed({1, 2, 3, 4}, 4, 4);
  struct Case {
    std::vector<unsigned char> second;
    std::size_t want;
    const char* msg;
  } cases[] = {
      {framed({1, 2, 3, 4}, 4, 4), 8,
       "TS_DATA: record 2: subbox record has 4 data bytes, fewer than the 8"},
      {framed({1, 2, 3, 4}, 4, 5), 4,
       "TS_DATA: record 2: trailing count 5 differs from the leading count 4"},
      {framed({1, 2, 3, 4, 5, 6}, 6, 7), 2, "TS_DATA: record 2: trailing count 7"},
      {{4, 0, 0, 0, 1, 2}, 4, "TS_DATA: record 2: end of file inside the record"},
      {{4, 0}, 0, "TS_DATA: record 2: end of file inside the record's leading count"},
      {framed({}, -1, -1), 0, "TS_DATA: record 2: negative record length -1"},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> file = ok;
    file.insert(file.end(), c.second.begin(), c.second.end());
    raw("f", file);
    RecReader r("TS_DATA");
    ASSERT_TRUE(r.open(path("f")));
    r.read(4, "header");
    EXPECT_NE(error_of(r, c.want).find(c.msg), std::string::npos) << error_of(r, c.want);
  }
}

TEST_F(RecFileTest, MissingFilesAndDirectoriesDoNotOpen) {
  RecReader r("TS_DATA");
  EXPECT_FALSE(r.open(path("nothing")));
  EXPECT_FALSE(r.open(dir_.string()));
  RecWriter w("out_data");
  try {
    w.create(path("no/such/dir/out_data"));
    FAIL() << "created a file in a missing directory";
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, kOutputError);
    EXPECT_NE(s.message.find("out_data: cannot create"), std::string::npos);
  }
}

TEST_F(RecFileTest, AFailedWriteIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  RecWriter w("out_data");
  w.create("/dev/full");
  std::vector<float> x(100000, 1.0f);
  try {
    w.write_with_reals(RecWriter::bytes("t", 1), x.data(), x.size());
    FAIL() << "a write to a full device was taken as done";
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, kOutputError);
    EXPECT_NE(s.message.find("out_data: write failed"), std::string::npos);
  }
}

// Gathered records reach the file as the same bytes as records written one by one; a write that
// fails part of the way tells how many went out whole (file size limits around the end of the
// third record, each in a child process of its own: a record that ends exactly at the limit is
// whole, one that lacks its last byte is not).
TEST_F(RecFileTest, GatheredRecordsAreTheSameBytesAndAFailureCountsTheWholeOnes) {
  std::vector<float> x(5000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i) * 0.5f - 7.0f;
  const char head[] = "title of the map";
  auto write_all = [&](RecWriter& w) {
    for (std::size_t k = 0; k < 5; ++k)
      w.write_with_reals(RecWriter::bytes(head, sizeof head), x.data() + 1000 * k, 1000 - 100 * k);
  };
  {
    RecWriter one("one"), all("all");
    one.create(path("one"));
    write_all(one);
    one.close();
    all.create(path("all"));
    all.gather();
    write_all(all);
    std::size_t whole = 0;
    EXPECT_TRUE(all.flush(whole));
    all.close();
  }
  std::ifstream a(path("one"), std::ios::binary), b(path("all"), std::ios::binary);
  const std::string sa((std::istreambuf_iterator<char>(a)), {}),
      sb((std::istreambuf_iterator<char>(b)), {});
  EXPECT_EQ(sa.size(), 5 * (8 + sizeof head) + 4 * (1000 + 900 + 800 + 700 + 600));
  EXPECT_TRUE(sa == sb);
  // Record k (from 0) holds the head and 1000 - 100 k reals between two 4-byte counts.
  auto ends = [&](std::size_t k) {
    rlim_t e = 0;
    for (std::size_t i = 0; i <= k; ++i) e += 8 + sizeof head + 4 * (1000 - 100 * i);
    return e;
  };
  const struct {
    rlim_t limit;
    int whole;
  } kLimits[] = {
      {ends(1) + 1000, 2},  // inside record 3
      {ends(2) - 1, 2},     // record 3 but its last byte
      {ends(2), 3},         // exactly record 3's end: the writes stop there
      {ends(2) + 1, 3},    {1, 0},
  };
  for (const auto& c : kLimits) {
    SCOPED_TRACE(c.limit);
    auto cut_short = [&] {
      rlimit r;
      r.rlim_cur = r.rlim_max = c.limit;
      ::setrlimit(RLIMIT_FSIZE, &r);
      std::signal(SIGXFSZ, SIG_IGN);
      RecWriter w("cut");
      w.create(path("cut"));
      w.gather();
      write_all(w);
      std::size_t whole = 99;
      const bool ok = w.flush(whole);
      std::_Exit(ok ? 100 : static_cast<int>(whole));
    };
    EXPECT_EXIT(cut_short(), ::testing::ExitedWithCode(c.whole), "");
  }
}

}  // namespace
}  // namespace eqmap

namespace eqmap {
namespace {

// Records of every length around the block size: each is found by its counts wherever the
// blocks cut it, and one longer than a block is skipped past its wanted bytes.
TEST(RecReaderBlocks, RecordsAcrossBlockBoundariesAndLongerThanABlock) {
  testkit::TempDir tmp;
  const std::string f = tmp.file("f");
  const std::size_t B = RecReader::kBlock;
  const std::vector<std::size_t> lengths = {B / 3, B / 3, B / 3 + 7, 5, B - 3, B + 1,
                                            0,     12,    3 * B + 5, 4, B / 2};
  {
    RecWriter w("f");
    w.create(f);
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      std::vector<unsigned char> b(lengths[k]);
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(k * 31 + i);
      w.write({RecWriter::bytes(b.data(), b.size())});
    }
    w.close();
  }
  RecReader r("f");
  ASSERT_TRUE(r.open(f));
  long long at = 0;  // where each record begins
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    // The record's first bytes, and a whole record where it is short.
    const std::size_t want = std::min<std::size_t>(lengths[k], k % 2 ? 9 : 70000);
    auto b = r.read(want, "record");
    ASSERT_EQ(b.size(), want);
    for (std::size_t i = 0; i < want; ++i)
      ASSERT_EQ(b[i], static_cast<unsigned char>(k * 31 + i)) << "record " << k + 1;
    EXPECT_EQ(r.where(), at) << "record " << k + 1;
    EXPECT_EQ(r.length(), static_cast<std::int32_t>(lengths[k])) << "record " << k + 1;
    at += 8 + static_cast<long long>(lengths[k]);
    EXPECT_EQ(r.next(), at) << "record " << k + 1;
  }
  EXPECT_NE(error_of(r, 0).find("record 12: end of file before the record"), std::string::npos);
}

// The framing of a record longer than a block is checked like any other.
TEST(RecReaderBlocks, DamagedRecordLongerThanABlock) {
  const std::size_t n = 2 * RecReader::kBlock + 100;
  struct Case {
    std::int32_t tail;
    std::size_t cut;  // bytes dropped from the end of the file
    const char* msg;
  } cases[] = {
      {static_cast<std::int32_t>(n) + 1, 0, "f: record 2: trailing count"},
      {static_cast<std::int32_t>(n), 2, "f: record 2: end of file inside the record"},
      {static_cast<std::int32_t>(n), 50, "f: record 2: end of file inside the record"},
  };
  for (const auto& c : cases) {
    testkit::TempDir tmp;
    std::vector<unsigned char> file = framed({1, 2, 3, 4}, 4, 4);
    auto big = framed(std::vector<unsigned char>(n, 7), static_cast<std::int32_t>(n), c.tail);
    file.insert(file.end(), big.begin(), big.end() - static_cast<std::ptrdiff_t>(c.cut));
    std::ofstream(tmp.file("f"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    RecReader r("f");
    ASSERT_TRUE(r.open(tmp.file("f")));
    r.read(4, "header");
    const std::string e = error_of(r, 8);
    EXPECT_NE(e.find(c.msg), std::string::npos) << e;
  }
}

// Many blocks: the block is read again and again, and every record comes out whole and in
// order, wherever the blocks cut it.
TEST(RecReaderBlocks, EveryRecordOverManyBlocks) {
  testkit::TempDir tmp;
  const std::string f = tmp.file("f");
  // Records of 2.5 KB on average, over some 250 blocks.
  const int n = static_cast<int>(256 * RecReader::kBlock / 2500);
  auto length = [](int k) { return std::size_t{1000} + static_cast<std::size_t>(k % 7) * 500; };
  {
    RecWriter w("f");
    w.create(f);
    std::vector<unsigned char> b(4000);
    for (int k = 0; k < n; ++k) {
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(k * 7 + i);
      w.write({RecWriter::bytes(b.data(), length(k))});
    }
    w.close();
  }
  ASSERT_GT(fs::file_size(f), 200 * RecReader::kBlock);
  RecReader r("f");
  ASSERT_TRUE(r.open(f));
  for (int k = 0; k < n; ++k) {
    const auto b = r.read(1000, "record");
    ASSERT_EQ(b.size(), 1000u);
    for (std::size_t i : {std::size_t{0}, std::size_t{499}, std::size_t{999}})
      ASSERT_EQ(b[i], static_cast<unsigned char>(k * 7 + i)) << "record " << k + 1;
  }
  EXPECT_NE(
      error_of(r, 0).find("record " + std::to_string(n + 1) + ": end of file before the record"),
      std::string::npos);
}

}  // namespace
}  // namespace eqmap
