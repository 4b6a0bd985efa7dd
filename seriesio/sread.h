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

// The fields of one subbox record, its values still in the record's bytes: value k (k = 1..n)
// is value(k). Valid until the next read of the file.
struct SubboxRecord {
  std::int32_t mnext = 0, lat1 = 0, lat2 = 0, lon1 = 0, lon2 = 0;
  float rsub = 0;
  std::int32_t n = 0;
  const unsigned char* series = nullptr;  // 4 n bytes, little-endian reals
  float value(std::int32_t k) const {
    return get_f32(series + 4 * static_cast<std::size_t>(k - 1));
  }
  // Values k0 .. k0 + count - 1 into out[0..count). REQUIRES: 1 <= k0, k0 + count - 1 <= n.
  void values(std::int32_t k0, std::int32_t count, float* out) const {
    get_f32s(series + 4 * static_cast<std::size_t>(k0 - 1), static_cast<std::size_t>(count), out);
  }
};

// Reads the next subbox record of f as sread does, with the same checks and messages, and
// hands it over unconverted, so that a caller converts only the values it needs. The map job's
// pass reads with this (job/pass.cpp). sread below is the whole-record form on top of it (the
// same checks, the values converted), which the tests of this folder and the fuzz target drive.
SubboxRecord sread_record(RecReader& f, std::int32_t n, std::int32_t span);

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
