// cm_rowcol_cmds.h: rows, columns, swaps and views of real and complex matrices of the C
// matrix library as commands of the shared runner, against a plain table of values. Each
// call runs as drawn, with every allocation failing in turn, and with its output as NULL, a
// record of the caller's (shorter or longer) or a view; a refused call leaves the matrix and
// the caller's records as they were. The property harness draws them with RapidCheck and the
// fuzz target from bytes; both run these checks.
#ifndef KVELO_TEST_CM_ROWCOL_CMDS_H
#define KVELO_TEST_CM_ROWCOL_CMDS_H

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "draw_source.h"
#include "matrix.h"
#include "prop_runner.h"
#include "zmatrix.h"

#ifndef KV_CM_CALLED
#define KV_CM_CALLED(name, refused) ((void)0)
#endif
#ifndef KV_CM_RAN
#define KV_CM_RAN(domain, v, lo, hi) ((void)0)
#endif

namespace cmrowcol {

using C = std::complex<double>;
using Table = std::vector<std::vector<C>>;  // real matrices keep 0 imaginary parts
using Bytes = std::vector<unsigned char>;

#define KV_RC_CHECK(cond, what) KV_RUNNER_CHECK((cond), std::string(what))

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool Same(C a, C b) { return SameBits(a.real(), b.real()) && SameBits(a.imag(), b.imag()); }

// The two element kinds behind one face: records, their elements and the operations.
struct Real {
  using M = MAT;
  using V = VEC;
  static constexpr const char* kName = "real";
  static M* NewM(const Table& t, unsigned n) {
    int st = 0;
    M* A = _LM_m_get("p", 0, static_cast<int>(t.size()), static_cast<int>(n), __LINE__, "p", &st);
    // The library takes a dimension of 0 as 1: the record's own shape is what the table follows.
    A->m = static_cast<unsigned>(t.size());
    A->n = n;
    for (unsigned i = 0; i < A->m; ++i)
      for (unsigned j = 0; j < n; ++j) A->me[i][j] = t[i][j].real();
    return A;
  }
  static V* NewV(const std::vector<C>& v) {
    int st = 0;
    V* x = _LM_v_get("p", 0, static_cast<int>(v.size()), __LINE__, "p", &st);
    x->dim = static_cast<unsigned>(v.size());
    for (unsigned i = 0; i < x->dim; ++i) x->ve[i] = v[i].real();
    return x;
  }
  static V* ViewOf(V* x) {
    int st = 0;
    return x->dim == 0 ? nullptr : _LM_sub_vec(x, 0, static_cast<int>(x->dim) - 1, nullptr, __LINE__, "p", &st);
  }
  static C At(const M* A, unsigned i, unsigned j) { return C(A->me[i][j], 0); }
  static C At(const V* x, unsigned i) { return C(x->ve[i], 0); }
  static void FreeM(M* A) { m_free(A); }
  static void FreeV(V* x) { v_free(x); }
  static V* GetCol(M* A, int j, V* out, int* st) { return _LM_get_col(A, static_cast<unsigned>(j), out, __LINE__, "p", st); }
  static V* GetRow(M* A, int i, V* out, int* st) { return _LM_get_row(A, static_cast<unsigned>(i), out, __LINE__, "p", st); }
  static M* SetCol(M* A, int j, V* v, unsigned i0, int* st) { return _LM__set_col(A, static_cast<unsigned>(j), v, i0, __LINE__, "p", st); }
  static M* SetRow(M* A, int i, V* v, unsigned j0, int* st) { return _LM__set_row(A, static_cast<unsigned>(i), v, j0, __LINE__, "p", st); }
  static M* SwapRows(M* A, int i, int j, int lo, int hi, int* st) { return _LM_swap_rows(A, i, j, lo, hi, __LINE__, "p", st); }
  static M* SwapCols(M* A, int i, int j, int lo, int hi, int* st) { return _LM_swap_cols(A, i, j, lo, hi, __LINE__, "p", st); }
  static constexpr const char* kOps[6] = {"_LM_get_col", "_LM_get_row", "_LM__set_col", "_LM__set_row", "_LM_swap_rows", "_LM_swap_cols"};
  template <class Src>
  static C Draw(Src& src) {
    return C(kvtest::AnyDoubleFrom(src), 0);
  }
  static constexpr bool kHasStart = true;  // set_col/set_row take a first index
};

struct Complex {
  using M = ZMAT;
  using V = ZVEC;
  static constexpr const char* kName = "complex";
  static M* NewM(const Table& t, unsigned n) {
    int st = 0;
    M* A = _LM_zm_get("p", 0, static_cast<int>(t.size()), static_cast<int>(n), __LINE__, "p", &st);
    A->m = static_cast<unsigned>(t.size());
    A->n = n;
    for (unsigned i = 0; i < A->m; ++i)
      for (unsigned j = 0; j < n; ++j) A->me[i][j] = zmake(t[i][j].real(), t[i][j].imag());
    return A;
  }
  static V* NewV(const std::vector<C>& v) {
    int st = 0;
    V* x = _LM_zv_get("p", 0, static_cast<int>(v.size()), __LINE__, "p", &st);
    x->dim = static_cast<unsigned>(v.size());
    for (unsigned i = 0; i < x->dim; ++i) x->ve[i] = zmake(v[i].real(), v[i].imag());
    return x;
  }
  static V* ViewOf(V*) { return nullptr; }  // complex vectors have no views
  static C At(const M* A, unsigned i, unsigned j) { return C(A->me[i][j].re, A->me[i][j].im); }
  static C At(const V* x, unsigned i) { return C(x->ve[i].re, x->ve[i].im); }
  static void FreeM(M* A) { zm_free(A); }
  static void FreeV(V* x) { zv_free(x); }
  static V* GetCol(M* A, int j, V* out, int* st) { return _LM_zget_col(A, j, out, __LINE__, "p", st); }
  static V* GetRow(M* A, int i, V* out, int* st) { return _LM_zget_row(A, i, out, __LINE__, "p", st); }
  static M* SetCol(M* A, int j, V* v, unsigned, int* st) { return _LM_zset_col(A, j, v, __LINE__, "p", st); }
  static M* SetRow(M* A, int i, V* v, unsigned, int* st) { return _LM_zset_row(A, i, v, __LINE__, "p", st); }
  static M* SwapRows(M* A, int i, int j, int lo, int hi, int* st) { return _LM_zswap_rows(A, i, j, lo, hi, __LINE__, "p", st); }
  static M* SwapCols(M* A, int i, int j, int lo, int hi, int* st) { return _LM_zswap_cols(A, i, j, lo, hi, __LINE__, "p", st); }
  static constexpr const char* kOps[6] = {"_LM_zget_col", "_LM_zget_row", "_LM_zset_col", "_LM_zset_row", "_LM_zswap_rows", "_LM_zswap_cols"};
  template <class Src>
  static C Draw(Src& src) {
    return C(kvtest::AnyDoubleFrom(src), kvtest::AnyDoubleFrom(src));
  }
  static constexpr bool kHasStart = false;
};

template <class K>
Table Read(const typename K::M* A) {
  Table t(A->m, std::vector<C>(A->n));
  for (unsigned i = 0; i < A->m; ++i)
    for (unsigned j = 0; j < A->n; ++j) t[i][j] = K::At(A, i, j);
  return t;
}
template <class K>
std::vector<C> Read(const typename K::V* x) {
  std::vector<C> v(x->dim);
  for (unsigned i = 0; i < x->dim; ++i) v[i] = K::At(x, i);
  return v;
}
inline bool Same(const std::vector<C>& a, const std::vector<C>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!Same(a[i], b[i])) return false;
  return true;
}
inline bool Same(const Table& a, const Table& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!Same(a[i], b[i])) return false;
  return true;
}
inline void PutC(Bytes& b, C c) {
  const double d[2] = {c.real(), c.imag()};
  const auto* p = reinterpret_cast<const unsigned char*>(d);
  b.insert(b.end(), p, p + sizeof d);
}
template <class K>
void PutM(Bytes& b, const typename K::M* A) {
  if (A == nullptr) return b.push_back(0xff);
  const Table t = Read<K>(A);
  b.push_back(static_cast<unsigned char>(t.size()));
  for (const auto& r : t) {
    b.push_back(static_cast<unsigned char>(r.size()));
    for (C c : r) PutC(b, c);
  }
}
template <class K>
void PutV(Bytes& b, const typename K::V* x) {
  if (x == nullptr) return b.push_back(0xff);
  const std::vector<C> v = Read<K>(x);
  const uint32_t n = static_cast<uint32_t>(v.size());
  const auto* p = reinterpret_cast<const unsigned char*>(&n);
  b.insert(b.end(), p, p + 4);
  for (C c : v) PutC(b, c);
}

// A size: mostly small, now and then past the unrolled loops, rarely order 100.
template <class Src>
unsigned DrawSize(Src& src) {
  const size_t tier = src.Index(16);
  if (tier < 13) return static_cast<unsigned>(src.Index(5));
  if (tier < 15) return src.Pick(std::vector<unsigned>{5, 8, 9, 17});
  return src.Pick(std::vector<unsigned>{33, 64, 100});
}
// An index around 0 .. size: below, inside (uniformly), at and past the end.
template <class Src>
int DrawIndex(Src& src, unsigned size) {
  return static_cast<int>(src.Index(static_cast<size_t>(size) + 4)) - 2;
}
template <class K, class Src>
Table DrawTable(Src& src, unsigned m, unsigned n) {
  // A large table repeats 16 drawn values: the operations move values, they do not compute.
  std::vector<C> own;
  const size_t count = static_cast<size_t>(m) * n;
  const size_t k = count <= 64 ? count : 16;
  for (size_t i = 0; i < k; ++i) own.push_back(K::template Draw<Src>(src));
  Table t(m, std::vector<C>(n));
  size_t at = 0;
  for (auto& r : t)
    for (auto& x : r) x = own[(at++ * 7) % (k == 0 ? 1 : k)];
  return t;
}
template <class K, class Src>
std::vector<C> DrawVec(Src& src, unsigned d) {
  std::vector<C> v(d);
  for (auto& x : v) x = K::template Draw<Src>(src);
  return v;
}

// The records of one run: the matrix, the vector handed in, the output (a record of the
// caller's, or a view over one), what the call returned.
template <class K>
struct Recs {
  typename K::M* A = nullptr;
  typename K::V* v = nullptr;
  typename K::V* out = nullptr;      // the caller's output record
  typename K::V* outView = nullptr;  // a view over out, handed in instead of it
  void* got = nullptr;
  int st = 0;
  Recs() = default;
  Recs(const Recs&) = delete;
  Recs& operator=(const Recs&) = delete;
  Recs(Recs&& o) noexcept { *this = std::move(o); }
  Recs& operator=(Recs&& o) noexcept {
    std::swap(A, o.A), std::swap(v, o.v), std::swap(out, o.out), std::swap(outView, o.outView);
    std::swap(got, o.got), std::swap(st, o.st);
    return *this;
  }
  ~Recs() {
    auto* g = static_cast<typename K::V*>(got);
    if (got != nullptr && got != A && g != out && g != outView) K::FreeV(g);
    if (outView) K::FreeV(outView);
    if (out) K::FreeV(out);
    if (v) K::FreeV(v);
    if (A) K::FreeM(A);
  }
};

struct Outcome {
  bool failed = false;
  Bytes value;
  bool operator==(const Outcome& o) const { return failed == o.failed && value == o.value; }
};

// One drawn line operation.
template <class K>
struct LineDraw {
  unsigned m = 0, n = 0;
  Table t;
  int op = 0;
  int i = 0, j = 0, lo = 0, hi = 0;
  unsigned start = 0;
  int outKind = 0;  // 0 NULL, 1 a record of the caller's, 2 a view over one
  std::vector<C> outVals, vVals;
};

template <class K>
struct LineCmd {
  using State = Recs<K>;
  using Snap = Bytes;
  LineDraw<K> d;
  State Make() const {
    State s;
    s.A = K::NewM(d.t, d.n);
    s.v = K::NewV(d.vVals);
    if (d.outKind >= 1) s.out = K::NewV(d.outVals);
    if (d.outKind == 2) s.outView = K::ViewOf(s.out);
    return s;
  }
  typename K::V* Out(State& s) const { return s.outView != nullptr ? s.outView : s.out; }
  void Run(State& s) const {
    switch (d.op) {
      case 0: s.got = K::GetCol(s.A, d.i, Out(s), &s.st); break;
      case 1: s.got = K::GetRow(s.A, d.i, Out(s), &s.st); break;
      case 2: s.got = K::SetCol(s.A, d.i, s.v, d.start, &s.st); break;
      case 3: s.got = K::SetRow(s.A, d.i, s.v, d.start, &s.st); break;
      case 4: s.got = K::SwapRows(s.A, d.i, d.j, d.lo, d.hi, &s.st); break;
      default: s.got = K::SwapCols(s.A, d.i, d.j, d.lo, d.hi, &s.st); break;
    }
  }
  Outcome Result(const State& s) const {
    Outcome o;
    o.failed = s.got == nullptr || s.st != 0;
    if (o.failed) return o;
    if (d.op <= 1) PutV<K>(o.value, static_cast<const typename K::V*>(s.got));
    else PutM<K>(o.value, static_cast<const typename K::M*>(s.got));
    return o;
  }
  Bytes Snapshot(const State& s) const {
    Bytes b;
    PutM<K>(b, s.A);
    PutV<K>(b, s.v);
    PutV<K>(b, s.out);
    return b;
  }
  bool IsFailure(const Outcome& o) const { return o.failed; }
  // Later: the row and column 0 read again, into new records.
  void Follow(State& s) const {
    int st = 0;
    if (s.A->m > 0 && s.A->n > 0) {
      K::FreeV(K::GetCol(s.A, 0, nullptr, &st));
      K::FreeV(K::GetRow(s.A, 0, nullptr, &st));
    }
  }
  std::string Name() const {
    static const char* outs[] = {"NULL", "a record", "a view"};
    return std::string(K::kOps[d.op]) + " " + std::to_string(d.m) + "x" + std::to_string(d.n) + " i " +
           std::to_string(d.i) + " j " + std::to_string(d.j) + " lo " + std::to_string(d.lo) + " hi " +
           std::to_string(d.hi) + " out " + outs[d.outKind];
  }
};

// Rows and columns against the table: a refused call leaves the matrix, the caller's output
// and the source as they were; an output long enough is used and keeps its further entries;
// an output that is a view gives what a new record gets, or is refused.
template <class K, class Src>
void CheckLines(Src& src, long twinK) {
  LineCmd<K> c;
  LineDraw<K>& d = c.d;
  d.m = DrawSize(src);
  d.n = DrawSize(src);
  d.t = DrawTable<K>(src, d.m, d.n);
  d.op = static_cast<int>(src.Index(6));
  KV_CM_RAN(K::kName == std::string("real") ? "real line op" : "complex line op", d.op, 0, 6);
  const bool cols = d.op == 0 || d.op == 2 || d.op == 5;
  const unsigned lines = cols ? d.n : d.m, along = cols ? d.m : d.n;
  d.i = DrawIndex(src, lines);
  d.j = DrawIndex(src, lines);
  d.lo = DrawIndex(src, along);
  d.hi = DrawIndex(src, along);
  d.start = K::kHasStart ? static_cast<unsigned>(src.Index(along + 2)) : 0u;
  d.outKind = static_cast<int>(src.Index(3));
  KV_CM_RAN("line output", d.outKind, 0, 3);
  // The caller's output: shorter, as long, longer than a line.
  const unsigned outDim = src.Pick(std::vector<unsigned>{0, along > 0 ? along - 1 : 0, along, along + 2});
  d.outVals = DrawVec<K>(src, d.outKind == 0 ? 0u : outDim);
  d.vVals = DrawVec<K>(src, src.Pick(std::vector<unsigned>{0, along > 0 ? along - 1 : 0, along, along + 2}));
  // No view of an empty or a complex record: the plain record instead.
  if (d.outKind == 2 && (d.outVals.empty() || std::string(K::kName) == "complex")) d.outKind = 1;
  const std::string what = c.Name();

  const bool inRange = d.i >= 0 && static_cast<unsigned>(d.i) < lines &&
                       (d.op < 4 || (d.j >= 0 && static_cast<unsigned>(d.j) < lines));
  Recs<K> s = c.Make();
  const Bytes pre = c.Snapshot(s);
  c.Run(s);
  KV_CM_CALLED(K::kOps[d.op], s.got == nullptr);
  KV_RC_CHECK((s.got == nullptr) == (s.st != 0), what + ": the status and the result disagree");
  if (s.got == nullptr) {
    KV_RC_CHECK(s.st == -1, what + ": refused with another status than -1");
    // A view cannot be resized: a line longer than it may be refused.
    const bool viewTooShort = d.outKind == 2 && d.op <= 1 && d.outVals.size() < along;
    KV_RC_CHECK(!inRange || viewTooShort, what + ": refused in range");
    KV_RC_CHECK(c.Snapshot(s) == pre, what + ": a refused call changed the matrix or the caller's records");
  } else {
    KV_RC_CHECK(inRange, what + ": took an index out of range");
    Table want = d.t;
    if (d.op <= 1) {
      auto* res = static_cast<typename K::V*>(s.got);
      typename K::V* given = c.Out(s);
      if (given != nullptr && d.outVals.size() >= along) KV_RC_CHECK(res == given, what + ": a long enough output was not used");
      // A longer output keeps its dim and its further entries.
      KV_RC_CHECK(res->dim == std::max<size_t>(along, given != nullptr ? d.outVals.size() : 0), what + ": the line's dim");
      for (unsigned k = 0; k < along; ++k)
        KV_RC_CHECK(Same(K::At(res, k), cols ? d.t[k][d.i] : d.t[d.i][k]), what + ": a line entry differs");
      for (unsigned k = along; k < res->dim; ++k) KV_RC_CHECK(Same(K::At(res, k), d.outVals[k]), what + ": an output entry past the line changed");
    } else if (d.op <= 3) {
      KV_RC_CHECK(s.got == s.A, what + ": another matrix came back");
      for (unsigned k = d.start; k < std::min<size_t>(along, d.vVals.size()); ++k) (cols ? want[k][d.i] : want[d.i][k]) = d.vVals[k];
    } else {
      KV_RC_CHECK(s.got == s.A, what + ": another matrix came back");
      const int last = static_cast<int>(along) - 1;
      const int from = d.lo < 0 ? 0 : d.lo, to = (d.hi < 0 || d.hi > last) ? last : d.hi;
      for (int k = from; k <= to; ++k) {
        if (cols) std::swap(want[k][d.i], want[k][d.j]);
        else std::swap(want[d.i][k], want[d.j][k]);
      }
    }
    KV_RC_CHECK(Same(Read<K>(s.A), want), what + ": the matrix is not the table's");
    if (s.out != nullptr && d.op >= 2) KV_RC_CHECK(Same(Read<K>(s.out), d.outVals), what + ": the output changed");
  }
  // An output that is a view: the values a record of the caller's gets, or a refusal.
  if (d.outKind == 2) {
    LineCmd<K> plain = c;
    plain.d.outKind = 1;
    Recs<K> p = plain.Make();
    plain.Run(p);
    const Outcome want = plain.Result(p), got = c.Result(s);
    KV_RC_CHECK(got.failed || (!want.failed && got.value == want.value), what + ": into a view gave another line than into a record");
  }
  kvtest::runner::RunWithFaults(c, twinK);
}

// A view of rows r1..r2 and columns c1..c2 shares A's elements: what is written through it
// lands there and nowhere else; a view handed back in is reused; a record that owns a block
// is refused and a range outside A too, nothing changed.
struct ViewRecs {
  MAT* A = nullptr;
  MAT* out = nullptr;
  MAT* V = nullptr;
  int st = 0;
  ViewRecs() = default;
  ViewRecs(const ViewRecs&) = delete;
  ViewRecs& operator=(const ViewRecs&) = delete;
  ViewRecs(ViewRecs&& o) noexcept { *this = std::move(o); }
  ViewRecs& operator=(ViewRecs&& o) noexcept {
    std::swap(A, o.A), std::swap(out, o.out), std::swap(V, o.V), std::swap(st, o.st);
    return *this;
  }
  ~ViewRecs() {
    if (V != nullptr && V != out) m_free(V);
    if (out != nullptr) m_free(out);
    m_free(A);
  }
};

struct ViewCmd {
  using State = ViewRecs;
  using Snap = Bytes;
  unsigned m = 0, n = 0;
  Table t;
  unsigned r1 = 0, r2 = 0, c1 = 0, c2 = 0;
  int outKind = 0;  // 0 none, 1 an earlier view, 2 an owning matrix
  State Make() const {
    State s;
    s.A = Real::NewM(t, n);
    int st = 0;
    if (outKind == 1) s.out = _LM_sub_mat(s.A, 0, 0, 0, 0, nullptr, __LINE__, "p", &st);  // none for an empty A
    if (outKind == 2) s.out = Real::NewM(Table(1, std::vector<C>(1, C(3.5, 0))), 1);
    return s;
  }
  void Run(State& s) const { s.V = _LM_sub_mat(s.A, r1, c1, r2, c2, s.out, __LINE__, "p", &s.st); }
  Outcome Result(const State& s) const {
    Outcome o;
    o.failed = s.V == nullptr;
    if (!o.failed) PutM<Real>(o.value, s.V);
    return o;
  }
  Bytes Snapshot(const State& s) const {
    Bytes b;
    PutM<Real>(b, s.A);
    if (outKind == 2) PutM<Real>(b, s.out);
    return b;
  }
  bool IsFailure(const Outcome& o) const { return o.failed; }
  void Follow(State&) const {}
  std::string Name() const {
    return "_LM_sub_mat " + std::to_string(m) + "x" + std::to_string(n) + " rows " + std::to_string(r1) + ".." +
           std::to_string(r2) + " cols " + std::to_string(c1) + ".." + std::to_string(c2) + " out " + std::to_string(outKind);
  }
};

template <class Src>
void CheckViews(Src& src, long twinK) {
  ViewCmd c;
  c.m = DrawSize(src);
  c.n = DrawSize(src);
  c.t = DrawTable<Real>(src, c.m, c.n);
  c.r1 = static_cast<unsigned>(src.Index(c.m + 2));
  c.r2 = static_cast<unsigned>(src.Index(c.m + 2));
  c.c1 = static_cast<unsigned>(src.Index(c.n + 2));
  c.c2 = static_cast<unsigned>(src.Index(c.n + 2));
  c.outKind = static_cast<int>(src.Index(3));
  KV_CM_RAN("view output", c.outKind, 0, 3);
  const std::string what = c.Name();
  ViewRecs s = c.Make();
  c.Run(s);
  KV_CM_CALLED("_LM_sub_mat", s.V == nullptr);
  const bool valid = c.r1 <= c.r2 && c.c1 <= c.c2 && c.r2 < c.m && c.c2 < c.n && !(c.outKind == 2);
  KV_RC_CHECK((s.V != nullptr) == valid, what + ": refused a valid range, or took an invalid one");
  KV_RC_CHECK(Same(Read<Real>(s.A), c.t), what + ": making a view changed A");
  if (s.V == nullptr) {
    KV_RC_CHECK(s.st == -1, what + ": refused with another status than -1");
    if (c.outKind == 2) KV_RC_CHECK(Real::At(s.out, 0, 0) == C(3.5, 0), what + ": a refused owning matrix changed");
  } else {
    KV_RC_CHECK(s.st == 0, what + ": a view with a status");
    if (s.out != nullptr) KV_RC_CHECK(s.V == s.out, what + ": an earlier view was not reused");
    KV_RC_CHECK(s.V->m == c.r2 - c.r1 + 1 && s.V->n == c.c2 - c.c1 + 1, what + ": the view's shape");
    Table want = c.t;
    for (unsigned i = 0; i < s.V->m; ++i)
      for (unsigned j = 0; j < s.V->n; ++j) {
        KV_RC_CHECK(Same(Real::At(s.V, i, j), c.t[c.r1 + i][c.c1 + j]), what + ": a view element differs");
        const double w = -static_cast<double>(i * 10 + j) - 0.5;
        s.V->me[i][j] = w;
        want[c.r1 + i][c.c1 + j] = C(w, 0);
      }
    KV_RC_CHECK(Same(Read<Real>(s.A), want), what + ": a write through the view landed elsewhere");
  }
  kvtest::runner::RunWithFaults(c, twinK);
}

// One command: a real or complex line operation, or a view, chosen uniformly.
template <class Src>
void CheckOne(Src& src) {
  kvtest::runner::QuietReports();
  const int what = static_cast<int>(src.Index(3));
  KV_CM_RAN("rowcol command", what, 0, 3);
  const long twinK = static_cast<long>(src.Index(8));
  if (what == 0) CheckLines<Real>(src, twinK);
  else if (what == 1) CheckLines<Complex>(src, twinK);
  else CheckViews(src, twinK);
}

#undef KV_RC_CHECK

}  // namespace cmrowcol

#endif
