#include "common/freeform.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.h"

namespace eqmap {
namespace {

TEST(FreeNumbers, Integers) {
  struct Case {
    const char* s;
    bool ok;
    std::int32_t v;
  } cases[] = {
      {"72", true, 72},
      {"+72", true, 72},
      {"-5", true, -5},
      {"0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"99999999999999999999", false, 0},
      {"1.5", false, 0},
      {"abc", false, 0},
      {"3*1", false, 0},
      {"/", false, 0},
      {"+", false, 0},
      {"", false, 0},
      {"1e3", false, 0},
      {"12a", false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t v = -1;
    EXPECT_EQ(parse_int(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
}

TEST(FreeNumbers, RealsRoundOnceToSinglePrecision) {
  struct Case {
    const char* s;
    float v;
  } good[] = {
      {"250.4", 250.4f},
      {"2.504E2", 250.4f},
      {"2.504e+2", 250.4f},
      {".0", 0.0f},
      {"4.", 4.0f},
      {"1e-3", 0.001f},
      {"1D2", 100.0f},
      {"-0.5", -0.5f},
      {"+3", 3.0f},
      {"180", 180.0f},
      // Halfway between two floats: ties go to even.
      {"16777217", 16777216.0f},
      {"16777219", 16777220.0f},
      // Just above the halfway point: a double rounding would give the even neighbour.
      {"16777217.000000001", 16777218.0f},
      {"1e-50", 0.0f},  // below the smallest single-precision value
  };
  for (const auto& c : good) {
    float v = -1;
    ASSERT_TRUE(parse_real(c.s, v)) << c.s;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(c.v)) << c.s;
  }
  const char* bad[] = {"abc", "3*1",  "/",     "1.5.2", "e5",  ".",   "+",   "",    "1e",
                       "1e+", "1e39", "-1e39", "1e400", "1,5", "nan", "inf", "0x10"};
  for (const char* s : bad) {
    float v = 0;
    EXPECT_FALSE(parse_real(s, v)) << s;
  }
}

std::vector<std::string> read_all(FreeReader& r, int n) {
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) {
    auto item = r.next();
    if (!item) break;
    out.emplace_back(*item);
  }
  r.end_read();
  return out;
}

TEST(FreeReader, ReadsOverLinesAndSkipsTheRestOfTheLastLine) {
  std::istringstream in("1, 17 1990\t2010\r\n1951,,1980 250.4 ignored\n\n  7 8\n9");
  FreeReader r(in);
  EXPECT_EQ(read_all(r, 7),
            (std::vector<std::string>{"1", "17", "1990", "2010", "1951", "1980", "250.4"}));
  EXPECT_EQ(read_all(r, 1), (std::vector<std::string>{"7"}));
  EXPECT_EQ(r.line(), 4);
  // "8" was skipped with the rest of its line; the last line has no line end.
  EXPECT_EQ(read_all(r, 3), (std::vector<std::string>{"9"}));
  EXPECT_FALSE(r.next().has_value());
}

TEST(FreeReader, AReadEndingAtALineEndDoesNotSkipTheNextLine) {
  std::istringstream in("1 2\n3 4\n");
  FreeReader r(in);
  EXPECT_EQ(read_all(r, 2), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(read_all(r, 2), (std::vector<std::string>{"3", "4"}));
  EXPECT_FALSE(r.next().has_value());
}

TEST(FreeReader, EndReadTellsTheNumbersAtTheFrontOfTheRestItSkips) {
  struct Case {
    const char* text;
    int numbers;
    const char* first;
  };
  const Case cases[] = {
      {"1 2\n", 0, ""},     // the read ended at the line end
      {"1 2   \n", 0, ""},  // blanks only
      {"1 2 3\n", 1, "3"},
      {"1 2,3, -4.5e1 7.\n", 3, "3"},
      {"1 2 break after 1975\n", 0, ""},        // a comment of words: no number
      {"1 2 66 % of winters 1975\n", 1, "66"},  // numbers only up to the first word
      {"1 2 3x 4\n", 0, ""},                    // "3x" is no number
      {"1 2 1e39\n", 0, ""},                    // beyond single precision: no number
      {"1 2 3", 1, "3"},                        // last line without a line end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    const bool line_end = text.back() == '\n';
    std::istringstream in(line_end ? text + "9\n" : text);
    FreeReader r(in);
    ASSERT_TRUE(r.next());
    ASSERT_TRUE(r.next());
    LineRest rest = r.end_read();
    EXPECT_EQ(rest.numbers, c.numbers);
    EXPECT_EQ(rest.first, c.first);
    // Whatever the rest held, the next read starts on the next line.
    if (line_end) {
      EXPECT_EQ(r.next().value(), "9");
      EXPECT_EQ(r.line(), 2);
    }
  }
  // A number too large for single precision is no number, and stops the count.
  std::istringstream in("1 5 " + std::string(100, '7') + " 5\n8\n");
  FreeReader r(in);
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.end_read().numbers, 1);
  EXPECT_EQ(r.next().value(), "8");
}

// Items of up to 1000 characters are read whole, so a long way of writing a number is that
// number (its exponent at the end included); a longer item, in a read or in the rest of a line
// that is skipped, is refused with the line it is on, whatever follows (a file of NULs ends).
TEST(FreeReader, ItemsUpToAThousandCharactersAreReadWholeLongerOnesAreRefused) {
  const std::string longest = "1." + std::string(995, '0') + "E2";  // 999 characters
  std::istringstream in(longest + " " + std::string(1000, '9') + " 5\n");
  FreeReader r(in);
  auto item = r.next();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->size(), 999u);
  float x = 0;
  ASSERT_TRUE(parse_real(*item, x));
  EXPECT_EQ(x, 100.0f);
  item = r.next();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->size(), 1000u);
  std::int32_t v;
  EXPECT_FALSE(parse_int(*item, v));
  EXPECT_EQ(r.next().value(), "5");

  struct Case {
    std::string text;
    bool end_read;  // the long item stands in the rest of the line after the first read
    std::string message;
  };
  const std::string nuls(5000, '\0');
  const Case cases[] = {
      {"1 2\n3 " + std::string(1001, '7') + " 4\n", false,
       "settings.txt, line 2: an item of more than 1000 characters ('" + std::string(64, '7') +
           "...'): no number is that long"},
      {nuls, false,
       "settings.txt, line 1: an item of more than 1000 characters ('" +
           [] {
             std::string e;
             for (int k = 0; k < 64; ++k) e += "\\x00";
             return e;
           }() +
           "...'): no number is that long"},
      {"\n\n1 a comment " + std::string(2000, 'x') + "\n", true,
       "settings.txt, line 3: an item of more than 1000 characters ('" + std::string(64, 'x') +
           "...'): no number is that long"},
  };
  for (const Case& c : cases) {
    std::istringstream is(c.text);
    FreeReader fr(is, "settings.txt");
    std::string message;
    try {
      if (c.end_read) {
        ASSERT_TRUE(fr.next());
        fr.end_read();
      } else {
        while (fr.next()) {
        }
      }
    } catch (const Stop& s) {
      EXPECT_EQ(s.status, kInputError);
      message = s.message;
    }
    EXPECT_EQ(message, c.message);
  }
}

TEST(FreeReader, TitleColumnsGiveTheirFirstItem) {
  EXPECT_EQ(first_item("1200"), "1200");
  EXPECT_EQ(first_item("  12"), "12");
  EXPECT_EQ(first_item("12 3"), "12");
  EXPECT_EQ(first_item("    "), "");
}

}  // namespace
}  // namespace eqmap
