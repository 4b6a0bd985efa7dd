/*
 * Turns the command line into a CommandLine and checks the resulting file names before the run
 * starts. Both functions report through their return value: an empty string means go on, anything
 * else is the message for the user. An empty name stands for "not given" throughout, so the parser
 * refuses empty values and the check fills in the default names itself. The parser touches no
 * files; the check only calls stat, so neither creates or changes anything.
 */
#include "apps/eqmap/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace eqmap {

// The text is streamed as it stands, so its bare % signs are harmless; used as a printf format
// they would not be. The doubled backslashes in the second example leave \n for the shell's printf
// to expand.
const char kEqmapUsage[] =
    "usage: eqmap [--land FILE] [--ocean FILE] [--out DIR] < input\n"
    "       (also: eqmap --help, eqmap --version)\n"
    "Reads TS_DATA (land) and SST_DATA (ocean) subbox series from the current directory and, from\n"
    "standard input, a settings record of 11 numbers, then task lines of 6 integers each, to the\n"
    "end of input. Numbers are separated by blanks, commas or line ends; a record may run over\n"
    "lines, and the rest of the line holding its last value is ignored. Writes one map record per\n"
    "map to out_data and, for a run of one map, the listings grid.txt and zonal.txt.\n"
    "  --land FILE   the land series (default: TS_DATA in the current directory)\n"
    "  --ocean FILE  the ocean series (default: SST_DATA in the current directory)\n"
    "  --out DIR     the directory of out_data and the listings (default: the current one)\n"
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
    "  11 dlat    interior row height in degrees (180/JM: a regular grid); <0: polar rows "
    "averaged\n"
    "Task line, one map (a broken trend: two):\n"
    "   1 task    1 anomaly, 2 trend, 3 standard deviation, 4 broken trend\n"
    "   2 type    1-12 a month, 13-16 DJF MAM JJA SON, 17 Jan-Dec, 18 Dec-Nov; 19, 20, 100m+L "
    "below\n"
    "   3 year1   first year\n"
    "   4 year2   last year\n"
    "   5 year1b  anomaly: first base year (0: 1951); others: percentage of the periods required\n"
    "   6 year2b  anomaly: last base year (0: 1980); trend: latest start; broken trend: break "
    "year\n"
    "Type 19 takes every month in turn and 20 every season (not for anomalies); 100m+L is L "
    "months\n"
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

std::string parse_command_line(int argc, const char* const* argv, CommandLine& cl) {
  if (argc == 2) {
    // Each return uses the comma operator: the flag is set first, then the empty string is
    // returned. With a second argument, as in "--help --out x", this block is skipped and the loop
    // refuses --help as unknown.
    const std::string a = argv[1];
    if (a == "--help" || a == "-h") return cl.help = true, "";
    if (a == "--version") return cl.version = true, "";
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Points at the field the option fills, so the checks below are written once for all three
    // options.
    std::string* into = a == "--land"    ? &cl.files.land
                        : a == "--ocean" ? &cl.files.ocean
                        : a == "--out"   ? &cl.files.out
                                         : nullptr;
    if (!into) return "unknown argument '" + a + "'";
    // An empty value must be refused here, because the test for a repeated option takes a
    // non-empty field to mean "already given". That test also requires cl.files to arrive with
    // these names empty.
    if (i + 1 >= argc || argv[i + 1][0] == '\0')
      return a + (a == "--out" ? " wants a directory" : " wants a file name");
    if (!into->empty()) return a + " given twice";
    *into = argv[++i];
  }
  return "";
}

// These messages carry their own "eqmap: " prefix, unlike the parser's, to which main adds it.
std::string check_files(const RunFiles& f) {
  struct stat st;
  if (!f.out.empty()) {
    if (::stat(f.out.c_str(), &st) != 0)
      return "eqmap: --out " + f.out + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "eqmap: --out " + f.out + ": not a directory";
  }
  // A given --out takes precedence over f.dir; if both are empty, the bare names below refer to
  // the current directory.
  const std::string dir = f.out.empty() ? f.dir : f.out;
  const struct {
    const char* what;
    std::string path;
  } inputs[] = {{"the land file", f.land.empty() ? "TS_DATA" : f.land},
                {"the ocean file", f.ocean.empty() ? "SST_DATA" : f.ocean}};
  for (const char* name : {"out_data", "grid.txt", "zonal.txt"}) {
    const std::string out = dir.empty() ? name : dir + "/" + name;
    struct stat so;
    // An output that cannot be found has no contents to lose, so it is passed over.
    if (::stat(out.c_str(), &so) != 0) continue;
    for (const auto& in : inputs) {
      struct stat si;
      // Device and inode together identify a file however its path is spelled: with --land
      // ./out_data and no --out, the paths differ but the numbers match, and the message adds
      // "(the same file)". An input that stat cannot find is not reported here.
      if (::stat(in.path.c_str(), &si) == 0 && si.st_dev == so.st_dev && si.st_ino == so.st_ino)
        return "eqmap: the output " + out + " is " + in.what + " " + in.path +
               (in.path == out ? "" : " (the same file)") +
               ", which this run reads: writing it would destroy it; name another --out";
    }
  }
  return "";
}

}  // namespace eqmap
