#include "common/recfile.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <utility>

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
  rec_ = 0;
  // A directory opens on some systems but cannot be read; refuse it here.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  f_ = std::fopen(path.c_str(), "rb");
  return f_ != nullptr;
}

void RecReader::reserve(std::size_t n) {
  if (buf_.size() < n + 4) buf_.resize(n + 4);
}

void RecReader::fail(const std::string& why) const {
  input_error(name_ + ": record " + std::to_string(rec_) + ": " + why);
}

std::span<const unsigned char> RecReader::read(std::size_t want, const char* what) {
  ++rec_;
  if (!f_) fail("file is not open");
  unsigned char c4[4];
  std::size_t got = std::fread(c4, 1, 4, f_);
  if (got == 0) fail("end of file before the record");
  if (got < 4) fail("end of file inside the record's leading count");
  std::int32_t len = get_i32(c4);
  if (len < 0) fail("negative record length " + std::to_string(len));
  auto ulen = static_cast<std::size_t>(len);
  if (ulen < want)
    fail(std::string(what) + " has " + std::to_string(len) + " data bytes, fewer than the " +
         std::to_string(want) + " it must hold");
  reserve(want);
  // The wanted bytes and, when the record holds nothing more, its trailing count in one read.
  std::size_t rest = ulen - want;
  std::size_t n = rest == 0 ? want + 4 : want;
  if (std::fread(buf_.data(), 1, n, f_) != n) fail("end of file inside the record");
  if (rest > 0) {
    bool skipped = false;
    if (rest <= static_cast<std::size_t>(LONG_MAX) && std::fseek(f_, static_cast<long>(rest), SEEK_CUR) == 0)
      skipped = true;
    if (!skipped) {
      unsigned char sink[4096];
      while (rest > 0) {
        std::size_t k = rest < sizeof sink ? rest : sizeof sink;
        if (std::fread(sink, 1, k, f_) != k) fail("end of file inside the record");
        rest -= k;
      }
    }
    if (std::fread(buf_.data() + want, 1, 4, f_) != 4) fail("end of file inside the record");
  }
  std::int32_t tail = get_i32(buf_.data() + want);
  if (tail != len)
    fail("trailing count " + std::to_string(tail) + " differs from the leading count " +
         std::to_string(len));
  return {buf_.data(), want};
}

RecWriter::RecWriter(std::string name) : f_(std::move(name)) {}

void RecWriter::create(const std::string& path) {
  failed_ = false;
  f_.create(path, false);
}

void RecWriter::create_temp(const std::string& path) {
  failed_ = false;
  f_.create(path, true);
}

void RecWriter::put(const void* p, std::size_t n) {
  if (failed_ || n == 0) return;
  errno = 0;
  if (std::fwrite(p, 1, n, f_.stream()) != n) failed_ = true, err_ = errno;
}

void RecWriter::end_record() {
  if (!failed_) {
    errno = 0;
    if (std::fflush(f_.stream()) != 0) failed_ = true, err_ = errno;
  }
  if (failed_) f_.write_failed(err_);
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
  end_record();
}

void RecWriter::write_with_reals(std::span<const unsigned char> head, const float* x, std::size_t n) {
  if (!f_.is_open()) output_error(f_.name() + ": write failed: the file is not open");
  std::size_t len = head.size() + 4 * n;
  if (len > 0x7fffffff) output_error(f_.name() + ": record too long");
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
  end_record();
}

void RecWriter::close() {
  if (!f_.is_open()) return;
  f_.finish();
  f_.replace();
}

}  // namespace eqmap
