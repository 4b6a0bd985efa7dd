/*
 * Carries one job from its text to its files and a plain result. Start-up and the task list share
 * one reader, so start-up must come first and the list continues where it stopped. Both results
 * then feed the pass, the warnings and the output, and a phase that throws leaves no result.
 */
#include "jobapi/phases.h"

#include "common/freeform.h"
#include "common/workers.h"
#include "driver/output.h"
#include "driver/pass.h"
#include "driver/startup.h"
#include "driver/tasks.h"
#include "driver/warnings.h"

namespace eqmap::jobapi {

PhasesResult run_phases(const std::string& text, const std::string& source, const std::string& dir,
                        int threads, std::ostream& out, std::ostream& err) {
  Workers workers(threads > 0 ? threads : hardware_threads());
  std::istringstream in(text);
  FreeReader reader(in, source);
  SeriesFiles files(dir);
  const Start st = startup(reader, out, err, files);
  const TaskList slots = task_list(reader, out, err, st.settings, st.axis, source);
  const SubboxMaps maps =
      pass(PassInputs{pass_settings(st), slots, files.lnd, files.ocn}, out, workers);
  warn_empty_maps(st, slots, maps, err);
  output(st, slots, maps, out, err, dir, workers);

  PhasesResult r;
  const Settings& s = st.settings;
  r.IM = s.IM;
  r.JM = s.JM;
  r.offset = s.offset;
  r.dlat = s.dlat;
  r.polar = s.ipol == 1;
  r.series = s.series == 1;
  r.bad = st.use.bad;
  r.slots = slots.size();
  for (std::size_t k = 0; k < maps.range.size(); ++k) {
    // The values are copied because the span views maps, which ends with this function.
    const std::span<const float> v = maps.map(k);
    r.subbox.emplace_back(v.begin(), v.end());
    const auto& g = maps.range[k];
    // A map with no counted values takes the missing value as its mean, avoiding a division by
    // zero.
    r.ranges.push_back(
        {g.tmin, g.tmax, g.kount > 0 ? g.tsum / static_cast<float>(g.kount) : r.bad, g.kount});
  }
  return r;
}

}  // namespace eqmap::jobapi
