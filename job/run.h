#pragma once
// The eqmap program's run, on the public API: the request read from the input, the maps made
// from the two files read as the pass goes, out_data and the listings written and put in
// place. apps/eqmap/main.cpp calls it; the tests and the fuzz target run it in-process.

#include <iosfwd>
#include <string>

namespace eqmap {

// Where a run's files are: the land and the ocean file (as eqmap --land and --ocean name them;
// by default TS_DATA and SST_DATA in dir) and the folder out_data and the listings go to.
struct RunFiles {
  std::string land, ocean;  // empty: TS_DATA, SST_DATA in dir
  std::string out;          // empty: dir
  std::string dir;          // empty: the current directory
};

// Runs the whole job with the given streams: the settings and task lines from in, the report
// lines to out, the warnings and the message of a stop to err; threads threads (0: the
// machine's cores; 1: all on the calling thread). Returns the exit status. The outputs do not
// depend on the number of threads.
int run_job(std::istream& in, std::ostream& out, std::ostream& err, const RunFiles& files,
            int threads = 0);
// The same on the files of directory dir (empty: the current directory).
int run_job(std::istream& in, std::ostream& out, std::ostream& err, const std::string& dir,
            int threads = 0);

}  // namespace eqmap
