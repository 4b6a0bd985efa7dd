#pragma once
// A request: the settings record and the task lines, the very text eqmap reads on standard
// input (README.md says what every number means), parsed and checked as eqmap does it, with
// its messages.
//
// A Request is immutable after construction; copies share it, and it may be used by several
// threads at once.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "eqmap/error.h"
#include "eqmap/maps.h"
#include "eqmap/vocabulary.h"

namespace eqmap {

class Request {
 public:
  // Parses the settings record (eleven numbers separated by blanks, commas or line ends, over as
  // many lines as they need; the rest of the line of the last one is skipped) and checks what the
  // settings alone decide, as eqmap does before it reads a file: the rows of the grid (the polar
  // rows must fit; a row height that gives no rows), the offset. Outside series mode it then
  // reads the task lines that follow, to the end of the text, at most 60000 of them (no run makes
  // more maps). A run reads only as many task lines as it has task slots (one per month of its
  // data, at least 12), so a task line's warnings and errors (a malformed value, a short last
  // line) are kept here and given by a run that reaches the line, as eqmap gives them.
  // source names the text in messages ("standard input, line 3: ...").
  // Throws Error with eqmap's message and status: an input error in the settings record (a
  // malformed number, the end of the text inside it, an item of more than 1000 characters), a
  // refusal of the grid; its report lines (the polar-rows stop's two) in Error::report and the
  // settings' warnings in Error::warnings.
  static Request parse(std::string_view text, const std::string& source = "standard input");
  // The same from a stream, read as far as the request goes (all of it, but in series mode,
  // which takes nothing after the settings record, and beyond 60000 task lines).
  static Request read(std::istream& in, const std::string& source = "standard input");

  // The request of a RequestSpec (eqmap/vocabulary.h): its record written from the request's
  // fields (record() below), read as parse() reads it, and checked whole at once, before any
  // input is read: every check that the settings alone decide, in the order a run makes them
  // (check() below). The fields its statistic does not use are left out, so every typed request
  // of one map gives one record. Throws Error with the field at fault and what is wrong in words
  // (Error::field, Error::words): eqmap's message and status where eqmap checks the value,
  // "FIELD: WORDS" (status kRefused) where it does not (a share outside [0, 1), a radius outside
  // 0 to 99999, a series of another statistic or with further maps, a base month without a
  // first base year of 1600 to 9999).
  static Request from(const RequestSpec& asked);

  // Every check that the settings alone decide, beyond those parse() makes: each task's
  // statistic, period code, custom run and base month, as the task list checks them (the years
  // against no data: they are checked by the run, against its data), and the grid's size
  // against the regridding's limits (eqmap/limits.h). Throws the first refusal a run would
  // give of them, with eqmap's message and status, its field and words; the regridding's
  // refusal says its last line alone ("eqmap: the output grid of 1000 columns and 10 rows
  // (IM, JM) is out of range: ..."), since its six-line report quotes the data's missing value.
  // A run on data may stop before, at the years. Reads no input.
  void check() const;

  // What the request asks for as a RequestSpec: the settings record and the task lines read,
  // decoded (a statistic code outside 1 to 4: Statistic::kNone; a negative rlnd: the ocean alone,
  // one from kLandOnlyRlnd on or above 99999: the land alone). For a request made from a
  // RequestSpec, that RequestSpec as the record has it (the fields its statistic does not use as
  // their defaults).
  RequestSpec spec() const;
  // The canonical settings text: the settings record on one line, its eleven numbers separated
  // by one blank, each integer in decimal digits and each real in the shortest form that reads
  // back as the same single-precision number, then one line per task line read ("2 13 1950 2010
  // 66 0"). From a RequestSpec: written from it, so the same map always gives the same bytes. From
  // a text: its numbers as read, in that spelling (no comment, no line breaks of its own); task
  // lines up to the first that cannot be read.
  const std::string& record() const;

  // The grid of the maps (dlat given negative: polar averaging).
  Grid grid() const;
  // Series mode: task 0 or -n.
  bool series() const;
  // Report lines and warnings of the settings, which every run of the request gives first:
  // the grid's line and, for unusual row heights, its warning box; a record that took values
  // from more than one line and left further numbers on its last.
  const std::vector<std::string>& report() const;
  const std::vector<std::string>& warnings() const;
  // The report's warning box of unusual row heights in words, one line as a line of
  // warnings() reads after "eqmap: warning: " ("unusual grid dimensions: the polar rows are
  // 9.9000025 degrees high, the other rows 0.9 degrees (...)"); empty for usual rows. eqmap
  // writes the box on standard output only, so it is not among warnings().
  std::string grid_warning() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit Request(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace eqmap
