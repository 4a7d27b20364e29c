// mat_ref.h: the long-double reference the matrix harnesses compare with, free of any test
// framework so that a fuzz target holds the same checks: dense images of a matrix, products,
// the infinity, one and two norms (the last by one-sided Jacobi, a method of its own).
#ifndef KVELO_TEST_MAT_REF_H
#define KVELO_TEST_MAT_REF_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "C_Mat.h"

namespace kvtest {

template <class T>
inline constexpr bool kComplex = !std::is_same<T, double>::value;

template <class T>
bool HasNaN(T v) {
  if constexpr (kComplex<T>)
    return std::isnan(v.real()) || std::isnan(v.imag());
  else
    return std::isnan(v);
}
template <class T>
bool Finite(T v) {
  if constexpr (kComplex<T>)
    return std::isfinite(v.real()) && std::isfinite(v.imag());
  else
    return std::isfinite(v);
}
template <class T>
bool Bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The long-double twin of an element.
template <class T>
using Wide = typename std::conditional<kComplex<T>, std::complex<long double>, long double>::type;
template <class T>
Wide<T> W(T v) {
  if constexpr (kComplex<T>)
    return Wide<T>(v.real(), v.imag());
  else
    return v;
}
template <class T>
long double AbsW(Wide<T> v) {
  if constexpr (kComplex<T>)
    return std::hypot(v.real(), v.imag());
  else
    return std::fabs(v);
}
// |v| with a NaN part giving NaN (also beside an infinite one).
template <class T>
long double Mag(T v) {
  if (HasNaN(v)) return std::numeric_limits<long double>::quiet_NaN();
  return AbsW<T>(W(v));
}

// A dense column-major image of an r x c matrix.
template <class T>
struct Dense {
  int r = 0, c = 0;
  std::vector<T> v;
  T at(int i, int j) const { return v[static_cast<size_t>(i) + static_cast<size_t>(j) * r]; }
};
template <class T>
Dense<T> ImageOf(const C_Mat<T>& m) {
  Dense<T> d;
  d.r = m.rows;
  d.c = m.cols;
  for (int j = 0; j < m.cols; j++)
    for (int i = 0; i < m.rows; i++) d.v.push_back(m.GetVal(i, j));
  return d;
}
template <class T>
bool SameImage(const Dense<T>& a, const Dense<T>& b) {
  return a.r == b.r && a.c == b.c &&
         (a.v.empty() || std::memcmp(a.v.data(), b.v.data(), a.v.size() * sizeof(T)) == 0);
}

// op(A)(i, j) for the transposition letter t.
template <class T>
T OpAt(const Dense<T>& a, char t, int i, int j) {
  if (t == 'N' || t == 'n') return a.at(i, j);
  T v = a.at(j, i);
  if constexpr (kComplex<T>)
    if (t == 'C' || t == 'c') v = std::conj(v);
  return v;
}

// Whether got is within a product's rounding of ref: |got - ref| <= k eps bound + the
// absolute rounding of k subnormal results; bound is the sum of the magnitudes of the terms.
template <class T>
bool Near(T got, Wide<T> ref, long double bound, int k) {
  if (!Finite(got)) return false;
  const long double err = AbsW<T>(W(got) - ref);
  return err <= (k + 4) * 4 * DBL_EPSILON * bound + (k + 4) * 4 * std::numeric_limits<double>::denorm_min();
}

// The infinity and one norms in long double (NaN when an element is NaN).
template <class T>
long double NormInfRef(const Dense<T>& a, bool byColumns) {
  long double best = 0;
  bool nan = false;
  const int outer = byColumns ? a.c : a.r, inner = byColumns ? a.r : a.c;
  for (int p = 0; p < outer; p++) {
    long double s = 0;
    for (int q = 0; q < inner; q++) s += Mag(byColumns ? a.at(q, p) : a.at(p, q));
    if (std::isnan(s)) nan = true;
    if (s > best) best = s;
  }
  return nan ? std::numeric_limits<long double>::quiet_NaN() : best;
}

// Whether a double norm agrees with its long-double reference (n terms per sum).
inline bool NormAgrees(double got, long double ref, int n) {
  if (std::isnan(ref)) return std::isnan(got);
  if (std::isnan(got)) return false;
  if (ref > static_cast<long double>(DBL_MAX) * (1 - 1e-12L)) return got >= DBL_MAX * (1 - 1e-12);
  // Each modulus of a sum of subnormal values is rounded to the subnormal quantum.
  return std::fabs(got - ref) <= (n + 2) * 4 * DBL_EPSILON * ref + (n + 2) * static_cast<long double>(DBL_TRUE_MIN);
}


// The 2-norm (largest singular value) of a finite matrix in long double, by one-sided Jacobi
// rotations of its columns until every pair is orthogonal to long double's precision: a
// method independent of LAPACK's bidiagonalisation. The matrix is scaled by a power of two
// first so that no square overflows or underflows.
template <class T>
long double Norm2Ref(const Dense<T>& a) {
  using WT = Wide<T>;
  if (a.r == 0 || a.c == 0) return 0;
  long double big = 0;
  for (const T& v : a.v) big = std::max(big, AbsW<T>(W(v)));
  if (big == 0) return 0;
  int e = 0;
  std::frexp(static_cast<double>(big), &e);
  std::vector<std::vector<WT>> col(a.c, std::vector<WT>(a.r));
  for (int j = 0; j < a.c; j++)
    for (int i = 0; i < a.r; i++) col[j][i] = W(a.at(i, j)) * std::ldexp(1.0L, -e);
  auto dot = [&](int p, int q) {
    WT s = 0;
    for (int i = 0; i < a.r; i++) {
      if constexpr (kComplex<T>)
        s += std::conj(col[p][i]) * col[q][i];
      else
        s += col[p][i] * col[q][i];
    }
    return s;
  };
  const long double eps = std::numeric_limits<long double>::epsilon();
  for (int sweep = 0; sweep < 60; sweep++) {
    bool rotated = false;
    for (int p = 0; p < a.c; p++)
      for (int q = p + 1; q < a.c; q++) {
        const long double app = std::real(dot(p, p)), aqq = std::real(dot(q, q));
        const WT apq = dot(p, q);
        const long double g = AbsW<T>(apq);
        if (g == 0 || g <= eps * std::sqrt(app * aqq)) continue;
        rotated = true;
        // Rotate columns p and q so that they become orthogonal (a Hermitian 2x2 eigenproblem).
        const WT phase = apq / g;
        const long double zeta = (aqq - app) / (2 * g);
        const long double t = (zeta >= 0 ? 1 : -1) / (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
        const long double c = 1 / std::sqrt(1 + t * t), s = c * t;
        for (int i = 0; i < a.r; i++) {
          const WT xp = col[p][i], xq = col[q][i];
          if constexpr (kComplex<T>) {
            col[p][i] = c * xp - s * std::conj(phase) * xq;
            col[q][i] = s * phase * xp + c * xq;
          } else {
            col[p][i] = c * xp - s * phase * xq;
            col[q][i] = s * phase * xp + c * xq;
          }
        }
      }
    if (!rotated) break;
  }
  long double top = 0;
  for (int j = 0; j < a.c; j++) top = std::max(top, std::sqrt(std::real(dot(j, j))));
  return std::ldexp(top, e);
}

}  // namespace kvtest

#endif
