/*
 * Feeds a string to run_job as its input stream and returns its status with both output streams as
 * strings.
 */
#include "testing/testkit.h"

#include <sstream>

#include "job/run.h"

namespace eqmap::testkit {

JobResult run_in(const std::string& dir, const std::string& input, int threads) {
  std::istringstream in(input);
  std::ostringstream out, err;
  JobResult r;
  r.status = run_job(in, out, err, dir, threads);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace eqmap::testkit
