/*
 * Splits a text stream into items between blanks, commas and line ends, and turns items into
 * integers or single-precision reals. FreeReader works on the stream buffer directly and counts
 * lines as it consumes their ends. next() hands out one item, and end_read() then finishes that
 * item's line, using at_line_end_ to learn whether next() already took the line end.
 */
#include "common/freeform.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "common/printable.h"
#include "common/stop.h"

namespace eqmap {
namespace {

// A run of separators counts as one, so "1,,2" holds two items and no empty one between them.
bool is_sep(int c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parse_int(std::string_view s, std::int32_t& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return false;
  std::int64_t x = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
    x = x * 10 + (s[i] - '0');
    // Stopping here keeps x from overflowing however many digits follow. 2^31 itself passes, since
    // -2147483648 is valid; the range check below refuses it without the minus sign.
    if (x > std::int64_t{1} << 31) return false;
  }
  if (neg) x = -x;
  if (x > std::numeric_limits<std::int32_t>::max() || x < std::numeric_limits<std::int32_t>::min())
    return false;
  v = static_cast<std::int32_t>(x);
  return true;
}

// v is written only on success. "1.5D3" reaches from_chars as "1.5e3" and gives 1500.
bool parse_real(std::string_view s, float& v) {
  // Check the shape: [sign] digits [. digits] [(E|D) [sign] digits], at least one mantissa digit.
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  std::size_t mant = i, ndig = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++ndig;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++ndig;
  }
  if (ndig == 0) return false;
  std::size_t mant_end = i;
  if (i < s.size()) {
    char e = s[i];
    if (e != 'e' && e != 'E' && e != 'd' && e != 'D') return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t d0 = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == d0 || i != s.size()) return false;
  }
  // from_chars wants "digits[.digits][e[sign]digits]" without a leading '+'.
  char buf[FreeReader::kMaxItem + 2];
  if (s.size() - mant + 1 > sizeof buf) return false;
  std::size_t n = 0;
  for (std::size_t k = mant; k < s.size(); ++k) buf[n++] = k == mant_end ? 'e' : s[k];
  float x = 0;
  auto r = std::from_chars(buf, buf + n, x, std::chars_format::general);
  if (r.ptr != buf + n) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for single precision: tell them apart by the double value.
    double dx = 0;
    auto rd = std::from_chars(buf, buf + n, dx, std::chars_format::general);
    // "1e-60" becomes zero, while "1e60" is refused.
    if (rd.ec == std::errc() && std::fabs(dx) < 1.0) {
      x = 0;
    } else if (rd.ec == std::errc::result_out_of_range) {
      // Beyond double: its exponent tells, negative means tiny.
      const char* e = buf;
      while (e < buf + n && *e != 'e') ++e;
      if (e < buf + n && e[1] == '-') x = 0;
      else return false;
    } else {
      return false;
    }
  } else if (r.ec != std::errc()) {
    return false;
  }
  // The sign goes on last, so "-0" and a tiny negative number give minus zero.
  v = neg ? -x : x;
  return true;
}

void FreeReader::too_long(std::string_view front) const {
  input_error(source_ + ", line " + std::to_string(line_) + ": an item of more than " +
              std::to_string(kMaxItem) + " characters (" + quoted_item(front) +
              "): no number is that long");
}

std::optional<std::string_view> FreeReader::next() {
  std::streambuf* sb = in_.rdbuf();
  if (!sb) return std::nullopt;
  using traits = std::char_traits<char>;
  at_line_end_ = false;
  int c = sb->sgetc();
  while (c != traits::eof() && is_sep(c)) {
    if (c == '\n') ++line_;
    c = sb->snextc();
  }
  if (c == traits::eof()) {
    // Reading through the buffer leaves the stream's state alone, so the end of input has to be
    // recorded by hand.
    in_.setstate(std::ios::eofbit);
    return std::nullopt;
  }
  std::size_t n = 0;
  while (c != traits::eof() && !is_sep(c)) {
    if (n == kMaxItem) too_long(std::string_view(item_, n));
    item_[n++] = static_cast<char>(c);
    c = sb->snextc();
  }
  // Taken before the line end below is counted, so it names the line the item stands on.
  item_line_ = line_;
  // Only a line end directly after the item is consumed; in "5 \n" the blank and the line end stay
  // for end_read().
  if (c == '\n') {
    sb->sbumpc();
    ++line_;
    at_line_end_ = true;
  }
  return std::string_view(item_, n);
}

// After next() has taken "3" from "3 4 x 5", the result has numbers 1 and first "4": x ends the
// counting and 5 is skipped.
LineRest FreeReader::end_read() {
  LineRest rest;
  // The line is already finished; reading on would swallow the next one. With the flag cleared, a
  // second call does consume a further line.
  if (at_line_end_) {
    at_line_end_ = false;
    return rest;
  }
  std::streambuf* sb = in_.rdbuf();
  if (!sb) return rest;
  using traits = std::char_traits<char>;
  // Items of the rest are looked at only while every one before them was a number.
  bool counting = true;
  char item[kMaxItem];
  std::size_t n = 0;
  auto item_end = [&] {
    if (counting && n > 0) {
      float v;
      if (parse_real(std::string_view(item, n), v)) {
        if (rest.numbers++ == 0) rest.first.assign(item, n);
      } else {
        counting = false;
      }
    }
    n = 0;
  };
  int c = sb->sgetc();
  while (c != traits::eof() && c != '\n') {
    if (is_sep(c)) {
      item_end();
    } else {
      if (n == kMaxItem) too_long(std::string_view(item, n));
      item[n++] = static_cast<char>(c);
    }
    c = sb->snextc();
  }
  // The loop stops at the line end without closing the item before it.
  item_end();
  if (c == '\n') {
    sb->sbumpc();
    ++line_;
  }
  return rest;
}

// The result is a view into s, empty when s holds nothing but separators.
std::string_view first_item(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_sep(static_cast<unsigned char>(s[i]))) ++i;
  std::size_t j = i;
  while (j < s.size() && !is_sep(static_cast<unsigned char>(s[j]))) ++j;
  return s.substr(i, j - i);
}

}  // namespace eqmap
