#pragma once
// The maps of one out_data file together with their grid and, when the settings of the run are
// given, what each map shows: its statistic, its period and its years.
//
// The grid comes either from the settings (the very text the run read on standard input,
// decoded by the run's own read_settings and task_list) or from the command line (IM x JM,
// dlat and offset). The settings are checked as the run checks them: start-up's grid checks
// and, when the run's TS_DATA (and SST_DATA when the ocean is used) are found, its header
// checks and the years of every task against the data's monthly axis; then the regridding's
// grid sizes. Without the data files the years are not checked against any axis and the task
// list takes every task line (or every map of a series) up to the most slots a run can make
// (a note says so). Messages about the data files name them in their folder.
// The maps must then fit the slots, with or without the data files: exactly one record per
// slot, or in series mode at most one per slot (a series ends at its first map without
// values); and every record's title must be the one the settings give (without the land
// file's title, which tells whether the ocean was ignored, either label fits, unless the land
// is ignored: then the ocean is used).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eqmap/maps.h"
#include "grid/bgrid.h"
#include "mapout/mapfile.h"

namespace eqmap::view {

// What the command line says about the maps.
struct MapSource {
  std::string out_data;                 // the map file
  std::optional<std::string> settings;  // the run's standard input
  std::optional<std::string>
      data_dir;                  // where TS_DATA, SST_DATA are (default: out_data's directory)
  std::optional<int> IM, JM;     // --grid IMxJM (without settings)
  std::optional<float> dlat;     // --dlat (without settings; its magnitude is used)
  float offset = 0;              // --offset (without settings)
  std::optional<float> missing;  // --missing
};

// The maps of one map file: the file itself, read on demand, and what its maps are (their grid,
// missing value, titles and, with settings, what each shows).
struct MapFileSet {
  explicit MapFileSet(MapFile f) : file(std::move(f)) {}
  MapFile file;
  MapSetInfo info;
  std::vector<std::string> notes;  // remarks for the error stream
  // The data files read besides out_data and the settings: what each is, and its path.
  std::vector<std::pair<std::string, std::string>> inputs;
};

// The geometry of a set's grid (grid/bgrid.h).
inline BGrid bgrid_of(const Grid& g) { return BGrid{g.IM, g.JM, g.offset, 180.0f / g.dlat}; }

// Reads out_data's framing and, with settings, decodes them.
// Stops: input errors naming the file, record or value; the run's own refusals of the settings
// (its messages; the polar-rows stop with its report lines as the message); the regridding's
// refusal of the grid size (status kRegridStop: "--grid 721x361: a grid of 721 columns and
// 361 rows is out of range: the regridding takes 1 to 720 columns and 1 to 361 rows"); maps that
// do not fit the settings (status kRefused); a grid outside the regridding's sizes or whose rows
// do not fit between the poles (status kRefused); a map file without a map (status kRefused).
MapFileSet load_maps(const MapSource& src);

// Month index (12·year + month - 1) of the first month of period k (k = 1, 2, ...) of map m.
std::int64_t period_start(const MapInfo& m, std::int64_t k);

}  // namespace eqmap::view
