#include "mapout/textfile.h"

#include <cerrno>
#include <cstring>

#include "common/stop.h"

namespace eqmap {

TextFile::TextFile(std::string name) : f_(std::move(name)) {}

TextFile::~TextFile() {
  if (f_.is_open() && !temp_ && used_ > 0)
    std::fwrite(buf_.get(), 1, used_, f_.stream());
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

void TextFile::finish() {
  if (!f_.is_open()) return;
  flush_buffer();
  f_.finish();
}

void TextFile::close() {
  if (!f_.is_open()) return;
  finish();
  f_.replace();
}

}  // namespace eqmap
