#pragma once
// eqmap's command line: eqmap [--land FILE] [--ocean FILE] [--out DIR], or --help, -h or
// --version alone; and the environment's EQMAP_THREADS.

#include <string>

#include "job/run.h"

namespace eqmap {

struct CommandLine {
  bool help = false, version = false;
  RunFiles files;  // --land, --ocean, --out; empty: the defaults
};

// The --help text.
extern const char kEqmapUsage[];

// Parses argv[1..argc-1] into cl. Returns an empty string, or what is wrong: an unknown
// argument ("unknown argument '-x'"; --help and --version answer only alone), an option
// without its value or given twice.
std::string parse_command_line(int argc, const char* const* argv, CommandLine& cl);

// The files the run would write against those it reads, before anything is read: --out must
// be a directory, and none of out_data, grid.txt and zonal.txt there may be the land or the
// ocean file (the same file, links followed), which the run would destroy. Returns an empty
// string, or the message (status kOutputError).
std::string check_files(const RunFiles& f);

}  // namespace eqmap
