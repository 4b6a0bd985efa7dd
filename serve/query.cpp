/*
 * Turns two pieces of raw request text, a query string and a Range header, into values. Malformed
 * input is not refused: a broken escape stays as text, and a malformed range leaves the whole body
 * to be sent. decode_query cuts the text at its separators first and hands each side to decoded()
 * afterwards, so an escaped '&' or '=' remains data.
 */
#include "serve/query.h"

#include <charconv>
#include <string>

namespace eqmap::serve {
namespace {

// The value 0 to 15, or -1, which decoded() tests for before it combines two digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 &&
               hex_digit(s[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the byte '/'.
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Params decode_query(std::string_view raw) {
  Params p;
  while (!raw.empty()) {
    const std::size_t amp = raw.find('&');
    const std::string_view piece = raw.substr(0, amp);
    // After the last piece raw becomes empty, which ends the loop.
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    p.emplace_back(decoded(piece.substr(0, eq)),
                   eq == std::string_view::npos ? std::string() : decoded(piece.substr(eq + 1)));
  }
  return p;
}

ByteRange byte_range(std::string_view h, std::size_t size) {
  ByteRange whole;
  if (h.rfind("bytes=", 0) != 0) return whole;
  h.remove_prefix(6);
  while (!h.empty() && h.front() == ' ') h.remove_prefix(1);
  while (!h.empty() && h.back() == ' ') h.remove_suffix(1);
  if (h.find(',') != std::string_view::npos) return whole;  // several ranges: the whole body
  const std::size_t dash = h.find('-');
  if (dash == std::string_view::npos) return whole;
  auto number = [](std::string_view s, std::size_t& v) {
    if (s.empty()) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number too large for size_t becomes the largest one, so an end far beyond the body is cut
    // to the body below instead of voiding the header.
    if (ec == std::errc::result_out_of_range) v = static_cast<std::size_t>(-1);
    else if (ec != std::errc()) return false;
    return true;
  };
  const std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
  std::size_t first = 0, last = 0;
  ByteRange r;
  if (a.empty()) {  // the last b bytes
    if (!number(b, last)) return whole;
    if (last == 0 || size == 0) return {ByteRange::kUnsatisfiable, 0, 0};
    r.kind = ByteRange::kPart;
    // Of 1000 bytes the last 100 are 900 to 999; a suffix as long as the body or longer starts at
    // 0.
    r.first = last >= size ? 0 : size - last;
    r.last = size - 1;
    return r;
  }
  if (!number(a, first)) return whole;
  if (b.empty()) last = static_cast<std::size_t>(-1);
  else if (!number(b, last) || last < first) return whole;
  if (first >= size) return {ByteRange::kUnsatisfiable, 0, 0};
  r.kind = ByteRange::kPart;
  r.first = first;
  r.last = last >= size ? size - 1 : last;
  return r;
}

}  // namespace eqmap::serve
