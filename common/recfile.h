#pragma once
// Sequential binary record files: every record is framed by a 4-byte little-endian count of
// its data bytes, before and after it. Integers are 32-bit signed and reals IEEE 754 single
// precision, little-endian.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace eqmap {

// Little-endian fields of a record's bytes.
std::int32_t get_i32(const unsigned char* p);
float get_f32(const unsigned char* p);
void put_i32(unsigned char* p, std::int32_t v);
void put_f32(unsigned char* p, float v);
// n little-endian reals at p into out[0..n).
void get_f32s(const unsigned char* p, std::size_t n, float* out);

// Reads the records of one file in order, in large blocks: the file is read kBlock bytes at a
// time into one buffer that is reused, and each record is found in it by its leading count.
// The wanted bytes from the front of a record are handed over in place; the rest of the record
// is skipped (beyond the buffer, by seeking). Errors are input errors that name the file and
// the record (counted from 1): a record shorter than what is read from it, an end of file
// before or inside a record, a trailing count that differs from the leading one.
class RecReader {
 public:
  static constexpr std::size_t kBlock = std::size_t{2} << 20;

  // name: the file name shown in messages. Does not open anything.
  explicit RecReader(std::string name);
  ~RecReader();
  RecReader(const RecReader&) = delete;
  RecReader& operator=(const RecReader&) = delete;

  // Opens path for reading; false when it cannot be opened.
  bool open(const std::string& path);
  bool is_open() const { return f_ != nullptr; }
  // Closes the file and gives the buffer back; record() stays.
  void close();
  // Makes room for wanted parts of up to n bytes, so that read() does not allocate.
  void reserve(std::size_t n);
  // Reads the next record and returns its first `want` bytes, valid until the next call.
  // `what` names the record's contents in the message when it is too short ("header",
  // "subbox record").
  std::span<const unsigned char> read(std::size_t want, const char* what);
  // Number of the record read last (0 before the first).
  long record() const { return rec_; }
  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void fail(const std::string& why) const;
  // Makes k bytes from pos_ on available in the buffer, reading on as needed; returns how
  // many are (fewer than k only at the end of the file).
  std::size_t ensure(std::size_t k);
  void skip(std::size_t k);  // at the end of the file the next ensure() finds nothing
  std::string name_;
  std::FILE* f_ = nullptr;
  // The block buffer, page-aligned, and every read goes to a page boundary in it: the kernel
  // copies from the page cache fastest there.
  struct Free {
    void operator()(unsigned char* p) const;
  };
  std::unique_ptr<unsigned char[], Free> buf_;
  std::size_t cap_ = 0;
  std::vector<unsigned char> aside_;
  std::size_t pos_ = 0, end_ = 0;  // unread bytes of the buffer: [pos_, end_)
  bool eof_ = false;
  long rec_ = 0;
};

// Appends whole records to a file. A failed write stops the run with an output error naming
// the file, after cutting the file back to its last whole record.
class RecWriter {
 public:
  explicit RecWriter(std::string name);
  ~RecWriter();
  RecWriter(const RecWriter&) = delete;
  RecWriter& operator=(const RecWriter&) = delete;

  // Creates (or empties) path; an output error when it cannot.
  void create(const std::string& path);
  bool is_open() const { return f_ != nullptr; }
  // One record made of the given parts, in order, written through to the file.
  void write(std::initializer_list<std::span<const unsigned char>> parts);
  // Convenience parts.
  static std::span<const unsigned char> bytes(const void* p, std::size_t n) {
    return {static_cast<const unsigned char*>(p), n};
  }
  // One record of a byte prefix followed by n reals (written little-endian).
  void write_with_reals(std::span<const unsigned char> head, const float* x, std::size_t n);
  void close();

 private:
  void put(const void* p, std::size_t n);
  void commit();
  std::string name_, path_;
  std::FILE* f_ = nullptr;
  long long whole_ = 0;  // bytes in whole records
  bool failed_ = false;
};

}  // namespace eqmap
