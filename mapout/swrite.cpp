#include "mapout/swrite.h"

#include <cstddef>
#include <cstring>

#include "common/fixfmt.h"

namespace eqmap {
namespace {

constexpr std::size_t kTitleLen = 80;
constexpr std::size_t kGridLineLen = 38;  // 4 + 4 + 8 + 8 + 14

}  // namespace

void MapFiles::create(const std::string& dir, bool listings) {
  auto path = [&](const char* file) { return dir.empty() ? std::string(file) : dir + "/" + file; };
  out_data.create_temp(path("out_data"));
  if (listings) {
    zonal.create_temp(path("zonal.txt"));
    grid.create_temp(path("grid.txt"));
  }
}

void MapFiles::commit() {
  // Everything is written out and on the disk before the first rename. out_data goes last, so
  // that in a run of one map a new out_data is never seen beside earlier listings.
  out_data.finish();
  zonal.finish();
  grid.finish();
  zonal.replace();
  grid.replace();
  out_data.replace();
  sync_directory_of(out_data.path());
}

void swrite(MapFiles& files, std::string_view title, std::span<const float> array, int IM, int JM,
            float bad, int ntask, float DIVJB, float OFFIB) {
  char head[kTitleLen];
  std::size_t tn = title.size() < kTitleLen ? title.size() : kTitleLen;
  std::memcpy(head, title.data(), tn);
  std::memset(head + tn, ' ', kTitleLen - tn);
  const std::string_view t(head, kTitleLen);

  const int im = IM > 0 ? IM : 0;
  const int jm = JM > 0 ? JM : 0;
  const std::size_t n = static_cast<std::size_t>(im) * static_cast<std::size_t>(jm);
  files.out_data.write_with_reals(RecWriter::bytes(head, kTitleLen), array.data(), n);

  if (ntask != 1) return;

  files.grid.line(t);
  files.grid.line("   i   j     lon     lat    array(i,j)");
  files.zonal.line(t);
  files.zonal.line("latitude");
  files.zonal.line("Zonal Mean");
  files.zonal.line("lat  skip");

  // Row height and the shift of row 1 from the south pole, both single precision.
  const float h = 180.0f / DIVJB;
  const float d = static_cast<float>((static_cast<double>(DIVJB) - JM) / 2.0);
  const double dlon = 360.0 / im;

  char gl[kGridLineLen];
  for (int j = 1; j <= jm; ++j) {
    double latd = (j - 0.5 + static_cast<double>(d)) * static_cast<double>(h) - 90.0;
    if (latd < -90.0) latd = -90.0;
    if (latd > 90.0) latd = 90.0;
    const float lat = static_cast<float>(latd);

    const float* row = array.data() + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(im);
    float sum = 0.0f;
    int count = 0;
    for (int i = 1; i <= im; ++i) {
      const float lon = static_cast<float>(dlon * (i - 0.5 + static_cast<double>(OFFIB)) - 180.0);
      const float v = row[i - 1];
      char* p = gl;
      p = put_i(p, i, 4);
      p = put_i(p, j, 4);
      p = put_f(p, lon, 8, 2);
      p = put_f(p, lat, 8, 2);
      put_f(p, v, 14, 4);
      files.grid.line(std::string_view(gl, kGridLineLen));
      if (v != bad) {
        ++count;
        sum += v;
      }
    }
    if (count > 0)
      files.zonal.line(FreeLine().add(lat).add(sum / static_cast<float>(count)).view());
    else
      files.zonal.line(FreeLine().add(lat).add(" * ").view());
  }
}

}  // namespace eqmap
