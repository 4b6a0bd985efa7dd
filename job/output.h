#pragma once
// The per-task output, the last phase of a run: the regridding set up once, then the maps
// regridded a round at a time and handed to a map sink (eqmap/sink.h) in slot order, each
// with its two report lines (its title and "Range,Mean").

#include <iosfwd>

#include "common/workers.h"
#include "eqmap/sink.h"
#include "job/pass.h"
#include "job/startup.h"
#include "job/tasks.h"

namespace eqmap {

// The maps the output writes: those of all slots or, in series mode, those before the first
// slot whose map holds no value; with their grid, titles and what each shows.
MapSetInfo maps_written(const Start& st, const TaskList& slots, const SubboxMaps& maps);

// Hands the maps to sink (begin, write a round at a time, end) and writes each map's report
// lines to out once the sink has taken it, or, when taking it failed, up to the map at fault.
// The sink is lent the workers (eqmap/sink.h Threads) while they regrid the next round: its
// items then run on the calling thread. The sink is not committed.
// Stops: the regridding's refusal of the grid before the sink begins (status kRegridStop, the
// message its six-line report and a line with the limits); what the sink throws.
void output(const Start& st, const TaskList& slots, const SubboxMaps& maps, std::ostream& out,
            Workers& workers, MapSink& sink);

}  // namespace eqmap
