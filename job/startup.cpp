/*
 * Turns the settings record and the series headers into a Start: a checked grid, the use of land
 * and ocean, and a common monthly axis. Control runs through startup, which checks the grid before
 * touching a data file, reads the land header, derives from it whether the ocean header is needed,
 * and only then lays out the axis. Report lines go to out as each step is reached, so a refused
 * run has still printed those before the refusal. Refusals leave as exceptions through stop,
 * input_error or a thrown error_about, which means a returned Start has passed every check here.
 */
#include "job/startup.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "common/fixfmt.h"
#include "common/printable.h"
#include "common/regular.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "job/messages.h"
#include "job/tables.h"
#include "job/words.h"

namespace eqmap {
namespace {

void line(std::ostream& out, std::string_view s) { out << s << '\n'; }
void line(std::ostream& out, const FreeLine& l) { out << l.view() << '\n'; }

// The real flag picks the parser for a value and, with it, the array that receives it: fv when
// true, iv when false.
struct Field {
  const char* name;
  bool real;
};

// The order is that of the record, and read_settings uses the same index for iv and fv. Moving an
// entry would also mean changing the fixed indices there, such as fv[6] for rlnd or iv[8] for JM.
constexpr Field kSettings[11] = {{"task", false},  {"type", false},   {"year1", false},
                                 {"year2", false}, {"year1b", false}, {"year2b", false},
                                 {"rlnd", true},   {"IM", false},     {"JM", false},
                                 {"offset", true}, {"dlat", true}};

std::string header_where(const RecReader& f) { return f.name() + ": record 1 (header): "; }

// The directory of path, as an absolute path when it can be formed.
std::string shown_dir(const std::string& path) {
  // A bare file name such as TS_DATA has an empty parent path, which stands for the current
  // directory. The error_code overloads keep a failed lookup from throwing while an error message
  // is being built; the directory as given is then shown instead.
  const std::string dir = std::filesystem::path(path).parent_path().string();
  std::error_code ec;
  std::filesystem::path p =
      dir.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(dir, ec);
  if (ec) return dir.empty() ? "the current directory" : dir;
  return p.lexically_normal().string();
}

// The polar rows' height, and whether the rows are unusual: dlat outside 180 / (JM + 2) to
// 180 / (JM - 1.5).
float polar_height(const Settings& s) {
  // The JM - 2 interior rows take dlat each and the two polar rows share what is left. With JM =
  // 46 and dlat = 4 the interior takes 176 degrees and each polar row gets 2; zero or less means
  // the interior rows alone fill the 180 degrees.
  const double jm = s.JM;
  return static_cast<float>((180.0 - (jm - 2.0) * static_cast<double>(s.dlat)) * 0.5);
}
bool unusual_rows(const Settings& s) {
  // The limits amount to polar rows between a quarter of dlat and twice dlat. For JM = 46 the
  // usual range is about 3.75 to 4.04 degrees, so 4 passes and 3, which leaves polar rows of 24
  // degrees, does not.
  const double jm = s.JM, dl = s.dlat;
  return dl > 180.0 / (jm - 1.5) || dl < 180.0 / (jm + 2.0);
}

std::string real_text(float v) {
  char b[24];
  // The text is built from the length put_real returns, not from a terminating null.
  return std::string(b, put_real(b, v));
}

}  // namespace

std::string unusual_grid_warning(const Settings& s) {
  if (polar_height(s) <= 0 || !unusual_rows(s)) return "";
  // With one row the upper limit 180 / (1 - 1.5) is -360, so a non-negative dlat counts as unusual
  // whatever its size, and the range quoted below would make no sense.
  if (s.JM == 1) return "unusual grid dimensions: a single row from pole to pole";
  const double jm = s.JM;
  return "unusual grid dimensions: the polar rows are " + real_text(polar_height(s)) +
         " degrees high, the other rows " + real_text(s.dlat) + " degrees (for " +
         std::to_string(s.JM) + " rows a height from " +
         real_text(static_cast<float>(180.0 / (jm + 2.0))) + " to " +
         real_text(static_cast<float>(180.0 / (jm - 1.5))) +
         " is usual, and 180/JM = " + real_text(static_cast<float>(180.0 / jm)) +
         " gives a regular grid)";
}

float check_grid(const Settings& s, std::ostream& out) {
  line(out, FreeLine()
                .add("gridding: 8000 subboxes->")
                .add(s.IM)
                .add("x")
                .add(s.JM)
                .add(tpol(s.ipol + 1)));

  double jm = s.JM;
  float dpolar = polar_height(s);
  // With a non-negative dlat this needs JM of at least 3, since fewer rows leave no interior rows
  // to take space. The division by JM - 2 below therefore does not meet zero.
  if (dpolar <= 0) {
    line(out, FreeLine().add("latitude belt width (degrees) is too big:").add(s.dlat));
    const float bound = 180.0f / static_cast<float>(jm - 2.0);
    line(out, FreeLine().add("the last parameter has to be < ").add(bound));
    // The two report lines are all the run has ever said on standard output; what went wrong
    // and what would fit goes to standard error beside them.
    char v[24], b[24], r[24], t[32];
    // For JM = 46 and dlat = 5 this gives 220, against a bound of 180 / 44, about 4.09.
    std::snprintf(t, sizeof t, "%.6g", (jm - 2.0) * static_cast<double>(s.dlat));
    const std::string taken(t);
    std::string why = "eqmap: dlat " + std::string(v, put_real(v, s.dlat)) + " is too big for " +
                      std::to_string(s.JM) + " rows: the " + std::to_string(s.JM - 2) +
                      " interior rows take " + taken +
                      " of the 180 degrees and leave no room for the two polar rows; dlat must be "
                      "below " +
                      std::string(b, put_real(b, bound)) + " (180/JM = " +
                      std::string(r, put_real(r, 180.0f / static_cast<float>(s.JM))) +
                      " gives a regular grid)";
    // The detail is the same sentence without its program prefix. It must be copied out here,
    // before why is moved into the exception on the next line.
    About about{"dlat", why.substr(std::string_view("eqmap: ").size())};
    throw error_about(kRefused, "", std::move(why), std::move(about));
  }
  // Unusual rows only warn: the run goes on with the grid as given, unlike the stops before and
  // after.
  if (unusual_rows(s)) {
    line(out, "");
    line(out, "**************************************************");
    line(out, "*      WARNING : unusual grid dimensions:        *");
    line(out, FreeLine().add("* latitude with of polar boxes:").add(dpolar).add(" degrees *"));
    line(out, FreeLine().add("* latitude with of other boxes:").add(s.dlat).add(" degrees *"));
    line(out, "**************************************************");
    line(out, "");
  }
  // The regridding needs a finite number of rows from pole to pole, and a grid offset that
  // keeps column 1 within a turn of the date line.
  if (!std::isfinite(180.0f / s.dlat)) {
    // Reached for dlat = 0, where the quotient is infinite, and for a value so small that the
    // float division overflows.
    char v[24];
    const std::string dl(v, put_real(v, s.dlat));
    stop("LATITUDE BELT WIDTH GIVES NO ROWS: " + dl,
         About{"dlat", "a row height dlat of " + dl + " degrees gives no rows between the poles"});
  }
  const float im = static_cast<float>(s.IM);
  // The range test is written as a negation so that a NaN offset, which fails both comparisons, is
  // refused too. An IM outside 1 to kMaxIm is not judged here. For IM = 72 the offset may run from
  // -72 to 72, both ends included.
  if (s.IM >= 1 && s.IM <= kMaxIm && !(s.offset >= -im && s.offset <= im)) {
    char v[24];
    const std::string off(v, put_real(v, s.offset));
    stop("OFFSET OUTSIDE -IM TO IM: " + off,
         About{"offset",
               "the offset " + off + " lies more than a turn from the date line: it may be " +
                   std::to_string(-s.IM) + " to " + std::to_string(s.IM) + " column widths"});
  }
  return dpolar;
}

void read_series_header(const SeriesSource& src, RecReader& f, HeaderRecord& h) {
  int e = 0;
  // This comes first because a series that was not given has neither bytes nor an open error to
  // report, and would otherwise reach open_memory as an empty file.
  if (src.memory && src.absent) {
    input_error(f.name() +
                    ": no ocean series was given: these inputs hold the land series alone, and "
                    "the request uses the ocean",
                About{"surface",
                      "no ocean series was given, so only maps of the land alone can be made: "
                      "an rlnd above the land title's distance (surface land) leaves the ocean "
                      "out"});
  }
  if (!src.memory) {
    // Not opened when it is no regular file: the opening of a pipe would wait for a writer.
    if (const std::string kind = not_regular(src.path); !kind.empty() && kind != "a directory")
      input_error(f.name() + ": cannot open the file: it is " + kind + ", not a regular file");
    // errno is saved at once, since later library calls may change it. A directory is let past the
    // check above because EISDIR has its own message below.
    if (!f.open(src.path)) e = errno;
  } else if (src.not_regular && src.open_error == 0) {
    input_error(f.name() +
                ": cannot open the file: it is not a regular file (a device, a pipe or a "
                "socket), and inputs held in memory are read whole from regular files only");
  } else if (src.open_error != 0) {
    // The errno was recorded when the bytes were gathered; passing it on here gives a file held in
    // memory the same wording as one opened from its path.
    e = src.open_error;
  } else {
    f.open_memory(src.bytes);
  }
  if (e != 0) {
    std::string why = std::strerror(e);
    if (e == EISDIR) {
      why =
          (std::filesystem::path(shown_dir(src.path)) / std::filesystem::path(src.path).filename())
              .string() +
          " is a directory";
    } else if (e == ENOENT && !src.path.empty()) {
      // The directory is added only when there is a path, as a source in memory may have none to
      // show.
      why += " (looked for in " + shown_dir(src.path) + ")";
    }
    input_error(f.name() + ": cannot open the file: " + why);
  }
  read_header(f, h);
}

// Header counts and years the axis can be built from, checked before anything is sized.
void check_series_header(const RecReader& f, const HeaderRecord& h) {
  // A count of 0 is accepted. Together with the year limit this keeps the sums in axis_of small:
  // the two first years differ by at most 9999, or 119988 months.
  if (h.info[3] < 0 || h.info[3] > kMaxAxis)
    input_error(header_where(f) + "month count " + std::to_string(h.info[3]) + " is outside 0 to " +
                std::to_string(kMaxAxis));
  if (h.info[5] < 0 || h.info[5] > 9999)
    input_error(header_where(f) + "first year " + std::to_string(h.info[5]) +
                " is outside 0 to 9999");
}

std::int32_t title_distance(const RecReader& lnd, const HeaderRecord& hl) {
  // Offset 32 is column 33, counting from 1. The view has a fixed length of four, so it needs no
  // terminator and does not run into later columns.
  std::string_view cols(hl.title + 32, 4);
  std::int32_t number = 0;
  if (!parse_int(first_item(cols), number))
    input_error(header_where(lnd) + "title columns 33-36 " + quoted_item(cols) +
                " hold no integer");
  return number;
}

namespace {

// Land and ocean use from rlnd and the land header, with its report lines.
DataUse data_use(const Settings& s, const RecReader& lnd, const HeaderRecord& hl,
                 std::ostream& out) {
  DataUse u;
  u.bad = static_cast<float>(hl.info[6]);
  u.rtitle = static_cast<float>(title_distance(lnd, hl));

  // trunc cuts toward zero, so rlnd = 100.25 gives rland 100 and Rintrp 0.25. Rintrp is taken
  // before rland may be replaced by the flag, and keeps the fraction of rlnd in each case.
  u.rland = std::trunc(s.rlnd);
  u.Rintrp = s.rlnd - u.rland;
  if (s.rlnd > u.rtitle) u.rland = u.bad;
  u.land_ignored = s.rlnd < 0;
  // Set after the test against rtitle, so a negative rlnd has the last word. With a flag of 9999
  // and a title distance of 1200, rlnd = 1500 gives rland 9999 and rlnd = -1 gives -9999.
  if (u.land_ignored) u.rland = -u.bad;
  line(out,
       FreeLine().add("rlnd,rland,Rintrp,bad").add(s.rlnd).add(u.rland).add(u.Rintrp).add(u.bad));

  // The blending decides land and ocean use by comparing distances with the missing value:
  // that needs a flag that is not 0 and lies above the distances in use. rland equals the flag
  // only when the title number has the ocean ignored; a whole part of rlnd equal to the flag
  // would have it ignored silently.
  if (u.bad == 0) stop("MISSING DATA FLAG 0 CANNOT BE USED (TS_DATA)");
  if (u.rland > u.bad || (u.rland == u.bad && !(s.rlnd > u.rtitle))) {
    char v[24];
    const std::string rl(v, put_real(v, u.rland));
    stop("MISSING DATA FLAG " + std::to_string(hl.info[6]) + " (TS_DATA) IS NOT ABOVE RLAND " + rl,
         About{"radius", "the land radius " + rl +
                             " km must lie below the land data's missing value " +
                             std::to_string(hl.info[6]) +
                             " (or beyond the land title's distance, to leave the ocean out)"});
  }
  // Also true when the land is ignored, because -bad lies below a positive bad. startup relies on
  // this to decide whether the ocean file is opened at all.
  u.ocean = u.rland < u.bad;

  if (u.ocean_ignored()) line(out, "OCEAN DATA ARE IGNORED");
  if (u.land_ignored) line(out, "LAND DATA ARE IGNORED");
  return u;
}

// The common monthly axis of the two headers.
// names: what messages call the two files ("TS_DATA, SST_DATA").
Axis axis_of(const HeaderRecord& hl, const HeaderRecord& ho, const std::string& names) {
  // Land from 1880 with 1680 months and ocean from 1854 with 2000 give iyrbeg 1854, m1lnd 26 * 12
  // + 1 = 313 and m1ocn 1. The land ends at index 1992 and the ocean at 2000, so ntot is 2000.
  std::int64_t iyrbeg = std::min(hl.info[5], ho.info[5]);
  std::int64_t m1lnd = (hl.info[5] - iyrbeg) * 12 + 1;
  std::int64_t m1ocn = (ho.info[5] - iyrbeg) * 12 + 1;
  std::int64_t ntot = std::max(m1lnd + hl.info[3] - 1, m1ocn + ho.info[3] - 1);
  if (ntot > kMaxAxis)
    input_error(names + ": the common monthly axis of " + std::to_string(ntot) + " months from " +
                std::to_string(iyrbeg) + " is longer than " + std::to_string(kMaxAxis) + " months");
  Axis a;
  a.iyrbeg = static_cast<int>(iyrbeg);
  a.m1lnd = static_cast<int>(m1lnd);
  a.m1ocn = static_cast<int>(m1ocn);
  a.ntot = static_cast<int>(ntot);
  a.maxtask = std::max(a.ntot, 12);
  // Integer division drops a part year: 2000 months from 1854 hold 166 whole years, so iyrend is
  // 2019 although the axis runs eight months into 2020.
  a.iyrend = a.iyrbeg - 1 + a.ntot / 12;
  return a;
}

}  // namespace

Settings read_settings(FreeReader& in, const std::string& source, std::ostream& err) {
  std::int32_t iv[11] = {};
  float fv[11] = {};
  long first_line = 0, last_line = 0;  // lines of the first and the last value
  int on_last = 0;                     // values taken from the last line
  for (int k = 0; k < 11; ++k) {
    // What a fault of value k + 1 is about: its field, named by the task already read.
    const std::string field(k == 0 ? "stat" : settings_field(k + 1, iv[0]));
    std::optional<std::string_view> item;
    try {
      item = in.next();
    } catch (Stop& e) {  // an item too long to be a number
      // The exception is caught by reference, so the bare throw passes on the same object with the
      // field and wording filled in.
      e.field = field;
      e.words = "an item of more than " + std::to_string(FreeReader::kMaxItem) +
                " characters stands where " + field_words(field) + " should be";
      throw;
    }
    if (!item)
      input_error(source + ": end of input inside the settings record (" + std::to_string(k) +
                      " of 11 values read)",
                  About{field, "the settings record ends after " + std::to_string(k) +
                                   " of its 11 values: " + field_words(field) +
                                   " and those after it are missing"});
    bool ok = kSettings[k].real ? parse_real(*item, fv[k]) : parse_int(*item, iv[k]);
    if (!ok)
      input_error(source + ", line " + std::to_string(in.line()) + ": settings value " +
                      std::to_string(k + 1) + " (" + kSettings[k].name +
                      "): " + quoted_item(*item) + " is not " +
                      (kSettings[k].real ? "a real number" : "an integer"),
                  About{field, not_a_number(field, *item, !kSettings[k].real)});
    if (k == 0) first_line = in.line();
    // The count restarts whenever a value comes from a new line, so after the loop on_last covers
    // the last line only.
    if (in.line() != last_line) last_line = in.line(), on_last = 0;
    ++on_last;
  }
  const LineRest rest = in.end_read();
  if (last_line > first_line && rest.numbers > 0) {
    const std::string from =
        last_line - first_line == 1
            ? "line " + std::to_string(first_line)
            : "lines " + std::to_string(first_line) + " to " + std::to_string(last_line - 1);
    warn(err, source + ", line " + std::to_string(last_line) +
                  ": the settings record began on line " + std::to_string(first_line) +
                  " and took " + count_of(on_last, "value") + " from this line; the " +
                  count_of(rest.numbers, "further number") + " after " +
                  (on_last == 1 ? "it" : "them") + " (" + rest.first +
                  (rest.numbers > 1 ? " ..." : "") + ") " + (rest.numbers == 1 ? "is" : "are") +
                  " ignored: is a value missing from " + from + "?");
  }

  Settings s;
  s.rlnd = fv[6];
  s.IM = iv[7];
  s.JM = iv[8];
  s.offset = fv[9];
  s.dlat = fv[10];
  const std::int32_t task_fields[6] = {iv[0], iv[1], iv[2], iv[3], iv[4], iv[5]};
  s.first = slot_of_fields(task_fields);
  TaskSlot& first = s.first;
  // A first value of 0 or less selects series mode and its size is the step. The fields -5, 13,
  // 1950, 2000 give nstep 5, a first map for 1950 to 1950 and iyrlast 2000. Widening before the
  // negation keeps the lowest 32-bit integer from overflowing.
  if (iv[0] < 1) {
    s.series = 1;
    s.nstep = -static_cast<std::int64_t>(iv[0]);
    first.task = 1;
    s.iyrlast = iv[3];
    first.iyr2 = iv[2];
  }
  // The sign carries only the polar averaging choice: -4 becomes a height of 4 with ipol 1. The
  // grid checks work on the non-negative height.
  if (s.dlat < 0) {
    s.dlat = -s.dlat;
    s.ipol = 1;
  }
  return s;
}

Start startup(FreeReader& in, std::ostream& out, std::ostream& err, SeriesFiles& files) {
  // Only reading the settings can warn, so err goes no further than read_settings.
  return startup(read_settings(in, "standard input", err), out, files);
}

Start startup(const Settings& settings, std::ostream& out, SeriesFiles& files) {
  Start st;
  st.settings = settings;
  st.dpolar = check_grid(st.settings, out);

  read_series_header(files.lnd_src, files.lnd, st.hl);
  st.use = data_use(st.settings, files.lnd, st.hl, out);

  // Copied before the ocean header may be read, so that with the ocean ignored axis_of sees two
  // equal headers and the axis is that of the land alone. Only the integers are copied; the ocean
  // title is printed only when it was read.
  st.ho.info = st.hl.info;
  if (st.use.ocean) read_series_header(files.ocn_src, files.ocn, st.ho);

  line(out, "data type and source:");
  line(out, std::string_view(st.hl.title, 80));
  if (st.use.ocean) line(out, std::string_view(st.ho.title, 80));
  line(out, FreeLine().add("missing data flag:").add(st.hl.info[6]));

  if (st.hl.info[2] != 6) stop("DATA ARE NOT MONTHLY MEANS");

  // Both checks must come before axis_of, which uses the counts and years without testing them
  // singly and narrows its results to int.
  check_series_header(files.lnd, st.hl);
  if (st.use.ocean) check_series_header(files.ocn, st.ho);
  st.axis = axis_of(st.hl, st.ho, files.lnd.name() + ", " + files.ocn.name());
  return st;
}

}  // namespace eqmap
