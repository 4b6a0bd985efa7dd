#pragma once
// The maps as a CF-1.8 NetCDF file.
//
// Coordinates: lat(lat) and lon(lon), in degrees north and east, with lat_bnds(lat, bnds) and
// lon_bnds(lon, bnds) holding every row's and column's true edges (grid/bgrid.h: the polar
// rows keep their own heights, and the column edges are not wrapped, so the bounds of
// neighbours are equal and together span -90 to 90 and 360 degrees). The coordinate values are
// the box centres of the grid listing: the true centre of every column and interior row, and
// for a polar row the centre of a row of the interior height, clipped to the pole, which lies
// inside the polar row (on its pole edge when clipped). The grid mapping crs is
// latitude_longitude on the WGS 84 ellipsoid, with its well-known text in crs_wkt.
//
// The maps, IM x JM single-precision values with the missing value as _FillValue:
//   without settings: map(record, lat, lon), record(record) = 1, 2, ...;
//   with settings: the maps in stacks, one variable each. A stack holds maps of one statistic,
//     unit, cell_methods, period length and step, base years (anomaly), percentage of periods
//     required (trend, standard deviation, broken trend) and break year (broken trend), in the
//     order of the map file, each later in time than the one before; a map that fits no stack
//     so far starts one. So all that a stack's attributes say is true of every map in it, and
//     what differs from map to map, its period and years, is its time coordinate. Stack k has
//     its time dimension and coordinate time (the first stack), time_2, time_3, ... (the
//     others), days since January 1 of its first map's first year (proleptic Gregorian
//     calendar), at the middle of each map's span, with bounds time_bnds (time_2_bnds, ...)
//     from the first day of the map's first period to the first day after its last. A
//     climatological stack (an anomaly of several years, a standard deviation of a period
//     stepped by years: one period within each year, then a statistic over the years) has
//     climatology bounds climatology_bnds (climatology_2_bnds, ...) instead, the same span,
//     with cell_methods "time: mean within years time: ... over years". The variables are
//     named after their statistic: anomaly, trend, stdev, broken_trend, with _1, _2, ... when
//     a statistic has several stacks.
// Attributes of the maps: long_name (the readable title of tools/view/describe.h; of a stack
// of several maps, the parts they share; or --long-name), standard_name (--standard-name),
// units (by statistic, tools/view/describe.h), _FillValue, cell_methods (area: mean, after the
// time methods CF names: time: mean, time: standard_deviation; CF names none for a trend, whose
// comment says what it is), grid_mapping, comment (what the numbers are), record_title (the
// 80-character title of each record, as it is, one per line in the stack's order), records
// (their numbers in the map file), months_per_period and, when the stack's maps share them,
// period and period_code; an anomaly's base years (base_first_year, base_last_year: each map's
// base periods are its own period in those years, or base_period_shift_months later when the
// base was given a start month) and, for a single map, its base period as dates
// (base_period_start, base_period_end: the first day of the first base period and the first
// day after the last; CF names no attribute for an anomaly's base period); the
// percentage (percent_of_periods_required) and the break year (break_year).
// Global attributes: Conventions = "CF-1.8", title, history (a UTC time stamp as the C library
// writes the time, then the command line), source.

#include <string>

#include "common/outfile.h"
#include "tools/view/mapset.h"

namespace eqmap::view {

struct NcText {
  std::string units = "K";
  std::string history;        // the command line
  std::string source;         // what made the maps
  std::string standard_name;  // empty: none
  std::string long_name;      // empty: the readable titles
  int deflate = -1;           // -1: classic 64-bit offset; 0 to 9: NetCDF-4 at that level
};

// Writes every map of ms to out, under a temporary name beside out.path(), and finishes it;
// out's owner puts it in place (common/outset.h). An output error names the file.
void write_netcdf(const MapSet& ms, OutFile& out, const NcText& text);

// Days from 1 January 1970 to the first day of month index m (12·year + month - 1), proleptic
// Gregorian calendar.
long long days_from_epoch(long long m);

// The history line for the command line cmd at time t (seconds since 1970, UTC):
// "Tue Dec 31 14:53:07 2024: cmd".
std::string history_line(long long t, const std::string& cmd);

}  // namespace eqmap::view
