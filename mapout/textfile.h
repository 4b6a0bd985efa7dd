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
  // A file written in pieces rather than line by line, and the order of the writes of a run's
  // files: line by line, a file of head characters of lines and then `lines` lines of line_len
  // characters each (line feeds included) writes flushed_part() of them while the lines come,
  // and the rest only at finish(), after what other files have written meanwhile. A file written
  // in pieces writes the same part before finish() (append(), write_at()) and keeps the rest in
  // its buffer (keep()), so that the files reach the disk in the same order, and a disk that
  // fills stops the same file. REQUIRES: nothing written yet; head, line_len <= kBufSize.
  std::size_t flushed_part(std::size_t head, std::size_t line_len, std::size_t lines) const;
  // Appends n characters after what the buffer holds, past the buffer.
  void append(const char* p, std::size_t n);
  // Puts n characters into the buffer, to go to the file at offset `at` at finish().
  // REQUIRES: the buffer is empty; n <= kBufSize.
  void keep(std::size_t at, const char* p, std::size_t n);
  // The buffer itself, for characters formed in place (by several threads at once, each its
  // own part) and then kept with keep(at, room(), n), which copies nothing. It holds
  // kBufSize characters. REQUIRES: the buffer is empty.
  char* room() { return buf_.get(); }
  // Whether the file can be written at any offset (write_at): a file, not a pipe or device.
  bool seekable() const;
  // For a file written in pieces at their final offsets, by several threads at once: writes n
  // characters at offset, past the buffer. Returns 0, or the errno of a write that failed, in
  // which case the file is to be given up with write_failed() once no thread writes any more.
  // The writer tells the file of the bytes written (file().wrote()), one thread at a time.
  int write_at(std::size_t offset, const char* p, std::size_t n) const noexcept;
  [[noreturn]] void write_failed(int err) { f_.write_failed(err); }
  // Writes out the buffer and starts the writing back to the disk (OutFile::write_back).
  void write_back();
  // Writes out the buffer and closes the file, a temporary one forced to the disk first.
  void finish();
  // Renames a finished temporary file over its path.
  void replace() { f_.replace(); }
  // finish() then replace(): the file is in place. Nothing when it is not open.
  void close();
  const std::string& name() const { return f_.name(); }
  // The file written (to make it a scratch file, or read back what it holds).
  OutFile& file() { return f_; }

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
