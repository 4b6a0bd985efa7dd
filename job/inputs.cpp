#include "job/inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "seriesio/serieswrite.h"

namespace eqmap {
namespace {

// The whole file at path; a read that fails counts as its end, as for a file read as the pass
// goes (common/recfile.h).
Inputs::Impl::File read_file(const std::string& path) {
  Inputs::Impl::File f{path, path, {}, 0};
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    f.open_error = EISDIR;
    return f;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    f.open_error = errno;
    return f;
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    f.bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return f;
}

Inputs::Impl::File absent(const char* name) { return {name, "", {}, ENOENT}; }

}  // namespace

Inputs Inputs::open(const std::string& land, const std::string& ocean) {
  auto in = std::make_shared<Impl>();
  in->land = read_file(land);
  in->ocean = ocean.empty() ? absent("SST_DATA") : read_file(ocean);
  return Inputs(std::move(in));
}

Inputs Inputs::from_bytes(std::string land, std::optional<std::string> ocean) {
  auto in = std::make_shared<Impl>();
  in->land = {"TS_DATA", "", std::move(land), 0};
  in->ocean = ocean ? Impl::File{"SST_DATA", "", std::move(*ocean), 0} : absent("SST_DATA");
  return Inputs(std::move(in));
}

Inputs Inputs::from_series(const Series& land, const Series* ocean) {
  return from_bytes(series_bytes(land),
                    ocean ? std::optional<std::string>(series_bytes(*ocean)) : std::nullopt);
}

}  // namespace eqmap
