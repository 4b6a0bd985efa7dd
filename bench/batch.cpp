// eqmap-batch: many maps from inputs read once, through the public API alone, for `make bench`
// (bench/run-bench.sh): what a server or a batch of jobs in one process pays, against runs of
// the eqmap program that each read the files again.
//
//   eqmap-batch [--reads K] [--maps N] [--threads T] DATA_DIR OUT_DIR < settings
//
// Reads DATA_DIR/TS_DATA and DATA_DIR/SST_DATA whole K times (default 1; each read replaces the
// one before), then makes the maps of the settings N times (default 1) from the inputs read
// last, each time writing out_data (and the listings of a run of one map) into OUT_DIR as the
// eqmap program does. T threads (default: the machine's cores). Exit status 0, or the status
// of the first refusal with its message on standard error.

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "eqmap/error.h"
#include "eqmap/inputs.h"
#include "eqmap/make.h"
#include "eqmap/request.h"
#include "eqmap/sinks.h"

namespace {

// The run's lines go nowhere: the program's standard output would go to /dev/null.
class Quiet final : public eqmap::Listener {
 public:
  void report(std::string_view) override {}
  void warning(std::string_view) override {}
};

}  // namespace

int main(int argc, char** argv) {
  long reads = 1, maps = 1;
  int threads = 0;
  std::string data, out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--reads" || a == "--maps" || a == "--threads") && i + 1 < argc) {
      const long v = std::strtol(argv[++i], nullptr, 10);
      if (a == "--reads") reads = v;
      else if (a == "--maps") maps = v;
      else threads = static_cast<int>(v);
    } else if (data.empty()) {
      data = a;
    } else if (out.empty()) {
      out = a;
    } else {
      std::cerr << "usage: eqmap-batch [--reads K] [--maps N] [--threads T] DATA_DIR OUT_DIR\n";
      return 64;
    }
  }
  if (data.empty() || out.empty() || reads < 1 || maps < 0) {
    std::cerr << "usage: eqmap-batch [--reads K] [--maps N] [--threads T] DATA_DIR OUT_DIR\n";
    return 64;
  }
  try {
    const eqmap::Request request = eqmap::Request::read(std::cin);
    std::optional<eqmap::Inputs> in;
    for (long k = 0; k < reads; ++k)
      in = eqmap::Inputs::open(data + "/TS_DATA", data + "/SST_DATA");
    Quiet quiet;
    for (long k = 0; k < maps; ++k) {
      eqmap::OutDataSink sink(out);
      eqmap::make_maps(*in, request, sink, quiet, eqmap::MakeOptions{threads});
      sink.commit();
    }
  } catch (const eqmap::Error& e) {
    std::cerr << "eqmap-batch: " << e.what() << '\n';
    return e.status;
  }
  return 0;
}
