#pragma once
// What Inputs (eqmap/inputs.h) hold: each file's bytes, or why it could not be read, and the
// name messages give it.

#include <string>

#include "eqmap/inputs.h"
#include "job/startup.h"

namespace eqmap {

struct Inputs::Impl {
  struct File {
    std::string name, path;
    std::string bytes;
    int open_error = 0;  // errno of a file that could not be opened or read
  };
  File land, ocean;
  // The two as start-up reads them.
  SeriesSource source(const File& f) const {
    return SeriesSource{f.name, f.path, true,
                        {reinterpret_cast<const unsigned char*>(f.bytes.data()), f.bytes.size()},
                        f.open_error};
  }
};

}  // namespace eqmap
