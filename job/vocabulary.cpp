// The vocabulary of a request (eqmap/vocabulary.h): its fields, their choices and the names of the
// periods, from the job's own tables (job/tables.cpp) where the job has them.

#include <cctype>
#include <charconv>
#include <string>

#include "common/freeform.h"
#include "eqmap/vocabulary.h"
#include "job/tables.h"

namespace eqmap {
namespace {

// A name as it is compared: lower case, a run of blanks one blank, none at either end.
std::string folded(std::string_view s) {
  // A blank is held back until another character follows it, which drops the blanks at the end;
  // while out is empty none is held, which drops those at the start. "  Jul \t Nov " becomes "jul
  // nov".
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    // The cast to unsigned char is needed because tolower is undefined for the negative values a
    // plain char may have, as in UTF-8 text.
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Cuts "a|b" into "a" and "b". An empty text gives no entries and a bar at the very end adds none.
// The pieces are views into the text behind s, which must outlive them.
std::vector<std::string_view> split_aliases(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    const std::size_t bar = s.find('|');
    out.push_back(s.substr(0, bar));
    s.remove_prefix(bar == std::string_view::npos ? s.size() : bar + 1);
  }
  return out;
}

// The aliases stay views into the text of n.aliases, so that text has to live as long as the
// Choice.
Choice choice_of(const Named& n, int code) {
  return Choice{n.name, split_aliases(n.aliases), code, n.words};
}

std::vector<Choice> statistic_choices() {
  std::vector<Choice> c;
  for (int t = 1; t <= kTasks; ++t) c.push_back(choice_of(task_named(t), t));
  return c;
}

// The periods in the order of a form: the years, the seasons, the months, every month and
// every season in turn, then a run of one's own.
std::vector<Choice> period_choices() {
  // Holds each period code from 1 to 20 once. If kPeriods grew without this list, the array would
  // be padded with zeros and period_named would be asked for period 0.
  static constexpr int kOrder[kPeriods] = {17, 18, 13, 14, 15, 16, 1,  2,  3,  4,
                                           5,  6,  7,  8,  9,  10, 11, 12, 19, 20};
  std::vector<Choice> c;
  for (int p : kOrder) c.push_back(choice_of(period_named(p), p));
  // Code 0 marks an entry that stands for no single period; period_code passes over it.
  c.push_back(Choice{"custom", {}, 0, "a run of months of my own"});
  return c;
}

// Each row is the name, the columns, the rows and the box size in degrees, which must agree: 360 /
// 144 and 180 / 72 are both 2.5.
const std::vector<GridPreset> kPresets = {
    {"1", 360, 180, 1.0f},  {"0.5", 720, 360, 0.5f}, {"2", 180, 90, 2.0f},
    {"2.5", 144, 72, 2.5f}, {"5", 72, 36, 5.0f},
};

// The codes are ten times the degrees, so that 2.5 fits an integer as 25. Code 0 is the grid of
// one's own, which the numeric match in choice_named skips. The names are the same as in kPresets.
std::vector<Choice> grid_choices() {
  return {{"1", {}, 10, "1 degree, 360 × 180"}, {"0.5", {}, 5, "half a degree, 720 × 360"},
          {"2", {}, 20, "2 degrees, 180 × 90"}, {"2.5", {}, 25, "2.5 degrees, 144 × 72"},
          {"5", {}, 50, "5 degrees, 72 × 36"},  {"custom", {}, 0, "my own"}};
}

}  // namespace

const std::vector<Field>& request_fields() {
  using K = FieldKind;
  // Built on the first call and never changed, so the pointers field_named returns stay valid. For
  // a kChoice field the sixth entry names its list as choices() knows it; a kPair field ends with
  // the names of the two fields it covers, which must exist in this table.
  static const std::vector<Field> f = {
      {"stat", {}, K::kChoice, "anomaly", "the statistic", "stat", {}},
      {"series",
       {"every"},
       K::kInteger,
       "",
       "a series of anomaly maps from the first year to the last: one every N years, or with 0 "
       "each period in turn",
       "",
       {}},
      {"period", {}, K::kChoice, "annual", "the period", "period", {}},
      {"start",
       {},
       K::kInteger,
       "",
       "with a run of months of one's own: its first month, 1 to 12",
       "",
       {}},
      {"length",
       {},
       K::kInteger,
       "",
       "with a run of months of one's own: its months, 1 to 12",
       "",
       {}},
      {"year1", {}, K::kInteger, "", "the first year", "", {}},
      {"year2", {}, K::kInteger, "", "the last year (before the first: the first alone)", "", {}},
      {"base1",
       {},
       K::kInteger,
       "1951",
       "anomaly: the first base year (up to 1599: 1951; six digits such as 195107 give its "
       "month too)",
       "",
       {}},
      {"base2", {}, K::kInteger, "1980", "anomaly: the last base year (0: 1980)", "", {}},
      {"base_month",
       {"basemonth"},
       K::kInteger,
       "",
       "anomaly: the month the base periods start in, 1 to 12",
       "",
       {}},
      {"percent",
       {"ok"},
       K::kInteger,
       "0",
       "trend, standard deviation, broken trend: the percentage of the span's periods a series "
       "must have (%ok)",
       "",
       {}},
      {"latest_start",
       {"okstart"},
       K::kInteger,
       "0",
       "trend: the latest year a series' first present period may lie in (okStrt; 0: no limit)",
       "",
       {}},
      {"break_year",
       {"break"},
       K::kInteger,
       "",
       "broken trend: the last year before the break",
       "",
       {}},
      {"surface", {}, K::kChoice, "blend", "land and ocean", "surface", {}},
      {"radius",
       {},
       K::kInteger,
       "250",
       "blend: land alone up to this many km (0 to 99999)",
       "",
       {}},
      {"share",
       {},
       K::kReal,
       "0.4",
       "blend: the ocean's share beyond which the ocean is taken alone (0 up to 1)",
       "",
       {}},
      {"grid", {}, K::kChoice, "1", "the output grid (or IM,JM)", "grid", {}},
      {"im", {}, K::kInteger, "", "with a grid of one's own: its columns IM, 1 to 720", "", {}},
      {"jm", {}, K::kInteger, "", "with a grid of one's own: its rows JM, 1 to 361", "", {}},
      {"offset",
       {},
       K::kReal,
       "0",
       "with a grid of one's own: the west edge of column 1, in column widths east of the date "
       "line",
       "",
       {}},
      {"dlat",
       {},
       K::kReal,
       "",
       "with a grid of one's own: the interior rows' height in degrees (none: 180/JM, a regular "
       "grid; negative: polar averaging)",
       "",
       {}},
      {"polar", {}, K::kFlag, "0", "polar averaging: each polar row replaced by its mean", "", {}},
      {"and",
       {},
       K::kMaps,
       "",
       "a further map: STAT,PERIOD,YEAR1,YEAR2,F5,F6 (the period a name or START:LENGTH; F5, F6 "
       "the statistic's two numbers)",
       "",
       {}},
      {"years", {}, K::kPair, "", "the first and the last year", "", {"year1", "year2"}},
      {"base",
       {},
       K::kPair,
       "",
       "anomaly: the first and the last base year",
       "",
       {"base1", "base2"}},
      {"blend",
       {"rlnd"},
       K::kReal,
       "",
       "rlnd as one number: the radius and the share (250.4), negative for the ocean alone",
       "",
       {}},
  };
  return f;
}

// Compares exactly, without folding: "Year1" or a name with a blank after it is not found, and the
// result is null. Names and aliases share one space, and the first match in table order wins.
const Field* field_named(std::string_view name) {
  for (const Field& f : request_fields()) {
    if (f.name == name) return &f;
    for (std::string_view a : f.aliases)
      if (a == name) return &f;
  }
  return nullptr;
}

// The lists are built once, on the first call, so references and pointers into them stay valid. An
// unknown list name gives the empty list, which callers can loop over without a check.
const std::vector<Choice>& choices(std::string_view list) {
  static const std::vector<Choice> stat = statistic_choices(), period = period_choices(),
                                   surface = {{"blend", {}, 0, "land and ocean, blended"},
                                              {"land", {}, 1, "land only"},
                                              {"ocean", {}, 2, "ocean only"}},
                                   grid = grid_choices(),
                                   projection = {{"plate-carree", {"plate"}, 0, "plate carrée"},
                                                 {"robinson", {}, 1, "Robinson"},
                                                 {"mollweide", {}, 2, "Mollweide"}},
                                   none;
  if (list == "stat") return stat;
  if (list == "period") return period;
  if (list == "surface") return surface;
  if (list == "grid") return grid;
  if (list == "projection") return projection;
  return none;
}

// Only the name asked for is folded, so names and aliases in the tables must already be in lower
// case with single blanks, or they can never match. Returns null when nothing matches.
const Choice* choice_named(std::string_view list, std::string_view name) {
  const std::string n = folded(name);
  for (const Choice& c : choices(list)) {
    if (c.name == n) return &c;
    for (std::string_view a : c.aliases)
      if (a == n) return &c;
  }
  // A preset grid by its degrees in any spelling of the number, read as the record reads a
  // real (so that grid=1.0 is grid=1, as dlat=1.0 is dlat=1).
  float degrees = 0;
  // Reached only after no name or alias matched. "2.50" reads as 2.5 and finds the preset "2.5".
  // Exact equality of the floats works because both texts go through the same parse_real.
  if (list == "grid" && parse_real(n, degrees))
    for (const Choice& c : choices(list)) {
      float d = 0;
      if (c.code != 0 && parse_real(c.name, d) && d == degrees) return &c;
    }
  return nullptr;
}

const std::vector<GridPreset>& grid_presets() { return kPresets; }

// Tries a name or alias first, then a plain number, then a run of months. A number is returned as
// it stands, without a range check, so the caller has to judge whether the code exists.
std::optional<int> period_code(std::string_view name) {
  const std::string n = folded(name);
  if (const Choice* c = choice_named("period", n); c && c->code != 0) return c->code;
  std::int32_t code = 0;
  if (parse_int(n, code)) return code;
  // A run of months, "jul-nov": from its first month to its last, across December.
  const std::size_t dash = n.find('-');
  // "custom" also ends here: its code 0 was passed over above, and it is neither a number nor has
  // a dash.
  if (dash == std::string::npos) return std::nullopt;
  int first = 0, last = 0;
  for (int m = 1; m <= 12; ++m) {
    const std::string_view abbrev = period_named(m).name;
    if (n.substr(0, dash) == abbrev) first = m;
    if (n.substr(dash + 1) == abbrev) last = m;
  }
  // Both ends must be month names as the period table spells them; otherwise the text is no run.
  if (first == 0 || last == 0) return std::nullopt;
  // The code is 100 times the first month plus the length: "jul-nov" gives 700 + 4 + 1 = 705.
  // Adding 12 keeps the remainder from going negative across December: "nov-jan" gives 1100 + (1 -
  // 11 + 12) + 1 = 1103.
  return 100 * first + (last - first + 12) % 12 + 1;
}

// The reverse of period_code. A code that is neither a named period nor a run of 1 to 12 months
// comes back as its decimal digits.
std::string period_name(int code) {
  if (code >= 1 && code <= kPeriods) return std::string(period_named(code).name);
  const int m = code / 100, L = code % 100;
  if (code > 100 && m <= 12 && L >= 1 && L <= 12) {
    // Counts months from 0 for the wrap: 1103 has m = 11 and L = 3, so (10 + 2) % 12 + 1 = 1, and
    // the name is "nov-jan".
    const int last = (m - 1 + L - 1) % 12 + 1;
    std::string run =
        std::string(period_named(m).name) + "-" + std::string(period_named(last).name);
    // A run whose name is that of a named period (dec-feb is djf, 13) keeps its code.
    if (period_code(run) == code) return run;
  }
  return std::to_string(code);
}

}  // namespace eqmap
