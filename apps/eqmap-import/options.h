#pragma once
// eqmap-import's command line: eqmap-import [options] IN.nc OUT.

#include <string>

#include "eqmap/import.h"

namespace eqmap {

struct CommandLine {
  ImportOptions o;
  bool help = false, version = false;
  int progress = -1;  // 1 --progress, 0 --quiet, -1 neither (progress when stderr is a terminal)
};

// The --help text.
extern const char kImportUsage[];

// Parses argv[1..argc-1] into cl. Returns an empty string, or what is wrong (an unknown
// option, a value missing or out of range, not exactly two file names, both masks).
std::string parse_command_line(int argc, const char* const* argv, CommandLine& cl);

}  // namespace eqmap
