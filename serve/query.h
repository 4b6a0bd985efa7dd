#pragma once
// The parts of an HTTP request that the server reads itself: the query string decoded into its
// parameters, and the one byte range of a Range header that it serves.

#include <cstddef>
#include <string_view>

#include "serve/settings.h"

namespace eqmap::serve {

// "a=1&b=%2Fx+y" as (a, 1), (b, /x y): '&' between the parameters, '=' between a name and its
// value, %XX a byte and '+' a space (a query is form-encoded); an empty piece is left out. A
// '%' not followed by two hex digits stands for itself.
Params decode_query(std::string_view raw);

// The answer to a Range header over a body of size bytes. Only a single range is served
// ("bytes=FIRST-LAST", "bytes=FIRST-", "bytes=-SUFFIX"): a header that asks for several, or
// that is not of that form, is ignored and the whole body is sent.
struct ByteRange {
  enum Kind { kWhole, kPart, kUnsatisfiable } kind = kWhole;
  std::size_t first = 0, last = 0;  // kPart: the bytes first to last, both included
};
ByteRange byte_range(std::string_view range, std::size_t size);

}  // namespace eqmap::serve
