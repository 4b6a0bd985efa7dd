#pragma once
// What the header of a NetCDF file of the classic formats (CDF-1, the 64-bit-offset CDF-2 and
// CDF-5) says about the file itself, read before the file is handed to the library: the
// library takes a file that ends inside its header as one without variables, reads the values
// of a file cut short as zeros, and may fail without a usable reason (or worse) on a header
// whose counts are damaged.
//
// The header is read as the format lays it out (big-endian; counts and lengths of 4 bytes, 8 in
// CDF-5; offsets of 4 bytes in CDF-1, 8 in the others): the magic "CDF" and its version byte,
// the record count, the dimensions, the global attributes and the variables with their
// attributes, types and offsets. Names and attribute values are skipped, not kept.
//
// The size the data need is where the last value of any variable ends: a variable of fixed
// size ends at its offset plus its values; a record variable's last record ends at its offset
// plus the records before it plus its own values. A record holds one record of every record
// variable, each padded to a multiple of 4 bytes, unless there is only one record variable
// (then the records follow each other unpadded). The padding after the last value is not
// counted: the size is the least a whole file has, so that a whole file is never taken for one
// cut short.

#include <cstdint>
#include <string>

namespace eqmap {

struct ClassicHeader {
  enum Kind {
    kNotClassic,  // not a classic file (a netCDF-4 file, text, nothing there): for the library
    kCutShort,    // the file ends inside its header (a count or length that runs past the end)
    kDamaged,     // a tag, a type or a dimension number that the format has not
    kRead,        // read whole
  };
  Kind kind = kNotClassic;
  std::string why;  // kDamaged: what is wrong; kCutShort: where the file ends
  std::uint64_t file_bytes = 0;
  std::uint64_t data_end = 0;  // kRead: the size the data need (see above)
  bool streaming = false;      // kRead: the record count is left to the file's size
};

// Reads the header of the file at path. A file that cannot be opened or read is kNotClassic
// (the library says why).
ClassicHeader read_classic_header(const std::string& path);

}  // namespace eqmap
