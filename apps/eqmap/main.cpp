// eqmap: makes maps of anomalies, trends, standard deviations and broken trends from a land
// and an ocean subbox series (by default TS_DATA and SST_DATA in the current directory).
// Settings and task lines come on standard input; see README.md.

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "apps/eqmap/options.h"
#include "common/stop.h"
#include "common/workers.h"
#include "job/run.h"

int main(int argc, char** argv) {
  eqmap::CommandLine cl;
  if (const std::string why = eqmap::parse_command_line(argc, argv, cl); !why.empty()) {
    std::cerr << "eqmap: " << why << "\n" << eqmap::kEqmapUsage;
    return eqmap::kUsage;
  }
  if (cl.help) {
    std::cout << eqmap::kEqmapUsage;
    return 0;
  }
  if (cl.version) {
    std::cout << "eqmap " << EQMAP_VERSION << '\n';
    return 0;
  }
  const char* threads = std::getenv("EQMAP_THREADS");
  const std::optional<int> n = eqmap::threads_from(threads);
  if (!n) {
    std::cerr << "eqmap: EQMAP_THREADS='" << threads << "' is not a number of threads from 1 to "
              << eqmap::kMaxThreads << "\n";
    return eqmap::kUsage;
  }
  if (const std::string why = eqmap::check_files(cl.files); !why.empty()) {
    std::cerr << why << '\n';
    return eqmap::kOutputError;
  }
  // Someone who types eqmap at a prompt sees it wait; tell them what it waits for.
  if (isatty(STDIN_FILENO))
    std::cerr << "eqmap: reading the settings and task lines from standard input (end with "
                 "Ctrl-D); see eqmap --help\n";
  std::ios::sync_with_stdio(false);
#ifdef __GLIBC__
  // The run's threads need little stack. Small stacks are kept for reuse when a thread ends;
  // the usual 8 MiB are unmapped one by one, which for a run on many cores costs milliseconds.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, std::size_t{1} << 20) == 0)
      pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
#endif
  // A file size limit then fails the write, which the run reports (status 3) after removing
  // its temporary files, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return eqmap::run_job(std::cin, std::cout, std::cerr, cl.files, *n);
}
