#pragma once
// The settings of a map as a web form or a URL gives them: named fields in words (statistic,
// period, years, base, percentages, land and ocean, grid) turned into the settings record that
// eqmap reads on standard input, checked with eqmap's own rules and messages.
//
// Every request that asks for the same map gives the same record, byte for byte, whatever the
// order, the spelling of its numbers ("+1990", "01990", "1.0") or the fields it gives that the
// statistic does not use: the record is the key of the map in the cache and of its ETag, and
// the canonical query (the same fields in one order, in one spelling) is its URL.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "eqmap/request.h"

namespace eqmap::serve {

using Params = std::vector<std::pair<std::string, std::string>>;

// A field refused: its name in the form ("year1"; "" for the request as a whole) and the
// message, eqmap's own where eqmap checks the value.
struct BadField : std::runtime_error {
  BadField(std::string field_, const std::string& message)
      : std::runtime_error(message), field(std::move(field_)) {}
  std::string field;
};

// What the settings need to know of the data: the land title's distance (columns 33-36), which
// an rlnd must pass to leave the ocean out.
struct DataFacts {
  int title_distance = 1200;
};

// How much one request may ask for.
struct Limits {
  std::size_t max_boxes = 720 * 361;       // IM·JM of one map
  std::size_t max_maps = 200;              // maps of one request
  std::size_t max_work = 200 * 360 * 180;  // maps × IM·JM of one request
};

struct Settings {
  std::string record;  // the settings record, one line with its line end, then the task lines
                       // of further maps: what eqmap reads
  std::string query;   // the canonical query string of the same map
  int IM = 0, JM = 0;
  std::size_t maps = 0;            // the maps the record makes at most
  bool further = false;            // task lines follow the record
  std::optional<Request> request;  // the record parsed and checked as eqmap does
};

// The fields of a map (the form's names; README.md lists them with their defaults). Map-level
// fields only: the picture's and the download's own (projection, map) are left to the caller.
// Throws BadField.
Settings settings_of(const Params& q, const DataFacts& facts, const Limits& limits);

// The fields settings_of reads, so that a caller can refuse any other.
bool is_settings_field(const std::string& name);

}  // namespace eqmap::serve
