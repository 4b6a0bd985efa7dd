#pragma once
// How the library says no. Every refusal, of a request, of its inputs or of an output, is a
// thrown eqmap::Error that carries the exit status the eqmap program ends with and its message,
// word for word. A function of these headers that can fail says so; nothing else is thrown but
// std::bad_alloc where storage runs out before a run has begun (a run itself turns it into
// "WORK STORAGE CANNOT BE CREATED", status kRefused).

#include <exception>
#include <string>
#include <vector>

namespace eqmap {

// Exit statuses of the programs, and the status of every Error.
enum Status : int {
  kNormal = 0,       // normal end, also the end of a series at a slot without values
  kRefused = 1,      // a stop with one of the program's messages; settings or data refused
  kInputError = 2,   // a file or standard input that cannot be read as it must be
  kOutputError = 3,  // an output that cannot be made or written
  kRegridStop = 4,   // the regridding refused its arguments (its stop code 400)
  kUsage = 64,       // a command-line argument the program does not know, or a bad EQMAP_THREADS
};

// One fatal condition. message: one or more lines for the error stream (empty for a silent
// stop, such as the polar rows that do not fit, whose explanation is in detail); detail: a
// further line written after the message, or empty. The programs write both as they stand,
// bytes that are not printable escaped (\x1b).
//
// field and words: what a refusal of the request is about, for a front end that shows it beside
// what its user gave. field: the request's field at fault, by its name in eqmap/vocabulary.h
// ("year1", "period", "and" for a further map; empty when the fault is not the request's, such as a
// file that cannot be read). words: what is wrong, in a sentence for people ("the base may start in
// months 1 to 12, not 13"), where message is the program's own text ("BASE START MONTH NOT 1 TO
// 12: 195113"); empty when the message says it in words already (text() then gives it).
//
// report and warnings: filled only by a call that collects a run's lines in memory (make_maps
// of eqmap/make.h without a listener): the report lines and warnings the run had written before
// it stopped, as eqmap would have written them to standard output and standard error.
struct Error : std::exception {
  Error(int status_, std::string message_, std::string detail_ = {})
      : status(status_), message(std::move(message_)), detail(std::move(detail_)) {}
  // The message, or the detail when there is no message.
  const char* what() const noexcept override {
    return message.empty() ? detail.c_str() : message.c_str();
  }

  // The words, or the message when there are none (the detail when there is no message).
  const std::string& text() const {
    return !words.empty() ? words : !message.empty() ? message : detail;
  }

  int status;
  std::string message;
  std::string detail;
  std::string field, words;
  std::vector<std::string> report, warnings;
};

}  // namespace eqmap
