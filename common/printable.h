#pragma once
// Text from a file, a command line or an input stream as a message shows it, so that a damaged
// name or item can neither garble the terminal nor hide what it holds: every byte that is not
// printable becomes \xHH (a tab \t, a line end \n), and a backslash stays as it is. Characters
// of UTF-8 text beyond ASCII are kept, except the control characters U+0080 to U+009F; a byte
// that is not part of a well-formed UTF-8 sequence is escaped.

#include <string>
#include <string_view>

namespace eqmap {

// keep_line_ends: line ends stay line ends (a message of several lines as a whole).
std::string printable(std::string_view s, bool keep_line_ends = false);

// An item of free-form input as messages quote it: 'ITEM', printable, and when longer than
// 64 characters its first 64 then "..." ('123...').
std::string quoted_item(std::string_view item);

}  // namespace eqmap
