// eqmap-mkdata: writes sample TS_DATA and SST_DATA files for trying out and testing eqmap.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "common/stop.h"
#include "landmask/landmask.h"
#include "sampledata/sampledata.h"

namespace {

// A printf format: its single %s takes the default mask path, and a literal percent sign added
// here would have to be doubled.
const char kUsage[] =
    "usage: eqmap-mkdata [options] [DIR]\n"
    "Writes sample series files TS_DATA (land) and SST_DATA (ocean) into DIR (default: the\n"
    "current directory; made with its parents when it does not exist): 8000 subbox records\n"
    "each, the same bytes for the same options.\n"
    "  --land-years Y1-Y2   years of the land file (default 1880-2025)\n"
    "  --ocean-years Y1-Y2  years of the ocean file (default 1854-2025)\n"
    "  --bad N              missing value, header word 7 (default 9999)\n"
    "  --rtitle N           km; the land title's columns 33-36 and the reach of land series\n"
    "                       from land (default 1200)\n"
    "  --seed N             seed of the random streams (default 1)\n"
    "  --north-first        a record's first latitude bound is the north edge (default south)\n"
    "  --trim               a record ends at its last present month (default: every record\n"
    "                       holds the file's whole span)\n"
    "  --small              series only on every 100th subbox, for quick tests\n"
    "  --mask PATH          the 1-degree land mask (default %s)\n"
    "  --help               this text\n"
    "  --version            the version\n";

// The empty text is refused first because strtoll would stop at its terminator, which looks like a
// full read. In "12x" the x is left at *end, and a value too large for long long sets errno. n is
// unchanged on failure.
bool parse_long(const std::string& s, long long lo, long long hi, long long& v) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long x = std::strtoll(s.c_str(), &end, 10);
  if (errno || *end != '\0' || x < lo || x > hi) return false;
  v = x;
  return true;
}

// The search for the dash starts at index 1, so a leading minus is not taken for the separator.
// "1880-2025" splits at 4 into 1880 and 2025; "1880" alone has no dash and fails. Both years are
// parsed before either is stored, so a refusal leaves the defaults. Their order is not compared
// here.
bool parse_years(const std::string& s, int& y1, int& y2) {
  auto dash = s.find('-', 1);
  long long a, b;
  if (dash == std::string::npos || !parse_long(s.substr(0, dash), 1, 9999, a) ||
      !parse_long(s.substr(dash + 1), 1, 9999, b))
    return false;
  y1 = static_cast<int>(a);
  y2 = static_cast<int>(b);
  return true;
}

// Returns the status so that main can report and leave in one statement.
int usage_error(const std::string& why) {
  std::fprintf(stderr, "eqmap-mkdata: %s\n(eqmap-mkdata --help lists the options)\n", why.c_str());
  return eqmap::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  eqmap::SampleOptions o;
  std::string mask = eqmap::default_mask_path(), dir = ".";
  bool have_dir = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next word as the option's value and moves i onto it, so the loop goes on after it.
    // At the end of the line it returns false and leaves out alone.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    long long n;
    if (a == "--help" || a == "-h") {
      // Leaves at once, so words after --help are not read, but a wrong option before it has
      // already been refused.
      std::printf(kUsage, eqmap::default_mask_path().c_str());
      return 0;
    } else if (a == "--version") {
      std::printf("eqmap-mkdata %s\n", EQMAP_VERSION);
      return 0;
    } else if (a == "--north-first") {
      o.north_first = true;
    } else if (a == "--trim") {
      o.trim = true;
    } else if (a == "--small") {
      o.small = true;
    } else if (a == "--land-years" || a == "--ocean-years") {
      // The references pick the land or the ocean pair, so one parse serves both options.
      int& y1 = a == "--land-years" ? o.land_y1 : o.ocean_y1;
      int& y2 = a == "--land-years" ? o.land_y2 : o.ocean_y2;
      if (!value(v) || !parse_years(v, y1, y2)) return usage_error(a + " wants Y1-Y2");
    } else if (a == "--bad") {
      // The bounds are those of a 32-bit integer, so the cast below keeps the value.
      if (!value(v) || !parse_long(v, INT32_MIN, INT32_MAX, n))
        return usage_error("--bad wants an integer");
      o.bad = static_cast<int>(n);
    } else if (a == "--rtitle") {
      // Both ends of the range, -999 and 9999, are four characters wide, as are title columns
      // 33-36.
      if (!value(v) || !parse_long(v, -999, 9999, n))
        return usage_error("--rtitle wants an integer -999..9999");
      o.rtitle = static_cast<int>(n);
    } else if (a == "--seed") {
      // The lower bound of 0 keeps a negative number from turning into a huge unsigned seed.
      if (!value(v) || !parse_long(v, 0, INT64_MAX, n))
        return usage_error("--seed wants a non-negative integer");
      o.seed = static_cast<std::uint64_t>(n);
    } else if (a == "--mask") {
      if (!value(mask)) return usage_error("--mask wants a path");
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option " + a);
    } else if (!have_dir) {
      dir = a;
      // A flag rather than a comparison with the default, so that giving "." twice is refused too.
      have_dir = true;
    } else {
      return usage_error("more than one directory given");
    }
  }
  // Runs after the loop, when all options are known, and before the folder is made, so a refused
  // command line creates nothing.
  if (std::string why = eqmap::check_options(o); !why.empty()) return usage_error(why);
  // The folder is made as mkdir -p makes it, with its parents; an existing one is taken.
  std::error_code ec;
  // An existing file of that name gets its own message here, before any attempt to create a
  // folder.
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "eqmap-mkdata: %s: not a directory\n", dir.c_str());
    return eqmap::kOutputError;
  }
  std::filesystem::create_directories(dir, ec);
  // The folder's presence decides, not ec, which only supplies the reason for the message.
  if (!std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "eqmap-mkdata: %s: cannot make the directory: %s\n", dir.c_str(),
                 ec ? ec.message().c_str() : "an empty name");
    return eqmap::kOutputError;
  }
  try {
    // The mask is loaded before the sample files are written, so a mask that fails to load leaves
    // none of them begun. The summary is printed only once write_sample_data has returned.
    eqmap::LandMask m = eqmap::LandMask::load(mask);
    std::printf("%s\n", eqmap::summary_line(eqmap::write_sample_data(dir, o, m)).c_str());
  } catch (const eqmap::Stop& s) {
    // A Stop carries its own exit status and may have no message, in which case nothing is
    // printed.
    if (!s.message.empty()) std::fprintf(stderr, "eqmap-mkdata: %s\n", s.message.c_str());
    return s.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "eqmap-mkdata: %s\n", e.what());
    // Any other standard exception, running out of memory included, ends with this one status.
    return eqmap::kInputError;
  }
  return 0;
}
