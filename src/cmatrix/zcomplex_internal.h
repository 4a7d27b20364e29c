// zcomplex_internal.h: helpers shared by the complex modules of the C matrix library:
// the exact scalar tests, the bridge to the BLAS complex type, and raising an error under
// a routine name other than the operation's own, the product and quotient that stay finite
// whenever their result is.
#ifndef KVELO_CMATRIX_ZCOMPLEX_INTERNAL_H
#define KVELO_CMATRIX_ZCOMPLEX_INTERNAL_H

#include <cmath>
#include <complex>

#include "cmatrix/lm_mltadd.h"
#include "cmatrix/lm_status.h"
#include "zmatrix.h"

namespace kvlm {

using Z = ::complex;

// Exact IEEE tests: a NaN in either part makes the scalar none of these; -0.0 equals 0.0.
inline bool ZIsZero(const Z& z) { return z.re == 0.0 && z.im == 0.0; }
inline bool ZIsOne(const Z& z) { return z.re == 1.0 && z.im == 0.0; }
inline bool ZIsMinusOne(const Z& z) { return z.re == -1.0 && z.im == 0.0; }

// The library's scalar and the BLAS element share one layout: two doubles, real first.
static_assert(sizeof(Z) == 2 * sizeof(double), "complex must be two packed doubles");
static_assert(sizeof(std::complex<double>) == sizeof(Z), "BLAS complex layout");
inline std::complex<double>* Blas(Z* p) { return reinterpret_cast<std::complex<double>*>(p); }
inline const std::complex<double>* Blas(const Z* p) {
  return reinterpret_cast<const std::complex<double>*>(p);
}
inline std::complex<double> Blas(const Z& z) { return std::complex<double>(z.re, z.im); }

// z1*z2 with each part the exact sum of its partial products rounded once (zfunc.cpp): no
// partial product overflows, and a part in the range of double is correctly rounded whatever
// the other part does.
Z ZProductScaled(const Z& z1, const Z& z2);

// z1*z2 = (re1 re2 - im1 im2, im1 re2 + re1 im2), the plain formula; when finite parts give
// an infinite or NaN part (a partial product beyond the range of double while the part
// itself is not), the scaled product instead.
inline Z ZProduct(const Z& z1, const Z& z2) {
  Z r;
  r.re = z1.re * z2.re - z1.im * z2.im;
  r.im = z1.im * z2.re + z1.re * z2.im;
  if (std::isfinite(r.re) && std::isfinite(r.im)) return r;
  if (!(std::isfinite(z1.re) && std::isfinite(z1.im) && std::isfinite(z2.re) &&
        std::isfinite(z2.im)))
    return r;
  return ZProductScaled(z1, z2);
}

// The sum over t < len of x(t)*y(t) (x and y give the factors of term t, any conjugation
// taken), as every entry of the library's complex products is formed, whatever the operands'
// layout: each term the product above, added in index order; where that plain sum is not
// finite while every factor is, each part the exact sum of its partial products rounded once
// (the infinity of its sign beyond the range, never the NaN of opposite infinities). With
// skipZeroWeights, a term whose first factor (its weight) is exactly 0 is left out of every
// pass, as a row gathered by its weights leaves it out: an infinity or NaN met only by a
// zero weight does not reach the sum, and the finite sums are those of the row gathering to
// the bit. Otherwise no term is skipped: a zero factor beside an infinite or NaN one gives
// NaN, as plain arithmetic has it.
template <class X, class Y>
Z ZDotOf(X x, Y y, unsigned len, bool skipZeroWeights = false) {
  auto kept = [&x, skipZeroWeights](unsigned t) { return !skipZeroWeights || !ZIsZero(x(t)); };
  Z r;
  r.re = 0.0;
  r.im = 0.0;
  for (unsigned t = 0; t < len; ++t) {
    if (!kept(t)) continue;
    const Z p = ZProduct(x(t), y(t));
    r.re += p.re;
    r.im += p.im;
  }
  if (std::isfinite(r.re) && std::isfinite(r.im)) return r;
  for (unsigned t = 0; t < len; ++t) {
    if (!kept(t)) continue;
    const Z a = x(t), b = y(t);
    if (!(std::isfinite(a.re) && std::isfinite(a.im) && std::isfinite(b.re) && std::isfinite(b.im)))
      return r;
  }
  ExpSum re, im;
  for (unsigned t = 0; t < len; ++t) {
    if (!kept(t)) continue;
    const Z a = x(t), b = y(t);
    re.AddTriple(1.0, a.re, b.re, 1.0);
    re.AddTriple(-1.0, a.im, b.im, 1.0);
    im.AddTriple(1.0, a.im, b.re, 1.0);
    im.AddTriple(1.0, a.re, b.im, 1.0);
  }
  r.re = re.Value();
  r.im = im.Value();
  return r;
}

// z1/z2 on parts scaled by powers of two, without the zero-divisor report of zdiv (the
// caller has refused a zero z2): nothing overflows or underflows before the result does.
Z ZQuotient(const Z& z1, const Z& z2);

// Reports `code` from `line` of `file` under `routine` (not the operation's own name), with
// the operation's caller, and copies the status word out as LmOp::raise does.
inline void RaiseAs(LmOp& op, const char* file, int code, int line, const char* routine) {
  _LM_error(file, code, line, routine, 0, op.callerLine(), op.callerName());
  *op.st() = _LM_err_status;
}

// Fills count elements from the library's uniform stream, real then imaginary part of each
// (zvecop.cpp; the matrix fill uses it row by row).
void ZRandFill(Z* p, unsigned count);

}  // namespace kvlm

#endif
