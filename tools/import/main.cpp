// eqmap-import: turns a gridded monthly series in a NetCDF file into a subbox series file for
// eqmap (TS_DATA or SST_DATA).

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

#include "common/stop.h"
#include "tools/import/options.h"

// Maps each outcome of the import to an exit status; the summary goes to standard output, errors
// and progress to standard error.
int main(int argc, char** argv) {
  eqmap::CommandLine cl;
  if (std::string why = eqmap::parse_command_line(argc, argv, cl); !why.empty()) {
    std::fprintf(stderr, "eqmap-import: %s\n(eqmap-import --help lists the options)\n", why.c_str());
    return eqmap::kUsage;
  }
  if (cl.help) {
    std::fputs(eqmap::kImportUsage, stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("eqmap-import %s\n", EQMAP_VERSION);
    return 0;
  }
  // A negative cl.progress leaves the choice to whether standard error is a terminal; 1 reports in
  // either case.
  const bool progress = cl.progress == 1 || (cl.progress < 0 && isatty(2));
  try {
    const eqmap::ImportSummary s = eqmap::import_series(cl.o, progress ? &std::cerr : nullptr);
    std::printf("%s\n", eqmap::summary_line(cl.o, s).c_str());
  } catch (const eqmap::Stop& s) {
    // A Stop carries its own exit status, and one with an empty message ends the program silently.
    if (!s.message.empty()) std::fprintf(stderr, "eqmap-import: %s\n", s.message.c_str());
    return s.status;
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so this handler must come before the general one.
    std::fprintf(stderr, "eqmap-import: not enough memory for the import\n");
    return eqmap::kRefused;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "eqmap-import: %s\n", e.what());
    return eqmap::kInputError;
  }
  return 0;
}
