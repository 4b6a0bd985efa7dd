#pragma once
// The table of refused settings that every front end's tests share (testing/refusals.txt): per
// case the settings text eqmap reads, the same request as named fields, the field and words every
// front end gives, and eqmap's status and standard error.

#include <string>
#include <utility>
#include <vector>

namespace eqmap::testkit {

struct RefusalCase {
  std::string name;
  std::string settings;  // the lines of standard input, each with its line end
  std::vector<std::pair<std::string, std::string>> fields;  // the query's fields, in order
  std::string field, words;
  bool before_input = false;  // refused: request (the settings alone decide it)
  int status = 0;
  std::string stderr_text;  // eqmap's standard error, each line with its line end
};

// The cases of testing/refusals.txt; a table that cannot be read fails the calling test.
std::vector<RefusalCase> refusal_cases();

}  // namespace eqmap::testkit
