#pragma once
// The land and ocean series a request makes its maps from (eqmap/make.h).
//
// Inputs holds the two series files in memory: read once, then used by any number of
// requests, from several threads at once (an Inputs is immutable after construction, and
// copies share the same bytes; every const member is safe to call concurrently). Only a
// request's pass reads its records, so making maps from Inputs costs the pass and the
// regridding, not the reading of the files.
//
// A file is checked by the requests that read it, as eqmap checks it and in the same order, so
// that every request gets eqmap's messages: a missing ocean file, say, refuses only the
// requests that use the ocean. The names messages give the files are their paths (open()) or
// "TS_DATA" and "SST_DATA" (from memory).

#include <memory>
#include <optional>
#include <string>

#include "eqmap/series.h"

namespace eqmap {

class Inputs {
 public:
  // Reads the land file and, unless ocean is empty, the ocean file whole. A file that cannot be
  // opened or read is no error here; the requests that need it are refused with eqmap's message
  // ("cannot open the file: ...", status kInputError). So is a path that names no regular
  // file (a device such as /dev/zero, a pipe, a socket), which is not read at all.
  static Inputs open(const std::string& land, const std::string& ocean);
  // The bytes of the two files (no ocean file: nullopt).
  static Inputs from_bytes(std::string land, std::optional<std::string> ocean);
  // Series held as values (eqmap/series.h; the importer's import_field makes them).
  static Inputs from_series(const Series& land, const Series* ocean);
  // Without an ocean file (ocean empty, nullopt or null), a request that uses the ocean is
  // refused in words: no ocean series was given ("SST_DATA: ...", status kInputError).

  // Checks the files as a run's start-up reads them, at once rather than at the first request:
  // the land file must be a series file whose header a run takes (it opens, it is a regular
  // file, its header record is whole, its title holds the land title's distance, its counts and
  // first year are in range, its data monthly means); so must the ocean file, unless it is not
  // there at all (then only the requests that use the ocean are refused). Throws eqmap's Error
  // naming the file.
  void check() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit Inputs(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// The two files of a run read as its pass goes, once, in step, without being held whole (what
// eqmap does). The names are what messages call them; a file that cannot be found is looked for
// in the directory its path names.
struct InputFiles {
  std::string land = "TS_DATA", ocean = "SST_DATA";
  std::string land_name = "TS_DATA", ocean_name = "SST_DATA";
};

}  // namespace eqmap
