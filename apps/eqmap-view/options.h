#pragma once
// The command line of eqmap-view.

#include <optional>
#include <string>

#include "mapview/mapset.h"

namespace eqmap::view {

struct ViewOptions {
  MapSource src;
  bool help = false;
  bool version = false;
  bool info = false;
  std::optional<std::string> netcdf, png, csv;
  std::string units = "K";
  std::optional<double> range;              // --range R
  std::optional<long> record;               // --record N
  std::string mask;                         // the land mask for the coastlines
  std::string projection = "plate-carree";  // --projection: plate-carree, robinson, mollweide
  std::string quantity = "Temperature";     // --quantity: what the series measures
  std::string standard_name, long_name;     // --standard-name, --long-name (empty: none given)
  int deflate = -1;                         // --deflate N (0..9): NetCDF-4; -1 classic
};

// The --help text, naming mask as the default land mask.
std::string view_usage(const std::string& mask);

// Parses argv[1..argc). Returns an empty string, or what is wrong with the command line.
std::string parse_options(int argc, const char* const* argv, ViewOptions& o);

// A --png pattern for n pictures: exactly one %d, which takes the record number, or %0Nd (N from
// 1 to 9), which takes it zero-padded to N digits (map-%03d.png: map-001.png, ...), and no other
// conversion ("%%" is a percent sign); a pattern without one names the single picture of n = 1.
// Returns an empty string or what is wrong with the pattern.
std::string check_pattern(const std::string& pattern, std::size_t n);
// The file name of record k's picture. REQUIRES: check_pattern(pattern, ...) passed.
std::string png_name(const std::string& pattern, long k);

// The command line as one line of text, arguments quoted where a shell would need it.
std::string command_line(int argc, const char* const* argv);

}  // namespace eqmap::view
