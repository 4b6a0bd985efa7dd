/*
 * Writes the chosen maps as comma-separated text. The coordinate texts and the header are settled
 * before the first map is read; then one map at a time is read and written box by box, so memory
 * holds a single map however many are asked for. The record list must not be empty, since its
 * first entry supplies the unit for the header.
 */
#include "tools/view/csvout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/fixfmt.h"
#include "common/outfile.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "mapout/centres.h"

namespace eqmap::view {
void write_csv(const MapSet& ms, const std::vector<long>& records,
               const std::vector<std::string>& units, OutFile& of) {
  std::FILE* f = of.create(of.path(), true);
  auto fail = [&] { of.write_failed(errno); };
  const BGrid& g = ms.grid;
  // Every map repeats the same box centres, so their texts are made once here and copied into each
  // line.
  std::vector<std::string> lon(static_cast<std::size_t>(g.IMB)),
      lat(static_cast<std::size_t>(g.JMB));
  char b[24];
  for (int i = 1; i <= g.IMB; ++i)
    lon[static_cast<std::size_t>(i - 1)].assign(b, put_real(b, listing_lon(i, g.IMB, g.OFFIB)));
  for (int j = 1; j <= g.JMB; ++j)
    lat[static_cast<std::size_t>(j - 1)].assign(b, put_real(b, listing_lat(j, g.JMB, g.DIVJB)));

  // A single differing unit switches the whole file to the five-column form, so that every line
  // has the same number of fields.
  bool one_unit = true;
  for (long k : records)
    one_unit = one_unit && units[static_cast<std::size_t>(k - 1)] ==
                               units[static_cast<std::size_t>(records.front() - 1)];
  const std::string head =
      one_unit ? "record,lon,lat,value (" + units[static_cast<std::size_t>(records.front() - 1)] +
                     ")\n"
               : std::string("record,lon,lat,value,unit\n");
  if (std::fputs(head.c_str(), f) < 0) fail();
  MapRecord r;
  std::string line;
  for (long k : records) {
    ms.file.read(k, r);
    const std::string rec = std::to_string(k) + ",";
    const std::string tail =
        one_unit ? std::string("\n") : "," + units[static_cast<std::size_t>(k - 1)] + "\n";
    for (int j = 1; j <= g.JMB; ++j) {
      for (int i = 1; i <= g.IMB; ++i) {
        // Values lie row by row from row 1: with 72 columns, column 3 of row 2 is at 1 * 72 + 2 =
        // 74.
        const float v = r.values[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(g.IMB) +
                                 static_cast<std::size_t>(i - 1)];
        line = rec;
        line += lon[static_cast<std::size_t>(i - 1)];
        line += ',';
        line += lat[static_cast<std::size_t>(j - 1)];
        line += ',';
        // A missing box keeps its commas: record 3 at -177.5, 2.5 gives "3,-177.5,2.5," or, with
        // mixed units, "3,-177.5,2.5,,K".
        if (!missing(v, ms.bad)) line.append(b, put_real(b, v));
        line += tail;
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) fail();
      }
    }
  }
  of.finish();
}

}  // namespace eqmap::view
