#pragma once
// Reading the land and ocean series files: a header record, then one record per subbox.
//
// Header record (112 data bytes read): eight integers info(1..8), then an 80-character title.
// info(1) = number of values in the first subbox record, info(3) = 6 for monthly means,
// info(4) = months spanned from January of info(6), the first year; info(7) = missing value.
//
// Subbox record (32 + 4 n data bytes read): mnext (values in the following record), lat1, lat2,
// lon1, lon2 (hundredths of a degree), two integers that are dropped, rsub, then n reals.

#include <array>
#include <cstdint>
#include <span>

#include "common/recfile.h"

namespace eqmap {

struct HeaderRecord {
  std::array<std::int32_t, 8> info{};  // info[0] is word 1
  char title[80];
};

// Reads the header record; an input error naming the file when it is missing or short, or
// when info(1), the count of the first subbox record, is negative.
void read_header(RecReader& f, HeaderRecord& h);

// sread: reads the next subbox record of f. n, the count of this record, is taken at entry;
// value k (k = 1..n) goes to tser[k - 1]; elements of tser beyond n are untouched. Bytes of the
// record beyond its n values are skipped. One read of the record's bytes; no allocation once
// f has room for 32 + 4 n bytes (RecReader::reserve).
// Input errors naming the file and the record: a record shorter than 32 + 4 n bytes, an end of
// file, and a negative n or one above span, the months the file's header says it spans.
// REQUIRES: tser.size() >= n when 0 <= n <= span.
void sread(RecReader& f, std::span<float> tser, std::int32_t n, std::int32_t span,
           std::int32_t& lat1, std::int32_t& lat2, std::int32_t& lon1, std::int32_t& lon2,
           float& rsub, std::int32_t& mnext);

}  // namespace eqmap
