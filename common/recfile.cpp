/*
 * Reads and writes files of records, each framed by its data length as a little-endian 32-bit
 * count before and after the data. The reader goes through a file by way of one block buffer, or
 * walks bytes in memory, and returns a view of the wanted front of each record. The writer sends
 * records through the stdio stream or, after gather(), collects the pieces of records written with
 * reals until flush() hands them to writev. A write error is kept in failed_ and err_ until a
 * later step reports it.
 */
#include "common/recfile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "common/stop.h"

namespace eqmap {

std::int32_t get_i32(const unsigned char* p) {
  // Each byte is widened to unsigned before the shift, since a promoted int shifted by 24 could
  // run into the sign bit. The bytes 01 02 00 00 give 513.
  std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                    std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(u);
}

float get_f32(const unsigned char* p) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(get_i32(p)));
}

void put_i32(unsigned char* p, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<unsigned char>(u);
  p[1] = static_cast<unsigned char>(u >> 8);
  p[2] = static_cast<unsigned char>(u >> 16);
  p[3] = static_cast<unsigned char>(u >> 24);
}

void put_f32(unsigned char* p, float v) { put_i32(p, std::bit_cast<std::int32_t>(v)); }

void get_f32s(const unsigned char* p, std::size_t n, float* out) {
  if constexpr (std::endian::native == std::endian::little) {
    // With n zero the pointers may be null, which memcpy does not allow.
    if (n) std::memcpy(out, p, n * 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = get_f32(p + 4 * i);
  }
}

RecReader::RecReader(std::string name) : name_(std::move(name)) {}
RecReader::~RecReader() { close(); }

bool RecReader::open(const std::string& path) {
  close();
  rec_ = 0;
  // A directory opens on some systems but cannot be read; refuse it here.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    errno = EISDIR;
    return false;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  try {
    // Page-aligned: the kernel copies from the page cache fastest there.
    block_ = large_array<unsigned char>(kBlock);
  } catch (const std::bad_alloc&) {
    // Without this the descriptor would stay open in a reader that has no block to read into.
    close();
    throw;
  }
  // No block has the number -1, so the first load() is sure to read.
  loaded_ = -1;
  size_ = 0;
  cur_ = 0;
  pos_ = 0;
  start_ = 0;
  return true;
}

void RecReader::open_memory(std::span<const unsigned char> bytes) {
  // Must come first, as close() resets the two members set next.
  close();
  in_memory_ = true;
  // Only a view is kept: the bytes must stay in place while the reader, or a span it returned, is
  // in use.
  memory_ = bytes;
  next_memory_ = 0;
  start_ = 0;
  rec_ = 0;
}

// A record of the bytes in memory, read as read() reads one from a file, with its messages.
std::span<const unsigned char> RecReader::read_memory(std::size_t want, const char* what) {
  const auto at = static_cast<std::size_t>(start_);
  const std::size_t left = memory_.size() - at;
  if (left == 0) fail("end of file before the record");
  if (left < 4) fail("end of file inside the record's leading count");
  const unsigned char* p = memory_.data() + at;
  const std::int32_t len = get_i32(p);
  if (len < 0) fail("negative record length " + std::to_string(len));
  const auto ulen = static_cast<std::size_t>(len);
  if (ulen < want)
    fail(std::string(what) + " has " + std::to_string(len) + " data bytes, fewer than the " +
         std::to_string(want) + " it must hold");
  // left is at least 4 here, so the subtraction cannot wrap. A record of 8 data bytes takes 16 in
  // all: with left 16 the test is 12 < 12, and it passes.
  if (left - 4 < ulen + 4) fail("end of file inside the record");
  const std::int32_t tail = get_i32(p + 4 + ulen);
  if (tail != len)
    fail("trailing count " + std::to_string(tail) + " differs from the leading count " +
         std::to_string(len));
  // Steps over the whole record and its two counts, even when want is shorter than the data.
  next_memory_ = at + 8 + ulen;
  len_ = len;
  return {p + 4, want};
}

void RecReader::close() {
  in_memory_ = false;
  memory_ = {};
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  block_.reset();
  loaded_ = -1;
  // Swapping with an empty vector gives the memory back, which clear() would not. Spans returned
  // by earlier reads from a file end here.
  std::vector<unsigned char>().swap(spill_);
  std::vector<unsigned char>().swap(aside_);
}

void RecReader::fail(const std::string& why) const {
  input_error(name_ + ": record " + std::to_string(rec_) + ": " + why);
}

void RecReader::load() {
  if (loaded_ == cur_) return;
  // A read that fails counts as the end of the file: the records after it are missing.
  std::size_t got = 0;
  // Widened before multiplying, so that offsets in large files do not overflow a narrower type.
  const auto at = static_cast<off_t>(cur_) * static_cast<off_t>(kBlock);
  while (got < kBlock) {
    // pread() may return fewer bytes than asked for, so the loop goes on until the block is full
    // or the file ends. take() and drop() rely on this: they treat a block shorter than kBlock as
    // the last.
    const ssize_t r = ::pread(fd_, block_.get() + got, kBlock - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  size_ = got;
  loaded_ = cur_;
}

std::size_t RecReader::take(std::size_t k, const unsigned char*& p) {
  load();
  // A full block that is used up: on to the next (a short one is the file's last).
  while (pos_ == size_ && size_ == kBlock) {
    ++cur_;
    pos_ = 0;
    load();
  }
  // The bytes lie within one block, so p points straight into it and holds until another block is
  // loaded.
  if (size_ - pos_ >= k) {
    p = block_.get() + pos_;
    pos_ += k;
    return k;
  }
  // The bytes cross a block edge and are joined in spill_: with 3 bytes left and k = 4, the loop
  // copies 3, loads the next block and copies 1. A result below k means the file ended first.
  if (spill_.size() < k) spill_.resize(k);
  std::size_t n = 0;
  for (;;) {
    const std::size_t c = std::min(size_ - pos_, k - n);
    if (c > 0) std::memcpy(spill_.data() + n, block_.get() + pos_, c);
    pos_ += c;
    n += c;
    if (n == k || size_ < kBlock) break;
    ++cur_;
    pos_ = 0;
    load();
  }
  p = spill_.data();
  return n;
}

void RecReader::drop(std::size_t k) {
  while (k > 0) {
    load();
    if (pos_ == size_) {
      if (size_ < kBlock) return;  // the end of the file
      ++cur_;
      pos_ = 0;
      continue;
    }
    const std::size_t c = std::min(size_ - pos_, k);
    pos_ += c;
    k -= c;
  }
}

std::span<const unsigned char> RecReader::read(std::size_t want, const char* what) {
  ++rec_;
  if (in_memory_) {
    start_ = static_cast<long long>(next_memory_);
    return read_memory(want, what);
  }
  if (fd_ < 0) fail("file is not open");
  start_ = next();
  const unsigned char* p;
  std::size_t got = take(4, p);
  if (got == 0) fail("end of file before the record");
  if (got < 4) fail("end of file inside the record's leading count");
  // Decoded at once, because the next take() may overwrite what p points to.
  std::int32_t len = get_i32(p);
  if (len < 0) fail("negative record length " + std::to_string(len));
  auto ulen = static_cast<std::size_t>(len);
  if (ulen < want)
    fail(std::string(what) + " has " + std::to_string(len) + " data bytes, fewer than the " +
         std::to_string(want) + " it must hold");
  // The whole record with its trailing count when it is not too long; else the wanted bytes
  // are set aside and the rest passed over.
  const std::size_t whole = ulen + 4;
  std::int32_t tail;
  const unsigned char* data;
  // One take() covers data and trailing count, so both are checked without a further copy. For a
  // longer record only the wanted bytes are held in memory.
  if (whole <= 2 * kBlock) {
    if (take(whole, data) < whole) fail("end of file inside the record");
    tail = get_i32(data + ulen);
  } else {
    if (take(want, data) < want) fail("end of file inside the record");
    // data points into block_ or spill_, which drop() and the next take() may overwrite.
    aside_.assign(data, data + want);
    data = aside_.data();
    // Cannot wrap: a record with ulen below want was refused above.
    drop(ulen - want);
    if (take(4, p) < 4) fail("end of file inside the record");
    tail = get_i32(p);
  }
  if (tail != len)
    fail("trailing count " + std::to_string(tail) + " differs from the leading count " +
         std::to_string(len));
  len_ = len;
  // The span holds until the next read(), open or close().
  return {data, want};
}

RecWriter::RecWriter(std::string name) : f_(std::move(name)) {}

void RecWriter::create(const std::string& path) {
  // Clears what an earlier file left behind, so that one writer can serve several files in turn.
  failed_ = false;
  gather_ = false;
  gathered_.clear();
  kept_.clear();
  f_.create(path, false);
}

void RecWriter::create_temp(const std::string& path) {
  failed_ = false;
  gather_ = false;
  gathered_.clear();
  kept_.clear();
  f_.create(path, true);
}

void RecWriter::put(const void* p, std::size_t n) {
  // After a failure later pieces are skipped, which keeps err_ at the first error. An empty part
  // may also have a null pointer.
  if (failed_ || n == 0) return;
  // Cleared so that a failure that sets no errno is not reported with a stale one.
  errno = 0;
  if (std::fwrite(p, 1, n, f_.stream()) != n) failed_ = true, err_ = errno;
}

void RecWriter::end_record(std::size_t len) {
  if (!failed_) {
    errno = 0;
    // Flushed at each record, so that a write error shows at this record and not at some later
    // one.
    if (std::fflush(f_.stream()) != 0) failed_ = true, err_ = errno;
  }
  if (failed_) f_.write_failed(err_);
  f_.wrote(len + 8);
}

void RecWriter::write(std::initializer_list<std::span<const unsigned char>> parts) {
  if (!f_.is_open()) output_error(f_.name() + ": write failed: the file is not open");
  std::size_t len = 0;
  for (auto& s : parts) len += s.size();
  // The largest value the signed count can hold; a greater length would read back as negative.
  if (len > 0x7fffffff) output_error(f_.name() + ": record too long");
  unsigned char c4[4];
  put_i32(c4, static_cast<std::int32_t>(len));
  put(c4, 4);
  for (auto& s : parts) put(s.data(), s.size());
  put(c4, 4);
  end_record(len);
}

void RecWriter::write_with_reals(std::span<const unsigned char> head, const float* x,
                                 std::size_t n) {
  if (!f_.is_open()) output_error(f_.name() + ": write failed: the file is not open");
  std::size_t len = head.size() + 4 * n;
  if (len > 0x7fffffff) output_error(f_.name() + ": record too long");
  if (gather_) {
    // kept_ holds the count, the head and the trailing count, and g notes offsets, since pointers
    // would break when kept_ grows. For a first record with an 8-byte head and 3 reals: len 20,
    // head_at 0, head_len 12, tail_at 12, and kept_ ends at 16 bytes.
    Gathered g;
    g.head_at = kept_.size();
    g.head_len = 4 + head.size();
    kept_.resize(kept_.size() + 4);
    put_i32(kept_.data() + g.head_at, static_cast<std::int32_t>(len));
    kept_.insert(kept_.end(), head.begin(), head.end());
    g.reals_len = 4 * n;
    if constexpr (std::endian::native == std::endian::little) {
      // The reals are not copied: the caller's array must stay alive and unchanged until flush().
      g.reals = reinterpret_cast<const unsigned char*>(x);
    } else {
      // The converted reals become part of the head piece, and null tells flush() that there is no
      // separate one.
      g.reals = nullptr;
      g.head_len += 4 * n;
      kept_.resize(kept_.size() + 4 * n);
      unsigned char* b = kept_.data() + g.head_at + 4 + head.size();
      for (std::size_t i = 0; i < n; ++i) put_f32(b + 4 * i, x[i]);
    }
    g.tail_at = kept_.size();
    kept_.resize(kept_.size() + 4);
    put_i32(kept_.data() + g.tail_at, static_cast<std::int32_t>(len));
    gathered_.push_back(g);
    return;
  }
  unsigned char c4[4];
  put_i32(c4, static_cast<std::int32_t>(len));
  put(c4, 4);
  put(head.data(), head.size());
  if constexpr (std::endian::native == std::endian::little) {
    put(x, 4 * n);
  } else {
    unsigned char b[4];
    for (std::size_t i = 0; i < n; ++i) {
      put_f32(b, x[i]);
      put(b, 4);
    }
  }
  put(c4, 4);
  end_record(len);
}

void RecWriter::gather() {
  if (!f_.is_open()) output_error(f_.name() + ": write failed: the file is not open");
  errno = 0;
  // flush() writes to the descriptor, past the stream, so bytes still buffered there would land
  // after the gathered records.
  if (std::fflush(f_.stream()) != 0) f_.write_failed(errno);  // what went before, first
  gather_ = true;
}

// Sets whole to the number of gathered records written completely, also on failure. Gathering
// stays on afterwards.
bool RecWriter::flush(std::size_t& whole) {
  whole = 0;
  if (gathered_.empty()) return true;
  // The pieces of the records in order, handed to writev at most kPieces at a time; a write
  // that takes fewer bytes than it was given goes on from where it stopped.
  constexpr std::size_t kPieces = 192;
  const int fd = ::fileno(f_.stream());
  std::vector<iovec> v;
  v.reserve(3 * gathered_.size());
  std::vector<std::size_t> record_end;  // bytes of the gathered records up to each one's end
  std::size_t total = 0;
  for (const Gathered& g : gathered_) {
    // Pointers into kept_ are taken only now, when nothing more is added to it.
    v.push_back({kept_.data() + g.head_at, g.head_len});
    if (g.reals && g.reals_len) v.push_back({const_cast<unsigned char*>(g.reals), g.reals_len});
    v.push_back({kept_.data() + g.tail_at, 4});
    total += g.head_len + (g.reals ? g.reals_len : 0) + 4;
    record_end.push_back(total);
  }
  std::size_t put = 0, at = 0;  // bytes written; the first piece not written whole
  bool ok = true;
  while (at < v.size()) {
    const int n = static_cast<int>(std::min(kPieces, v.size() - at));
    const ssize_t r = ::writev(fd, v.data() + at, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      err_ = r < 0 ? errno : 0;
      ok = false;
      break;
    }
    auto left = static_cast<std::size_t>(r);
    put += left;
    f_.wrote(left);
    while (at < v.size() && left >= v[at].iov_len) left -= v[at++].iov_len;
    // With pieces of 12, 12 and 4 bytes and a write that took 20, the first is passed, left is 8,
    // and the second is cut to its last 4 bytes.
    if (left > 0) {
      v[at].iov_base = static_cast<unsigned char*>(v[at].iov_base) + left;
      v[at].iov_len -= left;
    }
  }
  while (whole < record_end.size() && record_end[whole] <= put) ++whole;
  // With records ending at 28 and 56 and 40 bytes written, whole is 1. The pieces are dropped even
  // after a failure, so the rest is not tried again.
  gathered_.clear();
  kept_.clear();
  if (!ok) failed_ = true;
  return ok;
}

// Reports the error kept by flush() or put(), so it belongs after one of them has failed.
void RecWriter::failed() { f_.write_failed(err_); }

void RecWriter::finish() {
  std::size_t whole;
  // Gathered records must be written before the file is finished.
  if (!flush(whole)) failed();
  f_.finish();
}

void RecWriter::close() {
  if (!f_.is_open()) return;
  // Before replace(), so that a write error is raised while the final name is still untouched.
  finish();
  f_.replace();
}

}  // namespace eqmap
