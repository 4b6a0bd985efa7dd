/*
 * Answers the API's requests: descriptions of the data and the vocabulary, and the maps that a
 * query asks for, as JSON or as a download. Service::get checks the limits, picks the answer by
 * path and turns the failures it knows into error replies. map_reply reads the settings, then goes
 * through up to three layers of one cache: the maps, the body made from them, and its gzip form.
 * Each layer's maker takes a ticket of the gate while it works. The cache keys begin from the
 * data's identity and the settings' record, so requests that come to the same settings share their
 * work.
 */
#include "serve/service.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "eqmap/cf.h"
#include "eqmap/error.h"
#include "eqmap/make.h"
#include "eqmap/maps.h"
#include "eqmap/sinks.h"
#include "eqmap/vocabulary.h"
#include "serve/gzip.h"
#include "serve/hash.h"
#include "serve/json.h"

namespace eqmap::serve {
namespace {

// The zonal means of a map as zonal.txt has them: per row a float running sum over the boxes
// with a value divided by their number; NaN for a row without values.
std::vector<double> zonal_means(const Map& m, const Grid& g, float bad) {
  std::vector<double> zonal;
  for (int j = 1; j <= g.JM; ++j) {
    float rsum = 0;
    long rn = 0;
    for (int i = 0; i < g.IM; ++i) {
      // Rows are counted from 1 and lie one after another, IM boxes each: with IM = 72 the first
      // box of row 2 is value 72.
      const float v = m.values[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(g.IM) +
                               static_cast<std::size_t>(i)];
      // Boxes without a value hold exactly `bad`; they count neither in the sum nor in the
      // divisor.
      if (v == bad) continue;
      rsum += v;
      ++rn;
    }
    // The division is done in float and only its result widened, so map_json can cast it back
    // without loss. The NaN of an empty row becomes null in the JSON.
    zonal.push_back(rn ? static_cast<double>(rsum / static_cast<float>(rn)) : std::nan(""));
  }
  return zonal;
}

// What eqmap writes on standard error for a refusal: its message, then its detail (a refusal of
// polar rows that do not fit has the detail alone).
std::string message_of(const Error& e) {
  if (e.detail.empty()) return e.message;
  return e.message.empty() ? e.detail : e.message + "\n" + e.detail;
}

// The library's word for memory run out (eqmap/error.h): not the request's fault, which may
// be made later (503, as std::bad_alloc is answered).
bool memory_run_out(const Error& e) { return e.message == "WORK STORAGE CANNOT BE CREATED"; }

// The status goes into the body as well as the reply. `field` names the parameter at fault, or is
// empty when there is none; `words`, when empty, repeats the message, so the key is present in
// each error body.
Reply error_reply(int status, const std::string& field, const std::string& message,
                  const std::string& words = {}) {
  Reply r;
  r.status = status;
  r.body = "{\"status\":" + std::to_string(status) + ",\"field\":" + json_string(field) +
           ",\"error\":" + json_string(message) +
           ",\"words\":" + json_string(words.empty() ? message : words) + "}\n";
  return r;
}

// The first value that is not empty wins: "map=&map=2" gives 2, and given_twice counts that as one
// value too. An empty parameter therefore gets the default, as one left out does.
std::string param(const Params& q, const std::string& name, const std::string& dflt) {
  for (const auto& [k, v] : q)
    if (k == name && !v.empty()) return v;
  return dflt;
}

// The picture's own fields given more than once (an empty one counts as not given, as in the
// settings, whose fields each refuse a second value too): the field, or "".
std::string given_twice(const Params& q) {
  for (const char* name : {"projection", "map"}) {
    int n = 0;
    for (const auto& [k, v] : q) n += k == name && !v.empty();
    if (n > 1) return name;
  }
  return "";
}

// The map variable of one map alone: what it is in words, and its unit.
struct Words {
  // Both stay empty when the map's variable has no such attribute.
  std::string long_name, units;
};
// Cuts the set's description down to map k before the CF dataset is built, so the only variable
// tied to a map is that map's own. k must be an index of both titles and infos.
Words words_of(const MapSet& set, std::size_t k) {
  MapSetInfo one = info_of(set);
  one.titles = {one.titles[k]};
  one.infos = {one.infos[k]};
  const CfDataset ds = cf_dataset(one, CfText{});
  Words w;
  for (const CfVariable& v : ds.variables) {
    // Variables tied to no map are skipped, or their long_name and units could overwrite those of
    // the map.
    if (v.maps.empty()) continue;
    for (const CfAttribute& a : v.attributes) {
      if (a.name == "long_name") w.long_name = std::get<std::string>(a.value);
      if (a.name == "units") w.units = std::get<std::string>(a.value);
    }
  }
  return w;
}

// Takes the latitudes from the CF dataset's "lat" variable instead of working them out from the
// grid here; empty if there is no such variable.
std::vector<double> lat_centres(const MapSet& set) {
  MapSetInfo one = info_of(set);
  const CfDataset ds = cf_dataset(one, CfText{});
  for (const CfVariable& v : ds.variables)
    if (v.name == "lat") return v.values;
  return {};
}

// The JSON answer of /api/map.
std::string map_json(const MapSet& set, const Settings& s) {
  // Builds the text by hand: each string goes through json_string and each real through
  // json_number, which keeps quotes, control characters and NaN from breaking the JSON. A comma is
  // written before each element but the first.
  const std::vector<double> lats = lat_centres(set);
  std::string b = "{\"settings\":" + json_string(s.record) + ",\"query\":" + json_string(s.query) +
                  ",\"grid\":{\"im\":" + std::to_string(set.grid.IM) +
                  ",\"jm\":" + std::to_string(set.grid.JM) +
                  ",\"offset\":" + json_number(set.grid.offset) +
                  ",\"dlat\":" + json_number(set.grid.dlat) +
                  ",\"polar\":" + (set.grid.polar ? "true" : "false") + "},\"lat\":[";
  for (std::size_t j = 0; j < lats.size(); ++j) b += (j ? "," : "") + json_number(lats[j]);
  b += "],\"maps\":[";
  for (std::size_t k = 0; k < set.maps.size(); ++k) {
    const Map& m = set.maps[k];
    // A map without a single value has a count of 0; its min, max and mean are then null, while
    // its cover is still written as a number. The mean, cover and zonal means are cast to float so
    // that they print in float's shortest form: 0.1f printed as a double would read
    // 0.10000000149011612.
    const MapSummary st = map_summary(set, k);
    const std::vector<double> zonal = zonal_means(m, set.grid, set.bad);
    const Words w = words_of(set, k);
    // The trailing blanks are dropped from a copy, since the set is shared through the cache and
    // must stay as it was made.
    std::string title = m.title;
    while (!title.empty() && title.back() == ' ') title.pop_back();
    b += std::string(k ? "," : "") + "{\"title\":" + json_string(title) +
         ",\"name\":" + json_string(w.long_name) + ",\"units\":" + json_string(w.units) +
         ",\"boxes\":" + std::to_string(st.count) +
         ",\"min\":" + (st.count ? json_number(st.min) : "null") +
         ",\"max\":" + (st.count ? json_number(st.max) : "null") +
         ",\"mean\":" + (st.count ? json_number(static_cast<float>(st.mean)) : "null") +
         ",\"cover\":" + json_number(static_cast<float>(st.cover)) + ",\"zonal\":[";
    for (std::size_t j = 0; j < zonal.size(); ++j)
      b += (j ? "," : "") + json_number(static_cast<float>(zonal[j]));
    b += "]}";
  }
  b += "],\"report\":[";
  for (std::size_t k = 0; k < set.report.size(); ++k)
    b += (k ? "," : "") + json_string(set.report[k]);
  // eqmap's warnings, after the warning box of its report in words.
  b += "],\"warnings\":[";
  // The grid's warning, when there is one, comes first in the list, so the first of the set's own
  // warnings needs a comma only in that case.
  const std::string grid = s.request->grid_warning();
  if (!grid.empty()) b += json_string(grid);
  for (std::size_t k = 0; k < set.warnings.size(); ++k)
    b += (k || !grid.empty() ? "," : "") + json_string(set.warnings[k]);
  return b + "]}\n";
}

// The bytes of a download of the maps.
std::string download_of(const std::string& what, const MapSet& set, Projection proj,
                        std::size_t index) {
  // Each format has a sink that collects its output in memory. A name that matches none of the
  // tests ends as zonal.txt, so a new format needs a branch here as well as an entry in
  // Service::get's list.
  if (what == "netcdf") {
    // What `eqmap-view --settings settings.txt --netcdf map.nc out_data` writes.
    NetcdfOptions no;
    no.text.source =
        std::string("eqmap ") + EQMAP_VERSION + " map file out_data, settings settings.txt";
    no.text.map_file = "out_data";
    no.command = "eqmap-view --settings settings.txt --netcdf map.nc out_data";
    NetcdfSink sink(in_memory, no);
    write_maps(set, sink);
    return sink.bytes();
  }
  if (what == "csv") {
    CsvSink sink(in_memory);
    write_maps(set, sink);
    return sink.bytes();
  }
  if (what == "png") {
    PngOptions po;
    po.projection = proj;
    // The colour ranges are worked out from the whole set, although only one map is drawn.
    po.ranges = colour_ranges(set);
    PngSink sink(in_memory, po);
    // Only the map asked for is written; the sink is then asked for it by its index in the set,
    // not by its place in this list of one.
    const std::size_t only[] = {index};
    write_maps(set, sink, only);
    return sink.bytes(index);
  }
  // One run of this sink yields all three texts, of which one is returned.
  OutDataSink sink(in_memory);
  write_maps(set, sink);
  return what == "out_data"   ? sink.out_data()
         : what == "grid.txt" ? sink.grid_txt()
                              : sink.zonal_txt();
}

// Reports through n what the value costs the cache: its length and 256 bytes for what surrounds
// it. The length is read before the move, after which s can no longer be relied on.
Cache::Value string_value(std::string s, std::size_t& n) {
  n = s.size() + 256;
  return std::make_shared<const std::string>(std::move(s));
}

// Tells two cases apart: an answer larger than the cache's whole room gets 507 and no Retry-After,
// as waiting would not help, while one that found the room taken gets 503 with the time to wait.
Reply full_reply(const Cache::Full& f, const ServeOptions& o) {
  // Rounded up to whole MiB, so one byte more than 3 MiB is reported as 4.
  const std::string mib = std::to_string((f.bytes + (1u << 20) - 1) >> 20);
  if (f.too_large)
    return error_reply(507, "",
                       "the answer takes " + mib + " MiB, more than the " +
                           std::to_string(o.cache_mib) +
                           " MiB this server keeps for its answers (--cache-mib); ask for fewer "
                           "or smaller maps");
  Reply r = error_reply(503, "",
                        "the answers being sent fill this server's memory for answers; try again");
  r.headers.emplace_back("Retry-After", std::to_string(o.retry_after));
  return r;
}

}  // namespace

// Makes a file name out of the settings' query, which it splits without decoding.
// "stat=anomaly&year1=1990&year2=2010" gives "anomaly-1990-2010-vs-1951-1980". The result is put
// between quotes in a Content-Disposition header, where a quote or a line break would end the
// value early; hence the replacement of characters at the end.
std::string download_name(const std::string& query) {
  Params q;
  // The last piece sets `at` to one past the size, which ends the loop; an empty query passes once
  // and adds nothing.
  for (std::size_t at = 0; at <= query.size();) {
    std::size_t amp = query.find('&', at);
    if (amp == std::string::npos) amp = query.size();
    const std::string kv = query.substr(at, amp - at);
    const std::size_t eq = kv.find('=');
    if (!kv.empty())
      q.emplace_back(kv.substr(0, eq), eq == std::string::npos ? "" : kv.substr(eq + 1));
    at = amp + 1;
  }
  auto get = [&](const std::string& k) { return param(q, k, ""); };
  const std::string stat = get("stat");
  std::string n = stat.empty() ? "maps" : stat;
  if (!get("series").empty()) n += "-series-every-" + get("series");
  const std::string period = get("period");
  if (period == "custom") n += "-" + get("start") + "-" + get("length") + "-months";
  else if (!period.empty()) n += "-" + period;
  n += "-" + get("year1") + "-" + get("year2");
  if (stat == "anomaly") {
    // The base years as eqmap reads them: a first year up to 1599 is 1951, a last year of 0
    // or before the first is 1980.
    const std::string b1 = get("base1"), b2 = get("base2");
    // atol gives 0 for an empty field, so a base year left out falls under the defaults below.
    const long y1 = std::atol(b1.c_str()), y2 = std::atol(b2.c_str());
    const long f = y1 < 1600 ? 1951 : y1;
    const long l = y2 == 0 || y2 < f ? 1980 : y2;
    n += "-vs-" + std::to_string(f) + "-" + std::to_string(l);
    if (!get("base_month").empty()) n += "-from-month-" + get("base_month");
  }
  if (stat == "broken") n += "-break-" + get("break_year");
  const std::string surface = get("surface");
  if (surface == "land" || surface == "ocean") n += "-" + surface;
  // Where a field occurs again for a further map, only its first value that is not empty shapes
  // the name; the further maps are merely counted.
  std::size_t further = 0;
  for (const auto& [k, v] : q) further += k == "and";
  if (further) n += "-and-" + std::to_string(further) + "-more";
  // Only letters, digits, '-' and '.' in a file name.
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  return n;
}

// Looks for etag in the list of an If-None-Match header. The W/ of a listed tag is dropped, so a
// weak tag matches the strong one made here. With etag "b", the header W/"a", "b" first yields
// "a", then skips the comma and the blank and matches "b".
bool etag_matches(std::string_view inm, std::string_view etag) {
  while (!inm.empty()) {
    while (!inm.empty() && (inm.front() == ' ' || inm.front() == '\t' || inm.front() == ','))
      inm.remove_prefix(1);
    if (inm.empty()) break;
    if (inm.front() == '*') return true;
    if (inm.rfind("W/", 0) == 0) inm.remove_prefix(2);
    std::size_t end = inm.find(',');
    // A quoted tag ends at its closing quote, not at a comma, which may be part of the tag.
    // Without a closing quote find gives npos, and npos + 1 wraps to 0.
    if (!inm.empty() && inm.front() == '"') end = inm.find('"', 1) + 1;
    // An end of 0 takes all that is left; otherwise nothing would be removed for an unclosed quote
    // and the loop would not end.
    if (end == 0 || end > inm.size()) end = inm.size();
    std::string_view one = inm.substr(0, end);
    while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
    if (one == etag) return true;
    inm.remove_prefix(end);
  }
  return false;
}

// The other members are built from options_, not from the parameter, which has been moved from;
// options_ must therefore stay declared before them in the class. The shift by 20 turns MiB into
// bytes.
Service::Service(ServeOptions options)
    : options_(std::move(options)),
      files_(options_.data),
      cache_(options_.cache_mib << 20),
      gate_(options_.workers, options_.queue) {}

Service::~Service() = default;

// Returns whether the data changed. Entries made under an earlier identity would not be found by
// keys with a new one, so clearing gives their room back; a reply that already shares a body keeps
// it alive by its own pointer.
bool Service::refresh(Clock::time_point now) {
  if (!files_.look(now, options_.log)) return false;
  cache_.clear();
  return true;
}

// `params` must be the decoded form of `raw_query`: the length is checked on the one, the count
// and the contents on the other. Busy workers, a full cache and memory run out become 503 with
// Retry-After, except an answer too large for the cache (507). An Error that map_reply has not
// answered itself becomes 500, and an exception of another type passes to the caller.
Reply Service::get(const std::string& path, const std::string& raw_query, const Params& params,
                   const std::string& if_none_match, bool gzip) {
  try {
    // The limits come before the path is looked at, so they hold for unknown pages too.
    if (raw_query.size() > options_.max_query)
      return error_reply(
          414, "",
          "the query string is longer than " + std::to_string(options_.max_query) + " characters");
    if (params.size() > options_.max_params)
      return error_reply(400, "",
                         "the query has " + std::to_string(params.size()) +
                             " parameters, more than " + std::to_string(options_.max_params));
    if (path == "/api/data") return data_reply(if_none_match);
    if (path == "/api/vocabulary") {
      Reply r;
      r.body = vocabulary_json();
      return r;
    }
    // The name without "/api/" is what map_reply receives; it selects the format and is also part
    // of the cache key and of the ETag.
    static const char* kFormats[] = {"map",      "netcdf",   "csv",       "png",
                                     "out_data", "grid.txt", "zonal.txt", "settings"};
    for (const char* f : kFormats)
      if (path == std::string("/api/") + f) return map_reply(f, params, if_none_match, gzip);
    // A path longer than 100 characters is left out of the message, which keeps the reply short.
    return error_reply(404, "", "no such page: " + std::string(path.size() > 100 ? "" : path));
  } catch (const Gate::Busy&) {
    Reply r = error_reply(503, "", "every worker is busy and the queue is full; try again");
    r.headers.emplace_back("Retry-After", std::to_string(options_.retry_after));
    return r;
  } catch (const Cache::Full& f) {
    return full_reply(f, options_);
  } catch (const std::bad_alloc&) {
    Reply r = error_reply(503, "", "out of memory; try again");
    r.headers.emplace_back("Retry-After", std::to_string(options_.retry_after));
    return r;
  } catch (const Error& e) {
    return error_reply(500, "", message_of(e));
  }
}

// The description of the data and of this server's limits, under an ETag of its bytes: the
// data's identity alone would stay the same for a server started again with other limits.
Reply Service::data_reply(const std::string& inm) const {
  // One snapshot serves the whole reply, so the series and the identity belong to the same data
  // even if refresh() runs meanwhile.
  const auto d = files_.current();
  auto series = [](const SeriesFacts& f) {
    if (!f.present) return std::string("null");
    // Only whole years count: 1728 months from 1880 are 144 years and end in 2023, and two months
    // more would not change that.
    const int last = f.first_year + f.months / 12 - 1;
    return "{\"title\":" + json_string(f.title) +
           ",\"first_year\":" + std::to_string(f.first_year) +
           ",\"last_year\":" + std::to_string(last) + ",\"months\":" + std::to_string(f.months) +
           ",\"distance\":" + std::to_string(f.title_distance) + "}";
  };
  const Limits& l = options_.limits;
  Reply r;
  r.body = "{\"land\":" + series(d->land) + ",\"ocean\":" + series(d->ocean) +
           ",\"identity\":" + json_string(d->identity) +
           ",\"limits\":{\"max_boxes\":" + std::to_string(l.max_boxes) +
           ",\"max_maps\":" + std::to_string(l.max_maps) +
           ",\"max_work\":" + std::to_string(l.max_work) + "}}\n";
  const std::string etag = "\"" + hex(fnv1a("data\n" + r.body)) + "\"";
  r.headers.emplace_back("ETag", etag);
  // The body has to be built even for a 304, because the tag is a hash of it; it is then dropped,
  // since a 304 carries none.
  if (!inm.empty() && etag_matches(inm, etag)) {
    r.status = 304;
    r.body.clear();
  }
  return r;
}

// The checks run from cheap to costly: names of parameters, settings, projection, age of the data,
// and only then the maps. The map number and the one-map rule of the listings come after the maps,
// as they need to know how many there are.
Reply Service::map_reply(const std::string& what, const Params& params, const std::string& inm,
                         bool gzip) {
  // An unknown name is refused rather than ignored, so a misspelt field cannot quietly give other
  // maps than those meant. At most 40 characters of it are repeated in the message.
  for (const auto& [k, v] : params)
    if (!is_settings_field(k) && k != "projection" && k != "map")
      return error_reply(400, k.size() > 40 ? "" : k,
                         "unknown parameter '" + k.substr(0, 40) + "'");
  // Held to the end of the call: the identity in the key and the inputs given to make_maps must
  // come from the same snapshot, or maps of one state of the data would be kept under the name of
  // another.
  const auto d = files_.current();
  Settings s;
  try {
    s = settings_of(params, options_.limits);
  } catch (const Error& e) {
    // Thrown again as bad_alloc so that get() answers 503 instead of blaming the request with a
    // 400.
    if (memory_run_out(e)) throw std::bad_alloc();
    return error_reply(400, e.field, message_of(e), e.words);
  }
  if (const std::string twice = given_twice(params); !twice.empty()) {
    const std::string words = std::string(twice == "map" ? "the map's number" : "the projection") +
                              " is given more than once";
    return error_reply(400, twice, twice + ": " + words, words);
  }
  Projection proj = Projection::kPlateCarree;
  std::string projection;  // its name in the vocabulary: every spelling one variant
  try {
    proj = projection_of(param(params, "projection", "plate-carree"));
    // The enum's value is used as an index, so the vocabulary's projections must stand in the
    // order of the Projection enum.
    projection = std::string(choices("projection")[static_cast<std::size_t>(proj)].name);
  } catch (const Error& e) {
    return error_reply(400, e.field, e.message, e.words);
  }
  const std::string name = download_name(s.query);
  // The record needs only the settings, so it is answered before the age of the data is checked
  // and without a ticket.
  if (what == "settings") {
    Reply r;
    r.type = "text/plain; charset=utf-8";
    r.body = s.record;
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + ".txt\"");
    return r;
  }
  if (const std::string why =
          files_.stale(Clock::now(), std::chrono::seconds(options_.stale_after));
      !why.empty()) {
    Reply r = error_reply(503, "",
                          why + "; the data read before are no longer answered after " +
                              std::to_string(options_.stale_after) + " seconds");
    r.headers.emplace_back("Retry-After", std::to_string(options_.retry_after));
    return r;
  }
  // Whatever the maps depend on must be in this key: two requests with equal keys are given the
  // same maps.
  const std::string key = d->identity + "\n" + s.record;
  std::shared_ptr<const MapSet> set;
  try {
    // The ticket is taken inside the maker, not around the call to the cache, so it is held only
    // while maps are being made. The "maps\n" in front keeps this entry apart from the bodies,
    // whose keys start with the name of a format.
    set = std::static_pointer_cast<const MapSet>(cache_.get("maps\n" + key, [&](std::size_t& n) {
      Gate::Ticket t(gate_);
      MakeOptions mo;
      mo.threads = options_.threads;
      auto m = std::make_shared<MapSet>(make_maps(*d->inputs, *s.request, mo));
      // The cost told to the cache is 1024 bytes, and for each map 256 more and 4 for each element
      // of values and subbox: one map of 3312 values with an empty subbox counts 1024 + 13248 +
      // 256 = 14528.
      n = 1024;
      for (const Map& x : m->maps) n += 4 * (x.values.size() + x.subbox.size()) + 256;
      return m;
    }));
  } catch (const Error& e) {
    if (memory_run_out(e)) throw std::bad_alloc();
    // The request's fault: a refusal of what it asks for (the field it names), or of the data.
    const bool theirs = !e.field.empty() || e.status == kRefused || e.status == kRegridStop;
    return error_reply(theirs ? 400 : 500, e.field, message_of(e), e.words);
  }

  // The listings are of one map: eqmap writes them only for a run of one map.
  if ((what == "grid.txt" || what == "zonal.txt") && set->maps.size() != 1)
    return error_reply(400,
                       s.further                             ? "and"
                       : param(params, "series", "").empty() ? ""
                                                             : "series",
                       what + " lists one map; these settings make " +
                           std::to_string(set->maps.size()) +
                           " maps: their values are in the CSV and in out_data");
  // Counted from 0, while the parameter counts from 1: "map=2" gives index 1.
  std::size_t index = 0;
  if (what == "png") {
    const std::string ms = param(params, "map", "1");
    std::size_t k = 0;
    // At most six digits and nothing else, so stoul below can neither overflow nor throw; get()
    // does not catch what it would throw.
    bool ok = !ms.empty() && ms.size() < 7;
    for (char c : ms) ok = ok && c >= '0' && c <= '9';
    if (ok) k = std::stoul(ms);
    if (!ok || k < 1 || k > set->maps.size())
      return error_reply(
          400, "map",
          "map: '" + ms.substr(0, 40) + "' is not a map 1 to " + std::to_string(set->maps.size()));
    index = k - 1;
  }
  // The JSON of a set without maps is still sent, with an empty list beside its report and
  // warnings; a download would have nothing to hold.
  if (what != "map" && set->maps.empty()) return error_reply(404, "", "the settings make no map");

  // Text is sent compressed to a client that takes gzip; the compressed bytes are a variant of
  // their own, with an ETag of their own.
  const bool text = what == "map" || what == "csv" || what == "grid.txt" || what == "zonal.txt";
  const bool zipped = text && gzip;
  // Only a picture depends on more than the format and the settings, for instance "plate-carree 0"
  // for the first map.
  const std::string variant = what == "png" ? projection + " " + std::to_string(index) : "";
  // The tag is a hash of the key, not of the bytes, so a 304 can be sent before any body is made.
  // This holds only while the format, variant and key together determine the bytes.
  const std::string hash = hex(fnv1a(what + "\n" + variant + "\n" + key));
  const std::string etag = "\"" + hash + (zipped ? "-gzip" : "") + "\"";
  Reply r;
  r.headers.emplace_back("ETag", etag);
  // Set for the plain form as well, and before the 304 below, so a cache between server and client
  // keeps the two forms apart in each case.
  if (text) r.headers.emplace_back("Vary", "Accept-Encoding");
  if (!inm.empty() && etag_matches(inm, etag)) {
    r.status = 304;
    return r;
  }

  // The answer: made once from the maps, and kept.
  const std::string body_key = what + "\n" + variant + "\n" + key;
  // The ticket for the maps has been given back by now and the gzip maker takes its own later, so
  // a request does not wait for one ticket while it holds another.
  auto make_body = [&](std::size_t& n) {
    Gate::Ticket t(gate_);
    return string_value(what == "map" ? map_json(*set, s) : download_of(what, *set, proj, index),
                        n);
  };
  auto bytes = std::static_pointer_cast<const std::string>(cache_.get(body_key, make_body));
  if (zipped) {
    // The maker reads the plain body through `bytes`, which is replaced only after the cache has
    // returned. The plain body is thus asked of the cache first, and serves clients without gzip
    // too.
    bytes = std::static_pointer_cast<const std::string>(
        cache_.get("gzip\n" + body_key, [&](std::size_t& n) {
          Gate::Ticket t(gate_);
          return string_value(serve::gzip(*bytes), n);
        }));
    r.headers.emplace_back("Content-Encoding", "gzip");
  }
  // The reply shares the bytes with the cache and keeps them alive while they are sent, even if
  // refresh() clears the cache.
  r.shared = std::move(bytes);
  if (what == "map") return r;
  if (what == "netcdf") {
    r.type = "application/x-netcdf";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + ".nc\"");
  } else if (what == "csv") {
    r.type = "text/csv";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + ".csv\"");
  } else if (what == "png") {
    r.type = "image/png";
    // The map's number, counted from 1 again, is added only when there are several: index 1 of
    // three maps gives "-map-2". The picture is sent inline so that a browser shows it, where the
    // other downloads are saved.
    const std::string map = set->maps.size() > 1 ? "-map-" + std::to_string(index + 1) : "";
    r.headers.emplace_back("Content-Disposition",
                           "inline; filename=\"" + name + "-" + projection + map + ".png\"");
  } else if (what == "out_data") {
    r.type = "application/octet-stream";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + ".out_data\"");
  } else {
    // Here `what` is grid.txt or zonal.txt and brings its own extension into the file name.
    r.type = "text/plain; charset=utf-8";
    r.headers.emplace_back("Content-Disposition",
                           "attachment; filename=\"" + name + "-" + what + "\"");
  }
  return r;
}

}  // namespace eqmap::serve
