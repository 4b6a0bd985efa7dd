/*
 * Decodes the records of a series file. Each record holds the value count of the next one,
 * beginning with the header's first word, so records must be read in order with the caller
 * carrying the count along. sread_record checks the count and locates the fields; sread adds the
 * copying of the values.
 */
#include "seriesio/sread.h"

#include <cstring>
#include <string>

#include "common/stop.h"

namespace eqmap {

void read_header(RecReader& f, HeaderRecord& h) {
  auto b = f.read(112, "header record");
  for (int k = 0; k < 8; ++k) h.info[static_cast<std::size_t>(k)] = get_i32(b.data() + 4 * k);
  // No terminating zero is added: use h.title with its length of 80.
  std::memcpy(h.title, b.data() + 32, 80);
  if (h.info[0] < 0)
    input_error(f.name() + ": record 1 (header): negative count " + std::to_string(h.info[0]) +
                " of values for the first subbox record");
}

SubboxRecord sread_record(RecReader& f, std::int32_t n, std::int32_t span) {
  // Must come before the read: a negative n cast to size_t would ask for a huge length.
  if (n < 0 || n > span) {
    // The record is not read yet, hence + 1; the header is record 1, so record 2 is subbox 1.
    long rec = f.record() + 1;
    input_error(f.name() + ": record " + std::to_string(rec) + " (subbox " +
                std::to_string(rec - 1) + "): count " + std::to_string(n) +
                (n < 0 ? " of values is negative"
                       : " of values exceeds the " + std::to_string(span) +
                             " months the header says the file spans") +
                " (announced by the record before)");
  }
  auto b = f.read(32 + 4 * static_cast<std::size_t>(n), "subbox record");
  const unsigned char* p = b.data();
  SubboxRecord r;
  r.mnext = get_i32(p);
  r.lat1 = get_i32(p + 4);
  r.lat2 = get_i32(p + 8);
  r.lon1 = get_i32(p + 12);
  r.lon2 = get_i32(p + 16);
  // Bytes 20 to 27 hold the two dropped integers.
  r.rsub = get_f32(p + 28);
  r.n = n;
  r.series = p + 32;
  return r;
}

void sread(RecReader& f, std::span<float> tser, std::int32_t n, std::int32_t span,
           std::int32_t& lat1, std::int32_t& lat2, std::int32_t& lon1, std::int32_t& lon2,
           float& rsub, std::int32_t& mnext) {
  // Outputs are set only after this succeeds, and n is a copy, so a caller may pass one variable
  // as both n and mnext.
  const SubboxRecord r = sread_record(f, n, span);
  mnext = r.mnext;
  lat1 = r.lat1;
  lat2 = r.lat2;
  lon1 = r.lon1;
  lon2 = r.lon2;
  rsub = r.rsub;
  r.values(1, n, tser.data());
}

}  // namespace eqmap
