#pragma once
// One run of the map job: start-up, the task list, the subbox pass and the per-task output,
// each phase a function of what the ones before returned.

#include <iosfwd>
#include <string>

namespace eqmap {

// Runs the whole job with the given streams on the files of directory dir (empty: the current
// directory) with threads threads (0: the machine's cores; 1: all on the calling thread);
// returns the exit status. Every stop ends here: its message goes to err. The outputs do not
// depend on the number of threads.
int run_job(std::istream& in, std::ostream& out, std::ostream& err, const std::string& dir,
            int threads = 0);

}  // namespace eqmap
