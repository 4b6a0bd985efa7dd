// The job's public API over the phases of the eqmap program. The series are held in memory
// (anonymous memory files); each run reads them through links in a scratch folder of its own,
// writes its out_data there, and the maps are read back with what each shows, as the viewer
// decodes it from the same settings. The folder is removed when the run ends, however it ends.

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/freeform.h"
#include "common/stop.h"
#include "driver/startup.h"
#include "eqmap/inputs.h"
#include "eqmap/make.h"
#include "eqmap/request.h"
#include "jobapi/phases.h"
#include "mapout/mapfile.h"
#include "mapview/mapset.h"

namespace eqmap {

namespace {

// A series file held in memory, or why it could not be read.
struct HeldFile {
  int fd = -1;          // an anonymous memory file with its bytes
  std::string name;     // what messages call it
  std::string failure;  // the refusal of a file that could not be read
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    if (fd >= 0) ::close(fd);
  }
};

void hold(HeldFile& f, const std::string& bytes) {
  f.fd = ::memfd_create(f.name.c_str(), MFD_CLOEXEC);
  if (f.fd < 0) throw std::bad_alloc();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::bad_alloc();
    done += static_cast<std::size_t>(n);
  }
}

void read_whole(HeldFile& f, const std::string& path) {
  f.name = path;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    f.failure = path + ": cannot open the file: " + path + " is a directory";
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    f.failure = path + ": cannot open the file: " + std::strerror(errno);
    return;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    f.failure = path + ": cannot read the file: " + std::strerror(errno);
    return;
  }
  hold(f, bytes.str());
}

// Inputs without an ocean file: the requests that use the ocean are refused.
void no_ocean(HeldFile& f) {
  f.name = "SST_DATA";
  f.failure = "SST_DATA: cannot open the file: no ocean file was given";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A folder of its own in the system's temporary directory, removed with everything in it.
struct Scratch {
  std::string dir;
  Scratch() {
    const char* t = std::getenv("TMPDIR");
    std::string pattern = std::string(t && *t ? t : "/tmp") + "/eqmap-run-XXXXXX";
    if (!::mkdtemp(pattern.data()))
      output_error(pattern + ": cannot make a scratch folder: " + std::strerror(errno));
    dir = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// Links the run's file name in the scratch folder to a held file.
void link_in(const Scratch& s, const char* file, const HeldFile& f) {
  if (f.fd < 0) return;
  const std::string target = "/proc/self/fd/" + std::to_string(f.fd);
  if (::symlink(target.c_str(), (s.dir + "/" + file).c_str()) != 0)
    output_error(s.dir + ": cannot link " + file + ": " + std::strerror(errno));
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty() || from == to) return;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

struct Inputs::Impl {
  HeldFile land, ocean;
};

Inputs Inputs::open(const std::string& land, const std::string& ocean) {
  auto impl = std::make_shared<Impl>();
  read_whole(impl->land, land);
  if (!ocean.empty()) read_whole(impl->ocean, ocean);
  else no_ocean(impl->ocean);
  return Inputs(std::move(impl));
}

Inputs Inputs::from_bytes(std::string land, std::optional<std::string> ocean) {
  auto impl = std::make_shared<Impl>();
  impl->land.name = "TS_DATA";
  hold(impl->land, land);
  impl->ocean.name = "SST_DATA";
  if (ocean) hold(impl->ocean, *ocean);
  else no_ocean(impl->ocean);
  return Inputs(std::move(impl));
}

Inputs Inputs::from_series(const Series& land, const Series* ocean) {
  return from_bytes(series_bytes(land),
                    ocean ? std::optional<std::string>(series_bytes(*ocean)) : std::nullopt);
}

struct Request::Impl {
  std::string text, source;
  Grid grid;
  bool series = false;
  std::vector<std::string> report, warnings;
};

Request Request::parse(std::string_view text, const std::string& source) {
  auto impl = std::make_shared<Impl>();
  impl->text = std::string(text);
  impl->source = source;
  std::istringstream in(impl->text);
  FreeReader reader(in, source);
  std::ostringstream out, err;
  try {
    const Settings s = read_settings(reader, source, err);
    check_grid(s, out);
    impl->grid = Grid{s.IM, s.JM, s.offset, s.dlat, s.ipol == 1};
    impl->series = s.series == 1;
  } catch (Error& e) {
    e.report = lines_of(out.str());
    e.warnings = lines_of(err.str());
    throw;
  }
  impl->report = lines_of(out.str());
  impl->warnings = lines_of(err.str());
  return Request(std::move(impl));
}

Request Request::read(std::istream& in, const std::string& source) {
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), source);
}

Grid Request::grid() const { return impl_->grid; }
bool Request::series() const { return impl_->series; }
const std::vector<std::string>& Request::report() const { return impl_->report; }
const std::vector<std::string>& Request::warnings() const { return impl_->warnings; }

MapSet make_maps(const Inputs& inputs, const Request& request, const MakeOptions& options) {
  const Inputs::Impl& in = inputs.impl();
  const Request::Impl& rq = request.impl();
  std::ostringstream out, err;
  try {
    const Scratch scratch;
    link_in(scratch, "TS_DATA", in.land);
    link_in(scratch, "SST_DATA", in.ocean);
    const std::string settings_path = scratch.dir + "/settings";
    {
      std::ofstream f(settings_path, std::ios::binary);
      f << rq.text;
      if (!f.flush()) output_error(settings_path + ": cannot write the settings");
    }
    try {
      const jobapi::PhasesResult run =
          jobapi::run_phases(rq.text, rq.source, scratch.dir, options.threads, out, err);
      MapSet set;
      set.grid = Grid{run.IM, run.JM, run.offset, run.dlat, run.polar};
      set.bad = run.bad;
      set.series = run.series;
      set.slots = run.slots;
      const std::string out_data = scratch.dir + "/out_data";
      if (std::filesystem::file_size(out_data) > 0) {
        view::MapSource src;
        src.out_data = out_data;
        src.settings = settings_path;
        src.data_dir = scratch.dir;
        const view::MapFileSet ms = view::load_maps(src);
        MapRecord r;
        for (long k = 1; k <= ms.file.records(); ++k) {
          const auto i = static_cast<std::size_t>(k - 1);
          ms.file.read(k, r);
          Map m;
          m.title = r.title;
          m.info = ms.info.infos[i];
          m.values = r.values;
          m.subbox = run.subbox[i];
          const auto& g = run.ranges[i];
          m.range = MapRange{g.min, g.max, g.mean, g.count};
          set.maps.push_back(std::move(m));
        }
      }
      set.report = lines_of(out.str());
      set.warnings = lines_of(err.str());
      return set;
    } catch (Error& e) {
      // The run names the files TS_DATA and SST_DATA in its folder: here they have the names
      // the inputs were given, and one that could not be read has its own refusal.
      for (const HeldFile* f : {&in.land, &in.ocean}) {
        const std::string file = f == &in.land ? "TS_DATA" : "SST_DATA";
        if (!f->failure.empty() && e.message.rfind(file + ": cannot open the file:", 0) == 0) {
          e.message = f->failure;
          break;
        }
        replace_all(e.message, scratch.dir + "/" + file, f->name);
        if (e.message.rfind(file + ": ", 0) == 0)
          e.message = f->name + e.message.substr(file.size());
      }
      throw;
    }
  } catch (Error& e) {
    e.report = lines_of(out.str());
    // The error stream holds the warnings and, before a stop of the regridding, its report.
    std::string rest;
    for (const std::string& line : lines_of(err.str())) {
      if (line.rfind("eqmap: warning: ", 0) == 0) e.warnings.push_back(line);
      else rest += (rest.empty() ? "" : "\n") + line;
    }
    if (e.message.empty() && !rest.empty()) e.message = rest;
    throw;
  } catch (const std::bad_alloc&) {
    Error e(kRefused, "WORK STORAGE CANNOT BE CREATED");
    e.report = lines_of(out.str());
    e.warnings = lines_of(err.str());
    throw e;
  }
}

}  // namespace eqmap
