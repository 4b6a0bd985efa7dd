#include "serve/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <new>

namespace eqmap::serve {

std::string gzip(std::string_view bytes) {
  z_stream z{};
  // Level 1: most of what a listing gains, in a fraction of the time of the higher levels;
  // 16 + 15: a gzip header and trailer around a window of 32 KiB.
  if (deflateInit2(&z, 1, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  // zlib counts in uInt: feed and take at most 1 GiB a call.
  constexpr std::size_t kStep = std::size_t{1} << 30;
  std::size_t in_left = bytes.size();
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const std::size_t in = std::min(in_left, kStep);
    z.avail_in = static_cast<uInt>(in);
    const std::size_t done =
        static_cast<std::size_t>(reinterpret_cast<char*>(z.next_out) - out.data());
    z.avail_out = static_cast<uInt>(std::min(out.size() - done, kStep));
    rc = deflate(&z, in == in_left ? Z_FINISH : Z_NO_FLUSH);
    in_left -= in - z.avail_in;
    if (rc == Z_STREAM_ERROR || (rc == Z_BUF_ERROR && z.avail_out != 0)) {
      deflateEnd(&z);
      throw std::bad_alloc();
    }
  }
  out.resize(static_cast<std::size_t>(reinterpret_cast<char*>(z.next_out) - out.data()));
  deflateEnd(&z);
  return out;
}

bool accepts_gzip(std::string_view v) {
  // A list of codings, each with optional parameters: "gzip, deflate;q=0.5, *;q=0".
  bool named = false, star = false, gz = false;
  double star_q = 0;
  while (!v.empty()) {
    std::size_t comma = v.find(',');
    std::string_view item = v.substr(0, comma);
    v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
    std::size_t semi = item.find(';');
    std::string_view name = item.substr(0, semi);
    auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    name = trim(name);
    double q = 1;
    if (semi != std::string_view::npos) {
      std::string_view p = trim(item.substr(semi + 1));
      if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
        p.remove_prefix(2);
        // q is 0 or 1 with up to three decimals: only whether it is 0 matters here.
        q = 0;
        for (char c : p)
          if (c >= '1' && c <= '9') q = 1;
      }
    }
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "gzip" || lower == "x-gzip") {
      named = true;
      gz = q > 0;
    } else if (lower == "*") {
      star = true;
      star_q = q;
    }
  }
  return named ? gz : star && star_q > 0;
}

}  // namespace eqmap::serve
