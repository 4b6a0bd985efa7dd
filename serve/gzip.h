#pragma once
// Bytes compressed as gzip (RFC 1952) with zlib, for a client that accepts them: the same
// bytes give the same output.

#include <string>
#include <string_view>

namespace eqmap::serve {

// Throws std::bad_alloc when zlib runs out of memory.
std::string gzip(std::string_view bytes);

// Whether an Accept-Encoding header value accepts gzip (named, or *, with a q above 0).
bool accepts_gzip(std::string_view accept_encoding);

}  // namespace eqmap::serve
