#include "mapview/mapset.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/fixfmt.h"
#include "common/regular.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "eqmap/plan.h"
#include "eqmap/request.h"

namespace eqmap::view {
namespace {

std::string real(float v) {
  char b[24];
  return std::string(b, put_real(b, v));
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A refusal of the run's: a silent stop (the polar rows) gets the report lines the run would
// have written before it as its message, since here they go nowhere else.
void with_report(Error& s) {
  if (!s.message.empty()) return;
  std::string report;
  for (const std::string& l : s.report) report += l + "\n";
  s.message = trimmed(report);
  if (!s.detail.empty()) s.message += "\n" + s.detail;
  s.detail.clear();
}

// A check of the run's: its refusal names the settings file before the run's own message.
template <class F>
auto as_the_run(const std::string& path, F&& f) {
  try {
    return f();
  } catch (Stop& s) {
    with_report(s);
    if (s.status == kRefused || s.status == kRegridStop) {
      const bool lines = s.message.find('\n') != std::string::npos;
      s.message = path + ": the run stops on these settings:" + (lines ? "\n" : " ") + s.message;
    }
    throw;
  }
}

// The regridding's check of the grid sizes: what refuses them (the --grid option, or the
// settings' IM and JM), the sizes and the limits.
void check_regrid_sizes(int IM, int JM, const std::string& what) {
  if (IM >= 1 && IM <= kMaxIm && JM >= 1 && JM <= kMaxJm) return;
  stop(kRegridStop, what + ": a grid of " + std::to_string(IM) + " columns and " +
                        std::to_string(JM) + " rows is out of range: the regridding takes 1 to " +
                        std::to_string(kMaxIm) + " columns and 1 to " + std::to_string(kMaxJm) +
                        " rows");
}

std::string data_dir(const MapSource& src) {
  if (src.data_dir) return *src.data_dir;
  std::string d = std::filesystem::path(src.out_data).parent_path().string();
  return d.empty() ? "." : d;
}

// Every record's title must be the one the settings give. Without the land header the label
// in columns 31-35 may say that the ocean was ignored or not.
void check_titles(const MapFile& f, const MapPlan& plan, const std::string& settings) {
  for (long k = 1; k <= f.records(); ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    const std::string& title = plan.info.titles[i];
    const std::string got = f.title(k);
    if (got != title && (plan.ocean_ignored_titles.empty() || got != plan.ocean_ignored_titles[i]))
      stop(f.name() + ": record " + std::to_string(k) + ": its title '" + trimmed(got) +
           "' is not the title '" + trimmed(title) + "' that " + settings +
           " gives: the maps come from other settings");
  }
}

// A real number as the settings record takes it back, the same single-precision value.
std::string record_real(float v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

MapFileSet load_with_grid(const MapSource& src) {
  const int IM = src.IM.value_or(0), JM = src.JM.value_or(0);
  const float dlat = src.dlat.value_or(0) < 0 ? -*src.dlat : src.dlat.value_or(0);
  const float bad = src.missing.value_or(static_cast<float>(kDefaultMissing));
  // The grid checked as a run checks the grid of its settings record.
  try {
    (void)Request::parse("1 17 0 0 0 0 0 " + std::to_string(IM) + " " + std::to_string(JM) + " " +
                         record_real(src.offset) + " " + record_real(dlat));
  } catch (Stop& e) {
    if (e.message.empty())  // the rows do not fit between the poles
      e.message = "--grid " + std::to_string(IM) + "x" + std::to_string(JM) + " --dlat " +
                  real(dlat) + ": " + std::to_string(JM - 2) + " rows of " + real(dlat) +
                  " degrees leave no room for the polar rows (dlat must be below " +
                  real(180.0f / static_cast<float>(JM - 2)) + ")";
    throw;
  }
  check_regrid_sizes(IM, JM, "--grid " + std::to_string(IM) + "x" + std::to_string(JM));

  MapFileSet ms(MapFile::open(src.out_data, src.out_data, IM, JM));
  ms.info.grid = Grid{IM, JM, src.offset, dlat, false};
  ms.info.bad = bad;
  return ms;
}

MapFileSet load_with_settings(const MapSource& src) {
  const std::string& path = *src.settings;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    input_error(path + ": is a directory, not a settings file");
  std::ifstream in(path);
  if (!in) input_error(path + ": cannot open the file: " + std::strerror(errno));
  // The settings read as the run reads them, its grid checked; the run's warnings about them
  // are its own, and the viewer drops them.
  const Request request = as_the_run(path, [&] { return Request::read(in, path); });
  const Grid grid = request.grid();

  const std::string dir = data_dir(src);
  InputFiles files;
  files.land = files.land_name = dir + "/TS_DATA";
  files.ocean = files.ocean_name = dir + "/SST_DATA";
  const bool have_data = std::filesystem::exists(files.land);
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, std::string>> inputs;
  float bad = src.missing.value_or(static_cast<float>(kDefaultMissing));
  std::optional<MapPlan> plan;
  if (have_data) {
    plan = as_the_run(path, [&] { return plan_maps(request, files); });
    inputs.push_back({"the land file", files.land});
    if (plan->ocean) inputs.push_back({"the ocean file", files.ocean});
    if (src.missing && *src.missing != plan->info.bad)
      stop("--missing " + real(*src.missing) + " is not the missing data flag " +
           std::to_string(*plan->missing_flag) + " of " + files.land);
    bad = plan->info.bad;
  } else {
    notes.push_back("no TS_DATA in " + dir + ": the years of " + path +
                    " are not checked against the data (--data DIR names the run's directory)");
  }
  check_regrid_sizes(grid.IM, grid.JM, path + ": the run stops on these settings (IM, JM)");

  MapFileSet ms(MapFile::open(src.out_data, src.out_data, grid.IM, grid.JM));
  ms.inputs = std::move(inputs);
  const long nrec = ms.file.records();
  if (nrec == 0) return ms;
  // Without the data the task list takes every task line (or every map of a series) up to the
  // most slots a run can make, so that every map is counted.
  if (!have_data) plan = as_the_run(path, [&] { return plan_maps(request); });
  const auto nslots = static_cast<long>(plan->info.slots);
  const bool series = request.series();
  if (series ? nrec > nslots : nrec != nslots)
    stop(src.out_data + " holds " + std::to_string(nrec) + " map" + (nrec == 1 ? "" : "s") +
         ", but " + path + " gives " + (series ? "a series of " : "") + std::to_string(nslots) +
         ": the maps come from other settings");
  check_titles(ms.file, *plan, path);

  ms.info.grid = grid;
  ms.info.bad = bad;
  ms.info.described = true;
  ms.info.series = series;
  ms.info.slots = plan->info.slots;
  ms.info.infos.assign(plan->info.infos.begin(),
                       plan->info.infos.begin() + static_cast<std::ptrdiff_t>(nrec));
  ms.notes = std::move(notes);
  return ms;
}

}  // namespace

MapFileSet load_maps(const MapSource& src) {
  // Inputs that are no regular file are refused before anything is opened: the opening of a
  // pipe would wait for a writer (a directory has its own message where it is opened).
  for (const std::string* path : {&src.out_data, src.settings ? &*src.settings : nullptr})
    if (path)
      if (const std::string kind = not_regular(*path); !kind.empty() && kind != "a directory")
        input_error(*path + ": is " + kind + ", not a regular file");
  MapFileSet ms = src.settings ? load_with_settings(src) : load_with_grid(src);
  if (ms.file.records() == 0) stop(src.out_data + ": holds no map");
  for (long k = 1; k <= ms.file.records(); ++k) ms.info.titles.push_back(ms.file.title(k));
  if (!ms.info.described) ms.info.slots = ms.info.titles.size();
  return ms;
}

std::int64_t period_start(const MapInfo& m, std::int64_t k) {
  return 12 * static_cast<std::int64_t>(m.first_year) + m.month_offset + (k - 1) * m.step_months;
}

}  // namespace eqmap::view
