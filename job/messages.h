#pragma once
// The words of the run's messages: warning lines, the years the data cover, counts of things.

#include <iosfwd>
#include <string>
#include <string_view>

#include "job/startup.h"

namespace eqmap {

// Writes "eqmap: warning: " what, as one line. A warning is a line on the error stream about
// a run that does less than it was asked, such as a value that is ignored or a map that comes
// out empty; it changes nothing else in the run (standard output, the files and the exit
// status stay what they would be without it).
void warn(std::ostream& err, std::string_view what);

// The years of the common monthly axis, for messages: "the data cover the years 1880 to 2013"
// (iyrbeg to iyrend, whole years), or, for an axis shorter than a year, the months it holds.
std::string data_cover(const Axis& axis);

// n and a noun, the noun with an s unless n is 1: "1 value", "5 values".
std::string count_of(long long n, std::string_view noun);

}  // namespace eqmap
