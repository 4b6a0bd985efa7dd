#pragma once
// Writing JSON: strings in UTF-8 and escaped, reals in their shortest exact form, null for what
// is not a number.

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace eqmap::serve {

// The length of the well-formed UTF-8 sequence at the front of s (2 to 4 bytes), or 0.
inline std::size_t utf8_sequence(std::string_view s) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char u = at(0);
  const std::size_t n = u >= 0xc2 && u <= 0xdf   ? 2
                        : u >= 0xe0 && u <= 0xef ? 3
                        : u >= 0xf0 && u <= 0xf4 ? 4
                                                 : 0;
  if (n == 0 || s.size() < n) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((at(k) & 0xc0) != 0x80) return 0;
  // Neither overlong, nor a surrogate, nor beyond U+10FFFF.
  if ((u == 0xe0 && at(1) < 0xa0) || (u == 0xed && at(1) > 0x9f) || (u == 0xf0 && at(1) < 0x90) ||
      (u == 0xf4 && at(1) > 0x8f))
    return 0;
  return n;
}

// JSON text is UTF-8: the words of the library's vocabulary and messages are, and go as they
// are. A byte that is no part of a well-formed UTF-8 sequence (a title of a data file in another
// encoding) stands for itself, U+0000 to U+00FF.
inline std::string json_string(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string o = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      o += '\\';
      o += c;
    } else if (u < 0x20 || u == 0x7f) {
      o += "\\u00";
      o += hex[u >> 4];
      o += hex[u & 15];
    } else if (u >= 0x80) {
      if (const std::size_t n = utf8_sequence(s.substr(i)); n > 0) {
        o += s.substr(i, n);
        i += n - 1;
        continue;
      }
      o += "\\u00";
      o += hex[u >> 4];
      o += hex[u & 15];
    } else {
      o += c;
    }
  }
  return o + "\"";
}

template <class T>
std::string json_number(T v) {
  if (!std::isfinite(v)) return "null";
  char b[40];
  auto [end, ec] = std::to_chars(b, b + sizeof b, v);
  return ec == std::errc() ? std::string(b, end) : "null";
}

}  // namespace eqmap::serve
