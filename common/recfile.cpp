#include "common/recfile.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <algorithm>
#include <filesystem>

#include "common/stop.h"

namespace eqmap {

std::int32_t get_i32(const unsigned char* p) {
  std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                    std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(u);
}

float get_f32(const unsigned char* p) { return std::bit_cast<float>(static_cast<std::uint32_t>(get_i32(p))); }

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
RecReader::~RecReader() {
  if (f_) std::fclose(f_);
}

bool RecReader::open(const std::string& path) {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  rec_ = 0;
  pos_ = end_ = 0;
  eof_ = false;
  // A directory opens on some systems but cannot be read; refuse it here.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  f_ = std::fopen(path.c_str(), "rb");
  // Blocks go straight into buf_: the stream's own buffer would only add a copy.
  if (f_) std::setvbuf(f_, nullptr, _IONBF, 0);
  return f_ != nullptr;
}

void RecReader::Free::operator()(unsigned char* p) const { std::free(p); }

void RecReader::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  pos_ = end_ = 0;
  eof_ = false;
  buf_.reset();
  cap_ = 0;
  std::vector<unsigned char>().swap(aside_);
}

namespace {
constexpr std::size_t kPage = 4096;
std::size_t round_up(std::size_t n) { return (n + kPage - 1) / kPage * kPage; }
}  // namespace

void RecReader::reserve(std::size_t n) {
  // Room for n bytes after up to a page of bytes kept from before.
  const std::size_t want = round_up(std::max(n + 8, kBlock) + kPage);
  if (cap_ >= want) return;
  auto* p = static_cast<unsigned char*>(std::aligned_alloc(kPage, want));
  if (!p) throw std::bad_alloc();
  std::unique_ptr<unsigned char[], Free> b(p);
  // Keep the unread bytes, ending at a page boundary.
  const std::size_t left = end_ - pos_, at = round_up(left);
  if (left > 0) std::memcpy(b.get() + at - left, buf_.get() + pos_, left);
  pos_ = at - left;
  end_ = at;
  buf_ = std::move(b);
  cap_ = want;
}

void RecReader::fail(const std::string& why) const {
  input_error(name_ + ": record " + std::to_string(rec_) + ": " + why);
}

std::size_t RecReader::ensure(std::size_t k) {
  if (end_ - pos_ >= k) return k;
  const std::size_t left = end_ - pos_;
  if (cap_ < round_up(left) + k) reserve(k);
  // The unread bytes move to end at a page boundary; the blocks are read from there on.
  const std::size_t at = round_up(left);
  if (at != end_ && left > 0) std::memmove(buf_.get() + at - left, buf_.get() + pos_, left);
  pos_ = at - left;
  end_ = at;
  while (end_ - pos_ < k && !eof_) {
    std::size_t got = std::fread(buf_.get() + end_, 1, cap_ - end_, f_);
    if (got == 0) eof_ = true;
    end_ += got;
  }
  return end_ - pos_ < k ? end_ - pos_ : k;
}

void RecReader::skip(std::size_t k) {
  std::size_t have = end_ - pos_;
  if (k <= have) {
    pos_ += k;
    return;
  }
  k -= have;
  pos_ = end_ = 0;
  // Past the end of the file the seek still succeeds; the next read then finds the end.
  if (k <= static_cast<std::size_t>(LONG_MAX) && std::fseek(f_, static_cast<long>(k), SEEK_CUR) == 0)
    return;
  unsigned char sink[4096];
  while (k > 0) {
    std::size_t n = k < sizeof sink ? k : sizeof sink;
    std::size_t got = std::fread(sink, 1, n, f_);
    if (got == 0) {
      eof_ = true;
      return;
    }
    k -= got;
  }
}

std::span<const unsigned char> RecReader::read(std::size_t want, const char* what) {
  ++rec_;
  if (!f_) fail("file is not open");
  std::size_t got = ensure(4);
  if (got == 0) fail("end of file before the record");
  if (got < 4) fail("end of file inside the record's leading count");
  std::int32_t len = get_i32(buf_.get() + pos_);
  if (len < 0) fail("negative record length " + std::to_string(len));
  auto ulen = static_cast<std::size_t>(len);
  if (ulen < want)
    fail(std::string(what) + " has " + std::to_string(len) + " data bytes, fewer than the " +
         std::to_string(want) + " it must hold");
  pos_ += 4;
  // The wanted bytes and, when they fit the block, the rest of the record with its trailing
  // count; a longer rest is skipped.
  std::size_t whole = ulen + 4;
  std::size_t head = whole <= kBlock ? whole : want;
  if (ensure(head) < head) fail("end of file inside the record");
  const std::size_t at = pos_;
  std::int32_t tail;
  if (head == whole) {
    tail = get_i32(buf_.get() + at + ulen);
    pos_ += whole;
  } else {
    // A record longer than a block: its wanted bytes are set aside, since skipping the rest
    // and reading the trailing count reuse the buffer.
    aside_.assign(buf_.get() + at, buf_.get() + at + want);
    pos_ += want;
    skip(ulen - want);
    if (ensure(4) < 4) fail("end of file inside the record");
    tail = get_i32(buf_.get() + pos_);
    pos_ += 4;
  }
  if (tail != len)
    fail("trailing count " + std::to_string(tail) + " differs from the leading count " +
         std::to_string(len));
  if (head == whole) return {buf_.get() + at, want};
  return {aside_.data(), want};
}

RecWriter::RecWriter(std::string name) : name_(std::move(name)) {}
RecWriter::~RecWriter() {
  if (f_) std::fclose(f_);
}

void RecWriter::create(const std::string& path) {
  if (f_) std::fclose(f_);
  path_ = path;
  whole_ = 0;
  failed_ = false;
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) output_error(name_ + ": cannot create the file: " + std::strerror(errno));
}

void RecWriter::put(const void* p, std::size_t n) {
  if (!failed_ && n && std::fwrite(p, 1, n, f_) != n) failed_ = true;
}

void RecWriter::commit() {
  if (!failed_ && std::fflush(f_) != 0) failed_ = true;
  if (failed_) {
    int err = errno;
    // Keep only the whole records written before.
    std::fclose(f_);
    f_ = nullptr;
    std::error_code ec;
    std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(whole_), ec);
    output_error(name_ + ": write failed: " + std::strerror(err ? err : EIO));
  }
}

void RecWriter::write(std::initializer_list<std::span<const unsigned char>> parts) {
  std::size_t len = 0;
  for (auto& s : parts) len += s.size();
  if (len > 0x7fffffff) output_error(name_ + ": record too long");
  unsigned char c4[4];
  put_i32(c4, static_cast<std::int32_t>(len));
  put(c4, 4);
  for (auto& s : parts) put(s.data(), s.size());
  put(c4, 4);
  commit();
  whole_ += static_cast<long long>(len) + 8;
}

void RecWriter::write_with_reals(std::span<const unsigned char> head, const float* x, std::size_t n) {
  std::size_t len = head.size() + 4 * n;
  if (len > 0x7fffffff) output_error(name_ + ": record too long");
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
  commit();
  whole_ += static_cast<long long>(len) + 8;
}

void RecWriter::close() {
  if (!f_) return;
  int rc = std::fclose(f_);
  f_ = nullptr;
  if (rc != 0) output_error(name_ + ": write failed on closing: " + std::strerror(errno));
}

}  // namespace eqmap
