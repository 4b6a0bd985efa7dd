#pragma once
// A NetCDF file being written, through Debian's libnetcdf: every call checked, every failure an
// output error (a Stop, status kOutputError) naming the file and the library's reason. The
// file is written in the 64-bit-offset classic format, or in the NetCDF-4 format when a deflate
// level is given, under a temporary name beside the path of its OutFile (common/outfile.h);
// close() finishes it, and its owner puts it in place.

#include <netcdf.h>

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/outfile.h"

namespace eqmap {

class NcWriter {
 public:
  // Creates the file of out, under a temporary name beside out.path() (define mode). The
  // global "variable" for attributes is kGlobal. deflate: -1 for the 64-bit-offset classic
  // format; 0 to 9 for NetCDF-4, whose variables given to compress() are then stored in chunks
  // compressed at that level (0: uncompressed).
  explicit NcWriter(OutFile& out, int deflate = -1);
  ~NcWriter();
  NcWriter(const NcWriter&) = delete;
  NcWriter& operator=(const NcWriter&) = delete;

  static constexpr int kGlobal = NC_GLOBAL;

  // Define mode.
  int dim(const char* name, std::size_t len);
  int var(const char* name, nc_type type, const std::vector<int>& dims);
  void att(int var, const char* name, std::string_view text);
  void att(int var, const char* name, int v);
  void att(int var, const char* name, float v);
  void att(int var, const char* name, double v);
  void att(int var, const char* name, const std::vector<int>& v);
  // NetCDF-4 only (nothing in the classic format): stores var in chunks of the given sizes,
  // one per dimension, shuffled and compressed at the file's deflate level.
  void compress(int var, const std::vector<std::size_t>& chunk);
  bool netcdf4() const { return deflate_ >= 0; }
  // Leaves define mode.
  void end_def();

  // Data mode: the hyperslab of var from start with the given counts (one per dimension).
  void put(int var, const std::vector<std::size_t>& start, const std::vector<std::size_t>& count,
           const float* v);
  void put(int var, const std::vector<std::size_t>& start, const std::vector<std::size_t>& count,
           const double* v);
  void put(int var, const std::vector<std::size_t>& start, const std::vector<std::size_t>& count,
           const int* v);
  void put(int var, const std::vector<std::size_t>& start, const std::vector<std::size_t>& count,
           const char* v);

  // Closes the file and forces it to the disk (OutFile::finish); its OutFile then puts it in
  // place with replace().
  void close();

 private:
  void check(int status, const char* what) const;
  std::unique_lock<std::recursive_mutex> lock_;  // the library's, until the file is closed
  OutFile& out_;
  int id_ = -1;
  int deflate_ = -1;
};

}  // namespace eqmap
