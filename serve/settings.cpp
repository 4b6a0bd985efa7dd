#include "serve/settings.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "eqmap/error.h"

namespace eqmap::serve {
namespace {

// A value as messages quote it: at most 40 characters, bytes that are not printable as \xNN.
std::string quoted(std::string_view s) {
  std::string q = "'";
  std::size_t n = 0;
  for (char c : s) {
    if (++n > 40) {
      q += "...";
      break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) {
      static const char* hex = "0123456789abcdef";
      q += "\\x";
      q += hex[u >> 4];
      q += hex[u & 15];
    } else {
      q += c;
    }
  }
  return q + "'";
}

// An integer as eqmap reads one: an optional sign and decimal digits that fit in 32 bits.
std::optional<std::int32_t> as_int(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A real as eqmap reads one ("250.4", ".5", "4.", "2.5E2", "1D2"), rounded once to single
// precision; nullopt for any other text, for which eqmap's own reading gives the message.
std::optional<float> as_real(std::string_view s) {
  std::string t(s);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t digits0 = i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  std::size_t ndigits = i - digits0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    const std::size_t f0 = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    ndigits += i - f0;
  }
  if (ndigits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
    t[i] = 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t e0 = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == e0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  std::string_view v = t;
  if (v[0] == '+') v.remove_prefix(1);
  float f = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;  // out of range
  return f;
}

std::string shortest(float f) {
  char b[32];
  auto [end, ec] = std::to_chars(b, b + sizeof b, f);
  (void)ec;
  return std::string(b, end);
}

// A value may hold no separator of the settings record: it would shift every later value.
bool one_item(std::string_view s) {
  if (s.empty() || s.size() > 1000) return false;
  for (char c : s)
    if (c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

struct Fields {
  std::map<std::string, std::string, std::less<>> v;
  std::string get(const std::string& name, const std::string& dflt) const {
    auto it = v.find(name);
    return it == v.end() || it->second.empty() ? dflt : it->second;
  }
  bool has(const std::string& name) const {
    auto it = v.find(name);
    return it != v.end() && !it->second.empty();
  }
};

// One value of the record: its text (canonical when it is a number of its kind; as given
// otherwise, for eqmap to refuse with its message) and the field it came from.
struct Item {
  std::string text, field;
};

Item int_item(const Fields& f, const std::string& name, const std::string& dflt) {
  const std::string s = f.get(name, dflt);
  if (s.empty()) throw BadField(name, name + ": a value is needed");
  if (auto v = as_int(s)) return {std::to_string(*v), name};
  if (!one_item(s)) throw BadField(name, name + ": " + quoted(s) + " is not an integer");
  return {s, name};
}

Item real_item(const Fields& f, const std::string& name, const std::string& dflt) {
  const std::string s = f.get(name, dflt);
  if (s.empty()) throw BadField(name, name + ": a value is needed");
  if (auto v = as_real(s)) return {shortest(*v == 0 ? 0.0f : *v), name};  // -0 is 0
  if (!one_item(s)) throw BadField(name, name + ": " + quoted(s) + " is not a real number");
  return {s, name};
}

// A small whole number of a field that builds a value with others (a month, a length).
int small_int(const Fields& f, const std::string& name, const std::string& dflt, int lo, int hi,
              const std::string& what) {
  const std::string s = f.get(name, dflt);
  auto v = as_int(s);
  if (!v || *v < lo || *v > hi) throw BadField(name, name + ": " + quoted(s) + " is not " + what);
  return *v;
}

const std::map<std::string, int, std::less<>>& periods() {
  static const std::map<std::string, int, std::less<>> p = {
      {"jan", 1},     {"feb", 2},      {"mar", 3},   {"apr", 4},  {"may", 5},     {"jun", 6},
      {"jul", 7},     {"aug", 8},      {"sep", 9},   {"oct", 10}, {"nov", 11},    {"dec", 12},
      {"djf", 13},    {"mam", 14},     {"jja", 15},  {"son", 16}, {"annual", 17}, {"decnov", 18},
      {"months", 19}, {"seasons", 20}, {"custom", 0}};
  return p;
}

struct GridPreset {
  const char* name;
  const char *IM, *JM, *dlat;
};
constexpr GridPreset kGrids[] = {
    {"0.5", "720", "360", "0.5"}, {"1", "360", "180", "1"}, {"2", "180", "90", "2"},
    {"2.5", "144", "72", "2.5"},  {"5", "72", "36", "5"},
};

std::string choice(const Fields& f, const std::string& name, const std::string& dflt,
                   std::initializer_list<const char*> allowed) {
  const std::string s = f.get(name, dflt);
  std::string list;
  for (const char* a : allowed) {
    if (s == a) return s;
    list += (list.empty() ? "" : ", ") + std::string(a);
  }
  throw BadField(name, name + ": " + quoted(s) + " is not one of " + list);
}

const char* kFields[] = {"stat",  "series",  "period", "start",     "length", "year1",
                         "year2", "base1",   "base2",  "basemonth", "ok",     "okstart",
                         "break", "surface", "radius", "share",     "grid",   "im",
                         "jm",    "offset",  "dlat",   "polar",     "and"};

// A further map of the request as its task line ("2 13 1950 2010 66 0"); adds its maps to maps.
// canon: the same in the query's words.
std::string task_line(const std::string& v, std::size_t& maps, std::string& canon) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t c = v.find(',', at);
    parts.push_back(v.substr(at, c == std::string::npos ? c : c - at));
    if (c == std::string::npos) break;
    at = c + 1;
  }
  if (parts.size() != 6)
    throw BadField("and", "and: " + quoted(v) +
                              " is not six items: statistic, period, year1, year2 and the two "
                              "numbers of the statistic");
  static const char* kStats[] = {"anomaly", "trend", "stdev", "broken"};
  int task = 0;
  for (int k = 0; k < 4; ++k)
    if (parts[0] == kStats[k]) task = k + 1;
  if (task == 0)
    throw BadField("and",
                   "and: " + quoted(parts[0]) + " is not one of anomaly, trend, stdev, broken");
  maps += task == 4 ? 2 : 1;
  std::string line = std::to_string(task) + " ";
  canon = parts[0] + ",";
  auto pit = periods().find(parts[1]);
  const std::size_t colon = parts[1].find(':');
  if (pit != periods().end() && pit->second != 0) {
    line += std::to_string(pit->second);
    canon += parts[1];
  } else if (colon != std::string::npos) {
    auto m = as_int(std::string_view(parts[1]).substr(0, colon));
    auto L = as_int(std::string_view(parts[1]).substr(colon + 1));
    if (!m || !L || *m < 1 || *m > 99 || *L < 1 || *L > 99)
      throw BadField("and", "and: " + quoted(parts[1]) + " is not a run of months START:LENGTH");
    line += std::to_string(100 * *m + *L);
    canon += std::to_string(*m) + ":" + std::to_string(*L);
  } else {
    throw BadField(
        "and", "and: " + quoted(parts[1]) + " is not a period: a word of the list or START:LENGTH");
  }
  for (std::size_t k = 2; k < 6; ++k) {
    if (auto n = as_int(parts[k])) {
      line += " " + std::to_string(*n);
      canon += "," + std::to_string(*n);
    } else if (one_item(parts[k])) {
      line += " " + parts[k];  // eqmap's reading of the task line refuses it with its message
      canon += "," + parts[k];
    } else {
      throw BadField("and", "and: " + quoted(parts[k]) + " is not an integer");
    }
  }
  return line;
}

// The field of an eqmap message on the record: "settings value 3 (year1): ..." names the value;
// the grid's refusals are about the row height or the offset.
std::string field_of(const Error& e, const std::vector<Item>& items, bool custom_grid) {
  const std::string& m = e.message;
  const std::string key = "settings value ";
  if (auto p = m.find(key); p != std::string::npos) {
    int k = 0;
    for (std::size_t i = p + key.size();
         i < m.size() && std::isdigit(static_cast<unsigned char>(m[i])); ++i)
      k = k * 10 + (m[i] - '0');
    if (k >= 1 && k <= static_cast<int>(items.size()))
      return items[static_cast<std::size_t>(k - 1)].field;
  }
  if (!custom_grid) return "grid";
  if (m.rfind("OFFSET", 0) == 0) return "offset";
  return "dlat";
}

}  // namespace

bool is_settings_field(const std::string& name) {
  for (const char* f : kFields)
    if (name == f) return true;
  return false;
}

Settings settings_of(const Params& q, const DataFacts& facts, const Limits& limits) {
  Fields f;
  for (const auto& [k, v] : q) {
    if (!is_settings_field(k) || k == "and") continue;
    if (!f.v.emplace(k, v).second) throw BadField(k, k + ": given more than once");
  }
  const std::string stat = choice(f, "stat", "anomaly", {"anomaly", "trend", "stdev", "broken"});
  const int task = stat == "anomaly" ? 1 : stat == "trend" ? 2 : stat == "stdev" ? 3 : 4;
  std::vector<Item> items;
  Params canon;  // the canonical query, in the form's order
  auto keep = [&](const std::string& name, const std::string& value) {
    canon.emplace_back(name, value);
  };
  keep("stat", stat);

  int series_step = 0;
  if (f.has("series")) {
    if (task != 1) throw BadField("series", "series: a series is made of anomalies only");
    series_step = small_int(f, "series", "", 1, 1000, "a step of 1 to 1000 years");
    items.push_back({std::to_string(-series_step), "series"});
    keep("series", std::to_string(series_step));
  } else {
    items.push_back({std::to_string(task), "stat"});
  }

  const std::string pname = f.get("period", "annual");
  auto pit = periods().find(pname);
  if (pit == periods().end()) {
    std::string list;
    for (const auto& [n, c] : periods()) list += (list.empty() ? "" : ", ") + n;
    throw BadField("period", "period: " + quoted(pname) + " is not one of " + list);
  }
  keep("period", pname);
  if (pit->second == 0) {
    const int m = small_int(f, "start", "", 1, 99, "a month 1 to 12");
    const int L = small_int(f, "length", "", 1, 99, "a number of months 1 to 12");
    items.push_back({std::to_string(100 * m + L), "period"});
    keep("start", std::to_string(m));
    keep("length", std::to_string(L));
  } else {
    items.push_back({std::to_string(pit->second), "period"});
  }

  items.push_back(int_item(f, "year1", ""));
  keep("year1", items.back().text);
  items.push_back(int_item(f, "year2", ""));
  keep("year2", items.back().text);

  if (task == 1) {
    Item b1 = int_item(f, "base1", "1951");
    const std::string base1 = b1.text;
    if (f.has("basemonth")) {
      const int m = small_int(f, "basemonth", "", 1, 99, "a month 1 to 12");
      auto y = as_int(b1.text);
      if (!y || *y < 1600 || *y > 9999)
        throw BadField("basemonth",
                       "basemonth: a start month needs a first base year of 1600 to 9999");
      b1.text = std::to_string(*y * 100 + m);
    }
    items.push_back(b1);
    items.push_back(int_item(f, "base2", "1980"));
    keep("base1", base1);
    keep("base2", items.back().text);
    if (f.has("basemonth")) keep("basemonth", std::to_string(*as_int(f.get("basemonth", ""))));
  } else {
    items.push_back(int_item(f, "ok", "0"));
    keep("ok", items.back().text);
    if (task == 2) {
      items.push_back(int_item(f, "okstart", "0"));
      keep("okstart", items.back().text);
    } else if (task == 4) {
      items.push_back(int_item(f, "break", ""));
      keep("break", items.back().text);
    } else {
      items.push_back({"0", "ok"});  // read, and not used, by a standard deviation
    }
  }

  const std::string surface = choice(f, "surface", "blend", {"blend", "land", "ocean"});
  keep("surface", surface);
  if (surface == "blend") {
    const std::string r = f.get("radius", "250");
    auto rv = as_int(r);
    if (!rv || *rv < 0 || *rv > 99999)
      throw BadField("radius", "radius: " + quoted(r) + " is not a whole number of km, 0 to 99999");
    const std::string s = f.get("share", "0.4");
    std::string digits;  // the share's decimals
    std::string_view sv = s;
    if (sv.rfind("0.", 0) == 0) sv.remove_prefix(2);
    else if (sv.rfind(".", 0) == 0) sv.remove_prefix(1);
    else if (sv == "0") sv = "";
    else throw BadField("share", "share: " + quoted(s) + " is not a fraction 0 to 0.999...");
    for (char c : sv)
      if (!std::isdigit(static_cast<unsigned char>(c)) || sv.size() > 7)
        throw BadField("share", "share: " + quoted(s) + " is not a fraction 0 to 0.9999999");
    while (!sv.empty() && sv.back() == '0') sv.remove_suffix(1);
    const std::string rlnd = std::to_string(*rv) + (sv.empty() ? "" : "." + std::string(sv));
    auto v = as_real(rlnd);
    items.push_back({shortest(*v), "radius"});
    keep("radius", std::to_string(*rv));
    keep("share", sv.empty() ? "0" : "0." + std::string(sv));
  } else if (surface == "land") {
    // Beyond the land title's distance the ocean is left out.
    items.push_back({std::to_string(facts.title_distance + 1), "surface"});
  } else {
    items.push_back({"-1", "surface"});
  }

  const std::string grid = f.get("grid", "1");
  keep("grid", grid);
  bool custom = grid == "custom";
  Item dlat;
  if (custom) {
    items.push_back(int_item(f, "im", ""));
    keep("im", items.back().text);
    items.push_back(int_item(f, "jm", ""));
    keep("jm", items.back().text);
    items.push_back(real_item(f, "offset", "0"));
    keep("offset", items.back().text);
    dlat = real_item(f, "dlat", "");
  } else {
    const GridPreset* g = nullptr;
    for (const GridPreset& p : kGrids)
      if (grid == p.name) g = &p;
    if (!g)
      throw BadField("grid", "grid: " + quoted(grid) + " is not one of 0.5, 1, 2, 2.5, 5, custom");
    items.push_back({g->IM, "grid"});
    items.push_back({g->JM, "grid"});
    items.push_back({"0", "grid"});
    dlat = {g->dlat, "grid"};
  }
  const std::string polar = choice(f, "polar", "0", {"0", "1"});
  bool pol = polar == "1";
  if (!dlat.text.empty() && dlat.text[0] == '-' && as_real(dlat.text)) {
    pol = true;  // a negative row height asks for polar averaging
    dlat.text.erase(0, 1);
  }
  if (custom) keep("dlat", dlat.text);
  keep("polar", pol ? "1" : "0");
  if (pol) dlat.text = "-" + dlat.text;
  items.push_back(dlat);

  // Further maps: a task line each, "STAT,PERIOD,YEAR1,YEAR2,F5,F6" (the period a word of the
  // list or START:LENGTH), on the grid and the land and ocean of the first.
  std::vector<std::string> lines, canon_lines;
  std::size_t further = 0;
  for (const auto& [k, v] : q) {
    if (k != "and") continue;
    if (series_step > 0) throw BadField("and", "and: a series takes no further maps");
    if (lines.size() >= limits.max_maps)
      throw BadField("and", "and: more than the " + std::to_string(limits.max_maps) +
                                " maps this server makes for one request");
    canon_lines.emplace_back();
    lines.push_back(task_line(v, further, canon_lines.back()));
  }

  Settings out;
  for (std::size_t k = 0; k < items.size(); ++k) out.record += (k ? " " : "") + items[k].text;
  out.record += "\n";
  for (const std::string& l : lines) out.record += l + "\n";
  out.further = !lines.empty();
  for (const std::string& c : canon_lines) canon.emplace_back("and", c);
  for (const auto& [k, v] : canon) out.query += (out.query.empty() ? "" : "&") + k + "=" + v;

  try {
    out.request.emplace(Request::parse(out.record));
  } catch (const Error& e) {
    std::string m = e.message;
    if (!e.detail.empty()) m += (m.empty() ? "" : "\n") + e.detail;
    throw BadField(field_of(e, items, custom), m);
  }
  const Grid g = out.request->grid();
  out.IM = g.IM;
  out.JM = g.JM;
  const std::size_t boxes = static_cast<std::size_t>(g.IM) * static_cast<std::size_t>(g.JM);
  if (boxes > limits.max_boxes)
    throw BadField(custom ? "im" : "grid", "grid: " + std::to_string(g.IM) + " x " +
                                               std::to_string(g.JM) + " boxes, more than the " +
                                               std::to_string(limits.max_boxes) +
                                               " this server makes");
  out.maps = (task == 4 ? 2 : 1) + further;
  if (series_step > 0) {
    const long long y1 = *as_int(items[2].text), y2 = *as_int(items[3].text);
    out.maps = y2 <= y1 ? 1 : static_cast<std::size_t>((y2 - y1) / series_step + 1);
  }
  // What makes many maps: a series, or further maps.
  const std::string many = series_step ? "series" : out.further ? "and" : "grid";
  if (out.maps > limits.max_maps)
    throw BadField(many, many + ": " + std::to_string(out.maps) + " maps, more than the " +
                             std::to_string(limits.max_maps) +
                             " this server makes for one request");
  if (out.maps * boxes > limits.max_work)
    throw BadField(many, many + ": " + std::to_string(out.maps) + " maps of " +
                             std::to_string(boxes) + " boxes, more than the " +
                             std::to_string(limits.max_work) +
                             " boxes this server makes for one request");
  return out;
}

}  // namespace eqmap::serve
