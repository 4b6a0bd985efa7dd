#include "mapout/swrite.h"

#include <cstddef>
#include <cstring>

#include "common/fixfmt.h"
#include "common/vocab.h"
#include "mapout/centres.h"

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


  // Columns repeat in every row: their I and lon(I) fields are formed once.
  char colf[kMaxIm][12];
  const bool cols_once = im <= kMaxIm;
  auto col_fields = [&](char* p, int i) {
    put_f_float(put_i(p, i, 4), listing_lon(i, im, OFFIB), 8, 2);
  };
  if (cols_once)
    for (int i = 1; i <= im; ++i) col_fields(colf[i - 1], i);

  for (int j = 1; j <= jm; ++j) {
    const float lat = listing_lat(j, jm, DIVJB);
    char rowf[12];  // the J and lat(J) fields
    put_f_float(put_i(rowf, j, 4), lat, 8, 2);

    const float* row = array.data() + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(im);
    float sum = 0.0f;
    int count = 0;
    for (int i = 1; i <= im; ++i) {
      const float v = row[i - 1];
      char one[12];
      if (!cols_once) col_fields(one, i);
      const char* cf = cols_once ? colf[i - 1] : one;
      char* p = files.grid.begin_line(kGridLineLen);
      std::memcpy(p, cf, 4);
      std::memcpy(p + 4, rowf, 4);
      std::memcpy(p + 8, cf + 4, 8);
      std::memcpy(p + 16, rowf + 4, 8);
      put_f_float(p + 24, v, 14, 4);
      files.grid.end_line(kGridLineLen);
      if (!missing(v, bad)) {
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
