// prop_mat.cpp: the general and packed symmetric matrices (real and complex), their typed and
// element-free faces, power iteration and the algorithm options, driven by random command
// sequences. After every command: a refused call left every matrix as it was (shape, cursors,
// leading dimension, values bit for bit, caller arrays around views); products and norms
// agree with long-double transcriptions; NaN in gives NaN out; results written through
// views, or into an operand, equal the unaliased call and touch nothing outside the view;
// binary and copied forms give the same matrix back; memory running out refuses with 1001
// and changes nothing.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "C_AlgoPower.h"
#include "C_KveloMessage.h"
#include "C_Mat.h"
#include "C_MatMGe.h"
#include "C_MatMSym.h"
#include "failing_new.h"
#include "prop_mat_ref.h"
#include "held_call.h"
#include "prop_support.h"
#include "thrown_code.h"
#include "runtime/heap_limit.h"

// clang-format off
KVELO_HOLDS_ALL_RUN(
    "C_GenericMat::~C_GenericMat", "C_GenericMat::Side", "C_GenericMat::Dim", "C_GenericMat::NbColPtr",
    "C_GenericMat::AffType", "C_GenericMat::Version", "C_GenericMat::Type", "C_GenericMat::Write",
    "C_GenericMat::Read", "C_GenericMat::WriteMatlab", "C_GenericMat::Print", "C_GenericMat::Copy",
    "C_GenericMat::Resize", "C_GenericMat::ResizeKeep", "C_GenericMat::Row", "C_GenericMat::NextRow",
    "C_GenericMat::Zero", "C_GenericMat::Nrm", "C_GenericMat::ReadHeader",
    "C_GenericMat::WriteTextHeader", "C_GenericMat::WriteInfoBlock",
    "C_Mat::FirstCol", "C_Mat::NextCol",
    "C_Algorithm::C_Algorithm", "C_Algorithm::~C_Algorithm", "C_Algorithm::GetDebugScope",
    "C_Algorithm::Run", "C_Algorithm::setOption", "C_Algorithm::getOption",
    "C_Algorithm::isOption_b", "C_Algorithm::isOption_i", "C_Algorithm::isOption_d",
    "C_Algorithm::isOption_s", "C_Algorithm::getOption_b", "C_Algorithm::getOption_i",
    "C_Algorithm::getOption_d", "C_Algorithm::getOption_s", "C_Algorithm::AffOptions",
    "C_Algorithm::InitOptions");
KVELO_REFUSES("C_GenericMat::Resize", "C_GenericMat::ResizeKeep", "C_GenericMat::Zero", "C_GenericMat::Nrm",
              "C_GenericMat::WriteMatlab", "C_GenericMat::Row", "C_GenericMat::ReadHeader");
// clang-format on

namespace {

using namespace kvtest;
template <class T>
using Vec = C_VecPi<T, int, C_PtrInCore<T, int>>;
using zc = std::complex<double>;

// ---------------------------------------------------------------------------------------------
// Observable state.

template <class T>
struct GSnap {
  int rows, cols, rc, cc, ld;
  bool factored;
  long long dim;
  Dense<T> img;
  bool operator==(const GSnap& o) const {
    return rows == o.rows && cols == o.cols && rc == o.rc && cc == o.cc && ld == o.ld &&
           factored == o.factored && dim == o.dim && SameImage(img, o.img);
  }
};
template <class T>
GSnap<T> Snap(C_MatMGe<T>& g) {
  return {g.rows, g.cols, g.rowCursor, g.colCursor, g.Ld(), g.factored, g.Dim(), ImageOf<T>(g)};
}

template <class T>
struct SSnap {
  int rows, cols, rc, cc, side;
  std::vector<T> packed;
  bool operator==(const SSnap& o) const {
    return rows == o.rows && cols == o.cols && rc == o.rc && cc == o.cc && side == o.side &&
           SameBits(packed, o.packed);
  }
};
template <class T>
SSnap<T> Snap(C_MatMSym<T>& s) {
  SSnap<T> out{s.rows, s.cols, s.rowCursor, s.colCursor, s.side, {}};
  for (long long k = 0; k < s.Dim(); k++) out.packed.push_back(s.Adr()[k]);
  return out;
}

template <class T>
std::vector<T> VecImage(C_Vec<T, int>& v) {
  std::vector<T> out;
  for (int i = 0; i < v.Dim(); i++) out.push_back(v[i]);
  return out;
}

// Puts values back into a vector in place (no allocation, so views into it stay valid).
template <class T>
void SetAll(C_Vec<T, int>& v, const std::vector<T>& values) {
  for (int i = 0; i < v.Dim() && i < static_cast<int>(values.size()); i++) v[i] = values[static_cast<size_t>(i)];
}

// Puts a matrix's values back in place, its shape unchanged (views into it stay valid).
template <class T>
void PutImage(C_Mat<T>& m, const Dense<T>& d) {
  for (int j = 0; j < d.c && j < m.cols; j++)
    for (int i = 0; i < d.r && i < m.rows; i++) m.SetVal(i, j, d.at(i, j));
}

// Runs op; returns the code it threw (0 when it returned). A refusal must leave `same()` true.
template <class Op, class Same>
int Refusable(Op op, Same same) {
  int code = 0;
  try {
    op();
  } catch (const C_KveloException& e) {
    code = e.getExceptionCode();
  } catch (const std::bad_alloc&) {
    RC_FAIL("std::bad_alloc reached the caller");
  }
  if (code != 0) RC_ASSERT(same());
  return code;
}

// The operations that reach the BLAS and LAPACK (held_call.h says why).
bool ReachesBlas(const std::string& name) {
  for (const char* b : {"Mv", "Mm", "Axpy", "Nrm", "scale", "Factor", "Solve", "power", "no memory"})
    if (name.find(b) != std::string::npos) return true;
  return false;
}

// Later commands, for the runner's twin comparison: what a matrix shows to the calls that
// come after one (a copy, a norm, a product), where a stale cache or a half-made object
// would show. The cursors go back as they were: later() must leave the state to restore().
template <class F>
void Try(Shot& sh, F f) {
  sh.Add(kvtest::CodeOf(f));
}
template <class T>
void LaterProduct(Shot& sh, C_Mat<T>& m) {
  Try(sh, [&] {
    Vec<T> x(m.cols), y(m.rows);
    x.Init(T(1), 0, -1);
    y.Init(T(0), 0, -1);
    m.Mv(T(1), x, T(0), y, 'N');
    sh.Add(VecImage<T>(y));
  });
  Try(sh, [&] { sh.Add(m.Nrm(NRM_INF)); });
}
template <class T>
void Later(Shot& sh, C_MatMGe<T>& g) {
  const int rc = g.rowCursor, cc = g.colCursor;
  Try(sh, [&] {
    C_MatMGe<T> c(g);
    sh.Add(ImageOf<T>(c)).Add(c.factored ? 1 : 0);
  });
  sh.Add(g.Ld()).Add(g.factored ? 1 : 0);
  LaterProduct<T>(sh, g);
  g.rowCursor = rc;
  g.colCursor = cc;
}
template <class T>
void Later(Shot& sh, C_MatMSym<T>& m) {
  const int rc = m.rowCursor, cc = m.colCursor;
  Try(sh, [&] {
    C_MatMSym<T> c(m);
    sh.Add(ImageOf<T>(c)).Add(c.side);
  });
  LaterProduct<T>(sh, m);
  m.rowCursor = rc;
  m.colCursor = cc;
}
template <class T>
void Later(Shot& sh, C_Mat<T>& m) {
  if (auto* g = dynamic_cast<C_MatMGe<T>*>(&m))
    Later<T>(sh, *g);
  else if (auto* p = dynamic_cast<C_MatMSym<T>*>(&m))
    Later<T>(sh, *p);
}

// The operands later commands are run on, for as long as a Watch lives: the system's matrices
// for a whole sequence, and a command's own operands while it runs.
std::vector<std::function<void(Shot&)>>& Watched() {
  static std::vector<std::function<void(Shot&)>> w;
  return w;
}
struct Watch {
  explicit Watch(std::function<void(Shot&)> f) { Watched().push_back(std::move(f)); }
  ~Watch() { Watched().pop_back(); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
};

template <class Restore, class Op, class SnapF>
void Held(const std::string& name, Restore restore, Op op, SnapF snap, int failure = 1001) {
  kvtest::HeldCallFollowed(
      name, restore, op, snap,
      [] {
        Shot sh;
        for (auto& later : Watched()) later(sh);
        return sh;
      },
      failure, ReachesBlas(name));
}

template <class T>
std::string Show(T v) {
  std::ostringstream o;
  o.precision(17);
  o << v;
  return o.str();
}

// ---------------------------------------------------------------------------------------------
// The system: one general and one symmetric matrix of each element type.

template <class T>
struct Sys {
  C_MatMGe<T> G{2, 2};
  C_MatMSym<T> S{2, 1};
};

template <class T>
void FillG(C_MatMGe<T>& g, int r, int c, bool finite) {
  RC_ASSERT(g.Resize(r, c) == 0);
  for (int j = 0; j < c; j++)
    for (int i = 0; i < r; i++) g.SetVal(i, j, finite ? *FiniteElem<T>() : *Elem<T>());
}
template <class T>
void FillS(C_MatMSym<T>& s, int n, int side, bool finite) {
  C_MatMSym<T> t(n, side);
  for (int j = 0; j < n; j++)
    for (int i = j; i < n; i++) t.SetVal(i, j, finite ? *FiniteElem<T>() : *Elem<T>());
  RC_ASSERT((s = t) == 0);
}

// Orders drawn uniformly (order 5 and past it: power iteration and the unrolled loops), now and
// then beyond.
int Dimension() { return *rc::gen::weightedOneOf<int>({{12, kvtest::Choice(0, 7)}, {1, rc::gen::element(8, 17)}}); }

// ---------------------------------------------------------------------------------------------
// Checks of a product y = alpha op(A) x + beta y0 against long double.

template <class T>
void CheckProduct(const std::vector<T>& got, const Dense<T>& a, char t, const std::vector<T>& x, T alpha,
                  T beta, const std::vector<T>& y0) {
  const bool plain = t == 'N' || t == 'n';
  const int len = plain ? a.r : a.c, inner = plain ? a.c : a.r;
  RC_ASSERT(static_cast<int>(got.size()) == len);
  for (int i = 0; i < len; i++) {
    Wide<T> ref = 0;
    long double bound = 0, plainBound = 0, parts = 1, alphaTerm = 0;
    bool finiteIn = Finite(alpha) && Finite(beta);
    bool nanIn = false;
    if (alpha != T(0))
      for (int k = 0; k < inner; k++) {
        const T aik = OpAt(a, t, i, k);
        ref += W(alpha) * W(aik) * W(x[k]);
        bound += AbsW<T>(W(alpha)) * AbsW<T>(W(aik)) * AbsW<T>(W(x[k]));
        plainBound += AbsW<T>(W(aik)) * AbsW<T>(W(x[k]));
        parts += AbsW<T>(W(aik)) + AbsW<T>(W(x[k]));
        // The BLAS may form alpha x_k or alpha a_ik first.
        alphaTerm = std::max(alphaTerm, AbsW<T>(W(alpha)) * std::max(AbsW<T>(W(aik)), AbsW<T>(W(x[k]))));
        finiteIn = finiteIn && Finite(aik) && Finite(x[k]);
        if ((HasNaN(aik) && x[k] != T(0)) || (HasNaN(x[k]) && aik != T(0)) || HasNaN(alpha)) nanIn = true;
      }
    if (beta != T(0)) {
      ref += W(beta) * W(y0[i]);
      bound += AbsW<T>(W(beta)) * AbsW<T>(W(y0[i]));
      finiteIn = finiteIn && Finite(y0[i]);
      if (HasNaN(y0[i]) || HasNaN(beta)) nanIn = true;
    }
    if (len <= 8) RC_LOG() << "  y[" << i << "] = " << Show(got[i]) << "\n";
    if (nanIn) RC_ASSERT(HasNaN(got[i]));
    // The BLAS may scale by alpha before or after the sum: both must stay in range, and
    // alpha times an element may round to a subnormal (absolute error per term).
    const long double slack = (inner + 4) * 4 * std::numeric_limits<double>::denorm_min() * parts * (1 + AbsW<T>(W(beta)));
    const long double lim = static_cast<long double>(DBL_MAX) / 8;
    if (finiteIn && bound < lim && plainBound < lim && alphaTerm < lim && AbsW<T>(W(beta)) * (y0.empty() ? 0 : AbsW<T>(W(y0[i]))) < lim)
      RC_ASSERT(Near<T>(got[i], ref, bound + slack / (4 * DBL_EPSILON), inner + 1));
  }
}

// Mv through every kind of y: a fresh vector, x itself, a column of the matrix, a view of a
// caller's array with sentinels around it.
template <class T, class M>
void CmdMv(M& m, bool general) {
  const int r = Dimension(), c = general ? Dimension() : r;
  if (general)
    FillG(reinterpret_cast<C_MatMGe<T>&>(m), r, c, false);
  else
    FillS(reinterpret_cast<C_MatMSym<T>&>(m), r, *kvtest::Choice(0, 2), false);
  const char t = general ? *rc::gen::element('N', 'T', 'C', 'n', 'X') : 'N';
  const bool plain = t == 'N' || t == 'n';
  const int xlen = (plain ? m.cols : m.rows) + *rc::gen::weightedOneOf<int>({{6, rc::gen::just(0)}, {1, rc::gen::just(1)}});
  const int len = plain ? m.rows : m.cols;
  const T alpha = *Scalar<T>(), beta = *Scalar<T>();
  const int kind = kvtest::Pick("Mv.kind", 0, 4);
  RC_LOG() << (general ? "G" : "S") << ".Mv(" << Show(alpha) << ", x[" << xlen << "], " << Show(beta) << ", y kind "
           << kind << ", '" << t << "') on " << m.rows << "x" << m.cols << "\n";
  Vec<T> x(xlen);
  for (int i = 0; i < xlen; i++) x[i] = *Elem<T>();
  const Dense<T> a = ImageOf<T>(m);
  const std::vector<T> xs = VecImage<T>(x);
  const T sentinel = T(-7.25);
  std::vector<T> buf(len + 2, sentinel);
  Vec<T> fresh(len), view(0), col(0);
  C_Vec<T, int>* y = &fresh;
  std::vector<T> y0;
  if (kind == 0) {
    for (int i = 0; i < len; i++) fresh[i] = *Elem<T>();
  } else if (kind == 1) {
    if (xlen != len) return;
    y = &x;
  } else if (kind == 2) {
    if (!general || m.cols == 0 || m.rows != len) return;
    m.LnkCol(*kvtest::Choice(0, m.cols), col);
    y = &col;
  } else {
    for (int i = 1; i <= len; i++) buf[i] = *Elem<T>();
    view.Attach(len, buf.data() + 1);
    y = &view;
  }
  y0 = VecImage<T>(*y);
  if (static_cast<int>(y0.size()) != len) return;
  const std::vector<T> x0 = kind == 1 ? y0 : xs;
  const std::vector<T> buf0 = buf;
  Held(
      general ? "G.Mv" : "S.Mv",
      [&] {
        SetAll<T>(x, x0);
        SetAll<T>(*y, y0);
        buf = buf0;
      },
      [&] { m.Mv(alpha, x, beta, *y, t); },
      [&] { return Shot().Add(ImageOf<T>(m)).Add(VecImage<T>(x)).Add(VecImage<T>(*y)).Add(buf); });
  const int code = Refusable([&] { m.Mv(alpha, x, beta, *y, t); },
                             [&] { return SameImage(ImageOf<T>(m), a) && SameBits(VecImage<T>(*y), y0) && SameBits(VecImage<T>(x), x0); });
  RC_LOG() << "  -> " << code << "\n";
  const bool validT = general ? (t != 'X') : true;
  if (!validT) {
    RC_ASSERT(code == 2875);
    return;
  }
  if (xlen != (plain ? m.cols : m.rows) && !(general && m.rows == 0)) {
    RC_ASSERT(code != 0);
    return;
  }
  if (general && m.rows == 0) {
    // No rows: nothing done, y as it was.
    RC_ASSERT(code == 0);
    RC_ASSERT(SameBits(VecImage<T>(*y), y0));
    return;
  }
  RC_ASSERT(code == 0);
  RC_ASSERT(buf.front() == sentinel && buf.back() == sentinel);
  if (kind != 2) RC_ASSERT(SameImage(ImageOf<T>(m), a));  // the matrix is only read
  const Dense<T> full = general ? a : ImageOf<T>(m);
  CheckProduct<T>(VecImage<T>(*y), full, t, x0, alpha, beta, y0);
}

// Mm with the result as a fresh matrix, as A, as B, as a Lnk() view of A or B, or as a strided
// view of a caller's array with sentinels in its gaps; compared with the unaliased product.
template <class T>
void CmdMm(Sys<T>& s) {
  const int kind = kvtest::Pick("Mm.kind", 0, 6);
  const bool big = *rc::gen::weightedOneOf<bool>({{30, rc::gen::just(false)}, {1, rc::gen::just(true)}});
  // Now and then past the BLAS's blocking: order 64 or 100.
  const int bigN = big ? *rc::gen::element(64, 100) : 0;
  const int m = big ? bigN : Dimension(), k = big ? bigN : Dimension(), n = big ? bigN : Dimension();
  const char ta = *rc::gen::element('N', 'T', 'C', 'x'), tb = *rc::gen::element('N', 'T', 'C', 'q');
  const bool na = ta == 'N' || ta == 'x', nb = tb == 'N' || tb == 'q';
  const T alpha = *Scalar<T>(), beta = *Scalar<T>();
  C_MatMGe<T> A(0, 0), B(0, 0);
  FillG(A, na ? m : k, na ? k : m, big);
  FillG(B, nb ? k : n, nb ? n : k, big);
  FillG(s.G, *kvtest::Choice(0, 4), *kvtest::Choice(0, 4), false);
  RC_LOG() << "Mm('" << ta << "', '" << tb << "', " << Show(alpha) << ", A " << A.rows << "x" << A.cols << ", B "
           << B.rows << "x" << B.cols << ", " << Show(beta) << ") result kind " << kind << ", G " << s.G.rows << "x"
           << s.G.cols << "\n";
  // The unaliased call.
  C_MatMGe<T> Aw(A), Bw(B);
  C_MatMGe<T>* C = &s.G;
  std::vector<T> buf;
  std::unique_ptr<C_Mat<T>> link;
  std::unique_ptr<C_MatMGe<T>> strided;
  C_MatMGe<T>* aop = &A;
  C_MatMGe<T>* bop = &B;
  const T sentinel = T(3.5);
  int ldv = 0;
  if (kind == 1) {
    s.G = A;
    aop = &s.G;
  } else if (kind == 2) {
    s.G = B;
    bop = &s.G;
  } else if (kind == 3) {
    s.G = B;
    link.reset(s.G.Lnk());
    bop = static_cast<C_MatMGe<T>*>(link.get());
  } else if (kind == 4) {
    s.G = A;
    link.reset(s.G.Lnk());
    aop = static_cast<C_MatMGe<T>*>(link.get());
  } else if (kind == 5) {
    // A strided view holding the product's shape (or not: then it must refuse).
    const int vr = *rc::gen::element(m, m + 1), vc = *rc::gen::element(n, n, n + 1);
    ldv = vr + 1;
    buf.assign(static_cast<size_t>(ldv) * vc + 1, sentinel);
    for (int j = 0; j < vc; j++)
      for (int i = 0; i < vr; i++) buf[i + static_cast<size_t>(j) * ldv] = *Elem<T>();
    strided.reset(new C_MatMGe<T>(vr, vc, buf.data(), ldv));
    C = strided.get();
  }
  const Dense<T> c0 = ImageOf<T>(*C);
  C_MatMGe<T> want(*C);
  if (kind == 1) Aw = s.G;
  if (kind == 2 || kind == 3) Bw = s.G;
  const int expect = (ta == 'x' || tb == 'q') ? 2875 : 0;
  int wantCode = 0;
  try {
    want.Mm(ta == 'x' ? 'N' : ta, tb == 'q' ? 'N' : tb, alpha, Aw, Bw, beta);
  } catch (const C_KveloException& e) {
    wantCode = e.getExceptionCode();
  }
  RC_ASSERT(wantCode == 0);
  const std::vector<T> bufBefore = buf;
  {
    const C_MatMGe<T> g0(s.G);
    const Watch operands([&](Shot& sh) {
      Later(sh, A);
      Later(sh, B);
      if (C != &s.G) Later(sh, *C);
    });
    Held(
        "G.Mm",
        [&] {
          // The target back as drawn; a view of it made again, since a resize moves it.
          if (C == &s.G) {
            s.G = g0;
            if (kind == 3 || kind == 4) {
              link.reset(s.G.Lnk());
              (kind == 3 ? bop : aop) = static_cast<C_MatMGe<T>*>(link.get());
            }
          }
          buf = bufBefore;
        },
        [&] { C->Mm(ta, tb, alpha, *aop, *bop, beta); },
        [&] { return Shot().Add(ImageOf<T>(*C)).Add(ImageOf<T>(A)).Add(ImageOf<T>(B)).Add(buf).Add(C->factored ? 1 : 0); });
  }
  const int code = Refusable([&] { C->Mm(ta, tb, alpha, *aop, *bop, beta); },
                             [&] { return SameImage(ImageOf<T>(*C), c0) && SameBits(buf, bufBefore); });
  RC_LOG() << "  -> " << code << "\n";
  if (expect) {
    RC_ASSERT(code == expect);
    return;
  }
  if (kind == 5 && (C->rows != m || C->cols != n) && m * n > 0) {
    RC_ASSERT(code == 2870);
    return;
  }
  RC_ASSERT(code == 0);
  const Dense<T> got = ImageOf<T>(*C);
  if (m == 0 || n == 0) {
    RC_ASSERT(SameImage(got, c0));
    return;
  }
  RC_ASSERT(got.r == m && got.c == n);
  // Same as the unaliased call (both through the same BLAS), and near the long-double product.
  const Dense<T> w = ImageOf<T>(want);
  // A result of another shape is resized first, and beta applies to whatever its storage
  // then holds: only beta = 0 or an unchanged shape has one answer.
  if (beta != T(0) && !(c0.r == m && c0.c == n)) return;
  for (size_t q = 0; q < got.v.size(); q++) RC_ASSERT(Bits(got.v[q], w.v[q]) || (HasNaN(got.v[q]) && HasNaN(w.v[q])));
  const Dense<T> da = ImageOf<T>(Aw), db = ImageOf<T>(Bw);
  Dense<T> opA;  // op(A) as a plain m x k matrix
  opA.r = m;
  opA.c = k;
  for (int q = 0; q < k; q++)
    for (int i = 0; i < m; i++) opA.v.push_back(OpAt(da, na ? 'N' : ta, i, q));
  for (int j = 0; j < n; j++) {
    std::vector<T> x(k);
    for (int q = 0; q < k; q++) x[q] = OpAt(db, nb ? 'N' : tb, q, j);
    std::vector<T> y0(m), gotCol(m);
    for (int i = 0; i < m; i++) {
      y0[i] = c0.r == m && c0.c == n ? c0.at(i, j) : T(0);
      gotCol[i] = got.at(i, j);
    }
    if (c0.r == m && c0.c == n) CheckProduct<T>(gotCol, opA, 'N', x, alpha, beta, y0);
  }
  if (kind == 5)
    for (int j = 0; j < C->cols; j++) RC_ASSERT(Bits(buf[C->rows + static_cast<size_t>(j) * ldv], sentinel));
}

// y = y + a this, through every pairing: general into general (another, itself, a Lnk view of
// itself), symmetric into symmetric (another, itself, a view), symmetric into general.
template <class T>
void CmdAxpy(Sys<T>& s) {
  const int kind = kvtest::Pick("Axpy.kind", 0, 7);
  const T a = *Scalar<T>();
  const int n = Dimension();
  FillG(s.G, n, kind == 6 ? n : Dimension(), false);
  FillS(s.S, n, *kvtest::Choice(0, 2), false);
  RC_LOG() << "Axpy kind " << kind << " a " << Show(a) << " G " << s.G.rows << "x" << s.G.cols << " S " << s.S.rows
           << " side " << s.S.side << "\n";
  if (kind <= 2) {
    C_MatMGe<T> other(0, 0);
    const bool mismatch = *rc::gen::weightedOneOf<bool>({{5, rc::gen::just(false)}, {1, rc::gen::just(true)}});
    FillG(other, s.G.rows + (mismatch ? 1 : 0), s.G.cols, false);
    std::unique_ptr<C_Mat<T>> link(s.G.Lnk());
    C_Mat<T>& y = kind == 0 ? static_cast<C_Mat<T>&>(other) : kind == 1 ? static_cast<C_Mat<T>&>(s.G) : *link;
    C_MatMGe<T> x0(s.G), ycopy(static_cast<C_MatMGe<T>&>(y));
    const Dense<T> dy = ImageOf<T>(y), dx = ImageOf<T>(s.G);
    const Watch target([&](Shot& sh) { Later(sh, y); });
    Held(
        "G.Axpy", [&] { PutImage<T>(y, dy); PutImage<T>(s.G, dx); }, [&] { s.G.Axpy(y, a); },
        [&] { return Shot().Add(ImageOf<T>(y)).Add(ImageOf<T>(s.G)); });
    const int code = Refusable([&] { s.G.Axpy(y, a); }, [&] { return SameImage(ImageOf<T>(y), dy) && SameImage(ImageOf<T>(s.G), dx); });
    RC_LOG() << "  -> " << code << "\n";
    if (kind == 0 && mismatch) {
      RC_ASSERT(code == 2872);
      return;
    }
    RC_ASSERT(code == 0);
    // The unaliased call.
    x0.Axpy(ycopy, a);
    const Dense<T> got = ImageOf<T>(y), want = ImageOf<T>(ycopy);
    for (size_t q = 0; q < got.v.size(); q++) {
      RC_LOG() << "  [" << q << "] " << Show(got.v[q]) << " want " << Show(want.v[q]) << "\n";
      RC_ASSERT(Bits(got.v[q], want.v[q]) || (HasNaN(got.v[q]) && HasNaN(want.v[q])));
      const T yv = dy.v[q], xv = dx.v[q];
      if (HasNaN(yv) || (HasNaN(xv) && a != T(0)) || (HasNaN(a) && xv != T(0))) RC_ASSERT(HasNaN(got.v[q]));
      const long double bound = AbsW<T>(W(yv)) + AbsW<T>(W(a)) * AbsW<T>(W(xv));
      if (Finite(yv) && Finite(xv) && Finite(a) && bound < static_cast<long double>(DBL_MAX) / 4)
        RC_ASSERT(Near<T>(got.v[q], W(yv) + W(a) * W(xv), bound, 2));
    }
  } else if (kind <= 5) {
    C_MatMSym<T> other(0, 0);
    FillS(other, s.S.rows, *kvtest::Choice(0, 2), false);
    std::unique_ptr<C_Mat<T>> link(s.S.Lnk());
    C_MatMSym<T>& y = kind == 3 ? other : kind == 4 ? s.S : static_cast<C_MatMSym<T>&>(*link);
    C_MatMSym<T> x0(s.S), ycopy(y);
    const Dense<T> dy = ImageOf<T>(y), dx = ImageOf<T>(s.S);
    const Watch target([&](Shot& sh) { Later(sh, y); });
    Held(
        "S.Axpy", [&] { PutImage<T>(y, dy); PutImage<T>(s.S, dx); }, [&] { s.S.Axpy(y, a); },
        [&] { return Shot().Add(ImageOf<T>(y)).Add(ImageOf<T>(s.S)); });
    const int code = Refusable([&] { s.S.Axpy(y, a); }, [&] { return SameImage(ImageOf<T>(y), dy); });
    RC_ASSERT(code == 0);
    x0.Axpy(ycopy, a);
    const Dense<T> got = ImageOf<T>(y), want = ImageOf<T>(ycopy);
    for (size_t q = 0; q < got.v.size(); q++) {
      RC_LOG() << "  [" << q << "] " << Show(got.v[q]) << " want " << Show(want.v[q]) << " y " << Show(dy.v[q])
               << " x " << Show(dx.v[q]) << "\n";
      RC_ASSERT(Bits(got.v[q], want.v[q]) || (HasNaN(got.v[q]) && HasNaN(want.v[q])));
      const T yv = dy.v[q], xv = dx.v[q];
      // The library's one product rule, the plain (ac - bd) + (ad + bc)i: a NaN part of either
      // factor makes both parts of the product NaN, beside an infinite part too.
      if (HasNaN(yv) || (HasNaN(xv) && a != T(0)) || (HasNaN(a) && xv != T(0)))
        RC_ASSERT(HasNaN(got.v[q]));
      const long double bound = AbsW<T>(W(yv)) + AbsW<T>(W(a)) * AbsW<T>(W(xv));
      if (Finite(yv) && Finite(xv) && Finite(a) && bound < static_cast<long double>(DBL_MAX) / 4)
        RC_ASSERT(Near<T>(got.v[q], W(yv) + W(a) * W(xv), bound, 2));
    }
  } else {
    // Symmetric into general: every element of y once.
    const Dense<T> dy = ImageOf<T>(s.G), dx = ImageOf<T>(s.S);
    Held(
        "S.Axpy(general)", [&] { PutImage<T>(s.G, dy); }, [&] { s.S.Axpy(static_cast<C_Mat<T>&>(s.G), a); },
        [&] { return Shot().Add(ImageOf<T>(s.G)).Add(ImageOf<T>(s.S)); });
    const int code = Refusable([&] { s.S.Axpy(static_cast<C_Mat<T>&>(s.G), a); }, [&] { return SameImage(ImageOf<T>(s.G), dy); });
    RC_ASSERT(code == 0);
    const Dense<T> got = ImageOf<T>(s.G);
    for (size_t q = 0; q < got.v.size(); q++) {
      const T yv = dy.v[q], xv = dx.v[q];
      // The element loop takes the plain product too: an (inf, NaN) x gives NaN, not infinity.
      if (HasNaN(yv) || (HasNaN(xv) && a != T(0)) || (HasNaN(a) && xv != T(0))) RC_ASSERT(HasNaN(got.v[q]));
      const long double bound = AbsW<T>(W(yv)) + AbsW<T>(W(a)) * AbsW<T>(W(xv));
      if (Finite(yv) && Finite(xv) && Finite(a) && bound < static_cast<long double>(DBL_MAX) / 4)
        RC_ASSERT(Near<T>(got.v[q], W(yv) + W(a) * W(xv), bound, 2));
    }
  }
}

// Every norm kind of both classes against long double, and the refused kinds.
template <class T, class M>
void CmdNrm(M& m, bool general) {
  if (general)
    FillG(reinterpret_cast<C_MatMGe<T>&>(m), Dimension(), Dimension(), false);
  else
    FillS(reinterpret_cast<C_MatMSym<T>&>(m), Dimension(), *kvtest::Choice(0, 2), false);
  // Now and then a matrix whose dominant direction a fixed start vector hardly holds: a
  // shuffled diagonal 1..n with signs (diag(1, 2, 3, 4, 5) has 2-norm 5), or 1000 u u^T + v v^T.
  const int fill = kvtest::Pick("Nrm.fill", 0, 3);
  if (fill != 0) {
    const int k = std::min(m.rows, m.cols);
    std::vector<int> order(k);
    for (int i = 0; i < k; i++) order[i] = i + 1;
    std::vector<int> u(std::max(m.rows, m.cols)), w(u.size());
    for (size_t i = 0; i < u.size(); i++) {
      u[i] = *kvtest::Choice(-3, 4);
      w[i] = *kvtest::Choice(-3, 4);
    }
    for (int i = k - 1; i > 0; i--) std::swap(order[i], order[*kvtest::Choice(0, i + 1)]);
    for (int j = 0; j < m.cols; j++)
      for (int i = general ? 0 : j; i < m.rows; i++) {
        T v = T(0);
        if (fill == 1 && i == j) v = T((order[i] % 2 ? 1 : -1) * order[i]);
        if (fill == 2) v = T(1000.0 * u[i] * u[j] + w[i] * w[j]);
        m.SetVal(i, j, v);
      }
  }
  const int type = *rc::gen::element(0, 1, 2, 3, -1);
  RC_LOG() << (general ? "G" : "S") << ".Nrm(" << type << ") on " << m.rows << "x" << m.cols << "\n";
  const Dense<T> a = ImageOf<T>(m);
  for (size_t q = 0; q < a.v.size(); q++) RC_LOG() << "  a[" << q << "] = " << Show(a.v[q]) << "\n";
  const int rc0 = m.rowCursor, cc0 = m.colCursor;
  double got = 0;
  Held(
      general ? "G.Nrm" : "S.Nrm", [&] { got = 0; }, [&] { got = m.Nrm(static_cast<E_NrmType>(type)); },
      [&] { return Shot().Add(ImageOf<T>(m)).Add(got).Add(m.rowCursor).Add(m.colCursor); });
  const int code = Refusable([&] { got = m.Nrm(static_cast<E_NrmType>(type)); },
                             [&] { return SameImage(ImageOf<T>(m), a) && m.rowCursor == rc0 && m.colCursor == cc0; });
  RC_LOG() << "  -> " << code << " " << Show(got) << "\n";
  RC_ASSERT(SameImage(ImageOf<T>(m), a));
  if (general && m.cols == 1) {
    // A single column: its vector norm (3 for a type the vectors refuse).
    if (type == 0 || type == 1 || type == 2) RC_ASSERT(code == 0);
    if (code == 3) return;
  } else if (type == 3 || type == -1) {
    RC_ASSERT(code == 3);
    return;
  }
  if (!general && type == 1 && m.cols > 0) {
    RC_ASSERT(code == 2871);  // the packed class has no column views
    return;
  }
  if (code != 0) {
    // The infinity norm of an empty matrix is refused; nothing else is.
    RC_ASSERT(code == 2872);
    RC_ASSERT(type == 0 && (m.rows == 0 || m.cols == 0));
    return;
  }
  bool nan = false, finite = true;
  for (const T& v : a.v) {
    nan = nan || HasNaN(v);
    finite = finite && Finite(v);
  }
  if (type == 0 || type == 1) {
    const long double ref = NormInfRef(a, type == 1);
    RC_ASSERT(NormAgrees(got, ref, a.r + a.c));
  } else if (type == 2) {
    if (nan) RC_ASSERT(std::isnan(got));
    if (finite) {
      const long double one = NormInfRef(a, true), inf = NormInfRef(a, false);
      // sqrt(|A|_1 |A|_inf) bounds the 2-norm: within the range, the estimate is finite.
      RC_ASSERT(std::isfinite(got) || std::sqrt(one * inf) > static_cast<long double>(DBL_MAX));
      RC_ASSERT(got >= 0);
      RC_ASSERT(got <= std::sqrt(one * inf) * (1 + 1e-9L) || std::sqrt(one * inf) >= DBL_MAX * (1 - 1e-9L));
      long double colMax = 0;
      for (int j = 0; j < a.c; j++) {
        long double s2 = 0;
        for (int i = 0; i < a.r; i++) s2 += AbsW<T>(W(a.at(i, j))) * AbsW<T>(W(a.at(i, j)));
        colMax = std::max(colMax, std::sqrt(s2));
      }
      RC_ASSERT((got == 0) == (colMax == 0));
      RC_ASSERT(got >= colMax * 0.5L);
      // The norm itself, against one-sided Jacobi in long double.
      if (a.r <= 40 && a.c <= 40) {
        const long double ref = Norm2Ref(a);
        RC_LOG() << "  Jacobi " << Show(static_cast<double>(ref)) << "\n";
        if (ref == 0 || (ref > 1e-280L && ref < 1e300L))
          RC_ASSERT(std::fabs(got - ref) <= 16 * (a.r + a.c + 4) * DBL_EPSILON * ref);
      }
    }
  }
}

// The row and column cursors, in both forms; a refused call moves no cursor.
template <class T, class M>
void CmdCursor(M& m) {
  const int op = kvtest::Pick("Cursor.op", 0, 6);
  const int row = *kvtest::Choice(-1, m.rows + 2);
  RC_LOG() << "cursor op " << op << " row " << row << " on " << m.rows << "x" << m.cols << " at (" << m.rowCursor
           << ", " << m.colCursor << ")\n";
  const int rc0 = m.rowCursor, cc0 = m.colCursor;
  const Dense<T> a = ImageOf<T>(m);
  T v = T(-1);
  std::string s = "x";
  s.reserve(64);
  int res = 0;
  auto call = [&] {
    switch (op) {
      case 0: res = m.Row(row); break;
      case 1: res = m.NextRow(); break;
      case 2: res = m.FirstCol(v); break;
      case 3: res = m.NextCol(v); break;
      case 4: res = m.FirstCol(s); break;
      default: res = m.NextCol(s); break;
    }
  };
  Held(
      "cursor", [&] { m.rowCursor = rc0; m.colCursor = cc0; v = T(-1); s = "x"; res = 0; }, call,
      [&] {
        Shot sh;
        sh.Add(m.rowCursor).Add(m.colCursor).Add(v).Add(res);
        for (char ch : s) sh.Add(static_cast<int>(ch));
        return sh;
      });
  const int code = Refusable(call, [&] { return m.rowCursor == rc0 && m.colCursor == cc0 && s == "x" && Bits(v, T(-1)); });
  static const char* const kCursorNames[] = {"C_GenericMat::Row", "C_GenericMat::NextRow", "C_Mat::FirstCol",
                                             "C_Mat::NextCol",    "C_Mat::FirstCol",       "C_Mat::NextCol"};
  kvtest::Called(kCursorNames[op], code != 0);
  RC_LOG() << "  -> " << code << " res " << res << "\n";
  RC_ASSERT(SameImage(ImageOf<T>(m), a));
  if (op == 0) RC_ASSERT((code == 0) == (row >= 0 && row < m.rows));
  if (code == 0 && (op == 2 || op == 3) && res >= 0) RC_ASSERT(Bits(v, a.at(m.rowCursor, res)));
  if (code == 0 && (op == 4 || op == 5) && res >= 0) {
    std::string want = "x";
    m.GetVal(m.rowCursor, res, want);
    RC_ASSERT(s == want);
  }
}

// Binary round trips through a file, and refusals of damaged or truncated files.
template <class T, class M>
void CmdWriteRead(M& m, bool general) {
  if (general)
    FillG(reinterpret_cast<C_MatMGe<T>&>(m), Dimension(), Dimension(), false);
  else
    FillS(reinterpret_cast<C_MatMSym<T>&>(m), Dimension(), *kvtest::Choice(0, 2), false);
  const int cut = *rc::gen::weightedOneOf<int>({{3, rc::gen::just(-1)}, {1, kvtest::Choice(0, 64)}});
  RC_LOG() << (general ? "G" : "S") << " Write/Read cut " << cut << " on " << m.rows << "x" << m.cols << "\n";
  FILE* f = std::tmpfile();
  RC_ASSERT(f != nullptr);
  {
    const Dense<T> a = ImageOf<T>(m);
    int wr = 0;
    Held(
        general ? "G.Write" : "S.Write",
        [&] {
          std::rewind(f);
          RC_ASSERT(ftruncate(fileno(f), 0) == 0);
          wr = 0;
        },
        [&] { wr = m.Write(f); },
        [&] {
          std::fflush(f);
          return Shot().Add(ImageOf<T>(m)).Add(static_cast<int>(std::ftell(f))).Add(wr);
        },
        -1);
    RC_ASSERT(SameImage(ImageOf<T>(m), a));
  }
  const int written = m.Write(f);
  RC_ASSERT(written == 0);
  if (!general) kvtest::Called("C_GenericMat::Write", written != 0);
  std::fflush(f);
  const long size = std::ftell(f);
  std::vector<unsigned char> bytes(size);
  std::rewind(f);
  RC_ASSERT(std::fread(bytes.data(), 1, size, f) == static_cast<size_t>(size));
  std::fclose(f);
  if (cut >= 0 && cut < size) bytes.resize(cut);
  FILE* g = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), g);
  std::rewind(g);
  M back(0, 0);
  const Dense<T> d0 = ImageOf<T>(back);
  int res = 0;
  auto same = [&] { return SameImage(ImageOf<T>(back), d0) && back.rows == 0; };
  const Watch read([&](Shot& sh) { Later(sh, back); });
  Held(
      general ? "G.Read" : "S.Read",
      [&] {
        RC_ASSERT(back.Resize(0, 0) == 0);
        std::rewind(g);
        res = 0;
      },
      [&] { res = back.Read(g); }, [&] { return Shot().Add(ImageOf<T>(back)).Add(res); }, -1);
  int code = Refusable([&] { res = back.Read(g); }, same);
  kvtest::Called("C_GenericMat::ReadHeader", code != 0 || res != 0);
  if (code == 0 && res != 0) {
    RC_ASSERT(same());
    code = res;
  }
  std::fclose(g);
  if (cut >= 0 && cut < size) {
    RC_ASSERT(code != 0);
    return;
  }
  RC_ASSERT(code == 0);
  RC_ASSERT(SameImage(ImageOf<T>(back), ImageOf<T>(m)));
  RC_ASSERT(back.Side() == m.Side());
  // Copies: constructor, assignment, Dup, Copy through the element-free face.
  M c1(m);
  M c2(0, 0);
  c2 = m;
  // Dup is the general class's; the packed one does not provide it (2871).
  std::unique_ptr<C_Mat<T>> d;
  if (general)
    d.reset(m.Dup());
  else
    RC_ASSERT(kvtest::ThrownCode([&] { m.Dup(); }) == 2871);
  if (!d) d.reset(new M(m));
  M c3(0, 0);
  RC_ASSERT(c3.Copy(static_cast<C_GenericMat&>(m)) == 0);
  for (C_Mat<T>* c : {static_cast<C_Mat<T>*>(&c1), static_cast<C_Mat<T>*>(&c2), d.get(), static_cast<C_Mat<T>*>(&c3)})
    RC_ASSERT(SameImage(ImageOf<T>(*c), ImageOf<T>(m)));
}

// Copy between the classes and element types through the element-free face.
template <class T>
void CmdCopy(Sys<T>& s, Sys<typename std::conditional<kComplex<T>, double, zc>::type>& other) {
  const int kind = kvtest::Pick("Copy.kind", 0, 4);
  FillG(s.G, Dimension(), Dimension(), false);
  FillS(s.S, Dimension(), *kvtest::Choice(0, 2), false);
  RC_LOG() << "Copy kind " << kind << " G " << s.G.rows << "x" << s.G.cols << " S " << s.S.rows << "\n";
  const GSnap<T> g0 = Snap(s.G);
  const SSnap<T> s0 = Snap(s.S);
  int res = 0;
  auto call = [&] {
    switch (kind) {
      case 0: res = s.G.Copy(static_cast<C_GenericMat&>(s.S)); break;
      case 1: res = s.S.Copy(static_cast<C_GenericMat&>(s.G)); break;
      case 2: res = s.G.Copy(static_cast<C_GenericMat&>(other.G)); break;
      default: res = s.S.Copy(static_cast<C_GenericMat&>(s.S)); break;
    }
  };
  {
    const C_MatMGe<T> gk(s.G);
    const C_MatMSym<T> sk(s.S);
    Held(
        "Copy", [&] { s.G = gk; s.S = sk; res = 0; }, call,
        [&] { return Shot().Add(ImageOf<T>(s.G)).Add(ImageOf<T>(s.S)).Add(s.S.side).Add(res); }, -1);
  }
  const int code = Refusable(call, [&] { return Snap(s.G) == g0 && Snap(s.S) == s0; });
  RC_LOG() << "  -> " << code << " " << res << "\n";
  if (kind == 0) {
    RC_ASSERT(code == 0 && res == 0);
    RC_ASSERT(SameImage(ImageOf<T>(s.G), ImageOf<T>(s.S)));
  } else if (kind == 1) {
    if (s0.rows >= 0 && g0.rows != g0.cols) {
      RC_ASSERT(code == 2872);
    } else {
      RC_ASSERT(code == 0 && res == 0);
      // Row-major element copy: (i, j) below the diagonal is written last, and wins.
      for (int j = 0; j < s.S.cols; j++)
        for (int i = 0; i < s.S.rows; i++) RC_ASSERT(Bits(s.S.GetVal(i, j), g0.img.at(std::max(i, j), std::min(i, j))));
    }
  } else if (kind == 2) {
    RC_ASSERT(code == 0 && res == -1);
    RC_ASSERT(Snap(s.G) == g0);
  } else {
    RC_ASSERT(res == 0 && Snap(s.S) == s0);
  }
}

// Text forms: they write, refuse a null FILE with 12 and change nothing.
template <class T, class M>
void CmdText(M& m) {
  const int op = kvtest::Pick("Text.op", 0, 6);
  const int row = *kvtest::Choice(-2, m.rows + 1);
  RC_LOG() << "text op " << op << " row " << row << "\n";
  const Dense<T> a = ImageOf<T>(m);
  const int rc0 = m.rowCursor, cc0 = m.colCursor;
  FILE* f = std::tmpfile();
  // In memory where the machine has it: a named file is synced to the disk before it takes
  // its name, and the sweep writes it many times.
  char path[] = "/dev/shm/prop_mat_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    std::strcpy(path, "/tmp/prop_mat_XXXXXX");
    fd = mkstemp(path);
  }
  RC_ASSERT(fd >= 0);
  close(fd);
  auto call = [&] {
    switch (op) {
      case 0: m.WriteMatlab(f); break;
      case 1: m.WriteMatlab(static_cast<FILE*>(nullptr)); break;
      case 2: m.WriteMatlab(path); break;
      case 3: m.Print(f, row); break;
      case 4: m.Print(path, row, row % 2 == 0); break;
      default: m.Print(static_cast<FILE*>(nullptr), row); break;
    }
  };
  bool finished = false;
  // The named file holds something first, so that a write that leaves it as it was is seen.
  const std::string prior = "held before the call\n";
  auto putPrior = [&] {
    FILE* p = std::fopen(path, "wb");
    RC_ASSERT(p != nullptr);
    std::fputs(prior.c_str(), p);
    std::fclose(p);
  };
  putPrior();
  Held(
      "text",
      [&] {
        std::rewind(f);
        RC_ASSERT(ftruncate(fileno(f), 0) == 0);
        putPrior();
        finished = false;
      },
      [&] {
        call();
        finished = true;
      },
      [&] {
        std::fflush(f);
        // A named file is written whole or not at all: its bytes are held always (a refusal
        // leaves them as they were; Print gives 0 also when the file does not open, its header
        // says so). The text that goes to a caller's stream goes as it is formed, so that a
        // refused call leaves what it wrote there: the stream is held by the run as drawn only.
        Shot sh;
        sh.Add(ImageOf<T>(m)).Add(m.rowCursor).Add(m.colCursor).Add(finished ? static_cast<int>(std::ftell(f)) : 0);
        FILE* p = std::fopen(path, "rb");
        for (int ch; p != nullptr && (ch = std::fgetc(p)) != EOF;) sh.Add(ch);
        if (p != nullptr) std::fclose(p);
        return sh;
      },
      12);
  int code = Refusable(call, [&] { return SameImage(ImageOf<T>(m), a) && m.rowCursor == rc0 && m.colCursor == cc0; });
  if (op == 0 || op == 2) kvtest::Called("C_GenericMat::WriteTextHeader", code != 0);
  if (op == 2) kvtest::Called("C_GenericMat::WriteMatlab", code != 0);
  if (op == 3 || op == 4) kvtest::Called("C_GenericMat::WriteInfoBlock", code != 0);
  if (op == 4) kvtest::Called("C_GenericMat::Print", code != 0);
  std::fclose(f);
  std::remove(path);
  RC_LOG() << "  -> " << code << "\n";
  RC_ASSERT(SameImage(ImageOf<T>(m), a));
  if (op == 1 || op == 5) RC_ASSERT(code == 12);
  if (op == 0 || op == 2 || op == 4) RC_ASSERT(code == 0);
}

// Shape changes of the general matrix, on itself and on a strided view of a caller's array.
template <class T>
void CmdShape(Sys<T>& s) {
  const int op = kvtest::Pick("Shape.op", 0, 5);
  const bool strided = *rc::gen::weightedOneOf<bool>({{3, rc::gen::just(false)}, {1, rc::gen::just(true)}});
  const int r = *kvtest::Choice(-1, 6), c = *kvtest::Choice(0, 6);
  FillG(s.G, Dimension(), Dimension(), false);
  std::vector<T> buf;
  std::unique_ptr<C_MatMGe<T>> view;
  const T sentinel = T(9.5);
  C_MatMGe<T>* m = &s.G;
  if (strided) {
    const int ld = s.G.rows + 1;
    buf.assign(static_cast<size_t>(ld) * s.G.cols + 1, sentinel);
    view.reset(new C_MatMGe<T>(s.G.rows, s.G.cols, buf.data(), ld));
    for (int j = 0; j < s.G.cols; j++)
      for (int i = 0; i < s.G.rows; i++) view->SetVal(i, j, s.G.GetVal(i, j));
    m = view.get();
  }
  RC_LOG() << "shape op " << op << " (" << r << ", " << c << ") on " << m->rows << "x" << m->cols << (strided ? " strided" : "") << "\n";
  const GSnap<T> g0 = Snap(*m);
  const std::vector<T> buf0 = buf;
  auto call = [&] {
    switch (op) {
      case 0: m->Resize(r, c); break;
      case 1: m->ResizeKeep(r, c); break;
      case 2: m->Transpose(); break;
      case 3: m->TransposeInPlace(); break;
      default: s.S.Resize(r, c); break;
    }
  };
  {
    const C_MatMGe<T> gk(s.G);
    const C_MatMSym<T> sk(s.S);
    const int vr = m->rows, vc = m->cols;
    const Watch shaped([&](Shot& sh) { Later(sh, *m); });
    Held(
        "shape",
        [&] {
          if (strided) {
            buf = buf0;
            view.reset(new C_MatMGe<T>(vr, vc, buf.data(), vr + 1));
            m = view.get();
          } else {
            s.G = gk;
          }
          s.S = sk;
        },
        call, [&] { return Shot().Add(ImageOf<T>(*m)).Add(m->Ld()).Add(buf).Add(ImageOf<T>(s.S)).Add(s.S.side); });
  }
  const int code = Refusable(call, [&] { return Snap(*m) == g0 && SameBits(buf, buf0); });
  RC_LOG() << "  -> " << code << "\n";
  if (strided)
    for (int j = 0; j < g0.cols; j++) RC_ASSERT(Bits(buf[g0.rows + static_cast<size_t>(j) * (g0.rows + 1)], sentinel));
  if (code != 0) return;
  if (op == 1) {
    RC_ASSERT(m->rows == r && m->cols == c);
    for (int j = 0; j < c; j++)
      for (int i = 0; i < r; i++)
        RC_ASSERT(Bits(m->GetVal(i, j), i < g0.rows && j < g0.cols ? g0.img.at(i, j) : T(0)));
  } else if (op == 2 || op == 3) {
    RC_ASSERT(m->rows == g0.cols && m->cols == g0.rows);
    for (int j = 0; j < m->cols; j++)
      for (int i = 0; i < m->rows; i++) RC_ASSERT(Bits(m->GetVal(i, j), g0.img.at(j, i)));
  }
}

template <class T>
rc::Gen<T> TameElemOf() {
  if constexpr (kComplex<T>)
    return TameComplex();
  else
    return TameDouble();
}

// Factor and Solve: the general matrix through LU, the symmetric through a diagonal whose
// factors are itself.
template <class T>
void CmdSolve(Sys<T>& s) {
  const bool general = kvtest::Pick("Solve.general", 0, 2) == 1;
  const int n = Dimension();
  Vec<T> b(n + (*rc::gen::weightedOneOf<int>({{5, rc::gen::just(0)}, {1, rc::gen::just(1)}})));
  for (int i = 0; i < b.Dim(); i++) b[i] = *TameElemOf<T>();
  typename C_Mat<T>::PivotVec ipiv(0);
  RC_LOG() << (general ? "G" : "S") << " solve n " << n << " b " << b.Dim() << "\n";
  if (general) {
    FillG(s.G, n, n, true);
    const Dense<T> a = ImageOf<T>(s.G);
    {
      const C_MatMGe<T> gk(s.G);
      Held(
          "G.Factor",
          [&] {
            s.G = gk;
            ipiv.Resize(0);
          },
          [&] { s.G.Factor(ipiv, true); },
          [&] { return Shot().Add(ImageOf<T>(s.G)).Add(s.G.factored ? 1 : 0).Add(VecImage<int>(ipiv)); });
    }
    const int fc = Refusable([&] { s.G.Factor(ipiv, true); }, [] { return true; });
    if (fc != 0) return;
    const std::vector<T> b0 = VecImage<T>(b);
    Vec<T> x(0);
    Held(
        "G.Solve",
        [&] {
          SetAll<T>(b, b0);
          x.Resize(0);
        },
        [&] { s.G.Solve(ipiv, b, &x); }, [&] { return Shot().Add(VecImage<T>(b)).Add(VecImage<T>(x)); }, -1);
    const int code = Refusable([&] { s.G.Solve(ipiv, b, &x); }, [&] { return SameBits(VecImage<T>(b), b0); });
    RC_ASSERT((code == 0) == (b.Dim() == n));
    RC_ASSERT(SameBits(VecImage<T>(b), b0));
    (void)a;
  } else {
    C_MatMSym<T> d(n, *kvtest::Choice(0, 2));
    for (int i = 0; i < n; i++) d.SetVal(i, i, T(*rc::gen::element(1.0, 2.0, -4.0, 0.5)));
    s.S = d;
    ipiv.Resize(n);
    for (int i = 0; i < n; i++) ipiv[i] = i + 1;
    const std::vector<T> b0 = VecImage<T>(b);
    int res = 0;
    Held(
        "S.Solve",
        [&] {
          SetAll<T>(b, b0);
          res = 0;
        },
        [&] { res = s.S.Solve(ipiv, b, nullptr); }, [&] { return Shot().Add(VecImage<T>(b)).Add(res); }, -1);
    const int code = Refusable([&] { res = s.S.Solve(ipiv, b, nullptr); }, [] { return true; });
    RC_ASSERT(code == 0);
    if (b.Dim() != n) {
      RC_ASSERT(res == -1);
      RC_ASSERT(SameBits(VecImage<T>(b), b0));
      return;
    }
    RC_ASSERT(res == 0);
    for (int i = 0; i < n; i++) RC_ASSERT(Bits(b[i], b0[i] / s.S.GetVal(i, i)));
  }
}

// Views, getters and the column table.
template <class T>
void CmdViews(Sys<T>& s) {
  FillG(s.G, Dimension(), Dimension(), false);
  const int op = kvtest::Pick("Views.op", 0, 5);
  RC_LOG() << "views op " << op << " on " << s.G.rows << "x" << s.G.cols << "\n";
  const GSnap<T> g0 = Snap(s.G);
  if (op == 0) {
    std::unique_ptr<C_Mat<T>> l;
    const Watch linked([&](Shot& sh) {
      if (l) Later(sh, *l);
    });
    Held(
        "G.Lnk", [&] { l.reset(); }, [&] { l.reset(s.G.Lnk()); },
        [&] { return Shot().Add(ImageOf<T>(s.G)).Add(l ? 1 : 0); });
    l.reset(s.G.Lnk());
    RC_ASSERT(l->Adr() == s.G.Adr());
    RC_ASSERT(SameImage(ImageOf<T>(*l), g0.img));
    if (s.G.rows * s.G.cols > 0) {
      const T v = *Elem<T>();
      l->SetVal(0, 0, v);
      RC_ASSERT(Bits(s.G.GetVal(0, 0), v));
    }
  } else if (op == 1) {
    const int j = *kvtest::Choice(-1, s.G.cols + 1);
    Vec<T> v(0);
    Held(
        "G.LnkCol", [&] { v.Attach(0, nullptr); }, [&] { s.G.LnkCol(j, v); },
        [&] { return Shot().Add(ImageOf<T>(s.G)).Add(VecImage<T>(v)); });
    v.Attach(0, nullptr);
    const int code = Refusable([&] { s.G.LnkCol(j, v); }, [&] { return Snap(s.G) == g0 && v.Dim() == 0; });
    RC_ASSERT((code == 0) == (j >= 0 && j < s.G.cols));
    if (code == 0)
      for (int i = 0; i < s.G.rows; i++) RC_ASSERT(Bits(v[i], g0.img.at(i, j)));
  } else if (op == 2) {
    // The getters and ConnectCols allocate nothing; through the runner all the same, which
    // holds them to changing nothing and leaving nothing behind.
    long long got[12] = {};
    auto getters = [&] {
          got[0] = s.G.ConnectCols();
          got[1] = s.G.MemSize() >= 0;
          got[2] = s.G.InCore();
          got[3] = s.G.IsSym();
          got[4] = s.G.Side();
          got[5] = s.G.NbColPtr();
          got[6] = s.G.Dim();
          got[7] = std::strcmp(s.G.AffType(), "C_MatMGe Type") == 0 && std::strcmp(s.G.Version(), "0.1") == 0;
          got[8] = s.G.Type();
          got[9] = s.S.IsSym() && s.S.Side() == s.S.side && std::strcmp(s.S.AffType(), "C_MatMSym Type") == 0;
          got[10] = s.S.NbColPtr();
          got[11] = s.S.InCore() == 1 && s.S.MemSize() >= 0;
        };
    Held(
        "getters", [&] { std::fill(got, got + 12, -7); }, getters,
        [&] {
          Shot sh;
          sh.Add(ImageOf<T>(s.G)).Add(s.G.rows).Add(s.G.cols).Add(s.S.rows).Add(s.S.side);
          for (long long v : got) sh.Add(static_cast<int>(v));
          return sh;
        });
    getters();
    RC_ASSERT(got[0] == 0 && got[1] == 1 && got[2] == 1 && got[3] == 0 && got[4] == 3);
    RC_ASSERT(got[5] == s.G.cols && got[6] == static_cast<long long>(s.G.rows) * s.G.cols && got[7] == 1);
    RC_ASSERT(got[8] == kvelo_vec::Kernel<T>::kType && got[9] == 1 && got[10] == -1 && got[11] == 1);
    RC_ASSERT(s.G.ConnectCols() == 0);
    RC_ASSERT(Snap(s.G) == g0);
    RC_ASSERT(s.G.MemSize() >= 0 && s.G.InCore() == 1 && !s.G.IsSym() && s.G.Side() == 3);
    RC_ASSERT(s.G.NbColPtr() == s.G.cols && s.G.Dim() == static_cast<long long>(s.G.rows) * s.G.cols);
    RC_ASSERT(std::string(s.G.AffType()) == "C_MatMGe Type" && std::string(s.G.Version()) == "0.1");
    kvtest::Called("C_GenericMat::Version", false);
    RC_ASSERT(s.G.Type() == kvelo_vec::Kernel<T>::kType);
    RC_ASSERT(s.S.IsSym() && s.S.Side() == s.S.side && std::string(s.S.AffType()) == "C_MatMSym Type");
    RC_ASSERT(s.S.NbColPtr() == -1 && s.S.InCore() == 1 && s.S.MemSize() >= 0);
  } else if (op == 3) {
    C_MatMGe<T> other(s.G);
    const T v = *Elem<T>();
    {
      // Release, Zero and Init through the runner as well: they allocate nothing, and are held
      // to changing only what they name and leaving nothing behind.
      const C_MatMGe<T> ok(other);
      const Dense<T> sk = ImageOf<T>(s.S);
      const Watch released([&](Shot& sh) { Later(sh, other); });
      Held(
          "release, zero, init",
          [&] {
            other = ok;
            PutImage<T>(s.G, g0.img);
            PutImage<T>(s.S, sk);
          },
          [&] {
            other.Release();
            s.G.Zero();
            s.S.Init(v);
          },
          [&] { return Shot().Add(ImageOf<T>(other)).Add(static_cast<int>(other.Dim())).Add(ImageOf<T>(s.G)).Add(ImageOf<T>(s.S)); });
      PutImage<T>(s.G, g0.img);
      PutImage<T>(s.S, sk);
    }
    other.Release();
    RC_ASSERT(other.rows == 0 && other.cols == 0 && other.Adr() == nullptr && other.Dim() == 0);
    const int z = s.G.Zero();
    RC_ASSERT(z == 0);
    for (int j = 0; j < s.G.cols; j++)
      for (int i = 0; i < s.G.rows; i++) RC_ASSERT(Bits(s.G.GetVal(i, j), T(0)));
    s.S.Init(v);
    for (int j = 0; j < s.S.cols; j++)
      for (int i = 0; i < s.S.rows; i++) RC_ASSERT(Bits(s.S.GetVal(i, j), v) || (HasNaN(v) && HasNaN(s.S.GetVal(i, j))));
    s.S.Zero();
    if (s.S.rows > 0) RC_ASSERT(s.S(0, 0) == T(0));
  } else {
    // Scaling, of both classes: a NaN factor or element gives NaN.
    const T a = *Scalar<T>();
    {
      const Dense<T> sk = ImageOf<T>(s.S);
      Held(
          "scale",
          [&] {
            PutImage<T>(s.G, g0.img);
            PutImage<T>(s.S, sk);
          },
          [&] {
            s.G *= a;
            s.S *= a;
          },
          [&] { return Shot().Add(ImageOf<T>(s.G)).Add(ImageOf<T>(s.S)); });
    }
    s.G *= a;
    const Dense<T> got = ImageOf<T>(s.G);
    for (size_t q = 0; q < got.v.size(); q++) {
      const T x = g0.img.v[q];
      if (a == T(1)) {
        RC_ASSERT(Bits(got.v[q], x));
        continue;
      }
      // Scaling takes the plain product as well, by 0 too: a NaN part of the factor or of the
      // element makes the product NaN.
      if (HasNaN(x) || HasNaN(a)) RC_ASSERT(HasNaN(got.v[q]));
      const long double bound = AbsW<T>(W(a)) * AbsW<T>(W(x));
      if (Finite(x) && Finite(a) && bound < static_cast<long double>(DBL_MAX) / 4) RC_ASSERT(Near<T>(got.v[q], W(a) * W(x), bound, 1));
    }
    s.S *= a;
  }
}

// Power iteration on square, empty and non-square matrices.
template <class T>
void CmdPower(Sys<T>& s) {
  const bool general = kvtest::Pick("Power.general", 0, 2) == 1;
  const int r = Dimension(), c = general ? Dimension() : r;
  const bool squared = kvtest::Pick("Power.squared", 0, 2) == 1;
  const int crit = kvtest::Pick("Power.crit", 0, 4);
  const double tol = *rc::gen::element(1e-3, 1e-6, 0.5);
  if (general)
    FillG(s.G, r, c, true);
  else
    FillS(s.S, r, 0, true);
  C_Mat<T>& A = general ? static_cast<C_Mat<T>&>(s.G) : static_cast<C_Mat<T>&>(s.S);
  RC_LOG() << "power " << (general ? "G " : "S ") << A.rows << "x" << A.cols << " A*A " << squared << " crit " << crit
           << " tol " << tol << "\n";
  if (!squared && A.rows != A.cols) return;  // A x needs a square matrix
  C_AlgoPower<T> algo("prop", tol);
  RC_ASSERT(algo.Tolerance() == tol);
  RC_ASSERT(algo.GetDebugScope() == Kvelo::MessageToolEnums::SCOPE_ALGO_POWER);
  algo.setOption("A*A", squared);
  algo.setOption("StopCriteria", crit);
  Vec<T> x(3), y(3);
  x.Init(T(5), 0, -1);
  y.Init(T(6), 0, -1);
  const Dense<T> a = ImageOf<T>(A);
  T teta = T(-1);
  Held(
      "power",
      [&] {
        x.Resize(3);
        y.Resize(3);
        x.Init(T(5), 0, -1);
        y.Init(T(6), 0, -1);
        teta = T(-1);
      },
      [&] { teta = algo.Iterate(A, x, y, 50); },
      // x and y are the run's outputs, which a refused run leaves as far as it wrote them.
      [&] { return Shot().Add(ImageOf<T>(A)).Add(teta); });
  const int code = Refusable([&] { teta = algo.Iterate(A, x, y, 50); }, [] { return true; });
  kvtest::Called("C_Algorithm::Run", code != 0);
  RC_LOG() << "  -> " << code << " teta " << Show(teta) << "\n";
  RC_ASSERT(SameImage(ImageOf<T>(A), a));
  bool zero = true;
  for (const T& v : a.v) zero = zero && v == T(0);
  if (A.rows == 0 || A.cols == 0 || zero) {
    // The product is 0: Teta is 0, never what a previous run left.
    RC_ASSERT(code == 0);
    RC_ASSERT(teta == T(0));
    return;
  }
  if (code != 0) return;
  long double one = NormInfRef(a, true), inf = NormInfRef(a, false);
  const long double bound = squared ? one * inf : std::sqrt(one * inf);
  // A Teta in the subnormal range is rounded to the subnormal quantum, which no relative
  // slack covers.
  RC_ASSERT(AbsW<T>(W(teta)) <= bound * (1 + 1e-9L) + 2 * static_cast<long double>(DBL_TRUE_MIN) ||
            !Finite(teta));
}

// The algorithm options, on a C_AlgoPower and a bare C_Algorithm.
template <class T>
void CmdOptions() {
  C_AlgoPower<T> algo("opts", 1e-3);
  C_Algorithm& g = algo;
  C_Algorithm bare("bare");
  const std::string name = *rc::gen::element(std::string("A*A"), std::string("StopCriteria"), std::string("x"), std::string(""));
  const int v = *kvtest::Choice(-3, 4);
  RC_LOG() << "options '" << name << "' " << v << "\n";
  {
    // One of the four kinds of option, set on a fresh algorithm through the runner.
    const int kind = kvtest::Pick("Options.kind", 0, 4);
    std::unique_ptr<C_AlgoPower<T>> fresh;
    const std::string text(v < 0 ? 0 : v, 'z');
    Held(
        "setOption", [&] { fresh.reset(new C_AlgoPower<T>("opts", 1e-3)); },
        [&] {
          C_Algorithm& h = *fresh;
          switch (kind) {
            case 0: h.setOption(name, v != 0); break;
            case 1: h.setOption(name, v); break;
            case 2: h.setOption(name, v * 0.5); break;
            default: h.setOption(name, text); break;
          }
        },
        [&] {
          C_Algorithm& h = *fresh;
          Shot sh;
          sh.Add(h.isOption_b(name) ? (h.getOption_b(name) ? 1 : 0) : -1);
          sh.Add(h.isOption_i(name) ? h.getOption_i(name) : -100);
          sh.Add(h.isOption_d(name) ? h.getOption_d(name) : -100.0);
          if (h.isOption_s(name))
            for (char ch : h.getOption_s(name)) sh.Add(static_cast<int>(ch));
          return sh;
        });
  }
  g.setOption(name, v != 0);
  g.setOption(name, v);
  g.setOption(name, v * 0.5);
  g.setOption(name, std::string(v < 0 ? 0 : v, 'z'));
  RC_ASSERT(g.isOption_b(name) && g.isOption_i(name) && g.isOption_d(name) && g.isOption_s(name));
  bool b = false;
  int i = 0;
  double d = 0;
  std::string s;
  g.getOption(name, b);
  g.getOption(name, i);
  g.getOption(name, d);
  g.getOption(name, s);
  RC_ASSERT(b == (v != 0) && i == v && d == v * 0.5 && s == std::string(v < 0 ? 0 : v, 'z'));
  RC_ASSERT(g.getOption_b(name) == b && g.getOption_i(name) == i && g.getOption_d(name) == d && g.getOption_s(name) == s);
  RC_ASSERT(!bare.isOption_i(name));
  RC_ASSERT(bare.getOption_i(name) == 0 && bare.isOption_i(name));
  RC_ASSERT(bare.GetDebugScope() == Kvelo::MessageToolEnums::SCOPE_NONE);
  C_ItfAlgorithm itf;
  RC_ASSERT(bare.Run(itf) == 0);
  bare.InitOptions();
  Kvelo::C_KveloMessage msg("prop", "prop_mat", __LINE__, Kvelo::MessageToolEnums::TYPE_INFORMATION,
                            Kvelo::MessageToolEnums::LEVEL_INTERNAL, Kvelo::MessageToolEnums::SCOPE_NONE,
                            Kvelo::MessageToolEnums::STREAM_ALL);
  g.AffOptions(msg);
  bare.AffOptions(msg);
  for (const char* held : {"C_Algorithm::C_Algorithm", "C_Algorithm::~C_Algorithm", "C_Algorithm::GetDebugScope",
                           "C_Algorithm::Run", "C_Algorithm::setOption", "C_Algorithm::getOption",
                           "C_Algorithm::isOption_b", "C_Algorithm::isOption_i", "C_Algorithm::isOption_d",
                           "C_Algorithm::isOption_s", "C_Algorithm::getOption_b", "C_Algorithm::getOption_i",
                           "C_Algorithm::getOption_d", "C_Algorithm::getOption_s", "C_Algorithm::AffOptions",
                           "C_Algorithm::InitOptions"})
    kvtest::Called(held, false);
}

// Want of memory, on the operations that allocate (a product into an operand and into a
// view's owner, a read, the transpose, a growing resize, Dup, a packed copy of another order,
// Mv into an empty vector): the runner fails each allocation in turn over every layer.
template <class T>
void CmdNoMemory(Sys<T>& s) {
  const int op = kvtest::Pick("NoMemory.op", 0, 8);
  FillG(s.G, Dimension(), Dimension(), false);
  FillS(s.S, Dimension(), *kvtest::Choice(0, 2), false);
  // The copy into the packed matrix changes its order, or it would allocate nothing to fail.
  C_MatMSym<T> S2(0, 0);
  FillS(S2, s.S.rows + 1, *kvtest::Choice(0, 2), false);
  C_MatMGe<T> B(0, 0);
  FillG(B, s.G.cols, Dimension(), false);
  RC_LOG() << "no memory op " << op << " G " << s.G.rows << "x" << s.G.cols << " B " << B.rows << "x" << B.cols
           << "\n";
  const C_MatMGe<T> gk(s.G);
  const C_MatMSym<T> sk(s.S);
  std::unique_ptr<C_Mat<T>> link;
  FILE* f = std::tmpfile();
  RC_ASSERT(f != nullptr);
  RC_ASSERT(s.G.Write(f) == 0);
  Vec<T> y(0);
  std::unique_ptr<C_Mat<T>> dup;
  const Watch made([&](Shot& sh) {
    if (dup) Later(sh, *dup);
    if (link) Later(sh, *link);
    Later(sh, S2);
    Later(sh, B);
  });
  Held(
      "no memory",
      [&] {
        s.G = gk;
        s.S = sk;
        link.reset(s.G.Lnk());
        std::rewind(f);
        y.Resize(0);
        dup.reset();
      },
      [&] {
        switch (op) {
          case 0: s.G.Mm('N', 'N', T(1), s.G, B, T(0)); break;
          case 1: s.G.Mm('N', 'N', T(1), static_cast<C_MatMGe<T>&>(*link), B, T(1)); break;
          case 2: s.G.Read(f); break;
          case 3: s.G.Transpose(); break;
          case 4: s.G.ResizeKeep(s.G.rows + 1, s.G.cols + 1); break;
          case 5: dup.reset(s.G.Dup()); break;
          case 6: s.S.Copy(static_cast<C_GenericMat&>(S2)); break;
          default: s.G.Mv(T(1), y, T(0), y, 'N'); break;
        }
      },
      [&] {
        Shot sh;
        sh.Add(ImageOf<T>(s.G)).Add(ImageOf<T>(s.S)).Add(s.S.side).Add(VecImage<T>(y));
        if (dup) sh.Add(ImageOf<T>(*dup));
        return sh;
      });
  link.reset();
  std::fclose(f);
}

template <class T, class O>
void Dispatch(Sys<T>& s, O& other, int op);

// KVELO_PROP_MAT_SKIP="0,4": commands left out, to look past a fault already found.
bool Skipped(int op) {
  const char* env = std::getenv("KVELO_PROP_MAT_SKIP");
  if (!env) return false;
  std::stringstream in(env);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty() && std::atoi(item.c_str()) == op) return true;
  return false;
}

template <class T>
void RunSequence() {
  Sys<T> s;
  Sys<typename std::conditional<kComplex<T>, double, zc>::type> other;
  const Watch system([&](Shot& sh) {
    Later(sh, s.G);
    Later(sh, s.S);
    Later(sh, other.G);
    Later(sh, other.S);
  });
  const int count = *kvtest::Choice(1, 12);
  for (int c = 0; c < count; c++) {
    const int op = kvtest::Pick("op", 0, 17);
    if (Skipped(op)) continue;
    try {
      Dispatch(s, other, op);
    } catch (const C_KveloException& e) {
      RC_FAIL("a command let out code " + std::to_string(e.getExceptionCode()));
    }
  }
}

template <class T, class O>
void Dispatch(Sys<T>& s, O& other, int op) {
  {
    switch (op) {
      case 0: CmdMv<T>(s.G, true); break;
      case 1: CmdMv<T>(s.S, false); break;
      case 2: CmdMm<T>(s); break;
      case 3: CmdAxpy<T>(s); break;
      case 4: CmdNrm<T>(s.G, true); break;
      case 5: CmdNrm<T>(s.S, false); break;
      case 6: CmdCursor<T>(s.G); break;
      case 7: CmdCursor<T>(s.S); break;
      case 8: CmdWriteRead<T>(s.G, true); break;
      case 9: CmdWriteRead<T>(s.S, false); break;
      case 10: CmdCopy<T>(s, other); break;
      case 11: kvtest::Pick("Text.general", 0, 2) ? CmdText<T>(s.G) : CmdText<T>(s.S); break;
      case 12: CmdShape<T>(s); break;
      case 13: CmdSolve<T>(s); break;
      case 14: CmdViews<T>(s); break;
      case 15: CmdPower<T>(s); break;
      default: kvtest::Pick("Options.or.NoMemory", 0, 2) ? CmdOptions<T>() : CmdNoMemory<T>(s); break;
    }
  }
}

}  // namespace

RC_GTEST_PROP(MatProps, RealSequences, ()) { RunSequence<double>(); }
RC_GTEST_PROP(MatProps, ComplexSequences, ()) { RunSequence<zc>(); }

// The element-free face itself: header, shape and the operations it does not provide.
RC_GTEST_PROP(MatProps, GenericFace, ()) {
  C_MatMGe<double> g(0, 0);
  C_GenericMat& m = g;
  const Watch face([&](Shot& sh) { Later(sh, g); });
  const int r = *kvtest::Choice(-1, 4), c = *kvtest::Choice(-1, 4);
  const int code = Refusable([&] { m.C_GenericMat::Resize(r, c); }, [&] { return m.rows == 0 && m.cols == 0; });
  RC_ASSERT((code == 0) == (r >= 0 && c >= 0));
  kvtest::Called("C_GenericMat::Resize", code != 0);
  if (code == 0) {
    RC_ASSERT(m.rows == r && m.cols == c);
    RC_ASSERT(m.C_GenericMat::Dim() == static_cast<long long>(r) * c);
    kvtest::Called("C_GenericMat::Dim", false);
    FILE* f = std::tmpfile();
    int res = 0;
    Held(
        "C_GenericMat::Write",
        [&] {
          std::rewind(f);
          RC_ASSERT(ftruncate(fileno(f), 0) == 0);
          res = 0;
        },
        [&] { res = m.C_GenericMat::Write(f); },
        [&] {
          std::fflush(f);
          return Shot().Add(m.rows).Add(m.cols).Add(static_cast<int>(std::ftell(f))).Add(res);
        },
        -1);
    RC_ASSERT(m.C_GenericMat::Write(f) == 0);
    kvtest::Called("C_GenericMat::Write", false);
    Held(
        "C_GenericMat::Read",
        [&] {
          std::rewind(f);
          m.C_GenericMat::Resize(0, 0);
          res = 0;
        },
        [&] { res = m.C_GenericMat::Read(f); }, [&] { return Shot().Add(m.rows).Add(m.cols).Add(res); }, -1);
    std::rewind(f);
    m.C_GenericMat::Resize(0, 0);
    RC_ASSERT(m.C_GenericMat::Read(f) == 0);
    kvtest::Called("C_GenericMat::Read", false);
    RC_ASSERT(m.rows == r && m.cols == c);
    std::fclose(f);
    m.C_GenericMat::Resize(0, 0);
  }
  RC_ASSERT(m.C_GenericMat::Side() == 3 && m.C_GenericMat::NbColPtr() == -1);
  RC_ASSERT(std::string(m.C_GenericMat::AffType()) == "C_GenericMat Type");
  RC_ASSERT(m.C_GenericMat::Type() == C_Type::TypeNone);
  RC_ASSERT(kvtest::ThrownCode([&] { m.C_GenericMat::ResizeKeep(1, 1); }) == 2871);
  RC_ASSERT(kvtest::ThrownCode([&] { m.C_GenericMat::Zero(); }) == 2871);
  RC_ASSERT(kvtest::ThrownCode([&] { m.C_GenericMat::Nrm(NRM_ONE); }) == 2871);
  RC_ASSERT(kvtest::ThrownCode([&] { m.C_GenericMat::WriteMatlab(static_cast<FILE*>(nullptr)); }) == 2871);
  RC_ASSERT(m.C_GenericMat::Print(static_cast<FILE*>(nullptr), 0) == 0);
  for (const char* held : {"C_GenericMat::ResizeKeep", "C_GenericMat::Zero", "C_GenericMat::Nrm", "C_GenericMat::WriteMatlab"})
    kvtest::Called(held, true);
  for (const char* held : {"C_GenericMat::Side", "C_GenericMat::NbColPtr", "C_GenericMat::AffType", "C_GenericMat::Type",
                           "C_GenericMat::Print"})
    kvtest::Called(held, false);
  C_MatMGe<double> other(2, 3);
  const C_MatMGe<double> g0(g);
  Held(
      "C_GenericMat::Copy", [&] { g = g0; }, [&] { m.C_GenericMat::Copy(other); },
      // The element-free copy takes the shape alone: the values are not the face's to read.
      [&] { return Shot().Add(g.rows).Add(g.cols); }, -1);
  g = g0;
  RC_ASSERT(m.C_GenericMat::Copy(other) == 0 && m.rows == 2 && m.cols == 3);
  kvtest::Called("C_GenericMat::Copy", false);
  m.C_GenericMat::Resize(0, 0);
  {
    // A matrix goes out of scope through the element-free face's destructor.
    std::unique_ptr<C_GenericMat> gone(new C_MatMGe<double>(1, 1));
    gone.reset();
    kvtest::Called("C_GenericMat::~C_GenericMat", false);
  }
}
