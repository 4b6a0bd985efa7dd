#include "mapout/swrite.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "common/fixfmt.h"
#include "common/vocab.h"
#include "common/workers.h"
#include "mapout/centres.h"

namespace eqmap {
namespace {

constexpr std::size_t kTitleLen = 80;
constexpr std::size_t kGridLineLen = 38;  // 4 + 4 + 8 + 8 + 14
// Characters of the grid listing formatted as one piece: at most about a quarter of a MiB.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
constexpr std::size_t kPieceMin = std::size_t{32} << 10;
// A line of the grid listing formatted and written, on one thread of this kind of machine, in
// nanoseconds.
constexpr double kLineNs = 17;
constexpr int kListingThreads = 4;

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
  finish();
  replace();
}

void MapFiles::finish(Threads* threads) {
  // Everything is written out and on the disk before the first rename.
  if (!threads || threads->size() < 2) {
    // The writing back of all three started first: the fsyncs that follow then wait for the
    // disk once rather than three times over.
    out_data.file().write_back();
    zonal.write_back();
    grid.write_back();
    out_data.finish();
    zonal.finish();
    grid.finish();
    return;
  }
  // The files forced to the disk at once, so that their waits overlap (one commit of the file
  // system's journal may serve them all); a failure is reported as the files come in the order
  // above.
  std::exception_ptr failed[3];
  threads->run(3, [&](std::size_t k, int) {
    try {
      if (k == 0) out_data.finish();
      else if (k == 1) zonal.finish();
      else grid.finish();
    } catch (...) {
      failed[k] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

void MapFiles::replace() {
  // out_data goes last, so that in a run of one map a new out_data is never seen beside
  // earlier listings.
  zonal.replace();
  grid.replace();
  out_data.replace();
  sync_directory_of(out_data.path());
}

void swrite(MapFiles& files, std::string_view title, std::span<const float> array, int IM, int JM,
            float bad, int ntask, float DIVJB, float OFFIB, Threads* workers) {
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

  files.zonal.line(t);
  files.zonal.line("latitude");
  files.zonal.line("Zonal Mean");
  files.zonal.line("lat  skip");

  // The grid listing's lines all have kGridLineLen characters: each row's lie at an offset
  // known beforehand, and the rows are formatted in pieces of whole rows, on the workers when
  // given, each piece written at its place (or, on a single thread, after the one before).
  char top[kTitleLen + 1 + kGridLineLen + 1];  // the title and the column header
  std::memcpy(top, t.data(), kTitleLen);
  top[kTitleLen] = '\n';
  std::memcpy(top + kTitleLen + 1, "   i   j     lon     lat    array(i,j)\n", kGridLineLen + 1);
  const std::size_t row_bytes = static_cast<std::size_t>(im) * (kGridLineLen + 1);
  // Two pieces a thread or so, of kPieceMin characters at least and kPieceBytes at most.
  // The threads the formatting is worth, kListingThreads at most (their writes go one at a
  // time, and four threads format about as fast as the writes go).
  const std::size_t nworkers =
      workers ? static_cast<std::size_t>(
                    std::min({workers->size(), kListingThreads,
                              threads_for(static_cast<double>(n) * kLineNs, kListingThreads)}))
              : 1;
  const std::size_t piece_bytes =
      std::clamp(static_cast<std::size_t>(jm) * row_bytes / (2 * nworkers), kPieceMin, kPieceBytes);
  const std::size_t rows_per =
      std::max<std::size_t>(1, piece_bytes / std::max<std::size_t>(row_bytes, 1));
  const std::size_t npieces = (static_cast<std::size_t>(jm) + rows_per - 1) / rows_per;
  const bool at_offsets = workers && workers->size() > 1 && npieces > 1 && files.grid.seekable();
  // out_data is whole with the single map of a run of one slot: on the workers it is forced to
  // the disk while the listing is formatted (an item of the listing's job), and a failure of
  // its own is reported after one of the listing, which sequential writing would meet first.
  std::exception_ptr out_data_failed;
  auto finish_out_data = [&] {
    try {
      files.out_data.finish();
    } catch (...) {
      out_data_failed = std::current_exception();
    }
  };

  char bad_field[14];
  put_f_float(bad_field, bad, 14, 4);
  // Columns repeat in every row: their I and lon(I) fields are formed once.
  std::vector<std::array<char, 12>> colf(static_cast<std::size_t>(im));
  for (int i = 1; i <= im; ++i)
    put_f_float(put_i(colf[static_cast<std::size_t>(i - 1)].data(), i, 4),
                listing_lon(i, im, OFFIB), 8, 2);

  // What line-by-line writing would leave for the end waits in the file's buffer (TextFile).
  const std::size_t total = sizeof top + static_cast<std::size_t>(jm) * row_bytes;
  const std::size_t flushed = files.grid.flushed_part(
      sizeof top, kGridLineLen + 1, static_cast<std::size_t>(im) * static_cast<std::size_t>(jm));
  std::mutex writing;
  // The part after `flushed` is formed where it waits, in the file's buffer.
  char* const tail = files.grid.room();
  // Characters [from, from + n) of the file, at p: the part before `flushed` written (at its
  // place, or after what came before), the rest into tail. 0 or the errno of a failed write.
  auto put = [&](std::size_t from, const char* p, std::size_t n) {
    const std::size_t now = from < flushed ? std::min(n, flushed - from) : 0;
    if (n > now && p + now != tail + (from + now - flushed))
      std::memcpy(tail + (from + now - flushed), p + now, n - now);
    if (now == 0) return 0;
    if (at_offsets) {
      // One writer at a time: the file system lets one write into a file at once and has the
      // others spin on its lock meanwhile; waiting here costs them no processor time.
      const std::lock_guard<std::mutex> one(writing);
      const int e = files.grid.write_at(from, p, now);
      if (e == 0) files.grid.file().wrote(now);  // its writing back starts every few MiB
      return e;
    }
    files.grid.append(p, now);
    return 0;
  };
  std::vector<float> zsum(static_cast<std::size_t>(jm));
  std::vector<int> zcount(static_cast<std::size_t>(jm));
  // A buffer per worker for the pieces that are written before the end: made here rather than
  // on the workers, and not cleared, so that only the workers that take pieces touch theirs.
  const int nbuf = at_offsets ? workers->size() : 1;
  std::vector<std::unique_ptr<char[]>> bufs(static_cast<std::size_t>(nbuf));
  if (flushed > 0)
    for (auto& b : bufs) b.reset(new char[rows_per * row_bytes]);
  std::atomic<int> failed{0};  // errno of the first piece that could not be written
  auto piece = [&](std::size_t p, int worker) {
    const int j1 = static_cast<int>(p * rows_per) + 1;
    const int j2 = std::min(jm, static_cast<int>((p + 1) * rows_per));
    const std::size_t from = sizeof top + (static_cast<std::size_t>(j1) - 1) * row_bytes;
    const std::size_t n = static_cast<std::size_t>(j2 - j1 + 1) * row_bytes;
    char* const first =
        from >= flushed ? tail + (from - flushed) : bufs[static_cast<std::size_t>(worker)].get();
    char* q = first;
    for (int j = j1; j <= j2; ++j) {
      const float lat = listing_lat(j, jm, DIVJB);
      char rowf[12];  // the J and lat(J) fields
      put_f_float(put_i(rowf, j, 4), lat, 8, 2);
      const float* row =
          array.data() + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(im);
      float sum = 0.0f;
      int count = 0;
      for (int i = 1; i <= im; ++i) {
        const float v = row[i - 1];
        const char* cf = colf[static_cast<std::size_t>(i - 1)].data();
        std::memcpy(q, cf, 4);
        std::memcpy(q + 4, rowf, 4);
        std::memcpy(q + 8, cf + 4, 8);
        std::memcpy(q + 16, rowf + 4, 8);
        // The missing value, the most frequent value of a map, is formed once.
        if (v == bad) std::memcpy(q + 24, bad_field, 14);
        else put_f_float(q + 24, v, 14, 4);
        q[kGridLineLen] = '\n';
        q += kGridLineLen + 1;
        sum += kept(v, bad, count);
      }
      zsum[static_cast<std::size_t>(j - 1)] = sum;
      zcount[static_cast<std::size_t>(j - 1)] = count;
    }
    const int e = put(from, first, n);
    int none = 0;
    if (e != 0) failed.compare_exchange_strong(none, e);
  };
  if (const int e = put(0, top, sizeof top)) files.grid.write_failed(e);
  if (at_offsets) {
    // The threads the formatting is worth format the listing, and one more waits for out_data
    // to reach the disk meanwhile.
    workers->run(
        npieces + 1,
        [&](std::size_t p, int worker) {
          if (p == 0) finish_out_data();
          else piece(p - 1, worker);
        },
        static_cast<int>(nworkers) + 1);
    if (const int e = failed.load()) files.grid.write_failed(e);
    if (out_data_failed) std::rethrow_exception(out_data_failed);
  } else {
    for (std::size_t p = 0; p < npieces; ++p) piece(p, 0);
  }
  files.grid.keep(flushed, tail, total - flushed);

  for (int j = 1; j <= jm; ++j) {
    const float lat = listing_lat(j, jm, DIVJB);
    const int count = zcount[static_cast<std::size_t>(j - 1)];
    if (count > 0)
      files.zonal.line(FreeLine()
                           .add(lat)
                           .add(zsum[static_cast<std::size_t>(j - 1)] / static_cast<float>(count))
                           .view());
    else files.zonal.line(FreeLine().add(lat).add(" * ").view());
  }
}

}  // namespace eqmap
