#include "serve/json.h"

#include <gtest/gtest.h>

#include <string>

namespace eqmap::serve {
namespace {

// JSON text is UTF-8 (RFC 8259): a well-formed UTF-8 sequence stands for its character as it
// is; a byte that is no part of one (a title in another encoding, a sequence cut short,
// overlong or out of Unicode's range) stands for itself, U+0000 to U+00FF; quotes, backslashes
// and control characters are escaped.
TEST(Json, StringsAreUtf8WithEveryOtherByteEscaped) {
  const struct {
    const char* in;
    const char* json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a \"b\" \\ c", "\"a \\\"b\\\" \\\\ c\""},
      {"line\nend\x7f", "\"line\\u000aend\\u007f\""},
      {"carr\xc3\xa9", "\"carr\xc3\xa9\""},          // U+00E9, two bytes
      {"180 \xc3\x97 90", "\"180 \xc3\x97 90\""},    // U+00D7
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},          // U+20AC, three bytes
      {"\xf0\x9f\x8c\x8d", "\"\xf0\x9f\x8c\x8d\""},  // U+1F30D, four bytes
      {"25 \xb0", "\"25 \\u00b0\""},                 // Latin-1's degree sign
      {"\xe2\x82", "\"\\u00e2\\u0082\""},            // cut short
      {"\xe2\x82x", "\"\\u00e2\\u0082x\""},
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},                        // overlong '/'
      {"\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\""},             // overlong, three bytes
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},             // a surrogate, U+D800
      {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // beyond U+10FFFF
      {"\x80", "\"\\u0080\""},                                   // a lone continuation
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.json) << c.in;
}

}  // namespace
}  // namespace eqmap::serve
