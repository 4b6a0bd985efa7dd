// text_fault (eqmap/cf.h): the checks of the texts that go into the metadata.

#include <string>

#include "common/printable.h"
#include "eqmap/cf.h"

namespace eqmap {
namespace {

// Whether value holds a control character: one of ASCII's (below a blank, or DEL) or, in
// UTF-8, one of U+0080 to U+009F (bytes C2 80 to C2 9F), which terminals take as commands too.
bool holds_control(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < value.size() &&
        (static_cast<unsigned char>(value[i + 1]) & 0xe0) == 0x80)
      return true;
  }
  return false;
}

}  // namespace

std::string text_fault(std::string_view field, std::string_view value) {
  if (field == "standard_name") {
    // A name of the CF table: lower-case letters, digits and underscores, perhaps followed by
    // a modifier after a blank (air_temperature standard_error).
    bool ok = !value.empty() && value.front() >= 'a' && value.front() <= 'z' && value.back() != ' ';
    int blanks = 0;
    for (char c : value) {
      blanks += c == ' ';
      ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ' ');
    }
    if (!ok || blanks > 1)
      return "'" + printable(value) +
             "' is not a CF standard name (lower-case letters, digits and underscores, such as "
             "air_temperature_anomaly)";
    return "";
  }
  if (field == "units" && value.find_first_of(",\"") != std::string_view::npos)
    return "a unit has no comma or quote";
  if (value.empty() || value.find_first_of("\n\r\t") != std::string_view::npos)
    return "a text of one line";
  if (holds_control(value)) return "a text without control characters";
  return "";
}

}  // namespace eqmap
