// Start-up: the settings record, the two headers, land and ocean use, the common monthly axis,
// the report lines and every refusal. Start-up alone runs on its own streams; the refusals are
// also checked as whole jobs, for their exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/recfile.h"
#include "common/stop.h"
#include "job/startup.h"
#include "seriesio/serieswrite.h"
#include "testing/testkit.h"

namespace eqmap {
namespace {

using testkit::run_in;
using testkit::TempDir;

// The settings record with the first task "1 17 1990 2010 1951 1980" and the given values 7-11.
struct Settings {
  // The values are kept as text so that a case can put in what no number type would hold, such as
  // NaN, 1e39 or 4294967296. The defaults make a grid without a warning box: 88 interior rows of 2
  // degrees take 176, which leaves 2 degrees for each of the two polar rows.
  std::string rlnd = "250.4", IM = "180", JM = "90", offset = "0", dlat = "2";
  std::string text() const {
    return "1 17 1990 2010 1951 1980 " + rlnd + " " + IM + " " + JM + " " + offset + " " + dlat +
           "\n";
  }
};

// nmonths is passed twice, as the first count and as the last argument, so a changed length stays
// consistent within the header. The default 1608 months are 134 whole years, 1880 to 2013. The
// title number 1200 is the limit that rlnd is compared with in the tests below.
SeriesHeader land_header(int first_year = 1880, int nmonths = 1608, int bad = 9999,
                         int rtitle = 1200) {
  return make_header(first_year, nmonths, bad, rtitle, "LAND test stations", nmonths);
}
// 1920 months are 160 years from 1854, so the default ocean series ends in December 2013, the same
// month as the default land series. Its title number is 0; the tests take rtitle from the land
// file.
SeriesHeader ocean_header(int first_year = 1854, int nmonths = 1920) {
  return make_header(first_year, nmonths, 9999, 0, "OCEAN test analysis", nmonths);
}

// Writes a file that holds a header and no series after it. That is enough for start-up, and it
// lets a case claim 60000 months without any data behind the claim.
void put_header(const TempDir& d, const char* name, const SeriesHeader& h) {
  SeriesWriter w(name);
  w.create(d.file(name));
  w.write_header(h);
  w.close();
}

// The usual land and ocean headers.
void put_both(const TempDir& d) {
  put_header(d, "TS_DATA", land_header());
  put_header(d, "SST_DATA", ocean_header());
}

// A file of one record of n zero bytes.
void put_short_record(const TempDir& d, const char* name, std::size_t n) {
  // The record itself is well formed; only its length is wrong for a header. This separates a
  // short record from an empty file, which has no record at all.
  RecWriter w(name);
  w.create(d.file(name));
  std::vector<unsigned char> b(n, 0);
  w.write({RecWriter::bytes(b.data(), n)});
  w.close();
}

// Start-up alone on string streams.
struct Startup {
  // Nothing runs here: a test calls go() once and then looks at st, out and err.
  Startup(const std::string& dir, const std::string& settings)
      : in(settings), reader(in), files(dir) {}
  // Runs start-up; the stop it ended with, if any.
  std::optional<Stop> go() {
    // Only a Stop is turned into a result; any other exception escapes and fails the test. When
    // start-up stops, the assignment to st does not take place, so st keeps its initial state, and
    // tests check that no stop was returned before they read it.
    try {
      st = startup(reader, out, err, files);
      return std::nullopt;
    } catch (const Stop& s) {
      return s;
    }
  }
  // Must stay declared before reader: members are built in the order of their declaration, and
  // reader is built on this stream.
  std::istringstream in;
  FreeReader reader;
  SeriesFiles files{""};
  std::ostringstream out, err;
  Start st;
};

// The two endings differ in their spacing, one blank before "use" and two before "no". The blanks
// matter because the tests compare the report character by character.
std::string grid_line(const std::string& IM, const std::string& JM, bool polar) {
  return "gridding: 8000 subboxes-> " + IM + " x " + JM +
         (polar ? " use polar averaging" : "  no polar averaging") + "\n";
}
const std::string kStars(50, '*');

TEST(Startup, ReportsSettingsAndBothHeaders) {
  TempDir d;
  put_both(d);
  Startup s(d.path(), Settings{}.text());
  // An ASSERT leaves the test at once, so the checks below are not run on a Start that was never
  // filled.
  ASSERT_FALSE(s.go());
  const Start& r = s.st;
  // 250.4f = 250.399993896484375: whole part 250, fraction 0.399993896484375 exactly.
  EXPECT_EQ(s.out.str(), grid_line("180", "90", false) +
                             "rlnd,rland,Rintrp,bad 250.4 250 0.3999939 9999\n"
                             "data type and source:\n" +
                             title80(land_header()) + "\n" + title80(ocean_header()) + "\n" +
                             "missing data flag: 9999\n");
  EXPECT_EQ(s.err.str(), "");
  EXPECT_EQ(r.use.rland, 250.0f);
  // Exact comparison is intended: the literal is the fraction of 250.4f in full, and taking 250
  // away from it loses nothing in single precision.
  EXPECT_EQ(r.use.Rintrp, 0.399993896484375f);
  EXPECT_EQ(r.use.rtitle, 1200.0f);
  EXPECT_EQ(r.use.bad, 9999.0f);
  EXPECT_TRUE(r.use.ocean);
  EXPECT_EQ(r.settings.ipol, 0);
  EXPECT_EQ(r.dpolar, 2.0f);  // (180 - 88 x 2) / 2
  EXPECT_EQ(r.settings.series, 0);
  const TaskSlot& t = r.settings.first;
  EXPECT_EQ(std::vector<int>({t.task, t.type, t.iyr1, t.iyr2, t.iy1b, t.iy2b}),
            std::vector<int>({1, 17, 1990, 2010, 1951, 1980}));
  // Word 1 of each header, its month count, must arrive unchanged beside the values derived from
  // it.
  EXPECT_EQ(r.hl.info[0], 1608);
  EXPECT_EQ(r.ho.info[0], 1920);
  // Nothing is written before the output phase.
  EXPECT_FALSE(std::filesystem::exists(d.file("out_data")));
}

TEST(Startup, SettingsReadOverLinesAndSeparators) {
  // The same eleven values in four layouts: split over lines, separated by commas with an empty
  // line between, with tabs and a carriage return, and with other number forms (+1, 2.504E2, .0,
  // 2.). Each input ends with a further record whose first value is 3. The extra "7 7 rest of the
  // line" and "99" stand on the line of the eleventh value and must not be read as that record.
  const char* inputs[] = {
      "1 17 1990\n2010 1951 1980\n250.4 180 90 0 2\n3 1 2000 2000 0 0\n",
      "1,17,1990,2010,1951,1980,\n\n250.4,180,90,0,2, 7 7 rest of the line\n3 1 2000 2000 0 0\n",
      "1\t17\r\n1990\n2010\n1951\n1980\n250.4\n180\n90\n0\n2 99\n3 1 2000 2000 0 0\n",
      "+1 17 1990 2010 1951 1980 2.504E2 180 90 .0 2. \n3 1 2000 2000 0 0\n",
  };
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    TempDir d;
    put_both(d);
    Startup s(d.path(), in);
    ASSERT_FALSE(s.go());
    const Start& r = s.st;
    EXPECT_EQ(r.settings.rlnd, 250.4f);
    EXPECT_EQ(r.settings.IM, 180);
    EXPECT_EQ(r.settings.JM, 90);
    EXPECT_EQ(r.settings.offset, 0.0f);
    EXPECT_EQ(r.settings.dlat, 2.0f);
    EXPECT_EQ(r.settings.first.iy2b, 1980);
    // The rest of the line of the eleventh value is skipped: the next read starts a line on.
    auto next = s.reader.next();
    // Guards the dereference below: an empty result would mean that the skip had swallowed the
    // following record too.
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, "3");
  }
}

// A first value of 0 or less selects series mode. For -5, nstep becomes 5, the task becomes 1, the
// last year given (2010) moves to iyrlast, and iyr2 falls back to iyr1, 1990. A positive first
// value such as 3 is the task itself, and the years stay as given.
TEST(Startup, SeriesMode) {
  struct Case {
    const char* first;
    int series, nstep, task, iyr2, iyrlast;
  } cases[] = {
      {"-5", 1, 5, 1, 1990, 2010},
      {"0", 1, 0, 1, 1990, 2010},
      {"3", 0, 0, 3, 2010, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    TempDir d;
    put_both(d);
    Startup s(d.path(), std::string(c.first) + " 17 1990 2010 1951 1980 250.4 180 90 0 2\n");
    ASSERT_FALSE(s.go());
    const Start& r = s.st;
    const TaskSlot& t = r.settings.first;
    // All nine values are compared as one 64-bit vector, so a failure shows the whole slot at once
    // rather than the first field that differs.
    EXPECT_EQ(std::vector<std::int64_t>({r.settings.series, r.settings.nstep, r.settings.iyrlast,
                                         t.task, t.type, t.iyr1, t.iyr2, t.iy1b, t.iy2b}),
              std::vector<std::int64_t>(
                  {c.series, c.nstep, c.iyrlast, c.task, 17, 1990, c.iyr2, 1951, 1980}));
  }
}

TEST(Startup, OutputGridRowsAndWarningBox) {
  // Warning when dlat > 180 / (JM - 1.5) or dlat < 180 / (JM + 2). The polar row height is
  // (180 - (JM - 2) dlat) / 2 from the single-precision dlat, rounded to single precision,
  // e.g. 1.9f = 1.89999997615814: (180 - 167.199997901917) / 2 = 6.40000104904175.
  struct Case {
    // A minus sign on dlat only asks for polar averaging. It sets ipol to 1 and is then dropped,
    // so -1.9 gives the same heights and the same box as 1.9.
    const char *JM, *dlat;
    bool polar;
    float dlat_after, dpolar;
    const char* box;  // the two value items of the box, or nullptr for no box
  } cases[] = {
      {"90", "2", false, 2.0f, 2.0f, nullptr},
      {"90", "-2", true, 2.0f, 2.0f, nullptr},
      {"24", "8", false, 8.0f, 2.0f, nullptr},                // 180 / 22.5 is exactly 8
      {"90", "1.9", false, 1.9f, 6.400001f, "6.400001 1.9"},  // 1.9 < 180 / 92
      {"90", "-1.9", true, 1.9f, 6.400001f, "6.400001 1.9"},
      {"90", "2.04", false, 2.04f, 0.24000168f, "0.24000168 2.04"},  // 2.04 > 180 / 88.5
      {"24", "8.1", false, 8.1f, 0.8999958f, "0.8999958 8.1"},       // 8.1 > 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.JM) + " " + c.dlat);
    TempDir d;
    put_both(d);
    Startup s(d.path(), Settings{.JM = c.JM, .dlat = c.dlat}.text());
    ASSERT_FALSE(s.go());
    EXPECT_EQ(s.st.settings.ipol, c.polar ? 1 : 0);
    EXPECT_EQ(s.st.settings.dlat, c.dlat_after);
    EXPECT_EQ(s.st.dpolar, c.dpolar);
    std::string expect = grid_line("180", c.JM, c.polar);
    if (c.box) {
      std::string b(c.box);
      // Splits the item at its blank: "6.400001 1.9" gives 6.400001 for the polar rows and 1.9 for
      // the others.
      std::string polar = b.substr(0, b.find(' ')), other = b.substr(b.find(' ') + 1);
      expect += "\n" + kStars + "\n*      WARNING : unusual grid dimensions:        *\n" +
                "* latitude with of polar boxes: " + polar + " degrees *\n" +
                "* latitude with of other boxes: " + other + " degrees *\n" + kStars + "\n\n";
    }
    expect += "rlnd,rland,Rintrp,bad";
    // Only the beginning is compared, up to the label of the next report line. Including that
    // label proves that no box was printed when none is expected.
    EXPECT_EQ(s.out.str().substr(0, expect.size()), expect);
  }
}

TEST(Startup, PolarRowsThatDoNotFitStopBeforeAnyFileIsRead) {
  struct Case {
    std::string JM, dlat, bound;  // bound: 180 / (JM - 2) in single precision
    std::string taken, regular;   // (JM - 2) dlat; 180 / JM
  };
  // Both cases go beyond the warning box: the interior rows alone use up the 180 degrees or more.
  // The second shows that the bound itself is refused, since 90 rows of 2 degrees take exactly
  // 180.
  const Case cases[] = {
      // 180 / 88 = 2.04545454..., in single precision 2.0454545021; 88 x 2.1 = 184.8.
      {"90", "2.1", "2.0454545", "184.8", "2"},
      // Polar rows of height exactly 0 do not fit either: (180 - 90 x 2) / 2 = 0.
      {"92", "2", "2", "180", "1.9565217"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.JM + " rows of " + c.dlat);
    TempDir d;  // no TS_DATA at all
    // This runs the whole job, because the exit status and both output streams matter here. A
    // missing TS_DATA would end with kInputError, so kRefused also proves that the grid was
    // checked first.
    auto res = run_in(d.path(), Settings{.JM = c.JM, .dlat = c.dlat}.text());
    EXPECT_EQ(res.status, kRefused);
    EXPECT_EQ(res.out, grid_line("180", c.JM, false) +
                           "latitude belt width (degrees) is too big: " + c.dlat +
                           "\n"
                           "the last parameter has to be < " +
                           c.bound + "\n");
    // Standard error says what went wrong and what would fit: (JM - 2) dlat degrees of
    // interior rows, the bound, and the dlat of a regular grid, 180 / JM.
    EXPECT_EQ(res.err, "eqmap: dlat " + c.dlat + " is too big for " + c.JM + " rows: the " +
                           std::to_string(std::stoi(c.JM) - 2) + " interior rows take " + c.taken +
                           " of the 180 degrees and leave no room for the two polar rows; dlat "
                           "must be below " +
                           c.bound + " (180/JM = " + c.regular + " gives a regular grid)\n");
    // The directory started empty, so this also shows that the refused job left no file behind.
    EXPECT_TRUE(std::filesystem::is_empty(d.path()));
  }
}

TEST(Startup, LandAndOceanUse) {
  // rtitle 1200. The flag must lie above rland unless the title number has the ocean ignored.
  struct Case {
    // Three ranges of rlnd are covered. Above the title number (1500 > 1200) the ocean is ignored,
    // rland becomes the flag and Rintrp 0. Below 0 the land is ignored and rland becomes minus the
    // flag, while a fraction survives: -0.5 keeps Rintrp -0.5. Otherwise rland is the whole part
    // and Rintrp the fraction. At 1200 exactly the ocean is still used.
    const char* rlnd;
    // The flags 250 and -9999 pass with rlnd 1500 although rland then equals the flag, because the
    // ocean is ignored. With the ocean in use, an equal flag is refused, as
    // DataFileAndHeaderRefusals checks.
    int bad;
    float rland, Rintrp;
    bool ocean;          // SST_DATA is there, read and reported
    const char* report;  // rlnd, rland, Rintrp, bad
    const char* notice;  // the line after the report, if any
  } cases[] = {
      {"1500", 9999, 9999, 0, false, "1500 9999 0 9999", "OCEAN DATA ARE IGNORED\n"},
      {"1200", 9999, 1200, 0, true, "1200 1200 0 9999", ""},
      {"-1", 9999, -9999, 0, true, "-1 -9999 0 9999", "LAND DATA ARE IGNORED\n"},
      {"-0.5", 9999, -9999, -0.5f, true, "-0.5 -9999 -0.5 9999", "LAND DATA ARE IGNORED\n"},
      {"250.4", 251, 250, 0.399993896484375f, true, "250.4 250 0.3999939 251", ""},
      {"1500", 250, 250, 0, false, "1500 250 0 250", "OCEAN DATA ARE IGNORED\n"},
      {"1500", -9999, -9999, 0, false, "1500 -9999 0 -9999", "OCEAN DATA ARE IGNORED\n"},
      {"-1", 1, -1, 0, true, "-1 -1 0 1", "LAND DATA ARE IGNORED\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    TempDir d;
    put_header(d, "TS_DATA", land_header(1880, 1608, c.bad));
    // When the ocean is ignored its file is left out on purpose: start-up must then succeed
    // without looking for it.
    if (c.ocean) put_header(d, "SST_DATA", ocean_header());
    Startup s(d.path(), Settings{.rlnd = c.rlnd}.text());
    ASSERT_FALSE(s.go());
    const Start& r = s.st;
    EXPECT_EQ(r.use.rland, c.rland);
    EXPECT_EQ(r.use.Rintrp, c.Rintrp);
    EXPECT_EQ(r.use.ocean, c.ocean);
    std::string titles = title80(land_header(1880, 1608, c.bad)) + "\n";
    if (c.ocean) titles += title80(ocean_header()) + "\n";
    EXPECT_EQ(s.out.str(), grid_line("180", "90", false) + "rlnd,rland,Rintrp,bad " + c.report +
                               "\n" + c.notice + "data type and source:\n" + titles +
                               "missing data flag: " + std::to_string(c.bad) + "\n");
  }
}

TEST(Startup, CommonMonthlyAxis) {
  struct Case {
    int land_year, land_months;
    int ocean_year, ocean_months;  // ocean_months < 0: ocean ignored, no SST_DATA
    int ocean_word3;
    // The axis starts in January of the earlier first year and ends with the later last month. In
    // the third case the ocean starts at (1950 - 1880) x 12 + 1 = 841 and ends at 841 + 900 - 1 =
    // 1740. That is 145 whole years, so iyrend is 2024. Six months hold no whole year, so iyrend
    // is 1999, the year before the start, while maxtask is 12 rather than 6.
    int iyrbeg, m1lnd, m1ocn, ntot, maxtask, iyrend;
  } cases[] = {
      // 1854 + 1919 months; the land file starts 26 years later: 26 x 12 + 1.
      {1880, 1608, 1854, 1920, 6, 1854, 313, 1, 1920, 1920, 2013},
      // 1610 / 12 = 134 whole years from 1880: the two months of 2014 are not a whole year.
      {1880, 1610, 0, -1, 6, 1880, 1, 1, 1610, 1610, 2013},
      // The ocean word 3 is not examined.
      {1880, 1608, 1950, 900, 0, 1880, 1, 841, 1740, 1740, 2024},
      {2000, 6, 0, -1, 6, 2000, 1, 1, 6, 12, 1999},
      {1880, 60000, 0, -1, 6, 1880, 1, 1, 60000, 60000, 6879},
  };
  for (const Case& c : cases) {
    // Year and month count packed into one number for the failure message, e.g. 188001608. The
    // month counts here stay below 100000, so the two parts cannot run together.
    SCOPED_TRACE(c.land_year * 100000 + c.land_months);
    TempDir d;
    put_header(d, "TS_DATA", land_header(c.land_year, c.land_months));
    Settings set;
    if (c.ocean_months < 0) {
      // Above the title number 1200, so the ocean is ignored and no SST_DATA is needed.
      set.rlnd = "1500";
    } else {
      SeriesHeader o = ocean_header(c.ocean_year, c.ocean_months);
      o.info[2] = c.ocean_word3;
      put_header(d, "SST_DATA", o);
    }
    Startup s(d.path(), set.text());
    ASSERT_FALSE(s.go());
    const Start& r = s.st;
    EXPECT_EQ(std::vector<int>({r.axis.iyrbeg, r.axis.m1lnd, r.axis.m1ocn, r.axis.ntot,
                                r.axis.maxtask, r.axis.iyrend}),
              std::vector<int>({c.iyrbeg, c.m1lnd, c.m1ocn, c.ntot, c.maxtask, c.iyrend}));
    EXPECT_EQ(r.hl.info[0], c.land_months);
    // Without an ocean file, ho still holds a usable month count: that of the land.
    EXPECT_EQ(r.ho.info[0], c.ocean_months < 0 ? c.land_months : c.ocean_months);
  }
}

TEST(Startup, TitleNumberFromColumns33To36) {
  // Blanks around the digits are ignored, so "12  " is 12 and not 1200. A blank field, letters or
  // a decimal point are input errors, and a blank field is one even when rlnd has the land (-1) or
  // the ocean (1500) ignored.
  struct Case {
    const char *cols, *rlnd;
    std::optional<float> rtitle;  // nullopt: an input error
  } cases[] = {
      {"1200", "250.4", 1200}, {"12  ", "250.4", 12}, {" -5 ", "-1", -5},    {"    ", "250.4", {}},
      {"    ", "-1", {}},      {"    ", "1500", {}},  {"ab12", "250.4", {}}, {"1.5 ", "250.4", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.cols + "' rlnd " + c.rlnd);
    TempDir d;
    SeriesHeader h = land_header();
    // Offset 32 is column 33. Each cols text has exactly four characters, so the rest of the title
    // keeps its place.
    h.title.replace(32, 4, c.cols);
    put_header(d, "TS_DATA", h);
    put_header(d, "SST_DATA", ocean_header());
    Startup s(d.path(), Settings{.rlnd = c.rlnd}.text());
    auto stopped = s.go();
    if (c.rtitle) {
      ASSERT_FALSE(stopped);
      EXPECT_EQ(s.st.use.rtitle, *c.rtitle);
    } else {
      ASSERT_TRUE(stopped);
      EXPECT_EQ(stopped->status, kInputError);
      // The message must name the file and quote the four columns as they stand, blanks included,
      // so that a user can find the bad title.
      EXPECT_NE(stopped->message.find("TS_DATA"), std::string::npos) << stopped->message;
      EXPECT_NE(stopped->message.find(std::string("'") + c.cols + "'"), std::string::npos)
          << stopped->message;
    }
  }
}

// A whole job that ends in start-up: its status and what its message must contain.
struct Refusal {
  const char* what;
  std::string settings;
  int status;
  // Each piece must occur somewhere on standard error; their order and the words between them are
  // left open.
  std::vector<std::string> message;
};

// Uses EXPECT checks only, so one wrong status does not hide a wrong message or a leftover
// out_data.
void expect_refusal(const Refusal& c, const TempDir& d) {
  auto res = run_in(d.path(), c.settings);
  EXPECT_EQ(res.status, c.status);
  for (const std::string& m : c.message)
    EXPECT_NE(res.err.find(m), std::string::npos) << "missing '" << m << "' in: " << res.err;
  EXPECT_FALSE(std::filesystem::exists(d.file("out_data")));
}

TEST(Startup, SettingsRefusedBeforeAnyFileIsRead) {
  const std::string task = "1 17 1990 2010 1951 1980 ";
  // Two kinds of stop are kept apart: text that cannot be read as the value needed, or input that
  // ends too soon, is kInputError, while a readable value that makes no usable grid is kRefused.
  // 4294967296 is 2 to the power 32, which would wrap to 0 in 32 bits if it were not caught. "10
  // of 11" counts the values read before the input ended.
  const Refusal cases[] = {
      {"integer with a point",
       "1 1.5 1990 2010 1951 1980 250.4 180 90 0 2\n",
       kInputError,
       {"settings value 2", "'1.5'"}},
      {"letters for a real", task + "abc 180 90 0 2\n", kInputError, {"rlnd", "'abc'"}},
      {"integer beyond 32 bits",
       task + "250.4 4294967296 90 0 2\n",
       kInputError,
       {"IM", "'4294967296'"}},
      {"real beyond single precision",
       task + "250.4 180 90 1e39 2\n",
       kInputError,
       {"offset", "'1e39'"}},
      {"NaN belt width", task + "250.4 180 90 0 NaN\n", kInputError, {"dlat", "'NaN'"}},
      {"end of input", task + "250.4 180 90 0\n", kInputError, {"end of input", "10 of 11"}},
      {"empty input", "", kInputError, {"end of input", "0 of 11"}},
      {"belt width 0", Settings{.dlat = "0"}.text(), kRefused, {"LATITUDE BELT WIDTH", ": 0"}},
      // 180 / 1e-40 and 180 / 4e-37 = 4.5e38 are beyond single precision.
      {"subnormal belt width", Settings{.dlat = "1e-40"}.text(), kRefused, {"WIDTH", "1e-40"}},
      {"tiny belt width", Settings{.dlat = "-4e-37"}.text(), kRefused, {"WIDTH", "4e-37"}},
      {"offset east of IM", Settings{.offset = "180.5"}.text(), kRefused, {"OFFSET", "180.5"}},
      {"offset west of -IM", Settings{.offset = "-180.5"}.text(), kRefused, {"OFFSET", "-180.5"}},
      {"offset far out",
       Settings{.IM = "720", .offset = "1e30"}.text(),
       kRefused,
       {"OFFSET", "1e+30"}},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;  // no data files: the refusal comes first
    expect_refusal(c, d);
  }
}

TEST(Startup, OffsetsWithinTheGridAndGridsLeftToTheRegridding) {
  // The limits are inclusive: an offset of 180 or -180 passes with IM 180, while 180.5 is refused
  // above. With IM 0 or 721 start-up does not judge the offset, though at IM 720 it does. The last
  // grid fits: 398 rows of 0.45 take 179.1 degrees and leave 0.45 for each polar row.
  const Settings cases[] = {
      {.offset = "180"},
      {.offset = "-180"},
      {.offset = "0.5"},
      {.IM = "0", .offset = "1e6"},
      {.IM = "721", .offset = "-1e6"},
      {.IM = "-3", .JM = "400", .dlat = "0.45"},
  };
  for (const Settings& c : cases) {
    SCOPED_TRACE(c.text());
    TempDir d;
    put_both(d);
    Startup s(d.path(), c.text());
    EXPECT_FALSE(s.go());
  }
}

TEST(Startup, DataFileAndHeaderRefusals) {
  // With rlnd 250.4 both files are needed; with 1500, above the title number, the ocean is
  // ignored. The land-only cases can therefore leave SST_DATA out without that being the reason
  // for the stop.
  const std::string both = Settings{}.text(), land_only = Settings{.rlnd = "1500"}.text();
  // A file is absent, a header, or (short > 0) one record of that many bytes, or empty.
  struct File {
    std::optional<SeriesHeader> header;
    std::size_t short_bytes = 0;
    bool empty = false;
  };
  struct Case {
    Refusal r;
    File land, ocean;
  };
  const File none, empty{{}, 0, true}, lh{land_header()}, oh{ocean_header()};
  auto flag = [](int v) { return File{land_header(1880, 1608, v)}; };
  SeriesHeader negative_count = land_header();
  // Changed after the header is built, so only the first count is negative; the month count given
  // as the last argument stays 1608. The case with -12 months makes both negative.
  negative_count.info[0] = -1;
  // The message pieces name the file at fault and the offending value. The last case needs both
  // files: 60000 land months pass by themselves in CommonMonthlyAxis, and only the early ocean
  // year stretches the axis, by 1780 x 12 = 21360 months, to the refused 81360.
  const Case cases[] = {
      {{"no TS_DATA", land_only, kInputError, {"TS_DATA"}}, none, none},
      {{"empty TS_DATA", land_only, kInputError, {"TS_DATA"}}, empty, none},
      {{"short land header", land_only, kInputError, {"TS_DATA", "record 1"}}, {{}, 111}, none},
      {{"no SST_DATA with the ocean used", both, kInputError, {"SST_DATA"}}, lh, none},
      {{"short ocean header", both, kInputError, {"SST_DATA", "record 1"}}, lh, {{}, 100}},
      {{"negative first count", land_only, kInputError, {"TS_DATA", "-1"}}, {negative_count}, none},
      {{"missing value 0", both, kRefused, {"FLAG 0", "TS_DATA"}}, flag(0), oh},
      {{"flag below rland", both, kRefused, {"FLAG 100 (TS_DATA)", "RLAND 250"}}, flag(100), oh},
      {{"flag equal to rland", both, kRefused, {"FLAG 250 (TS_DATA)", "RLAND 250"}}, flag(250), oh},
      // Land ignored: rland = -bad = 9999 lies above the flag.
      {{"negative flag", Settings{.rlnd = "-1"}.text(), kRefused, {"FLAG -9999", "RLAND 9999"}},
       flag(-9999),
       oh},
      {{"huge land month count", land_only, kInputError, {"TS_DATA", "2000000000"}},
       {land_header(1880, 2000000000)},
       none},
      {{"negative land month count", land_only, kInputError, {"TS_DATA", "-12"}},
       {land_header(1880, -12)},
       none},
      {{"absurd first year", land_only, kInputError, {"TS_DATA", "-2000000000"}},
       {land_header(-2000000000, 1608)},
       none},
      {{"huge ocean month count", both, kInputError, {"SST_DATA", "2147483647"}},
       lh,
       {ocean_header(1854, 2147483647)}},
      {{"absurd ocean first year", both, kInputError, {"SST_DATA", "2000000000"}},
       lh,
       {ocean_header(2000000000, 12)}},
      // 1880 - 100 = 1780 years before the land file's 60000 months: 81360 months.
      {{"axis too long", both, kInputError, {"81360"}},
       {land_header(1880, 60000)},
       {ocean_header(100, 12)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r.what);
    TempDir d;
    for (auto [name, f] : {std::pair{"TS_DATA", &c.land}, std::pair{"SST_DATA", &c.ocean}}) {
      // If none of the three conditions holds, the file is not created, which is how a case asks
      // for a missing file.
      if (f->header) put_header(d, name, *f->header);
      if (f->short_bytes) put_short_record(d, name, f->short_bytes);
      if (f->empty) testkit::write_file(d.file(name), "");
    }
    expect_refusal(c.r, d);
  }
}

TEST(Startup, NotMonthlyMeansStopsAfterTheReport) {
  TempDir d;
  SeriesHeader h = land_header();
  // Index 2 is word 3 of the header, here of the land file. The ocean's word 3 may be 0 without a
  // stop, as CommonMonthlyAxis shows.
  h.info[2] = 5;
  put_header(d, "TS_DATA", h);
  put_header(d, "SST_DATA", ocean_header());
  auto res = run_in(d.path(), Settings{}.text());
  EXPECT_EQ(res.status, kRefused);
  EXPECT_EQ(res.err, "DATA ARE NOT MONTHLY MEANS\n");
  // The whole report is expected although the job is refused: the check comes after the last
  // report line, so the user sees the titles of the files concerned.
  EXPECT_EQ(res.out, grid_line("180", "90", false) +
                         "rlnd,rland,Rintrp,bad 250.4 250 0.3999939 9999\n"
                         "data type and source:\n" +
                         title80(h) + "\n" + title80(ocean_header()) + "\n" +
                         "missing data flag: 9999\n");
}

}  // namespace
}  // namespace eqmap
