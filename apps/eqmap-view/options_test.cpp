// eqmap-view's command line: the --png pattern, the command line as the files record it, and
// the command lines refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/eqmap-view/options.h"

namespace eqmap::view {
namespace {

// Each pattern goes through check_pattern for n pictures, and an accepted one is then expanded by
// png_name for record 3. In "100%%-%d.png" the "%%" gives one percent sign and %d gives 3, hence
// "100%-3.png". In "m%%d.png" the "%%" is used up first, so the d is plain text and the pattern
// holds no number: it passes for one picture and is refused for two.
TEST(PngPattern, OnePercentDForTheMapNumberAndNoOtherConversion) {
  const struct {
    const char* pattern;
    // The same text can pass or fail by this count: "map.png" is accepted for 1 but refused for 2,
    // where both records would get one name.
    std::size_t n;
    bool ok;
    // Empty in the refused rows, where it is not compared.
    const char* name3;  // the name of map 3
  } kCases[] = {
      {"map-%d.png", 4, true, "map-3.png"},
      {"map.png", 1, true, "map.png"},
      {"map.png", 2, false, ""},
      {"m%d-%d.png", 2, false, ""},
      {"m%s.png", 1, false, ""},
      {"m%5d.png", 1, false, ""},
      {"m%n.png", 1, false, ""},
      {"100%", 1, false, ""},
      {"100%%-%d.png", 2, true, "100%-3.png"},
      {"m%%d.png", 1, true, "m%d.png"},
      {"m%%d.png", 2, false, ""},
      {"", 1, false, ""},
      // Zero-padded numbers for the frames of an animation.
      {"map-%03d.png", 4, true, "map-003.png"},
      {"map-%01d.png", 4, true, "map-3.png"},
      {"m%09d", 2, true, "m000000003"},
      {"m%03d-%d.png", 2, false, ""},
      {"m%00d.png", 2, false, ""},
      {"m%010d.png", 2, false, ""},
      {"m%03x.png", 2, false, ""},
      {"m%0", 1, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    // An empty result means accepted, so emptiness is compared with ok; on a mismatch the second
    // call prints the reason given.
    EXPECT_EQ(check_pattern(c.pattern, c.n).empty(), c.ok) << check_pattern(c.pattern, c.n);
    // png_name requires a pattern that check_pattern has passed, so refused rows must not reach
    // it.
    if (c.ok) {
      EXPECT_EQ(png_name(c.pattern, 3), c.name3);
    }
  }
  // A number wider than the padding is written whole.
  EXPECT_EQ(png_name("m%03d", 12345), "m12345");
}

// An argument with a space is wrapped in single quotes, and an empty one becomes '' so that it
// does not vanish from the line. An apostrophe cannot stand inside single quotes, so the quote is
// closed, an escaped apostrophe added and the quote reopened: it's becomes 'it'\''s'. Plain words
// such as --range=2 stay bare.
TEST(Options, CommandLineKeepsEveryArgumentReadable) {
  const char* argv[] = {"eqmap-view", "--png", "a b/m-%d.png", "it's", "--range=2", ""};
  EXPECT_EQ(command_line(6, argv), "eqmap-view --png 'a b/m-%d.png' 'it'\\''s' --range=2 ''");
}

TEST(Options, RefusedCommandLines) {
  const struct {
    // The arguments after the program name, which the loop puts in front.
    std::vector<const char*> args;
    // Only the start of the expected message, so wording after it may change without breaking the
    // row.
    const char* why;
  } kCases[] = {
      {{"--grid", "360*180", "--dlat", "1", "f"}, "--grid wants IMxJM"},
      {{"--grid", "x180", "--dlat", "1", "f"}, "--grid wants IMxJM"},
      {{"--grid", "360x180", "--dlat", "nan", "f"}, "--dlat wants a number"},
      {{"--grid", "360x180", "f"}, "the grid is needed"},
      {{"--grid", "360x180", "--dlat", "1", "--range", "0", "f"}, "--range wants a number above 0"},
      {{"--grid", "360x180", "--dlat", "1", "--record", "0", "f"},
       "--record wants a map number from 1"},
      {{"--grid", "360x180", "--dlat", "1", "--data", "d", "f"}, "--data goes with --settings"},
      {{"--settings", "s", "--offset", "1", "f"}, "--settings gives the grid"},
      {{"--settings", "s"}, "no map file given"},
      {{"--settings", "s", "f", "g"}, "more than one map file given"},
      {{"--settings"}, "--settings wants a value"},
      // An empty name names no file.
      {{"--settings", "", "f"}, "--settings wants a file name"},
      {{"--settings", "s", ""}, "the map file: the file name is empty"},
      {{"--grid", "360x180", "--dlat", "1", ""}, "the map file: the file name is empty"},
      {{"--settings", "s", "--projection", "mercator", "f"},
       "--projection mercator: the projections are plate-carree, robinson and mollweide"},
      {{"--settings", "s", "--deflate", "10", "f"}, "--deflate wants a compression level"},
      {{"--settings", "s", "--deflate", "-1", "f"}, "--deflate wants a compression level"},
      {{"--settings", "s", "--standard-name", "Air Temperature", "f"},
       "--standard-name 'Air Temperature' is not a CF standard name"},
      {{"--settings", "s", "--standard-name", "air_temperature  x", "f"},
       "--standard-name 'air_temperature  x' is not a CF standard name"},
      {{"--settings", "s", "--standard-name", "", "f"}, "--standard-name '' is not a CF"},
      {{"--settings", "s", "--units", "", "f"}, "--units wants a text of one line"},
      {{"--settings", "s", "--units", "K,s", "f"}, "--units K,s: a unit has no comma or quote"},
      {{"--settings", "s", "--long-name", "two\nlines", "f"}, "--long-name wants a text of one"},
      // A control character (C0, DEL, or C1 in UTF-8: U+009B, a terminal's CSI) in any text
      // option, drawn into a picture or written into the metadata: refused, shown as \xHH.
      {{"--settings", "s", "--quantity", "Temp\x1b[31m", "f"},
       "--quantity Temp\\x1b[31m: a text without control characters"},
      {{"--settings", "s", "--units", "K\x7f", "f"}, "--units K\\x7f: a text without control"},
      {{"--settings", "s", "--long-name", "bell\x07", "f"},
       "--long-name bell\\x07: a text without control characters"},
      {{"--settings", "s", "--long-name", "csi\xc2\x9b", "f"},
       "--long-name csi\\xc2\\x9b: a text without control characters"},
      // Refused as before, the value shown escaped.
      {{"--settings", "s", "--standard-name", "air\x1b", "f"},
       "--standard-name 'air\\x1b' is not a CF standard name"},
      {{"--settings", "s", "--projection", "robinson\x1b", "f"},
       "--projection robinson\\x1b: the projections are"},
  };
  for (const auto& c : kCases) {
    // parse_options reads from argv[1], so slot 0 has to be filled or the first argument of the
    // row would be skipped.
    std::vector<const char*> argv = {"eqmap-view"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Fresh for each row, so nothing stored before one refusal carries over into the next.
    ViewOptions o;
    const std::string why = parse_options(static_cast<int>(argv.size()), argv.data(), o);
    // With start position 0, rfind can match only at the beginning, so 0 means that why starts
    // with c.why. A command line that was accepted returns an empty string and fails here too.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
  }
  // Text beyond ASCII is no control character: a quantity, a unit in UTF-8.
  const char* words[] = {"eqmap-view", "--settings", "s",           "--quantity", "Température",
                         "--units",    "°C",         "--long-name", "Δ T (°C)",   "f"};
  ViewOptions w;
  // Control characters cannot be told byte by byte here: the degree sign is C2 B0, sharing its
  // first byte with the refused C2 9B, and the second byte of the capital delta, CE 94, would be a
  // C1 code if it stood alone.
  EXPECT_EQ(parse_options(10, words, w), "");
  EXPECT_EQ(w.quantity, "Température");
  const char* good[] = {"eqmap-view", "--grid", "72x37", "--dlat", "-5", "--offset", "0.5", "f"};
  ViewOptions o;
  // The "-5" after --dlat must be taken as its value, not as another option, and its sign is kept.
  EXPECT_EQ(parse_options(8, good, o), "");
  EXPECT_EQ(*o.src.IM, 72);
  EXPECT_EQ(*o.src.JM, 37);
  // Exact comparison holds because -5 and 0.5 have exact binary forms.
  EXPECT_EQ(*o.src.dlat, -5.0f);
  EXPECT_EQ(o.src.offset, 0.5f);
  EXPECT_EQ(o.src.out_data, "f");
}

}  // namespace
}  // namespace eqmap::view
