// eqmap-import: turns a gridded monthly series in a NetCDF file into a subbox series file for
// eqmap (TS_DATA or SST_DATA).

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

#include "apps/eqmap-import/options.h"
#include "common/outfile.h"
#include "common/printable.h"
#include "common/stop.h"

namespace {

// A message on standard error, its bytes that are not printable escaped (names and texts of
// the file may hold any).
void say(const std::string& message) {
  std::fprintf(stderr, "eqmap-import: %s\n", eqmap::printable(message, true).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // An interrupted import leaves no temporary file beside its output.
  eqmap::remove_temporaries_on_signals();
  eqmap::CommandLine cl;
  if (std::string why = eqmap::parse_command_line(argc, argv, cl); !why.empty()) {
    say(why + "\n(eqmap-import --help lists the options)");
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
  const bool progress = cl.progress == 1 || (cl.progress < 0 && isatty(2));
  try {
    const eqmap::ImportSummary s = eqmap::import_series(cl.o, progress ? &std::cerr : nullptr);
    std::printf("%s\n", eqmap::summary_line(cl.o, s).c_str());
  } catch (const eqmap::Stop& s) {
    if (!s.message.empty()) say(s.message);
    return s.status;
  } catch (const std::bad_alloc&) {
    say("not enough memory for the import");
    return eqmap::kRefused;
  } catch (const std::exception& e) {
    say(e.what());
    return eqmap::kInputError;
  }
  return 0;
}
