// eqmap-import's command line: its options and the command lines it refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/eqmap-import/options.h"

namespace eqmap {
namespace {

// Runs a table of short command lines first, then one long line that sets nearly every option and
// is checked field by field.
TEST(ImportCommandLine, OptionsAndRefusals) {
  struct Case {
    std::vector<const char*> args;
    // A part of the expected message, or "" for a line that must be accepted.
    const char* error;
  };
  // Several values sit just past a limit: 10000 is one above 9999, and the long title has 33
  // characters. "half" and "nan" test the number parser itself, 1.5 the range check after it.
  const Case cases[] = {
      {{"in.nc", "OUT"}, ""},
      {{"--min-cover", "1.5", "in.nc", "OUT"}, "--min-cover wants a fraction from 0 to 1"},
      {{"--min-cover", "half", "in.nc", "OUT"}, "--min-cover wants a fraction"},
      {{"--title-distance", "10000", "in.nc", "OUT"},
       "--title-distance wants a whole number from -999 to 9999"},
      {{"--distance", "nan", "in.nc", "OUT"}, "--distance wants a number"},
      {{"--title", "123456789012345678901234567890123", "in.nc", "OUT"},
       "--title has more than 32 characters"},
      {{"--title", "tab\there", "in.nc", "OUT"},
       "--title holds a character other than printable ASCII"},
      {{"--mask-land", "a.nc", "--mask-ocean", "b.nc", "in.nc", "OUT"}, "exclude each other"},
      {{"in.nc"}, "wants two file names"},
      {{"in.nc", "OUT", "more"}, "wants two file names"},
      {{"--var"}, "--var wants a name"},
      // An empty name names no file: not a file of no name, nor (for a mask) no mask.
      {{"", "OUT"}, "the input: the file name is empty"},
      {{"--mask-land", "", "in.nc", "OUT"}, "--mask-land wants a file"},
      {{"--mask-ocean", "", "in.nc", "OUT"}, "--mask-ocean wants a file"},
      {{"--bogus", "in.nc", "OUT"}, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"eqmap-import"};
    // The parser starts at argv[1], so the program name must fill the first place.
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // A new one for each case, so no option carries over to the next.
    CommandLine cl;
    const std::string why = parse_command_line(static_cast<int>(argv.size()), argv.data(), cl);
    SCOPED_TRACE(why);
    // Needs a branch of its own: find("") matches in every string, so the search below would
    // accept any error message.
    if (*c.error == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.error), std::string::npos);
    }
  }
  const char* argv[] = {"eqmap-import",
                        "--var",
                        "tos",
                        "--units-to-celsius",
                        "--mask-ocean",
                        "m.nc",
                        "--mask-var",
                        "lsm",
                        "--min-cover",
                        "0.25",
                        "--distance",
                        "250.5",
                        "--title",
                        "Ocean test",
                        "--title-distance",
                        "500",
                        "--quiet",
                        "in.nc",
                        "SST_DATA"};
  CommandLine cl;
  // 19 is the number of entries in argv and must change with them. ASSERT stops here on a refusal,
  // since cl would then be only partly filled.
  ASSERT_EQ(parse_command_line(19, argv, cl), "");
  EXPECT_EQ(cl.o.var, "tos");
  EXPECT_TRUE(cl.o.to_celsius);
  EXPECT_EQ(cl.o.mask, "m.nc");
  EXPECT_TRUE(cl.o.mask_ocean);
  EXPECT_EQ(cl.o.mask_var, "lsm");
  EXPECT_EQ(cl.o.min_cover, 0.25);
  // 250.5 and 0.25 are exact in binary, so plain equality holds even after the narrowing to float.
  EXPECT_EQ(cl.o.distance, 250.5f);
  EXPECT_EQ(cl.o.title, "Ocean test");
  EXPECT_EQ(cl.o.title_distance, 500);
  // --quiet gives 0, distinct from the -1 that stays when neither option is given.
  EXPECT_EQ(cl.progress, 0);
  EXPECT_EQ(cl.o.in, "in.nc");
  EXPECT_EQ(cl.o.out, "SST_DATA");
}

}  // namespace
}  // namespace eqmap
