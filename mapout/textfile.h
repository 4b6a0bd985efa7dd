#pragma once
// A text output file written line by line through a large buffer of its own.
//
// Lines are collected in the buffer and written to the file in large blocks; line() allocates
// nothing (the buffer is made once, by create()). Every failure (a file that cannot be created,
// a failed write, flush or close) stops the run with an output error naming the file:
// "<name>: cannot create the file: <reason>" or "<name>: write failed: <reason>".
// Lines written before a failure that reached the file stay there.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace eqmap {

class TextFile {
 public:
  // name: the file name shown in messages. Does not open anything.
  explicit TextFile(std::string name);
  // Closes the file if it is still open, writing out what is buffered; a failure there cannot
  // be reported any more, so a run that wants to know calls close() itself.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Creates (or empties) path for writing; an output error when it cannot. A file that was
  // open before is closed first (with close(), so its own failures are reported).
  void create(const std::string& path);
  bool is_open() const { return f_ != nullptr; }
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
  // Writes out the buffer and closes the file; nothing when it is not open.
  void close();
  const std::string& name() const { return name_; }

 private:
  static constexpr std::size_t kBufSize = std::size_t{1} << 20;
  void flush_buffer();
  void write_through(const char* p, std::size_t n);
  [[noreturn]] void fail(int err);
  std::string name_;
  std::FILE* f_ = nullptr;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
};

}  // namespace eqmap
