#pragma once
// A request as a typed value, and the one vocabulary of its fields.
//
// RequestSpec says in named, typed fields what the settings record and the task lines say in
// numbers (README.md: the settings record): Request::from (eqmap/request.h) writes the record
// from it and checks it. The names of its fields, the names of their choices (statistics,
// periods, surfaces, grids, projections) and what each is in words make one table, the
// vocabulary below: the server's query names, the Python package's keywords, the choices of the
// page's form and the field of a refusal (Error::field, eqmap/error.h) all come from it, so a
// new choice is one row here and no front end names one of its own.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eqmap/error.h"
#include "eqmap/maps.h"

namespace eqmap {

// What a map is made of: land and ocean blended (a subbox takes the ocean's value in proportion
// to its distance from land beyond radius km, up to the share), the land alone or the ocean
// alone.
enum class Surface { kBlend, kLand, kOcean };

// One map of a request (a broken trend: two maps). Only the fields of its statistic are used;
// the others are left out of the record, so they do not make another map.
struct MapSpec {
  Statistic stat = Statistic::kAnomaly;
  int period = 17;           // a period code (README.md): 1-20, or 100·m + L for L months from m
  int year1 = 0, year2 = 0;  // the first and last year
  // Anomaly: the base years (a first base year up to 1599 means 1951; a last one of 0, 1980),
  // and the month the base periods start in (0: the period's own first month; 1 to 12).
  int base1 = 1951, base2 = 1980;
  int base_month = 0;
  int percent = 0;       // trend, standard deviation, broken trend: the periods required (%)
  int latest_start = 0;  // trend: the latest year a series' first period may lie in (0: any)
  int break_year = 0;    // broken trend: the last year before the break
};

// The output grid (eqmap/maps.h Grid): IM columns, JM rows, the offset of column 1 in column
// widths, the interior rows' height (none: 180/JM, a regular grid; given negative: polar
// averaging) and polar averaging.
struct GridSpec {
  int im = 360, jm = 180;
  float offset = 0;
  std::optional<float> dlat;
  bool polar = false;
};

// A whole request: its first map, a series of them, the surface and the grid every map shares,
// and further maps (task lines; not with a series).
struct RequestSpec {
  MapSpec map;
  // Series mode: anomalies of map's period from year1 to year2, one every `series` years, or
  // with 0 each period in turn (every month, every season); it ends at its first map without
  // values.
  std::optional<int> series;
  Surface surface = Surface::kBlend;
  int radius = 250;    // blend: land alone up to this many km, 0 to 99999
  float share = 0.4f;  // blend: the ocean's share beyond which the ocean is taken alone, [0, 1)
  GridSpec grid;
  std::vector<MapSpec> further;
};

// rlnd of land alone: above the land title's distance of any series file (columns 33-36 of the
// land title hold at most 9999), so the ocean is left out whatever the data.
inline constexpr int kLandOnlyRlnd = 10000;

// --- The vocabulary ---------------------------------------------------------------------

// A named choice of a field: its name, the other names it is known by (any case; a run of
// blanks is one blank), its number (a statistic's task code, a period's code, a grid's degrees
// times 10 with 0 for the grid of one's own, a projection's index) and what it is in words.
struct Choice {
  std::string_view name;
  std::vector<std::string_view> aliases;
  int code = 0;
  std::string_view words;
};

enum class FieldKind {
  kChoice,   // a name of the choices of `choices`
  kInteger,  // an optional sign and decimal digits, within 32 bits
  kReal,     // a number as the settings record takes one ("250.4", ".5", "2.5E2", "1D2")
  kFlag,     // 0 or 1
  kPair,     // two values, "a,b": the fields of `parts`
  kMaps,     // a further map, "STAT,PERIOD,YEAR1,YEAR2,F5,F6"; repeated for more
};

// A field of a request by name (a query's parameter, a Python keyword). dflt: the value taken
// when it is not given ("" when there is none: needed where its statistic uses it). choices:
// the list a kChoice field's values come from ("stat", "period", "surface", "grid"). words:
// what it is, for a form's label and help.
struct Field {
  std::string_view name;
  std::vector<std::string_view> aliases;
  FieldKind kind = FieldKind::kInteger;
  std::string_view dflt;
  std::string_view words;
  std::string_view choices;
  std::vector<std::string_view> parts;
};

// The fields in the order of a form: stat, series, period, start, length, year1, year2, base1,
// base2, base_month, percent, latest_start, break_year, surface, radius, share, grid, im, jm,
// offset, dlat, polar, and; then the pairs years, base, and blend (rlnd as one number).
const std::vector<Field>& request_fields();
// The field of a name or alias, or nullptr.
const Field* field_named(std::string_view name);

// The choices of a list: "stat" (anomaly, trend, stdev, broken), "period" (jan ... dec, djf,
// mam, jja, son, annual, dec-nov, monthly, seasonal, custom), "surface" (blend, land, ocean),
// "grid" (the presets 0.5, 1, 2, 2.5, 5 degrees and custom), "projection" (plate-carree,
// robinson, mollweide). An unknown list is empty.
const std::vector<Choice>& choices(std::string_view list);
// The choice of a list named name (or an alias of it), or nullptr. A preset grid is also named
// by its degrees in any spelling of the number ("1.0", "0.50", "5e0").
const Choice* choice_named(std::string_view list, std::string_view name);

// A grid preset (the "grid" choices but custom): a regular grid of `degrees` degrees.
struct GridPreset {
  std::string_view name;
  int im = 0, jm = 0;
  float dlat = 0;
};
const std::vector<GridPreset>& grid_presets();

// The period code of a name: a choice of "period" or an alias (a month "Jan", "January"; a
// season "DJF", "Dec-Feb"; "annual", "Jan-Dec"; "Dec-Nov"; "monthly", "seasonal"), a run of
// months "Jul-Nov" (705: L months from month m, 100·m + L), or a code in decimal digits; any
// case. nullopt for anything else (and for "custom", which needs its start and length).
std::optional<int> period_code(std::string_view name);
// The name of a period code: the choice's name for 1-20, "jul-nov" for a run of months, or the
// code in digits.
std::string period_name(int code);

// A request's fields by name, as a query or a program's keywords give them, in order.
using Fields = std::vector<std::pair<std::string, std::string>>;

// The request of named fields in words: every field of request_fields() by its name or an
// alias, a value in the words and numbers of its kind, an empty value as one not given, every
// field but "and" at most once; the fields its statistic does not use are not looked at.
// Throws Error (status kRefused) with the field at fault by its name and what is wrong in words
// (Error::field, Error::words); its message is "FIELD: WORDS".
RequestSpec spec_of(const Fields& fields);

// The fields of a typed request in one order and one spelling (the canonical query): the same map,
// the same fields. Only what its statistic uses, and a period or a grid by its name where it has
// one (a run of months as custom with its start and length).
Fields fields_of(const RequestSpec& rs);

}  // namespace eqmap
