// The eqmap program's run (job/run.h), on the public API alone.

#include <istream>
#include <new>
#include <ostream>

#include "common/printable.h"
#include "eqmap/error.h"
#include "eqmap/make.h"
#include "eqmap/request.h"
#include "eqmap/sinks.h"
#include "job/run.h"

namespace eqmap {
namespace {

// A run's lines on the program's streams, as they come.
class StreamListener final : public Listener {
 public:
  StreamListener(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void report(std::string_view line) override { out_ << line << '\n'; }
  void warning(std::string_view line) override { err_ << line << '\n'; }

 private:
  std::ostream& out_;
  std::ostream& err_;
};

// The out_data sink, put in place as soon as it is complete: its commit (the renames and the
// directory's sync) comes before the run's threads go, since nothing of the run comes between.
class CommitAtEnd final : public MapSink {
 public:
  explicit CommitAtEnd(OutDataSink& s) : s_(s) {}
  void begin(const MapSetInfo& set, std::span<const std::size_t> chosen,
             Threads* threads) override {
    s_.begin(set, chosen, threads);
  }
  void write(std::span<const MapOut> maps) override { s_.write(maps); }
  std::size_t written() const override { return s_.written(); }
  void end() override {
    s_.end();
    s_.commit();
  }

 private:
  OutDataSink& s_;
};

std::string in_dir(const std::string& dir, const char* file) {
  return dir.empty() ? file : dir + "/" + file;
}

}  // namespace

int run_job(std::istream& in, std::ostream& out, std::ostream& err, const RunFiles& f,
            int threads) {
  int status = kNormal;
  StreamListener listener(out, err);
  try {
    const Request request = [&] {
      try {
        return Request::read(in);
      } catch (const Error& e) {
        for (const std::string& l : e.report) listener.report(l);
        for (const std::string& l : e.warnings) listener.warning(l);
        throw;
      }
    }();
    InputFiles files;
    files.land = f.land.empty() ? in_dir(f.dir, "TS_DATA") : f.land;
    files.ocean = f.ocean.empty() ? in_dir(f.dir, "SST_DATA") : f.ocean;
    if (!f.land.empty()) files.land_name = f.land;
    if (!f.ocean.empty()) files.ocean_name = f.ocean;
    OutDataSink sink(f.out.empty() ? f.dir : f.out);
    CommitAtEnd committed(sink);
    make_maps(files, request, committed, listener, MakeOptions{threads});
  } catch (const Error& s) {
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

int run_job(std::istream& in, std::ostream& out, std::ostream& err, const std::string& dir,
            int threads) {
  RunFiles f;
  f.dir = dir;
  return run_job(in, out, err, f, threads);
}

}  // namespace eqmap
