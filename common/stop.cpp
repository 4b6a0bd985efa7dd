/*
 * Builds an Error for each kind of fatal condition and throws it. The overloads without an About
 * throw directly; those with one go through error_about(), which fills in field and words first.
 */
#include "common/stop.h"

#include <utility>

namespace eqmap {

void stop(std::string message) { throw Stop{kRefused, std::move(message)}; }
void stop(std::string message, std::string detail) {
  throw Stop{kRefused, std::move(message), std::move(detail)};
}
void stop(int status, std::string message) { throw Stop{status, std::move(message)}; }
void input_error(std::string message) { throw Stop{kInputError, std::move(message)}; }
void output_error(std::string message) { throw Stop{kOutputError, std::move(message)}; }

// Returns the error instead of throwing it, so the throw stays with the caller.
Error error_about(int status, std::string message, std::string detail, About about) {
  Error e(status, std::move(message), std::move(detail));
  e.field = std::move(about.field);
  e.words = std::move(about.words);
  return e;
}
void stop(std::string message, About about) {
  throw error_about(kRefused, std::move(message), {}, std::move(about));
}
void stop(std::string message, std::string detail, About about) {
  throw error_about(kRefused, std::move(message), std::move(detail), std::move(about));
}
// The empty braces pass an empty detail, as this form has only a message.
void stop(int status, std::string message, About about) {
  throw error_about(status, std::move(message), {}, std::move(about));
}
void input_error(std::string message, About about) {
  throw error_about(kInputError, std::move(message), {}, std::move(about));
}

}  // namespace eqmap
