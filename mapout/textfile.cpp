#include "mapout/textfile.h"

#include <cerrno>
#include <cstring>

#include "common/stop.h"

namespace eqmap {

TextFile::TextFile(std::string name) : name_(std::move(name)) {}

TextFile::~TextFile() {
  if (!f_) return;
  if (used_ > 0) std::fwrite(buf_.get(), 1, used_, f_);
  std::fclose(f_);
}

void TextFile::create(const std::string& path) {
  close();
  errno = 0;
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) output_error(name_ + ": cannot create the file: " + std::strerror(errno ? errno : EIO));
  // The file's own buffering is switched off: blocks go out from buf_ in one write each.
  std::setvbuf(f_, nullptr, _IONBF, 0);
  if (!buf_) buf_.reset(new char[kBufSize]);  // not cleared: only the part written is touched
  used_ = 0;
}

void TextFile::fail(int err) {
  // The file is dropped so that the destructor does not try to write the buffer again.
  std::fclose(f_);
  f_ = nullptr;
  used_ = 0;
  output_error(name_ + ": write failed: " + std::strerror(err ? err : EIO));
}

void TextFile::write_through(const char* p, std::size_t n) {
  if (n == 0) return;
  errno = 0;
  if (std::fwrite(p, 1, n, f_) != n) fail(errno);
}

void TextFile::flush_buffer() {
  std::size_t n = used_;
  used_ = 0;
  write_through(buf_.get(), n);
}

void TextFile::line(std::string_view s) {
  if (!f_) output_error(name_ + ": write failed: the file is not open");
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
  if (!f_) output_error(name_ + ": write failed: the file is not open");
  if (n + 1 > kBufSize - used_) flush_buffer();
  return buf_.get() + used_;
}

void TextFile::close() {
  if (!f_) return;
  flush_buffer();
  errno = 0;
  int rc = std::fclose(f_);
  f_ = nullptr;
  if (rc != 0) output_error(name_ + ": write failed: " + std::strerror(errno ? errno : EIO));
}

}  // namespace eqmap
