#pragma once
// Geometry of the B grid, the longitude-latitude grid the regridding fills and out_data holds:
// IMB columns west to east, JMB rows south to north (names as in grid/eantrp.h).
//
// Columns are 360/IMB degrees wide. Column I spans x from (I - 1 + OFFIB)·360/IMB to
// (I + OFFIB)·360/IMB, x in degrees east of the date line (longitude = x - 180); column IMB
// ends where column 1 begins, one turn later.
//
// Rows: row J spans the latitudes phi(J - 1) to phi(J), with phi(0) = -90, phi(JMB) = 90 and,
// for the interior edges J = 1..JMB - 1,
//   phi(J) = (J + (DIVJB - JMB)/2)·180/DIVJB - 90 degrees.
// The JMB - 2 interior rows are 180/DIVJB degrees high; the two polar rows share what is left.
//
// All edges are computed in double precision from the single-precision OFFIB and DIVJB.
// REQUIRES (all functions): IMB >= 1, JMB >= 1, DIVJB finite and >= JMB - 2 (start-up refuses
// every other grid), and the edge or box index within its range.

#include <cmath>
#include <numbers>

namespace eqmap {

struct BGrid {
  int IMB = 0, JMB = 0;
  float OFFIB = 0, DIVJB = 0;

  // Row edge J = 0..JMB in degrees north: phi(J) above. Non-decreasing in J.
  double row_edge(int J) const {
    if (J <= 0) return -90.0;
    if (J >= JMB) return 90.0;
    const double off = (static_cast<double>(DIVJB) - static_cast<double>(JMB)) / 2.0;
    const double e = (J + off) * (180.0 / static_cast<double>(DIVJB)) - 90.0;
    return e < -90.0 ? -90.0 : (e > 90.0 ? 90.0 : e);  // a polar row of height 0 at most
  }

  // Sine of row edge J = 0..JMB, as the regridding forms it: -1, 1 at the poles and
  // sin((J + off)·pi/DIVJB - pi/2) between them, with off = (DIVJB - JMB)/2.
  double row_edge_sin(int J) const {
    if (J <= 0) return -1.0;
    if (J >= JMB) return 1.0;
    constexpr double pi = std::numbers::pi;
    const double off = (static_cast<double>(DIVJB) - static_cast<double>(JMB)) / 2.0;
    const double dphi = pi / static_cast<double>(DIVJB);
    return std::sin((J + off) * dphi - pi / 2.0);
  }

  // West edge of column I = 1..IMB + 1 in degrees east of the date line, as the regridding
  // forms it: (I - 1 + OFFIB)·(360/IMB). Edge IMB + 1 is the east edge of column IMB.
  double col_edge_x(int I) const {
    const double dB = 360.0 / IMB;
    return (static_cast<double>(I - 1) + static_cast<double>(OFFIB)) * dB;
  }
  // The same edge in degrees east (x - 180), not wrapped.
  double col_edge(int I) const { return col_edge_x(I) - 180.0; }

  // Area of box (I, J) on the unit sphere: its width in radians times the difference of the
  // sines of its row edges. Every box of a row has the same area.
  double box_area(int J) const {
    return (2.0 * std::numbers::pi / IMB) * (row_edge_sin(J) - row_edge_sin(J - 1));
  }
};
}  // namespace eqmap
