// prop_cm_vec.h: what the vector-side harnesses of the C matrix library share: records made
// from drawn values with spare capacity holding sentinels, snapshots of every record a call is
// handed, and the reference comparisons (long double, whose exponent range holds every
// product and sum of doubles without overflow or underflow, so that the reference needs no
// scaling of its own).
#ifndef KVELO_TEST_PROP_CM_VEC_H
#define KVELO_TEST_PROP_CM_VEC_H

#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <tuple>
#include <utility>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifndef KVELO_DRAW_FROM_RAPIDCHECK
#define KVELO_DRAW_FROM_RAPIDCHECK 1
#endif
#include "cm_vec_cmds.h"
#include "cmat_snap.h"
#include "matrix.h"
#include "prop_support.h"
#include "zmatrix.h"

namespace cmvtest {

using LD = long double;
using cmat_test::Snap;
using cmat_test::RecordBytes;

constexpr double kEps = DBL_EPSILON;
// A value no operation writes by chance: stands in the capacity beyond dim.
constexpr double kSentinel = -7.25e-111;

// A real vector holding vals, with `spare` more places of capacity holding the sentinel.
inline VEC* MakeVec(const std::vector<double>& vals, unsigned spare = 0) {
  int st = 0;
  const int cap = static_cast<int>(vals.size() + spare);
  VEC* v = _LM_v_get("p", 0, cap, __LINE__, "p", &st);
  RC_ASSERT(st == 0);
  RC_ASSERT(v != nullptr);
  for (unsigned i = 0; i < v->max_dim; ++i) v->ve[i] = kSentinel;
  for (size_t i = 0; i < vals.size(); ++i) v->ve[i] = vals[i];
  v->dim = static_cast<unsigned>(vals.size());
  return v;
}

inline ZVEC* MakeZVec(const std::vector<std::complex<double>>& vals, unsigned spare = 0) {
  int st = 0;
  const int cap = static_cast<int>(vals.size() + spare);
  ZVEC* v = _LM_zv_get("p", 0, cap, __LINE__, "p", &st);
  RC_ASSERT(st == 0);
  RC_ASSERT(v != nullptr);
  for (unsigned i = 0; i < v->max_dim; ++i) v->ve[i] = zmake(kSentinel, -kSentinel);
  for (size_t i = 0; i < vals.size(); ++i) v->ve[i] = zmake(vals[i].real(), vals[i].imag());
  v->dim = static_cast<unsigned>(vals.size());
  return v;
}

inline std::vector<double> Vals(const VEC* v) { return std::vector<double>(v->ve, v->ve + v->dim); }
inline std::vector<std::complex<double>> Vals(const ZVEC* v) {
  std::vector<std::complex<double>> out;
  for (unsigned i = 0; i < v->dim; ++i) out.emplace_back(v->ve[i].re, v->ve[i].im);
  return out;
}

// The spare capacity of a record still holds the sentinels from `from` on.
inline bool SentinelsFrom(const VEC* v, unsigned from) {
  for (unsigned i = from; i < v->max_dim; ++i)
    if (!kvtest::SameBits(v->ve[i], kSentinel)) return false;
  return true;
}
inline bool SentinelsFrom(const ZVEC* v, unsigned from) {
  for (unsigned i = from; i < v->max_dim; ++i)
    if (!kvtest::SameBits(v->ve[i].re, kSentinel) || !kvtest::SameBits(v->ve[i].im, -kSentinel)) return false;
  return true;
}

// got against a long double reference ref with an absolute tolerance tol (long double).
// A result beyond the range of double may be the infinity of its sign; a NaN is never close.
inline bool Close(double got, LD ref, LD tol) {
  if (std::isnan(ref)) return std::isnan(got);
  if (std::isnan(got)) return false;
  if (std::isinf(got)) {
    if (std::isinf(ref)) return (got > 0) == (ref > 0);
    return std::fabs(ref) + tol >= static_cast<LD>(DBL_MAX) && (got > 0) == (ref > 0);
  }
  if (std::isinf(ref)) return false;
  // Results near the bottom of the range keep only the subnormal grid.
  return std::fabs(static_cast<LD>(got) - ref) <= tol + 4 * static_cast<LD>(DBL_TRUE_MIN);
}

// A sum of terms in double: the exact sum ref (long double), the bound of the rounding error
// n eps sum|terms|. A sum whose partial sums may leave the range of double (sum|terms| beyond
// DBL_MAX) may give the infinity of the result's sign, never NaN.
inline bool SumClose(double got, LD ref, LD absSum, int n) {
  const LD tol = (n + 2) * static_cast<LD>(kEps) * absSum;
  if (std::isnan(got)) return false;
  if (std::isinf(got) && absSum >= static_cast<LD>(DBL_MAX)) return ref == 0 || (got > 0) == (ref > 0);
  return Close(got, ref, tol);
}

inline bool AnyNaN(const std::vector<double>& v) {
  for (double d : v)
    if (std::isnan(d)) return true;
  return false;
}
inline bool AllFinite(const std::vector<double>& v) {
  for (double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}
inline bool Finite(std::complex<double> z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }
inline bool HasNaN(std::complex<double> z) { return std::isnan(z.real()) || std::isnan(z.imag()); }

// Complex values with parts of nearly equal size near the top (or bottom) of the range, such
// as 5e108 (1 + (1 - 1e-9) i): a product of two of them cancels in one part and overflows (or
// underflows) in the other, the case where a plain formula loses the finite part.
inline rc::Gen<std::complex<double>> BalancedComplex() {
  return rc::gen::map(
      rc::gen::tuple(rc::gen::inRange(1 << 20, 1 << 21), rc::gen::inRange(-1074, 1024),
                     rc::gen::inRange(1, 60), rc::gen::inRange(0, 4)),
      [](std::tuple<int, int, int, int> t) {
        const double m = std::ldexp(std::get<0>(t), std::get<1>(t) - 21);
        const double other = m * (1.0 - std::ldexp(1.0, -std::get<2>(t)));
        const int signs = std::get<3>(t);
        return std::complex<double>(signs & 1 ? -m : m, signs & 2 ? -other : other);
      });
}

// The complex operands of the harnesses: the whole range, with balanced values mixed in.
inline rc::Gen<std::complex<double>> ZOperand() {
  return rc::gen::weightedOneOf<std::complex<double>>({{4, kvtest::AnyComplex()}, {1, BalancedComplex()}});
}

// A dim: mostly small, now and then across the unrolled loops of the level-1 BLAS, rarely a
// few hundred.
inline rc::Gen<int> VecDim() {
  return rc::gen::weightedOneOf<int>({{20, rc::gen::inRange(0, 7)},
                                      {4, rc::gen::element(8, 9, 15, 16, 17, 31, 32, 33)},
                                      {1, rc::gen::element(64, 100, 255, 300)}});
}

// Vectors whose values come from the whole double range, of dimension 0 to maxDim.
inline rc::Gen<std::vector<double>> AnyValues(int n) {
  return rc::gen::container<std::vector<double>>(n, kvtest::AnyDouble());
}
inline rc::Gen<std::vector<std::complex<double>>> AnyZValues(int n) {
  return rc::gen::container<std::vector<std::complex<double>>>(n, ZOperand());
}

// Records as the shared runner's commands take them, holding a property's own operands.
inline cmvec::RecDraw RecOf(const std::vector<double>& v, int spare = 0) {
  cmvec::RecDraw r;
  r.d = v;
  r.n = static_cast<int>(v.size());
  r.spare = spare;
  return r;
}
inline cmvec::RecDraw RecOf(const std::vector<std::complex<double>>& v, int spare = 0) {
  cmvec::RecDraw r;
  for (const std::complex<double>& z : v) {
    r.d.push_back(z.real());
    r.d.push_back(z.imag());
  }
  r.n = static_cast<int>(v.size());
  r.spare = spare;
  return r;
}

// How far the allocation sweep of a model property's call goes: the calls of the vector
// families allocate a handful of blocks, so the dense part covers them all; the cap only
// bounds a call on a record of a few hundred elements.
inline kvtest::runner::SweepLimits ModelLimits() {
  kvtest::runner::SweepLimits lim;
  lim.dense = 16;
  lim.maxRuns = 32;
  return lim;
}

// A model property's call through the shared runner, on records holding the property's own
// operands: every aliasing pattern the operation allows against the unaliased call, and every
// allocation failing in turn (alone and from there on) under a drawn pattern, with the twin
// comparison and the resource counts. The property then makes the call on its own records and
// holds it to its model (an independent truth the runner does not have). Each pattern's run
// is counted under the operation's held name.
inline void ThroughRunner(int family, const char* label, std::vector<cmvec::RecDraw> in, cmvec::RecDraw fresh,
                          int a = 0, int b = 0, int c = 0, double s = 0.0, std::complex<double> z = {}) {
  cmvec::Draw d = cmvec::Fixed(family, label, std::move(in), std::move(fresh), a, b, c);
  RC_ASSERT(d.op >= 0);
  d.in.resize(cmvec::OpOf(d).in.size());
  d.s = s;
  d.zr = z.real();
  d.zi = z.imag();
  const cmvec::OpDef& op = cmvec::OpOf(d);
  const size_t patterns = cmvec::PatternsOf(op).size();
  const size_t faultPattern = patterns > 1 ? *kvtest::Choice<size_t>(0, patterns) : 0;
  const long twinK = *kvtest::Choice<long>(0, 8);
  for (const cmvec::PatternRun& r : cmvec::CheckDraw(d, faultPattern, twinK, ModelLimits()))
    kvtest::Called(op.held, r.refused);
}

// A model property's call that no operation of the runner's table makes (an element kernel, a
// getter of several variables, a bit vector query...), through the runner all the same as a
// command declared in place: made from the property's values, run alone, its result and
// everything it may change named by the property.
template <class S, class Out, class SnapT>
void ThroughRunner(const kvtest::runner::Step<S, Out, SnapT>& step) {
  kvtest::runner::QuietReports();
  kvtest::runner::RunWithFaults(step, *kvtest::Choice<long>(0, 8), ModelLimits());
}

// Two variables of one record kind, as the getters and resizers of several variables take
// them (a NULL-terminated list of addresses); freed in the destructor.
template <class R>
struct TwoVars {
  cmvec::RK kind;
  R* p = nullptr;
  R* q = nullptr;
  int ret = 0;
  explicit TwoVars(cmvec::RK k) : kind(k) {}
  TwoVars(const TwoVars&) = delete;
  TwoVars& operator=(const TwoVars&) = delete;
  TwoVars(TwoVars&& o) noexcept : kind(o.kind), p(o.p), q(o.q), ret(o.ret) { o.p = o.q = nullptr; }
  TwoVars& operator=(TwoVars&&) = delete;
  ~TwoVars() {
    if (p != nullptr) cmvec::FreeRec(kind, p);
    if (q != nullptr) cmvec::FreeRec(kind, q);
  }
};

// A call on two variables through the runner: made by make (both NULL, or records of the
// property's values), the call alone by call, which returns the count of variables it served
// or -1. These calls stop at the first failure and leave the variables before it served (a
// new record, a resized one: the caller's to free), so what a refusal must keep is the first
// `keep` entries of each variable's record (those a resize keeps), not the records whole; the
// resource counts hold that nothing is lost.
template <class R>
void VarsThroughRunner(const std::string& name, std::function<TwoVars<R>()> make, std::function<int(R**, R**)> call,
                       int keep = 0) {
  using Words = std::vector<uint64_t>;
  kvtest::runner::Step<TwoVars<R>, Words, Words> st;
  st.name = name;
  st.make = std::move(make);
  st.run = [call](TwoVars<R>& v) { v.ret = call(&v.p, &v.q); };
  st.snapshot = [keep](const TwoVars<R>& v) {
    Words w;
    for (const R* r : {v.p, v.q}) {
      if (r == nullptr) continue;
      Words all;
      cmvec::Append(all, v.kind, r);
      const size_t words = static_cast<size_t>(keep) * (v.kind == cmvec::RK::ZVec ? 2 : 1);
      w.insert(w.end(), all.begin() + 1, all.begin() + 1 + std::min(words, all.size() - 1));
    }
    return w;
  };
  st.result = [](const TwoVars<R>& v) {
    if (v.ret < 0) return Words{};
    Words w{static_cast<uint64_t>(v.ret)};
    cmvec::Append(w, v.kind, v.p);
    cmvec::Append(w, v.kind, v.q);
    return w;
  };
  st.isFailure = [](const Words& w) { return w.empty(); };
  ThroughRunner(st);
}

// A command sequence of a stateful model property, of at most `most` commands: every call of
// a command goes through the shared runner, so a sequence costs what it makes; the values the
// commands draw keep their sizes (a smaller case size would shrink them too).
template <class Model, class GenFunc>
auto CappedCommands(const Model& initial, GenFunc&& genFunc, size_t most) {
  return rc::gen::map(rc::state::gen::commands(initial, std::forward<GenFunc>(genFunc)), [most](auto cmds) {
    if (cmds.size() > most) cmds.resize(most);
    return cmds;
  });
}

// One operation of a family drawn uniformly and held by the shared runner (cm_vec_cmds.h):
// every aliasing pattern against the unaliased call, every allocation failing in turn under
// one pattern. Each operation, each pattern kind, and each held name on its success and
// refusal paths are counted. The allocation sweep runs for one draw in sweepOneIn (a drawn
// choice, so that a counterexample shrinks with it), to keep a harness of many cases within
// its time.
template <int Family>
void RunnerCase(int sweepOneIn = 1) {
  static const bool expected = [] {
    std::vector<std::string> kinds;
    for (const cmvec::OpDef& op : cmvec::Ops(Family)) {
      kvtest::Expect({std::string("runner op ") + op.label});
      for (const cmvec::Pattern& p : cmvec::PatternsOf(op)) kinds.push_back("runner pattern " + p.Kind());
    }
    for (const std::string& k : kinds) kvtest::Expect({k});
    return true;
  }();
  (void)expected;
  kvtest::RcSource src;
  const cmvec::Draw d = cmvec::DrawFrom(src, Family);
  const cmvec::OpDef& op = cmvec::OpOf(d);
  RC_LOG() << cmvec::Describe(d) << "\n";
  kvtest::Ran(std::string("runner op ") + op.label);
  const size_t faultPattern = src.Index(cmvec::PatternsOf(op).size());
  const long twinK = static_cast<long>(src.Index(8));
  const bool sweep = kvtest::Pick("runner sweep", 0, sweepOneIn) == 0;
  for (const cmvec::PatternRun& r : cmvec::CheckDraw(d, faultPattern, twinK, {}, sweep)) {
    kvtest::Ran("runner pattern " + r.kind);
    kvtest::Called(op.held, r.refused);
  }
}

}  // namespace cmvtest

#endif
