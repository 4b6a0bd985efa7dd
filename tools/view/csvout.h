#pragma once
// The maps as comma-separated text: a header line "record,lon,lat,value (UNITS)", then one line
// per box of each map written, rows south to north and columns west to east within a row. lon
// and lat are the box centres the listings give (grid/bgrid.h); value is the map's value in its
// shortest exact form, empty for a missing box ("NaN" for a not-a-number). When the maps
// written have different units (a broken trend's slopes among changes), the header is
// "record,lon,lat,value,unit" and every line ends with its map's unit.

#include <string>
#include <vector>

#include "common/outfile.h"
#include "tools/view/mapset.h"

namespace eqmap::view {

// Writes the records (numbers from 1) of ms to out, under a temporary name beside out.path(),
// and finishes it; out's owner puts it in place (common/outset.h). An output error names the
// file. units: the unit of each record of ms (record k at k - 1).
void write_csv(const MapSet& ms, const std::vector<long>& records,
               const std::vector<std::string>& units, OutFile& out);

}  // namespace eqmap::view
