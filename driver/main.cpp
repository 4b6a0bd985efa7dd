// eqmap: makes maps of anomalies, trends, standard deviations and broken trends from the
// land and ocean subbox series in the current directory. Settings and task lines come on
// standard input; see README.md.

#include <csignal>
#include <cstring>
#include <iostream>

#include "common/stop.h"
#include "driver/run.h"

namespace {

const char kUsage[] =
    "usage: eqmap < settings\n"
    "Reads TS_DATA (land) and SST_DATA (ocean) subbox series from the current directory, a\n"
    "settings record and task lines from standard input; writes the maps to out_data and, for\n"
    "a run of one map, the listings grid.txt and zonal.txt. Reports go to standard output.\n"
    "Options: --help (this text), --version. See README.md for the settings and exit statuses.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::cout << kUsage;
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::cout << "eqmap " << EQMAP_VERSION << '\n';
      return 0;
    }
    std::cerr << "eqmap: unknown argument '" << argv[1] << "'\n" << kUsage;
    return eqmap::kUsage;
  }
  std::ios::sync_with_stdio(false);
  // A file size limit then fails the write, which the run reports (status 3) after removing
  // its temporary files, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return eqmap::run_job(std::cin, std::cout, std::cerr, "");
}
