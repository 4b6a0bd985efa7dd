#include <new>
#include <ostream>

#include "common/stop.h"
#include "driver/run.h"

namespace eqmap {

int run_job(std::istream& in, std::ostream& out, std::ostream& err, const std::string& dir) {
  int status = kNormal;
  try {
    Run r(in, out, err, dir);
    startup(r);
    tasks(r);
    create_maps(r);
    pass(r);
    output(r);
  } catch (const Stop& s) {
    out.flush();
    if (!s.message.empty()) err << s.message << '\n';
    status = s.status;
  } catch (const std::bad_alloc&) {
    out.flush();
    err << "WORK STORAGE CANNOT BE CREATED\n";
    status = kRefused;
  }
  out.flush();
  err.flush();
  return status;
}

}  // namespace eqmap
