// The setup's refusal of grid sizes out of range, and the argument report the job writes then.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "grid/eantrp.h"

namespace eqmap {
namespace {

// Pads s with blanks on the left to a field of w characters. s must not be longer than w, because
// the difference is unsigned.
std::string right(const std::string& s, std::size_t w) {
  return std::string(w - s.size(), ' ') + s;
}

// The expected texts are literals, so the check does not depend on the number formatting under
// test.
struct Case {
  int imb, jmb;
  float offib, divjb, skip;
  const char* imb_text;  // I12 field contents
  const char* jmb_text;
  const char* offib_text;  // E24.8 field contents
  const char* divjb_text;
  const char* skip_text;
};

TEST(EantrpReportTest, SizesOutOfRangeAreRefusedAndReportedInSixLines) {
  // The first four cases miss one limit by one (IMB 0 and 721, JMB 0 and 362) while the other size
  // is allowed; the last breaks both. The floats are exact in binary, so eight digits show them
  // without rounding.
  const std::vector<Case> cases = {
      {0, 180, 0.5f, 180.0f, 9999.0f, "0", "180", "0.50000000E+00", "0.18000000E+03",
       "0.99990000E+04"},
      {721, 361, -2.5f, 360.0f, -9999.0f, "721", "361", "-0.25000000E+01", "0.36000000E+03",
       "-0.99990000E+04"},
      {360, 0, 0.0f, 90.0f, 1.0f, "360", "0", "0.00000000E+00", "0.90000000E+02", "0.10000000E+01"},
      {720, 362, 0.25f, 45.5f, -0.125f, "720", "362", "0.25000000E+00", "0.45500000E+02",
       "-0.12500000E+00"},
      {-1, -7, -0.5f, 0.0625f, 0.0f, "-1", "-7", "-0.50000000E+00", "0.62500000E-01",
       "0.00000000E+00"},
  };
  for (const auto& c : cases) {
    // Two fields of 12 make the numbers of the sizes line as wide as the single 24 column field of
    // the lines below it.
    const std::string expected =
        std::string("0Arguments received by EANTRP0 in order:\n") + right(c.imb_text, 12) +
        right(c.jmb_text, 12) + " = IMB,JMB = array dimensions for B grid\n" +
        right(c.offib_text, 24) +
        " = OFFIB   = fractional number of grid boxes from IDL to left edge of grid box I=1\n" +
        right(c.divjb_text, 24) + " = DIVJB   = number of whole grid boxes from SP to NP\n" +
        right(c.skip_text, 24) +
        " = SKIP    = value to be put in B array when B grid box is subset of A grid boxes"
        " with WTA = 0\n"
        "0These arguments are invalid or out of range.\n";
    EXPECT_FALSE(eantrp_sizes_ok(c.imb, c.jmb));
    EXPECT_FALSE(Eantrp::eantrp0(c.imb, c.jmb, c.offib, c.divjb, c.skip).has_value())
        << c.imb << " x " << c.jmb;
    std::ostringstream err;
    // The report gets the raw arguments directly, since a refused setup leaves no object to ask.
    eantrp_report(err, c.imb, c.jmb, c.offib, c.divjb, c.skip);
    EXPECT_EQ(err.str(), expected) << c.imb << " x " << c.jmb;
  }
}

TEST(EantrpReportTest, SizesAtTheLimitsAreAccepted) {
  const std::vector<std::vector<int>> sizes = {{1, 1}, {720, 1}, {1, 361}, {720, 361}};
  for (const auto& s : sizes) {
    EXPECT_TRUE(eantrp_sizes_ok(s[0], s[1]));
    auto e = Eantrp::eantrp0(s[0], s[1], 0.0f, static_cast<float>(s[1]), 0.0f);
    // The test has to stop here on a refusal, because e is dereferenced next.
    ASSERT_TRUE(e.has_value()) << s[0] << " x " << s[1];
    EXPECT_EQ(e->IMB(), s[0]);
    EXPECT_EQ(e->JMB(), s[1]);
  }
}

}  // namespace
}  // namespace eqmap
