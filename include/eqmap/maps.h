#pragma once
// What a made map is: its grid, its 80-character title, what it shows (statistic, period,
// years, base years, percentage, break year) and its values, on the longitude-latitude grid
// and on the subboxes before regridding.

#include <cstddef>
#include <string>
#include <vector>

namespace eqmap {

// The statistics; their values are eqmap's task codes (1 anomaly ... 4 broken trend).
enum class Statistic { kNone, kAnomaly, kTrend, kStDev, kBrokenTrend };

// What one map shows, from its task. The years are those the map covers: the span of an
// anomaly, trend or standard deviation; for a broken trend the years before the break
// (first_year to break_year) in its first map and after it (break_year + 1 to the span's last
// year) in its second. Its periods are runs of `months` months; the first begins month_offset
// months after January of first_year (a negative offset: in the year before, as December to
// February does), each next one step_months later (12: the same months of the next year; 1
// and 3 for every month and every season in turn). kNone: a map whose task is not known.
struct MapInfo {
  Statistic stat = Statistic::kNone;
  bool after_break = false;  // the second map of a broken trend
  int code = 0;              // the period code as the task gave it (17, 1203, 705, ...)
  int period = 0;            // the period index it decodes to, 1..20
  int month_offset = 0, months = 0, step_months = 12;
  int first_year = 0, last_year = 0;
  int base_first = 0, base_last = 0;  // anomaly: the base years
  int base_month_offset = 0;          // anomaly: the first base period begins this many months
                                      // after January of base_first
  int percent = 0;     // trend, standard deviation, broken trend: the periods required (%)
  int break_year = 0;  // broken trend: the last year before the break
};

// The longitude-latitude grid of the maps: IM columns of 360/IM degrees, west to east from
// `offset` column widths east of the date line; JM rows, south to north, the JM - 2 interior
// rows dlat degrees high and the two polar rows sharing what is left of 180 degrees. A map's
// value of column I, row J (1-based) is element (J - 1)·IM + I - 1.
struct Grid {
  int IM = 0, JM = 0;
  float offset = 0;
  float dlat = 0;      // > 0
  bool polar = false;  // each polar row replaced by the mean of its boxes
};

// A set of maps as a sink receives it before any values (eqmap/sink.h): the grid, the missing
// value, and per map its title and, when known, what it shows.
struct MapSetInfo {
  Grid grid;
  float bad = 0;           // the missing value: a box equal to it holds no value
  bool series = false;     // series mode: one anomaly map per period in turn
  bool described = false;  // infos says what every map shows (false for the maps of a map file
                           // read without the settings of its run)
  std::size_t slots = 0;   // the run's task slots (a broken trend takes two); in series mode
                           // there may be more than maps; a run of one slot lists its map
  std::vector<std::string> titles;  // per map, 80 characters
  std::vector<MapInfo> infos;       // per map, when described
  std::size_t size() const { return titles.size(); }
};

// The smallest and largest of a map's subbox values (before regridding), their mean and their
// number, as the "Range,Mean" report line gives them (a map without values: 1e20, -1e20, the
// missing value, 0). The mean is the float sum in subbox order divided by the count.
struct MapRange {
  float min = 1e20f, max = -1e20f, mean = 0;
  int count = 0;
};

// One map as a run made it.
struct Map {
  std::string title;  // 80 characters, as out_data holds it
  MapInfo info;
  std::vector<float> values;  // IM·JM values, see Grid
  std::vector<float> subbox;  // the 8000 subbox values before regridding, in subbox order
  MapRange range;
};

// Every map of a run, with what eqmap writes besides: its report lines (standard output) and
// its warnings (standard error, each line "eqmap: warning: ..."), without line ends.
struct MapSet {
  Grid grid;
  float bad = 0;
  bool series = false;
  std::size_t slots = 0;
  std::vector<Map> maps;
  std::vector<std::string> report, warnings;
};

// The description of a set a sink begins with.
MapSetInfo info_of(const MapSet& set);

// The edges of subbox k (1..8000) in degrees: the latitudes whose sines bound its band (-1,
// -0.99, ..., 0.99, 1 in steps of 0.01 c, c the band's factor 1, 2, 3, 4, 4, 3, 2, 1 from the
// south; the edges the regridding spreads the subbox over) and the longitudes of its column,
// -180 + (i - 1)·9/c to -180 + i·9/c for column i of its band.
struct SubboxEdges {
  double south = 0, north = 0, west = 0, east = 0;
};
SubboxEdges subbox_edges(int k);

}  // namespace eqmap
