#pragma once
// The CF-1.8 description of a set of maps, as data: the one definition of the dimensions, the
// coordinates and their bounds, the time axes, the units, the cell methods and every attribute
// of the maps' NetCDF file. The NetCDF sink (eqmap/sinks.h) writes exactly this, in this order;
// a binding for another language builds its datasets from it, so the two cannot drift.
//
// The coordinates lat(lat) and lon(lon), in degrees north and east, have bounds lat_bnds(lat,
// bnds) and lon_bnds(lon, bnds) holding every row's and column's true edges (the polar rows
// keep their own heights; the column edges are not wrapped, so the bounds of neighbours are
// equal and together span -90 to 90 and 360 degrees). Their values are the box centres of the
// grid listing: the true centre of every column and interior row, and for a polar row the
// centre of a row of the interior height, clipped to the pole. The grid mapping crs is
// latitude_longitude on the WGS 84 ellipsoid, with its well-known text in crs_wkt.
//
// The maps, IM x JM single-precision values with the missing value as _FillValue:
//   without a description (MapSetInfo::described false): map(record, lat, lon), record(record)
//     = 1, 2, ... along an unlimited dimension;
//   described: the maps in stacks, one variable each. A stack holds maps of one statistic, unit,
//     cell_methods, period length and step, base years (anomaly), percentage of periods
//     required (trend, standard deviation, broken trend) and break year (broken trend), in the
//     order of the set, each later in time than the one before; a map that fits no stack so far
//     starts one. So all that a stack's attributes say is true of every map in it, and what
//     differs from map to map, its period and years, is its time coordinate (and its line of
//     the attributes that hold one per map). Stack k has its
//     time dimension and coordinate time (the first stack), time_2, time_3, ... (the others),
//     days since January 1 of its first map's first year (proleptic Gregorian calendar), at the
//     middle of each map's span, or, where that falls between two of its periods, at the middle
//     of the later of its two middle periods (so that a time lies in its map's own months),
//     with bounds time_bnds (time_2_bnds, ...) from the first day of the map's first period to
//     the first day after its last. A climatological stack (an anomaly of several years, a
//     standard deviation of a period stepped by years: one period within each year, then a
//     statistic over the years) has climatology bounds climatology_bnds (climatology_2_bnds,
//     ...) instead, the same span, with cell_methods "time: mean within years time: ... over
//     years". The time methods name the variable's own time dimension (time_2: ... in the
//     second stack). The variables are named after their statistic: anomaly, trend, stdev,
//     broken_trend, with _1, _2, ... when a statistic has several stacks.
// Attributes of the maps: long_name (the readable title of the map; of a stack of several maps,
// the parts they share; or CfText::long_name), standard_name (CfText::standard_name), units (by
// statistic: the series' unit, a broken trend's slopes per year, month or 3 months),
// _FillValue, cell_methods (area: mean, after the time methods CF names: time: mean,
// time: standard_deviation; CF names none for a trend, whose comment says what it is),
// grid_mapping, comment (what the numbers are, true of every map of the stack: their years and
// base period named when they share them), record_title (the 80-character title of each map,
// as it is, one per line in the stack's order), records (their numbers in the set, from 1),
// months_per_period, period and period_code (when the stack's maps share them, the one name and
// code, else each map's own: a name per line and a code each, in the stack's order); an
// anomaly's base years (base_first_year, base_last_year, base_period_shift_months when the base
// was given a start month) and, for a single map, its base period as dates (base_period_start,
// base_period_end); the percentage (percent_of_periods_required) and the break year
// (break_year). Global attributes: Conventions = "CF-1.8", title, history, source.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "eqmap/maps.h"

namespace eqmap {

using CfValue = std::variant<std::string, int, float, double, std::vector<int>>;

struct CfAttribute {
  std::string name;
  CfValue value;
};

struct CfDimension {
  std::string name;
  std::size_t length = 0;
  // unlimited: the record dimension of maps without a description. grows: the time dimension of
  // the largest stack, which a file of the classic format makes its one unlimited dimension (so
  // that no variable of a fixed size passes the format's limit first); NetCDF-4 keeps its length.
  bool unlimited = false, grows = false;
  // The writer defines the dimension just before this variable (an index into variables), the
  // first that uses it; dimensions of one such place in their order.
  std::size_t defined_before = 0;
};

enum class CfType { kInt, kFloat, kDouble };

struct CfVariable {
  std::string name;
  CfType type = CfType::kDouble;
  std::vector<std::size_t> dims;        // indices into dimensions, slowest first; none: a scalar
  std::vector<CfAttribute> attributes;  // in the order they are written
  std::vector<double> values;           // all its values, in its own order (the last dimension
                                        // fastest); empty for a map variable and for crs
  std::vector<std::size_t> maps;        // a map variable: the map (its index in the set) at
                                        // each place along its first dimension
};

struct CfDataset {
  std::vector<CfDimension> dimensions;
  std::vector<CfVariable> variables;    // in the order they are defined
  std::vector<CfAttribute> attributes;  // global
};

// What the maps' numbers and the file are, in words the set does not hold.
struct CfText {
  std::string units = "K";    // the unit of the series
  std::string history;        // the global history, as it is to stand
  std::string source;         // the global source: what made the maps
  std::string standard_name;  // empty: none
  std::string long_name;      // empty: the readable titles
  std::string map_file;       // the map file's name, for the title of maps without description
};

// The dataset of set's maps.
CfDataset cf_dataset(const MapSetInfo& set, const CfText& text);

// What is wrong with a text that goes into the metadata, in words, or "" when nothing is: the
// checks of every front end's text options in one place. field: "units" (a text of one line,
// without a comma or a quote), "standard_name" (a name of the CF table: lower-case letters,
// digits and underscores, perhaps a modifier after one blank, such as "air_temperature
// standard_error"), "long_name" and "quantity" (a text of one line). None holds a control
// character (ASCII's, or U+0080 to U+009F), which a picture would draw and a terminal obey;
// text beyond ASCII in UTF-8 is taken. An empty text is wrong for each: a front end where it
// means "none given" does not ask. A value the words quote is shown printable (\xHH).
std::string text_fault(std::string_view field, std::string_view value);

}  // namespace eqmap
