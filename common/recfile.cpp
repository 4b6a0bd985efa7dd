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
    if (n) std::memcpy(out, p, n * 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = get_f32(p + 4 * i);
  }
}

RecReader::RecReader(std::string name) : name_(std::move(name)) {}
RecReader::~RecReader() { close(); }

void RecReader::Free::operator()(unsigned char* p) const { std::free(p); }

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
    // Without threads reading ahead, a quarter of the ring: the blocks the caller holds are
    // then all it needs, and they stay in the cache from their reading to their use.
    ring_n_ = ahead_n_ > 0 ? kRing : kRing / 4;
    ring_mem_ = large_array<unsigned char>(static_cast<std::size_t>(ring_n_) * kBlock);
  } catch (const std::bad_alloc&) {
    close();
    throw;
  }
  for (int k = 0; k < ring_n_; ++k) {
    Block& b = ring_[k];
    b.data = ring_mem_.get() + static_cast<std::size_t>(k) * kBlock;
    b.size = 0;
    b.turn.put(0);
    b.pin = 0;
    b.passed = false;
  }
  cur_ = 0;
  pos_ = 0;
  hold_ = false;
  released_ = 0;
  kept_.clear();
  start_ = 0;
  quit_.store(false);
  ahead_on_ = ahead_n_ > 0;
  for (int t = 0; t < ahead_n_; ++t) ahead_.emplace_back([this, t] { fetch_ahead(t); });
  return true;
}

unsigned char* RecReader::new_block() {
  if (!spare_blocks_.empty()) {
    unsigned char* p = spare_blocks_.back();
    spare_blocks_.pop_back();
    return p;
  }
  // Page-aligned: the kernel copies from the page cache fastest there.
  auto* p = static_cast<unsigned char*>(std::aligned_alloc(4096, kBlock));
  if (!p) throw std::bad_alloc();
  extra_.emplace_back(p);
  return p;
}

void RecReader::stop() {
  if (ahead_.empty()) return;
  quit_.store(true);
  for (Block& b : ring_) b.turn.put(-1);  // a turn no reading thread waits for: each looks at quit_
  for (auto& t : ahead_) t.join();
  ahead_.clear();
}

void RecReader::open_memory(std::span<const unsigned char> bytes) {
  close();
  in_memory_ = true;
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
  if (left - 4 < ulen + 4) fail("end of file inside the record");
  const std::int32_t tail = get_i32(p + 4 + ulen);
  if (tail != len)
    fail("trailing count " + std::to_string(tail) + " differs from the leading count " +
         std::to_string(len));
  next_memory_ = at + 8 + ulen;
  len_ = len;
  return {p + 4, want};
}

void RecReader::close() {
  in_memory_ = false;
  memory_ = {};
  stop();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  for (Block& b : ring_) {
    b.data = nullptr;
    b.size = 0;
    b.turn.put(0);
  }
  ring_mem_.reset();
  extra_.clear();
  std::vector<unsigned char>().swap(spill_);
  std::vector<unsigned char>().swap(aside_);
  std::vector<Kept>().swap(kept_);
  std::vector<Kept>().swap(spare_);
  std::vector<Aside>().swap(set_aside_);
  spare_blocks_.clear();
  hold_ = false;
}

void RecReader::fail(const std::string& why) const {
  input_error(name_ + ": record " + std::to_string(rec_) + ": " + why);
}

void RecReader::fetch(Block& b, long long index) const {
  // A read that fails counts as the end of the file: the records after it are missing.
  std::size_t got = 0;
  const auto at = static_cast<off_t>(index) * static_cast<off_t>(kBlock);
  while (got < kBlock) {
    const ssize_t r = ::pread(fd_, b.data + got, kBlock - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  b.size = got;
}

void RecReader::fetch_ahead(int t) {
  for (long long k = t;; k += ahead_n_) {
    Block& b = ring_[k % ring_n_];
    const int free = static_cast<int>(2 * (k / ring_n_));
    // The caller gives places back all the time and is not to be held up telling this thread:
    // while the ring is full this thread looks again every kPoll instead of being woken.
    while (b.turn.get() != free) {
      if (quit_.load()) return;
      std::this_thread::sleep_for(kPoll);
    }
    fetch(b, k);  // b waits for this block: the caller does not look at it
    const bool last = b.size < kBlock;
    b.turn.put(free + 1);
    if (last) return;  // the blocks after it are never taken
  }
}

RecReader::Block& RecReader::current() {
  Block& b = ring_[cur_ % ring_n_];
  if (b.passed) {
    // Records handed over from the block this place held are not given back yet: the block
    // is set aside for them, and the place takes its next block in new memory.
    unsigned char* fresh = new_block();
    set_aside_.push_back({b.pin, b.data});
    b.data = fresh;
    give_back(b);
  }
  const int ready = static_cast<int>(2 * (cur_ / ring_n_) + 1);
  if (ahead_on_) {
    b.turn.wait_for(ready);
  } else if (b.turn.get() != ready) {
    fetch(b, cur_);
    b.turn.put(ready);
  }
  return b;
}

void RecReader::give_back(Block& b) {
  b.pin = 0;
  b.passed = false;
  b.turn.add(1);  // from holding its block to waiting for the next
}

void RecReader::next_block() {
  Block& b = ring_[cur_ % ring_n_];
  if (hold_ && b.pin >= released_) b.passed = true;
  else give_back(b);
  ++cur_;
  pos_ = 0;
}

void RecReader::release(long rec) {
  if (in_memory_ || !hold_ || rec <= released_) return;
  released_ = rec;
  for (Block& b : ring_)
    if (b.passed && b.pin < rec) give_back(b);
  // The rest close up, in order (an entry is never moved onto itself: a vector moved onto
  // itself lets its bytes go).
  std::size_t n = 0;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].rec < rec) spare_.push_back(std::move(kept_[i]));
    else if (n++ != i) kept_[n - 1] = std::move(kept_[i]);
  }
  kept_.resize(n);
  n = 0;
  for (std::size_t i = 0; i < set_aside_.size(); ++i) {
    if (set_aside_[i].pin < rec) spare_blocks_.push_back(set_aside_[i].data);
    else if (n++ != i) set_aside_[n - 1] = set_aside_[i];
  }
  set_aside_.resize(n);
}

const unsigned char* RecReader::keep(const unsigned char* data, std::size_t want) {
  if (!hold_) return data;
  if (took_) {
    took_->pin = rec_;
    return data;
  }
  Kept k;
  if (!spare_.empty()) {
    k = std::move(spare_.back());
    spare_.pop_back();
  }
  k.rec = rec_;
  k.bytes.assign(data, data + want);
  kept_.push_back(std::move(k));
  return kept_.back().bytes.data();
}

std::size_t RecReader::take(std::size_t k, const unsigned char*& p) {
  Block* b = &current();
  // A full block that is used up: on to the next (a short one is the file's last).
  while (pos_ == b->size && b->size == kBlock) {
    next_block();
    b = &current();
  }
  if (b->size - pos_ >= k) {
    p = b->data + pos_;
    pos_ += k;
    took_ = b;
    return k;
  }
  took_ = nullptr;
  if (spill_.size() < k) spill_.resize(k);
  std::size_t n = 0;
  for (;;) {
    const std::size_t c = std::min(b->size - pos_, k - n);
    if (c > 0) std::memcpy(spill_.data() + n, b->data + pos_, c);
    pos_ += c;
    n += c;
    if (n == k || b->size < kBlock) break;
    next_block();
    b = &current();
  }
  p = spill_.data();
  return n;
}

void RecReader::drop(std::size_t k) {
  while (k > 0) {
    Block* b = &current();
    if (pos_ == b->size) {
      if (b->size < kBlock) return;  // the end of the file
      next_block();
      continue;
    }
    const std::size_t c = std::min(b->size - pos_, k);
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
  start_ =
      static_cast<long long>(cur_) * static_cast<long long>(kBlock) + static_cast<long long>(pos_);
  const unsigned char* p;
  std::size_t got = take(4, p);
  if (got == 0) fail("end of file before the record");
  if (got < 4) fail("end of file inside the record's leading count");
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
  if (whole <= 2 * kBlock) {
    if (take(whole, data) < whole) fail("end of file inside the record");
    tail = get_i32(data + ulen);
    if (tail == len) data = keep(data, want);
  } else {
    if (take(want, data) < want) fail("end of file inside the record");
    if (hold_) {
      data = keep(data, want);  // before the blocks move on
    } else {
      aside_.assign(data, data + want);
      data = aside_.data();
    }
    drop(ulen - want);
    if (take(4, p) < 4) fail("end of file inside the record");
    tail = get_i32(p);
  }
  if (tail != len)
    fail("trailing count " + std::to_string(tail) + " differs from the leading count " +
         std::to_string(len));
  len_ = len;
  return {data, want};
}

RecWriter::RecWriter(std::string name) : f_(std::move(name)) {}

void RecWriter::create(const std::string& path) {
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
  if (failed_ || n == 0) return;
  errno = 0;
  if (std::fwrite(p, 1, n, f_.stream()) != n) failed_ = true, err_ = errno;
}

void RecWriter::end_record(std::size_t len) {
  if (!failed_) {
    errno = 0;
    if (std::fflush(f_.stream()) != 0) failed_ = true, err_ = errno;
  }
  if (failed_) f_.write_failed(err_);
  f_.wrote(len + 8);
}

void RecWriter::write(std::initializer_list<std::span<const unsigned char>> parts) {
  if (!f_.is_open()) output_error(f_.name() + ": write failed: the file is not open");
  std::size_t len = 0;
  for (auto& s : parts) len += s.size();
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
    Gathered g;
    g.head_at = kept_.size();
    g.head_len = 4 + head.size();
    kept_.resize(kept_.size() + 4);
    put_i32(kept_.data() + g.head_at, static_cast<std::int32_t>(len));
    kept_.insert(kept_.end(), head.begin(), head.end());
    g.reals_len = 4 * n;
    if constexpr (std::endian::native == std::endian::little) {
      g.reals = reinterpret_cast<const unsigned char*>(x);
    } else {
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
  if (std::fflush(f_.stream()) != 0) f_.write_failed(errno);  // what went before, first
  gather_ = true;
}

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
    if (left > 0) {
      v[at].iov_base = static_cast<unsigned char*>(v[at].iov_base) + left;
      v[at].iov_len -= left;
    }
  }
  while (whole < record_end.size() && record_end[whole] <= put) ++whole;
  gathered_.clear();
  kept_.clear();
  if (!ok) failed_ = true;
  return ok;
}

void RecWriter::failed() { f_.write_failed(err_); }

void RecWriter::finish() {
  std::size_t whole;
  if (!flush(whole)) failed();
  f_.finish();
}

void RecWriter::close() {
  if (!f_.is_open()) return;
  finish();
  f_.replace();
}

}  // namespace eqmap
