#include "grid/eantrp.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "common/fixfmt.h"
#include "common/stop.h"
#include "grid/get_ij.h"

namespace eqmap {
namespace {

constexpr int kMaxIm = 720;
constexpr int kMaxJm = 361;
constexpr int kBands = 80;

// The regridding state. Tables are indexed as their 1-based (or 0-based edge) names; the
// longitude tables by [c - 1][I - 1] for group factor c and column I.
struct State {
  int imb = 0, jmb = 0;
  float skip = 0;
  double sina[kBands + 1];        // sine of band edge l; band l spans sina(l - 1)..sina(l)
  double ibefor[kBands + 1];      // subboxes south of band edge l (whole numbers)
  double sinb[kMaxJm + 1];        // sine of row edge J; row J spans sinb(J - 1)..sinb(J)
  int imin[4][kMaxIm], imax[4][kMaxIm];  // first, last sweep index overlapping column I
  double fmin[4][kMaxIm];         // part of the first subbox west of the column
  double fmax[4][kMaxIm];         // part of the last subbox east of the column
  int jmin[kMaxJm + 1], jmax[kMaxJm + 1];  // first, last band overlapping row J
  double gmin[kMaxJm + 1];        // part of band jmin(J) south of the row, in sine
  double gmax[kMaxJm + 1];        // part of band jmax(J) north of the row, in sine
};

State st;

void report(int IMB, int JMB, float OFFIB, float DIVJB, float SKIP, std::ostream& err) {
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
void setup_columns(int imb, float offib) {
  const double dB = 360.0 / imb;
  for (int c = 1; c <= 4; ++c) {
    const int n = 40 * c;
    const double dA = 360.0 / n;
    int* imin = st.imin[c - 1];
    int* imax = st.imax[c - 1];
    double* fmin = st.fmin[c - 1];
    double* fmax = st.fmax[c - 1];
    int m = 1;
    double xa = dA - 360.0;
    for (int i = 1; i <= imb; ++i) {
      const double xb = (static_cast<double>(i - 1) + static_cast<double>(offib)) * dB;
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
  }
}

void setup_bands() {
  st.sina[0] = -1.0;
  double s = -1.0;  // sine of the south edge of group g
  for (int g = 1; g <= 4; ++g) {
    for (int k = 1; k <= 10; ++k) {
      st.sina[10 * (g - 1) + k] = static_cast<double>(k) * 0.1 * (0.1 * static_cast<double>(g)) + s;
    }
    s = s + 0.1 * static_cast<double>(g);
  }
  st.sina[40] = 0.0;
  for (int l = 41; l <= kBands; ++l) st.sina[l] = -st.sina[kBands - l];
  st.ibefor[0] = 0.0;
  for (int l = 1; l <= kBands; ++l) st.ibefor[l] = st.ibefor[l - 1] + 40 * band_factor(l);
}

// Row edges against the band edges. The band counter never passes band 80; once an edge has
// reached the north pole (counter 81), the rows north of it hold no band (jmin > jmax).
void setup_rows(int jmb, float divjb) {
  constexpr double pi = std::numbers::pi;
  const double off = (static_cast<double>(divjb) - static_cast<double>(jmb)) / 2.0;
  const double dphi = pi / static_cast<double>(divjb);
  st.sinb[0] = -1.0;
  for (int j = 1; j <= jmb - 1; ++j) st.sinb[j] = std::sin((j + off) * dphi - pi / 2.0);
  st.sinb[jmb] = 1.0;

  st.jmin[1] = 1;
  st.gmin[1] = 0.0;
  int l = 1;
  for (int j = 1; j <= jmb - 1; ++j) {
    const double sb = st.sinb[j];
    while (l <= kBands && st.sina[l] < sb) ++l;
    if (l > kBands) {  // the edge lies at the north pole: nothing north of it
      st.jmax[j] = kBands;
      st.gmax[j] = 0.0;
      st.jmin[j + 1] = kBands + 1;
      st.gmin[j + 1] = 0.0;
    } else if (st.sina[l] > sb) {  // the edge cuts band l
      st.jmax[j] = l;
      st.gmax[j] = st.sina[l] - sb;
      st.jmin[j + 1] = l;
      st.gmin[j + 1] = sb - st.sina[l - 1];
    } else {  // the edge is a band edge
      st.jmax[j] = l;
      st.gmax[j] = 0.0;
      ++l;
      st.jmin[j + 1] = l;
      st.gmin[j + 1] = 0.0;
    }
  }
  st.jmax[jmb] = kBands;
  st.gmax[jmb] = 0.0;
}

// Calls fn(k, t) for every overlap of box (i, j): bands south to north, sweep west to east.
template <class F>
inline void visit(int i, int j, F&& fn) {
  const int jlo = st.jmin[j];
  const int jhi = st.jmax[j];
  for (int l = jlo; l <= jhi; ++l) {
    const int c = band_factor(l);
    const int n = 40 * c;
    double h = st.sina[l] - st.sina[l - 1];
    if (l == jlo) h = h - st.gmin[j];
    if (l == jhi) h = h - st.gmax[j];
    const int mlo = st.imin[c - 1][i - 1];
    const int mhi = st.imax[c - 1][i - 1];
    const double fmn = st.fmin[c - 1][i - 1];
    const double fmx = st.fmax[c - 1][i - 1];
    const int base = static_cast<int>(st.ibefor[l - 1]);
    for (int m = mlo; m <= mhi; ++m) {
      double f = 1.0;
      if (m == mlo) f = f - fmn;
      if (m == mhi) f = f - fmx;
      fn(base + (m - 1) % n + 1, f * h);
    }
  }
}

void polar_row(std::span<float> B, int j) {
  float* row = B.data() + static_cast<std::size_t>(j - 1) * st.imb;
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < st.imb; ++i) {
    if (row[i] != st.skip) {
      sum = sum + static_cast<double>(row[i]);
      ++count;
    }
  }
  const float mean = count == 0 ? st.skip : static_cast<float>(sum / count);
  for (int i = 0; i < st.imb; ++i) row[i] = mean;
}

}  // namespace

void eantrp0(int IMB, int JMB, float OFFIB, float DIVJB, float SKIP, std::ostream& err) {
  if (IMB < 1 || IMB > kMaxIm || JMB < 1 || JMB > kMaxJm) {
    st.imb = 0;
    st.jmb = 0;
    report(IMB, JMB, OFFIB, DIVJB, SKIP, err);
    stop(kRegridStop, "");
  }
  st.imb = IMB;
  st.jmb = JMB;
  st.skip = SKIP;
  setup_columns(IMB, OFFIB);
  setup_bands();
  setup_rows(JMB, DIVJB);
}

void eantrp(std::span<const float> WTA, std::span<const float> A, std::span<float> B) {
  const float* wta = WTA.data();
  const float* a = A.data();
  float* b = B.data();
  for (int j = 1; j <= st.jmb; ++j) {
    for (int i = 1; i <= st.imb; ++i) {
      double w = 0.0;
      double v = 0.0;
      visit(i, j, [&](int k, double t) {
        const double tw = t * static_cast<double>(wta[k - 1]);
        w = w + tw;
        v = v + tw * static_cast<double>(a[k - 1]);
      });
      b[static_cast<std::size_t>(j - 1) * st.imb + (i - 1)] =
          w == 0.0 ? st.skip : static_cast<float>(v / w);
    }
  }
}

void eantrpp(std::span<const float> WTA, std::span<const float> A, std::span<float> B) {
  eantrp(WTA, A, B);
  if (st.jmb < 1) return;
  polar_row(B, 1);
  if (st.jmb > 1) polar_row(B, st.jmb);
}

void eantrp_overlaps(int I, int J, OverlapFn fn, void* ctx) {
  visit(I, J, [&](int k, double t) { fn(ctx, k, t); });
}

}  // namespace eqmap
