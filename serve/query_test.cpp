/*
 * Holds decode_query and byte_range to tables of inputs with their exact results. The rows are
 * independent of one another, and a failing check prints its input, so a new case needs only a new
 * row.
 */
#include "serve/query.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace eqmap::serve {
namespace {

TEST(Query, Decoding) {
  // The value with a NUL byte is built with its length given, since a plain literal would end at
  // the NUL and the row would then expect "1" alone.
  const struct {
    const char* raw;
    Params want;
  } cases[] = {
      {"", {}},
      {"year1=1990&year2=2010", {{"year1", "1990"}, {"year2", "2010"}}},
      // '+' is a space in a query; %2B is a plus.
      {"year1=+1990", {{"year1", " 1990"}}},
      {"year1=%2B1990", {{"year1", "+1990"}}},
      {"a=%2F..%2fetc", {{"a", "/../etc"}}},
      {"a=1%00", {{"a", std::string("1\0", 2)}}},
      {"a=%zz&b=%4", {{"a", "%zz"}, {"b", "%4"}}},
      {"a=%", {{"a", "%"}}},
      {"&&a&=x&b=", {{"a", ""}, {"", "x"}, {"b", ""}}},
      {"a=1=2", {{"a", "1=2"}}},
      {"x%3Dy=1", {{"x=y", "1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_query(c.raw), c.want) << c.raw;
}

// One range is served, from the bytes given (RFC 9110's forms); several, or a header not of
// these forms, leave the whole body.
TEST(Query, ByteRanges) {
  using K = ByteRange::Kind;
  // In a body of 1000 bytes the last position is 999: a range that starts there is served, one
  // that starts at 1000 is unsatisfiable, and an end beyond it is cut to 999.
  const struct {
    const char* header;
    std::size_t size;
    K kind;
    std::size_t first, last;
  } cases[] = {
      {"bytes=0-99", 1000, K::kPart, 0, 99},
      {"bytes=0-0", 1000, K::kPart, 0, 0},
      {"bytes=500-", 1000, K::kPart, 500, 999},
      {"bytes=999-", 1000, K::kPart, 999, 999},
      {"bytes=900-5000", 1000, K::kPart, 900, 999},
      {"bytes=-100", 1000, K::kPart, 900, 999},
      {"bytes=-5000", 1000, K::kPart, 0, 999},
      {"bytes=0-99999999999999999999999", 1000, K::kPart, 0, 999},
      {"bytes=1000-", 1000, K::kUnsatisfiable, 0, 0},
      {"bytes=1000-2000", 1000, K::kUnsatisfiable, 0, 0},
      {"bytes=-0", 1000, K::kUnsatisfiable, 0, 0},
      {"bytes=0-", 0, K::kUnsatisfiable, 0, 0},
      {"bytes=0-,0-", 1000, K::kWhole, 0, 0},
      {"bytes=0-1,5-9", 1000, K::kWhole, 0, 0},
      {"bytes=5-1", 1000, K::kWhole, 0, 0},
      {"bytes=a-b", 1000, K::kWhole, 0, 0},
      {"bytes=-", 1000, K::kWhole, 0, 0},
      {"bytes=+1-2", 1000, K::kWhole, 0, 0},
      {"items=0-1", 1000, K::kWhole, 0, 0},
      {"", 1000, K::kWhole, 0, 0},
  };
  for (const auto& c : cases) {
    const ByteRange r = byte_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    // Positions have a meaning only for a part; for the other kinds the zeros in the table are
    // fillers and are not compared.
    if (c.kind == K::kPart) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
}

}  // namespace
}  // namespace eqmap::serve
