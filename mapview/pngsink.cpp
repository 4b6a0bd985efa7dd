// The PNG sink: a picture per map written (mapview/picture.h).

#include <map>
#include <set>
#include <stdexcept>

#include "common/stop.h"
#include "common/target.h"
#include "eqmap/sinks.h"
#include "landmask/landmask.h"
#include "mapview/coastline.h"
#include "mapview/describe.h"
#include "mapview/mapset.h"
#include "mapview/palette.h"
#include "mapview/picture.h"

namespace eqmap {

// State that runs from begin through write to commit. begin fills set and frame, so it has to come
// before the first write, which looks up titles in the one and dereferences the other.
struct PngSink::Impl {
  Impl(std::vector<std::string> p, bool memory, PngOptions o)
      : paths(std::move(p)),
        in_memory(memory),
        options(std::move(o)),
        coast(view::coastlines_of(options.mask.empty() ? default_mask_path() : options.mask)) {}
  std::vector<std::string> paths;
  bool in_memory;
  PngOptions options;
  std::shared_ptr<const view::Coastlines> coast;  // shared by the sinks of the default mask
  MapSetInfo set;
  std::unique_ptr<view::MapFrame> frame;
  std::map<std::size_t, Target> pictures;  // by map index, in the order written
  std::vector<std::size_t> order;
  std::size_t written = 0;
};

namespace {

// A std::runtime_error thrown while the Impl is built, where the coastlines are fetched, becomes
// an input error with the same text. input_error must not return, since no value is returned after
// it.
std::unique_ptr<PngSink::Impl> make_impl(std::vector<std::string> paths, bool memory,
                                         PngOptions o) {
  try {
    return std::make_unique<PngSink::Impl>(std::move(paths), memory, std::move(o));
  } catch (const std::runtime_error& e) {
    input_error(e.what());
  }
}

// bytes returns a reference, so its answer for an index without a picture has to outlive the call.
// write also passes it as the path of a map beyond the end of paths.
const std::string kNone;

}  // namespace

PngSink::PngSink(std::vector<std::string> paths, PngOptions options)
    : impl_(make_impl(std::move(paths), false, std::move(options))) {}
PngSink::PngSink(InMemory, PngOptions options) : impl_(make_impl({}, true, std::move(options))) {}
PngSink::~PngSink() = default;
PngSink::PngSink(PngSink&&) noexcept = default;

void PngSink::begin(const MapSetInfo& set, std::span<const std::size_t>, Threads*) {
  Impl& s = *impl_;
  s.set = set;
  // The boxes and coastlines are projected once here and serve each later write. The frame keeps
  // its own pixel copy of the coastlines, so the raw pointer is needed only during this
  // construction.
  s.frame = std::make_unique<view::MapFrame>(view::bgrid_of(set.grid), s.options.projection,
                                             s.coast.get());
}

void PngSink::write(std::span<const MapOut> maps) {
  Impl& s = *impl_;
  for (const MapOut& m : maps) {
    // The index counts within the whole set, not within this batch, and it also selects the path
    // and the range: map 4 takes paths[4] even if it is the first one written. It must be below
    // the number of titles.
    const std::size_t k = m.index;
    const std::string& title = s.set.titles[k];
    const std::string unit =
        s.set.described ? view::map_units(s.set.infos[k], s.options.units) : s.options.units;
    view::Picture p;
    p.units = unit;
    if (s.set.described) {
      const MapInfo& info = s.set.infos[k];
      p.title = view::readable_title(info, view::data_used(title));
      p.scale = view::scale_of(info.stat);
      p.bar_label = view::bar_label(info, s.options.quantity, unit);
    } else {
      p.title = view::cleaned_record_title(title);
      p.scale = view::Scale::kDiverging;
      p.bar_label = s.options.quantity + " (" + unit + ")";
    }
    // One range for all maps wins over the list by map, and the list over a range found from the
    // values. With two entries in ranges and no common range, map 2 gets the automatic one.
    p.range = s.options.range               ? *s.options.range
              : k < s.options.ranges.size() ? s.options.ranges[k]
                                            : view::auto_range(m.values, s.set.bad);
    Target t = s.in_memory ? Target::memory("map-" + std::to_string(k + 1) + ".png")
                           : Target(k < s.paths.size() ? s.paths[k] : kNone);
    // The target moves into the map before anything is drawn, so the picture goes to the object
    // that commit and bytes look up later.
    Target& into = s.pictures.insert_or_assign(k, std::move(t)).first->second;
    s.order.push_back(k);
    view::draw_png(m.values, s.set.bad, p, *s.frame, into.file());
    into.ended();
    ++s.written;
  }
}

std::size_t PngSink::written() const { return impl_->written; }

void PngSink::end() {}

void PngSink::commit() {
  Impl& s = *impl_;
  std::set<std::string> dirs;
  for (std::size_t k : s.order) {
    Target& t = s.pictures.at(k);
    t.replace();
    if (!t.in_memory()) dirs.insert(t.file().path());
  }
  std::set<std::string> synced;
  // The set holds file paths, and each is cut to its directory here. For out/a.png and out/b.png
  // both give out, so that directory is synced once, after both files are in place.
  for (const std::string& p : dirs) {
    const std::string dir = p.substr(0, p.rfind('/') == std::string::npos ? 0 : p.rfind('/'));
    if (synced.insert(dir).second) sync_directory_of(p);
  }
}

const std::string& PngSink::bytes(std::size_t k) const {
  const auto at = impl_->pictures.find(k);
  return at == impl_->pictures.end() ? kNone : at->second.bytes();
}

}  // namespace eqmap
