#pragma once
// The maps a request will give, before any of them is made: their grid, titles and what each
// shows, as a run's start-up and task list decide them (the same code: make_maps of
// eqmap/make.h begins with this plan). A viewer of a map file made by a run checks its records
// against it; a front end counts the maps of a request with it.

#include <optional>
#include <string>
#include <vector>

#include "eqmap/inputs.h"
#include "eqmap/maps.h"
#include "eqmap/request.h"

namespace eqmap {

// info: the grid, the missing value (the land file's; without data kDefaultMissing), series
// mode and per slot of the task list its 80-character title and what its map shows (described
// is true; a series may end before its last slot, at its first map without values).
// ocean_ignored_titles: without data, when the data would decide whether the ocean is ignored
// (rlnd above the land title's distance: the "Tsurf" label), the titles if it is; empty when
// the titles are known.
// With data: missing_flag, the land file's missing value as its header holds it; ocean, the
// ocean file is read; first_year and last_year, the years of the common monthly axis (its
// first year and its last complete year).
// report and warnings: the lines a run gives up to the end of its task list (the settings'
// own warnings first).
struct MapPlan {
  MapSetInfo info;
  std::vector<std::string> ocean_ignored_titles;
  bool data = false;
  std::optional<int> missing_flag;
  bool ocean = false;
  int first_year = 0, last_year = 0;
  std::vector<std::string> report, warnings;
};

// The plan on inputs: start-up on their headers and the task list against their years, with
// eqmap's refusals (the years against the data, the data files' headers) as a run gives them
// (their Error carries the report lines and warnings given before).
MapPlan plan_maps(const Request& request, const Inputs& inputs);
// The same on files, reading their headers alone.
MapPlan plan_maps(const Request& request, const InputFiles& files);
// Without data: the years are not checked against any axis, and the task list takes every task
// line (or every map of a series) up to the most slots a run can make, kMaxMonths.
MapPlan plan_maps(const Request& request);

}  // namespace eqmap
