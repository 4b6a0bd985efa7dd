#pragma once
// Runs the map job in-process for tests, handing it its streams (scratch directories are in
// testing/tempdir.h).

#include <string>

#include "testing/tempdir.h"

namespace eqmap::testkit {

struct JobResult {
  int status = 0;
  std::string out, err;
};

// Runs the job on the files of dir with the given standard input, with threads threads (0: the
// machine's cores).
JobResult run_in(const std::string& dir, const std::string& input, int threads = 0);

}  // namespace eqmap::testkit
