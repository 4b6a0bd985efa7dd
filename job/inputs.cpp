#include "job/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "common/stop.h"
#include "seriesio/serieswrite.h"

namespace eqmap {
namespace {

// Bytes of a file a thread of the reading takes at least: fewer are not worth a thread.
constexpr std::size_t kPartBytes = std::size_t{16} << 20;
// Threads that read one file at once, the caller's included: a few keep the copy from the page
// cache as busy as it gets.
constexpr int kReaders = 4;

// Bytes [at, at + n) of fd into p, or fewer where the file ends; a read that fails counts as
// the end.
std::size_t read_at(int fd, unsigned char* p, std::size_t n, std::size_t at) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// The whole file at path; a read that fails counts as its end, as for a file read as the pass
// goes (common/recfile.h). The size the file has when it is opened is read in parts on a few
// threads at once, each part into its place (so that the memory's first touch, which the
// system pays for a page at a time, is shared out as well), then what the file may have grown
// by since.
Inputs::Impl::File read_file(const std::string& path) {
  Inputs::Impl::File f;
  f.name = f.path = path;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    f.open_error = EISDIR;
    return f;
  }
  // Opened without waiting for a writer, should it be a pipe: what is not a regular file is
  // refused before anything is read, since a device such as /dev/zero never ends and a pipe
  // can be read only once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    f.open_error = errno;
    return f;
  }
  struct stat st;
  const bool stat_ok = ::fstat(fd, &st) == 0;
  if (!stat_ok || !S_ISREG(st.st_mode)) {
    f.open_error = stat_ok ? 0 : errno;
    f.not_regular = stat_ok;
    ::close(fd);
    return f;
  }
  const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  std::size_t room = size + (1 << 16);  // and some, to see the end of a file that has grown
  f.read = large_array<unsigned char>(room);
  const int parts = static_cast<int>(std::clamp<std::size_t>(size / kPartBytes, 1, kReaders));
  std::vector<unsigned char> whole(static_cast<std::size_t>(parts), 0);  // each part read whole
  auto part = [&](int k) {
    const std::size_t a = size / static_cast<std::size_t>(parts) * static_cast<std::size_t>(k);
    const std::size_t b =
        k + 1 == parts ? size
                       : size / static_cast<std::size_t>(parts) * static_cast<std::size_t>(k + 1);
    whole[static_cast<std::size_t>(k)] = read_at(fd, f.read.get() + a, b - a, a) == b - a;
  };
  {
    std::vector<std::thread> readers;
    try {
      for (int k = 1; k < parts; ++k) readers.emplace_back(part, k);
    } catch (const std::system_error&) {
      // No thread to be had: the caller reads the parts the others would have.
    }
    part(0);
    for (int k = static_cast<int>(readers.size()) + 1; k < parts; ++k) part(k);
    for (std::thread& t : readers) t.join();
  }
  // A part cut short: the file is shorter than it was, and is read again in order.
  std::size_t have = size;
  for (const unsigned char w : whole)
    if (!w) have = 0;
  for (;;) {
    if (have == room) {  // a file longer than it was: into memory twice as large
      LargeArray<unsigned char> more = large_array<unsigned char>(2 * room);
      std::memcpy(more.get(), f.read.get(), have);
      f.read = std::move(more);
      room *= 2;
    }
    const std::size_t n = read_at(fd, f.read.get() + have, room - have, have);
    if (n == 0) break;
    have += n;
  }
  ::close(fd);
  f.bytes = {f.read.get(), have};
  return f;
}

Inputs::Impl::File given(const char* name, std::string bytes) {
  Inputs::Impl::File f;
  f.name = name;
  f.given = std::move(bytes);
  f.bytes = {reinterpret_cast<const unsigned char*>(f.given.data()), f.given.size()};
  return f;
}

Inputs::Impl::File absent(const char* name) {
  Inputs::Impl::File f;
  f.name = name;
  f.absent = true;
  return f;
}

}  // namespace

Inputs Inputs::open(const std::string& land, const std::string& ocean) {
  auto in = std::make_shared<Impl>();
  in->land = read_file(land);
  in->ocean = ocean.empty() ? absent("SST_DATA") : read_file(ocean);
  return Inputs(std::move(in));
}

Inputs Inputs::from_bytes(std::string land, std::optional<std::string> ocean) {
  auto in = std::make_shared<Impl>();
  in->land = given("TS_DATA", std::move(land));
  in->ocean = ocean ? given("SST_DATA", std::move(*ocean)) : absent("SST_DATA");
  return Inputs(std::move(in));
}

void Inputs::check() const {
  const Impl& in = *impl_;
  HeaderRecord h{};
  RecReader land(in.land.name);
  read_series_header(in.source(in.land), land, h);
  title_distance(land, h);
  if (h.info[2] != 6)
    stop(in.land.name + ": the data are not monthly means: word 3 of its header is " +
         std::to_string(h.info[2]) + ", not 6");
  check_series_header(land, h);
  // An ocean file that is not there refuses only the requests that use the ocean.
  if (in.ocean.absent || in.ocean.open_error == ENOENT) return;
  RecReader ocean(in.ocean.name);
  read_series_header(in.source(in.ocean), ocean, h);
  check_series_header(ocean, h);
}

Inputs Inputs::from_series(const Series& land, const Series* ocean) {
  return from_bytes(series_bytes(land),
                    ocean ? std::optional<std::string>(series_bytes(*ocean)) : std::nullopt);
}

}  // namespace eqmap
