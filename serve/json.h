#pragma once
// Writing JSON: strings escaped, reals in their shortest exact form, null for what is not a
// number.

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace eqmap::serve {

inline std::string json_string(std::string_view s) {
  std::string o = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      o += '\\';
      o += c;
    } else if (u < 0x20 || u == 0x7f) {
      static const char* hex = "0123456789abcdef";
      o += "\\u00";
      o += hex[u >> 4];
      o += hex[u & 15];
    } else if (u >= 0x80) {
      o += "\\u00";  // bytes of a title are not UTF-8: each one stands for itself
      static const char* hex = "0123456789abcdef";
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
