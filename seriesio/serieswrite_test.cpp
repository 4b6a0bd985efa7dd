/*
 * Checks the series writer byte by byte: a small file is written to the temporary directory, read
 * back whole and compared at fixed offsets with a decoder of its own, so that a mistake in the
 * library's encoding cannot cancel itself out. The other tests check the title columns and number
 * range of the header builder, and walk the 8000 subbox bounds against the grid's band edges and
 * index lookup.
 */
#include "seriesio/serieswrite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "grid/get_ij.h"

namespace eqmap {
namespace {

std::vector<unsigned char> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian decoding written out here, independent of the library's helpers.
std::int32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
  // Starts from the highest byte, so 70 00 00 00 (hex) gives 112. The accumulator is unsigned to
  // keep the shifts clear of the sign bit, and at() throws when the file is shorter than expected.
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = u << 8 | b.at(at + i);
  return static_cast<std::int32_t>(u);
}
// Patterns are compared instead of values because 0.0f == -0.0f is true.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::string temp_path(const char* name) {
  // The process id keeps test runs going on at the same time from sharing a file.
  return (std::filesystem::temp_directory_path() /
          (std::string("eqmap_tools_") + std::to_string(getpid()) + "_" + name))
      .string();
}

TEST(SeriesFile, WritesTheExactLayout) {
  SeriesHeader h = make_header(1880, 24, 9999, 1200, "Land test", 3);
  h.info[1] = 11;  // words the writer must pass through unchanged
  h.info[4] = 55;
  h.info[7] = -8;
  // Order here: four bounds, the real, the values, two integers, then the count of extra bytes. In
  // the file the two integers come before the real.
  SubboxSeries a{-9000, -8189, -18000, -17100, 0.0f, {1.5f, -2.25f, 9999.0f}, 1, 2, 0};
  SubboxSeries b{-8189, -7852, -17100, -16200, 812.5f, {}, 3, 4, 5};
  SubboxSeries c{100, 200, -300, -75, 1e30f, {0.125f, -0.0f}, -6, 7, 0};
  std::string path = temp_path("layout");
  write_series_file(path, h, {a, b, c}, 7);
  auto f = slurp(path);
  std::filesystem::remove(path);
  // Every record carries 8 bytes of framing, a 4-byte length on each side: 120 + 52 + 45 + 48 =
  // 265 bytes.
  ASSERT_EQ(f.size(), (8 + 112) + (8 + 32 + 12) + (8 + 32 + 5) + (8 + 32 + 8));

  // Header: 112 bytes framed by 112 on both sides; words; title in 80 bytes.
  EXPECT_EQ(le32(f, 0), 112);
  EXPECT_EQ(le32(f, 116), 112);
  // 11, 55 and -8 are the words overwritten above; the other five come from make_header.
  const std::int32_t want[8] = {3, 11, 6, 24, 55, 1880, 9999, -8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(le32(f, 4 + 4 * i), want[i]) << "word " << i + 1;
  // The title starts at 36, after the 4-byte length and 32 bytes of words, and ends where the
  // closing length begins at 116.
  std::string title(f.begin() + 36, f.begin() + 116);
  EXPECT_EQ(title.substr(0, 32), "Land test" + std::string(23, ' '));
  EXPECT_EQ(title.substr(32, 4), "1200");  // columns 33-36
  EXPECT_EQ(title.substr(36), " km" + std::string(41, ' '));

  // Record 1: 44 data bytes; mnext = count of record 2 (0).
  std::size_t p = 120;
  // Offsets from p, the start of a record: length at 0, mnext at 4, six integers from 8, the real
  // at 32, values from 36, and the closing length at 4 + data bytes, here 48.
  EXPECT_EQ(le32(f, p), 44);
  EXPECT_EQ(le32(f, p + 4), 0);
  const std::int32_t w1[6] = {-9000, -8189, -18000, -17100, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(le32(f, p + 8 + 4 * i), w1[i]);
  EXPECT_EQ(static_cast<std::uint32_t>(le32(f, p + 32)), bits(0.0f));
  EXPECT_EQ(static_cast<std::uint32_t>(le32(f, p + 36)), bits(1.5f));
  EXPECT_EQ(static_cast<std::uint32_t>(le32(f, p + 40)), bits(-2.25f));
  EXPECT_EQ(static_cast<std::uint32_t>(le32(f, p + 44)), bits(9999.0f));
  EXPECT_EQ(le32(f, p + 48), 44);

  // Record 2: no values, 5 zero bytes after the fixed part; mnext = 2.
  p += 52;
  // 32 fixed bytes + 0 values + 5 extra bytes = 37, so the closing length sits at p + 41.
  EXPECT_EQ(le32(f, p), 37);
  EXPECT_EQ(le32(f, p + 4), 2);
  EXPECT_EQ(le32(f, p + 8), -8189);
  EXPECT_EQ(le32(f, p + 28), 4);
  EXPECT_EQ(static_cast<std::uint32_t>(le32(f, p + 32)), bits(812.5f));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f[p + 36 + i], 0);
  EXPECT_EQ(le32(f, p + 41), 37);

  // Record 3: the last, mnext = last_mnext; signed zero kept bit for bit.
  p += 45;
  EXPECT_EQ(le32(f, p), 40);
  EXPECT_EQ(le32(f, p + 4), 7);
  EXPECT_EQ(le32(f, p + 24), -6);
  EXPECT_EQ(static_cast<std::uint32_t>(le32(f, p + 32)), bits(1e30f));
  EXPECT_EQ(static_cast<std::uint32_t>(le32(f, p + 36)), bits(0.125f));
  // Negative zero has only the sign bit set; comparing it as a float would also accept a plain
  // zero.
  EXPECT_EQ(static_cast<std::uint32_t>(le32(f, p + 40)), 0x80000000u);
  EXPECT_EQ(le32(f, p + 44), 40);

  // The same file made in memory: the very bytes checked above.
  const std::string m = series_bytes(Series{h, {a, b, c}, 7});
  EXPECT_EQ(m, std::string(f.begin(), f.end()));
}

TEST(SeriesFile, HeaderTitleNumberAndText) {
  SeriesHeader h = make_header(1854, 1920, -999, -5, std::string(40, 'x'), 1920);
  ASSERT_EQ(h.title.size(), 80u);
  EXPECT_EQ(h.title.substr(0, 32), std::string(32, 'x'));  // text cut to 32 columns
  EXPECT_EQ(h.title.substr(32, 4), "  -5");
  EXPECT_EQ(h.info[0], 1920);
  EXPECT_EQ(h.info[2], 6);
  EXPECT_EQ(h.info[3], 1920);
  EXPECT_EQ(h.info[5], 1854);
  EXPECT_EQ(h.info[6], -999);
  // 9999 fills the four columns exactly; 10000 and -1000 below need five characters each and are
  // refused.
  EXPECT_EQ(make_header(1, 12, 0, 9999, "", 0).title.substr(32, 4), "9999");
  EXPECT_EQ(make_header(1, 12, 0, 7, "", 0).title.substr(32, 4), "   7");
  EXPECT_THROW(make_header(1, 12, 0, 10000, "", 0), std::invalid_argument);
  EXPECT_THROW(make_header(1, 12, 0, -1000, "", 0), std::invalid_argument);
  // A title given by hand is padded or cut to 80 bytes on writing.
  SeriesHeader s;
  s.title = "short";
  EXPECT_EQ(title80(s), "short" + std::string(75, ' '));
  s.title = std::string(90, 'y');
  EXPECT_EQ(title80(s), std::string(80, 'y'));
}

TEST(SeriesFile, SubboxBoundsCoverTheGridInOrder) {
  auto b = subbox_bounds();
  ASSERT_EQ(b.size(), 8000u);
  const SubboxGrid grid;
  const auto& lats = grid.lats();
  std::size_t i = 0;
  for (int n = 1; n <= 80; ++n) {
    // 40 c columns of 900 / c make 36000 hundredths, the full circle: c = 3 would give 120 columns
    // of 300.
    int c = band_factor(n), w = 900 / c;
    for (int k = 1; k <= 40 * c; ++k, ++i) {
      EXPECT_EQ(b[i].lat1, lats[n - 1]);
      EXPECT_EQ(b[i].lat2, lats[n]);
      EXPECT_EQ(b[i].lon1, -18000 + (k - 1) * w);
      EXPECT_EQ(b[i].lon2, b[i].lon1 + w);
      // The midpoint lies inside the box, so the lookup does not depend on which neighbour owns an
      // edge. get_ij counts from 1, i from 0.
      int index = grid.get_ij((b[i].lat1 + b[i].lat2) / 2, (b[i].lon1 + b[i].lon2) / 2);
      ASSERT_EQ(index, static_cast<int>(i) + 1) << "band " << n << " column " << k;
    }
    // i has already moved past the band's last column, hence i - 1.
    EXPECT_EQ(b[i - 1].lon2, 18000);  // every band closes at the date line
  }
  EXPECT_EQ(b.front().lat1, -9000);
  EXPECT_EQ(b.back().lat2, 9000);
  // Only the two latitudes change places; the subboxes keep their order, so index j means the same
  // box in both lists.
  auto nf = subbox_bounds(true);
  for (std::size_t j = 0; j < 8000; ++j) {
    EXPECT_EQ(nf[j].lat1, b[j].lat2);
    EXPECT_EQ(nf[j].lat2, b[j].lat1);
    EXPECT_EQ(nf[j].lon1, b[j].lon1);
  }
}

}  // namespace
}  // namespace eqmap
