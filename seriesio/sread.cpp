#include "seriesio/sread.h"

#include <cstring>
#include <string>

#include "common/stop.h"

namespace eqmap {

void read_header(RecReader& f, HeaderRecord& h) {
  auto b = f.read(112, "header record");
  for (int k = 0; k < 8; ++k) h.info[static_cast<std::size_t>(k)] = get_i32(b.data() + 4 * k);
  std::memcpy(h.title, b.data() + 32, 80);
  if (h.info[0] < 0)
    input_error(f.name() + ": record 1 (header): negative count " + std::to_string(h.info[0]) +
                " of values for the first subbox record");
}

void sread(RecReader& f, std::span<float> tser, std::int32_t n, std::int32_t span,
           std::int32_t& lat1, std::int32_t& lat2, std::int32_t& lon1, std::int32_t& lon2,
           float& rsub, std::int32_t& mnext) {
  if (n < 0 || n > span) {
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
  mnext = get_i32(p);
  lat1 = get_i32(p + 4);
  lat2 = get_i32(p + 8);
  lon1 = get_i32(p + 12);
  lon2 = get_i32(p + 16);
  rsub = get_f32(p + 28);
  get_f32s(p + 32, static_cast<std::size_t>(n), tser.data());
}

}  // namespace eqmap
