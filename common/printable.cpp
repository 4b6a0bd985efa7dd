/*
 * Turns bytes into message text in one pass, where each step either copies a printable character
 * or writes an escape. Bytes from 0x80 up go to a decoder that returns the length of a sequence to
 * copy, or 0; then a single byte is escaped and the scan resumes at the next one.
 */
#include "common/printable.h"

namespace eqmap {
namespace {

// The length of the well-formed UTF-8 sequence of a printable character beyond ASCII at the
// front of s, or 0.
std::size_t utf8_printable(std::string_view s) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  char32_t cp = 0;
  // s must not be empty. Lead bytes c0 and c1 could only start overlong forms, and those above f4
  // pass U+10FFFF.
  if (c >= 0xc2 && c <= 0xdf) n = 2, cp = c & 0x1fu;
  else if (c >= 0xe0 && c <= 0xef) n = 3, cp = c & 0x0fu;
  else if (c >= 0xf0 && c <= 0xf4) n = 4, cp = c & 0x07u;
  else return 0;
  if (s.size() < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xc0) != 0x80) return 0;
    // For c3 a9: 0x03 << 6 | 0x29 gives 0xe9.
    cp = cp << 6 | (b(k) & 0x3fu);
  }
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp < 0xa0) return 0;
  return n;
}

}  // namespace

std::string printable(std::string_view s, bool keep_line_ends) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\n' && keep_line_ends) {
      out += '\n';
      ++i;
    } else if (c == '\t') {
      out += "\\t";
      ++i;
    } else if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? utf8_printable(s.substr(i)) : 0; n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  return out;
}

std::string quoted_item(std::string_view item) {
  constexpr std::size_t kShown = 64;
  // The limit counts bytes before escaping: 64 zero bytes appear in full, as 256 characters.
  if (item.size() <= kShown) return "'" + printable(item) + "'";
  return "'" + printable(item.substr(0, kShown)) + "...'";
}

}  // namespace eqmap
