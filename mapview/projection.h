#pragma once
// The map projections of the pictures, through PROJ (Debian's libproj-dev): plate carree
// (+proj=eqc), Robinson (+proj=robin) and Mollweide (+proj=moll), all on the unit sphere and
// centred on the prime meridian. Longitudes are taken as given, not wrapped (+over), so that
// -180 and 180 are the two edges of the map.

#include <memory>
#include <string>

#include "eqmap/sinks.h"

namespace eqmap::view {

// Projection: eqmap/sinks.h.
using eqmap::Projection;

// Projections by name: projection_of (eqmap/sinks.h).
// The PROJ definition of a projection: "+proj=robin +R=1 +lon_0=0 +over".
std::string proj_definition(Projection p);

struct XY {
  double x = 0, y = 0;
};

// A projector is used by one thread at a time; each has a PROJ context and objects of its own,
// so that any number of them work on threads side by side.
class Projector {
 public:
  // Creates the PROJ objects; an output error (common/stop.h) when PROJ cannot.
  explicit Projector(Projection p);
  ~Projector();
  Projector(const Projector&) = delete;
  Projector& operator=(const Projector&) = delete;

  // Projected coordinates of (lon, lat) in degrees, lon from -180 to 180, lat -90 to 90.
  XY forward(double lon, double lat) const;
  Projection projection() const { return p_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Projection p_;
};

}  // namespace eqmap::view
