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

}  // namespace eqmap
