#pragma once
// The phases of a run before its pass, start-up and the task list, as one plan: make_maps
// (job/make.cpp) and plan_maps (eqmap/plan.h) both begin with it, and the output phase titles
// its maps with it.

#include <cstddef>
#include <iosfwd>

#include "eqmap/maps.h"
#include "job/request.h"
#include "job/startup.h"
#include "job/tasks.h"

namespace eqmap {

struct Planned {
  Start st;
  TaskList slots;
};

// Start-up on files and the task list of the request's lines, with their report lines to out
// and warnings to err, and their stops.
Planned plan_phases(const Request::Impl& r, SeriesFiles& files, std::ostream& out,
                    std::ostream& err);

// An axis on which every year passes the task list's checks, with room for the most slots a
// run can make.
Axis unchecked_axis();

// The grid, missing value and, for the first n slots, the titles and what each map shows.
// land_ignored: rlnd < 0 (" Tocn"); ocean_ignored: the land title's distance leaves the ocean
// out ("Tsurf").
MapSetInfo slots_info(const Settings& set, float bad, bool land_ignored, bool ocean_ignored,
                      const Axis& axis, const TaskList& slots, std::size_t n);

}  // namespace eqmap
