#pragma once
// Where one output file of a sink goes: its own path, or memory.
//
// A file target is an OutFile (common/outfile.h) for the path: the writer creates it under a
// temporary name beside the path and finishes it, and commit() renames it into place and
// syncs its directory. A memory target is a scratch file in the system's temporary directory
// ($TMPDIR, else /tmp) under a name of this process's own, not forced to the disk; ended()
// reads its bytes back and removes it. So both give the bytes of the same writer.

#include <memory>
#include <string>

#include "common/outfile.h"

namespace eqmap {

class Target {
 public:
  // A file: name for messages (the path itself).
  explicit Target(std::string path);
  // Memory; name: what messages and the scratch file are called ("out_data").
  static Target memory(const std::string& name);

  bool in_memory() const { return memory_; }
  // The file to write: create(file().path(), true), then finish().
  OutFile& file() { return *file_; }
  // After the writer finished the file: in memory, reads it back (an output error when it
  // cannot) and removes it. Nothing for a file.
  void ended();
  // Puts a finished file in place (replace) and syncs its directory (commit). Nothing in memory.
  void replace();
  void commit();
  // In memory, after ended(): the bytes.
  const std::string& bytes() const { return bytes_; }

 private:
  Target() = default;
  std::unique_ptr<OutFile> file_;
  bool memory_ = false;
  std::string bytes_;
};

}  // namespace eqmap
