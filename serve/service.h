#pragma once
// What eqmap-serve answers, apart from HTTP itself: the data a directory holds, the map of a
// query made once and kept in the cache, each of its formats, and every refusal with its
// status and message. Handlers take the path and the decoded query and give a Reply; the
// program (apps/eqmap-serve) puts them behind the HTTP server (serve/http.h), the tests and
// the fuzz target call them directly.
//
// No file name or path comes from a request: the inputs are the TS_DATA and SST_DATA of the
// directory given at start, read whole and kept in memory, and taken again when they change
// on disk, once whole and still (serve/datafiles.h); every map is made in memory from them.
// Every answer of a map (its JSON, each download, each picture) is made once and kept in the
// cache, and every request for it is answered with the same bytes, not a copy of them; a
// compressed answer is compressed once, and kept beside it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serve/cache.h"
#include "serve/datafiles.h"
#include "serve/gate.h"
#include "serve/settings.h"

namespace eqmap::serve {

struct ServeOptions {
  std::string data = "demo";  // the directory of TS_DATA and SST_DATA
  Limits limits;
  std::size_t cache_mib = 256;   // the cache of maps and answers
  int workers = 2;               // requests making maps at once
  int queue = 16;                // requests waiting for a worker; beyond: 503
  int threads = 1;               // threads of one map's making (MakeOptions::threads)
  std::size_t max_query = 4096;  // characters of a query string
  std::size_t max_params = 40;   // parameters of a query
  int retry_after = 2;           // seconds, of a 503
  // Seconds the data read before are answered after one of their files was deleted or became
  // unreadable; then the maps are refused with 503 and the reason.
  int stale_after = 300;
  std::function<void(const std::string&)> log;  // a line on the data files, as they change
};

struct Reply {
  int status = 200;
  std::string type = "application/json";
  std::string body;  // made for this request (a refusal, the settings)
  // or the answer as the cache keeps it, the same bytes for every request
  std::shared_ptr<const std::string> shared;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view bytes() const { return shared ? std::string_view(*shared) : body; }
};

class Service {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads the data of options.data. Throws Error (kInputError) naming the file when TS_DATA
  // cannot be read or a file is not whole.
  explicit Service(ServeOptions options);
  ~Service();

  // GET of path with its query (raw, as in the URL; params decoded from it), the request's
  // If-None-Match, and whether it accepts gzip.
  Reply get(const std::string& path, const std::string& raw_query, const Params& params,
            const std::string& if_none_match = {}, bool gzip = false);

  // One look at the data files (the program looks every second): when they changed, stood
  // still since the last look and are whole, they are taken and the cache is dropped; returns
  // true then. What it finds goes to options.log.
  bool refresh(Clock::time_point now = Clock::now());

  const ServeOptions& options() const { return options_; }
  std::size_t cache_bytes() const { return cache_.bytes(); }
  std::size_t cache_entries() const { return cache_.entries(); }
  // The workers' places: the tests hold them to fill the queue.
  Gate& gate() { return gate_; }

 private:
  Reply data_reply(const std::string& if_none_match) const;
  Reply map_reply(const std::string& what, const Params& params, const std::string& inm, bool gzip);

  ServeOptions options_;
  DataFiles files_;
  Cache cache_;
  Gate gate_;
};

// The name of a download of the maps of a canonical query (Settings::query), without its
// extension: the statistic, the period, the years and what else sets the maps apart, such as
// "anomaly-annual-1990-2010-vs-1951-1980".
std::string download_name(const std::string& canonical_query);

// The values of If-None-Match ("a", W/"b", *) one by one.
bool etag_matches(std::string_view if_none_match, std::string_view etag);

}  // namespace eqmap::serve
