#include "job/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/stop.h"
#include "seriesio/serieswrite.h"

namespace eqmap {
namespace {

// The whole file at path; a read that fails counts as its end, as for a file read as the pass
// goes (common/recfile.h).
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
  std::size_t room = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  room += 1 << 16;  // and some, to see the end of a file that has grown since
  f.read = large_array<unsigned char>(room);
  std::size_t got = 0;
  for (;;) {
    if (got == room) {  // a file longer than it was: into memory twice as large
      LargeArray<unsigned char> more = large_array<unsigned char>(2 * room);
      std::memcpy(more.get(), f.read.get(), got);
      f.read = std::move(more);
      room *= 2;
    }
    const ssize_t n = ::read(fd, f.read.get() + got, room - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  f.bytes = {f.read.get(), got};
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
