#pragma once
// Regridding of a subbox map (the A grid: the 8000 equal-area subboxes of grid/get_ij.h, in
// subbox order) onto a regular longitude-latitude grid (the B grid). Each B box receives the
// mean of the A values of the subboxes overlapping it, each weighted by its overlap with the
// box times a caller's per-subbox weight; a box of total weight 0 receives SKIP.
//
// Names of the arguments:
//   IMB, JMB  columns and rows of the B grid;
//   OFFIB     west edge of column 1, in B box widths east of the date line (may be fractional
//             or negative);
//   DIVJB     number of B box heights from pole to pole (may be fractional); the interior rows
//             are 180/DIVJB degrees high, the two polar rows share what is left;
//   SKIP      the value of a box without weight;
//   WTA       weight of each subbox (8000, subbox order); A the field (8000, subbox order);
//   B         the result, B(I, J) = element (J - 1)·IMB + I (1-based), columns west to east,
//             rows south to north.
//
// The regridding state is an Eantrp: its factory eantrp0 checks the sizes and fills the tables
// (fixed tables sized for the largest grid, kMaxIm x kMaxJm); eantrp and eantrpp only read
// them, so one state can serve any number of threads at once. Nothing here allocates but the
// table of terms (terms_table). Sums are formed in double precision and rounded to single
// precision once per box.
//
// What calls what: the map job regrids with rows_lanes (job/output.cpp), a group of maps at a
// time. eantrp, eantrpp, rows and rows_n are the reference forms, which the program does not
// call: the tests (grid/eantrp_test.cpp) pin rows_n and rows_lanes to the bits of eantrp and
// eantrpp, and the benchmarks time them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "common/vocab.h"
#include "grid/bgrid.h"

namespace eqmap {

// The sizes the setup accepts: 1 <= IMB <= kMaxIm and 1 <= JMB <= kMaxJm.
bool eantrp_sizes_ok(int IMB, int JMB);

// The six-line report of the arguments of a setup that refused its sizes, as the job writes
// it to the error stream before it stops the run (stop code 400).
void eantrp_report(std::ostream& err, int IMB, int JMB, float OFFIB, float DIVJB, float SKIP);

class Eantrp {
 public:
  // eantrp0, the setup: the state for the B grid, or nothing when the sizes are out of range
  // (eantrp_sizes_ok); the caller reports that.
  // REQUIRES: DIVJB finite; OFFIB within -IMB..IMB (a NaN is outside). The caller refuses other
  // values before the call. DIVJB > JMB - 2 makes every interior row edge lie between the
  // poles; DIVJB at or below that is still safe: a row that overlaps no band receives SKIP.
  static std::optional<Eantrp> eantrp0(int IMB, int JMB, float OFFIB, float DIVJB, float SKIP);

  // Interpolation: writes every B(I, J) from WTA and A.
  // REQUIRES: WTA.size() >= 8000, A.size() >= 8000, B.size() >= IMB·JMB.
  void eantrp(std::span<const float> WTA, std::span<const float> A, std::span<float> B) const;

  // As eantrp, then replaces row 1 and row JMB each by its mean: the unweighted mean of the
  // boxes that differ from SKIP (summed in double), or SKIP when there are none; every box of
  // the row, SKIP boxes included, receives it. With JMB = 1 the single row is averaged once.
  void eantrpp(std::span<const float> WTA, std::span<const float> A, std::span<float> B) const;

  // Rows j1..j2 (1 <= j1 <= j2 <= JMB) of what eantrp (polar false) or eantrpp (polar true)
  // writes, and nothing else of B: a map can be regridded a few rows at a time, on several
  // threads at once, with the same bits. A polar row's mean needs only the row itself.
  void rows(std::span<const float> WTA, std::span<const float> A, std::span<float> B, int j1,
            int j2, bool polar) const;

  // rows() for n maps at once (WTA[m], A[m] into B[m], m = 0..n-1): each box's overlaps are
  // found once and summed into every map, each map's terms in the same order, so every map
  // has the bits rows() gives it. REQUIRES: 1 <= n <= kRowsMaps.
  static constexpr int kRowsMaps = 4;
  void rows_n(int n, const std::span<const float>* WTA, const std::span<const float>* A,
              const std::span<float>* B, int j1, int j2, bool polar) const;

  // rows() for the maps of a group of lanes: A holds map m's value of subbox k (0-based) at
  // A[k lanes + m], for lanes = 1, 2, 4 or 8 maps, and each map's WTA is the one the job
  // gives it: 0 where its value equals SKIP, 1 elsewhere. A term of WTA 0 adds exactly nothing
  // to either sum (its weight is a zero, and neither sum is ever a negative zero), so it is
  // left out, and every map has the bits rows() gives it with that WTA. B[m] receives map m;
  // a null B[m] is not written.
  static constexpr int kMaxLanes = 8;
  // Every box's terms found once, for many groups of maps: box q = (J - 1)·IMB + I - 1 has the
  // terms n = end[q - 1] .. end[q] - 1 (from 0 for the first box), the overlap of subbox k[n]
  // (0-based) of weight t[n], in the order they are summed.
  struct Terms {
    std::vector<std::int32_t> k;
    std::vector<double> t;
    std::vector<std::size_t> end;
  };
  Terms terms_table() const;
  // With table (this state's terms_table()), the terms are read from it rather than found box
  // by box: the same terms in the same order, so the same bits.
  void rows_lanes(int lanes, const float* A, float* const* B, int j1, int j2, bool polar,
                  const Terms* table = nullptr) const;

  int IMB() const { return imb_; }
  int JMB() const { return jmb_; }
  float SKIP() const { return skip_; }

 private:
  friend void eantrp_overlaps(const Eantrp& g, int I, int J, void (*fn)(void*, int, double),
                              void* ctx);
  Eantrp() = default;
  // Calls fn(k, t) for every overlap of box (i, j): bands south to north, sweep west to east.
  template <class F>
  void visit(int i, int j, F&& fn) const;
  void setup_columns(const BGrid& b);
  void setup_bands();
  void setup_rows(const BGrid& b);
  void polar_row(std::span<float> B, int j) const;
  template <int N>
  void rows_of(const float* const* wta, const float* const* a, float* const* b, int j1, int j2,
               bool polar) const;
  template <int L>
  void lanes_of(const float* a, float* const* b, int j1, int j2, bool polar,
                const Terms* table) const;
  // A band that row j overlaps: its height share h, its first subbox (0-based), its subbox
  // count and its group factor less 1.
  struct RowBand {
    double h;
    int base, n, c;
  };
  // The bands row j overlaps, south to north, into band; returns their number.
  int row_bands(int j, RowBand* band) const;
  // Calls fn(k, t) for every overlap of column i (0-based) with the nb bands of a row: k the
  // subbox (0-based), t its weight before WTA; bands south to north, sweep west to east.
  template <class F>
  [[gnu::always_inline]] inline void terms(int i, const RowBand* band, int nb, F&& fn) const;

  static constexpr int kBands = 80;
  // Tables are indexed as their 1-based (or 0-based edge) names; the longitude tables by
  // [c - 1][I - 1] for group factor c and column I.
  int imb_ = 0, jmb_ = 0;
  float skip_ = 0;
  double sina_[kBands + 1];                // sine of band edge l; band l spans sina(l - 1)..sina(l)
  double ibefor_[kBands + 1];              // subboxes south of band edge l (whole numbers)
  double sinb_[kMaxJm + 1];                // sine of row edge J; row J spans sinb(J - 1)..sinb(J)
  int imin_[4][kMaxIm], imax_[4][kMaxIm];  // first, last sweep index overlapping column I
  double fmin_[4][kMaxIm];                 // part of the first subbox west of the column
  double fmax_[4][kMaxIm];                 // part of the last subbox east of the column
  int icol_[4][kMaxIm];                    // band column (0-based) of sweep index imin(I, c)
  int jmin_[kMaxJm + 1], jmax_[kMaxJm + 1];  // first, last band overlapping row J
  double gmin_[kMaxJm + 1];                  // part of band jmin(J) south of the row, in sine
  double gmax_[kMaxJm + 1];                  // part of band jmax(J) north of the row, in sine
};

// Test hook: calls fn(ctx, k, t) for every overlap of box (I, J) of g, in the order the
// interpolation sums them (bands south to north, sweep west to east), with k the subbox number
// (1..8000) and t its overlap weight before WTA. Not used by the program.
// REQUIRES: 1 <= I <= IMB, 1 <= J <= JMB.
using OverlapFn = void (*)(void* ctx, int k, double t);
void eantrp_overlaps(const Eantrp& g, int I, int J, OverlapFn fn, void* ctx);

}  // namespace eqmap
