// Inputs, Request and make_maps of the public headers (eqmap/inputs.h, eqmap/request.h,
// eqmap/make.h) until the job library defines them itself: each call of make_maps runs the whole
// job (run_job) in a scratch directory of its own on a private copy of the two series files,
// and reads its maps back with what the settings say every map shows, as eqmap-view does. Every
// byte of every map, report line, warning and message is eqmap's; what this form does not do is
// keep the pass alone as the cost of a map (each call reads the files again), hand a map's
// subbox values over (Map::subbox is empty) or know each map's range (MapRange::count is -1).
//
// The serve folder's CMakeLists.txt builds this file only when no library of the tree defines
// these functions.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

#include "common/freeform.h"
#include "common/stop.h"
#include "driver/run.h"
#include "driver/startup.h"
#include "eqmap/inputs.h"
#include "eqmap/make.h"
#include "eqmap/request.h"
#include "mapout/mapfile.h"
#include "mapview/mapset.h"

namespace eqmap {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::string scratch_dir(const char* what) {
  const char* t = std::getenv("TMPDIR");
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/eqmap-" + what + ".XXXXXX";
  if (!mkdtemp(tmpl.data()))
    throw Error(kOutputError,
                std::string("cannot make a scratch directory in ") + (t && *t ? t : "/tmp"));
  return tmpl;
}

void put_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw Error(kOutputError, path + ": cannot write the file");
}

// A scratch directory removed with its files when the last user lets go of it.
struct Scratch {
  explicit Scratch(const char* what) : dir(scratch_dir(what)) {}
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string dir;
};

}  // namespace

// The two files as they were read: kept in a scratch directory of their own, where every run
// reads them through links; a file that could not be read is the message its runs give.
struct Inputs::Impl {
  Scratch files{"inputs"};
  std::string land_error, ocean_error;
  bool ocean = false;
};

namespace {

std::shared_ptr<Inputs::Impl> inputs_of(std::optional<std::string> land,
                                        std::optional<std::string> ocean) {
  auto impl = std::make_shared<Inputs::Impl>();
  if (land) put_file(impl->files.dir + "/TS_DATA", *land);
  if (ocean) put_file(impl->files.dir + "/SST_DATA", *ocean);
  impl->ocean = ocean.has_value();
  return impl;
}

std::optional<std::string> read_whole(const std::string& path, std::string& why) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    why = path + ": cannot open the file: " + std::generic_category().message(errno);
    return std::nullopt;
  }
  std::string s(std::istreambuf_iterator<char>(f), {});
  if (f.bad()) {
    why = path + ": cannot read the file";
    return std::nullopt;
  }
  return s;
}

}  // namespace

Inputs Inputs::open(const std::string& land, const std::string& ocean) {
  std::string lwhy, owhy;
  std::optional<std::string> l = read_whole(land, lwhy);
  std::optional<std::string> o;
  if (!ocean.empty()) o = read_whole(ocean, owhy);
  auto impl = inputs_of(std::move(l), std::move(o));
  impl->land_error = lwhy;
  impl->ocean_error = owhy;
  return Inputs(impl);
}

Inputs Inputs::from_bytes(std::string land, std::optional<std::string> ocean) {
  return Inputs(inputs_of(std::move(land), std::move(ocean)));
}

Inputs Inputs::from_series(const Series& land, const Series* ocean) {
  std::optional<std::string> o;
  if (ocean) o = series_bytes(*ocean);
  return Inputs(inputs_of(series_bytes(land), std::move(o)));
}

struct Request::Impl {
  std::string text;
  Grid grid;
  bool series = false;
  std::vector<std::string> report, warnings;
};

Request Request::parse(std::string_view text, const std::string& source) {
  auto impl = std::make_shared<Request::Impl>();
  impl->text = std::string(text);
  std::istringstream in(impl->text);
  std::ostringstream out, err;
  FreeReader reader(in, source);
  try {
    const Settings s = read_settings(reader, source, err);
    check_grid(s, out);
    impl->grid = Grid{s.IM, s.JM, s.offset, s.dlat < 0 ? -s.dlat : s.dlat, s.ipol != 0};
    impl->series = s.series != 0;
  } catch (Error& e) {
    e.report = lines_of(out.str());
    e.warnings = lines_of(err.str());
    throw;
  }
  impl->report = lines_of(out.str());
  impl->warnings = lines_of(err.str());
  return Request(impl);
}

Request Request::read(std::istream& in, const std::string& source) {
  return parse(std::string(std::istreambuf_iterator<char>(in), {}), source);
}

Grid Request::grid() const { return impl_->grid; }
bool Request::series() const { return impl_->series; }
const std::vector<std::string>& Request::report() const { return impl_->report; }
const std::vector<std::string>& Request::warnings() const { return impl_->warnings; }

MapSet make_maps(const Inputs& inputs, const Request& request, const MakeOptions& options) {
  const Inputs::Impl& in = inputs.impl();
  if (!in.land_error.empty()) throw Error(kInputError, in.land_error);
  Scratch run("run");
  std::error_code ec;
  fs::create_symlink(in.files.dir + "/TS_DATA", run.dir + "/TS_DATA", ec);
  if (in.ocean) fs::create_symlink(in.files.dir + "/SST_DATA", run.dir + "/SST_DATA", ec);
  if (ec) throw Error(kOutputError, "cannot link the series files into " + run.dir);

  std::istringstream text(request.impl().text);
  std::ostringstream out, err;
  const int status = run_job(text, out, err, run.dir, options.threads);
  std::vector<std::string> report = lines_of(out.str()), warnings, message;
  for (const std::string& l : lines_of(err.str()))
    (l.rfind("eqmap: warning:", 0) == 0 ? warnings : message).push_back(l);
  MapSet set;
  if (status == kNormal && !fs::exists(run.dir + "/out_data")) {  // a series without a map
    set.report = std::move(report);
    set.warnings = std::move(warnings);
    return set;
  }
  if (status != kNormal) {
    std::string m;
    for (const std::string& l : message) m += (m.empty() ? "" : "\n") + l;
    Error e(status == kNormal ? kRefused : status, m);
    e.report = report;
    e.warnings = warnings;
    throw e;
  }
  put_file(run.dir + "/settings", request.impl().text);
  view::MapSource src;
  src.out_data = run.dir + "/out_data";
  src.settings = run.dir + "/settings";
  src.data_dir = run.dir;
  const view::MapFileSet ms = view::load_maps(src);
  set.grid = ms.info.grid;
  set.bad = ms.info.bad;
  set.series = ms.info.series;
  set.slots = ms.info.slots;
  MapRecord r;
  for (long k = 1; k <= ms.file.records(); ++k) {
    ms.file.read(k, r);
    Map m;
    m.title = ms.info.titles[static_cast<std::size_t>(k - 1)];
    m.info = ms.info.infos[static_cast<std::size_t>(k - 1)];
    m.values = r.values;
    m.range.count = -1;
    set.maps.push_back(std::move(m));
  }
  set.report = std::move(report);
  set.warnings = std::move(warnings);
  return set;
}

void make_maps(const Inputs& inputs, const Request& request, MapSink& sink, Listener& listener,
               const MakeOptions& options) {
  MapSet set;
  try {
    set = make_maps(inputs, request, options);
  } catch (const Error& e) {
    for (const std::string& l : e.report) listener.report(l);
    for (const std::string& l : e.warnings) listener.warning(l);
    throw;
  }
  for (const std::string& l : set.report) listener.report(l);
  for (const std::string& l : set.warnings) listener.warning(l);
  write_maps(set, sink);
}

}  // namespace eqmap
