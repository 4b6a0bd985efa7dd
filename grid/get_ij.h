#pragma once
// The equal-area grid of 8000 subboxes. 80 latitude bands, 1 (at the south pole) to 80, in 8
// groups of 10; group g = (n + 9) div 10 has the factor c = 1, 2, 3, 4, 4, 3, 2, 1, bands
// 0.01 c high in sine of latitude, cut into 40 c subboxes of 900 div c hundredths of a degree
// from the date line eastward. Subbox order: band by band from the south, within a band from
// west to east; the subbox in band n, column k is number nbefor(n - 1) + k.

#include <array>

namespace eqmap {

// The grid's two tables, computed once by the constructor and only read afterwards:
// nbefor(n) subboxes lie south of band edge n; lats(n) is band edge n in hundredths of a
// degree (lats(n - 1) and lats(n) bound band n), rounded from asin of the edge's sine.
class SubboxGrid {
 public:
  SubboxGrid();

  // get_ij: the number of the subbox that holds the point (lat, lon), in hundredths of a
  // degree, lon from -18000 eastward. A latitude south of -9000 is placed in band 1, one north
  // of 9000 in band 80; a latitude equal to a band edge goes to the band south of the edge.
  // The longitude is not checked: one outside -18000..17999 gives a column outside its band.
  int get_ij(int lat, int lon) const;

  const std::array<int, 81>& nbefor() const { return nbefor_; }
  const std::array<int, 81>& lats() const { return lats_; }

 private:
  std::array<int, 81> nbefor_{};
  std::array<int, 81> lats_{};
};

// Sine of band edge 0..80 (edge n - 1 is the south edge of band n): in group g = 1..4 of the
// southern half the edges lie at S(g) + k·0.1·(0.1 g), k = 1..10, with S(1) = -1 and S(g + 1) =
// S(g) + 0.1 g, each formed in double in that order; edge 40 (the equator) is 0 exactly, and the
// north mirrors the south. The regridding and the importer spread a subbox over these sines.
double band_edge_sine(int edge);

// Group factor c of band n (1..80).
inline int band_factor(int n) {
  int g = (n + 9) / 10;
  return g <= 4 ? g : 9 - g;
}

}  // namespace eqmap
