#include "mapview/mapset.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/fixfmt.h"
#include "common/freeform.h"
#include "common/regular.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "grid/eantrp.h"
#include "job/startup.h"
#include "job/tasks.h"
#include "job/title.h"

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

// Runs one of the run's checks; a silent stop gets the report lines the run would have written
// before it as its message, since here they go nowhere else.
template <class F>
auto with_report(std::ostringstream& report, F&& f) {
  try {
    return f();
  } catch (Stop& s) {
    if (s.message.empty()) {
      s.message = trimmed(report.str());
      if (!s.detail.empty()) s.message += "\n" + s.detail;
      s.detail.clear();
    }
    throw;
  }
}

// A check of the run's on the data files of folder dir: a message that names TS_DATA or
// SST_DATA by the run's own name for it names the file in dir.
template <class F>
auto in_folder(const std::string& dir, F&& f) {
  try {
    return f();
  } catch (Stop& s) {
    const std::string land = dir + "/TS_DATA", ocean = dir + "/SST_DATA";
    const std::pair<std::string, std::string> names[] = {
        {"TS_DATA, SST_DATA: ", land + ", " + ocean + ": "},
        {"TS_DATA: ", land + ": "},
        {"SST_DATA: ", ocean + ": "}};
    for (const auto& [run_name, file] : names)
      if (s.message.rfind(run_name, 0) == 0) {
        s.message = file + s.message.substr(run_name.size());
        break;
      }
    throw;
  }
}

// A check of the run's: its refusal names the settings file before the run's own message.
template <class F>
auto as_the_run(const std::string& path, F&& f) {
  try {
    return f();
  } catch (Stop& s) {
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
  if (eantrp_sizes_ok(IM, JM)) return;
  stop(kRegridStop, what + ": a grid of " + std::to_string(IM) + " columns and " +
                        std::to_string(JM) + " rows is out of range: the regridding takes 1 to " +
                        std::to_string(kMaxIm) + " columns and 1 to " + std::to_string(kMaxJm) +
                        " rows");
}

// An axis on which every year passes the task list's checks.
Axis unchecked_axis(int capacity) {
  Axis a;
  a.iyrbeg = INT_MIN;
  a.iyrend = INT_MAX;
  a.maxtask = capacity;
  return a;
}

std::string data_dir(const MapSource& src) {
  if (src.data_dir) return *src.data_dir;
  std::string d = std::filesystem::path(src.out_data).parent_path().string();
  return d.empty() ? "." : d;
}

// Every record's title must be the one the settings give. Without the land header the label
// in columns 31-35 may say that the ocean was ignored or not.
void check_titles(const MapFile& f, const TaskList& slots, bool land_ignored,
                  std::optional<bool> ocean_ignored, const std::string& settings) {
  char title[80], other[80];
  std::memset(title, ' ', sizeof title);
  std::memset(other, ' ', sizeof other);
  for (long k = 1; k <= f.records(); ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    const TaskSlot& s = slots[i];
    const TaskSlot* prev = k > 1 ? &slots[i - 1] : nullptr;
    build_title(title, s, prev, land_ignored, ocean_ignored.value_or(false));
    build_title(other, s, prev, land_ignored, ocean_ignored.value_or(true));
    const std::string got = f.title(k);
    if (got != std::string_view(title, 80) && got != std::string_view(other, 80))
      stop(f.name() + ": record " + std::to_string(k) + ": its title '" + trimmed(got) +
           "' is not the title '" + trimmed(std::string(title, 80)) + "' that " + settings +
           " gives: the maps come from other settings");
  }
}

MapFileSet load_with_grid(const MapSource& src) {
  Settings s;
  s.IM = src.IM.value_or(0);
  s.JM = src.JM.value_or(0);
  s.offset = src.offset;
  s.dlat = src.dlat.value_or(0) < 0 ? -*src.dlat : src.dlat.value_or(0);
  const float bad = src.missing.value_or(static_cast<float>(kDefaultMissing));
  std::ostringstream report;
  try {
    check_grid(s, report);
  } catch (Stop& e) {
    if (e.message.empty())  // the rows do not fit between the poles
      e.message = "--grid " + std::to_string(s.IM) + "x" + std::to_string(s.JM) + " --dlat " +
                  real(s.dlat) + ": " + std::to_string(s.JM - 2) + " rows of " + real(s.dlat) +
                  " degrees leave no room for the polar rows (dlat must be below " +
                  real(180.0f / static_cast<float>(s.JM - 2)) + ")";
    throw;
  }
  check_regrid_sizes(s.IM, s.JM, "--grid " + std::to_string(s.IM) + "x" + std::to_string(s.JM));

  MapFileSet ms(MapFile::open(src.out_data, src.out_data, s.IM, s.JM));
  ms.info.grid = Grid{s.IM, s.JM, s.offset, s.dlat, false};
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
  FreeReader reader(in, path);
  // The run's echo lines and warnings about the settings are its own; the viewer drops them.
  std::ostream null(nullptr);
  const Settings s = read_settings(reader, path, null);
  std::ostringstream report;

  const std::string dir = data_dir(src);
  SeriesFiles files(dir);
  const bool have_data = std::filesystem::exists(files.path("TS_DATA"));
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, std::string>> inputs;
  Axis axis;
  float bad = src.missing.value_or(static_cast<float>(kDefaultMissing));
  std::optional<bool> ocean_ignored;
  TaskList slots;
  if (have_data) {
    const Start st = in_folder(dir, [&] {
      return as_the_run(
          path, [&] { return with_report(report, [&] { return startup(s, report, files); }); });
    });
    inputs.push_back({"the land file", files.path("TS_DATA")});
    if (st.use.ocean) inputs.push_back({"the ocean file", files.path("SST_DATA")});
    axis = st.axis;
    if (src.missing && *src.missing != st.use.bad)
      stop("--missing " + real(*src.missing) + " is not the missing data flag " +
           std::to_string(st.hl.info[6]) + " of " + files.path("TS_DATA"));
    bad = st.use.bad;
    ocean_ignored = st.use.ocean_ignored();
    slots = as_the_run(path, [&] { return task_list(reader, null, null, s, axis, path); });
  } else {
    notes.push_back("no TS_DATA in " + dir + ": the years of " + path +
                    " are not checked against the data (--data DIR names the run's directory)");
    as_the_run(path, [&] { return with_report(report, [&] { return check_grid(s, report); }); });
    // With the land ignored the ocean is used whatever the land title says (rland is -bad,
    // and a missing value of 0 is refused), so only the ocean's titles fit.
    if (s.rlnd < 0) ocean_ignored = false;
  }
  check_regrid_sizes(s.IM, s.JM, path + ": the run stops on these settings (IM, JM)");

  MapFileSet ms(MapFile::open(src.out_data, src.out_data, s.IM, s.JM));
  ms.inputs = std::move(inputs);
  const long nrec = ms.file.records();
  if (nrec == 0) return ms;
  if (!have_data) {
    // The run makes at most one slot per month of its axis; the longest axis it takes bounds
    // the task list here, so that every task line and every map of a series is counted.
    axis = unchecked_axis(static_cast<int>(kMaxAxis));
    slots = as_the_run(path, [&] { return task_list(reader, null, null, s, axis, path); });
  }
  const auto nslots = static_cast<long>(slots.size());
  if (s.series == 1 ? nrec > nslots : nrec != nslots)
    stop(src.out_data + " holds " + std::to_string(nrec) + " map" + (nrec == 1 ? "" : "s") +
         ", but " + path + " gives " + (s.series == 1 ? "a series of " : "") +
         std::to_string(nslots) + ": the maps come from other settings");
  check_titles(ms.file, slots, s.rlnd < 0, ocean_ignored, path);

  ms.info.grid = Grid{s.IM, s.JM, s.offset, s.dlat, s.ipol == 1};
  ms.info.bad = bad;
  ms.info.described = true;
  ms.info.series = s.series == 1;
  ms.info.slots = slots.size();
  for (long k = 0; k < nrec; ++k) {
    const auto i = static_cast<std::size_t>(k);
    ms.info.infos.push_back(map_info(slots[i], k > 0 ? &slots[i - 1] : nullptr, axis));
  }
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
