#pragma once
// What eqmap-serve answers, apart from HTTP itself: the data a directory holds, the map of a
// query made once and kept in the cache, each of its formats, and every refusal with its
// status and message. Handlers take the path and the decoded query and give a Reply; the
// program (apps/eqmap-serve) puts them behind the HTTP server, the tests and the fuzz target
// call them directly.
//
// No file name or path comes from a request: the inputs are the TS_DATA and SST_DATA of the
// directory given at start, read whole and kept in memory, read again when they change on disk
// (once they have stood still for one look and read the same twice), and every map is made in
// memory from them.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "eqmap/inputs.h"
#include "serve/cache.h"
#include "serve/settings.h"

namespace eqmap::serve {

struct ServeOptions {
  std::string data = "demo";  // the directory of TS_DATA and SST_DATA
  Limits limits;
  std::size_t cache_mib = 256;   // the cache of maps and formats
  int workers = 2;               // requests making maps at once
  int queue = 16;                // requests waiting for a worker; beyond: 503
  int threads = 1;               // threads of one map's making (MakeOptions::threads)
  std::size_t max_query = 4096;  // characters of a query string
  std::size_t max_params = 40;   // parameters of a query
  int retry_after = 2;           // seconds, of a 503
};

struct Reply {
  int status = 200;
  std::string type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// One series file as read: its bytes, its header's facts and its identity on the disk.
struct SeriesFacts {
  bool present = false;
  std::string title;
  int first_year = 0, months = 0, title_distance = 0;
  float bad = 0;
};

class Service {
 public:
  // Reads the data of options.data. A data directory without a readable TS_DATA gives a
  // service that refuses every map with eqmap's message.
  explicit Service(ServeOptions options);
  ~Service();

  // GET of path with its query (raw, as in the URL; params decoded from it) and the request's
  // If-None-Match.
  Reply get(const std::string& path, const std::string& raw_query, const Params& params,
            const std::string& if_none_match = {});

  // Looks at the data files: when they changed and have stood still since the last look, reads
  // them again and drops the cache. Returns true when the data were replaced.
  bool refresh();

  const ServeOptions& options() const { return options_; }
  std::size_t cache_bytes() const { return cache_.bytes(); }

  struct Data;

 private:
  Reply data_reply() const;
  Reply map_reply(const std::string& what, const Params& params, const std::string& inm);
  std::shared_ptr<const Data> data() const;

  ServeOptions options_;
  Cache cache_;
  mutable std::mutex data_mu_;
  std::shared_ptr<const Data> data_;
  std::string pending_stamp_;  // the files' stamp seen changed at the last look

  // The workers: at most options_.workers maps made at once, options_.queue waiting.
  std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  int active_ = 0, waiting_ = 0;
  friend class GateTicket;
};

}  // namespace eqmap::serve
