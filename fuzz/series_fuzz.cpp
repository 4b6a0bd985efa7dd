// Fuzz target: the reading of a series file. The input is written to a file, which is read as
// the map job reads TS_DATA: the header record, then up to 8000 subbox records through sread,
// each with the count the record before announced. Only that much of the reader's interface is
// used (open, read_header, sread), so that the target follows changes of the reader's inside. Every
// refusal must be an input error (a Stop with status kInputError and a message naming the file);
// anything else that escapes, or a write outside the series, is a finding.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/recfile.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "seriesio/sread.h"

namespace {

// The longest span the map job takes from a header (its common monthly axis).
constexpr std::int32_t kMaxSpan = eqmap::kMaxMonths;

std::string g_path;

void check(bool ok) {
  if (!ok) std::abort();
}

void remove_file() { std::remove(g_path.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  g_path =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/eqmap_fuzz_series_" + std::to_string(::getpid());
  std::atexit(remove_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::FILE* f = std::fopen(g_path.c_str(), "wb");
    check(f != nullptr);
    check(size == 0 || std::fwrite(data, 1, size, f) == size);
    check(std::fclose(f) == 0);
  }
  eqmap::RecReader f("TS_DATA");
  check(f.open(g_path));
  try {
    eqmap::HeaderRecord h;
    eqmap::read_header(f, h);
    const std::int32_t span = h.info[3];
    if (span < 0 || span > kMaxSpan) return 0;  // the job refuses such a header
    // One element more than the span: a write past the span lands in the guard, which must
    // keep its value.
    std::vector<float> tser(static_cast<std::size_t>(span) + 1, -1.0f);
    std::int32_t n = h.info[0];
    for (int k = 1; k <= 8000; ++k) {
      std::int32_t lat1, lat2, lon1, lon2, mnext;
      float rsub;
      eqmap::sread(f, tser, n, span, lat1, lat2, lon1, lon2, rsub, mnext);
      check(tser.back() == -1.0f);
      n = mnext;
    }
  } catch (const eqmap::Stop& s) {
    check(s.status == eqmap::kInputError);
    check(s.message.rfind("TS_DATA: ", 0) == 0);
  }
  return 0;
}
