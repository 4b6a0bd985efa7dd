// plan_maps (eqmap/plan.h): start-up and the task list of a run, without its pass.

#include "job/plan.h"

#include <climits>
#include <cstring>
#include <new>

#include "common/stop.h"
#include "eqmap/plan.h"
#include "job/inputs.h"
#include "job/lines.h"
#include "job/title.h"

namespace eqmap {

Planned plan_phases(const Request::Impl& r, SeriesFiles& files, std::ostream& out,
                    std::ostream& err) {
  Planned p{startup(r.settings, out, files), {}};
  p.slots = task_list(r.lines, out, err, p.st.settings, p.st.axis);
  return p;
}

Axis unchecked_axis() {
  Axis a;
  a.iyrbeg = INT_MIN;
  a.iyrend = INT_MAX;
  a.maxtask = static_cast<int>(kMaxAxis);
  return a;
}

MapSetInfo slots_info(const Settings& set, float bad, bool land_ignored, bool ocean_ignored,
                      const Axis& axis, const TaskList& slots, std::size_t n) {
  MapSetInfo info;
  info.grid = Grid{set.IM, set.JM, set.offset, set.dlat, set.ipol == 1};
  info.bad = bad;
  info.series = set.series == 1;
  info.described = true;
  info.slots = slots.size();
  char title[80];
  std::memset(title, ' ', sizeof title);
  for (std::size_t k = 0; k < n; ++k) {
    const TaskSlot* prev = k > 0 ? &slots[k - 1] : nullptr;
    build_title(title, slots[k], prev, land_ignored, ocean_ignored);
    info.titles.emplace_back(title, 80);
    info.infos.push_back(map_info(slots[k], prev, axis));
  }
  return info;
}

namespace {

// The plan of a run on files, its report lines and warnings kept, and kept in the Error of a
// refusal too.
// A plan made by fill(plan, out, err), whose report and warnings go with an error it throws.
template <class Fill>
MapPlan planned(Fill&& fill) {
  MapPlan plan;
  LineStream out([&](std::string_view s) { plan.report.emplace_back(s); });
  LineStream err([&](std::string_view s) { plan.warnings.emplace_back(s); });
  try {
    fill(plan, out, err);
  } catch (Error& e) {
    e.report = std::move(plan.report);
    e.warnings = std::move(plan.warnings);
    throw;
  } catch (const std::bad_alloc&) {
    stop("WORK STORAGE CANNOT BE CREATED");
  }
  return plan;
}

MapPlan plan_on(SeriesFiles& files, const Request& request) {
  return planned([&](MapPlan& plan, LineStream& out, LineStream& err) {
    const Request::Impl& r = request.impl();
    for (const std::string& w : r.warnings) err << w << '\n';
    const Planned p = plan_phases(r, files, out, err);
    plan.info = slots_info(p.st.settings, p.st.use.bad, p.st.use.land_ignored,
                           p.st.use.ocean_ignored(), p.st.axis, p.slots, p.slots.size());
    plan.data = true;
    plan.missing_flag = p.st.hl.info[6];
    plan.ocean = p.st.use.ocean;
    plan.first_year = p.st.axis.iyrbeg;
    plan.last_year = p.st.axis.iyrend;
  });
}

}  // namespace

MapPlan plan_maps(const Request& request, const Inputs& inputs) {
  const Inputs::Impl& i = inputs.impl();
  SeriesFiles files(i.source(i.land), i.source(i.ocean));
  return plan_on(files, request);
}

MapPlan plan_maps(const Request& request, const InputFiles& in) {
  SeriesFiles files(SeriesSource{in.land_name, in.land, false, {}, 0},
                    SeriesSource{in.ocean_name, in.ocean, false, {}, 0});
  return plan_on(files, request);
}

MapPlan plan_maps(const Request& request) {
  return planned([&](MapPlan& plan, LineStream& out, LineStream& err) {
    const Request::Impl& r = request.impl();
    for (const std::string& w : r.warnings) err << w << '\n';
    check_grid(r.settings, out);
    const Axis axis = unchecked_axis();
    const TaskList slots = task_list(r.lines, out, err, r.settings, axis);
    const float bad = static_cast<float>(kDefaultMissing);
    // Whether the ocean is ignored is the land title's to say, unless the land is: then the
    // ocean is used.
    const bool land_ignored = r.settings.rlnd < 0;
    plan.info = slots_info(r.settings, bad, land_ignored, false, axis, slots, slots.size());
    if (!land_ignored)
      plan.ocean_ignored_titles =
          slots_info(r.settings, bad, land_ignored, true, axis, slots, slots.size()).titles;
  });
}

}  // namespace eqmap
