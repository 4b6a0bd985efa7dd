// eqmap-floor: what a job costs at the least on this machine, to compare eqmap against. Reads
// each input file from the page cache in reads of 128 KiB into one page-aligned buffer (the
// kernel copies fastest into an aligned buffer that stays in the cache), then writes each
// output file with writes of as many bytes as the job wrote to it, 128 KiB at a time from that
// same buffer.
//
//   eqmap-floor [--one-read] [--sync] [-i FILE]... [-o FILE BYTES]...
//
// --sync also forces each output file to the disk (fsync) before closing it, as eqmap does
// with its own before it puts them in place: the floor of writing the bytes durably.
// --one-read reads each file with one read into a buffer the size of the largest file, and
// writes each output file with one write from a buffer the size of the largest, instead. That
// is no cheaper: the kernel copies the same bytes, and the pages of the large buffer must be
// faulted in first (on some machines that alone costs more than the copy: on the machine of the
// README's table, writing the 113 MB of J4 from a buffer of that size took three to four times
// as long as from one of 128 KiB).
//
// Run in a directory of its own: the output files are created (or emptied) there, as eqmap
// does with its own.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "eqmap-floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// The whole file through buf: one read(2) call per buf.size() bytes (the kernel may hand over
// less; then read on).
long long read_all(const char* path, char* buf, std::size_t size) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) die(path);
  long long got = 0;
  for (;;) {
    const ssize_t r = ::read(fd, buf, size);
    if (r < 0) die(path);
    if (r == 0) break;
    got += r;
  }
  ::close(fd);
  return got;
}

std::size_t file_size(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) die(path);
  return static_cast<std::size_t>(st.st_size);
}

// n bytes from buf, buf.size() bytes at a time.
void write_bytes(const char* path, std::size_t n, const char* buf, std::size_t size, bool sync) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die(path);
  std::size_t put = 0;
  while (put < n) {
    const ssize_t r = ::write(fd, buf, std::min(size, n - put));
    if (r <= 0) die(path);
    put += static_cast<std::size_t>(r);
  }
  if (sync && ::fsync(fd) != 0) die(path);
  if (::close(fd) != 0) die(path);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> in;
  std::vector<std::pair<const char*, std::size_t>> out;
  bool one_read = false, sync = false;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--one-read") == 0) {
      one_read = true;
    } else if (std::strcmp(argv[k], "--sync") == 0) {
      sync = true;
    } else if (std::strcmp(argv[k], "-i") == 0 && k + 1 < argc) {
      in.push_back(argv[++k]);
    } else if (std::strcmp(argv[k], "-o") == 0 && k + 2 < argc) {
      out.emplace_back(argv[k + 1], std::strtoull(argv[k + 2], nullptr, 10));
      k += 2;
    } else {
      std::fprintf(stderr,
                   "usage: eqmap-floor [--one-read] [--sync] [-i FILE]... [-o FILE BYTES]...\n");
      return 64;
    }
  }
  std::size_t size = std::size_t{128} << 10;
  if (one_read) {
    for (const char* f : in) size = std::max(size, file_size(f) + 1);
    for (const auto& o : out) size = std::max(size, o.second);
  }
  // Page-aligned, as the kernel copies fastest into.
  size = (size + 4095) / 4096 * 4096;
  char* buf = static_cast<char*>(std::aligned_alloc(4096, size));
  if (!buf) die("buffer");
  long long sum = 0;
  for (const char* f : in) sum += read_all(f, buf, size);
  for (const auto& o : out) write_bytes(o.first, o.second, buf, size, sync);
  std::free(buf);
  return sum < 0;
}
