// zmatop.cpp: complex matrix operations of the C matrix library: sums, scaling, products
// with and without adjoints, matrix-vector products and multiply-adds, the adjoint, row and
// column exchange and access, random fills; also the second matrix multiply-add, whose
// messages name the multiply-add module.
#include <cfloat>
#include <cmath>

#include "cmatrix/lm_dense.h"
#include "cmatrix/lm_mltadd.h"
#include "cmatrix/zcomplex_internal.h"

using kvlm::LmOp;
using kvlm::SizedMat;
using kvlm::SizedVec;
using kvlm::Z;
using kvlm::ZIsOne;
using kvlm::ExpSum;
using kvlm::ZIsZero;

namespace {

const char kFile[] = "zmatop";
const char kMltaddFile[] = "m_mltadd";

// s times the sum over t < len of w[t] * a(t) (a(t) conjugated when conj), every term split
// into its real triple products and each part summed exactly, then rounded once: neither a
// weight s*w[t], nor a term, nor the plain sum leaves the range of double before the result
// does, and a part in the range comes out correctly rounded whatever the other part does.
template <class Entry>
Z ScaledWeightedSum(const Z& s, Entry a, const Z* w, unsigned len, bool conj,
                    const Z& start = Z{0.0, 0.0}) {
  ExpSum re, im;
  re.AddTriple(1.0, start.re, 1.0, 1.0);
  im.AddTriple(1.0, start.im, 1.0, 1.0);
  for (unsigned t = 0; t < len; ++t) {
    const Z at = a(t);
    const double ar = at.re, ai = conj ? -at.im : at.im, wr = w[t].re, wi = w[t].im;
    // (s w) a with s w = (sr wr - si wi, sr wi + si wr).
    re.AddTriple(1.0, s.re, wr, ar);
    re.AddTriple(-1.0, s.im, wi, ar);
    re.AddTriple(-1.0, s.re, wi, ai);
    re.AddTriple(-1.0, s.im, wr, ai);
    im.AddTriple(1.0, s.re, wr, ai);
    im.AddTriple(-1.0, s.im, wi, ai);
    im.AddTriple(1.0, s.re, wi, ar);
    im.AddTriple(1.0, s.im, wr, ar);
  }
  Z r;
  r.re = re.Value();
  r.im = im.Value();
  return r;
}

bool ZFinite(const Z& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// A copy of B when out holds B's elements (B itself, or a view of them), which a multiply-add
// into out would write before reading: B is then read from the copy, so the result is the one
// of the unaliased call, to the bit. NULL when no copy is needed, or (status -1) when it fails.
ZMAT* CopyIfShared(ZMAT* out, ZMAT* B, int callerLine, const char* callerName, LmOp& op) {
  if (!kvlm::SharesElems(out, B)) return nullptr;
  return _LM__zm_copy(B, nullptr, 0, 0, callerLine, callerName, op.st());
}

// One part of x + w where w is a weighted sum of finite factors and q is the exact sum (x's
// part among its terms), once the plain sum has left the range in a part: w is then a finite
// number whatever its double became, so an infinite or NaN part of x is the answer as it
// stands, and a finite one takes q, rounded once. Both parts are taken from q, not only the
// one that overflowed: the plain value of the other part carries the rounding of terms far
// larger than itself.
double PartWeighted(double x, double q) { return std::isfinite(x) ? q : x; }

// Whether a part of a weight, r = a*b + sign*c*d rounded, lies below the normal range with
// bits lost to the underflow: large entries would bring the lost bits back into sight (a part
// of 3308 units of the least subnormal where 3307.98 was due, times 1e300). A part that is
// zero because each of its terms has a zero factor, or whose two terms cancel exactly (their
// products and those products' rounding errors alike, the errors held exactly above 2^-900),
// has lost nothing; any other part below the normal range counts as lost.
bool PartUnderflowed(double r, double a, double b, double sign, double c, double d) {
  if (!(std::fabs(r) < DBL_MIN)) return false;
  const bool zeroFirst = a == 0.0 || b == 0.0, zeroSecond = c == 0.0 || d == 0.0;
  if (zeroFirst && zeroSecond) return false;
  if (zeroFirst || zeroSecond) return true;
  const double p1 = a * b, p2 = sign * (c * d);
  if (!(std::fabs(p1) >= 0x1p-900 && std::fabs(p2) >= 0x1p-900)) return true;
  const double e1 = std::fma(a, b, -(a * b)), e2 = sign * std::fma(c, d, -(c * d));
  return !(p1 == -p2 && e1 == -e2);
}

// Whether the weight t = w*s has lost bits to underflow in either part.
bool WeightUnderflowed(const Z& t, const Z& w, const Z& s) {
  return PartUnderflowed(t.re, w.re, s.re, -1.0, w.im, s.im) ||
         PartUnderflowed(t.im, w.re, s.im, 1.0, w.im, s.re);
}

bool AllFinite(const Z* v, unsigned len) {
  for (unsigned t = 0; t < len; ++t)
    if (!ZFinite(v[t])) return false;
  return true;
}

}  // namespace

extern "C" {

KVELO_API ZMAT* _LM_zm_add(ZMAT* A, ZMAT* B, ZMAT* out, int callerLine, const char* callerName,
                           int* status) {
  LmOp op(kFile, "zm_add", callerLine, callerName, status);
  return kvlm::AddSubMatrices(op, "_LM_zm_add", A, B, out, false);
}

KVELO_API ZMAT* _LM_zm_sub(ZMAT* A, ZMAT* B, ZMAT* out, int callerLine, const char* callerName,
                           int* status) {
  LmOp op(kFile, "zm_sub", callerLine, callerName, status);
  return kvlm::AddSubMatrices(op, "_LM_zm_sub", A, B, out, true);
}

KVELO_API ZMAT* _LM_zsm_mlt(Z s, ZMAT* A, ZMAT* out, int callerLine, const char* callerName,
                            int* status) {
  LmOp op(kFile, "zsm_mlt", callerLine, callerName, status);
  return kvlm::ScaleMatrix(op, "_LM_zsm_mlt", s, A, out);
}

KVELO_API ZMAT* _LM_zm_mlt(ZMAT* A, ZMAT* B, ZMAT* out, int callerLine, const char* callerName,
                           int* status) {
  LmOp op(kFile, "zm_mlt", callerLine, callerName, status);
  if (A == nullptr || B == nullptr) LM_FAIL(op, 8, nullptr);
  if (B->m != A->n) LM_FAIL(op, 1, nullptr);
  if (kvlm::SharesElems(out, A) || kvlm::SharesElems(out, B)) LM_FAIL(op, 12, nullptr);
  out = SizedMat(op, "_LM_zm_mlt", out, A->m, B->n);
  LM_CHECK(op, nullptr);
  // Row i gathers B's rows weighted by A[i][k], k in order, a zero weight skipped (an
  // infinity or NaN of B's row k stays out of row i then). Each entry is formed on its own
  // as that sum, so that a sum whose partial sums leave the range while every term is finite
  // is taken again exactly instead of carrying the overflow to the end.
  for (unsigned i = 0; i < A->m; ++i)
    for (unsigned j = 0; j < B->n; ++j) {
      const Z* row = A->me[i];
      auto w = [row](unsigned t) { return row[t]; };
      auto b = [B, j](unsigned t) { return B->me[t][j]; };
      out->me[i][j] = kvlm::ZDotOf(w, b, A->n, true);
    }
  return op.done(out);
}

KVELO_API ZMAT* _LM_zmma_mlt(ZMAT* A, ZMAT* B, ZMAT* out, int callerLine,
                             const char* callerName, int* status) {
  LmOp op(kFile, "zmma_mlt", callerLine, callerName, status);
  if (A == nullptr || B == nullptr) LM_FAIL(op, 8, nullptr);
  if (kvlm::SharesElems(out, A) || kvlm::SharesElems(out, B)) LM_FAIL(op, 12, nullptr);
  if (A->n != B->n) LM_FAIL(op, 1, nullptr);
  out = SizedMat(op, "_LM_zmma_mlt", out, A->m, B->m);
  LM_CHECK(op, nullptr);
  for (unsigned i = 0; i < A->m; ++i)
    for (unsigned j = 0; j < B->m; ++j)
      out->me[i][j] = __zip__(B->me[j], A->me[i], static_cast<int>(A->n), 1);
  return op.done(out);
}

KVELO_API ZMAT* _LM_zmam_mlt(ZMAT* A, ZMAT* B, ZMAT* out, int callerLine,
                             const char* callerName, int* status) {
  LmOp op(kFile, "zmam_mlt", callerLine, callerName, status);
  if (A == nullptr || B == nullptr) LM_FAIL(op, 8, nullptr);
  if (kvlm::SharesElems(out, A) || kvlm::SharesElems(out, B)) LM_FAIL(op, 12, nullptr);
  if (A->m != B->m) LM_FAIL(op, 1, nullptr);
  out = SizedMat(op, "_LM_zmam_mlt", out, A->n, B->n);
  LM_CHECK(op, nullptr);
  // Row j gathers B's rows weighted by conj(A[i][j]), i in order, a zero weight skipped;
  // each entry formed on its own as that sum (an overflowing partial sum taken again).
  for (unsigned j = 0; j < A->n; ++j)
    for (unsigned l = 0; l < B->n; ++l) {
      auto w = [A, j](unsigned t) { return zconj(A->me[t][j]); };
      auto b = [B, l](unsigned t) { return B->me[t][l]; };
      out->me[j][l] = kvlm::ZDotOf(w, b, A->m, true);
    }
  return op.done(out);
}

KVELO_API ZVEC* _LM_zmv_mlt(ZMAT* A, ZVEC* b, ZVEC* out, int callerLine, const char* callerName,
                            int* status) {
  LmOp op(kFile, "zmv_mlt", callerLine, callerName, status);
  if (A == nullptr || b == nullptr) LM_FAIL(op, 8, nullptr);
  if (b->dim != A->n) LM_FAIL(op, 1, nullptr);
  if (kvlm::SharesElems(out, b) || kvlm::SharesElems(out, A)) LM_FAIL(op, 12, nullptr);
  out = SizedVec(op, "_LM_zmv_mlt", out, A->m);
  LM_CHECK(op, nullptr);
  for (unsigned i = 0; i < A->m; ++i)
    out->ve[i] = __zip__(A->me[i], b->ve, static_cast<int>(A->n), 0);
  return op.done(out);
}

KVELO_API ZVEC* _LM_zvm_mlt(ZMAT* A, ZVEC* b, ZVEC* out, int callerLine, const char* callerName,
                            int* status) {
  LmOp op(kFile, "zvm_mlt", callerLine, callerName, status);
  if (A == nullptr || b == nullptr) LM_FAIL(op, 8, nullptr);
  if (b->dim != A->m) LM_FAIL(op, 1, nullptr);
  if (kvlm::SharesElems(out, b) || kvlm::SharesElems(out, A)) LM_FAIL(op, 12, nullptr);
  out = SizedVec(op, "_LM_zvm_mlt", out, A->n);
  LM_CHECK(op, nullptr);
  // The sum of A's rows (conjugated) weighted by b[i], i in order, a zero weight skipped;
  // each entry formed on its own as that sum (an overflowing partial sum taken again).
  for (unsigned k = 0; k < A->n; ++k) {
    auto w = [b](unsigned t) { return b->ve[t]; };
    auto a = [A, k](unsigned t) { return zconj(A->me[t][k]); };
    out->ve[k] = kvlm::ZDotOf(w, a, A->m, true);
  }
  return op.done(out);
}

KVELO_API ZMAT* _LM_zm_adjoint(ZMAT* A, ZMAT* out, int callerLine, const char* callerName,
                               int* status) {
  LmOp op(kFile, "zm_adjoint", callerLine, callerName, status);
  if (A == nullptr) LM_FAIL(op, 8, nullptr);
  if (out == A) {
    if (A->m != A->n) LM_FAIL(op, 11, nullptr);
    for (unsigned i = 0; i < A->m; ++i) {
      for (unsigned j = 0; j < i; ++j) {
        const Z a = A->me[i][j], b = A->me[j][i];
        A->me[i][j] = zconj(b);
        A->me[j][i] = zconj(a);
      }
      A->me[i][i] = zconj(A->me[i][i]);
    }
    return op.done(A);
  }
  // An out that holds A's elements under another header (a view) is written while A is
  // read: A is read from a copy.
  ZMAT* src = A;
  if (kvlm::SharesElems(out, A)) {
    src = _LM__zm_copy(A, nullptr, 0, 0, callerLine, callerName, op.st());
    LM_CHECK(op, nullptr);
  }
  ZMAT* res = SizedMat(op, "_LM_zm_adjoint", out, A->n, A->m);
  if (!op.failed())
    for (unsigned i = 0; i < src->m; ++i)
      for (unsigned j = 0; j < src->n; ++j) res->me[j][i] = zconj(src->me[i][j]);
  if (src != A) zm_free(src);
  LM_CHECK(op, nullptr);
  return op.done(res);
}

KVELO_API ZMAT* _LM_zswap_rows(ZMAT* A, int i, int j, int lo, int hi, int callerLine,
                               const char* callerName, int* status) {
  LmOp op(kFile, "swap_rows", callerLine, callerName, status);
  return kvlm::SwapLines(op, A, false, i, j, lo, hi);
}

KVELO_API ZMAT* _LM_zswap_cols(ZMAT* A, int i, int j, int lo, int hi, int callerLine,
                               const char* callerName, int* status) {
  LmOp op(kFile, "swap_cols", callerLine, callerName, status);
  return kvlm::SwapLines(op, A, true, i, j, lo, hi);
}

KVELO_API ZMAT* _LM_mz_mltadd(ZMAT* A, ZMAT* B, Z s, ZMAT* out, int callerLine,
                              const char* callerName, int* status) {
  LmOp op(kFile, "mz_mltadd", callerLine, callerName, status);
  if (A == nullptr || B == nullptr) LM_FAIL(op, 8, nullptr);
  if (A->m != B->m || A->n != B->n) LM_FAIL(op, 1, nullptr);
  if (ZIsZero(s)) return op.done(_LM__zm_copy(A, out, 0, 0, callerLine, callerName, op.st()));
  if (ZIsOne(s)) return op.done(_LM_zm_add(A, B, out, callerLine, callerName, op.st()));
  ZMAT* Bc = CopyIfShared(out, B, callerLine, callerName, op);
  if (op.failed()) {
    fct_Trace("_LM_mz_mltadd", __LINE__, kFile);
    return nullptr;
  }
  const ZMAT* Bs = Bc != nullptr ? Bc : B;
  out = _LM__zm_copy(A, out, 0, 0, callerLine, callerName, op.st());
  if (!op.failed())
    for (unsigned i = 0; i < A->m; ++i)
      __zmltadd__(out->me[i], Bs->me[i], s, static_cast<int>(A->n), 0);
  if (Bc != nullptr) zm_free(Bc);
  if (op.failed()) {
    fct_Trace("_LM_mz_mltadd", __LINE__, kFile);
    return nullptr;
  }
  return op.done(out);
}

KVELO_API ZMAT* _LM_zm_mltadd(ZMAT* A, ZMAT* B, Z s, ZMAT* out, int callerLine,
                              const char* callerName, int* status) {
  LmOp op(kMltaddFile, "zm_mltadd", callerLine, callerName, status);
  if (A == nullptr || B == nullptr) LM_FAIL(op, 8, nullptr);
  if (A->m != B->m || A->n != B->n) LM_FAIL(op, 1, nullptr);
  if (ZIsZero(s)) return op.done(_LM__zm_copy(A, out, 0, 0, callerLine, callerName, op.st()));
  if (ZIsOne(s)) return op.done(_LM_zm_add(A, B, out, callerLine, callerName, op.st()));
  ZMAT* Bc = CopyIfShared(out, B, callerLine, callerName, op);
  if (op.failed()) {
    fct_Trace("_LM_zm_mltadd", __LINE__, kMltaddFile);
    return nullptr;
  }
  const ZMAT* Bs = Bc != nullptr ? Bc : B;
  if (out == nullptr || out->m != A->m || out->n != A->n) {
    out = _LM_zm_resize(callerName, 0, out, static_cast<int>(A->m), static_cast<int>(A->n), 174,
                        callerName, op.st());
  }
  if (!op.failed()) {
    out = _LM__zm_copy(A, out, 0, 0, callerLine, callerName, op.st());
    if (!op.failed())
      for (unsigned i = 0; i < A->m; ++i)
        __zmltadd__(out->me[i], Bs->me[i], s, static_cast<int>(A->n), 0);
  }
  if (Bc != nullptr) zm_free(Bc);
  if (op.failed()) {
    fct_Trace("_LM_zm_mltadd", __LINE__, kMltaddFile);
    return nullptr;
  }
  return op.done(out);
}

KVELO_API ZVEC* _LM_zmv_mltadd(ZVEC* x, ZVEC* y, ZMAT* A, Z s, ZVEC* out, int callerLine,
                               const char* callerName, int* status) {
  LmOp op(kFile, "zmv_mltadd", callerLine, callerName, status);
  if (x == nullptr || y == nullptr || A == nullptr) LM_FAIL(op, 8, nullptr);
  if (kvlm::SharesElems(out, y) || kvlm::SharesElems(out, A)) LM_FAIL(op, 12, nullptr);
  if (A->m != x->dim || A->n != y->dim) LM_FAIL(op, 1, nullptr);
  out = _LM__zv_copy(x, out, 0, callerLine, callerName, op.st());
  if (op.failed()) {
    fct_Trace("_LM_zmv_mltadd", __LINE__, kFile);
    return nullptr;
  }
  if (ZIsZero(s)) return op.done(out);
  const bool yFinite = ZFinite(s) && AllFinite(y->ve, A->n);
  for (unsigned i = 0; i < A->m; ++i) {
    // The row's product first, then the weight; a product of finite factors beyond the range
    // of double, whose weighted value need not be, is formed again term by term at its own
    // scale.
    // A part of the product below the normal range has lost its last bits, which a large
    // weight brings back into sight (3308 units of the least subnormal where 3307.98 was due,
    // times 1e300): such a product is formed again at its own scale too.
    const Z t = __zip__(A->me[i], y->ve, static_cast<int>(A->n), 0);
    const Z* row = A->me[i];
    auto entry = [row](unsigned j) { return row[j]; };
    auto subnormal = [](double v) { return v != 0.0 && std::fabs(v) < DBL_MIN; };
    const bool lost = ZFinite(t) && (subnormal(t.re) || subnormal(t.im));
    const Z p = (!ZFinite(t) || lost) && yFinite && AllFinite(row, A->n)
                    ? ScaledWeightedSum(s, entry, y->ve, A->n, false)
                    : zmlt(t, s);
    const Z r = zadd(out->ve[i], p);
    if (ZFinite(r) || !yFinite || !AllFinite(row, A->n)) {
      out->ve[i] = r;
      continue;
    }
    const Z x = out->ve[i];
    const Z q = ScaledWeightedSum(s, entry, y->ve, A->n, false, x);
    out->ve[i].re = PartWeighted(x.re, q.re);
    out->ve[i].im = PartWeighted(x.im, q.im);
  }
  return op.done(out);
}

KVELO_API ZVEC* _LM_zvm_mltadd(ZVEC* x, ZVEC* y, ZMAT* A, Z s, ZVEC* out, int callerLine,
                               const char* callerName, int* status) {
  LmOp op(kFile, "zvm_mltadd", callerLine, callerName, status);
  if (x == nullptr || y == nullptr || A == nullptr) LM_FAIL(op, 8, nullptr);
  if (kvlm::SharesElems(out, y) || kvlm::SharesElems(out, A)) LM_FAIL(op, 12, nullptr);
  if (A->n != x->dim || A->m != y->dim) LM_FAIL(op, 1, nullptr);
  out = _LM__zv_copy(x, out, 0, callerLine, callerName, op.st());
  if (op.failed()) {
    fct_Trace("_LM_zvm_mltadd", __LINE__, kFile);
    return nullptr;
  }
  // Rows weighted by y[i]*s, as long as every weight stands for its products: a weight with
  // a part beyond the range of double (its products with small entries may be finite) or a
  // part that underflowed (to zero, whose products with an infinite entry are not zero, or to
  // a subnormal that has lost its last bits, which large entries would bring back into sight,
  // the other part normal or not) sends every column through the sum at its own scale instead.
  bool weightsHold = true;
  for (unsigned i = 0; i < A->m && weightsHold; ++i) {
    const Z t = zmlt(y->ve[i], s);
    if ((!ZFinite(t) && ZFinite(s) && ZFinite(y->ve[i])) || WeightUnderflowed(t, y->ve[i], s))
      weightsHold = false;
  }
  // Weights that hold may still carry products or partial sums beyond the range: a part that
  // overflows there leaves the other part with the rounding of the rounded weights times
  // entries far larger than the part itself. Where that can happen, every column goes
  // through the exact sum too. Weights that are not finite (s or y not finite) are left to
  // the plain arithmetic, as before.
  if (weightsHold) {
    double bound = 0.0;
    for (unsigned k = 0; k < out->dim; ++k) {
      const double a = std::fabs(out->ve[k].re) + std::fabs(out->ve[k].im);
      if (std::isfinite(a) && a > bound) bound = a;
    }
    for (unsigned i = 0; i < A->m; ++i) {
      const Z t = zmlt(y->ve[i], s);
      double big = 0.0;
      for (unsigned k = 0; k < A->n; ++k) {
        const double a = std::fabs(A->me[i][k].re) + std::fabs(A->me[i][k].im);
        if (std::isfinite(a) && a > big) big = a;
      }
      if (big > 0.0 && ZFinite(t)) bound += (std::fabs(t.re) + std::fabs(t.im)) * big;
    }
    weightsHold = bound < DBL_MAX / 4;
  }
  if (weightsHold) {
    for (unsigned i = 0; i < A->m; ++i) {
      const Z t = zmlt(y->ve[i], s);
      if (!ZIsZero(t)) __zmltadd__(out->ve, A->me[i], t, static_cast<int>(A->n), 1);
    }
    return op.done(out);
  }
  const bool yFinite = ZFinite(s) && AllFinite(y->ve, A->m);
  for (unsigned k = 0; k < A->n; ++k) {
    auto column = [A, k](unsigned i) { return A->me[i][k]; };
    const Z p = ScaledWeightedSum(s, column, y->ve, A->m, true);
    const Z r = zadd(out->ve[k], p);
    bool finite = yFinite;
    for (unsigned i = 0; i < A->m && finite && !ZFinite(r); ++i) finite = ZFinite(A->me[i][k]);
    if (ZFinite(r) || !finite) {
      out->ve[k] = r;
      continue;
    }
    const Z x = out->ve[k];
    const Z q = ScaledWeightedSum(s, column, y->ve, A->m, true, x);
    out->ve[k].re = PartWeighted(x.re, q.re);
    out->ve[k].im = PartWeighted(x.im, q.im);
  }
  return op.done(out);
}

KVELO_API ZVEC* _LM_zget_col(ZMAT* A, int j, ZVEC* out, int callerLine, const char* callerName,
                             int* status) {
  LmOp op(kFile, "zget_col", callerLine, callerName, status);
  if (A == nullptr) LM_FAIL(op, 8, nullptr);
  if (j < 0 || static_cast<unsigned>(j) >= A->n) LM_FAIL(op, 10, nullptr);
  out = kvlm::GrownVec(op, "_LM_zget_col", out, A->m);
  LM_CHECK(op, nullptr);
  for (unsigned i = 0; i < A->m; ++i) out->ve[i] = A->me[i][j];
  return op.done(out);
}

KVELO_API ZVEC* _LM_zget_row(ZMAT* A, int i, ZVEC* out, int callerLine, const char* callerName,
                             int* status) {
  LmOp op(kFile, "zget_row", callerLine, callerName, status);
  if (A == nullptr) LM_FAIL(op, 8, nullptr);
  if (i < 0 || static_cast<unsigned>(i) >= A->m) LM_FAIL(op, 10, nullptr);
  out = kvlm::GrownVec(op, "_LM_zget_row", out, A->n);
  LM_CHECK(op, nullptr);
  for (unsigned j = 0; j < A->n; ++j) out->ve[j] = A->me[i][j];
  return op.done(out);
}

KVELO_API ZMAT* _LM_zset_col(ZMAT* A, int j, ZVEC* v, int callerLine, const char* callerName,
                             int* status) {
  LmOp op(kFile, "zset_col", callerLine, callerName, status);
  if (A == nullptr || v == nullptr) LM_FAIL(op, 8, nullptr);
  if (j < 0 || static_cast<unsigned>(j) >= A->n) LM_FAIL(op, 10, nullptr);
  const unsigned lim = A->m < v->dim ? A->m : v->dim;
  for (unsigned i = 0; i < lim; ++i) A->me[i][j] = v->ve[i];
  return op.done(A);
}

KVELO_API ZMAT* _LM_zset_row(ZMAT* A, int i, ZVEC* v, int callerLine, const char* callerName,
                             int* status) {
  LmOp op(kFile, "zset_row", callerLine, callerName, status);
  if (A == nullptr || v == nullptr) LM_FAIL(op, 8, nullptr);
  if (i < 0 || static_cast<unsigned>(i) >= A->m) LM_FAIL(op, 10, nullptr);
  const unsigned lim = A->n < v->dim ? A->n : v->dim;
  for (unsigned j = 0; j < lim; ++j) A->me[i][j] = v->ve[j];
  return op.done(A);
}

KVELO_API ZMAT* _LM_zm_rand(ZMAT* A, int callerLine, const char* callerName, int* status) {
  LmOp op(kFile, "zm_rand", callerLine, callerName, status);
  if (A == nullptr) LM_FAIL(op, 8, nullptr);
  for (unsigned i = 0; i < A->m; ++i) kvlm::ZRandFill(A->me[i], A->n);
  return op.done(A);
}

}  // extern "C"
