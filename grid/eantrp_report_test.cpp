// The setup's refusal of grid sizes out of range: the argument report and the stop.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/stop.h"
#include "grid/eantrp.h"

namespace eqmap {
namespace {

std::string right(const std::string& s, std::size_t w) { return std::string(w - s.size(), ' ') + s; }

struct Case {
  int imb, jmb;
  float offib, divjb, skip;
  const char* imb_text;    // I12 field contents
  const char* jmb_text;
  const char* offib_text;  // E24.8 field contents
  const char* divjb_text;
  const char* skip_text;
};

TEST(EantrpReportTest, SizesOutOfRangeGiveTheSixLineReportAndStop) {
  const std::vector<Case> cases = {
      {0, 180, 0.5f, 180.0f, 9999.0f, "0", "180", "0.50000000E+00", "0.18000000E+03",
       "0.99990000E+04"},
      {721, 361, -2.5f, 360.0f, -9999.0f, "721", "361", "-0.25000000E+01", "0.36000000E+03",
       "-0.99990000E+04"},
      {360, 0, 0.0f, 90.0f, 1.0f, "360", "0", "0.00000000E+00", "0.90000000E+02",
       "0.10000000E+01"},
      {720, 362, 0.25f, 45.5f, -0.125f, "720", "362", "0.25000000E+00", "0.45500000E+02",
       "-0.12500000E+00"},
      {-1, -7, -0.5f, 0.0625f, 0.0f, "-1", "-7", "-0.50000000E+00", "0.62500000E-01",
       "0.00000000E+00"},
  };
  for (const auto& c : cases) {
    const std::string expected =
        std::string("0Arguments received by EANTRP0 in order:\n") +
        right(c.imb_text, 12) + right(c.jmb_text, 12) +
        " = IMB,JMB = array dimensions for B grid\n" +
        right(c.offib_text, 24) +
        " = OFFIB   = fractional number of grid boxes from IDL to left edge of grid box I=1\n" +
        right(c.divjb_text, 24) + " = DIVJB   = number of whole grid boxes from SP to NP\n" +
        right(c.skip_text, 24) +
        " = SKIP    = value to be put in B array when B grid box is subset of A grid boxes"
        " with WTA = 0\n"
        "0These arguments are invalid or out of range.\n";
    std::ostringstream err;
    bool stopped = false;
    try {
      eantrp0(c.imb, c.jmb, c.offib, c.divjb, c.skip, err);
    } catch (const Stop& s) {
      stopped = true;
      EXPECT_EQ(s.status, kRegridStop);
      EXPECT_EQ(s.message, "");
    }
    EXPECT_TRUE(stopped) << c.imb << " x " << c.jmb;
    EXPECT_EQ(err.str(), expected) << c.imb << " x " << c.jmb;
  }
}

TEST(EantrpReportTest, SizesAtTheLimitsAreAccepted) {
  const std::vector<std::vector<int>> sizes = {{1, 1}, {720, 1}, {1, 361}, {720, 361}};
  for (const auto& s : sizes) {
    std::ostringstream err;
    EXPECT_NO_THROW(eantrp0(s[0], s[1], 0.0f, static_cast<float>(s[1]), 0.0f, err));
    EXPECT_EQ(err.str(), "");
  }
}

// After a refused setup no grid is left: an interpolation writes nothing, even where an
// earlier setup had defined a grid.
TEST(EantrpReportTest, RefusedSetupLeavesNoGrid) {
  std::ostringstream err;
  eantrp0(4, 3, 0.0f, 3.0f, -1.0f, err);
  EXPECT_THROW(eantrp0(721, 3, 0.0f, 3.0f, -1.0f, err), Stop);
  const std::vector<float> wta(8000, 1.0f), a(8000, 5.0f);
  std::vector<float> b(12, 7.0f);
  eantrp(wta, a, b);
  eantrpp(wta, a, b);
  EXPECT_EQ(b, std::vector<float>(12, 7.0f));
}

}  // namespace
}  // namespace eqmap
