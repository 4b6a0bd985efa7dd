#pragma once
// What Inputs (eqmap/inputs.h) hold: each file's bytes, or why it could not be read, and the
// name messages give it.

#include <span>
#include <string>

#include "common/largemem.h"

#include "eqmap/inputs.h"
#include "job/startup.h"

namespace eqmap {

struct Inputs::Impl {
  struct File {
    std::string name, path;
    // The bytes, in memory of their own (read from a file: in huge pages where the system has
    // them, so that a request's first pass over them costs few page faults) or given.
    LargeArray<unsigned char> read;
    std::string given;
    std::span<const unsigned char> bytes;
    int open_error = 0;        // errno of a file that could not be opened or read
    bool not_regular = false;  // a device, a pipe or a socket: refused, not read
    bool absent = false;       // no file was given (no ocean file)
  };
  File land, ocean;
  // The two as start-up reads them.
  SeriesSource source(const File& f) const {
    return SeriesSource{f.name, f.path, true, f.bytes, f.open_error, f.not_regular, f.absent};
  }
};

}  // namespace eqmap
