#pragma once
// The per-task output, the last phase of a run: the regridding set up once, then per slot its
// title, its two report lines, its regridded map and its record in out_data (and the listings
// of a one-slot run).

#include <iosfwd>
#include <string>

#include "common/workers.h"
#include "job/pass.h"
#include "job/startup.h"
#include "job/tasks.h"

namespace eqmap {

// Writes the maps of the slots into directory dir (empty: the current directory). In series
// mode the output ends, normally, at the first slot whose map holds no value.
// Stops: the regridding's refusal of the grid (its report on err, status kRegridStop) before
// any output file is touched; output errors naming the file.
void output(const Start& st, const TaskList& slots, const SubboxMaps& maps, std::ostream& out,
            std::ostream& err, const std::string& dir, Workers& workers);

}  // namespace eqmap
