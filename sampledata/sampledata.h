#pragma once
// Sample land and ocean series files (TS_DATA, SST_DATA) that look like real gridded monthly
// records: 8000 subbox records each, in subbox order.
//
// Land file: a series on every subbox whose centre lies within rtitle km of a land cell (with
// the default 1200 km that is every subbox holding land by the mask, and more; a negative
// rtitle leaves the file without data); dlnd is the great-circle distance in km from the
// subbox centre to the centre of the nearest land cell (0 when the centre's own cell is
// land). Beyond rtitle km dlnd stays that true distance (always more than rtitle), so the
// value never collides with the missing value and the ocean takes over there; those records
// hold no present values, even where the subbox holds some land. Values are monthly surface air
// temperatures in degrees C. Ocean file: a series on every subbox that is not all land (by the mask
// cells whose centres lie in it), sea surface temperatures in degrees C, never below -1.8, missing
// where the climatological sea surface would be frozen. Its records carry the land file's bounds
// and dlnd. Both: a seasonal cycle, anomalies and noise that grow toward the poles and over land, a
// trend flat to 1910, rising to 1940, pausing to 1975 and climbing faster afterwards (stronger
// in the Arctic, weaker over the Southern Ocean), and gaps as in real records: few land
// series before 1900, Antarctic land series only from 1957, sparse early ocean sampling.
// Values are rounded to hundredths; one that would equal the missing value is moved up by
// 0.01. The two ignored integers of a record hold the subbox number and the count of present
// values. Header: as make_header (seriesio/serieswrite.h), land title with rtitle in columns 33-36.
//
// The bytes depend on the options alone: a splitmix64 generator, no library distributions,
// and own series for sine, cosine and arcsine (common/detmath.h).

#include <cstdint>
#include <string>

#include "common/vocab.h"
#include "landmask/landmask.h"

namespace eqmap {

struct SampleOptions {
  int land_y1 = 1880, land_y2 = 2025;    // land file spans January of y1 to December of y2
  int ocean_y1 = 1854, ocean_y2 = 2025;  // ocean file likewise
  int bad = kDefaultMissing;             // missing value, header word 7
  int rtitle = 1200;                     // km; title columns 33-36 of the land file
  std::uint64_t seed = 1;
  bool north_first = false;  // lat1 is the north edge of the subbox (else the south edge)
  bool trim = false;         // a record's count ends at its last present month (0 when none)
  bool small = false;        // series only on every 100th subbox (numbers 50, 150, ...), for tests
};

// Checks the options; returns an empty string when they are usable, else what is wrong.
std::string check_options(const SampleOptions& o);

struct FileSummary {
  std::string path;
  int first_year = 0, last_year = 0;
  int series = 0;         // records with at least one present value
  long long present = 0;  // present values in all records
  long long bytes = 0;    // size of the file
};

struct SampleSummary {
  FileSummary land, ocean;
};

// Writes dir/TS_DATA and dir/SST_DATA. REQUIRES check_options(o) empty; dir an existing
// directory. A failed write is an output error (Stop, common/stop.h).
SampleSummary write_sample_data(const std::string& dir, const SampleOptions& o,
                                const LandMask& mask);

// One line describing what was written.
std::string summary_line(const SampleSummary& s);

}  // namespace eqmap
