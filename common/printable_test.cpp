#include "common/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace eqmap {
namespace {

TEST(Printable, BytesThatAreNotPrintableAreEscapedTextIsKept) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"out_data", "out_data"},
      {"a b\\c~", "a b\\c~"},  // a backslash stays as it is
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"tab\there\nnext\r", "tab\\there\\nnext\\x0d"},
      {"\x7f", "\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8d", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8d"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},              // U+009B, a control character
      {"\xe9t\xe9", "\\xe9t\\xe9"},  // Latin-1, not UTF-8
      {"\xc3", "\\xc3"},             // a sequence cut short
      {"\xc0\xaf", "\\xc0\\xaf"},    // an overlong '/'
      // Overlong forms of printable characters beyond ASCII: U+00E9 in three bytes, U+FFFD
      // in four, and the last code points that have a shorter form, U+07FF in three bytes and
      // U+FFFF in four. The shortest three- and four-byte forms are kept.
      {"\xe0\x83\xa9", "\\xe0\\x83\\xa9"},
      {"\xf0\x8f\xbf\xbd", "\\xf0\\x8f\\xbf\\xbd"},
      {"\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"},
      {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
      {"\xe0\xa0\x80 \xf0\x90\x80\x80", "\xe0\xa0\x80 \xf0\x90\x80\x80"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.out;
  EXPECT_EQ(printable("line 1\nline\x01 2", true), "line 1\nline\\x01 2");
}

TEST(Printable, ItemsAreQuotedAndCutAfterSixtyFourCharacters) {
  EXPECT_EQ(quoted_item("x"), "'x'");
  EXPECT_EQ(quoted_item(std::string(64, '9')), "'" + std::string(64, '9') + "'");
  EXPECT_EQ(quoted_item(std::string(65, '9')), "'" + std::string(64, '9') + "...'");
  EXPECT_EQ(quoted_item(std::string(3, '\0')), "'\\x00\\x00\\x00'");
}

}  // namespace
}  // namespace eqmap
