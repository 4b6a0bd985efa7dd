#pragma once
// Start-up, the first phase of a run: the settings record, the headers of the land and ocean
// files, the land and ocean use that follows from them and the common monthly axis.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

#include "common/freeform.h"
#include "common/recfile.h"
#include "common/vocab.h"
#include "job/slot.h"
#include "seriesio/sread.h"

namespace eqmap {

// The settings record, decoded. first: the six fields of the first task (series mode sets its
// task to 1 and its last year to its first). rlnd: land and ocean use; IM, JM: columns and
// rows of the output grid; offset: west edge of column 1 in column widths east of the date
// line; dlat: the interior row height in degrees, made non-negative (ipol = 1 when it was given
// negative: polar averaging). series = 1 in series mode, with the step nstep (years; 0 for
// successive periods) and the last year iyrlast.
struct Settings {
  TaskSlot first;
  float rlnd = 0, offset = 0, dlat = 0;
  int IM = 0, JM = 0;
  int series = 0, ipol = 0, iyrlast = 0;
  std::int64_t nstep = 0;
};

// Land and ocean use, from rlnd and the land file's header. bad: the missing value (word 7 of
// the land header); rtitle: the number in columns 33-36 of the land title; rland: rlnd's whole
// part, or bad when the ocean is ignored (rlnd > rtitle), or -bad when the land is ignored
// (rlnd < 0); Rintrp: rlnd's fraction. ocean: the ocean file is read and used (rland < bad).
struct DataUse {
  float bad = 0, rtitle = 0, rland = 0, Rintrp = 0;
  bool ocean = false, land_ignored = false;
  bool ocean_ignored() const { return rland == bad; }
};

// Longest common monthly axis accepted (common/vocab.h), so also the most task slots of a run.
inline constexpr std::int64_t kMaxAxis = kMaxMonths;

// The common monthly axis of the two files: index 1 is January of iyrbeg; ntot months; the
// land series starts at index m1lnd, the ocean series at m1ocn; iyrend is the last complete
// year. maxtask = max(ntot, 12) slots can be made.
struct Axis {
  int iyrbeg = 0, m1lnd = 0, m1ocn = 0, ntot = 0, maxtask = 0, iyrend = 0;
};

// What start-up leaves for the later phases. hl, ho: the land and ocean headers (ho a copy of
// hl's integers when the ocean file is not read); dpolar: height of each polar row.
struct Start {
  Settings settings;
  float dpolar = 0;
  HeaderRecord hl{}, ho{};
  DataUse use;
  Axis axis;
};

// One input file of a run: its name in messages, its path (where a file not found was looked
// for), and, for a file held in memory, its bytes (or the errno of a file that could not be
// read, given when the run opens it).
struct SeriesSource {
  std::string name, path;
  bool memory = false;
  std::span<const unsigned char> bytes;
  int open_error = 0;
  bool not_regular = false;  // memory: the path names no regular file, so nothing was read
  bool absent = false;       // memory: no file was given at all (no ocean series)
};

// The two input files of a run. Start-up opens them and reads their headers; the pass reads on
// from their first subbox records.
struct SeriesFiles {
  // TS_DATA and SST_DATA in directory dir (empty: the current directory).
  explicit SeriesFiles(std::string dir_)
      : dir(std::move(dir_)),
        lnd_src{"TS_DATA", path("TS_DATA"), false, {}, 0},
        ocn_src{"SST_DATA", path("SST_DATA"), false, {}, 0} {}
  SeriesFiles(SeriesSource land, SeriesSource ocean)
      : lnd_src(std::move(land)), ocn_src(std::move(ocean)) {}
  std::string path(const char* file) const { return dir.empty() ? file : dir + "/" + file; }
  std::string dir;
  SeriesSource lnd_src, ocn_src;
  RecReader lnd{lnd_src.name};
  RecReader ocn{ocn_src.name};
};

// Opens a series file (from its path, or its bytes in memory) and reads its header record;
// a file that cannot be opened names the directory it was looked for in, or says that it is a
// directory or not a regular file; a file held in memory that was never given says so in words.
void read_series_header(const SeriesSource& src, RecReader& f, HeaderRecord& h);
// The header's counts and years the axis is built from, checked before anything is sized.
void check_series_header(const RecReader& f, const HeaderRecord& h);
// The land title's distance: the integer in columns 33 to 36 of the land file's title, which
// every run reads; letters or blanks alone there are refused, naming the file.
std::int32_t title_distance(const RecReader& lnd, const HeaderRecord& hl);

// Reads the settings record (eleven free-form values over as many lines as they need; the rest
// of the last line is skipped) and applies series mode and polar averaging. Input errors name
// source ("standard input"), the line, the value and its text; the end of input inside the
// record is one too. A record that took values from more than one line and whose last line
// holds further numbers gets a warning on err (most likely a value is missing before them).
Settings read_settings(FreeReader& in, const std::string& source, std::ostream& err);

// The output grid's rows, the first check of start-up after the settings: the report line,
// the polar-rows stop (status kRefused after its two report lines, with no message but a
// detail line for standard error that says what went wrong and what dlat would fit), the warning
// box for unusual row heights, and the refusals of a row height or offset the regridding
// cannot take. Returns the height of each polar row.
float check_grid(const Settings& s, std::ostream& out);
// The warning box of check_grid for unusual row heights in words, one line as a warning reads
// after "eqmap: warning: " (eqmap itself writes only the box, on standard output); empty where
// the rows are usual or the polar rows do not fit (which check_grid refuses).
std::string unusual_grid_warning(const Settings& s);

// Start-up: reads the settings from in, writes the report lines to out and its warnings to
// err, reads the land header and, when the ocean is used, the ocean header from files, and
// lays out the axis.
// Stops: the polar-rows stop (status kRefused after its two report lines, its detail line for
// standard error), the program's refusals (grid, missing value, "DATA ARE NOT MONTHLY MEANS")
// and input errors on the settings and headers; a data file that cannot be opened names the
// directory it was looked for in, or says that it is a directory. Reads no subbox record and
// writes no output file.
Start startup(FreeReader& in, std::ostream& out, std::ostream& err, SeriesFiles& files);
// The same with the settings already read (by read_settings): everything start-up does after
// reading them, with the same reports and stops.
Start startup(const Settings& settings, std::ostream& out, SeriesFiles& files);

}  // namespace eqmap
