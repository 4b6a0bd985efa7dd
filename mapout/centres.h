#pragma once
// The box centres of the map listings, grid.txt and zonal.txt (see mapout/swrite.h), for the
// writer and for every reader that must give the same coordinates.

namespace eqmap {

// Box centres as the listings (grid.txt, zonal.txt) give them, rounded to single precision:
//   lon(I) = (360/IMB)·(I - 0.5 + OFFIB) - 180, not wrapped;
//   lat(J) = (J - 0.5 + d)·h - 90 clipped to -90..90, with h = 180/DIVJB and
//            d = (DIVJB - JMB)/2 both rounded to single precision first.
// lat(J) is the centre of an equal-height row: the true centre of every interior row, and a
// latitude inside (or, when clipped, on the pole edge of) each polar row.
inline float listing_lon(int I, int IMB, float OFFIB) {
  const double dlon = 360.0 / IMB;
  return static_cast<float>(dlon * (I - 0.5 + static_cast<double>(OFFIB)) - 180.0);
}
inline float listing_lat(int J, int JMB, float DIVJB) {
  const float h = 180.0f / DIVJB;
  const float d = static_cast<float>((static_cast<double>(DIVJB) - JMB) / 2.0);
  double lat = (J - 0.5 + static_cast<double>(d)) * static_cast<double>(h) - 90.0;
  if (lat < -90.0) lat = -90.0;
  if (lat > 90.0) lat = 90.0;
  return static_cast<float>(lat);
}

}  // namespace eqmap
