#pragma once
// A text output file written line by line through a large buffer of its own.
//
// Lines are collected in the buffer and written to the file in large blocks; line() allocates
// nothing (the buffer is made once, by create()). Every failure (a file that cannot be created,
// a failed write, flush or close) stops the run with an output error naming the file:
// "<name>: cannot create the file: <reason>" or "<name>: write failed: <reason>".
// create() writes the file itself; create_temp() writes it under a temporary name, and the file
// of that name is replaced only by finish() and replace() (or close()), so that a run that
// fails leaves an earlier file whole and no temporary file behind (common/outfile.h).

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/outfile.h"

namespace eqmap {

class TextFile {
 public:
  // name: the file name shown in messages. Does not open anything.
  explicit TextFile(std::string name);
  // A file created with create() that is still open gets what is buffered, without a report
  // of failures (a run that wants to know calls close() itself); a temporary file that was
  // not replaced is removed.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Creates (or empties) path for writing; an output error when it cannot. A file that was
  // open before is closed first (with close(), so its own failures are reported).
  void create(const std::string& path);
  // Creates a new file under a temporary name beside path, as create() otherwise.
  void create_temp(const std::string& path);
  bool is_open() const { return f_.is_open(); }
  // Appends s and a line feed. An output error when the file is not open or a write fails.
  void line(std::string_view s);
  // Room for a line of n characters (n <= 4096) formed in place in the buffer: write the n
  // characters at the pointer returned, then call end_line(n), which adds the line feed.
  // Nothing reaches the file until then. An output error when the file is not open.
  char* begin_line(std::size_t n);
  void end_line(std::size_t n) {
    used_ += n;
    buf_[used_++] = '\n';
  }
  // Writes out the buffer and closes the file, a temporary one forced to the disk first.
  void finish();
  // Renames a finished temporary file over its path.
  void replace() { f_.replace(); }
  // finish() then replace(): the file is in place. Nothing when it is not open.
  void close();
  const std::string& name() const { return f_.name(); }

 private:
  static constexpr std::size_t kBufSize = std::size_t{1} << 20;
  void flush_buffer();
  void write_through(const char* p, std::size_t n);
  void open(const std::string& path, bool temp);
  OutFile f_;
  bool temp_ = false;  // created with create_temp()
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
};

}  // namespace eqmap
