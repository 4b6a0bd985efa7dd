// A request's named fields read into a RequestSpec (spec_of): the record each gives, as
// README.md's table of the settings record writes it (task, type, year1, year2, the statistic's
// two fields, rlnd, IM, JM, offset, dlat, with dlat 180/JM when not given), and the refusals of
// what they cannot say.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "eqmap/error.h"
#include "eqmap/request.h"
#include "eqmap/vocabulary.h"

namespace eqmap {
namespace {

Fields fields_of_query(const std::string& query) {
  Fields f;
  std::size_t at = 0;
  while (at <= query.size()) {
    std::size_t amp = query.find('&', at);
    if (amp == std::string::npos) amp = query.size();
    const std::string kv = query.substr(at, amp - at);
    const std::size_t eq = kv.find('=');
    f.emplace_back(kv.substr(0, eq), eq == std::string::npos ? "" : kv.substr(eq + 1));
    at = amp + 1;
  }
  return f;
}

// The record of a query's fields, or "refused: MESSAGE".
std::string record_of_query(const std::string& query) {
  try {
    return Request::from(spec_of(fields_of_query(query))).record();
  } catch (const Error& e) {
    return "refused: " + e.message;
  }
}

// The Error of a query that is refused (an Error with no field when it is not).
Error refusal_of_query(const std::string& query) {
  try {
    Request::from(spec_of(fields_of_query(query)));
  } catch (const Error& e) {
    return e;
  }
  return Error(0, "not refused");
}

// The fields of a grid of one's own given without a grid field make that grid, not the default
// one of 360 x 180: the address /api/settings?year1=1990&year2=2010&im=100&jm=50 made the
// 1-degree grid. A preset grid given takes no columns, rows or offset of one's own.
TEST(NamedFields, AGridOfOnesOwnNeedsNoGridField) {
  const struct {
    const char* query;
    const char* record;
  } cases[] = {
      {"year1=1990&year2=2010&im=100&jm=50", "1 17 1990 2010 1951 1980 250.4 100 50 0 3.6\n"},
      {"year1=1990&year2=2010&grid=custom&im=100&jm=50",
       "1 17 1990 2010 1951 1980 250.4 100 50 0 3.6\n"},
      {"year1=1990&year2=2010&jm=36&im=72&offset=0.5&dlat=5",
       "1 17 1990 2010 1951 1980 250.4 72 36 0.5 5\n"},
      {"year1=1990&year2=2010&im=72&jm=36&dlat=-5", "1 17 1990 2010 1951 1980 250.4 72 36 0 -5\n"},
      {"year1=1990&year2=2010&grid=5&im=100&jm=50&offset=3",
       "1 17 1990 2010 1951 1980 250.4 72 36 0 5\n"},
      {"year1=1990&year2=2010", "1 17 1990 2010 1951 1980 250.4 360 180 0 1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(record_of_query(c.query), c.record) << c.query;

  // Half a grid of one's own is refused, naming what it lacks.
  const struct {
    const char *query, *field, *words;
  } refused[] = {
      {"year1=1990&year2=2010&im=100", "jm", "the number of rows JM is needed"},
      {"year1=1990&year2=2010&jm=50", "im", "the number of columns IM is needed"},
      {"year1=1990&year2=2010&offset=0.5", "im", "the number of columns IM is needed"},
      {"year1=1990&year2=2010&dlat=2", "im", "the number of columns IM is needed"},
  };
  for (const auto& c : refused) {
    const Error e = refusal_of_query(c.query);
    EXPECT_EQ(e.field, c.field) << c.query << ": " << e.message;
    EXPECT_EQ(e.words, c.words) << c.query;
  }
}

// A preset grid named by its degrees in another spelling of the number is that preset, as
// dlat=5.0 is dlat=5: grid=1.0 and grid=0.50 were refused. The preset of D degrees is the
// regular grid of 360/D columns and 180/D rows of dlat D, offset 0.
TEST(NamedFields, APresetGridInAnySpellingOfItsDegreesIsThatPreset) {
  const struct {
    double degrees;
    const char* dlat;  // D as the record writes it
    std::vector<const char*> spellings;
  } presets[] = {
      {1, "1", {"1", "1.0", "01", "1.", "+1.000", "1e0", "10E-1", "1d0"}},
      {0.5, "0.5", {"0.5", "0.50", ".5", "5e-1", "+0.5"}},
      {2, "2", {"2", "2.0", "002"}},
      {2.5, "2.5", {"2.5", "2.50", "25e-1"}},
      {5, "5", {"5", "5.0", "5.00000", "0.5E1"}},
  };
  for (const auto& p : presets)
    for (const char* g : p.spellings) {
      const std::string record =
          "1 17 1990 2010 1951 1980 250.4 " + std::to_string(std::lround(360 / p.degrees)) + " " +
          std::to_string(std::lround(180 / p.degrees)) + " 0 " + p.dlat + "\n";
      EXPECT_EQ(record_of_query(std::string("year1=1990&year2=2010&grid=") + g), record) << g;
    }
  // Numbers that are no preset are refused as before, naming the grid.
  for (const char* g : {"3", "1.5", "0", "-1", "1.25", "0.05", "1e9", "nan", "1x"}) {
    const Error e = refusal_of_query(std::string("year1=1990&year2=2010&grid=") + g);
    EXPECT_EQ(e.field, "grid") << g << ": " << e.message;
  }
}

// A pair given as one value or three is refused in words that say what the pair takes: they
// read "the value of years are two values 'FIRST,LAST', not '1990'".
TEST(NamedFields, APairOfOtherThanTwoValuesIsRefusedInWords) {
  const struct {
    const char *query, *field, *words;
  } cases[] = {
      {"years=1990", "years", "years takes two values, 'FIRST,LAST', not '1990'"},
      {"years=1990,2000,2010", "years",
       "years takes two values, 'FIRST,LAST', not '1990,2000,2010'"},
      {"years=1990,2010&base=1951", "base", "base takes two values, 'FIRST,LAST', not '1951'"},
  };
  for (const auto& c : cases) {
    const Error e = refusal_of_query(c.query);
    EXPECT_EQ(e.field, c.field) << c.query;
    EXPECT_EQ(e.words, c.words) << c.query;
    EXPECT_EQ(e.message, std::string(c.field) + ": " + c.words) << c.query;
  }
}

}  // namespace
}  // namespace eqmap
