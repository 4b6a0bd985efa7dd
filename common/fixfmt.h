#pragma once
// Fixed-width fields for the formatted lines (task echo, grid listing, titles, the regridding's
// argument report), and free-form lines for the reports.
//
// Each put_* writes exactly w characters at p and returns p + w. A number too wide for its
// field fills the field with asterisks. F and E fields round the exact binary value of the
// number to the nearest decimal, ties to even. A not-a-number or an infinity fills its field
// right-justified as "NaN", "Infinity" or "-Infinity", shortened to "Inf" / "-Inf" where the
// field is narrower than the long form, and asterisks where even that does not fit.
// REQUIRES: 1 <= w <= 64, 0 <= d <= 40 (d >= 1 for E).

#include <cstdint>
#include <string_view>

namespace eqmap {

// Iw: the integer right-justified, blank-filled.
char* put_i(char* p, std::int64_t v, int w);
// Fw.d: fixed point with d decimals ("0.50", "-12.25"); the leading zero is dropped when only
// that makes the number fit (F3.2 of 0.5 is ".50"). d = 0 keeps the decimal point ("3.").
char* put_f(char* p, double v, int w, int d);
// Fw.d of a single-precision value, the same characters as put_f(p, v, w, d), formed with
// integer arithmetic where that is exact (d <= 4: a float times 10^d is exact in double) and by
// put_f otherwise. For the listings, which write hundreds of thousands of such fields.
char* put_f_float(char* p, float v, int w, int d);
// Ew.d: "0.50000000E+00": a mantissa from 0.1 to 1 with d digits, then E and a signed two-digit
// exponent (three digits without the E beyond 99).
char* put_e(char* p, double v, int w, int d);
// Aw: the first w characters of s, or s right-justified when it is shorter.
char* put_a(char* p, std::string_view s, int w);

// Shortest decimal form that reads back as the same single-precision value ("0.3999939",
// "250", "1e+20"); "NaN", "Infinity", "-Infinity" for the special values. Returns the end.
// REQUIRES: room for 16 characters at p.
char* put_real(char* p, float v);

// A free-form report line: items in order, one blank between two items, none added where an
// item already begins or ends with a blank. Integers in decimal, reals by put_real. Holds its
// text in place (no allocation); text beyond its capacity is dropped.
class FreeLine {
 public:
  FreeLine& add(std::string_view s);
  FreeLine& add(const char* s) { return add(std::string_view(s)); }
  FreeLine& add(std::int64_t v);
  FreeLine& add(int v) { return add(static_cast<std::int64_t>(v)); }
  FreeLine& add(float v);
  // The line without its line end.
  std::string_view view() const { return std::string_view(buf_, len_); }

 private:
  void item(const char* s, std::size_t n);
  char buf_[512];
  std::size_t len_ = 0;
};

}  // namespace eqmap
