// eqmap-batch: many maps from inputs read once, through the public API alone, for `make bench`
// (bench/run-bench.sh): what a server or a batch of jobs in one process pays, against runs of
// the eqmap program that each read the files again.
//
//   eqmap-batch [--reads K] [--maps N] [--threads T] DATA_DIR OUT_DIR < settings
//   eqmap-batch --times [--reads K] [--maps N] [--threads T] DATA_DIR < settings
//
// Reads DATA_DIR/TS_DATA and DATA_DIR/SST_DATA whole K times (default 1; each read replaces the
// one before), then makes the maps of the settings N times (default 1) from the inputs read
// last, each time writing out_data (and the listings of a run of one map) into OUT_DIR as the
// eqmap program does. T threads (default: the machine's cores). Exit status 0, or the status
// of the first refusal with its message on standard error.
// --times makes the maps in memory instead (make_maps into a MapSet, what the Python package
// calls) and writes the median time of the K reads and of the N makings, in milliseconds, on
// one line: "read R make M".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "eqmap/error.h"
#include "eqmap/inputs.h"
#include "eqmap/make.h"
#include "eqmap/maps.h"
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

// The median of some milliseconds.
double median(std::vector<double> t) {
  if (t.empty()) return 0;
  std::sort(t.begin(), t.end());
  return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int main(int argc, char** argv) {
  long reads = 1, maps = 1;
  int threads = 0;
  bool times = false;
  std::string data, out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--times") {
      times = true;
    } else if ((a == "--reads" || a == "--maps" || a == "--threads") && i + 1 < argc) {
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
  if (data.empty() || out.empty() == !times || reads < 1 || maps < 0) {
    std::cerr << "usage: eqmap-batch [--reads K] [--maps N] [--threads T] DATA_DIR OUT_DIR\n"
                 "       eqmap-batch --times [--reads K] [--maps N] [--threads T] DATA_DIR\n";
    return 64;
  }
  try {
    const eqmap::Request request = eqmap::Request::read(std::cin);
    std::optional<eqmap::Inputs> in;
    std::vector<double> read_ms, make_ms;
    for (long k = 0; k < reads; ++k) {
      in.reset();
      const auto t0 = std::chrono::steady_clock::now();
      in = eqmap::Inputs::open(data + "/TS_DATA", data + "/SST_DATA");
      read_ms.push_back(ms_since(t0));
    }
    if (times) {
      for (long k = 0; k < maps; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        const eqmap::MapSet set = eqmap::make_maps(*in, request, eqmap::MakeOptions{threads});
        make_ms.push_back(ms_since(t0));
      }
      std::printf("read %.3f make %.3f\n", median(read_ms), median(make_ms));
      return 0;
    }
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
