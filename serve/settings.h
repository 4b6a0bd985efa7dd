#pragma once
// The settings of a map as a web form or a URL gives them: the named fields of the request
// vocabulary (eqmap/vocabulary.h: the statistic, the period, the years, the base, the percentages,
// the surface, the grid, further maps), made into a request by the library and checked whole before
// any map is made, against this server's limits too.
//
// Every request that asks for the same map gives the same record, byte for byte, whatever the
// order, the spelling of its numbers ("+1990", "01990", "1.0", "1e-50"), the names of its
// choices ("jja", "JJA", "jun-aug") or the fields it gives that the statistic does not use: the
// record is the key of the map in the cache and of its ETag, and the canonical query (the same
// fields in one order, in one spelling) is its URL.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eqmap/limits.h"
#include "eqmap/request.h"

namespace eqmap::serve {

using Params = std::vector<std::pair<std::string, std::string>>;

// How much one request may ask for.
struct Limits {
  std::size_t max_boxes = std::size_t{kMaxIm} * kMaxJm;  // IM·JM of one map
  std::size_t max_maps = 200;                            // maps of one request
  std::size_t max_work = 200 * 360 * 180;                // maps × IM·JM of one request
};

struct Settings {
  std::string record;  // the settings record, one line with its line end, then the task lines
                       // of further maps: what eqmap reads
  std::string query;   // the canonical query string of the same map
  int IM = 0, JM = 0;
  std::size_t maps = 0;            // the maps the record makes at most
  bool further = false;            // task lines follow the record
  std::optional<Request> request;  // the request, checked
};

// The request of a query's map fields (the picture's and the download's own, projection and
// map, are the caller's). Throws eqmap::Error with the field at fault (Error::field), eqmap's
// message where eqmap checks the value and the fault in words (Error::words); the limits'
// refusals name what makes the maps many (grid, im, series, and).
Settings settings_of(const Params& q, const Limits& limits);

// The fields settings_of reads, by their names or aliases, so that a caller can refuse any other.
bool is_settings_field(const std::string& name);

// The vocabulary of a request (eqmap/vocabulary.h) as JSON, for the page's form: {"fields":
// [{"name", "aliases", "kind", "default", "words", "choices", "parts"}, ...], "choices": {"stat":
// [{"name", "aliases", "words"}, ...], "period", "surface", "grid", "projection"}, "presets":
// [{"name", "im", "jm", "dlat"}, ...], "limits": {"subboxes", "max_im", "max_jm", "max_months"}}.
std::string vocabulary_json();

// The query string of fields, each value percent-encoded where a query needs it.
std::string query_of(const Fields& fields);

}  // namespace eqmap::serve
