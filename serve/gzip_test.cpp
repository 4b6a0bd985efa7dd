#include "serve/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace eqmap::serve {
namespace {

std::string gunzip(const std::string& z) {
  z_stream s{};
  EXPECT_EQ(inflateInit2(&s, 16 + 15), Z_OK);  // a gzip stream only
  std::string out;
  char buf[65536];
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  s.avail_in = static_cast<uInt>(z.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(buf, sizeof buf - s.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(s.avail_in, 0u);  // nothing after the trailer
  inflateEnd(&s);
  return out;
}

// A gzip stream (its magic bytes, deflate) that inflates to the very bytes, the same bytes for
// the same input.
TEST(Gzip, InflatesToTheBytes) {
  std::string csv = "record,lon,lat,value (K)\n";
  for (int k = 0; k < 200000; ++k) csv += "1," + std::to_string(k % 360) + ".5,-89.5,\n";
  const std::string inputs[] = {"", "x", csv};
  for (const std::string& in : inputs) {
    const std::string z = gzip(in);
    ASSERT_GE(z.size(), 18u);  // header 10, trailer 8
    EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(z[1]), 0x8b);
    EXPECT_EQ(z[2], 8);
    EXPECT_TRUE(gunzip(z) == in) << in.size();
    EXPECT_TRUE(gzip(in) == z);
  }
  EXPECT_LT(gzip(csv).size(), csv.size() / 4);
}

TEST(Gzip, AcceptEncoding) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"deflate, GZIP", true},
      {"x-gzip", true},
      {"br;q=1.0, gzip;q=0.8", true},
      {"gzip;q=0", false},
      {"gzip;q=0.000", false},
      {"gzip;q=0.001", true},
      {"*", true},
      {"*;q=0", false},
      {"gzip;q=0, *", false},  // named: its own q decides
      {"identity", false},
      {"gzipped", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(accepts_gzip(c.header), c.gzip) << c.header;
}

}  // namespace
}  // namespace eqmap::serve
