// eqmap: makes maps of anomalies, trends, standard deviations and broken trends from the
// land and ocean subbox series in the current directory. Settings and task lines come on
// standard input; see README.md.

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "common/stop.h"
#include "common/workers.h"
#include "driver/run.h"

namespace {

const char kUsage[] =
    "usage: eqmap < input        (also: eqmap --help, eqmap --version)\n"
    "Reads TS_DATA (land) and SST_DATA (ocean) subbox series from the current directory and, from\n"
    "standard input, a settings record of 11 numbers, then task lines of 6 integers each, to the\n"
    "end of input. Numbers are separated by blanks, commas or line ends; a record may run over\n"
    "lines, and the rest of the line holding its last value is ignored. Writes one map record per\n"
    "map to out_data and, for a run of one map, the listings grid.txt and zonal.txt.\n"
    "\n"
    "Settings record:\n"
    "   1 task    the first map's statistic, as on a task line; 0 or -n: a series of anomalies\n"
    "   2 type    the first map's period, as on a task line\n"
    "   3 year1   first year\n"
    "   4 year2   last year; in a series, the last year of the series\n"
    "   5 year1b  as on a task line\n"
    "   6 year2b  as on a task line\n"
    "   7 rlnd    km from land beyond which the ocean is taken (fraction: blend); <0: ocean only\n"
    "   8 IM      columns of the output grid, 1 to 720\n"
    "   9 JM      rows of the output grid, 1 to 361\n"
    "  10 offset  west edge of column 1, in column widths east of the date line\n"
    "  11 dlat    interior row height in degrees (180/JM: a regular grid); <0: polar rows averaged\n"
    "Task line, one map (a broken trend: two):\n"
    "   1 task    1 anomaly, 2 trend, 3 standard deviation, 4 broken trend\n"
    "   2 type    1-12 a month, 13-16 DJF MAM JJA SON, 17 Jan-Dec, 18 Dec-Nov; 19, 20, 100m+L below\n"
    "   3 year1   first year\n"
    "   4 year2   last year\n"
    "   5 year1b  anomaly: first base year (0: 1951); others: percentage of the periods required\n"
    "   6 year2b  anomaly: last base year (0: 1980); trend: latest start; broken trend: break year\n"
    "Type 19 takes every month in turn and 20 every season (not for anomalies); 100m+L is L months\n"
    "from month m (705: July to November). A series (task 0) makes an anomaly map of every\n"
    "period in turn from year1 to year2; task -n one of every n-th year.\n"
    "\n"
    "Examples, in a directory holding TS_DATA and SST_DATA:\n"
    "  echo 1 17 1990 2010 1951 1980 250.4 360 180 0 1 | eqmap\n"
    "      the anomaly of the annual means 1990-2010 against 1951-1980, on a 1-degree grid\n"
    "  printf '2 13 1950 2010 66 0 250.4 180 90 0 -2\\n4 17 1950 2010 66 1975\\n' | eqmap\n"
    "      the trend of the winters (DJF) 1950-2010, 66 % of them required, and the broken trend\n"
    "      of the annual means with a break after 1975: three maps, 2-degree grid, polar means\n"
    "EQMAP_THREADS=N sets the number of threads (default: the machine's cores).\n"
    "README.md says what each number means, and lists the exit statuses and messages.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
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
  const char* threads = std::getenv("EQMAP_THREADS");
  const std::optional<int> n = eqmap::threads_from(threads);
  if (!n) {
    std::cerr << "eqmap: EQMAP_THREADS='" << threads << "' is not a number of threads from 1 to "
              << eqmap::kMaxThreads << "\n";
    return eqmap::kUsage;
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
    if (pthread_attr_setstacksize(&attr, std::size_t{1} << 20) == 0) pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
#endif
  // A file size limit then fails the write, which the run reports (status 3) after removing
  // its temporary files, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return eqmap::run_job(std::cin, std::cout, std::cerr, "", *n);
}
