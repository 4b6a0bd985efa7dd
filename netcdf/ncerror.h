#pragma once
// The message of a failed call of the NetCDF library, for the reader and the writer alike: the
// file, what was being done, then the library's reason,
// "in.nc: variable tas: NetCDF: Index exceeds dimension bound".

#include <netcdf.h>

#include <string>

namespace eqmap {

inline std::string nc_message(const std::string& path, const std::string& what, int status) {
  return path + ": " + what + ": " + nc_strerror(status);
}

}  // namespace eqmap
