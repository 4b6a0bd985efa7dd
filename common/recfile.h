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

#include "common/largemem.h"
#include "common/outfile.h"

namespace eqmap {

// Little-endian fields of a record's bytes.
std::int32_t get_i32(const unsigned char* p);
float get_f32(const unsigned char* p);
void put_i32(unsigned char* p, std::int32_t v);
void put_f32(unsigned char* p, float v);
// n little-endian reals at p into out[0..n).
void get_f32s(const unsigned char* p, std::size_t n, float* out);

// Reads the records of one file in order, in large blocks: the file is read kBlock bytes at a
// time into one block of memory that is reused, and each record is found in it by its leading
// count. The wanted bytes from the front of a record are handed over in place (a record that
// runs across the end of a block is put together in a buffer of its own); the rest of the
// record is passed over. Handed-over bytes are valid until the next read. Errors are input
// errors that name the file and the record (counted from 1): a record shorter than what is
// read from it, an end of file before or inside a record, a trailing count that differs from
// the leading one. A caller that reads on from a record by itself (the map job's pass) finds
// where the next record begins (next()) and the file's bytes (fd(), memory()).
class RecReader {
 public:
  static constexpr std::size_t kBlock = std::size_t{128} << 10;

  // name: the file name shown in messages. Does not open anything.
  explicit RecReader(std::string name);
  ~RecReader();
  RecReader(const RecReader&) = delete;
  RecReader& operator=(const RecReader&) = delete;

  // Opens path for reading; false when it cannot be opened, with errno saying why (EISDIR for
  // a directory).
  bool open(const std::string& path);
  // Reads the bytes of a file held in memory instead, which must outlive the reading: records
  // are handed over where they lie there, and everything is checked and reported as for a
  // file.
  void open_memory(std::span<const unsigned char> bytes);
  bool is_open() const { return fd_ >= 0 || in_memory_; }
  // Closes the file and gives the block back; record() stays.
  void close();
  // Reads the next record and returns its first `want` bytes, valid until the next call.
  // `what` names the record's contents in the message when it is too short ("header",
  // "subbox record").
  std::span<const unsigned char> read(std::size_t want, const char* what);
  // Number of the record read last (0 before the first).
  long record() const { return rec_; }
  // Offset in the file of the record read last (of its leading count).
  long long where() const { return start_; }
  // Its leading count: the bytes of data it holds.
  std::int32_t length() const { return len_; }
  // Offset in the file of the next record, where the record read last ends.
  long long next() const {
    return in_memory_ ? static_cast<long long>(next_memory_)
                      : cur_ * static_cast<long long>(kBlock) + static_cast<long long>(pos_);
  }
  // The file's bytes for a caller that reads them itself: the descriptor of the file open (-1
  // when none is, or the bytes are in memory), and the bytes held in memory (empty for a file).
  int fd() const { return fd_; }
  std::span<const unsigned char> memory() const {
    return in_memory_ ? memory_ : std::span<const unsigned char>{};
  }
  const std::string& name() const { return name_; }

 private:
  std::span<const unsigned char> read_memory(std::size_t want, const char* what);
  [[noreturn]] void fail(const std::string& why) const;
  void load();  // block cur_ into block_, when it is not there
  // Up to k bytes, in one piece at p; fewer only at the end of the file.
  std::size_t take(std::size_t k, const unsigned char*& p);
  void drop(std::size_t k);  // passes over k bytes (fewer at the end of the file)

  std::string name_;
  int fd_ = -1;
  bool in_memory_ = false;
  std::span<const unsigned char> memory_;  // in memory: the file's bytes
  std::size_t next_memory_ = 0;            // in memory: where the next record begins
  LargeArray<unsigned char> block_;        // kBlock bytes, page-aligned
  long long loaded_ = -1;  // number of the block in block_ (block k: bytes k kBlock on)
  std::size_t size_ = 0;   // bytes of it read; fewer than kBlock: the file ends in it
  long long cur_ = 0;      // number of the block being worked through
  std::size_t pos_ = 0;    // bytes of it already taken
  std::vector<unsigned char> spill_, aside_;
  long long start_ = 0;
  long rec_ = 0;
  std::int32_t len_ = 0;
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
  // The file written (to make it a scratch file, or read back what it holds).
  OutFile& file() { return f_; }
  // One record made of the given parts, in order, written through to the file.
  void write(std::initializer_list<std::span<const unsigned char>> parts);
  // Convenience parts.
  static std::span<const unsigned char> bytes(const void* p, std::size_t n) {
    return {static_cast<const unsigned char*>(p), n};
  }
  // One record of a byte prefix followed by n reals (written little-endian).
  void write_with_reals(std::span<const unsigned char> head, const float* x, std::size_t n);
  // From now on the records of write_with_reals() are gathered and go to the file together, in
  // few large writes, at flush(): until then the reals stay where the caller has them,
  // unchanged (the head and the counts are kept here), and a failed write shows only there.
  void gather();
  // Writes out the records gathered. true when they all reached the file; false when a write
  // failed, with whole the number of them that reached it whole (the records before the one at
  // fault): the file is then to be given up with failed().
  bool flush(std::size_t& whole);
  // The output error of the failed write, after the file is dropped.
  [[noreturn]] void failed();
  // Writes out what is gathered, then closes the file, a temporary one forced to the disk first
  // (OutFile::finish).
  void finish();
  // Renames a finished temporary file over its path (OutFile::replace).
  void replace() { f_.replace(); }
  // finish() then replace(): the file is in place. Nothing when it is not open.
  void close();

 private:
  void put(const void* p, std::size_t n);
  void end_record(std::size_t len);  // len: the record's data bytes
  OutFile f_;
  bool failed_ = false;
  int err_ = 0;  // errno of the failed write
  // Gathered records: each one's count and head, then its reals, then its count again; the
  // counts and heads (and, on a big-endian host, the reals) in kept_.
  struct Gathered {
    std::size_t head_at, head_len;  // in kept_: leading count and head
    const unsigned char* reals;     // nullptr: in kept_ after the head
    std::size_t reals_len;
    std::size_t tail_at;  // in kept_: trailing count
  };
  bool gather_ = false;
  std::vector<Gathered> gathered_;
  std::vector<unsigned char> kept_;
};

}  // namespace eqmap
