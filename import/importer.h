#pragma once
// The importer's work (eqmap/import.h states it): the field source's values of each step
// averaged onto the subboxes of a group of bands, into a table of subbox by month, and the
// table's rows handed on as the series' records. import_field and import_field_to_file are
// this with the records kept in memory or written to a file; import_series is what
// eqmap-import calls.

#include "eqmap/import.h"

namespace eqmap {

// Takes the series' records as they are made: first the header (once the first record's count
// is known), then the 8000 records in subbox order, each but the last with the count of the
// record after it.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void header(const SeriesHeader& h) = 0;
  virtual void record(const SubboxSeries& r, std::int32_t mnext) = 0;
};

// Makes the series of field and hands it to out.
ImportSummary import_records(FieldSource& field, const ImportOptions& o, RecordSink& out,
                             std::ostream* progress);

}  // namespace eqmap
