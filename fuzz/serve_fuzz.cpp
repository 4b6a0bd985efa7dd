// Fuzz target: eqmap-serve's handling of a request, from the target of its request line to
// its answer, on small sample data made once in a scratch directory.
//
// The input is the request target ("/api/map?year1=1990&..."), then optionally a line end and
// an If-None-Match value; a first byte 'z' (then left out) asks for gzip. The query is
// decoded as the server decodes it. The target asserts what the server promises: one of the
// statuses it gives (200, 304, 400, 404, 414, 503, 507), a JSON body with the status for a refusal,
// a body for every answer but 304, and no 500 (the data are good: a request alone never makes the
// server fail).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "landmask/landmask.h"
#include "sampledata/sampledata.h"
#include "serve/query.h"
#include "serve/service.h"

namespace {

std::unique_ptr<eqmap::serve::Service> service;
std::string data_dir;

void remove_data() {
  std::error_code ec;
  std::filesystem::remove_all(data_dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* t = std::getenv("TMPDIR");
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/eqmap-serve-fuzz.XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  data_dir = tmpl;
  std::atexit(remove_data);
  eqmap::SampleOptions so;
  so.small = true;
  so.land_y1 = 1950;
  so.ocean_y1 = 1950;
  eqmap::write_sample_data(data_dir, so, eqmap::LandMask::load(eqmap::default_mask_path()));
  eqmap::serve::ServeOptions o;
  o.data = data_dir;
  o.cache_mib = 8;
  o.workers = 1;
  o.limits.max_boxes = 72 * 36;
  o.limits.max_maps = 4;
  o.limits.max_work = 4 * 72 * 36;
  service = std::make_unique<eqmap::serve::Service>(o);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  const bool gzip = !in.empty() && in[0] == 'z';
  if (gzip) in.erase(0, 1);
  std::string inm;
  if (const std::size_t nl = in.find('\n'); nl != std::string::npos) {
    inm = in.substr(nl + 1);
    in.resize(nl);
  }
  const std::size_t q = in.find('?');
  const std::string path = in.substr(0, q);
  const std::string query = q == std::string::npos ? "" : in.substr(q + 1);
  const eqmap::serve::Params params = eqmap::serve::decode_query(query);
  const eqmap::serve::Reply r = service->get(path, query, params, inm, gzip);
  switch (r.status) {
    case 200:
    case 304:
    case 400:
    case 404:
    case 414:
    case 503:
    case 507: break;
    default: std::fprintf(stderr, "status %d: %s\n", r.status, r.body.c_str()); std::abort();
  }
  if (r.status != 304 && r.bytes().empty()) std::abort();
  if (r.status >= 400 && r.bytes().rfind("{\"status\":" + std::to_string(r.status) + ",", 0) != 0)
    std::abort();
  return 0;
}
