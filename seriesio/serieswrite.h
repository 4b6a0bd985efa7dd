#pragma once
// Writing subbox series files: a header record of 8 integers and an 80-character title, then
// one record per subbox of mnext, the four bounds, two further integers, the real dlnd and the
// monthly values, in the record framing of common/recfile.h: the layout seriesio/sread.h reads.
// Used by the sample-data tool, the NetCDF importer and tests that need small input files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/recfile.h"
#include "eqmap/series.h"

namespace eqmap {

// A header with word 1 = first_count, word 3 = 6 (monthly means), word 4 = nmonths,
// word 6 = first_year, word 7 = bad; words 2, 5 and 8 are 0. Title: text cut or blank-padded
// to columns 1-32, rtitle right-justified in columns 33-36, " km" from column 37, blanks to 80.
// Throws std::invalid_argument when rtitle does not fit four columns (-999..9999).
SeriesHeader make_header(int first_year, int nmonths, int bad, int rtitle, std::string_view text,
                         int first_count);

// The 80 title bytes of a header: its title blank-padded or cut to 80 characters.
std::string title80(const SeriesHeader& h);

// Writes a series file record by record. The caller gives every subbox record together with
// the mnext it is to carry, so a generator can hold back one record until it knows the length
// of the next. Failures are output errors of RecWriter (a Stop).
class SeriesWriter {
 public:
  explicit SeriesWriter(std::string name) : w_(std::move(name)) {}
  void create(const std::string& path) { w_.create(path); }
  // Under a temporary name beside path, put in place by close() (see RecWriter::create_temp):
  // a writer that goes without close() leaves no file and an earlier one whole.
  void create_temp(const std::string& path) { w_.create_temp(path); }
  // The header record: 112 bytes, the 8 words then the 80 title bytes.
  void write_header(const SeriesHeader& h);
  // One subbox record: 32 + 4 n + extra_bytes data bytes.
  void write_record(const SubboxSeries& r, std::int32_t mnext);
  void close() { w_.close(); }

 private:
  RecWriter w_;
  std::vector<unsigned char> zeros_;
};

// Writes the header record and one record per subbox; the mnext of record k is the number of
// values of record k + 1, and last_mnext for the last one. The header is written as given
// (its word 1 is not derived from the records).
void write_series_file(const std::string& path, const SeriesHeader& h,
                       const std::vector<SubboxSeries>& recs, std::int32_t last_mnext = 0);

// The bounds of the 8000 subboxes in subbox order: band edges from SubboxGrid::lats(), columns
// of 900 div c hundredths of a degree from -18000 eastward. north_first: lat1 is the band's
// north edge and lat2 its south edge; otherwise lat1 is the south edge. lon1 < lon2 always.
struct Bounds {
  std::int32_t lat1, lat2, lon1, lon2;
};
std::vector<Bounds> subbox_bounds(bool north_first = false);

}  // namespace eqmap
