#pragma once
// Sequential binary record files: every record is framed by a 4-byte little-endian count of
// its data bytes, before and after it. Integers are 32-bit signed and reals IEEE 754 single
// precision, little-endian.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/outfile.h"

namespace eqmap {

// Little-endian fields of a record's bytes.
std::int32_t get_i32(const unsigned char* p);
float get_f32(const unsigned char* p);
void put_i32(unsigned char* p, std::int32_t v);
void put_f32(unsigned char* p, float v);
// n little-endian reals at p into out[0..n).
void get_f32s(const unsigned char* p, std::size_t n, float* out);

// Reads the records of one file in order. Each record is read with one read of the bytes that
// are wanted from its front; the rest of the record is skipped. Errors are input errors that
// name the file and the record (counted from 1): a record shorter than what is read from it,
// an end of file before or inside a record, a trailing count that differs from the leading one.
class RecReader {
 public:
  // name: the file name shown in messages. Does not open anything.
  explicit RecReader(std::string name);
  ~RecReader();
  RecReader(const RecReader&) = delete;
  RecReader& operator=(const RecReader&) = delete;

  // Opens path for reading; false when it cannot be opened.
  bool open(const std::string& path);
  bool is_open() const { return f_ != nullptr; }
  // Makes room for reading wanted parts of up to n bytes, so that read() does not allocate.
  void reserve(std::size_t n);
  // Reads the next record and returns its first `want` bytes. `what` names the record's
  // contents in the message when it is too short ("header", "subbox record").
  std::span<const unsigned char> read(std::size_t want, const char* what);
  // Number of the record read last (0 before the first).
  long record() const { return rec_; }
  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void fail(const std::string& why) const;
  std::string name_;
  std::FILE* f_ = nullptr;
  std::vector<unsigned char> buf_;
  long rec_ = 0;
};

// Appends whole records to a file. create() writes the file itself; create_temp() writes it
// under a temporary name, and the file of that name is replaced only by finish() and replace()
// (or close()), so that a run that fails leaves an earlier file whole (common/outfile.h).
// A failed write stops the run with an output error naming the file; a temporary file is then
// removed.
class RecWriter {
 public:
  explicit RecWriter(std::string name);
  RecWriter(const RecWriter&) = delete;
  RecWriter& operator=(const RecWriter&) = delete;

  // Creates (or empties) path; an output error when it cannot.
  void create(const std::string& path);
  // Creates a new file under a temporary name beside path; an output error when it cannot.
  void create_temp(const std::string& path);
  bool is_open() const { return f_.is_open(); }
  const std::string& path() const { return f_.path(); }
  // One record made of the given parts, in order, written through to the file.
  void write(std::initializer_list<std::span<const unsigned char>> parts);
  // Convenience parts.
  static std::span<const unsigned char> bytes(const void* p, std::size_t n) {
    return {static_cast<const unsigned char*>(p), n};
  }
  // One record of a byte prefix followed by n reals (written little-endian).
  void write_with_reals(std::span<const unsigned char> head, const float* x, std::size_t n);
  // Closes the file, a temporary one forced to the disk first (OutFile::finish).
  void finish() { f_.finish(); }
  // Renames a finished temporary file over its path (OutFile::replace).
  void replace() { f_.replace(); }
  // finish() then replace(): the file is in place. Nothing when it is not open.
  void close();

 private:
  void put(const void* p, std::size_t n);
  void end_record();
  OutFile f_;
  bool failed_ = false;
  int err_ = 0;  // errno of the failed write
};

}  // namespace eqmap
