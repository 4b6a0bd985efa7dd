#pragma once
// Test helpers of the maps' views and their program: real runs of the map job on generated sample
// data, out_data and grid.txt read back independently of the code under test, and the output of
// programs such as ncdump and cdo.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mapview/palette.h"
#include "testing/tempdir.h"

namespace eqmap::view::testkit {

using eqmap::testkit::TempDir;

// Five maps on a grid of half-height polar rows with an offset: a trend, a broken trend (two
// maps), a standard deviation and an anomaly of the winters against base winters from
// December 1951.
inline constexpr char kMulti[] =
    "2 15 1955 1990 66 1960 250.4 72 37 0.5 5\n"
    "4 17 1955 1990 66 1972\n"
    "3 1 1951 1980 0 0\n"
    "1 13 1961 1990 195112 1980\n";
// One map on the same grid, for its grid.txt.
inline constexpr char kMultiListing[] = "1 17 1960 1990 0 0 250.4 72 37 0.5 5\n";

// A run of the map job in a directory of its own on the sample data of 1950 to 1990 (land and
// ocean), with the given settings (also kept in settings.txt there). The run must succeed.
struct JobRun {
  explicit JobRun(const std::string& settings);
  TempDir dir;
  std::string file(const std::string& name) const { return dir.file(name); }
};

struct Map {
  std::string title;
  std::vector<float> values;
};
// The records of a map file, read from its bytes by the framing alone.
std::vector<Map> maps_of(const std::string& path);

// grid.txt of a one-map run: the longitude text (columns 9-16) of each column and the latitude
// text (columns 17-24) of each row, as the listing prints them.
struct Listing {
  std::vector<std::string> lon, lat;
};
Listing listing_of(const std::string& path, int IM, int JM);

// Whether a program is on the path; the output of a shell command (nullopt when it fails).
bool have(const std::string& program);
std::optional<std::string> output_of(const std::string& command);

// The values of variable var in the data part of an ncdump listing, one item per value:
// numbers as printed, "_" for a fill value, strings without their quotes.
std::vector<std::string> dumped(const std::string& dump, const std::string& var);

bool same_bits(float a, float b);
// The float an ncdump item reads as, with "_" taken as fill.
float as_float(const std::string& item, float fill);

}  // namespace eqmap::view::testkit

namespace eqmap::view {
// Colours in test messages: "(r,g,b)".
std::ostream& operator<<(std::ostream& os, const Rgb& c);
}  // namespace eqmap::view
