#pragma once
// The maps' CF metadata (eqmap/cf.h, built here: cf_dataset), and the history line the NetCDF
// sink gives it.

#include <string>

#include "eqmap/cf.h"

namespace eqmap::view {

// The history line for the command line cmd at time t (seconds since 1970, UTC):
// "Tue Dec 31 14:53:07 2024: cmd".
std::string history_line(long long t, const std::string& cmd);

}  // namespace eqmap::view
