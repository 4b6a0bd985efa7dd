/*
 * Calls run_view in this process with string streams in place of standard output and error, and
 * returns its status and both captured texts.
 */
#include "apps/eqmap-view/viewrun.h"

#include <sstream>

#include "apps/eqmap-view/view.h"

namespace eqmap::view::testkit {

Result view(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"eqmap-view"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  Result r;
  r.status = run_view(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace eqmap::view::testkit
