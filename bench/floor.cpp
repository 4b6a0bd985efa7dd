// eqmap-floor: what a job costs at the least on this machine, to compare eqmap against. Reads
// each input file from the page cache in reads of 128 KiB into one page-aligned buffer (the
// kernel copies fastest into an aligned buffer that stays in the cache), then writes each
// output file with writes of as many bytes as the job wrote to it, 128 KiB at a time from that
// same buffer.
//
//   eqmap-floor [--one-read] [--sync] [-i FILE]... [-o FILE BYTES]...
//   eqmap-floor --pagecache FILE...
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
// --pagecache tells how each file sits in the page cache, one line per file: its pages there,
// how many of them lie in large folios (runs of pages the kernel keeps and copies as one: a
// file written by cat or cp sits in large folios, one written in many small writes, as
// eqmap-mkdata writes its files, in single pages, which read about twice as slowly), counted
// from /proc/self/pagemap and /proc/kpageflags (which only root may read: otherwise that part
// is left out), and the median time of five reads of the whole file as above.
//
// Run in a directory of its own: the output files are created (or emptied) there, as eqmap
// does with its own.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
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

// The pages of path in the page cache and those in large folios, as "P pages in the page
// cache, L in large folios (F folios)", or why they cannot be told.
std::string folios(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
  const std::size_t size = file_size(path);
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = (size + page - 1) / page;
  std::string what;
  void* m = pages ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : nullptr;
  ::close(fd);
  if (m == MAP_FAILED) return std::string("cannot map: ") + std::strerror(errno);
  // Mapped, the pages tell their frames; a page of the cache is mapped by reading it.
  std::vector<unsigned char> in_cache(pages);
  if (pages && ::mincore(m, size, in_cache.data()) != 0) in_cache.assign(pages, 0);
  for (std::size_t k = 0; k < pages; ++k)
    if (in_cache[k] & 1) (void)static_cast<const volatile unsigned char*>(m)[k * page];
  std::vector<std::uint64_t> map(pages);
  const int pm = ::open("/proc/self/pagemap", O_RDONLY);
  const int kf = ::open("/proc/kpageflags", O_RDONLY);
  std::size_t cached = 0, large = 0, heads = 0;
  bool known = pm >= 0 && kf >= 0;
  if (known) {
    const auto at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(m) / page * 8);
    known = ::pread(pm, map.data(), pages * 8, at) == static_cast<ssize_t>(pages * 8);
  }
  for (std::size_t k = 0; known && k < pages; ++k) {
    if (!(in_cache[k] & 1) || !(map[k] >> 63)) continue;
    ++cached;
    const std::uint64_t pfn = map[k] & ((std::uint64_t{1} << 55) - 1);
    std::uint64_t flags = 0;
    if (pfn == 0 || ::pread(kf, &flags, 8, static_cast<off_t>(pfn * 8)) != 8) {
      known = false;  // frames are hidden from a process that is not root
      break;
    }
    const bool head = flags >> 15 & 1, tail = flags >> 16 & 1;  // KPF_COMPOUND_HEAD, _TAIL
    large += head || tail;
    heads += head;
  }
  if (pm >= 0) ::close(pm);
  if (kf >= 0) ::close(kf);
  if (pages) ::munmap(m, size);
  if (!known) {
    std::size_t n = 0;
    for (unsigned char c : in_cache) n += c & 1;
    return std::to_string(n) + " of " + std::to_string(pages) +
           " pages in the page cache (folios not known: /proc/kpageflags is root's)";
  }
  return std::to_string(cached) + " of " + std::to_string(pages) + " pages in the page cache, " +
         std::to_string(large) + " in large folios (" + std::to_string(heads) + " folios)";
}

int pagecache(int n, char** files) {
  const std::size_t size = std::size_t{128} << 10;
  char* buf = static_cast<char*>(std::aligned_alloc(4096, size));
  if (!buf) die("buffer");
  for (int k = 0; k < n; ++k) {
    double ms[5];
    for (double& t : ms) {
      const auto t0 = std::chrono::steady_clock::now();
      read_all(files[k], buf, size);
      t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    std::sort(ms, ms + 5);
    std::printf("%s: %s; read in %.2f ms (%.1f GB/s)\n", files[k], folios(files[k]).c_str(), ms[2],
                static_cast<double>(file_size(files[k])) / ms[2] / 1e6);
  }
  std::free(buf);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--pagecache") == 0) return pagecache(argc - 2, argv + 2);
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
                   "usage: eqmap-floor [--one-read] [--sync] [-i FILE]... [-o FILE BYTES]...\n"
                   "       eqmap-floor --pagecache FILE...\n");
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
