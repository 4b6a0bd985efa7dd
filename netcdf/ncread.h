#pragma once
// Reading NetCDF files (classic, 64-bit offset and netCDF-4) through the C library: a file
// handle that closes itself, and plain queries of dimensions, variables, attributes and
// hyperslabs. Numbers are read as double whatever their type in the file (the library
// converts; every integer type up to 32 bits and every float converts exactly).
//
// Every failure is an input error (a Stop of common/stop.h, status kInputError) whose message
// names the file and, where there is one, the variable or attribute, then the library's
// reason: "in.nc: variable tas: NetCDF: Index exceeds dimension bound".

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eqmap {

struct NcVar {
  int id = -1;
  std::string name;
  int type = 0;           // the nc_type of the values
  std::vector<int> dims;  // dimension ids, slowest-varying first
};

class NcFile {
 public:
  // Opens path read-only; an input error naming it when it cannot: a directory, a classic file
  // cut short (it ends inside its header, or before the values its header describes end) or
  // with a damaged header (netcdf/classic.h), a file the library cannot read.
  explicit NcFile(std::string path);
  ~NcFile();
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;

  const std::string& path() const { return path_; }
  // "path: variable name", the prefix of messages about v.
  std::string where(const NcVar& v) const;

  // Every variable, in the file's order.
  std::vector<NcVar> vars() const;
  // The variable of that name, or nothing.
  std::optional<NcVar> var(std::string_view name) const;
  std::string dim_name(int dimid) const;
  std::size_t dim_len(int dimid) const;
  // The coordinate variable of a dimension: the variable that has the dimension's name and
  // that one dimension alone. Nothing when there is none.
  std::optional<NcVar> coord(int dimid) const;

  // A text attribute of v (NC_CHAR or NC_STRING), or nothing when v has no such attribute; an
  // input error when the attribute is numeric.
  std::optional<std::string> text_att(const NcVar& v, std::string_view name) const;
  // A numeric attribute of v, all its values, or nothing when absent; an input error when the
  // attribute is text or holds no value.
  std::optional<std::vector<double>> num_att(const NcVar& v, std::string_view name) const;

  // Number of values of v (the product of its dimension lengths).
  std::size_t size(const NcVar& v) const;
  // All values of v; an input error, before anything is allocated, when v has more than
  // max_values values or is not numeric.
  std::vector<double> read_all(const NcVar& v, std::size_t max_values) const;
  // The chunk lengths of v along each of its dimensions, or empty when v is not chunked (a
  // classic file, a contiguous variable).
  std::vector<std::size_t> chunk_shape(const NcVar& v) const;
  // The bytes that the chunks of v a read of the hyperslab start, count (as read_slab's)
  // touches take unpacked, all of each; 0 when v is not chunked, the largest size_t when they
  // pass it.
  std::size_t chunk_bytes(const NcVar& v, const std::vector<std::size_t>& start,
                          const std::vector<std::size_t>& count) const;
  // Makes room in the library's cache of v's chunks for every chunk that a read of the
  // hyperslab start, count (as read_slab's) touches, when v is chunked and they take no more
  // than max_bytes unpacked; so a chunk that several such reads need is unpacked once. Returns
  // whether it did.
  bool cache_chunks(const NcVar& v, const std::vector<std::size_t>& start,
                    const std::vector<std::size_t>& count, std::size_t max_bytes) const;
  // The hyperslab start[d] .. start[d] + count[d] - 1 of every dimension d of v into out, in
  // v's own order (the last dimension fastest). REQUIRES: start and count have one entry per
  // dimension of v; out holds the product of count.
  void read_slab(const NcVar& v, const std::vector<std::size_t>& start,
                 const std::vector<std::size_t>& count, double* out) const;

 private:
  // The type and length of attribute n of v, or nothing when v has none of that name.
  struct Att {
    int type = 0;
    std::size_t len = 0;
  };
  std::optional<Att> att(const NcVar& v, const std::string& n) const;
  // The chunks of v that a read of the hyperslab start, count touches, and the bytes of one
  // unpacked; nothing when v is not chunked or they take more than most bytes.
  struct Reach {
    std::size_t chunks = 0, bytes = 0;
  };
  std::optional<Reach> reach(const NcVar& v, const std::vector<std::size_t>& start,
                             const std::vector<std::size_t>& count, std::size_t most) const;
  NcVar var_of(int id) const;
  [[noreturn]] void fail(const std::string& what, int status) const;
  std::string path_;
  std::unique_lock<std::recursive_mutex> lock_;  // the library's (netcdf/nclock.h), while open
  int id_ = -1;
};

// The library's default fill value of a numeric type, which marks values never written; nothing
// for the byte types, whose default fill is not taken as missing by convention, and for text.
std::optional<double> nc_default_fill(int type);

// Whether the type is numeric (not NC_CHAR nor NC_STRING, nor a user-defined type).
bool nc_numeric(int type);

}  // namespace eqmap
