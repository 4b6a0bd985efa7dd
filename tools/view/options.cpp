/*
 * Turns the command line into a ViewOptions and supplies the text helpers that go with it: the
 * usage text, the check and expansion of the picture name pattern, and the command line written
 * out as one string. Parsing first takes the arguments one by one and then checks the combination,
 * so the order of the options does not matter to the grid rules. The parser and the pattern check
 * report by return value: an empty string means success, anything else is the message for the
 * user. A pattern has to pass check_pattern before png_name expands it.
 */
#include "tools/view/options.h"

#include <cctype>
#include <cmath>
#include <cstdint>

#include "common/freeform.h"

namespace eqmap::view {
namespace {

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
    "  --netcdf FILE    all maps as CF-1.8 NetCDF: lat, lon with their true bounds; series\n"
    "                   mode: anomaly(time, lat, lon) with time bounds spanning each map's\n"
    "                   period; otherwise one variable per map (anomaly_1, trend_2, ...);\n"
    "                   without --settings: map(record, lat, lon)\n"
    "  --png PATTERN    a 1520 x 900 picture per map; PATTERN holds one %d for the map number\n"
    "                   (map-%d.png), or names the picture of a single map\n"
    "  --csv FILE       record,lon,lat,value per box (an empty value for a missing box)\n"
    "  --record N       --info, --png and --csv take map N only\n"
    "  --units U        units of the values (default K)\n"
    "  --range R        colour range -R..R (0..R for standard deviations); default: the 98th\n"
    "                   percentile of the magnitudes, rounded up to 1, 2, 2.5 or 5 times a\n"
    "                   power of ten\n"
    "  --mask PATH      the 1-degree land mask for the coastlines (default @MASK@)\n"
    "  -h, --help       this text\n"
    "\n"
    "Examples:\n"
    "  eqmap-view --settings settings.txt out_data\n"
    "  eqmap-view --settings settings.txt --netcdf maps.nc --png map-%d.png out_data\n"
    "  eqmap-view --grid 360x180 --dlat 1 --csv map.csv out_data\n";

}  // namespace

// Puts the mask path in place of the marker in the usage text. The 6 is the marker's length, and
// the marker must stay in the text: without it find gives npos and replace throws.
std::string view_usage(const std::string& mask) {
  std::string s = kUsageText;
  s.replace(s.find("@MASK@"), 6, mask);
  return s;
}

namespace {

// Infinities and not-a-numbers are refused here, so callers need only check the range.
bool number(const std::string& s, float& v) { return parse_real(s, v) && std::isfinite(v); }

// Splits at the first x, so "72x37" gives 72 and 37. The outputs are set only when both halves are
// integers; their sign and size are not checked here.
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

// On an error o keeps whatever was set before the offending argument, so it is to be used only
// when the result is empty. An option given twice takes its last value.
std::string parse_options(int argc, const char* const* argv, ViewOptions& o) {
  bool have_file = false, have_offset = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string v;
    // Takes the next argument as the value and moves i past it, whatever it begins with, so that
    // "--offset -0.5" works and the loop does not see -0.5 as an option.
    auto value = [&] {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    float f = 0;
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--info") {
      o.info = true;
    } else if (a == "--settings" || a == "--data" || a == "--netcdf" || a == "--png" ||
               a == "--csv" || a == "--units" || a == "--mask") {
      // These options share one branch because their text is stored as it is; nothing about it is
      // checked here.
      if (!value()) return a + " wants a value";
      if (a == "--settings")
        o.src.settings = v;
      else if (a == "--data")
        o.src.data_dir = v;
      else if (a == "--netcdf")
        o.netcdf = v;
      else if (a == "--png")
        o.png = v;
      else if (a == "--csv")
        o.csv = v;
      else if (a == "--units")
        o.units = v;
      else
        o.mask = v;
    } else if (a == "--grid") {
      // value() has to run before grid(), because it is what fills v; the || also stops the parse
      // when no argument is left. The numeric options below rely on the same order.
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
      // A flag of its own records that the option was given, so that "--offset 0", which equals
      // the default, is still refused beside --settings.
      have_offset = true;
    } else if (a == "--missing") {
      // Uses parse_real directly, so unlike the other real-valued options it does not demand a
      // finite number.
      if (!value() || !parse_real(v, f)) return "--missing wants a number";
      o.src.missing = f;
    } else if (a == "--range") {
      if (!value() || !number(v, f) || !(f > 0)) return "--range wants a number above 0";
      o.range = f;
    } else if (a == "--record") {
      std::int32_t n = 0;
      if (!value() || !parse_int(v, n) || n < 1) return "--record wants a map number from 1";
      o.record = n;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short for this branch and is taken as the map file name.
      return "unknown option " + a;
    } else if (!have_file) {
      o.src.out_data = a;
      have_file = true;
    } else {
      return "more than one map file given (" + o.src.out_data + ", " + a + ")";
    }
  }
  // Help waives the map file and the grid, but only once all arguments have been read: an unknown
  // option beside --help is still an error.
  if (o.help) return "";
  if (!have_file) return "no map file given";
  // The grid comes from exactly one source: the settings, or --grid together with --dlat. The
  // offset alone may be left out in the second case.
  if (o.src.settings) {
    if (o.src.IM || o.src.dlat || have_offset)
      return "--settings gives the grid: leave out --grid, --dlat and --offset";
  } else {
    if (!o.src.IM || !o.src.dlat)
      return "the grid is needed: --settings FILE, or --grid IMxJM with --dlat D";
    if (o.src.data_dir) return "--data goes with --settings";
  }
  return "";
}

// n is the number of maps to be written. More than one needs a %d, or all the pictures would get
// the same name.
std::string check_pattern(const std::string& pattern, std::size_t n) {
  int d = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    // A % at the very end gets a null character as its successor, which falls through to the
    // error.
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (next == 'd')
      ++d;
    else if (next != '%')
      return "--png " + pattern + ": a % may only begin %d or %%";
    // Steps over the second character of the pair, so that in "a%%d.png" the second % does not
    // begin a %d: the count stays 0.
    ++i;
  }
  if (d > 1) return "--png " + pattern + ": more than one %d";
  if (d == 0 && n > 1)
    return "--png " + pattern + ": " + std::to_string(n) +
           " maps need a %d in the name for the map number (or --record N)";
  if (pattern.empty()) return "--png wants a file name";
  return "";
}

// Expands the pattern for map k: "50%%-%d.png" with k = 3 gives "50%-3.png". Whatever follows a %
// other than d becomes a plain %, which is right only for the patterns check_pattern lets through.
std::string png_name(const std::string& pattern, long k) {
  std::string s;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      s += pattern[i + 1] == 'd' ? std::to_string(k) : "%";
      ++i;
    } else {
      s += pattern[i];
    }
  }
  return s;
}

// Joins the arguments, program name included, with spaces, quoting them so that a POSIX shell
// would split the result into the same arguments again.
std::string command_line(int argc, const char* const* argv) {
  std::string s;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i) s += ' ';
    // An empty argument counts as not plain and is written as '', or it would vanish from the
    // line.
    bool plain = !a.empty();
    for (char c : a)
      if (!(std::isalnum(static_cast<unsigned char>(c)) ||
            std::string_view("-_./=:,+%@").find(c) != std::string_view::npos))
        plain = false;
    if (plain) {
      s += a;
      continue;
    }
    s += '\'';
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : a) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    s += '\'';
  }
  return s;
}

}  // namespace eqmap::view
