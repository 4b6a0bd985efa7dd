#pragma once
// For the tests of eqmap-view: the program run in-process on a command line.

#include <string>
#include <vector>

#include "testing/viewkit.h"

namespace eqmap::view::testkit {

struct Result {
  int status = 0;
  std::string out, err;
};
// eqmap-view in-process with these arguments (argv[0] is "eqmap-view").
Result view(const std::vector<std::string>& args);

}  // namespace eqmap::view::testkit
