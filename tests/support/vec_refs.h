// vec_refs.h: the independent truth of the vector harnesses, free of any test framework so
// that a fuzz target checks what the property harnesses check: element properties, long-double
// references of the arithmetic, norms and dot products, byte images of the binary forms, and
// the draws of the published random generator.
#ifndef KVELO_TEST_VEC_REFS_H
#define KVELO_TEST_VEC_REFS_H

#include <cfloat>
#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace pvec {

using Bytes = std::vector<unsigned char>;
using cd = std::complex<double>;
using cf = std::complex<float>;

// ---- Element properties. ----
template <class T>
bool HasNaN(T v) {
  if constexpr (std::is_integral<T>::value)
    return false;
  else if constexpr (std::is_floating_point<T>::value)
    return v != v;
  else
    return v.real() != v.real() || v.imag() != v.imag();
}
template <class T>
bool AllFinite(T v) {
  if constexpr (std::is_integral<T>::value)
    return true;
  else if constexpr (std::is_floating_point<T>::value)
    return std::isfinite(v);
  else
    return std::isfinite(v.real()) && std::isfinite(v.imag());
}
template <class T>
bool AnyNaN(const std::vector<T>& v) {
  for (const T& x : v)
    if (HasNaN(x)) return true;
  return false;
}
// Equal as values, NaN equal to NaN (each part on its own for complex values).
inline bool SameValue(double a, double b) { return (a != a && b != b) || a == b; }
inline bool SameValue(cd a, cd b) { return SameValue(a.real(), b.real()) && SameValue(a.imag(), b.imag()); }

// Long-double magnitude of an element (NaN when it holds one).
template <class T>
long double MagL(T v) {
  if constexpr (std::is_integral<T>::value || std::is_floating_point<T>::value) {
    return std::fabs(static_cast<long double>(v));
  } else {
    if (HasNaN(v)) return NAN;
    const long double r = v.real(), i = v.imag();
    if (std::isinf(r) || std::isinf(i)) return INFINITY;
    return std::sqrt(r * r + i * i);
  }
}

// d within rel * scale of the long-double reference ref, or both NaN, or both the same
// infinity; a reference beyond double must come out infinite (or, within the rounding of
// the last bit, DBL_MAX).
inline bool Near(double d, long double ref, long double scale, long double rel) {
  if (std::isnan(ref)) return std::isnan(d);
  if (std::isnan(d)) return false;
  if (std::isinf(ref)) return std::isinf(d) && (d > 0) == (ref > 0);
  if (std::fabs(ref) > static_cast<long double>(DBL_MAX) * (1 + rel)) return std::isinf(d) && (d > 0) == (ref > 0);
  if (std::isinf(d)) return std::fabs(ref) >= static_cast<long double>(DBL_MAX) * (1 - rel);
  // Subnormal results carry fewer bits: an absolute slack of a few of the smallest steps.
  return std::fabs(static_cast<long double>(d) - ref) <= rel * scale + 4 * static_cast<long double>(DBL_TRUE_MIN);
}

// ---- Files in memory. ----
inline Bytes Drain(FILE* f) {
  std::fflush(f);
  Bytes out;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<unsigned char>(c));
  return out;
}

// Big- and little-endian images of one value (complex: real part first).
template <class T>
void PutBE(Bytes& b, T v) {
  if constexpr (std::is_same<T, cd>::value || std::is_same<T, cf>::value) {
    PutBE(b, v.real());
    PutBE(b, v.imag());
  } else {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    for (size_t i = sizeof(T); i-- > 0;) b.push_back(raw[i]);
  }
}
template <class T>
void PutLE(Bytes& b, T v) {
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) b.push_back(raw[i]);
}

// ---- One element scaled: a x as the BLAS scaling must give it. ----
// Integers wrap; real elements are the one IEEE product; complex elements the textbook product
// within a few roundings where that is finite and no part overflows, and a NaN wherever an
// operand holds one or a zero meets an infinity (a zero factor must not hide NaN or inf).
template <class T>
bool ScaledOk(T got, T x, T a) {
  if constexpr (std::is_integral<T>::value) {
    using U = typename std::make_unsigned<T>::type;
    return got == static_cast<T>(static_cast<U>(a) * static_cast<U>(x));
  } else if constexpr (std::is_floating_point<T>::value) {
    const T r = a * x;
    return (r != r && got != got) || got == r;
  } else {
    using R = typename T::value_type;
    if (HasNaN(x) || HasNaN(a)) return HasNaN(got);
    const T zero(0, 0);
    if ((a == zero && !AllFinite(x)) || (x == zero && !AllFinite(a))) return HasNaN(got);
    if (!AllFinite(x) || !AllFinite(a)) return true;
    const long double ar = a.real(), ai = a.imag(), xr = x.real(), xi = x.imag();
    const long double top = static_cast<long double>(std::numeric_limits<R>::max());
    const long double t1 = ar * xr, t2 = ai * xi, t3 = ar * xi, t4 = ai * xr;
    if (std::fabs(t1) > top || std::fabs(t2) > top || std::fabs(t3) > top || std::fabs(t4) > top) return true;
    const long double eps = 4 * static_cast<long double>(std::numeric_limits<R>::epsilon());
    const long double tiny = 4 * static_cast<long double>(std::numeric_limits<R>::denorm_min());
    auto near = [&](R g, long double ref, long double scale) {
      if (std::fabs(ref) > top) return true;
      return std::fabs(static_cast<long double>(g) - ref) <= eps * scale + tiny;
    };
    return near(got.real(), t1 - t2, std::fabs(t1) + std::fabs(t2)) && near(got.imag(), t3 + t4, std::fabs(t3) + std::fabs(t4));
  }
}

// d within rel * scale of the long-double reference ref in the precision of R (float or
// double): both NaN, the same infinity, or a reference beyond R's range met by an infinity.
template <class R>
bool NearOf(R d, long double ref, long double scale, long double rel) {
  const long double top = static_cast<long double>(std::numeric_limits<R>::max());
  const long double tiny = static_cast<long double>(std::numeric_limits<R>::denorm_min());
  if (std::isnan(ref)) return std::isnan(d);
  if (std::isnan(d)) return false;
  if (std::isinf(ref)) return std::isinf(d) && (d > 0) == (ref > 0);
  if (std::fabs(ref) > top * (1 + rel)) return std::isinf(d) && (d > 0) == (ref > 0);
  if (std::isinf(d)) return std::fabs(ref) >= top * (1 - rel);
  return std::fabs(static_cast<long double>(d) - ref) <= rel * scale + 4 * tiny;
}

// The real type of an element type (the element type itself for integers).
template <class T>
struct RealOf {
  using type = T;
};
template <class R>
struct RealOf<std::complex<R>> {
  using type = R;
};

// ---- y + a x against the long-double reference (integers wrap). ----
template <class T>
bool AxpyOk(T got, T y, T x, T a) {
  if constexpr (std::is_integral<T>::value) {
    using U = typename std::make_unsigned<T>::type;
    return got == static_cast<T>(static_cast<U>(static_cast<U>(y) + static_cast<U>(static_cast<U>(a) * static_cast<U>(x))));
  } else {
    using R = typename RealOf<T>::type;
    if (HasNaN(x) || HasNaN(y) || HasNaN(a)) return HasNaN(got);
    const T zero = T();
    if ((a == zero && !AllFinite(x)) || (x == zero && !AllFinite(a))) return HasNaN(got);
    if (!AllFinite(x) || !AllFinite(y) || !AllFinite(a)) return true;
    auto near = [](R g, long double t1, long double t2, long double t3) {
      const long double r = t1 + t2 + t3;
      const long double top = static_cast<long double>(std::numeric_limits<R>::max());
      if (std::fabs(t1) > top || std::fabs(t2) > top || std::fabs(t3) > top) return true;
      return NearOf<R>(g, r, std::fabs(t1) + std::fabs(t2) + std::fabs(t3), 4 * static_cast<long double>(std::numeric_limits<R>::epsilon()));
    };
    if constexpr (std::is_floating_point<T>::value) {
      return near(got, static_cast<long double>(y), static_cast<long double>(a) * x, 0);
    } else {
      const long double ar = a.real(), ai = a.imag(), xr = x.real(), xi = x.imag();
      return near(got.real(), y.real(), ar * xr, -(ai * xi)) && near(got.imag(), y.imag(), ar * xi, ai * xr);
    }
  }
}

// ---- Dot product and Diff. ----
template <class T>
bool DotOk(T got, const std::vector<T>& x, const std::vector<T>& y) {
  if constexpr (std::is_integral<T>::value) {
    using U = typename std::make_unsigned<T>::type;
    U w = 0;
    for (size_t i = 0; i < x.size(); ++i) w = static_cast<U>(w + static_cast<U>(static_cast<U>(x[i]) * static_cast<U>(y[i])));
    return got == static_cast<T>(w);
  } else {
    bool nan = false, finite = true;
    long double rr = 0, ri = 0, scale = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      nan = nan || HasNaN(x[i]) || HasNaN(y[i]);
      finite = finite && AllFinite(x[i]) && AllFinite(y[i]);
      if constexpr (std::is_floating_point<T>::value) {
        rr += static_cast<long double>(x[i]) * y[i];
        scale += std::fabs(static_cast<long double>(x[i]) * y[i]);
      } else {
        const long double xr = x[i].real(), xi = -static_cast<long double>(x[i].imag()), yr = y[i].real(), yi = y[i].imag();
        rr += xr * yr - xi * yi;
        ri += xr * yi + xi * yr;
        scale += std::fabs(xr * yr) + std::fabs(xi * yi) + std::fabs(xr * yi) + std::fabs(xi * yr);
      }
    }
    using R = typename RealOf<T>::type;
    if (nan) return HasNaN(got);
    // overflowing terms: no promise on the way
    if (!finite || scale > static_cast<long double>(std::numeric_limits<R>::max())) return true;
    const long double rel = (x.size() + 2) * 2 * static_cast<long double>(std::numeric_limits<R>::epsilon());
    if constexpr (std::is_floating_point<T>::value)
      return NearOf<R>(got, rr, scale, rel);
    else
      return NearOf<R>(got.real(), rr, scale, rel) && NearOf<R>(got.imag(), ri, scale, rel);
  }
}

// ---- Norms and extreme positions. ----
template <class T>
long double RefNorm(int type, const std::vector<T>& v, bool& nan, bool& inf) {
  nan = inf = false;
  long double r = 0;
  for (const T& x : v) {
    const long double mg = MagL(x);
    if (std::isnan(mg)) nan = true;
    if (std::isinf(mg)) inf = true;
    if (!std::isfinite(mg)) continue;
    if (type == 0)
      r = std::max(r, mg);
    else if (type == 1)
      r += mg;
    else
      r += mg * mg;
  }
  return type == 2 ? std::sqrt(r) : r;
}

template <class T>
bool NormOk(double got, int type, const std::vector<T>& v) {
  bool nan = false, inf = false;
  const long double r = RefNorm(type, v, nan, inf);
  if (nan) return std::isnan(got);
  if (inf) return std::isinf(got) && got > 0;
  return Near(got, r, r, (v.size() + 4) * 2 * DBL_EPSILON);
}

template <class T>
Bytes PiImage(int dim, const std::vector<T>& vals) {
  Bytes b;
  PutBE(b, static_cast<int32_t>(dim));
  for (const T& v : vals) PutBE(b, v);
  return b;
}

// The text of one value in the vectors' text forms (the C formats, written out here).
template <class T>
std::string ValueText(T v) {
  char buf[96];
  if constexpr (std::is_same<T, int>::value)
    std::snprintf(buf, sizeof buf, "% 8d ", v);
  else if constexpr (std::is_same<T, long long>::value)
    std::snprintf(buf, sizeof buf, "% 8lld ", v);
  else if constexpr (std::is_floating_point<T>::value)
    std::snprintf(buf, sizeof buf, "% 2.3e ", static_cast<double>(v));
  else
    std::snprintf(buf, sizeof buf, "% 2.3E % 2.3E ", static_cast<double>(v.real()), static_cast<double>(v.imag()));
  return buf;
}
template <class T>
const char* ScalarName() {
  if (std::is_same<T, int>::value) return "Integer";
  if (std::is_same<T, long long>::value) return "Hyper";
  if (std::is_same<T, float>::value) return "Float";
  if (std::is_same<T, double>::value) return "Double";
  if (std::is_same<T, cf>::value) return "Float complex";
  return "Double complex";
}

// The first `count` draws in (0, 1) of the published MT19937 seeded with `seed` (std::mt19937):
// (word + 1/2) 2^-32, exact in a double.
inline std::vector<double> PublishedDraws(uint32_t seed, size_t count) {
  std::mt19937 g(seed);
  std::vector<double> out(count);
  for (double& x : out) x = (static_cast<double>(g()) + 0.5) / 4294967296.0;
  return out;
}

}  // namespace pvec

#endif
