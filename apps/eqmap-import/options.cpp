/*
 * Reads the words of a command line into a CommandLine and checks them. One pass over argv sets a
 * field for each option it knows and collects the other words as file names. What depends on the
 * whole line, such as two masks together or the number of files, is checked after that pass. At
 * the first problem the parser returns its text, and cl may then be partly filled, so a caller
 * must look at the result before using cl.
 */
#include "apps/eqmap-import/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace eqmap {

// main prints this with fputs, not as a printf format, so the bare % in the text stands for
// itself.
const char kImportUsage[] =
    "usage: eqmap-import [options] IN.nc OUT\n"
    "Turns a series of monthly means on a longitude-latitude grid in the NetCDF file IN.nc into\n"
    "a subbox series file OUT that eqmap reads as TS_DATA (land) or SST_DATA (ocean). Each\n"
    "subbox gets, month by month, the mean of the grid cells that overlap it, weighted by the\n"
    "exact area of the overlap, over the cells with a value. The grid may be regular or not,\n"
    "in longitudes -180..180 or 0..360, latitudes in either order; cell edges come from the\n"
    "coordinates' bounds, else halfway between the centres. The time axis (standard, gregorian,\n"
    "proleptic_gregorian, julian, noleap, 365_day, all_leap, 366_day or 360_day calendar) must\n"
    "step from month to month. _FillValue, missing_value and NaN mark missing values;\n"
    "scale_factor and add_offset are applied.\n"
    "  --var NAME           the variable (default: the only one of time, latitude, longitude)\n"
    "  --units-to-celsius   turn kelvin into degrees Celsius; the variable's units must be\n"
    "                       kelvin or Celsius\n"
    "  --mask-land FILE.nc  take the land part of each cell only: FILE.nc holds the land area\n"
    "                       fraction (0-1, or 0-100 with units %) on the same grid, and every\n"
    "                       cell counts with its land area\n"
    "  --mask-ocean FILE.nc the same for the ocean part (1 - the land fraction)\n"
    "  --mask-var NAME      the fraction's variable in the mask file (default: its only one)\n"
    "  --min-cover F        a subbox with values on less than F of its area is missing that\n"
    "                       month (0 to 1, default 0.5)\n"
    "  --distance D         the value every record carries for eqmap's blending (default 0:\n"
    "                       the run takes the land value wherever there is one)\n"
    "  --title TEXT         title, at most 32 characters (default: VAR from IN.nc)\n"
    "  --title-distance D   the number in title columns 33-36 (default 1200): the distance\n"
    "                       beyond which eqmap ignores the ocean (its rlnd setting)\n"
    "  --progress, --quiet  report each tenth of the reading on standard error, or not\n"
    "                       (default: when standard error is a terminal)\n"
    "  --help, --version\n"
    "Subboxes north of 75N take no ocean data in eqmap. OUT is written under a temporary name\n"
    "and appears only when complete.\n"
    "Example: land and ocean files from a model's surface air temperature and sea surface\n"
    "temperature (sftlf.nc: its land area fraction), then the anomaly of the annual means\n"
    "1991-2020 against 1951-1980 on a 2-degree grid:\n"
    "  eqmap-import --var tas --units-to-celsius --mask-land sftlf.nc tas_mon.nc TS_DATA\n"
    "  eqmap-import --var tos --units-to-celsius --mask-ocean sftlf.nc tos_mon.nc SST_DATA\n"
    "  echo '1 17 1991 2020 1951 1980 100 180 90 0 2' | eqmap\n";

namespace {

// strtod also reads nan and inf, which isfinite refuses. errno is cleared first because strtod
// sets it on overflow but never resets it. "0.5x" fails at *end, an empty text at end == s; v then
// keeps its value.
bool parse_double(const char* s, double& v) {
  errno = 0;
  char* end = nullptr;
  double x = std::strtod(s, &end);
  if (end == s || *end != '\0' || errno || !std::isfinite(x)) return false;
  v = x;
  return true;
}

// The range is checked while x is still a long, so the cast keeps the value as long as lo and hi
// fit an int. With hi 9999, "10000" returns false and v keeps its default.
bool parse_int(const char* s, long lo, long hi, int& v) {
  errno = 0;
  char* end = nullptr;
  long x = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || errno || x < lo || x > hi) return false;
  v = static_cast<int>(x);
  return true;
}

}  // namespace

std::string parse_command_line(int argc, const char* const* argv, CommandLine& cl) {
  std::vector<std::string> files;
  bool land = false, ocean = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The next word is the value whatever it looks like, so --title-distance -5 takes -5. A branch
    // that uses v must step i past it, or the loop would read it again as an option or a file
    // name.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    auto want = [&](const char* what) { return a + " wants " + what; };
    if (a == "--help" || a == "-h") {
      // Does not end the loop: an unknown option after --help is still refused.
      cl.help = true;
    } else if (a == "--version") {
      cl.version = true;
    } else if (a == "--units-to-celsius") {
      cl.o.to_celsius = true;
    } else if (a == "--progress" || a == "--quiet") {
      cl.progress = a == "--progress";
    } else if (a == "--var" || a == "--mask-var" || a == "--mask-land" || a == "--mask-ocean" ||
               a == "--title") {
      if (!v)
        return want(a == "--title"                      ? "a text"
                    : a == "--var" || a == "--mask-var" ? "a name"
                                                        : "a file");
      // An empty mask names no file: it is not "no mask".
      if ((a == "--mask-land" || a == "--mask-ocean") && *v == '\0') return want("a file");
      ++i;
      if (a == "--var") cl.o.var = v;
      else if (a == "--mask-var") cl.o.mask_var = v;
      else if (a == "--title") cl.o.title = v;
      else {
        // Both mask options share this field; the flags remember which were given, so that both
        // together can be refused after the loop.
        cl.o.mask = v;
        (a == "--mask-land" ? land : ocean) = true;
      }
    } else if (a == "--min-cover") {
      if (!v || !parse_double(v, cl.o.min_cover) || cl.o.min_cover < 0 || cl.o.min_cover > 1)
        return want("a fraction from 0 to 1");
      ++i;
    } else if (a == "--distance") {
      double d;
      // The limit of 1e30 lies well inside the range of a float, about 3.4e38, so the narrowing
      // below cannot overflow.
      if (!v || !parse_double(v, d) || std::fabs(d) > 1e30) return want("a number");
      cl.o.distance = static_cast<float>(d);
      ++i;
    } else if (a == "--title-distance") {
      if (!v || !parse_int(v, -999, 9999, cl.o.title_distance))
        return want("a whole number from -999 to 9999");
      ++i;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else {
      // A lone "-" and an empty word land here too, as names.
      files.push_back(a);
    }
  }
  // Comes before the remaining checks so that --help or --version needs no file names.
  if (cl.help || cl.version) return "";
  if (land && ocean) return "--mask-land and --mask-ocean exclude each other";
  cl.o.mask_ocean = ocean;
  if (cl.o.title.size() > 32) return "--title has more than 32 characters";
  // A byte above 127 is refused whether char is signed (negative, so below the blank) or unsigned
  // (above the tilde).
  for (char c : cl.o.title)
    if (c < ' ' || c > '~') return "--title holds a character other than printable ASCII";
  if (files.size() != 2) return "wants two file names, IN.nc and OUT";
  // Only the input's name is tested here. An empty OUT passes, and careless_test expects the run
  // to refuse it with status 3.
  if (files[0].empty()) return "the input: the file name is empty";
  cl.o.in = files[0];
  cl.o.out = files[1];
  return "";
}

}  // namespace eqmap
