#pragma once
// The importer as a library: a gridded field of monthly means becomes a subbox series, which
// the map job reads as its land or ocean file (eqmap/inputs.h takes it in memory).
//
// Each subbox value of a month is the mean of the cells that share area with the subbox and
// have a value that month, each weighted by the exact area shared on the sphere (the overlap of
// their longitudes times the overlap of the sines of their latitudes), times the cell's factor
// (a land or ocean fraction) when the source gives one; summed in double in a fixed
// geographic order (rows from south to north, cells from the date line eastward, whatever the
// source's order) and rounded to single precision once. A subbox whose weighted area with
// values falls below min_cover of its own area (ties within one part in 10^9 count as enough)
// is missing that month.
//
// The series made: a header (word 1 the count of the first record, word 3 = 6, word 4 the
// months from January of the first year to the last step, word 6 the first year, word 7 the
// missing value 9999, the title with title_distance in columns 33-36), then the 8000 subbox
// records in subbox order with the grid's own bounds (south edge first), dlnd = distance, the
// subbox number and its count of present values in the two integers the job does not read. A
// record's values start at January of the first year, so months before the first step are
// missing, and a record ends at its last month with a value.
//
// Failures are Errors (eqmap/error.h): kInputError for a source that cannot be read as needed
// or of which no subbox gets a value in any month (the maps of such a series hold nothing),
// kRefused for a subbox mean equal to the missing value (the job could not tell it from a
// missing month) or beyond single precision, kOutputError for a file that cannot be written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "eqmap/series.h"

namespace eqmap {

struct YearMonth {
  int year = 0, month = 0;  // month 1..12
};

// The cells of a grid along one axis, in degrees: cell k spans lo[k] .. hi[k] (lo < hi), in
// the source's own order. Longitudes may lie anywhere (they are taken modulo 360); the cells
// of one axis do not overlap.
struct CellEdges {
  std::vector<double> lo, hi;
  std::size_t size() const { return lo.size(); }
};

// A gridded field of consecutive monthly means on a longitude-latitude grid: what the importer
// averages. A new kind of input (another file format, data held by a program) is one new
// class.
class FieldSource {
 public:
  virtual ~FieldSource() = default;
  // What messages name it by: "in.nc: variable tas".
  virtual std::string where() const = 0;
  // Where it is read from, for the progress lines and the default title: "in.nc".
  virtual std::string origin() const = 0;
  // The field's name: "tas".
  virtual std::string name() const = 0;
  virtual const CellEdges& lat() const = 0;  // the rows
  virtual const CellEdges& lon() const = 0;  // the columns
  virtual YearMonth first() const = 0;       // the month of step 0, year 1 to 9999
  virtual std::size_t steps() const = 0;     // the months, consecutive, from first()
  // Per cell j·nlon + i (row j, column i): the factor of its shares, 0 to 1; empty: 1 each.
  virtual const std::vector<double>& factor() const = 0;
  // Rows j0..j1 of every step are read next, step by step from 0 (the subboxes of a group of
  // bands need no others), so that the source may read ahead or keep what it unpacks.
  virtual void rows(std::size_t j0, std::size_t j1) = 0;
  // Whether rows j0..j1 read so cost no more than their share of the source: a source that
  // unpacks blocks of many steps (a file chunked along time) says whether the blocks those rows
  // reach into fit the room it keeps them in. The importer reads the bands in groups whose rows
  // fit, so that each block is unpacked about once. By default every group of rows fits.
  virtual bool rows_fit(std::size_t j0, std::size_t j1) const {
    (void)j0;
    (void)j1;
    return true;
  }
  // Step t over the rows of the last rows() call: out[r·nlon + i] for row j0 + r, column i, the
  // datum or NaN where the field has no value.
  virtual void step(std::size_t t, double* out) = 0;
};

// What the importer is asked: the NetCDF field's options (in, var, to_celsius, mask,
// mask_ocean, mask_var, read_bytes; NetcdfField below) and the series' (min_cover, distance,
// title_distance, title, table_bytes; import_field below), and the file to write (out).
struct ImportOptions {
  std::string in, out;        // the NetCDF file, the subbox series file to write
  std::string var;            // the variable; empty: the only one with three dimensions
  bool to_celsius = false;    // kelvin to degrees Celsius, by the variable's units
  std::string mask;           // a land-fraction file on the same grid, or empty
  bool mask_ocean = false;    // the mask selects the ocean (1 - fraction), else the land
  std::string mask_var;       // the fraction's variable; empty: the mask file's only one
  double min_cover = 0.5;     // least covered part of a subbox, 0 to 1
  float distance = 0;         // dlnd of every record
  int title_distance = 1200;  // title columns 33-36, -999 to 9999
  std::string title;          // title columns 1-32; empty: "NAME from ORIGIN"
  // Room for the subbox-by-month table: the subboxes are done in groups of bands that fit it,
  // reading the source once per group (only the rows the group needs). One band always fits.
  std::size_t table_bytes = std::size_t{512} << 20;
  // Room for the chunks of a netCDF-4 file that the library keeps unpacked, so that a file
  // chunked along time has each chunk unpacked about once: the bands are read in groups whose
  // rows reach into chunks that fit it, and the room is at least what the chunks that two rows
  // of cells reach into take (a chunk is unpacked whole for any of its rows, so one that holds
  // every row must be kept whole). Where the chunks of a group's rows do not fit even so, the
  // steps are read in blocks of as many as a chunk holds along time, as many as fit the room.
  std::size_t read_bytes = std::size_t{256} << 20;
};

struct ImportSummary {
  std::string var, title;
  YearMonth first, last;  // months of the first and last time step
  int months = 0;         // header word 4
  int with_values = 0;    // records with at least one value
  long long values = 0;   // present values in all records
  int passes = 0;         // reads of the source (groups of bands)
};

// A variable of monthly means in a NetCDF file (classic, 64-bit offset or netCDF-4): its time
// axis (the standard, gregorian, proleptic_gregorian, julian, noleap, 365_day, all_leap,
// 366_day and 360_day calendars; days, hours, minutes, seconds or months since a date), its
// cells' edges (from bounds variables, else halfway between the centres; the latitudes and
// longitudes its coordinates attribute names along its dimensions come first, and 2-D ones, a
// curvilinear grid, are refused), its missing values (_FillValue, missing_value, each in the
// variable's type; NaN; outside valid_range), scale_factor and add_offset, and with
// a mask file the land (or ocean) fraction of every cell as its factor. The grid must be of
// true latitudes and longitudes, its cells neither overlapping nor repeated. The file is
// checked and its axes read when the source is made: Errors name the file and what is at fault.
class NetcdfField final : public FieldSource {
 public:
  explicit NetcdfField(const ImportOptions& o);
  ~NetcdfField() override;

  std::string where() const override;
  std::string origin() const override;
  std::string name() const override;
  const CellEdges& lat() const override;
  const CellEdges& lon() const override;
  YearMonth first() const override;
  std::size_t steps() const override;
  const std::vector<double>& factor() const override;
  void rows(std::size_t j0, std::size_t j1) override;
  bool rows_fit(std::size_t j0, std::size_t j1) const override;
  void step(std::size_t t, double* out) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The series of field, in memory (o: its series options). progress: where to report each
// tenth of the reading done ("eqmap-import: 40% of in.nc read"), or null. summary: filled when
// given.
Series import_field(FieldSource& field, const ImportOptions& o, ImportSummary* summary = nullptr,
                    std::ostream* progress = nullptr);

// The series of field written to the file path, record by record, under a temporary name
// beside it that replaces an earlier file only when the file is complete.
ImportSummary import_field_to_file(FieldSource& field, const ImportOptions& o,
                                   const std::string& path, std::ostream* progress = nullptr);

// What eqmap-import does: first the output o.out is checked (it may be neither the NetCDF file
// nor the mask file, nor exist as anything but a regular file, and its folder must be there),
// then the NetCDF field of o is written to o.out.
ImportSummary import_series(const ImportOptions& o, std::ostream* progress);

// One line on what was written.
std::string summary_line(const ImportOptions& o, const ImportSummary& s);

}  // namespace eqmap
