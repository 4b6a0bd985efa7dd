// eqmap-serve's command line: each option's range as --help gives it, its bounds taken and
// the values beside them refused with the option named.

#include "apps/eqmap-serve/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace eqmap::serve {
namespace {

// Puts a program name in front, because parse_options starts at argv[1]; without it the first
// option of a test would be skipped.
std::string parse(std::vector<const char*> args, ProgramOptions& o) {
  args.insert(args.begin(), "eqmap-serve");
  return parse_options(static_cast<int>(args.size()), args.data(), o);
}

TEST(ServeOptions, RangesOfTheValues) {
  // Most pairs stand on the two sides of a bound, so a limit moved by one fails here. 259920 is
  // 720 x 361, the largest grid, and 259921 the first count past it.
  const struct {
    std::vector<const char*> args;
    bool ok;
  } cases[] = {
      // A worker is what makes a map: with none every map request would wait for ever.
      {{"--workers", "0"}, false},       {{"--workers", "1"}, true},
      {{"--workers", "64"}, true},       {{"--workers", "65"}, false},
      {{"--workers", "-1"}, false},      {{"--queue", "0"}, true},
      {{"--queue", "-1"}, false},        {{"--threads", "0"}, false},
      {{"--connections", "0"}, false},   {{"--connections", "1"}, true},
      {{"--connections", "4096"}, true}, {{"--connections", "4097"}, false},
      {{"--timeout", "0"}, false},       {{"--timeout", "1"}, true},
      {{"--min-rate", "0"}, false},      {{"--min-rate", "1"}, true},
      {{"--stale", "0"}, true},          {{"--stale", "-1"}, false},
      {{"--port", "0"}, true},           {{"--port", "65535"}, true},
      {{"--port", "65536"}, false},      {{"--port", "80x"}, false},
      {{"--max-boxes", "259920"}, true}, {{"--max-boxes", "259921"}, false},
      {{"--cache-mib", "0"}, true},      {{"--data", ""}, false},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so no value carries over from the one before.
    ProgramOptions o;
    const std::string why = parse(c.args, o);
    const std::string arg = std::string(c.args[0]) + " " + c.args[1];
    if (c.ok) {
      EXPECT_EQ(why, "") << arg;
    } else {
      // The whole message is compared, which holds the option and its value to the form in which
      // they were typed.
      EXPECT_EQ(why, arg + ": not a value it takes") << arg;
    }
  }
}

TEST(ServeOptions, ValuesTakenAndMistakesNamed) {
  ProgramOptions o;
  // Each value differs from its default where ProgramOptions shows one, so an option that was
  // accepted but not stored would be seen.
  ASSERT_EQ(parse({"--workers", "3", "--queue", "5", "--stale", "7", "--min-rate", "64", "--bind",
                   "0.0.0.0", "--connections", "9"},
                  o),
            "");
  EXPECT_EQ(o.serve.workers, 3);
  EXPECT_EQ(o.serve.queue, 5);
  EXPECT_EQ(o.serve.stale_after, 7);
  EXPECT_EQ(o.min_rate_kib, 64u);
  EXPECT_EQ(o.bind, "0.0.0.0");
  EXPECT_EQ(o.connections, 9);
  ProgramOptions p;
  // The misspelled name has a value and so reaches the end of the option chain; the bare --workers
  // stops earlier, at the test for a missing value.
  EXPECT_EQ(parse({"--wrokers", "3"}, p), "--wrokers: unknown option");
  EXPECT_EQ(parse({"--workers"}, p), "--workers: unknown option, or its value is missing");
}

}  // namespace
}  // namespace eqmap::serve
