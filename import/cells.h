#pragma once
// The edges of the cells of a longitude-latitude grid, along one axis, in degrees: from the
// axis's bounds variable where the file has one, else inferred from the cell centres.
//
// Inference from centres, which must be strictly increasing or strictly decreasing: each
// edge between two cells lies halfway between their centres; each outer edge lies half the
// neighbouring step beyond its outer centre, except that
//   - in latitude an outer row whose centre lies less than one step from the pole reaches the
//     pole (a regular grid with its outer centres half a step from the poles, a grid with
//     centres on the poles, whose outer rows become half-height caps, a Gaussian grid);
//   - in longitude the outer edges of a grid whose cells span 360 degrees (within a hundredth
//     of a step) meet halfway between the last centre and the first centre plus 360 degrees.
// Longitudes may run across the date line or 0 (-180..180 and 0..360 alike), and a jump of
// more than 180 degrees between neighbours is taken as a turn of the circle (... 359, 1, ...).
// A single centre, centres out of order or repeated, a latitude beyond a pole and longitudes
// spanning more than a turn cannot be given edges: an input error.
//
// A grid stored north to south gets the same edges as stored south to north (the edges are
// halves of sums of neighbouring centres, which do not depend on the order). One given in
// 0..360 gets the edges of its -180..180 form moved by a turn, exactly so whenever moving its
// centres by 360 degrees is exact, as for grids of binary fractions of a degree.

#include <span>
#include <string>
#include <vector>

#include "eqmap/import.h"

namespace eqmap {

// Cell k spans lo[k] .. hi[k], lo[k] < hi[k], in the file's order of the cells (eqmap/import.h).
using AxisEdges = CellEdges;

// From the bounds of each cell, two values per cell (b[2 k], b[2 k + 1], either order). In
// latitude, bounds within half a degree beyond a pole are taken as the pole. In longitude, a
// cell whose two bounds lie more than 180 degrees apart runs across the turn of the circle
// between them (bounds 359 and 1 make a cell of 2 degrees). Input errors starting with
// `where`: a bound that is not finite, a latitude further beyond a pole, a cell of no width.
AxisEdges lat_edges_from_bounds(std::span<const double> b, const std::string& where);
AxisEdges lon_edges_from_bounds(std::span<const double> b, const std::string& where);

// From the centres, as described above; input errors starting with `where`.
AxisEdges lat_edges_from_centres(std::span<const double> c, const std::string& where);
AxisEdges lon_edges_from_centres(std::span<const double> c, const std::string& where);

// Refuses cells that share more than rounding with another along the axis: in longitude
// (lon true) modulo 360, across the turn of the circle too. Two cells overlap when one begins
// more than a thousandth of the narrower one's width before the other ends; less is taken as
// the rounding of bounds stored in single precision, whose area counts twice at most by that
// thousandth. An input error starting with `where` names the two cells (counted from 1) and
// their edges: a cell repeated ("cell 5 repeats cell 1": both 0 and 360 present) or two that
// overlap.
void check_no_overlap(const AxisEdges& e, bool lon, const std::string& where);

}  // namespace eqmap
