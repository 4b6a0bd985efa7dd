#pragma once
// eqmap-import's work: one variable of monthly means on a longitude-latitude grid in a NetCDF
// file becomes a subbox series file that eqmap reads as TS_DATA or SST_DATA.
//
// Each subbox value of a month is the mean of the cells that share area with the subbox and
// have a value that month, each weighted by the exact area shared (tools/import/overlap.h),
// times the cell's land (or ocean) fraction when a mask is given; summed in double in a fixed
// order and rounded to single precision once. A subbox whose weighted area with values falls
// below min_cover of its own area (ties within one part in 10^9 count as enough) is missing
// that month.
//
// The file written: a header (word 1 the count of the first record, word 3 = 6, word 4 the
// months from January of the first year to the last step, word 6 the first year, word 7 the
// missing value 9999, the title with title_distance in columns 33-36), then the 8000 subbox
// records in subbox order with the grid's own bounds (seriesio/serieswrite.h subbox_bounds, south
// edge first), dlnd = distance, the subbox number and its count of present values in the two
// integers the reader ignores, and the counts chained through mnext. A record's values start
// at January of the first year, as the reader places them, so months before the first step
// are written as missing, and a record ends at its last month with a value (no values at all:
// a record of none).
//
// Before anything is read the output is checked (common/outset.h): an output that is the
// NetCDF file or the mask file, or that exists and is not a regular file, or that cannot be
// made, is an output error. It is written under a temporary name beside it and renamed only
// when complete; a failed import leaves no file behind. Failures are Stops (common/stop.h):
// input errors for a file that cannot be read as needed, kRefused for a subbox mean equal to
// the missing value (the run could not tell it from a missing month), output errors for a
// failed write.

#include <cstddef>
#include <ostream>
#include <string>

#include "tools/import/caltime.h"

namespace eqmap {

struct ImportOptions {
  std::string in, out;          // the NetCDF file, the subbox series file to write
  std::string var;              // the variable; empty: the only one with three dimensions
  bool to_celsius = false;      // kelvin to degrees Celsius, by the variable's units
  std::string mask;             // a land-fraction file on the same grid, or empty
  bool mask_ocean = false;      // the mask selects the ocean (1 - fraction), else the land
  std::string mask_var;         // the fraction's variable; empty: the mask file's only one
  double min_cover = 0.5;       // least covered part of a subbox, 0 to 1
  float distance = 0;           // dlnd of every record
  int title_distance = 1200;    // title columns 33-36, -999 to 9999
  std::string title;            // title columns 1-32; empty: "VAR from FILE"
  // Room for the subbox-by-month table: the subboxes are done in groups of bands that fit it,
  // reading the file once per group (only the rows the group needs). One band always fits.
  std::size_t table_bytes = std::size_t{512} << 20;
  // Room for the chunks of a netCDF-4 file that the library keeps unpacked, so that a file
  // chunked along time has each chunk unpacked once per pass; when the chunks that a step
  // reaches into do not fit it, the steps are read in blocks of as many as a chunk holds along
  // time, as many as fit it.
  std::size_t read_bytes = std::size_t{256} << 20;
};

struct ImportSummary {
  std::string var, title;
  YearMonth first, last;        // months of the first and last time step
  int months = 0;               // header word 4
  int with_values = 0;          // records with at least one value
  long long values = 0;         // present values in all records
  int passes = 0;               // reads of the file (groups of bands)
};

// Does the import. progress: where to report each tenth of the reading done, or null.
ImportSummary import_series(const ImportOptions& o, std::ostream* progress);

// One line on what was written.
std::string summary_line(const ImportOptions& o, const ImportSummary& s);

}  // namespace eqmap
