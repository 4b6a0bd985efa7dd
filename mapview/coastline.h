#pragma once
// Coastlines for the pictures, traced from the 1-degree land mask (landmask/landmask.h, the data/
// folder's mask) and smoothed: the contour at one half between the cell centres (marching
// squares on the lattice of centres, longitudes wrapping round; where land touches land only
// at a corner, the land is taken as joined), then three rounds of corner cutting (each segment
// replaced by its points at a quarter and three quarters; the ends of an open line stay).
// So the lines run through the midpoints between land and sea centres, with no 1-degree stair
// steps, and stay within half a cell of the mask's edges.

#include <memory>
#include <string>
#include <vector>

#include "landmask/landmask.h"

namespace eqmap::view {

struct LonLat {
  double lon = 0, lat = 0;
};

// The coastlines as polylines of points in degrees, longitudes from -180 to 180: a line that
// crosses the date line is cut there into pieces that end and begin on it.
std::vector<std::vector<LonLat>> coastlines(const LandMask& mask);

using Coastlines = std::vector<std::vector<LonLat>>;
// The coastlines of the mask file at path. Those of the default mask (default_mask_path(),
// which the pictures of the server and of the API use) are read and traced once per process,
// on first use, and then shared read-only by every picture on every thread; another mask is
// read and traced for each call. Throws std::runtime_error naming the file when it cannot be
// read (LandMask::load); a default mask that failed is tried again at the next call.
std::shared_ptr<const Coastlines> coastlines_of(const std::string& path);

}  // namespace eqmap::view
