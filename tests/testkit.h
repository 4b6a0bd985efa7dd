#pragma once
// Runs the map job in-process for tests, handing it its streams (scratch directories are in
// tests/tempdir.h).

#include <string>

#include "tests/tempdir.h"

namespace eqmap::testkit {

struct JobResult {
  int status = 0;
  std::string out, err;
};

// Runs the job on the files of dir with the given standard input, with threads threads (0: the
// machine's cores).
JobResult run_in(const std::string& dir, const std::string& input, int threads = 0);

}  // namespace eqmap::testkit
