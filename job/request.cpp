#include "job/request.h"

#include <istream>
#include <sstream>

#include "common/freeform.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "job/lines.h"

namespace eqmap {

Request Request::read(std::istream& in, const std::string& source) {
  auto r = std::make_shared<Impl>();
  LineStream report([&](std::string_view l) { r->report.emplace_back(l); });
  LineStream warnings([&](std::string_view l) { r->warnings.emplace_back(l); });
  try {
    FreeReader reader(in, source);
    r->settings = read_settings(reader, source, warnings);
    // What the settings alone decide, before any file is read; the run says it again.
    check_grid(r->settings, report);
    // A series takes nothing after its settings record; no run takes more task lines than it
    // has slots, at most one per month of the longest axis.
    if (r->settings.series != 1)
      r->lines = read_task_lines(reader, source, static_cast<std::size_t>(kMaxMonths));
  } catch (Error& e) {
    e.report = r->report;
    e.warnings = r->warnings;
    throw;
  }
  return Request(std::move(r));
}

Request Request::parse(std::string_view text, const std::string& source) {
  std::istringstream in{std::string(text)};
  return read(in, source);
}

Grid Request::grid() const {
  const Settings& s = impl_->settings;
  return Grid{s.IM, s.JM, s.offset, s.dlat, s.ipol == 1};
}

bool Request::series() const { return impl_->settings.series == 1; }
const std::vector<std::string>& Request::report() const { return impl_->report; }
const std::vector<std::string>& Request::warnings() const { return impl_->warnings; }
std::string Request::grid_warning() const { return unusual_grid_warning(impl_->settings); }

}  // namespace eqmap
