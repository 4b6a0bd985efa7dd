/*
 * Parses the table at EQMAP_REFUSALS, one "key: value" per line, into a list of cases. A "case"
 * line opens a new entry, and the lines after it fill that entry until the next one. Repeated
 * settings and stderr lines add up, each with a line end, while a repeated field, words or status
 * replaces the earlier value.
 */
#include "testing/refusals.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace eqmap::testkit {

std::vector<RefusalCase> refusal_cases() {
  std::ifstream in(EQMAP_REFUSALS);
  EXPECT_TRUE(in.good()) << "cannot read " << EQMAP_REFUSALS;
  std::vector<RefusalCase> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t colon = line.find(": ");
    EXPECT_NE(colon, std::string::npos) << line;
    // EXPECT records a failure but does not stop the function, so a bad line must also be skipped.
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "case") {
      cases.emplace_back().name = value;
      continue;
    }
    EXPECT_FALSE(cases.empty()) << line;
    if (cases.empty()) continue;
    RefusalCase& c = cases.back();
    if (key == "settings") {
      c.settings += value + "\n";
    } else if (key == "fields") {
      std::istringstream q(value);
      // "a=1&b" gives the pairs (a, 1) and (b, empty); nothing is unescaped.
      for (std::string kv; std::getline(q, kv, '&');) {
        const std::size_t eq = kv.find('=');
        c.fields.emplace_back(kv.substr(0, eq), eq == std::string::npos ? "" : kv.substr(eq + 1));
      }
    } else if (key == "field") {
      c.field = value;
    } else if (key == "words") {
      c.words = value;
    } else if (key == "refused") {
      EXPECT_TRUE(value == "request" || value == "run") << line;
      c.before_input = value == "request";
    } else if (key == "status") {
      c.status = std::stoi(value);
    } else if (key == "stderr") {
      c.stderr_text += value + "\n";
    } else {
      ADD_FAILURE() << "unknown key: " << line;
    }
  }
  EXPECT_FALSE(cases.empty());
  return cases;
}

}  // namespace eqmap::testkit
