// demo-map: a program of one's own on the installed library. It makes the demo map (the annual
// anomaly 1990-2010 against 1951-1980 on a 1-degree grid, land and ocean blended) in memory
// through the public API alone, and writes its record as out_data holds it, so that a check can
// compare it byte for byte with the out_data of the eqmap program on the same data.
//
//   demo-map DATA_DIR OUT [PICTURE]
//
// Reads DATA_DIR/TS_DATA and DATA_DIR/SST_DATA; writes the record to OUT: a 4-byte
// little-endian count of its bytes, the 80-character title, the IM·JM values as little-endian
// 32-bit reals, the count again. With PICTURE, also the map's picture (the PNG sink, with the
// land mask the library finds by itself). Exit status 0, or the status of a refusal with its
// message on standard error.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "eqmap/error.h"
#include "eqmap/inputs.h"
#include "eqmap/make.h"
#include "eqmap/request.h"
#include "eqmap/sinks.h"

namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) out += static_cast<char>((v >> (8 * b)) & 0xffu);
}

// One map as a record of out_data.
std::string record(const eqmap::Map& map) {
  const auto bytes = static_cast<std::uint32_t>(map.title.size() + 4 * map.values.size());
  std::string out;
  put_u32(out, bytes);
  out += map.title;
  for (float v : map.values) put_u32(out, std::bit_cast<std::uint32_t>(v));
  put_u32(out, bytes);
  return out;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) std::cerr << "demo-map: " << path << ": cannot be written\n";
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: demo-map DATA_DIR OUT [PICTURE]\n";
    return 64;
  }
  const std::string dir = argv[1];
  try {
    const eqmap::Inputs inputs = eqmap::Inputs::open(dir + "/TS_DATA", dir + "/SST_DATA");
    const eqmap::Request request =
        eqmap::Request::parse("1 17 1990 2010 1951 1980 250.4 360 180 0 1");
    const eqmap::MapSet set = eqmap::make_maps(inputs, request);
    std::string out;
    for (const eqmap::Map& map : set.maps) out += record(map);
    if (!write_file(argv[2], out)) return 3;
    if (argc == 4) {
      eqmap::PngSink png(eqmap::in_memory, eqmap::PngOptions{});
      eqmap::write_maps(set, png);
      if (!write_file(argv[3], png.bytes(0))) return 3;
    }
  } catch (const eqmap::Error& e) {
    std::cerr << "demo-map: " << e.what() << '\n';
    return e.status;
  }
  return 0;
}
