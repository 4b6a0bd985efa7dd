#include "grid/eantrp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/fixfmt.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "grid/get_ij.h"

namespace eqmap {

bool eantrp_sizes_ok(int IMB, int JMB) {
  return IMB >= 1 && IMB <= kMaxIm && JMB >= 1 && JMB <= kMaxJm;
}

void eantrp_report(std::ostream& err, int IMB, int JMB, float OFFIB, float DIVJB, float SKIP) {
  char line[160];
  auto text = [](char* p, const char* s) {
    std::size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    return p + n;
  };
  auto emit = [&](const char* end) {
    err.write(line, end - line);
    err.put('\n');
  };
  emit(text(line, "0Arguments received by EANTRP0 in order:"));
  char* p = put_i(line, IMB, 12);
  p = put_i(p, JMB, 12);
  emit(text(p, " = IMB,JMB = array dimensions for B grid"));
  p = put_e(line, OFFIB, 24, 8);
  p = text(p, " = OFFIB   = fractional number of grid boxes from");
  emit(text(p, " IDL to left edge of grid box I=1"));
  p = put_e(line, DIVJB, 24, 8);
  emit(text(p, " = DIVJB   = number of whole grid boxes from SP to NP"));
  p = put_e(line, SKIP, 24, 8);
  p = text(p, " = SKIP    = value to be put in B array when B");
  emit(text(p, " grid box is subset of A grid boxes with WTA = 0"));
  emit(text(line, "0These arguments are invalid or out of range."));
  err.flush();
}

// Column edges against the subbox columns of each group factor. The sweep runs from one turn
// west of the date line; xa is the east edge of sweep index m, advanced by repeated addition.
void Eantrp::setup_columns(const BGrid& b) {
  const int imb = imb_;
  for (int c = 1; c <= 4; ++c) {
    const int n = 40 * c;
    const double dA = 360.0 / n;
    int* imin = imin_[c - 1];
    int* imax = imax_[c - 1];
    double* fmin = fmin_[c - 1];
    double* fmax = fmax_[c - 1];
    int m = 1;
    double xa = dA - 360.0;
    for (int i = 1; i <= imb; ++i) {
      const double xb = b.col_edge_x(i);
      const int p = (i == 1 ? imb : i - 1) - 1;  // column to the west, 0-based
      while (xa < xb) {
        ++m;
        xa = xa + dA;
      }
      if (xa > xb) {  // the edge cuts subbox m
        imax[p] = m;
        fmax[p] = (xa - xb) / dA;
        imin[i - 1] = m;
        fmin[i - 1] = 1.0 - fmax[p];
      } else {  // the edge is a subbox edge
        imax[p] = m;
        fmax[p] = 0.0;
        ++m;
        xa = xa + dA;
        imin[i - 1] = m;
        fmin[i - 1] = 0.0;
      }
    }
    imax[imb - 1] = imax[imb - 1] + n;  // column IMB ends one turn east of column 1's start
    for (int i = 0; i < imb; ++i) icol_[c - 1][i] = (imin[i] - 1) % n;
  }
}

void Eantrp::setup_bands() {
  sina_[0] = -1.0;
  double s = -1.0;  // sine of the south edge of group g
  for (int g = 1; g <= 4; ++g) {
    for (int k = 1; k <= 10; ++k) {
      sina_[10 * (g - 1) + k] = static_cast<double>(k) * 0.1 * (0.1 * static_cast<double>(g)) + s;
    }
    s = s + 0.1 * static_cast<double>(g);
  }
  sina_[40] = 0.0;
  for (int l = 41; l <= kBands; ++l) sina_[l] = -sina_[kBands - l];
  ibefor_[0] = 0.0;
  for (int l = 1; l <= kBands; ++l) ibefor_[l] = ibefor_[l - 1] + 40 * band_factor(l);
}

// Row edges against the band edges. The band counter never passes band 80; once an edge has
// reached the north pole (counter 81), the rows north of it hold no band (jmin > jmax).
void Eantrp::setup_rows(const BGrid& b) {
  const int jmb = jmb_;
  for (int j = 0; j <= jmb; ++j) sinb_[j] = b.row_edge_sin(j);

  jmin_[1] = 1;
  gmin_[1] = 0.0;
  int l = 1;
  for (int j = 1; j <= jmb - 1; ++j) {
    const double sb = sinb_[j];
    while (l <= kBands && sina_[l] < sb) ++l;
    if (l > kBands) {  // the edge lies at the north pole: nothing north of it
      jmax_[j] = kBands;
      gmax_[j] = 0.0;
      jmin_[j + 1] = kBands + 1;
      gmin_[j + 1] = 0.0;
    } else if (sina_[l] > sb) {  // the edge cuts band l
      jmax_[j] = l;
      gmax_[j] = sina_[l] - sb;
      jmin_[j + 1] = l;
      gmin_[j + 1] = sb - sina_[l - 1];
    } else {  // the edge is a band edge
      jmax_[j] = l;
      gmax_[j] = 0.0;
      ++l;
      jmin_[j + 1] = l;
      gmin_[j + 1] = 0.0;
    }
  }
  jmax_[jmb] = kBands;
  gmax_[jmb] = 0.0;
}

// Calls fn(k, t) for every overlap of box (i, j): bands south to north, sweep west to east.
template <class F>
void Eantrp::visit(int i, int j, F&& fn) const {
  RowBand band[kBands];
  const int nb = row_bands(j, band);
  terms(i - 1, band, nb, [&](int k, double t) { fn(k + 1, t); });
}

void Eantrp::polar_row(std::span<float> B, int j) const {
  float* row = B.data() + static_cast<std::size_t>(j - 1) * imb_;
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < imb_; ++i) {
    if (!missing(row[i], skip_)) {
      sum = sum + static_cast<double>(row[i]);
      ++count;
    }
  }
  const float mean = count == 0 ? skip_ : static_cast<float>(sum / count);
  for (int i = 0; i < imb_; ++i) row[i] = mean;
}

std::optional<Eantrp> Eantrp::eantrp0(int IMB, int JMB, float OFFIB, float DIVJB, float SKIP) {
  if (!eantrp_sizes_ok(IMB, JMB)) return std::nullopt;
  std::optional<Eantrp> g(Eantrp{});
  g->imb_ = IMB;
  g->jmb_ = JMB;
  g->skip_ = SKIP;
  const BGrid b{IMB, JMB, OFFIB, DIVJB};
  g->setup_columns(b);
  g->setup_bands();
  g->setup_rows(b);
  return g;
}

int Eantrp::row_bands(int j, RowBand* band) const {
  const int jlo = jmin_[j];
  const int jhi = jmax_[j];
  int nb = 0;
  for (int l = jlo; l <= jhi; ++l) {
    const int c = band_factor(l);
    double h = sina_[l] - sina_[l - 1];
    if (l == jlo) h = h - gmin_[j];
    if (l == jhi) h = h - gmax_[j];
    band[nb++] = {h, static_cast<int>(ibefor_[l - 1]), 40 * c, c - 1};
  }
  return nb;
}

template <class F>
inline void Eantrp::terms(int i, const RowBand* band, int nb, F&& fn) const {
  for (int q = 0; q < nb; ++q) {
    const RowBand& bd = band[q];
    const int mlo = imin_[bd.c][i];
    const int mhi = imax_[bd.c][i];
    const double fmn = fmin_[bd.c][i];
    const double fmx = fmax_[bd.c][i];
    int col = icol_[bd.c][i];
    for (int s = mlo; s <= mhi; ++s) {
      double f = 1.0;
      if (s == mlo) f = f - fmn;
      if (s == mhi) f = f - fmx;
      fn(bd.base + col, f * bd.h);
      if (++col == bd.n) col = 0;
    }
  }
}

// The sums of visit(), with what depends on the row alone (each band's height share, first
// subbox and column count) taken out of the loop over the columns, and the sweep index walked
// around the band instead of divided: the same terms in the same order, for N maps at once.
template <int N>
void Eantrp::rows_of(const float* const* wta, const float* const* a, float* const* b, int j1,
                     int j2, bool polar) const {
  RowBand band[kBands];
  for (int j = j1; j <= j2; ++j) {
    const int nb = row_bands(j, band);
    const std::size_t row = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(imb_);
    for (int i = 0; i < imb_; ++i) {
      double w[N], v[N];
      for (int m = 0; m < N; ++m) w[m] = v[m] = 0.0;
      terms(i, band, nb, [&](int k, double t) {
        for (int m = 0; m < N; ++m) {
          const double tw = t * static_cast<double>(wta[m][k]);
          w[m] = w[m] + tw;
          v[m] = v[m] + tw * static_cast<double>(a[m][k]);
        }
      });
      for (int m = 0; m < N; ++m)
        b[m][row + static_cast<std::size_t>(i)] =
            w[m] == 0.0 ? skip_ : static_cast<float>(v[m] / w[m]);
    }
    if (polar && (j == 1 || j == jmb_))
      for (int m = 0; m < N; ++m)
        polar_row(std::span<float>(b[m], row + static_cast<std::size_t>(imb_)), j);
  }
}

namespace {

// Two doubles side by side, the two floats they are made from and a mask of two: the sums of two
// lanes move together. Each element is the same IEEE operation as the scalar code's.
typedef double Pair __attribute__((vector_size(16)));
typedef float Pairf __attribute__((vector_size(8)));
typedef float Quadf __attribute__((vector_size(16)));

// Four floats from p as two pairs of doubles, each converted exactly.
inline void quad_to_pairs(const float* p, Pair& lo, Pair& hi) {
#if defined(__SSE2__)
  const __m128 x = _mm_loadu_ps(p);
  lo = reinterpret_cast<Pair>(_mm_cvtps_pd(x));
  hi = reinterpret_cast<Pair>(_mm_cvtps_pd(_mm_movehl_ps(x, x)));
#else
  Quadf x;
  std::memcpy(&x, p, sizeof x);
  lo = __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), Pair);
  hi = __builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), Pair);
#endif
}

// Adds term t of the values x of one pair of lanes to their sums w and v: t where the value is
// present, +0 where it is not.
inline void add_term(Pair t2, Pair skip2, Pair x, Pair& w, Pair& v) {
  auto present = x != skip2;  // all ones where the value is present
  const Pair tm = reinterpret_cast<Pair>(reinterpret_cast<decltype(present)>(t2) & present);
  w = w + tm;
  v = v + tm * x;
}

// The quotients v / w of a pair of lanes, each rounded to single precision once, and SKIP where
// a lane's weight is 0: the mask chooses within the vector registers, and one conversion rounds
// both (each as a cast of its double would).
inline Pairf quotients(Pair v, Pair w, Pair skip2) {
#if defined(__SSE2__)
  const __m128d quot = _mm_div_pd(reinterpret_cast<__m128d>(v), reinterpret_cast<__m128d>(w));
  const __m128d empty = _mm_cmpeq_pd(reinterpret_cast<__m128d>(w), _mm_setzero_pd());
  const __m128d q =
      _mm_or_pd(_mm_and_pd(empty, reinterpret_cast<__m128d>(skip2)), _mm_andnot_pd(empty, quot));
  const __m128 f = _mm_cvtpd_ps(q);
  Pairf r;
  std::memcpy(&r, &f, sizeof r);
  return r;
#else
  const Pair quot = v / w;
  using Mask = decltype(w == w);
  const Mask empty = w == Pair{0.0, 0.0};
  const Pair q = reinterpret_cast<Pair>((reinterpret_cast<Mask>(quot) & ~empty) |
                                        (reinterpret_cast<Mask>(skip2) & empty));
  return __builtin_convertvector(q, Pairf);
#endif
}

}  // namespace

// rows_of for the lanes of a group, WTA given by the values: the same terms in the same order,
// a term of a missing value adding nothing (its weight masked to +0).
template <int L>
void Eantrp::lanes_of(const float* a, float* const* b, int j1, int j2, bool polar,
                      const Terms* table) const {
  static_assert(L == 1 || L % 2 == 0);
  constexpr int P = L == 1 ? 1 : L / 2;  // pairs of lanes
  RowBand band[kBands];
  const float skip = skip_;
  const Pair skip2 = {static_cast<double>(skip), static_cast<double>(skip)};
  // A lane whose map is not written goes to a row of its own, so that every box stores all
  // its lanes without a test.
  float unused[kMaxIm];
  float* out[L];
  for (int j = j1; j <= j2; ++j) {
    const int nb = table ? 0 : row_bands(j, band);
    const std::size_t row = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(imb_);
    for (int m = 0; m < L; ++m) out[m] = b[m] ? b[m] + row : unused;
    for (int i = 0; i < imb_; ++i) {
      Pair w[P], v[P];  // the sums of pairs of lanes (one lane: the second is never present)
      for (int p = 0; p < P; ++p) w[p] = v[p] = Pair{0.0, 0.0};
      auto add = [&](int k, double t) {
        const float* ak = a + static_cast<std::size_t>(k) * L;
        const Pair t2 = {t, t};
        if constexpr (L == 1) {
          add_term(t2, skip2, Pair{static_cast<double>(ak[0]), static_cast<double>(skip)}, w[0],
                   v[0]);
        } else if constexpr (L == 2) {
          Pairf xf;
          std::memcpy(&xf, ak, sizeof xf);
          add_term(t2, skip2, __builtin_convertvector(xf, Pair), w[0], v[0]);
        } else {
#pragma GCC unroll 4
          for (int p = 0; p < P; p += 2) {
            Pair lo, hi;
            quad_to_pairs(ak + 2 * p, lo, hi);
            add_term(t2, skip2, lo, w[p], v[p]);
            add_term(t2, skip2, hi, w[p + 1], v[p + 1]);
          }
        }
      };
      if (table) {
        const std::size_t box = row + static_cast<std::size_t>(i);
        const std::int32_t* const k = table->k.data();
        const double* const t = table->t.data();
        const std::size_t e = table->end[box];
        for (std::size_t n = box == 0 ? 0 : table->end[box - 1]; n < e; ++n) add(k[n], t[n]);
      } else {
        terms(i, band, nb, add);
      }
      // Each lane's quotient in double, rounded to single once; a lane of weight 0 takes SKIP
      // (SKIP in double is SKIP again once rounded).
#pragma GCC unroll 4
      for (int p = 0; p < P; ++p) {
        const Pairf q = quotients(v[p], w[p], skip2);
        out[2 * p][i] = q[0];
        if constexpr (L > 1) out[2 * p + 1][i] = q[1];
      }
    }
    if (polar && (j == 1 || j == jmb_))
      for (int m = 0; m < L; ++m)
        if (b[m]) polar_row(std::span<float>(b[m], row + static_cast<std::size_t>(imb_)), j);
  }
}

Eantrp::Terms Eantrp::terms_table() const {
  Terms tab;
  tab.end.resize(static_cast<std::size_t>(imb_) * static_cast<std::size_t>(jmb_));
  RowBand band[kBands];
  std::size_t n = 0;  // counted first, so that the table is made at its size
  for (int j = 1; j <= jmb_; ++j) {
    const int nb = row_bands(j, band);
    for (int i = 0; i < imb_; ++i) {
      for (int q = 0; q < nb; ++q)
        n += static_cast<std::size_t>(std::max(0, imax_[band[q].c][i] - imin_[band[q].c][i] + 1));
      tab.end[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(imb_) +
              static_cast<std::size_t>(i)] = n;
    }
  }
  tab.k.resize(n);
  tab.t.resize(n);
  n = 0;
  for (int j = 1; j <= jmb_; ++j) {
    const int nb = row_bands(j, band);
    for (int i = 0; i < imb_; ++i)
      terms(i, band, nb, [&](int k, double t) {
        tab.k[n] = k;
        tab.t[n++] = t;
      });
  }
  return tab;
}

void Eantrp::rows_lanes(int lanes, const float* A, float* const* B, int j1, int j2, bool polar,
                        const Terms* table) const {
  switch (lanes) {
    case 1: lanes_of<1>(A, B, j1, j2, polar, table); break;
    case 2: lanes_of<2>(A, B, j1, j2, polar, table); break;
    case 4: lanes_of<4>(A, B, j1, j2, polar, table); break;
    default: lanes_of<8>(A, B, j1, j2, polar, table); break;
  }
}

void Eantrp::rows(std::span<const float> WTA, std::span<const float> A, std::span<float> B, int j1,
                  int j2, bool polar) const {
  const float* w = WTA.data();
  const float* a = A.data();
  float* b = B.data();
  rows_of<1>(&w, &a, &b, j1, j2, polar);
}

void Eantrp::rows_n(int n, const std::span<const float>* WTA, const std::span<const float>* A,
                    const std::span<float>* B, int j1, int j2, bool polar) const {
  const float* w[kRowsMaps];
  const float* a[kRowsMaps];
  float* b[kRowsMaps];
  for (int m = 0; m < n; ++m) {
    w[m] = WTA[m].data();
    a[m] = A[m].data();
    b[m] = B[m].data();
  }
  switch (n) {
    case 1: rows_of<1>(w, a, b, j1, j2, polar); break;
    case 2: rows_of<2>(w, a, b, j1, j2, polar); break;
    case 3: rows_of<3>(w, a, b, j1, j2, polar); break;
    default: rows_of<4>(w, a, b, j1, j2, polar); break;
  }
}

void Eantrp::eantrp(std::span<const float> WTA, std::span<const float> A,
                    std::span<float> B) const {
  rows(WTA, A, B, 1, jmb_, false);
}

void Eantrp::eantrpp(std::span<const float> WTA, std::span<const float> A,
                     std::span<float> B) const {
  rows(WTA, A, B, 1, jmb_, true);
}

void eantrp_overlaps(const Eantrp& g, int I, int J, OverlapFn fn, void* ctx) {
  g.visit(I, J, [&](int k, double t) { fn(ctx, k, t); });
}

}  // namespace eqmap
