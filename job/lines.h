#pragma once
// Streams whose text goes out line by line: the report lines and warnings of a run, written by
// the job's phases to std::ostream, handed to a Listener (eqmap/make.h) or kept, one line at a
// time without its line end.

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace eqmap {

class LineStream : public std::ostream {
 public:
  explicit LineStream(std::function<void(std::string_view)> line)
      : std::ostream(&buf_), buf_(std::move(line)) {}

 private:
  class Buf : public std::streambuf {
   public:
    explicit Buf(std::function<void(std::string_view)> line) : line_(std::move(line)) {}

   protected:
    int_type overflow(int_type c) override {
      if (c == traits_type::eof()) return traits_type::not_eof(c);
      put(static_cast<char>(c));
      return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      for (std::streamsize i = 0; i < n; ++i) put(s[i]);
      return n;
    }

   private:
    void put(char c) {
      if (c != '\n') {
        pending_ += c;
        return;
      }
      line_(pending_);
      pending_.clear();
    }
    std::function<void(std::string_view)> line_;
    std::string pending_;
  };
  Buf buf_;
};

}  // namespace eqmap
