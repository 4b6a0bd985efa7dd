/*
 * Turns the name and value pairs of a query into a checked request with its record, canonical
 * query and map count, and writes the request vocabulary as JSON. settings_of keeps the known
 * fields, has the library build the request, takes its results from that request rather than from
 * the caller's text, then tests the boxes, the maps and their product in that order. A limit
 * exceeded leaves by exception, so a returned Settings is within all three.
 */
#include "serve/settings.h"

#include "eqmap/error.h"
#include "eqmap/plan.h"
#include "eqmap/vocabulary.h"
#include "serve/json.h"

namespace eqmap::serve {
namespace {

// The exception's message joins field and words, while both also travel apart so that a caller can
// point at the form field.
[[noreturn]] void refuse(const std::string& field, const std::string& words) {
  Error e(kRefused, field + ": " + words);
  e.field = field;
  e.words = words;
  throw e;
}

}  // namespace

bool is_settings_field(const std::string& name) { return field_named(name) != nullptr; }

std::string query_of(const Fields& fields) {
  static const char* hex = "0123456789ABCDEF";
  std::string q;
  for (const auto& [k, v] : fields) {
    q += (q.empty() ? "" : "&") + k + "=";
    for (char c : v) {
      // Unsigned, because a byte above 127 in a signed char would give a negative index into hex.
      // A plus sign, 0x2B, gives 2 and 11, so %2B.
      const auto u = static_cast<unsigned char>(c);
      const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                         (u >= '0' && u <= '9') ||
                         std::string_view("-._~:,").find(c) != std::string_view::npos;
      if (plain) {
        q += c;
      } else {
        q += '%';
        q += hex[u >> 4];
        q += hex[u & 15];
      }
    }
  }
  return q;
}

Settings settings_of(const Params& q, const Limits& limits) {
  Fields fields;
  for (const auto& [k, v] : q)
    if (is_settings_field(k)) fields.emplace_back(k, v);
  const Request request = Request::from(spec_of(fields));
  const RequestSpec asked = request.spec();

  // Rebuilt from the parsed request, not from the fields as given, so that different spellings of
  // one map end in one query.
  const Fields canon = fields_of(asked);
  Settings out;
  out.record = request.record();
  out.query = query_of(canon);
  out.further = !asked.further.empty();
  const Grid g = request.grid();
  out.IM = g.IM;
  out.JM = g.JM;
  out.request.emplace(request);

  // A grid of one's own (its columns at fault), not a preset: grid=custom or IM,JM, or without
  // a grid field the fields of one's own grid.
  bool custom = false, grid_given = false;
  // custom only decides which field a refusal on boxes names. A grid field overrides the others
  // wherever it stands: im=72 then grid=72,46 stays custom through the comma, and a later jm is no
  // longer looked at.
  for (const auto& [k, v] : fields) {
    const Field* f = field_named(k);
    if (!f || v.empty()) continue;
    if (f->name == "grid") {
      const Choice* c = choice_named("grid", v);
      custom = v.find(',') != std::string::npos || (c && c->code == 0);
      grid_given = true;
    } else if (!grid_given &&
               (f->name == "im" || f->name == "jm" || f->name == "offset" || f->name == "dlat")) {
      custom = true;
    }
  }
  // Widened before multiplying, so the product is not formed in int.
  const std::size_t boxes = static_cast<std::size_t>(g.IM) * static_cast<std::size_t>(g.JM);
  if (boxes > limits.max_boxes)
    refuse(custom ? "im" : "grid", std::to_string(g.IM) + " x " + std::to_string(g.JM) +
                                       " boxes, more than the " + std::to_string(limits.max_boxes) +
                                       " this server makes");
  // The maps the task list makes (a broken trend two, a series one per step), counted by the
  // library's own plan of the request.
  out.maps = plan_maps(request).info.slots;
  // What makes many maps: a series, or further maps.
  const std::string many = asked.series ? "series" : out.further ? "and" : "grid";
  if (out.maps > limits.max_maps)
    refuse(many, std::to_string(out.maps) + " maps, more than the " +
                     std::to_string(limits.max_maps) + " this server makes for one request");
  // Tested after the map count, which bounds the product. With the default max_work of 12,960,000,
  // a grid of 360 x 180 may have 200 maps, one of 720 x 360 only 50.
  if (out.maps * boxes > limits.max_work)
    refuse(many, std::to_string(out.maps) + " maps of " + std::to_string(boxes) +
                     " boxes, more than the " + std::to_string(limits.max_work) +
                     " boxes this server makes for one request");
  return out;
}

std::string vocabulary_json() {
  auto list = [](const std::vector<std::string_view>& v) {
    std::string s = "[";
    for (std::size_t k = 0; k < v.size(); ++k) s += (k ? "," : "") + json_string(v[k]);
    return s + "]";
  };
  // Indexed by the numeric value of Field::kind, so the order must follow that enumeration and a
  // new kind needs its word here.
  static const char* kKinds[] = {"choice", "integer", "real", "flag", "pair", "maps"};
  std::string b = "{\"fields\":[";
  const std::vector<Field>& fields = request_fields();
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const Field& f = fields[k];
    // The std::string wrapper is needed because two character pointers cannot be added with +.
    b += std::string(k ? "," : "") + "{\"name\":" + json_string(f.name) +
         ",\"aliases\":" + list(f.aliases) +
         ",\"kind\":" + json_string(kKinds[static_cast<int>(f.kind)]) +
         ",\"default\":" + json_string(f.dflt) + ",\"words\":" + json_string(f.words) +
         ",\"choices\":" + json_string(f.choices) + ",\"parts\":" + list(f.parts) + "}";
  }
  b += "],\"choices\":{";
  // Each name serves both as the JSON key and as the argument of choices().
  const char* lists[] = {"stat", "period", "surface", "grid", "projection"};
  for (std::size_t l = 0; l < std::size(lists); ++l) {
    b += std::string(l ? "," : "") + json_string(lists[l]) + ":[";
    const std::vector<Choice>& c = choices(lists[l]);
    for (std::size_t k = 0; k < c.size(); ++k)
      b += std::string(k ? "," : "") + "{\"name\":" + json_string(c[k].name) +
           ",\"aliases\":" + list(c[k].aliases) + ",\"words\":" + json_string(c[k].words) + "}";
    b += "]";
  }
  b += "},\"presets\":[";
  const std::vector<GridPreset>& p = grid_presets();
  for (std::size_t k = 0; k < p.size(); ++k)
    b += std::string(k ? "," : "") + "{\"name\":" + json_string(p[k].name) +
         ",\"im\":" + std::to_string(p[k].im) + ",\"jm\":" + std::to_string(p[k].jm) +
         ",\"dlat\":" + json_number(p[k].dlat) + "}";
  b += "],\"limits\":{\"subboxes\":" + std::to_string(kSubboxes) +
       ",\"max_im\":" + std::to_string(kMaxIm) + ",\"max_jm\":" + std::to_string(kMaxJm) +
       ",\"max_months\":" + std::to_string(kMaxMonths) + "}}\n";
  return b;
}

}  // namespace eqmap::serve
