#pragma once
// Inputs are read from regular files only. A pipe (a FIFO) holds its reader until a writer
// comes, and what it holds can be read only once; a device such as /dev/zero never ends. So
// the programs refuse such an input at once, naming it, before they open it (the opening of a
// pipe would wait).

#include <string>

namespace eqmap {

// What path names (symbolic links followed) when it exists and is not a regular file: "a
// directory", "a pipe (FIFO)", "a character device", "a block device", "a socket"; empty when
// it is a regular file or cannot be looked at (opening it then says why).
std::string not_regular(const std::string& path);

}  // namespace eqmap
