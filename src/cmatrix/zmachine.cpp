// zmachine.cpp: the element kernels on raw complex arrays under every dense complex
// operation of the C matrix library. The dot product and the multiply-add take each product
// as zmlt does (finite whenever its result is, where the BLAS's plain products overflow
// first) and add in index order; the rest are plain loops that read both parts of an index
// before writing it. The scaling product is zmlt's.
#include <cmath>
#include <cstring>

#include "cmatrix/lm_mltadd.h"
#include "cmatrix/zcomplex_internal.h"

using kvlm::Z;

namespace {

// One part of y + s*a from r, its plain value, with s and a finite: the product's part is
// then a finite real number whatever its double became, so an infinite or NaN part of y is
// the answer as it stands (a product's overflow does not meet it as an opposite infinity),
// and a finite one joins the two partial products at their own scale. sign is that of the
// second partial product.
double PartPlus(double y, double r, double a1, double b1, double sign, double a2, double b2) {
  if (std::isfinite(r)) return r;
  if (!std::isfinite(y)) return y;
  kvlm::ExpSum sum;
  sum.AddTriple(1.0, y, 1.0, 1.0);
  sum.AddTriple(1.0, a1, b1, 1.0);
  sum.AddTriple(sign, a2, b2, 1.0);
  return sum.Value();
}

}  // namespace

extern "C" {

KVELO_API void __zconj__(Z* x, int len) {
  for (int i = 0; i < len; ++i) x[i].im = -x[i].im;
}

KVELO_API Z __zip__(const Z* x, const Z* y, int len, int flag) {
  auto xt = [x, flag](unsigned i) {
    Z a = x[i];
    if (flag != 0) a.im = -a.im;
    return a;
  };
  auto yt = [y](unsigned i) { return y[i]; };
  return kvlm::ZDotOf(xt, yt, len > 0 ? static_cast<unsigned>(len) : 0u);
}

KVELO_API void __zmltadd__(Z* y, const Z* x, Z s, int len, int flag) {
  // The one multiply-add of every complex multiply-add, product and elimination: y + s*x
  // is zmlt(s, x) added to y, so 0 + s*x gives zmlt's value exactly.
  for (int i = 0; i < len; ++i) {
    Z a = x[i];
    if (flag != 0) a.im = -a.im;
    const Z p = kvlm::ZProduct(s, a);
    const double re = y[i].re + p.re, im = y[i].im + p.im;
    if ((std::isfinite(re) && std::isfinite(im)) ||
        !(std::isfinite(s.re) && std::isfinite(s.im) && std::isfinite(a.re) && std::isfinite(a.im))) {
      y[i].re = re;
      y[i].im = im;
      continue;
    }
    y[i].re = PartPlus(y[i].re, re, s.re, a.re, -1.0, s.im, a.im);
    y[i].im = PartPlus(y[i].im, im, s.im, a.re, 1.0, s.re, a.im);
  }
}

KVELO_API void __zmlt__(const Z* x, Z s, Z* out, int len) {
  // The product of zmlt, which stays finite whenever its result is.
  for (int i = 0; i < len; ++i) out[i] = kvlm::ZProduct(x[i], s);
}

KVELO_API void __zadd__(const Z* x, const Z* y, Z* out, int len) {
  for (int i = 0; i < len; ++i) {
    const double re = x[i].re + y[i].re, im = x[i].im + y[i].im;
    out[i].re = re;
    out[i].im = im;
  }
}

KVELO_API void __zsub__(const Z* x, const Z* y, Z* out, int len) {
  for (int i = 0; i < len; ++i) {
    const double re = x[i].re - y[i].re, im = x[i].im - y[i].im;
    out[i].re = re;
    out[i].im = im;
  }
}

KVELO_API void __zzero__(Z* x, int len) {
  // All bits clear: a -0.0 part becomes +0.0 as well.
  if (len > 0) std::memset(x, 0, static_cast<size_t>(len) * sizeof(Z));
}

}  // extern "C"
