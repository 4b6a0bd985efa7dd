// A request as a typed value: the record a RequestSpec gives (README.md's settings record), the one
// record of every spelling, the period names, the refusals the library adds to eqmap's, the plan
// of a request's maps, and the inputs checked as they are opened.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "eqmap/error.h"
#include "eqmap/inputs.h"
#include "eqmap/make.h"
#include "eqmap/plan.h"
#include "eqmap/request.h"
#include "eqmap/vocabulary.h"
#include "landmask/landmask.h"
#include "sampledata/sampledata.h"
#include "testing/testkit.h"

namespace eqmap {
namespace {

using testkit::TempDir;

MapSpec map(Statistic stat, int period, int year1, int year2) {
  MapSpec m;
  m.stat = stat;
  m.period = period;
  m.year1 = year1;
  m.year2 = year2;
  return m;
}

RequestSpec on_grid(MapSpec m, int im, int jm) {
  RequestSpec s;
  s.map = m;
  s.grid.im = im;
  s.grid.jm = jm;
  return s;
}

// The record of each typed request, as README.md's table of the settings record writes it: task,
// type, year1, year2, the statistic's two fields, rlnd, IM, JM, offset, dlat (180/JM when not
// given, negative for polar averaging); a task line per further map.
TEST(RequestSpec, RecordIsTheSettingsRecordOfItsFields) {
  const auto with = [](RequestSpec s, const std::function<void(RequestSpec&)>& f) {
    f(s);
    return s;
  };
  const RequestSpec annual = on_grid(map(Statistic::kAnomaly, 17, 1990, 2010), 360, 180);
  const struct {
    const char* what;
    RequestSpec asked;
    const char* record;
  } cases[] = {
      {"the defaults: base 1951-1980, the 250.4 blend", annual,
       "1 17 1990 2010 1951 1980 250.4 360 180 0 1\n"},
      {"a base start month: a six-digit first base year",
       with(annual, [](RequestSpec& s) { s.map.base_month = 7; }),
       "1 17 1990 2010 195107 1980 250.4 360 180 0 1\n"},
      {"a trend: %ok and okStrt; the base is not its",
       with(on_grid(map(Statistic::kTrend, 13, 1950, 2010), 180, 90),
            [](RequestSpec& s) {
              s.map.percent = 66;
              s.map.latest_start = 1960;
              s.map.base1 = 1700;
              s.grid.polar = true;
            }),
       "2 13 1950 2010 66 1960 250.4 180 90 0 -2\n"},
      {"a standard deviation: field 6 unused, 0",
       with(on_grid(map(Statistic::kStDev, 1, 1951, 1980), 180, 90),
            [](RequestSpec& s) {
              s.map.percent = 80;
              s.map.latest_start = 1999;
              s.surface = Surface::kOcean;
            }),
       "3 1 1951 1980 80 0 -1 180 90 0 2\n"},
      {"a broken trend, land only",
       with(on_grid(map(Statistic::kBrokenTrend, 17, 1950, 2010), 144, 72),
            [](RequestSpec& s) {
              s.map.break_year = 1975;
              s.surface = Surface::kLand;
              s.grid.offset = 0.5f;
            }),
       "4 17 1950 2010 0 1975 10000 144 72 0.5 2.5\n"},
      {"a series every fifth year; a negative dlat is polar averaging",
       with(annual,
            [](RequestSpec& s) {
              s.series = 5;
              s.grid.dlat = -1.0f;
            }),
       "-5 17 1990 2010 1951 1980 250.4 360 180 0 -1\n"},
      {"a series of each period in turn; a blend of 300 km alone",
       with(annual,
            [](RequestSpec& s) {
              s.map.period = 705;
              s.series = 0;
              s.radius = 300;
              s.share = 0;
            }),
       "0 705 1990 2010 1951 1980 300 360 180 0 1\n"},
      {"further maps: their task lines",
       with(on_grid(map(Statistic::kAnomaly, 17, 1990, 2010), 180, 90),
            [](RequestSpec& s) {
              s.further = {map(Statistic::kTrend, 13, 1950, 2010),
                           map(Statistic::kBrokenTrend, 705, 1950, 2010)};
              s.further[0].percent = 66;
              s.further[1].break_year = 1975;
            }),
       "1 17 1990 2010 1951 1980 250.4 180 90 0 2\n2 13 1950 2010 66 0\n4 705 1950 2010 0 "
       "1975\n"},
      {"an offset of -0 is 0; a share as its decimals",
       with(annual,
            [](RequestSpec& s) {
              s.grid.offset = -0.0f;
              s.radius = 0;
              s.share = 0.05f;
            }),
       "1 17 1990 2010 1951 1980 0.05 360 180 0 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Request r = Request::from(c.asked);
    EXPECT_EQ(r.record(), c.record);
    // The RequestSpec the record has gives the same record, and so do its fields.
    EXPECT_EQ(Request::from(r.spec()).record(), c.record);
    EXPECT_EQ(Request::from(spec_of(fields_of(r.spec()))).record(), c.record);
    // The record read as eqmap reads it is the same request.
    EXPECT_EQ(Request::parse(c.record).record(), c.record);
  }
}

// A settings text's record: its numbers as read, in one spelling, without comments or line
// breaks of its own; its RequestSpec decodes them.
TEST(RequestSpec, RecordOfATextIsItsNumbersInOneSpelling) {
  const Request r = Request::parse(
      "+1, 017, 01990 2010\n 195107 1980 250.40\n 0360 180 -0.0 1.0E0  comment\n"
      "2 13 1950 2010 66 0 a comment too\n");
  EXPECT_EQ(r.record(), "1 17 1990 2010 195107 1980 250.4 360 180 -0 1\n2 13 1950 2010 66 0\n");
  const RequestSpec s = r.spec();
  EXPECT_EQ(s.map.stat, Statistic::kAnomaly);
  EXPECT_EQ(s.map.base1, 1951);
  EXPECT_EQ(s.map.base_month, 7);
  EXPECT_EQ(s.radius, 250);
  EXPECT_EQ(s.share, 0.4f);
  ASSERT_EQ(s.further.size(), 1u);
  EXPECT_EQ(s.further[0].stat, Statistic::kTrend);
  EXPECT_EQ(s.further[0].percent, 66);
  // The surface of an rlnd: negative, the ocean alone; from 10000 on, beyond any land title's
  // distance, the land alone.
  EXPECT_EQ(Request::parse("1 17 1990 2010 0 0 -5.5 72 36 0 5").spec().surface, Surface::kOcean);
  EXPECT_EQ(Request::parse("1 17 1990 2010 0 0 10000 72 36 0 5").spec().surface, Surface::kLand);
  EXPECT_EQ(Request::parse("1 17 1990 2010 0 0 9999.5 72 36 0 5").spec().surface, Surface::kBlend);
}

// Names of periods (README.md: the period codes; 705 is July to November).
TEST(RequestSpec, PeriodNamesAreTheirCodes) {
  const struct {
    const char* name;
    int code;
  } cases[] = {{"jan", 1},
               {"January", 1},
               {"DEC", 12},
               {"djf", 13},
               {"Dec-Feb", 13},
               {"son", 16},
               {"annual", 17},
               {"Jan-Dec", 17},
               {"dec-nov", 18},
               {"decnov", 18},
               {"Annual  (Dec-Nov)", 18},
               {"monthly", 19},
               {"months", 19},
               {"seasonal", 20},
               {"jul-nov", 705},
               {"Nov-Feb", 1104},
               {"feb-jan", 212},
               {"jan-jan", 101},
               {"1203", 1203},
               {"+15", 15}};
  for (const auto& c : cases) EXPECT_EQ(period_code(c.name), c.code) << c.name;
  for (const char* no : {"custom", "xmas", "jan-", "-nov", "", "13x"})
    EXPECT_FALSE(period_code(no)) << no;
  EXPECT_EQ(period_name(705), "jul-nov");
  EXPECT_EQ(period_name(13), "djf");
  EXPECT_EQ(period_name(1203), "1203");  // December to February as a run: not djf's code
}

// What eqmap does not check and a typed request can say: refused with the request, naming the
// field.
TEST(RequestSpec, RefusalsOfATypedRequestNameTheField) {
  const RequestSpec ok = on_grid(map(Statistic::kAnomaly, 17, 1990, 2010), 72, 36);
  const struct {
    const char* what;
    std::function<void(RequestSpec&)> change;
    const char* field;
    const char* words;
  } cases[] = {
      {"no statistic", [](RequestSpec& s) { s.map.stat = Statistic::kNone; }, "stat",
       "a statistic is needed: anomaly, trend, stdev or broken"},
      {"a series of trends",
       [](RequestSpec& s) {
         s.map.stat = Statistic::kTrend;
         s.series = 1;
       },
       "series", "a series is made of anomalies only"},
      {"a series back in time", [](RequestSpec& s) { s.series = -2; }, "series",
       "a series steps by 0 (each period in turn) or more years, not -2"},
      {"a series with further maps",
       [](RequestSpec& s) {
         s.series = 1;
         s.further = {map(Statistic::kTrend, 13, 1950, 2010)};
       },
       "and", "a series takes no further maps"},
      {"a base month without a base year",
       [](RequestSpec& s) {
         s.map.base1 = 0;
         s.map.base_month = 7;
       },
       "base_month", "a start month needs a first base year of 1600 to 9999, not 0"},
      {"a share of 1", [](RequestSpec& s) { s.share = 1; }, "share",
       "the ocean's share is a fraction from 0 up to 1 (not 1), not 1"},
      {"a radius below 0", [](RequestSpec& s) { s.radius = -1; }, "radius",
       "the land radius is a whole number of km from 0 to 99999, not -1"},
      {"a further map without a statistic",
       [](RequestSpec& s) {
         s.further = {map(Statistic::kTrend, 13, 1950, 2010), map(Statistic::kNone, 13, 0, 0)};
       },
       "and", "further map 2: a statistic is needed: anomaly, trend, stdev or broken"},
      {"no rows", [](RequestSpec& s) { s.grid.jm = 0; }, "jm",
       "the grid may have 1 to 361 rows, not 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RequestSpec s = ok;
    c.change(s);
    try {
      Request::from(s);
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_EQ(e.field, c.field);
      EXPECT_EQ(e.words, c.words);
    }
  }
}

// Sample data of a few decades, for the plan and the inputs.
const TempDir& sample() {
  static const TempDir d;
  static const bool written = [] {
    SampleOptions o;
    o.small = true;
    o.land_y1 = 1950;
    o.ocean_y1 = 1940;
    o.land_y2 = o.ocean_y2 = 2000;
    write_sample_data(d.path(), o, LandMask::load(default_mask_path()));
    return true;
  }();
  (void)written;
  return d;
}

// The plan of a request: its maps (README.md: a broken trend two, a series every fifth year of
// 1950-2010 thirteen) with their titles and what each shows, before any is made.
TEST(PlanMaps, SaysTheMapsARequestGives) {
  const MapPlan series = plan_maps(Request::parse("-5 17 1950 2010 0 0 250.4 72 36 0 5"));
  EXPECT_EQ(series.info.slots, 13u);
  ASSERT_EQ(series.info.infos.size(), 13u);
  EXPECT_EQ(series.info.infos[12].first_year, 2010);
  EXPECT_EQ(series.info.titles[12].substr(0, 16), "_Annual_J-D_2010");
  // Without data, whether the land title leaves the ocean out is not known: both titles.
  ASSERT_EQ(series.ocean_ignored_titles.size(), 13u);
  EXPECT_EQ(series.info.titles[0].substr(30, 5), "BLEND");
  EXPECT_EQ(series.ocean_ignored_titles[0].substr(30, 5), "Tsurf");

  const Request two = Request::parse("4 17 1950 2000 66 1975 1500 72 36 0 5\n");
  const MapPlan p = plan_maps(two, Inputs::open(sample().file("TS_DATA"), ""));
  EXPECT_EQ(p.info.slots, 2u);
  EXPECT_TRUE(p.data);
  EXPECT_EQ(p.missing_flag, 9999);
  EXPECT_FALSE(p.ocean);  // 1500 km is beyond the land title's 1200 km
  EXPECT_TRUE(p.ocean_ignored_titles.empty());
  EXPECT_EQ(p.first_year, 1950);
  EXPECT_EQ(p.last_year, 2000);
  EXPECT_TRUE(p.info.infos[1].after_break);
  EXPECT_EQ(p.info.infos[1].first_year, 1976);
  // The maps made are the maps planned, with the titles planned.
  const MapSet made = make_maps(Inputs::open(sample().file("TS_DATA"), ""), two);
  ASSERT_EQ(made.maps.size(), 2u);
  EXPECT_EQ(made.maps[0].title, p.info.titles[0]);
  EXPECT_EQ(made.maps[1].title, p.info.titles[1]);
  // The data's years refuse what the run refuses.
  try {
    plan_maps(Request::parse("1 17 1930 2000 0 0 250.4 72 36 0 5"),
              Inputs::open(sample().file("TS_DATA"), sample().file("SST_DATA")));
    ADD_FAILURE() << "not refused";
  } catch (const Error& e) {
    EXPECT_EQ(e.message, "YEAR1 TOO LOW");
    EXPECT_EQ(e.field, "year1");
  }
}

// Inputs checked as they are opened: what a run's start-up refuses, naming the file; an ocean
// file that is not there refuses only the requests that use the ocean, and says so in words.
TEST(InputsCheck, RefusesWhatARunRefusesNamingTheFile) {
  const TempDir d;
  testkit::write_file(d.file("text"), "1 17 1990 2010 0 0 250.4 72 36 0 5\n");
  std::filesystem::create_directory(d.file("folder"));
  const std::string land = sample().file("TS_DATA"), ocean = sample().file("SST_DATA");
  // The land title's distance in columns 33 to 36 of its title, bytes 64 to 67 of the header
  // record (docs/FORMATS.md): letters there refuse every run.
  std::string untitled = testkit::slurp(land);
  untitled.replace(4 + 64, 4, "abcd");
  testkit::write_file(d.file("untitled"), untitled);
  const struct {
    std::string land, ocean, message;
  } refused[] = {
      {d.file("missing"), ocean,
       d.file("missing") + ": cannot open the file: No such file or directory"},
      {d.file("folder"), ocean,
       d.file("folder") + ": cannot open the file: " + d.file("folder") + " is a directory"},
      {d.file("text"), ocean, d.file("text") + ": record 1"},
      {land, d.file("text"), d.file("text") + ": record 1"},
      {d.file("untitled"), ocean,
       d.file("untitled") + ": record 1 (header): title columns 33-36 'abcd' hold no integer"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.land + ", " + c.ocean);
    try {
      Inputs::open(c.land, c.ocean).check();
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_EQ(e.status, kInputError);
      EXPECT_EQ(e.message.substr(0, c.message.size()), c.message) << e.message;
    }
  }
  Inputs::open(land, d.file("missing")).check();
  const Inputs no_ocean = Inputs::from_bytes(testkit::slurp(land), std::nullopt);
  no_ocean.check();
  try {
    make_maps(no_ocean, Request::parse("1 17 1960 1990 0 0 250.4 72 36 0 5"));
    ADD_FAILURE() << "not refused";
  } catch (const Error& e) {
    EXPECT_EQ(e.status, kInputError);
    EXPECT_EQ(e.field, "surface");
    EXPECT_EQ(e.message,
              "SST_DATA: no ocean series was given: these inputs hold the land series alone, and "
              "the request uses the ocean");
  }
}

}  // namespace
}  // namespace eqmap
