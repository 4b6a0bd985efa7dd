#pragma once
// eqmap-view: shows the maps of an out_data file (apps/eqmap-view/options.h lists the options).

#include <iosfwd>

namespace eqmap::view {

// Runs eqmap-view on argv with the given standard output and error streams; returns the exit
// status: 0, or the status of the first failure with its message on err ("eqmap-view: ..."):
// kUsage for a command line it cannot use, kInputError for a file that cannot be read as it
// must be, kRefused for settings the run would refuse or maps that do not fit them,
// kRegridStop for a grid size the regridding refuses, kOutputError for a file that cannot be
// written.
int run_view(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace eqmap::view
