#pragma once
// The maps as a CF-1.8 NetCDF file.
//
// Coordinates: lat(lat) and lon(lon), in degrees north and east, with lat_bnds(lat, bnds) and
// lon_bnds(lon, bnds) holding every row's and column's true edges (grid/bgrid.h: the polar
// rows keep their own heights, and the column edges are not wrapped, so the bounds of
// neighbours are equal and together span -90 to 90 and 360 degrees). The coordinate values are
// the box centres of the grid listing: the true centre of every column and interior row, and
// for a polar row the centre of a row of the interior height, clipped to the pole, which lies
// inside the polar row (on its pole edge when clipped).
//
// The maps, IM x JM single-precision values with the missing value as _FillValue and units
// from the caller:
//   without settings: map(record, lat, lon), record(record) = 1, 2, ... and the titles in
//     title(record, nchar);
//   series mode: anomaly(time, lat, lon), a CF time (days since January 1 of the first map's
//     first year, proleptic Gregorian calendar) at the middle of each map's period, time_bnds
//     from the first day of the period to the first day after it, and the titles in
//     title(time, nchar);
//   otherwise one variable per map, named after its statistic and record number (anomaly_1,
//     trend_2, stdev_3, broken_trend_4, broken_trend_5 for the second map of that broken
//     trend), its title as long_name and its period and years as attributes (for an anomaly
//     also its base years and base_start, the year and month its first base period begins).
// Global attributes: Conventions = "CF-1.8", title, history and source.

#include <string>

#include "common/outfile.h"
#include "tools/view/mapset.h"

namespace eqmap::view {

struct NcText {
  std::string units = "K";
  std::string history;  // the command line
  std::string source;   // what made the maps
};

// Writes every map of ms to out, under a temporary name beside out.path(), and finishes it;
// out's owner puts it in place (common/outset.h). An output error names the file.
void write_netcdf(const MapSet& ms, OutFile& out, const NcText& text);

// Days from 1 January 1970 to the first day of month index m (12·year + month - 1), proleptic
// Gregorian calendar.
long long days_from_epoch(long long m);

}  // namespace eqmap::view
