// Fuzz target: the free-form reading of the settings record and the task lines. The input is
// read as standard input would be: items one after another, a read ended every few items
// (the first byte chooses how many), each item parsed as an integer and as a real.
//
// Besides the sanitizers' checks it asserts what the readers promise: items are never longer
// than FreeReader::kMaxItem and hold no separator, line numbers never go back, a parsed real
// is finite, a parsed integer prints back to itself and reads as the same value (rounded to
// single precision) when parsed as a real; a longer item ends the reading with an input error
// that names the source and the line.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "common/freeform.h"
#include "common/stop.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool has_separator(std::string_view s) {
  for (char c : s)
    if (c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n') return true;
  return false;
}

void read_items(eqmap::FreeReader& reader, int per_read) {
  long last_line = 0;
  int in_read = 0;
  while (auto item = reader.next()) {
    check(item->size() >= 1 && item->size() <= eqmap::FreeReader::kMaxItem);
    check(!has_separator(*item));
    check(reader.line() >= last_line);
    last_line = reader.line();

    std::int32_t i = 0;
    float f = 0;
    const bool is_int = eqmap::parse_int(*item, i);
    const bool is_real = eqmap::parse_real(*item, f);
    if (is_real) check(std::isfinite(f));
    if (is_int) {
      std::int32_t back = 0;
      check(eqmap::parse_int(std::to_string(i), back) && back == i);
      // An integer is a real too, rounded once to single precision.
      check(is_real && f == static_cast<float>(i));
    }
    if (++in_read == per_read) {
      reader.end_read();
      in_read = 0;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int per_read = 1 + data[0] % 11;  // the settings record is 11 items, a task line 6
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  eqmap::FreeReader reader(in);
  try {
    read_items(reader, per_read);
  } catch (const eqmap::Stop& s) {
    check(s.status == eqmap::kInputError && s.message.rfind("standard input, line ", 0) == 0 &&
          s.message.find("an item of more than 1000 characters") != std::string::npos);
  }
  // The title number is read from four columns of a header title.
  std::string_view head(reinterpret_cast<const char*>(data), size < 4 ? size : 4);
  std::string_view first = eqmap::first_item(head);
  check(first.size() <= head.size() && !has_separator(first));
  return 0;
}
