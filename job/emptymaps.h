#pragma once
// The phase between the pass and the output: a warning for every map that comes out empty
// (job/messages.h writes it), with its cause as the pass's own rules decide it.

#include <iosfwd>

#include "job/pass.h"
#include "job/startup.h"
#include "job/tasks.h"

namespace eqmap {

// After the pass, outside series mode: one warning for every map that holds no value, naming
// it by its number (its MAP number, or the place of a broken trend's second map) and title,
// with the cause where the slot's fields alone make the map empty (base years that hold no
// year or lie outside the data; a break year at or after the last year, or before the first; a
// span of one period for a trend or a standard deviation; fewer than two periods on a side of a
// break), else the least number of present periods it needed. In series mode an empty map
// ends the series and is no warning.
void warn_empty_maps(const Start& st, const TaskList& slots, const SubboxMaps& maps,
                     std::ostream& err);

}  // namespace eqmap
