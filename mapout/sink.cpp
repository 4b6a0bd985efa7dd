// The out_data sink: out_data and, in a run of one slot, the listings, through swrite.

#include <cstdio>
#include <cstdlib>

#include "common/stop.h"
#include "eqmap/sinks.h"
#include "mapout/swrite.h"

namespace eqmap {

struct OutDataSink::Impl {
  Impl(std::string d, bool m) : dir(std::move(d)), memory(m) {}
  std::string dir;
  bool memory;
  MapFiles files;
  Threads* threads = nullptr;
  MapSetInfo set;
  bool listings = false, gather = false;
  std::size_t written = 0;
  std::string out_data, grid, zonal;  // in memory, after end()
};

namespace {

// A scratch file's bytes, read back and removed.
std::string read_back(OutFile& f) {
  std::string b;
  const std::string path = f.written_path();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) output_error(f.name() + ": cannot read back " + path);
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) b.append(buf, n);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  f.discard();
  if (failed) output_error(f.name() + ": cannot read back " + path);
  return b;
}

std::string temp_dir() {
  const char* d = std::getenv("TMPDIR");
  std::string s = d && *d ? d : "/tmp";
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

OutDataSink::OutDataSink(std::string dir) : impl_(std::make_unique<Impl>(std::move(dir), false)) {}
OutDataSink::OutDataSink(InMemory) : impl_(std::make_unique<Impl>(temp_dir(), true)) {}
OutDataSink::~OutDataSink() = default;
OutDataSink::OutDataSink(OutDataSink&&) noexcept = default;

void OutDataSink::begin(const MapSetInfo& set, std::span<const std::size_t>, Threads* threads) {
  Impl& s = *impl_;
  s.set = set;
  s.threads = threads;
  // The files are written under temporary names and replace an earlier run's files only at
  // commit(), all together; a run that stops before leaves those as they were.
  s.listings = set.slots == 1;
  s.files.create(s.dir, s.listings);
  if (s.memory) {
    s.files.out_data.file().scratch();
    s.files.grid.file().scratch();
    s.files.zonal.file().scratch();
  }
  // A run of several maps gathers each batch's records and writes them together.
  s.gather = !s.listings;
  if (s.gather) s.files.out_data.gather();
}

void OutDataSink::write(std::span<const MapOut> maps) {
  Impl& s = *impl_;
  const Grid& g = s.set.grid;
  const float divjb = 180.0f / g.dlat;
  const int ntask = static_cast<int>(s.set.slots);
  for (const MapOut& m : maps) {
    swrite(s.files, s.set.titles[m.index], m.values, g.IM, g.JM, s.set.bad, ntask, divjb, g.offset,
           s.threads);
    if (!s.gather) ++s.written;
  }
  if (!s.gather) return;
  std::size_t whole = 0;
  const bool ok = s.files.out_data.flush(whole);
  s.written += ok ? maps.size() : whole;
  if (!ok) s.files.out_data.failed();
}

std::size_t OutDataSink::written() const { return impl_->written; }

void OutDataSink::end() {
  Impl& s = *impl_;
  s.files.finish(s.threads);
  if (!s.memory) return;
  s.out_data = read_back(s.files.out_data.file());
  if (s.listings) {
    s.grid = read_back(s.files.grid.file());
    s.zonal = read_back(s.files.zonal.file());
  }
}

void OutDataSink::commit() {
  if (!impl_->memory) impl_->files.replace();
}

const std::string& OutDataSink::out_data() const { return impl_->out_data; }
const std::string& OutDataSink::grid_txt() const { return impl_->grid; }
const std::string& OutDataSink::zonal_txt() const { return impl_->zonal; }

}  // namespace eqmap
