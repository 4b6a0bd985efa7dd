#pragma once
// Free-form number reading. Numbers are separated by blanks, commas or line ends; tabs and
// carriage returns count as blanks, and a run of separators is one separator. One read takes
// as many lines as it needs; end_read() then skips the rest of the line of its last value.
//
// An integer field holds an optional sign and decimal digits ("+72") and must fit in 32 bits.
// A real field may also have a decimal point and an E or D exponent ("250.4", ".0", "4.",
// "2.504E2", "1e-3", "1D2"); it is rounded once, correctly, to single precision, and a value
// beyond the single-precision range is refused (one too small for it reads as zero).

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace eqmap {

// Parses a whole item. Return false when it is not a number of the kind, or out of range.
bool parse_int(std::string_view s, std::int32_t& v);
bool parse_real(std::string_view s, float& v);

// What the rest of a line held when a read ended there: the items at its front that are numbers
// (integers or reals, by parse_real), up to the first item that is not one, and the text of the
// first of them. A comment of words after a record's last value ("... 1975  break after 1975")
// thus counts no number; "... 1975 66" counts one.
struct LineRest {
  int numbers = 0;
  std::string first;
};

// Splits a text into items, line by line, without holding whole lines.
//
// No number is longer than kMaxItem characters, so an item longer than that (a number or a
// word of a comment; bytes of a file that holds no text, such as a run of NULs) is refused:
// an input error "SOURCE, line N: an item of more than 1000 characters ('...'): no number is
// that long", where SOURCE names the input ("standard input", a file name). So a read ends,
// on any input, once the input ends or such an item is seen.
class FreeReader {
 public:
  explicit FreeReader(std::istream& in, std::string source = "standard input")
      : in_(in), source_(std::move(source)) {}
  // The next item of the current read, or nullopt at the end of input. The view stays valid
  // until the next call.
  std::optional<std::string_view> next();
  // Ends the current read: skips the rest of the line that held its last item, and tells what
  // that rest held (nothing when the last item ended its line). Skips the same text whatever
  // the rest holds.
  LineRest end_read();
  // Line of the last item returned, counted from 1.
  long line() const { return item_line_; }
  const std::string& source() const { return source_; }

  static constexpr std::size_t kMaxItem = 1000;

 private:
  [[noreturn]] void too_long(std::string_view front) const;
  std::istream& in_;
  std::string source_;
  char item_[kMaxItem];
  long line_ = 1;  // line the reader stands on
  long item_line_ = 0;
  bool at_line_end_ = false;  // the last item ended its line (the line end is consumed)
};

// The first item of a short text (such as four columns of a title), or an empty view.
std::string_view first_item(std::string_view s);

}  // namespace eqmap
