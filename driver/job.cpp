#include <istream>
#include <new>
#include <ostream>

#include "common/printable.h"
#include "common/stop.h"
#include "common/workers.h"
#include "driver/output.h"
#include "driver/pass.h"
#include "driver/run.h"
#include "driver/startup.h"
#include "driver/tasks.h"
#include "driver/warnings.h"

namespace eqmap {

int run_job(std::istream& in, std::ostream& out, std::ostream& err, const std::string& dir,
            int threads) {
  int status = kNormal;
  try {
    Workers workers(threads > 0 ? threads : hardware_threads());
    FreeReader reader(in);
    SeriesFiles files(dir);
    // With more than one thread the files are read ahead while the records are worked on, by
    // up to four threads for the land file, read in every run, and three for the ocean file:
    // more take more from the work than they give.
    const int nw = workers.size();
    files.lnd.prefetch(nw >= 4 ? 4 : nw > 1 ? 2 : 0);
    files.ocn.prefetch(nw >= 4 ? 3 : nw > 1 ? 2 : 0);
    const Start st = startup(reader, out, err, files);
    const TaskList slots = task_list(reader, out, err, st.settings, st.axis, "standard input");
    const SubboxMaps maps =
        pass(PassInputs{pass_settings(st), slots, files.lnd, files.ocn}, out, workers);
    warn_empty_maps(st, slots, maps, err);
    output(st, slots, maps, out, err, dir, workers);
  } catch (const Stop& s) {
    out.flush();
    // A message may quote bytes of the input: they are shown escaped (common/printable.h).
    if (!s.message.empty()) err << printable(s.message, true) << '\n';
    if (!s.detail.empty()) err << printable(s.detail, true) << '\n';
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
