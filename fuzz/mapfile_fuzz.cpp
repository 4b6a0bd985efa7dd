// Fuzz target: the reader of the map file out_data (mapout/mapfile.h), as eqmap-view uses it.
// The first two bytes of the input choose the grid the file is read as (small grids, so that
// whole records arise, and now and then sizes outside 1..720 x 1..361); the rest are the file's
// bytes, read either from memory or, when the second byte says so, from a file. Every record
// and every title is read. Every refusal must be an input error (a Stop with status
// kInputError) whose message names the file; anything else that escapes, a record of another
// length, or a read outside the bytes, is a finding.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "common/stop.h"
#include "mapout/mapfile.h"

namespace {

std::string g_path;

void check(bool ok) {
  if (!ok) std::abort();
}

void remove_file() { std::remove(g_path.c_str()); }

int size_of(std::uint8_t b, int small) {
  if (b == 0xff) return 721;  // beyond the largest grid
  if (b == 0xfe) return 0;
  return 1 + b % small;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  g_path =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/eqmap_fuzz_mapfile_" + std::to_string(::getpid());
  std::atexit(remove_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int IM = size_of(data[0], 24), JM = size_of(data[1] & 0x7f, 12);
  const bool from_file = (data[1] & 0x80) != 0;
  const std::span<const unsigned char> bytes(data + 2, size - 2);
  const std::string name = "out_data";
  try {
    if (from_file) {
      std::FILE* f = std::fopen(g_path.c_str(), "wb");
      check(f != nullptr);
      check(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
      check(std::fclose(f) == 0);
    }
    eqmap::MapFile m = from_file ? eqmap::MapFile::open(g_path, name, IM, JM)
                                 : eqmap::MapFile::over(bytes, name, IM, JM);
    check(m.record_length() ==
          80 + 4 * static_cast<std::size_t>(IM) * static_cast<std::size_t>(JM));
    check(static_cast<std::size_t>(m.records()) * (m.record_length() + 8) == bytes.size());
    eqmap::MapRecord r;
    for (long k = 1; k <= m.records(); ++k) {
      m.read(k, r);
      check(r.title.size() == 80);
      check(r.values.size() == static_cast<std::size_t>(IM) * static_cast<std::size_t>(JM));
      check(m.title(k) == r.title);
    }
  } catch (const eqmap::Stop& s) {
    check(s.status == eqmap::kInputError);
    check(s.message.rfind(name, 0) == 0 || s.message.rfind(g_path, 0) == 0);
  }
  return 0;
}
