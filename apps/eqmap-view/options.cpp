/*
 * Turns the argument list of eqmap-view into a ViewOptions, and handles the text around it: the
 * usage text, the names of the pictures and a quoted copy of the command line. Faults are reported
 * as returned text, where an empty string means that all is well. parse_options reads the
 * arguments one by one, has text values checked as they come, and tests which options go together
 * only after the last one. The picture pattern is not checked there, since check_pattern needs the
 * number of maps; it has to accept a pattern before png_name expands it.
 */
#include "apps/eqmap-view/options.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/freeform.h"
#include "common/printable.h"
#include "eqmap/cf.h"
#include "eqmap/error.h"
#include "eqmap/sinks.h"
#include "eqmap/vocabulary.h"

namespace eqmap::view {
namespace {

// Holds % signs as ordinary characters, so it must be printed as plain text and not used as a
// format string. @MASK@ is a placeholder that view_usage fills in.
const char kUsageText[] =
    "usage: eqmap-view [options] OUT_DATA\n"
    "Shows the maps of an eqmap map file: a line per map (--info), a CF NetCDF file, PNG\n"
    "pictures or comma-separated values.\n"
    "\n"
    "The grid and what the maps show:\n"
    "  --settings FILE  the settings record and task lines the run read on standard input;\n"
    "                   they give the grid and every map's statistic, period and years, and\n"
    "                   are checked as the run checks them. The years are checked against the\n"
    "                   run's data when its TS_DATA (and SST_DATA, when the ocean is used) is\n"
    "                   found; without them the years are not checked (a note says so)\n"
    "  --data DIR       where the run's TS_DATA and SST_DATA are (default: OUT_DATA's folder)\n"
    "  --grid IMxJM     without --settings: columns and rows of the grid\n"
    "  --dlat D         without --settings: height of the interior rows in degrees (its sign\n"
    "                   is ignored); the two polar rows share what is left of 180 degrees\n"
    "  --offset O       without --settings: west edge of column 1, in column widths east of\n"
    "                   the date line (default 0)\n"
    "  --missing V      the missing value (default 9999; with --settings and TS_DATA: the\n"
    "                   file's, which V must then equal)\n"
    "\n"
    "What to write (--info when none is given):\n"
    "  --info           per map: its number, title, the number of boxes with values, their\n"
    "                   smallest and largest value and their mean weighted by each box's true\n"
    "                   area on the sphere (sine of its north edge minus sine of its south\n"
    "                   edge, times its width)\n"
    "  --netcdf FILE    all maps as CF-1.8 NetCDF: lat, lon with their true bounds; the maps\n"
    "                   of one statistic and unit in one variable along a time axis whose\n"
    "                   bounds span each map's years (anomaly(time, lat, lon) for a series,\n"
    "                   trend(time, lat, lon) for twelve monthly trends); without --settings:\n"
    "                   map(record, lat, lon)\n"
    "  --deflate N      --netcdf writes NetCDF-4, compressed at level N (0 to 9; 1 is fast)\n"
    "  --standard-name NAME  the CF standard name of the maps' quantity (e.g.\n"
    "                   air_temperature_anomaly), given to every map variable\n"
    "  --long-name TEXT the long_name of every map variable (default: the readable titles)\n"
    "  --png PATTERN    a 1600 x 960 picture per map; PATTERN holds one %d (or %03d, zero-\n"
    "                   padded) for the map number (map-%03d.png), or names the picture of a\n"
    "                   single map\n"
    "  --projection P   of the pictures: plate-carree (default), robinson or mollweide\n"
    "  --quantity Q     what the series measures, for the colour bar's label (default\n"
    "                   Temperature: \"Temperature anomaly (K)\")\n"
    "  --csv FILE       record,lon,lat,value per box (an empty value for a missing box)\n"
    "  --record N       --info, --png and --csv take map N only\n"
    "  --units U        units of the series (default K); a broken trend's slopes are in\n"
    "                   U/year, U/month (type 19) or U/(3 month) (type 20)\n"
    "  --range R        colour range -R..R (0..R for standard deviations); default: the 98th\n"
    "                   percentile of the magnitudes of all maps of the same statistic and\n"
    "                   unit, rounded up to 1, 2, 2.5 or 5 times a power of ten\n"
    "  --mask PATH      the 1-degree land mask for the coastlines (default @MASK@)\n"
    "  -h, --help       this text\n"
    "  --version        the version\n"
    "\n"
    "Examples:\n"
    "  eqmap-view --settings settings.txt out_data\n"
    "  eqmap-view --settings settings.txt --netcdf maps.nc --png map-%d.png out_data\n"
    "  eqmap-view --grid 360x180 --dlat 1 --csv map.csv out_data\n";

}  // namespace

// Puts the given mask path where the placeholder stands in a copy of the text. The placeholder
// must stay in kUsageText: without it find gives npos and replace throws std::out_of_range. Only
// its first occurrence is replaced.
std::string view_usage(const std::string& mask) {
  std::string s = kUsageText;
  s.replace(s.find("@MASK@"), 6, mask);
  return s;
}

namespace {

// Also refuses infinities and NaN, for the options that need a finite value. --missing calls
// parse_real directly, so this extra test does not apply to it.
bool number(const std::string& s, float& v) { return parse_real(s, v) && std::isfinite(v); }

// The values of the options whose text goes into the files, checked as every front end checks
// them (eqmap/cf.h text_fault, eqmap/sinks.h projection_of), in this program's words; a value
// the words quote is shown printable, so that a control character in it is seen, not obeyed.
std::string check_text_option(const std::string& a, const std::string& v) {
  // Returns the fault, or an empty string when the value is accepted or the option has no text
  // rule here. parse_options can therefore pass it every option of its text group, file names
  // included.
  if (a == "--projection") {
    try {
      // Called only for its exception: the result is dropped, and the option keeps the text as
      // given.
      projection_of(v);
    } catch (const Error&) {
      const std::vector<Choice>& p = choices("projection");
      std::string names;
      // Joins the names as a sentence would: three choices A, B, C become "A, B and C", since k =
      // 0 adds nothing, k = 1 a comma and the last one " and ".
      for (std::size_t k = 0; k < p.size(); ++k)
        names += (k == 0 ? "" : k + 1 == p.size() ? " and " : ", ") + std::string(p[k].name);
      return "--projection " + printable(v) + ": the projections are " + names;
    }
    return "";
  }
  if (a == "--standard-name") {
    const std::string why = text_fault("standard_name", v);
    return why.empty() ? "" : "--standard-name " + why;
  }
  if (a != "--units" && a != "--quantity" && a != "--long-name") return "";
  // "--long-name" is "long_name" to the checks.
  std::string field = a.substr(2);
  // With the two leading dashes already cut off, "--long-name" arrives as "long-name" and becomes
  // "long_name".
  for (char& c : field) c = c == '-' ? '_' : c;
  const std::string why = text_fault(field, v);
  if (why.empty()) return "";
  // This fault reads as a phrase after "wants", so the value is not quoted. The comparison depends
  // on the exact wording text_fault returns; if that changes, the message falls back to the
  // general form below.
  if (why == "a text of one line") return a + " wants " + why;
  return a + " " + printable(v) + ": " + why;
}

// Splits at the first 'x': "360x180" gives im = 360 and jm = 180. Both halves must parse before
// either output is written, so a failure leaves im and jm as they were. The sizes themselves are
// not range-checked here.
bool grid(const std::string& s, int& im, int& jm) {
  const auto x = s.find('x');
  std::int32_t a = 0, b = 0;
  if (x == std::string::npos || !parse_int(s.substr(0, x), a) || !parse_int(s.substr(x + 1), b))
    return false;
  im = a;
  jm = b;
  return true;
}

}  // namespace

// Returns an empty string on success, otherwise the message for the first fault met. Options are
// stored as they are read, so after a fault o may be partly filled and should not be used.
std::string parse_options(int argc, const char* const* argv, ViewOptions& o) {
  bool have_file = false, have_offset = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string v;
    // Takes the next argument whatever it looks like and moves i past it, so "--offset -0.5"
    // works: the -0.5 never reaches the test for unknown options. It returns false when no
    // argument is left.
    auto value = [&] {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    float f = 0;
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--info") {
      o.info = true;
    } else if (a == "--settings" || a == "--data" || a == "--netcdf" || a == "--png" ||
               a == "--csv" || a == "--units" || a == "--mask" || a == "--projection" ||
               a == "--quantity" || a == "--standard-name" || a == "--long-name") {
      if (!value()) return a + " wants a value";
      if (a == "--settings" && v.empty()) return "--settings wants a file name";
      if (a == "--settings") o.src.settings = v;
      else if (a == "--data") o.src.data_dir = v;
      else if (a == "--netcdf") o.netcdf = v;
      else if (a == "--png") o.png = v;
      else if (a == "--csv") o.csv = v;
      else if (a == "--units") o.units = v;
      else if (a == "--projection") o.projection = v;
      else if (a == "--quantity") o.quantity = v;
      else if (a == "--standard-name") o.standard_name = v;
      else if (a == "--long-name") o.long_name = v;
      else o.mask = v;
      // The value is already stored at this point; a fault found here ends the parsing.
      if (std::string why = check_text_option(a, v); !why.empty()) return why;
    } else if (a == "--grid") {
      int im = 0, jm = 0;
      if (!value() || !grid(v, im, jm)) return "--grid wants IMxJM, such as 360x180";
      o.src.IM = im;
      o.src.JM = jm;
    } else if (a == "--dlat") {
      if (!value() || !number(v, f)) return "--dlat wants a number of degrees";
      o.src.dlat = f;
    } else if (a == "--offset") {
      if (!value() || !number(v, f)) return "--offset wants a number of column widths";
      o.src.offset = f;
      have_offset = true;
    } else if (a == "--missing") {
      if (!value() || !parse_real(v, f)) return "--missing wants a number";
      o.src.missing = f;
    } else if (a == "--range") {
      if (!value() || !number(v, f) || !(f > 0)) return "--range wants a number above 0";
      o.range = f;
    } else if (a == "--deflate") {
      std::int32_t n = 0;
      if (!value() || !parse_int(v, n) || n < 0 || n > 9)
        return "--deflate wants a compression level from 0 to 9";
      o.deflate = n;
    } else if (a == "--record") {
      std::int32_t n = 0;
      if (!value() || !parse_int(v, n) || n < 1) return "--record wants a map number from 1";
      // Must come before the file name branch, or a mistyped option would be taken for the map
      // file. A lone "-" has size 1 and so counts as a file name.
      o.record = n;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else if (!have_file) {
      o.src.out_data = a;
      have_file = true;
    } else {
      return "more than one map file given (" + o.src.out_data + ", " + a + ")";
    }
  }
  // Help and version need no map file or grid, so they leave before those tests. A fault in any
  // argument has already returned from the loop, even one that follows --help.
  if (o.help || o.version) return "";
  if (!have_file) return "no map file given";
  // have_file tells an empty argument from none at all: a given "" sets the flag and gets this
  // message instead of the one above.
  if (o.src.out_data.empty()) return "the map file: the file name is empty";
  if (o.src.settings) {
    // The grid comes from exactly one source. The offset needs its own flag because, unlike the
    // grid and dlat, it may be left out without --settings too.
    if (o.src.IM || o.src.dlat || have_offset)
      return "--settings gives the grid: leave out --grid, --dlat and --offset";
  } else {
    if (!o.src.IM || !o.src.dlat)
      return "the grid is needed: --settings FILE, or --grid IMxJM with --dlat D";
    if (o.src.data_dir) return "--data goes with --settings";
  }
  return "";
}

namespace {

// The width of a number conversion at pattern[i] (which holds '%'): 0 for %d, N for %0Nd; -1
// for no number conversion. len: the characters it takes.
int conversion_width(const std::string& p, std::size_t i, std::size_t& len) {
  if (i + 1 < p.size() && p[i + 1] == 'd') {
    len = 2;
    return 0;
  }
  if (i + 3 < p.size() && p[i + 1] == '0' && p[i + 2] >= '1' && p[i + 2] <= '9' &&
      p[i + 3] == 'd') {
    len = 4;
    return p[i + 2] - '0';
  }
  return -1;
}

}  // namespace

// Returns the fault or an empty string; n is the number of maps to be drawn. With one map a fixed
// name will do, but with twelve "map.png" is refused, as every picture would get the same name.
std::string check_pattern(const std::string& pattern, std::size_t n) {
  int d = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    // A % at the very end yields '\0' here and so is refused below.
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    std::size_t len = 2;
    if (conversion_width(pattern, i, len) >= 0) ++d;
    else if (next != '%')
      return "--png " + pattern + ": a % may only begin %d, %0Nd (N from 1 to 9) or %%";
    // Steps over the whole conversion, the loop adding the last 1. In "%%d" both % signs are
    // consumed together, so the d is plain text and not counted as a map number.
    i += len - 1;
  }
  if (d > 1) return "--png " + pattern + ": more than one %d";
  if (d == 0 && n > 1)
    return "--png " + pattern + ": " + std::to_string(n) +
           " maps need a %d in the name for the map number (or --record N)";
  if (pattern.empty()) return "--png wants a file name";
  return "";
}

// Expands a pattern that check_pattern has accepted: "map-%03d.png" with k = 7 gives
// "map-007.png", and "%%" gives one %. Any other character after a % would be swallowed, which is
// why the check has to come first.
std::string png_name(const std::string& pattern, long k) {
  std::string s;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    std::size_t len = 2;
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const int w = conversion_width(pattern, i, len);
      std::string num = w >= 0 ? std::to_string(k) : "%";
      // The width is a minimum: with w = 3, "7" gets two zeros, while "1234" stays whole.
      if (w > 0 && num.size() < static_cast<std::size_t>(w))
        num.insert(0, static_cast<std::size_t>(w) - num.size(), '0');
      s += num;
      i += len - 1;
    } else {
      s += pattern[i];
    }
  }
  return s;
}

// Joins the arguments, program name included, with spaces, quoted so that a POSIX shell would
// split the line into the same arguments again.
std::string command_line(int argc, const char* const* argv) {
  std::string s;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i) s += ' ';
    // An empty argument needs quotes too: written bare it would vanish from the line, so it
    // becomes ''.
    bool plain = !a.empty();
    // Characters outside this list, such as spaces, * or $, force quoting. The cast matters
    // because isalnum is undefined for negative char values, which bytes above 127 can be.
    for (char c : a)
      if (!(std::isalnum(static_cast<unsigned char>(c)) ||
            std::string_view("-_./=:,+%@").find(c) != std::string_view::npos))
        plain = false;
    if (plain) {
      s += a;
      continue;
    }
    s += '\'';
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // one and opens it again: it's becomes 'it'\''s'.
    for (char c : a) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    s += '\'';
  }
  return s;
}

}  // namespace eqmap::view
