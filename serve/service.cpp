#include "serve/service.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "eqmap/cf.h"
#include "eqmap/error.h"
#include "eqmap/make.h"
#include "eqmap/maps.h"
#include "eqmap/sinks.h"
#include "serve/json.h"

namespace eqmap::serve {

struct Service::Data {
  std::optional<Inputs> inputs;
  SeriesFacts land, ocean;
  std::string stamp;     // the files' sizes, times and inodes when read
  std::string identity;  // a hash of their bytes
};

namespace {

std::uint64_t fnv1a(std::string_view s, std::uint64_t h = 14695981039346656037ull) {
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex(std::uint64_t v) {
  static const char* d = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = d[v & 15];
  return s;
}

std::string stamp_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// A series file whole. Only a regular file is read: a device or a pipe named TS_DATA (/dev/zero)
// would be read for ever.
std::optional<std::string> read_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::string s(std::istreambuf_iterator<char>(f), {});
  if (f.bad()) return std::nullopt;
  return s;
}

std::int32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return static_cast<std::int32_t>(v);
}

// The header record of a series file: eight integers, then the 80-character title.
SeriesFacts facts_of(const std::string& b) {
  SeriesFacts f;
  f.present = true;
  if (b.size() < 4 + 32 + 80 || le32(b, 0) < 32 + 80) return f;
  f.months = le32(b, 4 + 12);
  f.first_year = le32(b, 4 + 20);
  f.bad = static_cast<float>(le32(b, 4 + 24));
  f.title = b.substr(4 + 32, 80);
  while (!f.title.empty() && f.title.back() == ' ') f.title.pop_back();
  const std::string cols = b.substr(4 + 32 + 32, 4);
  f.title_distance = std::atoi(cols.c_str());
  return f;
}

struct Busy {};

// The zonal means of a map as zonal.txt has them: per row a float running sum over the boxes
// with a value divided by their number; NaN for a row without values.
std::vector<double> zonal_means(const Map& m, const Grid& g, float bad) {
  std::vector<double> zonal;
  for (int j = 1; j <= g.JM; ++j) {
    float rsum = 0;
    long rn = 0;
    for (int i = 0; i < g.IM; ++i) {
      const float v = m.values[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(g.IM) +
                               static_cast<std::size_t>(i)];
      if (v == bad) continue;
      rsum += v;
      ++rn;
    }
    zonal.push_back(rn ? static_cast<double>(rsum / static_cast<float>(rn)) : std::nan(""));
  }
  return zonal;
}

// The field an eqmap message of the task list is about.
std::string field_of_message(const std::string& m) {
  if (m.rfind("YEAR1", 0) == 0) return "year1";
  if (m.rfind("YEAR2", 0) == 0) return "year2";
  if (m.rfind("NO SUCH PERIOD", 0) == 0 || m.rfind("PERIOD LONGER", 0) == 0 ||
      m.rfind("wrong task/type", 0) == 0)
    return "period";
  if (m.rfind("BASE START MONTH", 0) == 0) return "basemonth";
  if (m.find("RLAND") != std::string::npos) return "radius";
  return "";
}

Reply error_reply(int status, const std::string& field, const std::string& message) {
  Reply r;
  r.status = status;
  r.body = "{\"status\":" + std::to_string(status) + ",\"field\":" + json_string(field) +
           ",\"error\":" + json_string(message) + "}\n";
  return r;
}

std::string param(const Params& q, const std::string& name, const std::string& dflt) {
  for (const auto& [k, v] : q)
    if (k == name && !v.empty()) return v;
  return dflt;
}

// The map variable of one map alone: what it is in words, and its unit.
struct Words {
  std::string long_name, units;
};
Words words_of(const MapSet& set, std::size_t k) {
  MapSetInfo one = info_of(set);
  one.titles = {one.titles[k]};
  one.infos = {one.infos[k]};
  const CfDataset ds = cf_dataset(one, CfText{});
  Words w;
  for (const CfVariable& v : ds.variables) {
    if (v.maps.empty()) continue;
    for (const CfAttribute& a : v.attributes) {
      if (a.name == "long_name") w.long_name = std::get<std::string>(a.value);
      if (a.name == "units") w.units = std::get<std::string>(a.value);
    }
  }
  return w;
}

std::vector<double> lat_centres(const MapSet& set) {
  MapSetInfo one = info_of(set);
  const CfDataset ds = cf_dataset(one, CfText{});
  for (const CfVariable& v : ds.variables)
    if (v.name == "lat") return v.values;
  return {};
}

}  // namespace

// A place among the workers for the calling request, given back when it ends; a request that
// finds the workers busy and the queue full is refused (Busy).
class GateTicket {
 public:
  explicit GateTicket(Service& s) : s_(s) {
    std::unique_lock lock(s_.gate_mu_);
    if (s_.active_ >= s_.options_.workers) {
      if (s_.waiting_ >= s_.options_.queue) throw Busy{};
      ++s_.waiting_;
      s_.gate_cv_.wait(lock, [&] { return s_.active_ < s_.options_.workers; });
      --s_.waiting_;
    }
    ++s_.active_;
  }
  ~GateTicket() {
    {
      std::lock_guard lock(s_.gate_mu_);
      --s_.active_;
    }
    s_.gate_cv_.notify_one();
  }
  GateTicket(const GateTicket&) = delete;
  GateTicket& operator=(const GateTicket&) = delete;

 private:
  Service& s_;
};

namespace {

std::shared_ptr<const Service::Data> load(const std::string& dir) {
  const std::string lp = dir + "/TS_DATA", op = dir + "/SST_DATA";
  const std::string before = stamp_of(lp) + "|" + stamp_of(op);
  std::optional<std::string> land = read_file(lp);
  if (!land)
    throw Error(kInputError, "TS_DATA: cannot open the file in " + dir + ": " +
                                 (errno == EINVAL ? "not a regular file" : std::strerror(errno)));
  std::optional<std::string> ocean = read_file(op);
  if (stamp_of(lp) + "|" + stamp_of(op) != before) return nullptr;  // written as it was read
  auto d = std::make_shared<Service::Data>();
  d->stamp = before;
  d->land = facts_of(*land);
  if (ocean) d->ocean = facts_of(*ocean);
  d->identity = hex(fnv1a(ocean ? *ocean : std::string("-"), fnv1a(*land)));
  d->inputs.emplace(Inputs::from_bytes(std::move(*land), std::move(ocean)));
  return d;
}

}  // namespace

Service::Service(ServeOptions options)
    : options_(std::move(options)), cache_(options_.cache_mib << 20) {
  for (int tries = 0; !data_ && tries < 5; ++tries) data_ = load(options_.data);
  if (!data_) throw Error(kInputError, options_.data + ": the data files change as they are read");
}

Service::~Service() = default;

std::shared_ptr<const Service::Data> Service::data() const {
  std::lock_guard lock(data_mu_);
  return data_;
}

bool Service::refresh() {
  const std::string now =
      stamp_of(options_.data + "/TS_DATA") + "|" + stamp_of(options_.data + "/SST_DATA");
  if (now == data()->stamp) {
    pending_stamp_.clear();
    return false;
  }
  if (now != pending_stamp_) {  // changed since the last look: wait until it stands still
    pending_stamp_ = now;
    return false;
  }
  std::shared_ptr<const Data> d;
  try {
    d = load(options_.data);
  } catch (const Error&) {
    return false;  // gone or unreadable: the data read before are served on
  }
  if (!d || d->stamp != now) return false;
  {
    std::lock_guard lock(data_mu_);
    data_ = d;
  }
  pending_stamp_.clear();
  cache_.clear();
  return true;
}

Reply Service::get(const std::string& path, const std::string& raw_query, const Params& params,
                   const std::string& if_none_match) {
  try {
    if (raw_query.size() > options_.max_query)
      return error_reply(
          414, "",
          "the query string is longer than " + std::to_string(options_.max_query) + " characters");
    if (params.size() > options_.max_params)
      return error_reply(400, "",
                         "the query has " + std::to_string(params.size()) +
                             " parameters, more than " + std::to_string(options_.max_params));
    if (path == "/api/data") return data_reply();
    static const char* kFormats[] = {"map",      "netcdf",   "csv",       "png",
                                     "out_data", "grid.txt", "zonal.txt", "settings"};
    for (const char* f : kFormats)
      if (path == std::string("/api/") + f) return map_reply(f, params, if_none_match);
    return error_reply(404, "", "no such page: " + std::string(path.size() > 100 ? "" : path));
  } catch (const Busy&) {
    Reply r = error_reply(503, "", "every worker is busy and the queue is full; try again");
    r.headers.emplace_back("Retry-After", std::to_string(options_.retry_after));
    return r;
  } catch (const std::bad_alloc&) {
    return error_reply(503, "", "out of memory");
  } catch (const Error& e) {
    return error_reply(500, "", e.message);
  }
}

Reply Service::data_reply() const {
  const auto d = data();
  auto series = [](const SeriesFacts& f) {
    if (!f.present) return std::string("null");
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
  r.headers.emplace_back("ETag", "\"" + d->identity + "\"");
  return r;
}

Reply Service::map_reply(const std::string& what, const Params& params, const std::string& inm) {
  for (const auto& [k, v] : params)
    if (!is_settings_field(k) && k != "projection" && k != "map")
      return error_reply(400, k.size() > 40 ? "" : k,
                         "unknown parameter '" + k.substr(0, 40) + "'");
  const auto d = data();
  DataFacts facts;
  facts.title_distance = d->land.title_distance;
  Settings s;
  try {
    s = settings_of(params, facts, options_.limits);
  } catch (const BadField& e) {
    return error_reply(400, e.field, e.what());
  }
  std::string projection = param(params, "projection", "plate");
  Projection proj = Projection::kPlateCarree;
  if (projection == "robinson") proj = Projection::kRobinson;
  else if (projection == "mollweide") proj = Projection::kMollweide;
  else if (projection != "plate")
    return error_reply(
        400, "projection",
        "projection: '" + projection.substr(0, 40) + "' is not one of plate, robinson, mollweide");
  if (what == "settings") {
    Reply r;
    r.type = "text/plain; charset=utf-8";
    r.body = s.record;
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"settings.txt\"");
    return r;
  }
  const std::string key = d->identity + "\n" + s.record;
  std::shared_ptr<const MapSet> set;
  try {
    set = std::static_pointer_cast<const MapSet>(cache_.get("maps\n" + key, [&](std::size_t& n) {
      GateTicket t(*this);
      MakeOptions mo;
      mo.threads = options_.threads;
      auto m = std::make_shared<MapSet>(make_maps(*d->inputs, *s.request, mo));
      n = 1024;
      for (const Map& x : m->maps) n += 4 * (x.values.size() + x.subbox.size()) + 256;
      return m;
    }));
  } catch (const Error& e) {
    std::string m = e.message;
    if (!e.detail.empty()) m += (m.empty() ? "" : "\n") + e.detail;
    // The request's fault: a refusal, or an input error in its own text (a task line).
    const bool task_line = e.message.find(": task line ") != std::string::npos;
    const bool theirs = e.status == kRefused || e.status == kRegridStop ||
                        (e.status == kInputError && e.message.rfind("standard input", 0) == 0);
    // eqmap's refusals of a task do not say which map: with further maps, none is named.
    std::string field;
    if (task_line) field = "and";
    else if (theirs && !s.further) field = field_of_message(e.message);
    return error_reply(theirs ? 400 : 500, field, m);
  }

  std::size_t index = 0;
  if (what == "png") {
    const std::string ms = param(params, "map", "1");
    std::size_t k = 0;
    bool ok = !ms.empty() && ms.size() < 7;
    for (char c : ms) ok = ok && c >= '0' && c <= '9';
    if (ok) k = std::stoul(ms);
    if (!ok || k < 1 || k > set->maps.size())
      return error_reply(
          400, "map",
          "map: '" + ms.substr(0, 40) + "' is not a map 1 to " + std::to_string(set->maps.size()));
    index = k - 1;
  }
  const std::string variant = what == "png" ? projection + " " + std::to_string(index) : "";
  const std::string etag = "\"" + hex(fnv1a(what + "\n" + variant + "\n" + key)) + "\"";
  if (!inm.empty() && inm == etag) {
    Reply r;
    r.status = 304;
    r.headers.emplace_back("ETag", etag);
    return r;
  }

  Reply r;
  r.headers.emplace_back("ETag", etag);
  if (what == "map") {
    const std::vector<double> lats = lat_centres(*set);
    std::string b =
        "{\"settings\":" + json_string(s.record) + ",\"query\":" + json_string(s.query) +
        ",\"grid\":{\"im\":" + std::to_string(set->grid.IM) +
        ",\"jm\":" + std::to_string(set->grid.JM) + ",\"offset\":" + json_number(set->grid.offset) +
        ",\"dlat\":" + json_number(set->grid.dlat) +
        ",\"polar\":" + (set->grid.polar ? "true" : "false") + "},\"lat\":[";
    for (std::size_t j = 0; j < lats.size(); ++j) b += (j ? "," : "") + json_number(lats[j]);
    b += "],\"maps\":[";
    for (std::size_t k = 0; k < set->maps.size(); ++k) {
      const Map& m = set->maps[k];
      const MapSummary st = map_summary(*set, k);
      const std::vector<double> zonal = zonal_means(m, set->grid, set->bad);
      const Words w = words_of(*set, k);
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
    for (std::size_t k = 0; k < set->report.size(); ++k)
      b += (k ? "," : "") + json_string(set->report[k]);
    // eqmap's warnings, after the warning box of its report in words.
    b += "],\"warnings\":[";
    const std::string grid = s.request->grid_warning();
    if (!grid.empty()) b += json_string(grid);
    for (std::size_t k = 0; k < set->warnings.size(); ++k)
      b += (k || !grid.empty() ? "," : "") + json_string(set->warnings[k]);
    r.body = b + "]}\n";
    return r;
  }
  if (set->maps.empty()) return error_reply(404, "", "the settings make no map");

  // A download: made once from the maps, and kept.
  auto bytes = std::static_pointer_cast<const std::string>(
      cache_.get(what + "\n" + variant + "\n" + key, [&](std::size_t& n) {
        GateTicket t(*this);
        auto out = std::make_shared<std::string>();
        if (what == "netcdf") {
          // What `eqmap-view --settings settings.txt --netcdf map.nc out_data` writes.
          NetcdfOptions no;
          no.text.source =
              std::string("eqmap ") + EQMAP_VERSION + " map file out_data, settings settings.txt";
          no.text.map_file = "out_data";
          no.command = "eqmap-view --settings settings.txt --netcdf map.nc out_data";
          NetcdfSink sink(in_memory, no);
          write_maps(*set, sink);
          *out = sink.bytes();
        } else if (what == "csv") {
          CsvSink sink(in_memory);
          write_maps(*set, sink);
          *out = sink.bytes();
        } else if (what == "png") {
          PngOptions po;
          po.projection = proj;
          po.ranges = colour_ranges(*set);
          PngSink sink(in_memory, po);
          const std::size_t only[] = {index};
          write_maps(*set, sink, only);
          *out = sink.bytes(index);
        } else {
          OutDataSink sink(in_memory);
          write_maps(*set, sink);
          *out = what == "out_data"   ? sink.out_data()
                 : what == "grid.txt" ? sink.grid_txt()
                                      : sink.zonal_txt();
        }
        n = out->size() + 256;
        return out;
      }));
  r.body = *bytes;
  if (what == "netcdf") {
    r.type = "application/x-netcdf";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"map.nc\"");
  } else if (what == "csv") {
    r.type = "text/csv";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"map.csv\"");
  } else if (what == "png") {
    r.type = "image/png";
  } else if (what == "out_data") {
    r.type = "application/octet-stream";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"out_data\"");
  } else {
    r.type = "text/plain; charset=utf-8";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + what + "\"");
  }
  return r;
}

}  // namespace eqmap::serve
