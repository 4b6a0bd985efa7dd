#pragma once
// What receives made maps: a MapSink. Its implementations write out_data and the listings,
// NetCDF, PNG pictures and CSV (eqmap/sinks.h); a new output format is one new class.
//
// A sink is driven in one order: begin() once with what the maps are, write() with the maps in
// order (all of them, or those a caller picks, each once), a batch at a time, then end(). Any
// call may throw an Error (an output that cannot be made or written); the sink is then given
// up, and what it has made removed.

#include <cstddef>
#include <functional>
#include <span>

#include "eqmap/maps.h"

namespace eqmap {

// One map handed to a sink.
struct MapOut {
  std::size_t index = 0;          // its place in the set, from 0
  std::span<const float> values;  // IM·JM values (eqmap/maps.h Grid)
  // Its subbox values: subbox k (1..8000) at subbox[(k - 1)·subbox_stride]; nullptr when not
  // known (maps read back from a map file).
  const float* subbox = nullptr;
  std::size_t subbox_stride = 1;
  MapRange range;  // count < 0: not known
};

// Threads a sink may use during write(), lent by whoever drives it: run(n, fn) calls fn(item,
// worker) for every item = 0..n-1, in any order, on up to size() threads (worker 0..size()-1,
// the caller's thread among them), and returns when all are done. run(n, fn, most) takes at
// most `most` of them (the caller's included): for work that more threads would not speed up.
class Threads {
 public:
  virtual ~Threads() = default;
  virtual int size() const = 0;
  virtual void run(std::size_t n, const std::function<void(std::size_t item, int worker)>& fn) = 0;
  virtual void run(std::size_t n, const std::function<void(std::size_t item, int worker)>& fn,
                   int most) {
    (void)most;
    run(n, fn);
  }
};

class MapSink {
 public:
  virtual ~MapSink() = default;
  // Before any map. chosen: the indices of the maps write() will be given, in order (all of
  // the set's, or those a caller picks). threads: nullptr, or threads lent until end().
  virtual void begin(const MapSetInfo& set, std::span<const std::size_t> chosen,
                     Threads* threads) = 0;
  // Maps in increasing index order; their values stay valid during the call only.
  virtual void write(std::span<const MapOut> maps) = 0;
  // The number of maps that have reached the output whole; after a write() that threw, the map
  // at fault is the next one.
  virtual std::size_t written() const = 0;
  // After the last map: the output is complete (a file: whole on the disk under a temporary
  // name beside its own; the sink's commit() puts it in place).
  virtual void end() = 0;
};

// Drives sink with the maps of set: all of them, or those of `only` (indices, increasing).
// Throws what the sink throws.
void write_maps(const MapSet& set, MapSink& sink, std::span<const std::size_t> only = {});

}  // namespace eqmap
