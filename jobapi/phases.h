#pragma once
// The phases of one eqmap run on the files of a folder, with what the public API needs of
// them kept apart from the driver's own types.

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace eqmap::jobapi {

// What a run left besides its files: the settings' grid and missing value, its slots, and per
// map written its subbox values and their range as the "Range,Mean" line gives it.
struct PhasesResult {
  int IM = 0, JM = 0;
  float offset = 0, dlat = 0;
  bool polar = false, series = false;
  float bad = 0;
  std::size_t slots = 0;
  std::vector<std::vector<float>> subbox;
  struct Range {
    float min = 0, max = 0, mean = 0;
    int count = 0;
  };
  std::vector<Range> ranges;
};

// Runs start-up, the task list, the pass, the empty-map warnings and the output on the files of
// dir, with text as standard input (named source) and threads threads (0: the machine's);
// report lines to out, warnings and messages of the regridding to err. Throws the run's Error.
PhasesResult run_phases(const std::string& text, const std::string& source, const std::string& dir,
                        int threads, std::ostream& out, std::ostream& err);

}  // namespace eqmap::jobapi
