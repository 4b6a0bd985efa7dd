/*
 * Lays out series files as a header followed by subbox records, either streamed through the writer
 * or built as one string in memory. Records do not state their own length: the header gives the
 * count of the first, and each record gives that of the next. Callers must therefore know the
 * following record's size before writing the current one. The subbox bounds made here set the
 * record order.
 */
#include "seriesio/serieswrite.h"

#include <stdexcept>

#include "grid/get_ij.h"

namespace eqmap {

SeriesHeader make_header(int first_year, int nmonths, int bad, int rtitle, std::string_view text,
                         int first_count) {
  // At most four characters also keeps 4 - num.size() below from wrapping around.
  if (rtitle < -999 || rtitle > 9999)
    throw std::invalid_argument("title number " + std::to_string(rtitle) +
                                " does not fit four columns");
  SeriesHeader h;
  h.info = {first_count, 0, 6, nmonths, 0, first_year, bad, 0};
  // The text fills exactly 32 columns, cut or padded, which puts the number at column 33 whatever
  // the text.
  std::string t(text.substr(0, 32));
  t.resize(32, ' ');
  std::string num = std::to_string(rtitle);
  t += std::string(4 - num.size(), ' ') + num + " km";
  t.resize(80, ' ');
  h.title = t;
  return h;
}

std::string title80(const SeriesHeader& h) {
  // Cutting and padding again guarantees 80 bytes for headers that were not built by make_header.
  std::string t = h.title.substr(0, 80);
  t.resize(80, ' ');
  return t;
}

void SeriesWriter::write_header(const SeriesHeader& h) {
  unsigned char words[32];
  for (int i = 0; i < 8; ++i) put_i32(words + 4 * i, h.info[i]);
  std::string t = title80(h);
  w_.write({RecWriter::bytes(words, 32), RecWriter::bytes(t.data(), 80)});
}

void SeriesWriter::write_record(const SubboxSeries& r, std::int32_t mnext) {
  unsigned char head[32];
  const std::int32_t words[7] = {mnext, r.lat1, r.lat2, r.lon1, r.lon2, r.word6, r.word7};
  for (int i = 0; i < 7; ++i) put_i32(head + 4 * i, words[i]);
  // Seven integers take bytes 0-27, so the distance completes the 32-byte head.
  put_f32(head + 28, r.dlnd);
  if (r.extra_bytes == 0) {
    w_.write_with_reals(RecWriter::bytes(head, 32), r.values.data(), r.values.size());
    return;
  }
  // A record with trailing bytes: the values go through a byte buffer.
  std::vector<unsigned char> body(4 * r.values.size());
  for (std::size_t i = 0; i < r.values.size(); ++i) put_f32(body.data() + 4 * i, r.values[i]);
  // The zero buffer only grows and is reused by later records.
  if (zeros_.size() < r.extra_bytes) zeros_.resize(r.extra_bytes, 0);
  w_.write({RecWriter::bytes(head, 32), RecWriter::bytes(body.data(), body.size()),
            RecWriter::bytes(zeros_.data(), r.extra_bytes)});
}

void write_series_file(const std::string& path, const SeriesHeader& h,
                       const std::vector<SubboxSeries>& recs, std::int32_t last_mnext) {
  SeriesWriter w(path);
  w.create(path);
  w.write_header(h);
  for (std::size_t k = 0; k < recs.size(); ++k) {
    // An empty list yields a file with just the header.
    std::int32_t mnext =
        k + 1 < recs.size() ? static_cast<std::int32_t>(recs[k + 1].values.size()) : last_mnext;
    w.write_record(recs[k], mnext);
  }
  w.close();
}

std::string series_bytes(const Series& s) {
  std::string b;
  auto i32 = [&](std::int32_t v) {
    unsigned char p[4];
    put_i32(p, v);
    b.append(reinterpret_cast<const char*>(p), 4);
  };
  auto f32 = [&](float v) {
    unsigned char p[4];
    put_f32(p, v);
    b.append(reinterpret_cast<const char*>(p), 4);
  };
  // 112 is 8 * 4 bytes of integers plus the 80-byte title; the length stands before and after the
  // data.
  i32(112);
  for (std::int32_t w : s.header.info) i32(w);
  b += title80(s.header);
  i32(112);
  for (std::size_t k = 0; k < s.records.size(); ++k) {
    const SubboxSeries& r = s.records[k];
    // Twelve values without trailing bytes give 32 + 48 = 80.
    const auto len = static_cast<std::int32_t>(32 + 4 * r.values.size() + r.extra_bytes);
    i32(len);
    i32(k + 1 < s.records.size() ? static_cast<std::int32_t>(s.records[k + 1].values.size())
                                 : s.last_mnext);
    for (std::int32_t w : {r.lat1, r.lat2, r.lon1, r.lon2, r.word6, r.word7}) i32(w);
    f32(r.dlnd);
    for (float v : r.values) f32(v);
    b.append(r.extra_bytes, '\0');
    i32(len);
  }
  return b;
}

std::vector<Bounds> subbox_bounds(bool north_first) {
  const SubboxGrid grid;
  const auto& lats = grid.lats();
  std::vector<Bounds> out;
  out.reserve(8000);
  // Bands follow the order of lats, with boxes running eastward from -18000. The north_first
  // option swaps the two latitudes within a box and leaves the order alone.
  for (int n = 1; n <= 80; ++n) {
    int c = band_factor(n);
    int w = 900 / c;
    std::int32_t s = lats[n - 1], nn = lats[n];
    for (int k = 1; k <= 40 * c; ++k) {
      std::int32_t lon1 = -18000 + (k - 1) * w;
      out.push_back(north_first ? Bounds{nn, s, lon1, lon1 + w} : Bounds{s, nn, lon1, lon1 + w});
    }
  }
  return out;
}

}  // namespace eqmap
