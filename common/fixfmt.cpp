#include "common/fixfmt.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace eqmap {
namespace {

char* stars(char* p, int w) {
  std::memset(p, '*', static_cast<std::size_t>(w));
  return p + w;
}

// Right-justifies s[0..n) in a field of w; asterisks when it is longer.
char* right(char* p, const char* s, std::size_t n, int w) {
  if (n > static_cast<std::size_t>(w)) return stars(p, w);
  std::size_t pad = static_cast<std::size_t>(w) - n;
  std::memset(p, ' ', pad);
  if (n > 0) std::memcpy(p + pad, s, n);
  return p + w;
}

char* special(char* p, double v, int w) {
  if (std::isnan(v)) return right(p, "NaN", 3, w);
  if (v > 0) return w >= 8 ? right(p, "Infinity", 8, w) : right(p, "Inf", 3, w);
  return w >= 9 ? right(p, "-Infinity", 9, w) : right(p, "-Inf", 4, w);
}

// Drops the optional leading zero of "0.xx" / "-0.xx" when that alone makes s fit in w.
char* fit_leading_zero(char* p, char* s, std::size_t n, int w) {
  if (n == static_cast<std::size_t>(w) + 1) {
    if (n >= 2 && s[0] == '0' && s[1] == '.') return right(p, s + 1, n - 1, w);
    if (n >= 3 && s[0] == '-' && s[1] == '0' && s[2] == '.') {
      s[1] = '-';
      return right(p, s + 1, n - 1, w);
    }
  }
  return right(p, s, n, w);
}

}  // namespace

char* put_i(char* p, std::int64_t v, int w) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return right(p, buf, static_cast<std::size_t>(r.ptr - buf), w);
}

char* put_f(char* p, double v, int w, int d) {
  if (!std::isfinite(v)) return special(p, v, w);
  // A double needs at most 309 integer digits; keep the number of decimals bounded too.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, d);
  if (r.ec != std::errc()) return stars(p, w);
  std::size_t n = static_cast<std::size_t>(r.ptr - buf);
  if (d == 0) buf[n++] = '.';
  return fit_leading_zero(p, buf, n, w);
}

// The two digits of 0..99, for writing numbers two digits at a time.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

namespace {

// put_f_float for D digits after the point (0 to 4): the scale a constant, so that its divisions
// are multiplications.
template <int D>
char* put_f_float_d(char* p, float v, int w) {
  constexpr std::uint64_t kScale = D == 0 ? 1 : D == 1 ? 10 : D == 2 ? 100 : D == 3 ? 1000 : 10000;
  // |v| 10^d exactly: 24 bits of mantissa times at most 14 bits.
  const double x = std::fabs(static_cast<double>(v)) * static_cast<double>(kScale);
  if (x >= 1e15) return put_f(p, v, w, D);
  double q = std::floor(x);
  const double r = x - q;  // exact
  auto n = static_cast<std::uint64_t>(q);
  if (r > 0.5 || (r == 0.5 && (n & 1) != 0)) ++n;  // to nearest, ties to even
  std::uint64_t ip = n / kScale, fp = n % kScale;
  // The common case, a number that fits with its integer digits: written into the field from
  // its right end.
  int digits = 1;
  for (std::uint64_t t = ip; t >= 10; t /= 10) ++digits;
  const bool neg = std::signbit(v);
  const int len = static_cast<int>(neg) + digits + 1 + D;
  if (len <= w) {
    char* b = p + w;
    int k = 0;
    for (; k + 2 <= D; k += 2, fp /= 100) std::memcpy(b -= 2, kPairs + 2 * (fp % 100), 2);
    if (k < D) *--b = static_cast<char>('0' + fp % 10);
    *--b = '.';
    for (; ip >= 10; ip /= 100) std::memcpy(b -= 2, kPairs + 2 * (ip % 100), 2);
    if (digits % 2 == 1) *--b = static_cast<char>('0' + ip);  // the leading digit of an odd count
    if (neg) *--b = '-';
    std::memset(p, ' ', static_cast<std::size_t>(w - len));
    return p + w;
  }
  char buf[40];
  char* e = buf + sizeof buf;
  char* b = e;
  for (int k = 0; k < D; ++k) {
    *--b = static_cast<char>('0' + fp % 10);
    fp /= 10;
  }
  *--b = '.';
  do {
    *--b = static_cast<char>('0' + ip % 10);
    ip /= 10;
  } while (ip != 0);
  if (std::signbit(v)) *--b = '-';
  return fit_leading_zero(p, b, static_cast<std::size_t>(e - b), w);
}

}  // namespace

char* put_f_float(char* p, float v, int w, int d) {
  if (!std::isfinite(v)) return put_f(p, v, w, d);
  switch (d) {
    case 0: return put_f_float_d<0>(p, v, w);
    case 1: return put_f_float_d<1>(p, v, w);
    case 2: return put_f_float_d<2>(p, v, w);
    case 3: return put_f_float_d<3>(p, v, w);
    case 4: return put_f_float_d<4>(p, v, w);
    default: return put_f(p, v, w, d);
  }
}

char* put_e(char* p, double v, int w, int d) {
  if (!std::isfinite(v)) return special(p, v, w);
  char buf[96];
  std::size_t n = 0;
  bool neg = std::signbit(v);
  if (neg) buf[n++] = '-';
  buf[n++] = '0';
  buf[n++] = '.';
  int exp10 = 0;
  if (v == 0) {
    std::memset(buf + n, '0', static_cast<std::size_t>(d));
    n += static_cast<std::size_t>(d);
  } else {
    // d significant digits: "D.DDDDe+XX", then shift the point one place to the left.
    char sci[96];
    auto r =
        std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific, d - 1);
    const char* s = sci;
    const char* end = r.ptr;
    const char* e =
        static_cast<const char*>(std::memchr(s, 'e', static_cast<std::size_t>(end - s)));
    for (const char* q = s; q < e; ++q)
      if (*q != '.') buf[n++] = *q;
    std::from_chars(e + 1 + (e[1] == '+'), end, exp10);
    exp10 += 1;
  }
  int ae = exp10 < 0 ? -exp10 : exp10;
  if (ae > 999) return stars(p, w);
  if (ae <= 99) buf[n++] = 'E';
  buf[n++] = exp10 < 0 ? '-' : '+';
  if (ae > 99) buf[n++] = static_cast<char>('0' + ae / 100);
  buf[n++] = static_cast<char>('0' + ae / 10 % 10);
  buf[n++] = static_cast<char>('0' + ae % 10);
  return fit_leading_zero(p, buf, n, w);
}

char* put_a(char* p, std::string_view s, int w) {
  if (s.size() >= static_cast<std::size_t>(w)) {
    std::memcpy(p, s.data(), static_cast<std::size_t>(w));
    return p + w;
  }
  return right(p, s.data(), s.size(), w);
}

char* put_real(char* p, float v) {
  if (std::isnan(v)) {
    std::memcpy(p, "NaN", 3);
    return p + 3;
  }
  if (std::isinf(v)) {
    const char* s = v > 0 ? "Infinity" : "-Infinity";
    std::size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    return p + n;
  }
  return std::to_chars(p, p + 16, v).ptr;
}

void FreeLine::item(const char* s, std::size_t n) {
  if (len_ > 0 && n > 0 && buf_[len_ - 1] != ' ' && s[0] != ' ' && len_ < sizeof buf_)
    buf_[len_++] = ' ';
  if (n > sizeof buf_ - len_) n = sizeof buf_ - len_;
  if (n > 0) std::memcpy(buf_ + len_, s, n);
  len_ += n;
}

FreeLine& FreeLine::add(std::string_view s) {
  item(s.data(), s.size());
  return *this;
}

FreeLine& FreeLine::add(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  item(buf, static_cast<std::size_t>(r.ptr - buf));
  return *this;
}

FreeLine& FreeLine::add(float v) {
  char buf[24];
  char* e = put_real(buf, v);
  item(buf, static_cast<std::size_t>(e - buf));
  return *this;
}

}  // namespace eqmap
