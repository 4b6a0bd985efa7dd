// make_maps (eqmap/make.h): the phases of a run in order, on files read as the pass goes or on
// Inputs held in memory.

#include "eqmap/make.h"

#include <new>

#include "common/stop.h"
#include "common/workers.h"
#include "job/emptymaps.h"
#include "job/inputs.h"
#include "job/lines.h"
#include "job/output.h"
#include "job/pass.h"
#include "job/plan.h"
#include "job/request.h"
#include "job/startup.h"
#include "job/tasks.h"

namespace eqmap {
namespace {

// The phases of a run on files or on bytes in memory, its report lines to out and its warnings
// to err, its maps to sink.
void run(SeriesFiles& files, const Request& request, MapSink& sink, std::ostream& out,
         std::ostream& err, const MakeOptions& o) {
  try {
    Workers workers(o.threads > 0 ? o.threads : hardware_threads());
    const Request::Impl& r = request.impl();
    for (const std::string& w : r.warnings) err << w << '\n';
    const Planned plan = plan_phases(r, files, out, err);
    const Start& st = plan.st;
    const TaskList& slots = plan.slots;
    const SubboxMaps maps =
        pass(PassInputs{pass_settings(st), slots, files.lnd, files.ocn}, out, workers);
    warn_empty_maps(st, slots, maps, err);
    output(st, slots, maps, out, workers, sink);
  } catch (const std::bad_alloc&) {
    stop("WORK STORAGE CANNOT BE CREATED");
  }
}

// The lines of a run handed to a listener.
struct ListenerStreams {
  explicit ListenerStreams(Listener& l)
      : out([&l](std::string_view s) { l.report(s); }),
        err([&l](std::string_view s) { l.warning(s); }) {}
  LineStream out, err;
};

SeriesFiles files_of(const Inputs& in) {
  const Inputs::Impl& i = in.impl();
  return SeriesFiles(i.source(i.land), i.source(i.ocean));
}

// Keeps the maps a run hands over: their values, subbox values and ranges.
class Collect final : public MapSink {
 public:
  explicit Collect(MapSet& s) : s_(s) {}
  void begin(const MapSetInfo& set, std::span<const std::size_t>, Threads*) override {
    s_.grid = set.grid;
    s_.bad = set.bad;
    s_.series = set.series;
    s_.slots = set.slots;
    s_.maps.resize(set.size());
    for (std::size_t k = 0; k < set.size(); ++k) {
      s_.maps[k].title = set.titles[k];
      s_.maps[k].info = set.infos[k];
    }
  }
  void write(std::span<const MapOut> maps) override {
    for (const MapOut& m : maps) {
      Map& to = s_.maps[m.index];
      to.values.assign(m.values.begin(), m.values.end());
      to.subbox.resize(kSubboxes);
      for (std::size_t k = 0; k < kSubboxes; ++k) to.subbox[k] = m.subbox[k * m.subbox_stride];
      to.range = m.range;
      ++written_;
    }
  }
  std::size_t written() const override { return written_; }
  void end() override {}

 private:
  MapSet& s_;
  std::size_t written_ = 0;
};

}  // namespace

MapSet make_maps(const Inputs& inputs, const Request& request, const MakeOptions& options) {
  MapSet set;
  LineStream out([&](std::string_view s) { set.report.emplace_back(s); });
  LineStream err([&](std::string_view s) { set.warnings.emplace_back(s); });
  Collect sink(set);
  SeriesFiles files = files_of(inputs);
  try {
    run(files, request, sink, out, err, options);
  } catch (Error& e) {
    e.report = std::move(set.report);
    e.warnings = std::move(set.warnings);
    throw;
  }
  return set;
}

void make_maps(const Inputs& inputs, const Request& request, MapSink& sink, Listener& listener,
               const MakeOptions& options) {
  ListenerStreams s(listener);
  SeriesFiles files = files_of(inputs);
  run(files, request, sink, s.out, s.err, options);
}

void make_maps(const InputFiles& in, const Request& request, MapSink& sink, Listener& listener,
               const MakeOptions& options) {
  ListenerStreams s(listener);
  SeriesFiles files(SeriesSource{in.land_name, in.land, false, {}, 0},
                    SeriesSource{in.ocean_name, in.ocean, false, {}, 0});
  run(files, request, sink, s.out, s.err, options);
}

}  // namespace eqmap
