#include "serve/datafiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace eqmap::serve {
namespace {

void put32(std::string& b, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int k = 0; k < 4; ++k) b += static_cast<char>((u >> (8 * k)) & 0xff);
}

// A record as the file layout has it: its length n, n bytes, n again.
std::string record(std::size_t n, char fill = 'x') {
  std::string b;
  put32(b, static_cast<std::int32_t>(n));
  b += std::string(n, fill);
  put32(b, static_cast<std::int32_t>(n));
  return b;
}

// A header of 112 bytes and 8000 subbox records of 32 bytes (no monthly values).
std::string whole_file() {
  std::string b = record(112);
  for (int k = 0; k < 8000; ++k) b += record(32);
  return b;
}

TEST(DataFiles, WholeIsTheRecordChainToTheEnd) {
  const std::string good = whole_file();
  const std::size_t header = 4 + 112 + 4, sub = 4 + 32 + 4;
  std::string bad_trailer = good;
  bad_trailer[header + sub - 1] = 1;  // record 2's closing length, 32 + 2^24
  std::string negative = good;
  negative.replace(header, 4, "\xff\xff\xff\xff");
  const struct {
    std::string bytes;
    const char* why;  // "" for whole
  } cases[] = {
      {good, ""},
      {good + record(0), ""},  // a record after the 8000th is never read, but whole
      {good + record(40), ""},
      {"", "it holds 0 records, not the header and 8000 subbox records"},
      {good.substr(0, good.size() - sub), "it holds 8000 records, not the header and 8000"},
      {good.substr(0, header + 2), "it ends inside the length of record 2, 2 bytes after byte 120"},
      {good.substr(0, header + 10), "it ends inside record 2: its 32 bytes from byte 124"},
      {good.substr(0, good.size() - 1), "it ends inside record 8001"},
      {good.substr(0, 3), "it ends inside the length of record 1"},
      {good + "\x01", "it ends inside the length of record 8002"},
      {bad_trailer, "record 2 at byte 120 gives the length 32 before its data and 16777248"},
      {negative, "record 2 at byte 120 gives a length of -1"},
  };
  for (const auto& c : cases) {
    const std::string why = why_not_whole(c.bytes);
    if (*c.why == 0) EXPECT_EQ(why, "") << c.bytes.size();
    else EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace eqmap::serve
