#pragma once
// How a run ends early. Nothing deep inside the job calls exit: every fatal condition throws
// a Stop, which unwinds to the caller of the library or to a program's main; that writes the
// message (if any) to the error stream and returns the exit status.

#include <string>

#include "eqmap/error.h"

namespace eqmap {

// The exit statuses and the thrown type are those of the public API (eqmap/error.h): a Stop is
// an eqmap::Error.
using Stop = Error;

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

// What a refusal of the request is about (Error::field and Error::words, eqmap/error.h): the
// request's field by its name in eqmap/vocabulary.h, and what is wrong with it in words.
struct About {
  std::string field, words;
};
// The stops above, with what they are about.
[[noreturn]] void stop(std::string message, About about);
[[noreturn]] void stop(std::string message, std::string detail, About about);
[[noreturn]] void stop(int status, std::string message, About about);
[[noreturn]] void input_error(std::string message, About about);
// An Error of status, message and detail about about.
Error error_about(int status, std::string message, std::string detail, About about);

}  // namespace eqmap
