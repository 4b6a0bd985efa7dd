/*
 * Collects text lines in one large buffer and hands full blocks to an OutFile, which owns the
 * stream, the temporary name and the error reports. line() and begin_line() write the buffer out
 * when the next line does not fit; append(), keep() and write_at() serve files written in pieces.
 * finish() writes the rest and closes the file, and replace() then puts a temporary one in place.
 */
#include "mapout/textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/stop.h"

namespace eqmap {

TextFile::TextFile(std::string name) : f_(std::move(name)) {}

TextFile::~TextFile() {
  if (f_.is_open() && !temp_ && used_ > 0) std::fwrite(buf_.get(), 1, used_, f_.stream());
}

void TextFile::open(const std::string& path, bool temp) {
  close();
  f_.create(path, temp);
  // The file's own buffering is switched off: blocks go out from buf_ in one write each.
  std::setvbuf(f_.stream(), nullptr, _IONBF, 0);
  if (!buf_) buf_.reset(new char[kBufSize]);  // not cleared: only the part written is touched
  used_ = 0;
  temp_ = temp;
}

void TextFile::create(const std::string& path) { open(path, false); }
void TextFile::create_temp(const std::string& path) { open(path, true); }

void TextFile::write_through(const char* p, std::size_t n) {
  if (n == 0) return;
  errno = 0;
  if (std::fwrite(p, 1, n, f_.stream()) != n) {
    // Emptied before the stop, so that the destructor does not write the buffer again.
    used_ = 0;
    f_.write_failed(errno);
  }
  f_.wrote(n);
}

void TextFile::flush_buffer() {
  std::size_t n = used_;
  used_ = 0;
  write_through(buf_.get(), n);
}

void TextFile::line(std::string_view s) {
  if (!f_.is_open()) output_error(name() + ": write failed: the file is not open");
  std::size_t need = s.size() + 1;
  if (need > kBufSize - used_) {
    flush_buffer();
    if (need > kBufSize) {
      write_through(s.data(), s.size());
      write_through("\n", 1);
      return;
    }
  }
  if (!s.empty()) std::memcpy(buf_.get() + used_, s.data(), s.size());
  used_ += s.size();
  buf_[used_++] = '\n';
}

char* TextFile::begin_line(std::size_t n) {
  if (!f_.is_open()) output_error(name() + ": write failed: the file is not open");
  if (n + 1 > kBufSize - used_) flush_buffer();
  return buf_.get() + used_;
}

std::size_t TextFile::flushed_part(std::size_t head, std::size_t line_len,
                                   std::size_t lines) const {
  // line() and begin_line() write out the buffer when the next line does not fit: the head and
  // n1 lines fill it first, then every m lines; the lines after the last full buffer wait.
  const std::size_t n1 = (kBufSize - head) / line_len, m = kBufSize / line_len;
  if (lines <= n1) return 0;
  // The - 1 is there because a full buffer goes out only when one more line comes. For a head of
  // 120 and 259920 lines of 39, n1 is 26883 and m 26886: 8 more buffers go out and 17949 lines
  // wait.
  return head + n1 * line_len + (lines - n1 - 1) / m * m * line_len;
}

void TextFile::keep(std::size_t at, const char* p, std::size_t n) {
  if (!f_.is_open()) output_error(name() + ": write failed: the file is not open");
  errno = 0;
  // write_at() does not move the stream's position, so it is set here for the later flush.
  if (std::fseek(f_.stream(), static_cast<long>(at), SEEK_SET) != 0) f_.write_failed(errno);
  if (n > 0 && p != buf_.get()) std::memcpy(buf_.get(), p, n);
  used_ = n;
}

void TextFile::append(const char* p, std::size_t n) {
  if (!f_.is_open()) output_error(name() + ": write failed: the file is not open");
  // The buffered text comes earlier in the file, so it must go out first.
  flush_buffer();
  write_through(p, n);
}

bool TextFile::seekable() const {
  return f_.is_open() && ::lseek(::fileno(f_.stream()), 0, SEEK_CUR) >= 0;
}

int TextFile::write_at(std::size_t offset, const char* p, std::size_t n) const noexcept {
  const int fd = ::fileno(f_.stream());
  std::size_t put = 0;
  while (put < n) {
    const ssize_t r = ::pwrite(fd, p + put, n - put, static_cast<off_t>(offset + put));
    if (r < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as an error; retrying it could loop forever.
    if (r <= 0) return r < 0 && errno != 0 ? errno : EIO;
    put += static_cast<std::size_t>(r);
  }
  return 0;
}

void TextFile::write_back() {
  if (!f_.is_open()) return;
  flush_buffer();
  f_.write_back();
}

void TextFile::finish() {
  if (!f_.is_open()) return;
  flush_buffer();
  f_.finish();
}

void TextFile::close() {
  // After finish() the file is no longer open, so close() does not rename it; replace() must be
  // called.
  if (!f_.is_open()) return;
  finish();
  f_.replace();
}

}  // namespace eqmap
