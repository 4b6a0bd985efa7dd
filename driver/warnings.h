#pragma once
// Warnings: lines on the error stream about a run that does less than it was asked, such as a
// value that is ignored or a map that comes out empty. Each begins "eqmap: warning: "; a
// warning changes nothing else in the run (standard output, the files and the exit status stay
// what they would be without it).

#include <iosfwd>
#include <string>
#include <string_view>

#include "driver/pass.h"
#include "driver/startup.h"
#include "driver/tasks.h"

namespace eqmap {

// Writes "eqmap: warning: " what, as one line.
void warn(std::ostream& err, std::string_view what);

// The years of the common monthly axis, for messages: "the data cover the years 1880 to 2013"
// (iyrbeg to iyrend, whole years), or, for an axis shorter than a year, the months it holds.
std::string data_cover(const Axis& axis);

// n and a noun, the noun with an s unless n is 1: "1 value", "5 values".
std::string count_of(long long n, std::string_view noun);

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
