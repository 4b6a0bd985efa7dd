#pragma once
// How a run ends early. Nothing deep inside the job calls exit: every fatal condition throws
// a Stop, which unwinds to the job's entry point; that writes the message (if any) to the
// error stream and returns the exit status.

#include <string>

namespace eqmap {

// Exit statuses of a run.
enum Status : int {
  kNormal = 0,     // normal end, also the end of a series at a slot without values
  kRefused = 1,    // a stop with one of the program's messages; settings or data refused
  kInputError = 2, // a file or standard input that cannot be read as it must be
  kOutputError = 3,// a write to one of the output files failed
  kRegridStop = 4, // the regridding refused its arguments (stop code 400)
  kUsage = 64,     // a command-line argument the program does not know, or a bad EQMAP_THREADS
};

struct Stop {
  int status;
  std::string message;  // one line for the error stream; empty for a silent stop
  std::string detail = {};  // a further line written after the message, or empty
};

// A stop with one of the program's own messages ("YEAR1 TOO LOW", ...): status kRefused.
[[noreturn]] void stop(std::string message);
// The same, with a line after the message that says more ("eqmap: the data cover ...").
[[noreturn]] void stop(std::string message, std::string detail);
// A stop with the given status and message (empty message: nothing is written).
[[noreturn]] void stop(int status, std::string message);
// An input error: status kInputError.
[[noreturn]] void input_error(std::string message);
// A failed write: status kOutputError.
[[noreturn]] void output_error(std::string message);

}  // namespace eqmap
