// machine.cpp: the element kernels on raw double arrays under every dense real operation
// of the C matrix library. All are plain loops in a fixed order, without fused
// multiply-adds, so that a result is the same bits on every processor (a BLAS picks its
// kernel, its order of summation and its fusing per processor); the loops read an index
// before writing it.
#include <cmath>
#include <cstring>

#include "cmatrix/lm_mltadd.h"
#include "matrix.h"

// A product fused into its sum would round once where another build rounds twice.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

// The sum of x[i]*y[i] with each product kept as a mantissa and an exponent (frexp) and the
// running sum rescaled to the largest exponent met so far: nothing overflows before the
// final scaling, which gives the result or the infinity of its sign.
double ScaledDot(const double* x, const double* y, int len) {
  double sum = 0.0;
  int exp = 0;
  bool empty = true;
  for (int i = 0; i < len; ++i) {
    int ex = 0, ey = 0;
    const double m = std::frexp(x[i], &ex) * std::frexp(y[i], &ey);
    if (m == 0.0) continue;
    const int e = ex + ey;
    if (empty) {
      sum = m;
      exp = e;
      empty = false;
    } else if (e > exp) {
      sum = std::ldexp(sum, exp - e) + m;
      exp = e;
    } else {
      sum += std::ldexp(m, e - exp);
    }
  }
  return empty ? 0.0 : std::ldexp(sum, exp);
}

// True when some product s*x[i] may pass 2^1022 (or an entry is infinite): the multiply-add
// is then taken one fused operation per element, exactly rounded, so that y + s*x is
// finite wherever its value is, rather than a rounded product that has already overflowed,
// and an infinite y meets a finite product as the infinity it is.
bool MayOverflow(const double* x, double s, int len) {
  if (s == 0.0 || !std::isfinite(s)) return false;
  double big = 0.0;
  for (int i = 0; i < len; ++i) {
    const double a = std::fabs(x[i]);
    if (a > big) big = a;  // a NaN entry gives NaN in either form
  }
  if (!std::isfinite(big)) return true;
  if (big == 0.0) return false;
  int es = 0, ex = 0;
  std::frexp(s, &es);
  std::frexp(big, &ex);
  return es + ex > 1022;
}

}  // namespace

namespace kvlm {

double DotInRange(double r, const double* x, const double* y, int len) {
  if (std::isfinite(r)) return r;
  // Finite operands whose products or partial sums left the range: a plain sum reports that
  // as NaN (opposite infinities met) or as an infinity of either sign (a fused or reordered
  // sum carries the first overflowing term), depending on its order. Taken again on scaled
  // terms, the result is the finite sum or the infinity of the sum's sign, whatever the order.
  for (int i = 0; i < len; ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return r;
  return ScaledDot(x, y, len);
}

}  // namespace kvlm

extern "C" {

KVELO_API double __ip__(const double* x, const double* y, int len) {
  if (len <= 0) return 0.0;
  // Four running sums over the indices modulo 4, joined as (s0 + s1) + (s2 + s3), then the
  // tail: one fixed order on every processor.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 4 <= len; i += 4) {
    s0 += x[i] * y[i];
    s1 += x[i + 1] * y[i + 1];
    s2 += x[i + 2] * y[i + 2];
    s3 += x[i + 3] * y[i + 3];
  }
  double r = (s0 + s1) + (s2 + s3);
  for (; i < len; ++i) r += x[i] * y[i];
  return kvlm::DotInRange(r, x, y, len);
}

KVELO_API void __mltadd__(double* y, const double* x, double s, int len) {
  // A zero multiplier leaves y as it is, bit for bit, whatever x holds (a weight of zero is
  // skipped, as the BLAS's axpy always did).
  if (len <= 0 || s == 0.0) return;
  if (MayOverflow(x, s, len)) {
    for (int i = 0; i < len; ++i) y[i] = std::fma(s, x[i], y[i]);
    return;
  }
  for (int i = 0; i < len; ++i) y[i] = y[i] + s * x[i];
}

KVELO_API void __smlt__(const double* x, double s, double* out, int len) {
  for (int i = 0; i < len; ++i) out[i] = s * x[i];
}

KVELO_API void __add__(const double* x, const double* y, double* out, int len) {
  for (int i = 0; i < len; ++i) out[i] = x[i] + y[i];
}

KVELO_API void __sub__(const double* x, const double* y, double* out, int len) {
  for (int i = 0; i < len; ++i) out[i] = x[i] - y[i];
}

KVELO_API void __zero__(double* x, int len) {
  // All bits clear, so a -0.0 becomes +0.0 as well.
  if (len > 0) std::memset(x, 0, static_cast<size_t>(len) * sizeof(double));
}

KVELO_API void __izero__(int* x, int len) {
  if (len > 0) std::memset(x, 0, static_cast<size_t>(len) * sizeof(int));
}

}  // extern "C"
