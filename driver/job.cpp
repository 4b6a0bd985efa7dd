#include <istream>
#include <new>
#include <ostream>

#include "common/stop.h"
#include "driver/output.h"
#include "driver/pass.h"
#include "driver/run.h"
#include "driver/startup.h"
#include "driver/tasks.h"
#include "driver/warnings.h"

namespace eqmap {

int run_job(std::istream& in, std::ostream& out, std::ostream& err, const std::string& dir) {
  int status = kNormal;
  try {
    FreeReader reader(in);
    SeriesFiles files(dir);
    const Start st = startup(reader, out, err, files);
    const TaskList slots = task_list(reader, out, err, st.settings, st.axis, "standard input");
    const SubboxMaps maps = pass(st, slots, files, out);
    warn_empty_maps(st, slots, maps, err);
    output(st, slots, maps, out, err, dir);
  } catch (const Stop& s) {
    out.flush();
    if (!s.message.empty()) err << s.message << '\n';
    if (!s.detail.empty()) err << s.detail << '\n';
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
