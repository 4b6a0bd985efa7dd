// spec_of and fields_of (eqmap/vocabulary.h): a request's named fields in words to a RequestSpec,
// and back in one spelling.

#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "common/freeform.h"
#include "common/printable.h"
#include "common/stop.h"
#include "eqmap/vocabulary.h"
#include "job/request.h"
#include "job/words.h"

namespace eqmap {
namespace {

// The message gets the field's name in front, while the About thrown with it keeps the bare words,
// so a caller can show either. As this never returns, the code after a failed test may rely on
// what was tested.
[[noreturn]] void refuse(About a) {
  throw error_about(kRefused, a.field.empty() ? a.words : a.field + ": " + a.words, {}, a);
}

std::string names_of(std::string_view list) {
  std::string s;
  for (const Choice& c : choices(list)) s += (s.empty() ? "" : ", ") + std::string(c.name);
  return s;
}

std::string real_text(float v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

// Empty parts are kept: n separators give n + 1 parts, and an empty text gives one empty part.
// Callers can therefore test the number of items by the size alone.
std::vector<std::string> split(const std::string& v, char sep) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t c = v.find(sep, at);
    parts.push_back(v.substr(at, c == std::string::npos ? c : c - at));
    if (c == std::string::npos) break;
    at = c + 1;
  }
  return parts;
}

// With where given, the refusal names the outer field and puts its words in front, so a bad number
// inside a further map is reported under "and" and not under a field the request never named.
std::int32_t integer_of(const std::string& field, const std::string& text, About where = {}) {
  std::int32_t v = 0;
  if (!parse_int(text, v)) {
    About a{field, not_a_number(field, text, true)};
    refuse(where.field.empty() ? a : About{where.field, where.words + a.words});
  }
  return v;
}

// The fields given, each by its name in the vocabulary, with the name it was given by.
class Given {
 public:
  // On a repeat emplace leaves the first entry in place, so its "as" is still there for the
  // message: years=1990,2010 with year1=1980 is refused as given as years and year1.
  void put(std::string_view field, std::string value, std::string_view as) {
    auto [it, fresh] = v_.emplace(std::string(field), Value{std::move(value), std::string(as)});
    if (!fresh)
      refuse({std::string(field),
              field_words(field) + " is given more than once" +
                  (it->second.as != as ? " (as " + it->second.as + " and " + std::string(as) + ")"
                                       : "")});
  }
  bool has(const std::string& field) const { return v_.count(field) > 0; }
  // The text given, or dflt; a field needed (dflt nullptr) and not given is refused.
  std::string text(const std::string& field, const char* dflt) const {
    // The default is text too and goes through the same parsing as a given value. A caller that
    // has already tested has() passes nullptr, since no default can be needed there.
    auto it = v_.find(field);
    if (it != v_.end()) return it->second.value;
    if (!dflt) refuse({field, field_words(field) + " is needed"});
    return dflt;
  }
  std::int32_t integer(const std::string& field, const char* dflt) const {
    return integer_of(field, text(field, dflt));
  }
  float real(const std::string& field, const char* dflt) const {
    const std::string t = text(field, dflt);
    float v = 0;
    if (!parse_real(t, v) || !std::isfinite(v)) refuse({field, not_a_number(field, t, false)});
    return v;
  }
  const Choice& choice(const std::string& field, const char* dflt) const {
    const std::string t = text(field, dflt);
    const Choice* c = choice_named(field, t);
    if (!c)
      refuse(
          {field, field_words(field) + " " + quoted_item(t) + " is not one of " + names_of(field)});
    return *c;
  }

  // Kept apart from the map below because this field may be repeated, where any other is refused
  // the second time.
  std::vector<std::string> maps;  // the further maps, in order

 private:
  struct Value {
    std::string value, as;
  };
  // Keyed by the vocabulary's name and not by the name given, so that a pair and one of its parts,
  // or two names of one field, meet at the same key.
  std::map<std::string, Value, std::less<>> v_;
};

// A run of months START:LENGTH, or START and LENGTH (each 1 to 12): its code 100·m + L.
int run_code(std::int32_t start, std::int32_t length, const std::string& start_field,
             const std::string& length_field, About where = {}) {
  auto fault = [&](About a) {
    refuse(where.field.empty() ? a : About{where.field, where.words + a.words});
  };
  if (start < 1 || start > 12) fault({start_field, run_start_words(start)});
  if (length < 1 || length > 12) fault({length_field, run_length_words(length)});
  // July to November, start 7 and length 5, gives 705. The ranges tested above make the code
  // reversible: the length stays below 100, and the least code, 101, lies above the named periods
  // 1 to 20.
  return 100 * start + length;
}

std::string period_words(const std::string& text) {
  return field_words("period") + " " + quoted_item(text) + " is not one of " + names_of("period") +
         ", nor a run of months such as jul-nov, nor a period code";
}

// A further map "STAT,PERIOD,YEAR1,YEAR2,F5,F6" (k: its number, from 1).
MapSpec further_map(const std::string& value, std::size_t k) {
  // The number in these words tells apart several further maps, which share the one field name
  // "and".
  const About where{"and", "further map " + std::to_string(k) + ": "};
  auto fault = [&](const std::string& words) { refuse({"and", where.words + words}); };
  const std::vector<std::string> p = split(value, ',');
  if (p.size() != 6)
    fault(quoted_item(value) +
          " is not six items: the statistic, the period, the first and last year and the two "
          "numbers of the statistic");
  const Choice* stat = choice_named("stat", p[0]);
  if (!stat)
    fault(field_words("stat") + " " + quoted_item(p[0]) + " is not one of " + names_of("stat"));
  int code = 0;
  // A colon decides for the run form before any name is looked up: "7:5" gives 705. Anything else
  // must be known to period_code.
  if (const std::size_t colon = p[1].find(':'); colon != std::string::npos) {
    const std::int32_t m = integer_of("start", p[1].substr(0, colon), where);
    const std::int32_t L = integer_of("length", p[1].substr(colon + 1), where);
    code = run_code(m, L, "and", "and", where);
  } else if (auto c = period_code(p[1])) {
    code = *c;
  } else {
    fault(period_words(p[1]));
  }
  // Items 2 to 5 of the value are the task's fields 3 to 6: the two years, then the statistic's
  // two numbers, whose names for a refusal depend on the statistic.
  std::int32_t v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = integer_of(std::string(task_field(i + 3, stat->code)),
                      p[static_cast<std::size_t>(i + 2)], where);
  return map_of(stat->code, code, v[0], v[1], v[2], v[3]);
}

}  // namespace

// Works in two steps: every field is first gathered in Given, with pairs and combined forms taken
// apart, and only then read into the spec. The order of the fields thus does not matter, except
// among the further maps.
RequestSpec spec_of(const Fields& fields) {
  Given g;
  for (const auto& [name, value] : fields) {
    const Field* f = field_named(name);
    if (!f) refuse({"", "there is no field " + quoted_item(name) + " in a request"});
    // Tested after the name, so an unknown field is refused even when empty. An empty value takes
    // the default where there is one, and does not count as a repeat.
    if (value.empty()) continue;  // as not given
    const std::string field(f->name);
    if (f->kind == FieldKind::kMaps) {
      g.maps.push_back(value);
    } else if (f->kind == FieldKind::kPair) {
      const std::vector<std::string> p = split(value, ',');
      if (p.size() != 2)
        refuse({field, field + " takes two values, 'FIRST,LAST', not " + quoted_item(value)});
      g.put(f->parts[0], p[0], name);
      g.put(f->parts[1], p[1], name);
    } else if (field == "blend") {
      // rlnd as one number: its whole part is the radius, its fraction the share.
      float r = 0;
      if (!parse_real(value, r) || !std::isfinite(r))
        refuse({field, not_a_number(field, value, false)});
      // Each branch puts "surface", so blend given together with surface is refused as a repeat.
      if (r < 0) {
        g.put("surface", "ocean", name);
      } else if (r >= static_cast<float>(kLandOnlyRlnd)) {
        g.put("surface", "land", name);
      } else {
        g.put("surface", "blend", name);
        g.put("radius", std::to_string(static_cast<int>(std::trunc(r))), name);
        // The fraction is the one the float holds: 250.4 gives radius 250 and share 0.3999939, not
        // 0.4. The subtraction is exact, so radius and share add up to the same float again.
        g.put("share", real_text(r - std::trunc(r)), name);
      }
    } else if (field == "grid" && value.find(',') != std::string::npos) {
      const std::vector<std::string> p = split(value, ',');
      if (p.size() != 2)
        refuse({field, field_words(field) + " is one of " + names_of("grid") +
                           " or two values 'IM,JM', not " + quoted_item(value)});
      // grid=100,50 becomes a custom grid with im 100 and jm 50; a separate im beside it is then a
      // repeat.
      g.put("grid", "custom", name);
      g.put("im", p[0], name);
      g.put("jm", p[1], name);
    } else {
      g.put(field, value, name);
    }
  }

  RequestSpec s;
  MapSpec& m = s.map;
  m.stat = static_cast<Statistic>(g.choice("stat", "anomaly").code);
  if (g.has("series")) s.series = g.integer("series", nullptr);

  const std::string period = g.text("period", "annual");
  // The choice of code 0 is the run of months, which needs both start and length; other names and
  // plain codes go through period_code.
  if (const Choice* c = choice_named("period", period); c && c->code == 0) {
    m.period =
        run_code(g.integer("start", nullptr), g.integer("length", nullptr), "start", "length");
  } else if (auto code = period_code(period)) {
    m.period = *code;
  } else {
    refuse({"period", period_words(period)});
  }
  m.year1 = g.integer("year1", nullptr);
  m.year2 = g.integer("year2", nullptr);
  // The statistic's two numbers, by the names its row of the table gives them.
  for (int k : {5, 6}) {
    // Depends on m.stat, set above. An empty name means the statistic has no such number.
    const std::string field(task_field_of(m.stat, k));
    if (field.empty()) continue;
    const std::string dflt(field_named(field)->dflt);
    // An empty default in the vocabulary becomes nullptr, which makes the field a needed one.
    set_task_value(m, k, g.integer(field, dflt.empty() ? nullptr : dflt.c_str()));
    if (field == "base1" && g.has("base_month")) m.base_month = g.integer("base_month", nullptr);
  }

  s.surface = static_cast<Surface>(g.choice("surface", "blend").code);
  if (s.surface == Surface::kBlend) {
    s.radius = g.integer("radius", "250");
    s.share = g.real("share", "0.4");
  }

  // Without a grid field, the fields of a grid of one's own make one.
  const bool own =
      !g.has("grid") && (g.has("im") || g.has("jm") || g.has("offset") || g.has("dlat"));
  // With im alone the grid is custom and the missing jm is refused, instead of the 1-degree grid
  // being taken silently.
  const Choice& grid = g.choice("grid", own ? "custom" : "1");
  if (grid.code == 0) {
    s.grid.im = g.integer("im", nullptr);
    s.grid.jm = g.integer("jm", nullptr);
    s.grid.offset = g.real("offset", "0");
    // Left unset when not given, so that it can still follow from JM: 50 rows give 3.6.
    if (g.has("dlat")) s.grid.dlat = g.real("dlat", nullptr);
  } else {
    for (const GridPreset& p : grid_presets())
      if (p.name == grid.name) s.grid = GridSpec{p.im, p.jm, 0.0f, p.dlat, false};
  }
  const std::string polar = g.text("polar", "0");
  if (polar != "0" && polar != "1")
    refuse({"polar", field_words("polar") + " is 0 or 1, not " + quoted_item(polar)});
  // Must come after the grid is chosen, since a preset replaces the whole GridSpec, polar
  // included.
  if (polar == "1") s.grid.polar = true;

  for (std::size_t k = 0; k < g.maps.size(); ++k)
    s.further.push_back(further_map(g.maps[k], k + 1));
  return s;
}

namespace {

// A period in a query's words: its name, or a run of months as its start and length.
struct PeriodWords {
  std::string name;  // "custom" for a run
  int start = 0, length = 0;
};
PeriodWords period_words_of(int code) {
  if (code >= 1 && code <= 20) return {period_name(code)};
  const int m = code / 100, L = code % 100;
  // 705 splits into 7 and 5. A code that is no valid run, such as 713 with its length of 13, is
  // written as the plain number.
  if (code > 100 && m >= 1 && m <= 12 && L >= 1 && L <= 12) return {"custom", m, L};
  return {std::to_string(code)};
}

std::string stat_name(Statistic s) {
  for (const Choice& c : choices("stat"))
    if (c.code == static_cast<int>(s)) return std::string(c.name);
  return "";
}

}  // namespace

// Writes the names spec_of reads, each value in one spelling, and leaves out what is unset or does
// not apply to the statistic, surface or grid.
Fields fields_of(const RequestSpec& rs) {
  Fields f;
  auto put = [&](const char* k, std::string v) { f.emplace_back(k, std::move(v)); };
  const MapSpec& m = rs.map;
  put("stat", stat_name(m.stat));
  if (rs.series) put("series", std::to_string(*rs.series));
  const PeriodWords p = period_words_of(m.period);
  put("period", p.name);
  if (p.start) put("start", std::to_string(p.start)), put("length", std::to_string(p.length));
  put("year1", std::to_string(m.year1));
  put("year2", std::to_string(m.year2));
  for (int k : {5, 6}) {
    const std::string field(task_field_of(m.stat, k));
    if (field.empty()) continue;
    if (field == "base1") {  // the year, and its start month apart
      put("base1", std::to_string(m.base1));
      if (m.base_month) put("base_month", std::to_string(m.base_month));
    } else {
      put(field.c_str(), std::to_string(task_value(m, k)));
    }
  }
  const Surface sf = rs.surface;
  put("surface", sf == Surface::kBlend ? "blend" : sf == Surface::kLand ? "land" : "ocean");
  if (sf == Surface::kBlend) {
    put("radius", std::to_string(rs.radius));
    put("share", real_text(rs.share));
  }
  const GridSpec& g = rs.grid;
  // A preset is named only when dlat is set and equals the preset's. A grid of 360 by 180 without
  // dlat is written as custom, which keeps dlat unset when read back.
  const GridPreset* preset = nullptr;
  for (const GridPreset& q : grid_presets())
    if (q.im == g.im && q.jm == g.jm && g.offset == 0 && g.dlat && *g.dlat == q.dlat) preset = &q;
  if (preset) {
    put("grid", std::string(preset->name));
  } else {
    put("grid", "custom");
    put("im", std::to_string(g.im));
    put("jm", std::to_string(g.jm));
    put("offset", real_text(g.offset));
    if (g.dlat) put("dlat", real_text(*g.dlat));
  }
  put("polar", g.polar ? "1" : "0");
  for (const MapSpec& a : rs.further) {
    const PeriodWords q = period_words_of(a.period);
    // The six items further_map expects, with a run as START:LENGTH:
    // "anomaly,7:5,1990,2010,1951,1980". Both last numbers are written whatever the statistic, as
    // the count must be six.
    std::string v = stat_name(a.stat) + "," +
                    (q.start ? std::to_string(q.start) + ":" + std::to_string(q.length) : q.name) +
                    "," + std::to_string(a.year1) + "," + std::to_string(a.year2) + "," +
                    std::to_string(task_value(a, 5)) + "," + std::to_string(task_value(a, 6));
    put("and", std::move(v));
  }
  return f;
}

}  // namespace eqmap
