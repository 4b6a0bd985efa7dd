#pragma once
// A subbox series file as values: the layout of the land file (TS_DATA) and the ocean file
// (SST_DATA), for inputs given in memory (eqmap/inputs.h) and the importer's series
// (eqmap/import.h). docs/FORMATS.md has the bytes.
//
// Header record: eight integers info(1..8), then an 80-character title. info(1): the number of
// values of the first subbox record; info(3) = 6 for monthly means; info(4): the months the
// file spans from January of info(6), its first year; info(7): the missing value. Columns 33-36
// of the title hold the land series' reach in km (the land file's). Then one record per subbox,
// 8000 in all: the number of values of the next record (mnext), the subbox's bounds in
// hundredths of a degree, two integers the job does not read, its distance dlnd, and its
// monthly values from January of the first year on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eqmap {

struct SeriesHeader {
  std::array<std::int32_t, 8> info{};  // words 1..8 at info[0..7]
  std::string title;                   // blank-padded or cut to 80 characters when written
};

struct SubboxSeries {
  std::int32_t lat1 = 0, lat2 = 0, lon1 = 0, lon2 = 0;  // hundredths of a degree
  float dlnd = 0;
  std::vector<float> values;          // the record's monthly values; their count is its n
  std::int32_t word6 = 0, word7 = 0;  // the two integers after the bounds
  std::size_t extra_bytes = 0;        // zero bytes after the values (the reader skips them)
};

// A whole file: its header as given (word 1 is not derived from the records), its records in
// order, each carrying the count of the next as its mnext, and last_mnext for the last one.
struct Series {
  SeriesHeader header;
  std::vector<SubboxSeries> records;
  std::int32_t last_mnext = 0;
};

// The bytes of the file, framed as the reader reads them (every record between two 4-byte
// little-endian counts of its bytes; integers and reals little-endian).
std::string series_bytes(const Series& s);

}  // namespace eqmap
