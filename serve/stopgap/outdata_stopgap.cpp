// OutDataSink of eqmap/sinks.h until the job library defines it: the map writer (swrite) on the
// files of a directory, or of a scratch directory whose files end() reads back.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "eqmap/error.h"
#include "eqmap/sinks.h"
#include "mapout/swrite.h"

namespace eqmap {
namespace fs = std::filesystem;

// State that the sink's calls share: begin() fills it, write() adds maps through files, and files
// holds a value only from begin() until commit(), an in-memory end() or destruction.
struct OutDataSink::Impl {
  std::string dir;
  bool memory = false;
  std::optional<MapFiles> files;
  MapSetInfo set;
  std::size_t written = 0;
  std::string out_data, grid, zonal;
  ~Impl() {
    // The map files go first, so none is still held when the directory is removed. The error_code
    // overload reports failure without throwing from the destructor.
    files.reset();
    if (memory && !dir.empty()) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }
};

OutDataSink::OutDataSink(std::string dir) : impl_(std::make_unique<Impl>()) {
  impl_->dir = std::move(dir);
}

OutDataSink::OutDataSink(InMemory) : impl_(std::make_unique<Impl>()) { impl_->memory = true; }

OutDataSink::~OutDataSink() = default;
OutDataSink::OutDataSink(OutDataSink&&) noexcept = default;

void OutDataSink::begin(const MapSetInfo& set, std::span<const std::size_t>, Threads*) {
  if (impl_->memory) {
    // An unset or an empty TMPDIR both fall back to /tmp.
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/eqmap-out.XXXXXX";
    // mkdtemp overwrites the six X of tmpl in place, so dir can take the name only afterwards.
    if (!mkdtemp(tmpl.data())) throw Error(kOutputError, "cannot make a scratch directory");
    impl_->dir = tmpl;
  }
  impl_->set = set;
  impl_->files.emplace();
  // The flag is true for a single slot, the same condition under which end() reads grid.txt and
  // zonal.txt.
  impl_->files->create(impl_->dir, set.slots == 1);
}

void OutDataSink::write(std::span<const MapOut> maps) {
  const MapSetInfo& s = impl_->set;
  for (const MapOut& m : maps) {
    // The quotient turns the spacing dlat into steps per 180: a dlat of 2.5 gives 72.
    swrite(*impl_->files, s.titles[m.index], m.values, s.grid.IM, s.grid.JM, s.bad,
           static_cast<int>(s.slots), 180.0f / s.grid.dlat, s.grid.offset);
    ++impl_->written;
  }
}

std::size_t OutDataSink::written() const { return impl_->written; }

void OutDataSink::end() {
  // A directory sink keeps its files open here; they wait for commit().
  if (!impl_->memory) return;
  impl_->files->commit();
  impl_->files.reset();
  auto bytes = [&](const char* name) {
    std::ifstream f(impl_->dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  impl_->out_data = bytes("out_data");
  if (impl_->set.slots == 1) {
    impl_->grid = bytes("grid.txt");
    impl_->zonal = bytes("zonal.txt");
  }
}

void OutDataSink::commit() {
  // After an in-memory end() files is already empty, so this does nothing.
  if (impl_->files) impl_->files->commit();
  impl_->files.reset();
}

const std::string& OutDataSink::out_data() const { return impl_->out_data; }
const std::string& OutDataSink::grid_txt() const { return impl_->grid; }
const std::string& OutDataSink::zonal_txt() const { return impl_->zonal; }

}  // namespace eqmap
