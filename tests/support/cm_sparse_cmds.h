// cm_sparse_cmds.h: the sparse real vectors (search-tree VECM, packed VECMP, windowed VECMW)
// as commands of the shared runner against a map of index to value. Each command runs its
// library calls on a copy of the tree vector through the runner (as drawn, every allocation
// failing, outputs that are an input or a view of one, an operand passed twice), then on the
// harness's own vector, and checks it against the map. The property harness draws the
// commands with RapidCheck and the fuzz target from bytes; both run these checks.
#ifndef KVELO_TEST_CM_SPARSE_CMDS_H
#define KVELO_TEST_CM_SPARSE_CMDS_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "draw_source.h"
#include "matrix.h"
#include "prop_runner.h"
#include "vmorse.h"

#ifndef KV_CM_CALLED
#define KV_CM_CALLED(name, refused) ((void)0)
#endif
#ifndef KV_CM_RAN
#define KV_CM_RAN(domain, v, lo, hi) ((void)0)
#endif

namespace cmsparse {

using Entries = std::map<int, double>;
using Bytes = std::vector<unsigned char>;

#define KV_SP_CHECK(cond, what) KV_RUNNER_CHECK((cond), std::string(what))

struct Model {
  int dim = 0;
  Entries e;
};

struct Sut {
  VECM* v = nullptr;
  Sut() = default;
  Sut(const Sut&) = delete;
  Sut& operator=(const Sut&) = delete;
  ~Sut() { vecm_free(v); }
};

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- Readers of the records ----------------------------------------------------------------

inline Entries Held(const VECM* v) {
  Entries out;
  if (v == nullptr) return out;
  KV_SP_CHECK(v->nnz >= 0 && v->nnz <= v->max_nnz, "a tree vector holds more entries than its pool");
  for (int k = 0; k < v->nnz; ++k) {
    KV_SP_CHECK(out.count(v->pool[k].idx) == 0u, "a tree vector holds an index twice");
    out[v->pool[k].idx] = v->pool[k].val;
  }
  return out;
}
// strict: the indices must ascend (a record made empty by its getter holds zeros).
inline Entries Held(const VECMP* p, bool strict = true) {
  Entries out;
  if (p == nullptr) return out;
  for (int k = 0; k < p->nnz; ++k) {
    if (k > 0 && strict) KV_SP_CHECK(p->idx[k] > p->idx[k - 1], "a packed vector's indices do not ascend");
    out[p->idx[k]] = p->val[k];
  }
  return out;
}
inline std::vector<double> Dense(const Model& m) {
  std::vector<double> d(static_cast<size_t>(m.dim), 0.0);
  for (const auto& kv : m.e) d[kv.first] = kv.second;
  return d;
}

// The same indices and values: bit for bit, or (for values that come out of arithmetic, where
// which NaN an operation returns depends on its operand order) any NaN for any NaN.
inline bool SameEntries(const Entries& a, const Entries& b, bool bitwise = false) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first) return false;
    const bool bothNan = std::isnan(i->second) && std::isnan(j->second);
    if (!SameBits(i->second, j->second) && (bitwise || !bothNan)) return false;
  }
  return true;
}

// A dense copy of the model's vector: the same values bit for bit. A dense vector has at least
// one element, so the copy of an empty sparse vector is a single 0.
inline bool DenseIs(const VEC* x, const Model& m) {
  if (x == nullptr) return false;
  if (m.dim == 0) return x->dim <= 1 && (x->dim == 0 || SameBits(x->ve[0], 0.0));
  Entries got, want;
  for (int i = 0; i < m.dim; ++i) {
    got[i] = x->ve[i];
    want[i] = 0.0;
  }
  for (const auto& kv : m.e) want[kv.first] = kv.second;
  return static_cast<int>(x->dim) == m.dim && SameEntries(got, want);
}

// The significant entries of a dense vector: |x| > 1e-16 max |finite x|, and every entry that
// is not finite.
inline Entries Significant(const std::vector<double>& d) {
  double big = 0.0;
  for (double x : d)
    if (std::isfinite(x)) big = std::max(big, std::fabs(x));
  Entries out;
  for (int i = 0; i < static_cast<int>(d.size()); ++i)
    if (!std::isfinite(d[i]) || std::fabs(d[i]) > 1e-16 * big) out[i] = d[i];
  return out;
}

inline VEC* NewVec(const std::vector<double>& d) {
  int st = 0;
  VEC* x = _LM_v_get("p", 0, static_cast<int>(d.size()), __LINE__, "p", &st);
  KV_SP_CHECK(x != nullptr, "no vector");
  for (size_t i = 0; i < d.size(); ++i) x->ve[i] = d[i];
  return x;
}

inline Bytes BytesOf(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  Bytes out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<unsigned char>(c));
  return out;
}
inline FILE* FileOf(const Bytes& b, size_t n) {
  FILE* f = std::tmpfile();
  if (n) std::fwrite(b.data(), 1, n, f);
  std::rewind(f);
  return f;
}

// A result against its long-double reference. A reference that is NaN wants NaN; one that
// overflows wants the infinity of its sign, except that an infinite input may meet a term of
// the other sign on the way (inf - inf), where NaN is as right as the reference's infinity.
// Otherwise the result must be finite (finite in, finite out) and within tol times the scale
// of the terms.
inline bool NearOk(double got, long double ref, long double scale, double tol, bool finiteInputs = true) {
  const double r = static_cast<double>(ref);
  if (std::isnan(r)) return std::isnan(got);
  if (std::isinf(r)) {
    if (!finiteInputs && std::isnan(got)) return true;
    return std::isinf(got) && std::signbit(got) == std::signbit(r);
  }
  return std::isfinite(got) && std::fabs(static_cast<long double>(got) - ref) <= tol * scale + 4.9e-324L;
}
inline void Near(double got, long double ref, long double scale, double tol, bool finiteInputs, const std::string& what) {
  KV_SP_CHECK(NearOk(got, ref, scale, tol, finiteInputs),
              what + ": got " + std::to_string(got) + ", reference " + std::to_string(static_cast<double>(ref)) +
                  " (scale " + std::to_string(static_cast<double>(scale)) + ")");
}

inline void Dot(const Entries& a, const Entries& b, long double* ref, long double* scale, bool* nonfinite) {
  *ref = 0.0L;
  *scale = 0.0L;
  *nonfinite = false;
  for (const auto& kv : a) {
    auto it = b.find(kv.first);
    if (it == b.end()) continue;
    const long double t = static_cast<long double>(kv.second) * it->second;
    *ref += t;
    *scale += std::fabs(t);
    *nonfinite = *nonfinite || !std::isfinite(kv.second) || !std::isfinite(it->second);
  }
}

inline long double NormRef(const Entries& e) {
  long double s = 0.0L;
  for (const auto& kv : e) s += static_cast<long double>(kv.second) * kv.second;
  return std::sqrt(s);
}

inline void Check(const Model& m, const Sut& s) {
  KV_SP_CHECK(s.v->dim == m.dim, "the tree vector's dimension changed");
  KV_SP_CHECK(SameEntries(Held(s.v), m.e), "the tree vector holds other entries than the map");
  int st = 0;
  for (int i = -1; i <= m.dim; ++i) {
    const double got = LM_vecm_getval(s.v, i, &st);
    auto it = m.e.find(i);
    const double want = it == m.e.end() ? 0.0 : it->second;
    KV_SP_CHECK(SameBits(got, want) || (std::isnan(got) && std::isnan(want)), "LM_vecm_getval disagrees with the map");
  }
  KV_CM_CALLED("LM_vecm_getval", false);
}

// ---- The runner's state ----------------------------------------------------------------

// The operands and results of one run, each freed once: the command's own copy of the tree
// vector and its other operands, and the records the calls made.
struct Bag {
  VECM* v = nullptr;    // the copy of the harness's tree vector
  VECM* vb = nullptr;   // a second tree vector
  VECMP* p = nullptr;   // packed and windowed forms of v
  VECMW* w = nullptr;
  VEC* a = nullptr;     // a dense operand
  VEC* view = nullptr;  // a whole view of a
  VEC* out = nullptr;   // an output of the caller's
  VECM* rm = nullptr;   // what the calls made
  VECMP* rp = nullptr;
  VECMW* rw = nullptr;
  VEC* rd = nullptr;
  FILE* f = nullptr;
  double x = 0.0;
  int st = 0, rc = 0;

  Bag() = default;
  Bag(const Bag&) = delete;
  Bag& operator=(const Bag&) = delete;
  Bag(Bag&& o) noexcept { *this = std::move(o); }
  Bag& operator=(Bag&& o) noexcept {
    std::swap(v, o.v), std::swap(vb, o.vb), std::swap(p, o.p), std::swap(w, o.w);
    std::swap(a, o.a), std::swap(view, o.view), std::swap(out, o.out);
    std::swap(rm, o.rm), std::swap(rp, o.rp), std::swap(rw, o.rw), std::swap(rd, o.rd);
    std::swap(f, o.f), std::swap(x, o.x), std::swap(st, o.st), std::swap(rc, o.rc);
    return *this;
  }
  ~Bag() {
    if (rm != v && rm != vb) vecm_free(rm);
    if (rp != p) vecmp_free(rp);
    if (rw != w) vecmw_free(rw);
    if (rd != a && rd != view && rd != out) v_free(rd);
    v_free(view);
    v_free(out);
    v_free(a);
    vecm_free(v);
    vecm_free(vb);
    vecmp_free(p);
    vecmw_free(w);
    if (f != nullptr) std::fclose(f);
  }
};

inline void PutD(Bytes& b, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  if (std::isnan(d)) u = 0x7ff8000000000000u;
  for (int s = 0; s < 64; s += 8) b.push_back(static_cast<unsigned char>(u >> s));
}
inline void PutI(Bytes& b, int64_t v) {
  for (int s = 0; s < 64; s += 8) b.push_back(static_cast<unsigned char>(static_cast<uint64_t>(v) >> s));
}
inline void PutE(Bytes& b, const Entries& e) {
  PutI(b, static_cast<int64_t>(e.size()));
  for (const auto& kv : e) PutI(b, kv.first), PutD(b, kv.second);
}
inline void PutVec(Bytes& b, const VEC* x) {
  if (x == nullptr) return PutI(b, -1);
  PutI(b, x->dim);
  for (unsigned i = 0; i < x->dim; ++i) PutD(b, x->ve[i]);
}
inline void PutW(Bytes& b, VECMW* w) {
  if (w == nullptr) return PutI(b, -1);
  int st = 0;
  VEC* d = LM_vecmw2vec(w, nullptr, &st);
  PutVec(b, d);
  v_free(d);
}

// Everything a run holds, bitwise (any NaN as one): the operands' entries and the results.
inline Bytes Contents(const Bag& s) {
  Bytes b;
  PutE(b, Held(s.v));
  PutE(b, Held(s.vb));
  PutE(b, Held(s.p, false));
  PutW(b, s.w);
  PutVec(b, s.a);
  PutVec(b, s.out);
  return b;
}

struct Outcome {
  bool failed = false;
  Bytes value;
  bool operator==(const Outcome& o) const { return failed == o.failed && value == o.value; }
};

// A command of the runner over a Bag: make builds the operands from the harness's state,
// call runs the library, failed says whether it refused. The outcome: refused or not, and
// what the results hold; the snapshot: what the operands hold.
struct BagCmd {
  using State = Bag;
  using Snap = Bytes;
  std::string name;
  std::function<void(Bag&)> make, call;
  std::function<bool(const Bag&)> failed;

  Bag Make() const {
    Bag s;
    make(s);
    return s;
  }
  void Run(Bag& s) const { call(s); }
  Outcome Result(const Bag& s) const {
    Outcome o;
    o.failed = failed(s);
    PutE(o.value, Held(s.rm));
    PutE(o.value, Held(s.rp, false));
    PutW(o.value, s.rw);
    PutVec(o.value, s.rd);
    PutD(o.value, s.x);
    PutI(o.value, s.rc);
    if (o.failed) o.value.clear();
    return o;
  }
  Bytes Snapshot(const Bag& s) const { return Contents(s); }
  bool IsFailure(const Outcome& o) const { return o.failed; }
  // Later: the operands read once more through the library (a conversion of each form).
  void Follow(Bag& s) const {
    int st = 0;
    if (s.v != nullptr) {
      VECMP* p = LM_vecm2vecmp(s.v, &st);
      vecmp_free(p);
      LM_vecm_addval(s.v, 0, 1.0, 1);
    }
  }
  std::string Name() const { return name; }
};

// The run as drawn once: its outcome and its snapshots before and after.
struct Seen {
  Outcome o;
  Bytes pre, post;
};
inline Seen Once(const BagCmd& c) {
  Seen r;
  Bag s = c.Make();
  r.pre = c.Snapshot(s);
  c.Run(s);
  r.o = c.Result(s);
  r.post = c.Snapshot(s);
  return r;
}

inline VECM* CopyOf(const VECM* v) {
  int st = 0;
  return LM_vecm_copy(const_cast<VECM*>(v), nullptr, &st);
}

// Runs c through the runner, and each aliased variant against the unaliased c: the same
// outcome, or a refusal with the operands as they were.
inline void Through(const BagCmd& c, long twinK, const std::vector<BagCmd>& aliased = {}) {
  if (!aliased.empty()) {
    const Seen plain = Once(c);
    for (const BagCmd& a : aliased) {
      const Seen got = Once(a);
      KV_SP_CHECK((!got.o.failed && !plain.o.failed && got.o.value == plain.o.value) ||
                      (got.o.failed && got.post == got.pre),
                  a.name + " gave another result than " + c.name + ", or refused and changed an operand");
    }
  }
  kvtest::runner::RunWithFaults(c, twinK);
}

// ---- Commands ---------------------------------------------------------------------------

// Each command: drawn from a Src in its constructor; Pre (may it run on this model), Apply
// (the model after it), Run (the library through the runner, then on the harness's vector,
// checked against the model), Show.

template <class Src>
double AnyDouble(Src& src) {
  return kvtest::AnyDoubleFrom(src);
}
template <class Src>
std::vector<double> Doubles(Src& src, size_t n) {
  std::vector<double> out(n);
  const size_t own = n <= 64 ? n : 16;
  for (size_t i = 0; i < own; ++i) out[i] = AnyDouble(src);
  for (size_t i = own; i < n; ++i) out[i] = out[(i * 7) % own];
  return out;
}

// Storing or adding a value at an index; an index outside the vector is refused.
struct AddVal {
  int index = 0;
  double x = 0.0;
  bool add = false;
  template <class Src>
  explicit AddVal(Src& src) {
    // Mostly inside a small vector, now and then anywhere in a large one.
    index = src.Index(8) == 0 ? src.Int(-2, 320) : static_cast<int>(src.Index(42)) - 2;
    x = AnyDouble(src);
    add = src.Flip();
  }
  bool Pre(const Model&) const { return true; }
  void Apply(Model& m) const {
    if (index < 0 || index >= m.dim) return;
    auto it = m.e.find(index);
    m.e[index] = add && it != m.e.end() ? it->second + x : x;
  }
  void Run(const Model& m, Sut& s, long twinK) const {
    BagCmd c;
    c.name = "LM_vecm_addval";
    const VECM* v = s.v;
    c.make = [v](Bag& b) { b.v = CopyOf(v); };
    const int index_ = index;
    const double x_ = x;
    const int add_ = add ? 1 : 0;
    c.call = [=](Bag& b) { b.rc = LM_vecm_addval(b.v, index_, x_, add_); };
    c.failed = [](const Bag& b) { return b.rc != 0; };
    Through(c, twinK);
    const int rc = LM_vecm_addval(s.v, index, x, add ? 1 : 0);
    KV_CM_CALLED("LM_vecm_addval", rc != 0);
    KV_SP_CHECK(rc == (index >= 0 && index < m.dim ? 0 : -1), "LM_vecm_addval refused an index inside, or took one outside");
    Model after = m;
    Apply(after);
    Check(after, s);
  }
  void Show(std::ostream& os) const { os << "LM_vecm_addval(" << index << ", " << x << (add ? ", add" : "") << ")"; }
};

// Scaling (stored entries stay stored, even for 0) and emptying.
struct ScaleOrZero {
  bool zero = false;
  double sc = 0.0;
  template <class Src>
  explicit ScaleOrZero(Src& src) {
    zero = src.Index(5) == 0;
    sc = AnyDouble(src);
  }
  bool Pre(const Model&) const { return true; }
  void Apply(Model& m) const {
    if (zero) m.e.clear();
    else
      for (auto& kv : m.e) kv.second *= sc;
  }
  void Run(const Model& m, Sut& s, long twinK) const {
    BagCmd c;
    c.name = zero ? "LM_vecm_zero" : "LM_vecm_scal";
    const VECM* v = s.v;
    c.make = [v](Bag& b) { b.v = CopyOf(v); };
    const bool z = zero;
    const double sc_ = sc;
    c.call = [z, sc_](Bag& b) {
      if (z) LM_vecm_zero(b.v, &b.st);
      else LM_vecm_scal(b.v, sc_, &b.st);
    };
    c.failed = [](const Bag& b) { return b.st != 0; };
    Through(c, twinK);
    int st = 0;
    if (zero) LM_vecm_zero(s.v, &st);
    else LM_vecm_scal(s.v, sc, &st);
    KV_CM_CALLED(zero ? "LM_vecm_zero" : "LM_vecm_scal", st != 0);
    KV_SP_CHECK(st == 0, "scaling or emptying refused");
    Model after = m;
    Apply(after);
    Check(after, s);
  }
  void Show(std::ostream& os) const {
    if (zero) os << "LM_vecm_zero";
    else os << "LM_vecm_scal(" << sc << ")";
  }
};

// The three forms and the dense vector hold the same entries through every conversion, and
// the norms of all three agree with the reference. Each conversion and copy also goes
// through the runner, copies into the record itself among them.
struct Conversions {
  int which = 0;  // the conversion held to the runner this time
  template <class Src>
  explicit Conversions(Src& src) {
    which = static_cast<int>(src.Index(kWhich));
    KV_CM_RAN("conversion", which, 0, kWhich);
  }
  static constexpr int kWhich = 11;
  bool Pre(const Model&) const { return true; }
  void Apply(Model&) const {}
  static BagCmd Conversion(int which, const VECM* v) {
    BagCmd c;
    static const char* names[kWhich] = {"LM_vecm2vec", "LM_vecm2vecmp", "LM_vecmp2vecm", "LM_vecmp2vecmw",
                                        "LM_vecmw2vec", "LM_vecmw2vecm", "LM_vec2vecm", "LM_vec2vecmp",
                                        "LM_vec2vecmw", "LM_vecm_copy", "LM_vecmp_copy"};
    c.name = names[which];
    c.make = [v, which](Bag& b) {
      int st = 0;
      b.v = CopyOf(v);
      b.p = LM_vecm2vecmp(b.v, &st);
      b.w = LM_vecmp2vecmw(b.p, &st);
      b.a = LM_vecm2vec(b.v, nullptr, &st);
      (void)which;
    };
    c.call = [which](Bag& b) {
      switch (which) {
        case 0: b.rd = LM_vecm2vec(b.v, nullptr, &b.st); break;
        case 1: b.rp = LM_vecm2vecmp(b.v, &b.st); break;
        case 2: b.rm = LM_vecmp2vecm(b.p, &b.st); break;
        case 3: b.rw = LM_vecmp2vecmw(b.p, &b.st); break;
        case 4: b.rd = LM_vecmw2vec(b.w, nullptr, &b.st); break;
        case 5: b.rm = LM_vecmw2vecm(b.w, &b.st); break;
        case 6: b.rm = LM_vec2vecm(b.a, &b.st); break;
        case 7: b.rp = LM_vec2vecmp(b.a, &b.st); break;
        case 8: b.rw = LM_vec2vecmw(b.a, &b.st); break;
        case 9: b.rm = LM_vecm_copy(b.v, nullptr, &b.st); break;
        default: b.rp = LM_vecmp_copy(b.p, nullptr, &b.st); break;
      }
    };
    c.failed = [which](const Bag& b) {
      const bool none = which == 0 || which == 4 ? b.rd == nullptr
                        : which == 1 || which == 7 || which == 10 ? b.rp == nullptr
                        : which == 3 || which == 8 ? b.rw == nullptr
                                                   : b.rm == nullptr;
      return none || b.st != 0;
    };
    return c;
  }
  // The copies into the record itself, and into a dense output that is the input's view.
  static std::vector<BagCmd> Aliased(int which, const VECM* v) {
    std::vector<BagCmd> out;
    BagCmd c = Conversion(which, v);
    if (which == 9) {
      c.name = "LM_vecm_copy into itself";
      c.call = [](Bag& b) { b.rm = LM_vecm_copy(b.v, b.v, &b.st); };
      out.push_back(c);
    } else if (which == 10) {
      c.name = "LM_vecmp_copy into itself";
      c.call = [](Bag& b) { b.rp = LM_vecmp_copy(b.p, b.p, &b.st); };
      out.push_back(c);
    } else if (which == 0 || which == 4) {
      c.name = std::string(which == 0 ? "LM_vecm2vec" : "LM_vecmw2vec") + " into a view";
      auto make = c.make;
      c.make = [make](Bag& b) {
        make(b);
        int st = 0;
        b.out = b.a;  // the view's owner, freed after the view
        b.a = nullptr;
        b.view = _LM_sub_vec(b.out, 0, static_cast<int>(b.out->dim) - 1, nullptr, __LINE__, "p", &st);
      };
      c.call = [which](Bag& b) {
        b.rd = which == 0 ? LM_vecm2vec(b.v, b.view, &b.st) : LM_vecmw2vec(b.w, b.view, &b.st);
      };
      out.push_back(c);
    }
    return out;
  }
  void Run(const Model& m, Sut& s, long twinK) const {
    const BagCmd c = Conversion(which, s.v);
    Through(c, twinK, Aliased(which, s.v));
    const std::string what = "conversions of " + std::to_string(m.e.size()) + " entries";
    int st = 0;
    VEC* d = LM_vecm2vec(s.v, nullptr, &st);
    KV_CM_CALLED("LM_vecm2vec", d == nullptr);
    KV_SP_CHECK(d != nullptr && DenseIs(d, m), what + ": the dense copy differs");
    VECMP* p = LM_vecm2vecmp(s.v, &st);
    KV_CM_CALLED("LM_vecm2vecmp", p == nullptr);
    KV_SP_CHECK(p != nullptr && SameEntries(Held(p), m.e), what + ": the packed form differs");
    VECM* back = LM_vecmp2vecm(p, &st);
    KV_CM_CALLED("LM_vecmp2vecm", back == nullptr);
    KV_SP_CHECK(back != nullptr && SameEntries(Held(back), Held(s.v), true), what + ": packed and back differs");
    VECMW* w = LM_vecmp2vecmw(p, &st);
    KV_CM_CALLED("LM_vecmp2vecmw", w == nullptr);
    KV_SP_CHECK(w != nullptr, what + ": no windowed form");
    VEC* dw = LM_vecmw2vec(w, nullptr, &st);
    KV_CM_CALLED("LM_vecmw2vec", dw == nullptr);
    KV_SP_CHECK(DenseIs(dw, m), what + ": the windowed form's dense copy differs");
    VECM* fromW = LM_vecmw2vecm(w, &st);
    KV_CM_CALLED("LM_vecmw2vecm", fromW == nullptr);
    KV_SP_CHECK(SameEntries(Held(fromW), m.e), what + ": windowed to tree differs");
    // From the dense form only the significant entries come back, in each form.
    const Entries sig = Significant(Dense(m));
    VECM* s1 = LM_vec2vecm(d, &st);
    VECMP* s2 = LM_vec2vecmp(d, &st);
    VECMW* s3 = LM_vec2vecmw(d, &st);
    KV_CM_CALLED("LM_vec2vecm", s1 == nullptr);
    KV_CM_CALLED("LM_vec2vecmp", s2 == nullptr);
    KV_CM_CALLED("LM_vec2vecmw", s3 == nullptr);
    KV_SP_CHECK(s1 && s2 && s3, what + ": a conversion of the dense form refused");
    KV_SP_CHECK(SameEntries(Held(s1), sig) && SameEntries(Held(s2), sig), what + ": the dense form's significant entries differ");
    VEC* d3 = LM_vecmw2vec(s3, nullptr, &st);
    Model significant = m;
    significant.e = sig;
    KV_SP_CHECK(DenseIs(d3, significant), what + ": the dense form's windowed form differs");
    const long double ref = NormRef(m.e);
    const double norms[] = {LM_vecm_norm2(s.v, &st), LM_vecmp_norm2(p, &st), LM_vecmw_norm2(w, &st)};
    KV_CM_CALLED("LM_vecm_norm2", false);
    KV_CM_CALLED("LM_vecmp_norm2", false);
    KV_CM_CALLED("LM_vecmw_norm2", false);
    for (double got : norms) Near(got, ref, ref, 4e-16 * (m.e.size() + 1), true, what + ": a norm");
    VECM* c1 = LM_vecm_copy(s.v, nullptr, &st);
    VECMP* c2 = LM_vecmp_copy(p, nullptr, &st);
    VECMW* c3 = LM_vecmw_copy(w, nullptr, &st);
    KV_CM_CALLED("LM_vecm_copy", c1 == nullptr);
    KV_CM_CALLED("LM_vecmp_copy", c2 == nullptr);
    KV_CM_CALLED("LM_vecmw_copy", c3 == nullptr);
    KV_SP_CHECK(SameEntries(Held(c1), m.e) && SameEntries(Held(c2), m.e), what + ": a copy differs");
    VEC* dc3 = LM_vecmw2vec(c3, nullptr, &st);
    KV_SP_CHECK(DenseIs(dc3, m), what + ": the windowed copy differs");
    // The packing walk of the tree lists the entries in ascending order.
    std::vector<int> idx(m.e.size() + 1);
    std::vector<double> val(m.e.size() + 1);
    int count = 0;
    BT_fill_pack(s.v->root, idx.data(), val.data(), &count);
    KV_CM_CALLED("BT_fill_pack", false);
    KV_SP_CHECK(count == static_cast<int>(m.e.size()), what + ": the packing walk counts another number");
    int k = 0;
    for (const auto& kv : Held(s.v)) {
      KV_SP_CHECK(idx[k] == kv.first && SameBits(val[k], kv.second), what + ": the packing walk is out of order");
      ++k;
    }
    if (m.dim > 0) {
      KV_SP_CHECK(vecm_RateCompletion(s.v, &st) == static_cast<double>(m.e.size()) / m.dim &&
                      vecmp_RateCompletion(p, &st) == static_cast<double>(m.e.size()) / m.dim,
                  what + ": a share of stored entries is wrong");
      KV_CM_CALLED("vecm_RateCompletion", false);
      KV_CM_CALLED("vecmp_RateCompletion", false);
    }
    for (VEC* x : {d, dw, d3, dc3}) v_free(x);
    for (VECM* x : {back, fromW, s1, c1}) vecm_free(x);
    for (VECMP* x : {p, s2, c2}) vecmp_free(x);
    for (VECMW* x : {w, s3, c3}) vecmw_free(x);
    KV_CM_CALLED("vecm_free", false);
    KV_CM_CALLED("vecmp_free", false);
    KV_CM_CALLED("vecmw_free", false);
    Check(m, s);
  }
  void Show(std::ostream& os) const { os << "conversions, norms, copies (runner: " << which << ")"; }
};

// Products with a second sparse vector and with dense vectors, against long double; a vector
// with itself; different dimensions refused with 0.
struct Products {
  std::vector<double> a;
  std::map<int, double> other;
  template <class Src>
  explicit Products(Src& src) {
    a = Doubles(src, 320);
    const int n = static_cast<int>(src.Index(41));
    for (int k = 0; k < n; ++k) other[src.Index(8) == 0 ? src.Int(0, 319) : static_cast<int>(src.Index(40))] = AnyDouble(src);
  }
  bool Pre(const Model&) const { return true; }
  void Apply(Model&) const {}
  void Run(const Model& m, Sut& s, long twinK) const {
    if (m.dim == 0) return Check(m, s);  // no dense operand has 0 elements
    int st = 0;
    Entries b;
    for (const auto& kv : other)
      if (kv.first < m.dim) b[kv.first] = kv.second;
    const std::vector<double> dense(a.begin(), a.begin() + m.dim);
    const int dim = m.dim;
    const std::string what = "products over " + std::to_string(m.e.size()) + " entries";
    {
      BagCmd c;
      c.name = "LM_pscal_vecm";
      const VECM* v = s.v;
      c.make = [v, b, dim](Bag& g) {
        int e = 0;
        g.v = CopyOf(v);
        g.vb = LM_vecm_get(dim, static_cast<int>(b.size()), &e);
        for (const auto& kv : b) LM_vecm_addval(g.vb, kv.first, kv.second, 0);
      };
      c.call = [](Bag& g) { g.x = LM_pscal_vecm(g.v, g.vb, &g.st); };
      c.failed = [](const Bag& g) { return g.st != 0; };
      Through(c, twinK);
      // A vector with itself: its squared norm.
      BagCmd self = c;
      self.name = "LM_pscal_vecm with itself";
      self.call = [](Bag& g) { g.x = LM_pscal_vecm(g.v, g.v, &g.st); };
      const Seen got = Once(self);
      KV_SP_CHECK(!got.o.failed, what + ": a product of a vector with itself refused");
      Bag g = self.Make();
      self.Run(g);
      long double ref, scale;
      bool nf;
      Dot(m.e, m.e, &ref, &scale, &nf);
      Near(g.x, ref, scale, 1e-15 * (m.e.size() + 1), !nf, what + ": a vector with itself");
    }
    VECM* vb = LM_vecm_get(m.dim, static_cast<int>(b.size()), &st);
    KV_CM_CALLED("LM_vecm_get", vb == nullptr);
    KV_SP_CHECK(vb != nullptr, "no second vector");
    for (const auto& kv : b) LM_vecm_addval(vb, kv.first, kv.second, 0);
    long double ref, scale;
    bool nf;
    Dot(m.e, b, &ref, &scale, &nf);
    const double pv = LM_pscal_vecm(s.v, vb, &st);
    KV_CM_CALLED("LM_pscal_vecm", false);
    Near(pv, ref, scale, 1e-15 * (m.e.size() + 1), !nf, what + ": LM_pscal_vecm");
    Entries da;
    for (int i = 0; i < m.dim; ++i) da[i] = dense[i];
    Dot(da, m.e, &ref, &scale, &nf);
    VEC* va = NewVec(dense);
    VECMP* p = LM_vecm2vecmp(s.v, &st);
    VECMW* w = LM_vecmp2vecmw(p, &st);
    for (int form = 0; form < 3; ++form) {
      BagCmd c;
      static const char* names[] = {"LM_pscal_vvecm", "LM_pscal_vvecmp", "LM_pscal_vvecmw"};
      c.name = names[form];
      const VECM* v = s.v;
      c.make = [v, dense](Bag& g) {
        int e = 0;
        g.v = CopyOf(v);
        g.p = LM_vecm2vecmp(g.v, &e);
        g.w = LM_vecmp2vecmw(g.p, &e);
        g.a = NewVec(dense);
      };
      c.call = [form](Bag& g) {
        g.x = form == 0 ? LM_pscal_vvecm(g.a, g.v, &g.st) : form == 1 ? LM_pscal_vvecmp(g.a, g.p, &g.st) : LM_pscal_vvecmw(g.a, g.w, &g.st);
      };
      c.failed = [](const Bag& g) { return g.st != 0; };
      Through(c, twinK);
    }
    const double got[] = {LM_pscal_vvecm(va, s.v, &st), LM_pscal_vvecmp(va, p, &st), LM_pscal_vvecmw(va, w, &st)};
    KV_CM_CALLED("LM_pscal_vvecmp", false);
    KV_CM_CALLED("LM_pscal_vvecmw", false);
    for (double g : got) Near(g, ref, scale, 1e-15 * (m.e.size() + 1), !nf, what + ": a dense product");
    // Different dimensions are refused with 0.
    VEC* longer = NewVec(std::vector<double>(static_cast<size_t>(m.dim) + 1, 1.0));
    st = 0;
    const double r = LM_pscal_vvecm(longer, s.v, &st);
    KV_CM_CALLED("LM_pscal_vvecm", st != 0);
    KV_SP_CHECK(r == 0.0 && st != 0, what + ": different dimensions were not refused");
    v_free(longer);
    v_free(va);
    vecm_free(vb);
    vecmp_free(p);
    vecmw_free(w);
    Check(m, s);
  }
  void Show(std::ostream& os) const { os << "products with " << other.size() << " entries"; }
};

// out := a + s b in each form, into a new vector, over a, into a record of the caller's and
// into a view of a; y := y + s x between tree vectors (y = x too); scatter of the packed and
// windowed forms.
struct MultiplyAdd {
  std::vector<double> a;
  double sc = 0.0;
  int into = 0;  // 0 NULL, 1 a itself, 2 a record of the caller's, 3 a view of a
  template <class Src>
  explicit MultiplyAdd(Src& src) {
    a = Doubles(src, 320);
    sc = AnyDouble(src);
    into = static_cast<int>(src.Index(4));
    KV_CM_RAN("mltadd into", into, 0, 4);
  }
  bool Pre(const Model&) const { return true; }
  void Apply(Model&) const {}
  static BagCmd MltAdd(int form, int into, const VECM* v, const std::vector<double>& dense, double sc) {
    BagCmd c;
    static const char* names[] = {"_LM_vvecm_mltadd", "_LM_vvecmp_mltadd", "_LM_vvecmw_mltadd"};
    static const char* intos[] = {" into NULL", " over a", " into a record", " into a view of a"};
    c.name = std::string(names[form]) + intos[into];
    c.make = [v, dense, into](Bag& g) {
      int e = 0;
      g.v = CopyOf(v);
      g.p = LM_vecm2vecmp(g.v, &e);
      g.w = LM_vecmp2vecmw(g.p, &e);
      g.a = NewVec(dense);
      if (into == 2) g.out = NewVec(std::vector<double>(3, 7.0));
      if (into == 3) g.view = _LM_sub_vec(g.a, 0, static_cast<int>(g.a->dim) - 1, nullptr, __LINE__, "p", &e);
    };
    c.call = [form, into, sc](Bag& g) {
      VEC* out = into == 0 ? nullptr : into == 1 ? g.a : into == 2 ? g.out : g.view;
      g.rd = form == 0   ? _LM_vvecm_mltadd(g.a, g.v, sc, out, __LINE__, "p", &g.st)
             : form == 1 ? _LM_vvecmp_mltadd(g.a, g.p, sc, out, __LINE__, "p", &g.st)
                         : _LM_vvecmw_mltadd(g.a, g.w, sc, out, __LINE__, "p", &g.st);
    };
    c.failed = [](const Bag& g) { return g.rd == nullptr || g.st != 0; };
    return c;
  }
  void Run(const Model& m, Sut& s, long twinK) const {
    if (m.dim == 0) return Check(m, s);  // no dense operand has 0 elements
    int st = 0;
    const std::vector<double> dense(a.begin(), a.begin() + m.dim);
    const std::string what = "multiply-add with s = " + std::to_string(sc);
    std::vector<long double> ref(static_cast<size_t>(m.dim));
    for (int i = 0; i < m.dim; ++i) {
      auto it = m.e.find(i);
      ref[i] = it == m.e.end() ? static_cast<long double>(dense[i]) : dense[i] + static_cast<long double>(sc) * it->second;
    }
    for (int form = 0; form < 3; ++form) {
      const BagCmd plain = MltAdd(form, 0, s.v, dense, sc);
      const BagCmd c = MltAdd(form, into, s.v, dense, sc);
      // The outcome compared is the result's values: an output over a, a record of the
      // caller's or a view of a holds the same values as a new one.
      if (into != 0) {
        const Seen want = Once(plain), got = Once(c);
        KV_SP_CHECK((!got.o.failed && !want.o.failed && got.o.value == want.o.value) || (got.o.failed && got.pre == got.post),
                    c.name + " gave another result than into NULL, or refused and changed an operand");
      }
      kvtest::runner::RunWithFaults(c, twinK);
      Bag g = c.Make();
      c.Run(g);
      static const char* names[] = {"_LM_vvecm_mltadd", "_LM_vvecmp_mltadd", "_LM_vvecmw_mltadd"};
      KV_CM_CALLED(names[form], g.rd == nullptr);
      (void)names;
      KV_SP_CHECK(g.rd != nullptr && g.st == 0, what + ": refused");
      if (into == 1) KV_SP_CHECK(g.rd == g.a, what + ": over a gave another record");
      for (int i = 0; i < m.dim; ++i) {
        auto it = m.e.find(i);
        // Where nothing is stored the entry is a's, bit for bit; so is every entry for s = 0,
        // which, as in the BLAS, leaves b unread.
        if (it == m.e.end() || sc == 0.0) {
          KV_SP_CHECK(SameBits(g.rd->ve[i], dense[i]), what + ": an entry where nothing is stored changed");
        } else {
          const long double t = static_cast<long double>(sc) * it->second;
          Near(g.rd->ve[i], ref[i], std::fabs(static_cast<long double>(dense[i])) + std::fabs(t), 2.3e-16,
               std::isfinite(dense[i]) && std::isfinite(it->second) && std::isfinite(sc), what);
        }
      }
    }
    // Tree daxpy: y := y + s x, y holding a's entries where a is stored in the model too.
    {
      BagCmd c;
      c.name = "LM_vecm_daxpy";
      const VECM* v = s.v;
      const Entries e = m.e;
      const int dim = m.dim;
      const double sc_ = sc;
      c.make = [v, e, dense, dim](Bag& g) {
        int q = 0;
        g.v = CopyOf(v);
        g.vb = LM_vecm_get(dim, 1, &q);
        for (const auto& kv : e) LM_vecm_addval(g.vb, kv.first, dense[kv.first], 0);
      };
      c.call = [sc_](Bag& g) { LM_vecm_daxpy(g.v, sc_, g.vb, &g.st); };
      // y holding every other of x's indices only: the others are inserted, and the pool grows.
      BagCmd sparser = c;
      sparser.name = "LM_vecm_daxpy into a sparser y";
      sparser.make = [v, e, dense, dim](Bag& g) {
        int q = 0;
        g.v = CopyOf(v);
        g.vb = LM_vecm_get(dim, 1, &q);
        bool take = true;
        for (const auto& kv : e) {
          if (take) LM_vecm_addval(g.vb, kv.first, dense[kv.first], 0);
          take = !take;
        }
      };
      sparser.failed = [](const Bag& g) { return g.st != 0; };
      kvtest::runner::RunWithFaults(sparser, twinK);
      c.failed = [](const Bag& g) { return g.st != 0; };
      BagCmd self = c;
      self.name = "LM_vecm_daxpy into x itself";
      self.call = [sc_](Bag& g) { LM_vecm_daxpy(g.v, sc_, g.v, &g.st); };
      kvtest::runner::RunWithFaults(c, twinK);
      kvtest::runner::RunWithFaults(self, twinK);
      // y = x: x + s x, entry by entry.
      Bag gs = self.Make();
      self.Run(gs);
      KV_SP_CHECK(gs.st == 0, what + ": daxpy into x itself refused");
      const Entries gotSelf = Held(gs.v);
      KV_SP_CHECK(gotSelf.size() == m.e.size(), what + ": daxpy into x itself changed which entries are stored");
      for (const auto& kv : m.e) {
        if (std::fabs(sc) < 1e-14) {
          const double g = gotSelf.at(kv.first);
          KV_SP_CHECK(SameBits(g, kv.second) || (std::isnan(g) && std::isnan(kv.second)),
                      what + ": daxpy with a negligible s changed x");
          continue;
        }
        // With y = x the library forms (1 + s) x, which for an infinite x and s of the
        // other sign's infinity gives an infinity where x + s x is NaN: not judged here.
        if (!std::isfinite(kv.second) || !std::isfinite(sc)) continue;
        const long double t = static_cast<long double>(sc) * kv.second;
        Near(gotSelf.at(kv.first), kv.second + t, std::fabs(static_cast<long double>(kv.second)) + std::fabs(t), 2.3e-16,
             std::isfinite(kv.second) && std::isfinite(sc), what + ": daxpy into x itself");
      }
    }
    VECM* y = LM_vecm_get(m.dim, 1, &st);
    for (const auto& kv : m.e) LM_vecm_addval(y, kv.first, dense[kv.first], 0);
    st = 0;
    LM_vecm_daxpy(s.v, sc, y, &st);
    KV_CM_CALLED("LM_vecm_daxpy", st != 0);
    KV_SP_CHECK(st == 0, what + ": daxpy refused");
    const Entries got = Held(y);
    for (const auto& kv : m.e) {
      if (std::fabs(sc) < 1e-14) {
        KV_SP_CHECK(SameBits(got.at(kv.first), dense[kv.first]) || (std::isnan(got.at(kv.first)) && std::isnan(dense[kv.first])),
                    what + ": daxpy with a negligible s changed y");
      } else {
        const long double t = static_cast<long double>(sc) * kv.second;
        Near(got.at(kv.first), ref[kv.first], std::fabs(static_cast<long double>(dense[kv.first])) + std::fabs(t), 2.3e-16,
             std::isfinite(dense[kv.first]) && std::isfinite(kv.second) && std::isfinite(sc), what + ": daxpy");
      }
    }
    vecm_free(y);
    // Scatter of the packed and windowed forms: out[idx] = s val, others kept (packed) or
    // zero (windowed, accumulate 0).
    for (int form = 0; form < 2; ++form) {
      BagCmd c;
      c.name = form == 0 ? "_LM_vvecmp_daxpy_idx" : "_LM_vvecmw_daxpy_idx";
      const VECM* v = s.v;
      const double sc_ = sc;
      c.make = [v, dense](Bag& g) {
        int e = 0;
        g.v = CopyOf(v);
        g.p = LM_vecm2vecmp(g.v, &e);
        g.w = LM_vecmp2vecmw(g.p, &e);
        g.a = NewVec(dense);
      };
      c.call = [form, sc_](Bag& g) {
        g.rd = form == 0 ? _LM_vvecmp_daxpy_idx(nullptr, g.p, 0, sc_, g.a, __LINE__, "p", &g.st)
                         : _LM_vvecmw_daxpy_idx(nullptr, g.w, 0, sc_, g.a, __LINE__, "p", &g.st);
      };
      c.failed = [](const Bag& g) { return g.rd == nullptr || g.st != 0; };
      kvtest::runner::RunWithFaults(c, twinK);
      Bag g = c.Make();
      c.Run(g);
      KV_CM_CALLED(form == 0 ? "_LM_vvecmp_daxpy_idx" : "_LM_vvecmw_daxpy_idx", g.rd == nullptr);
      KV_SP_CHECK(g.rd != nullptr, what + ": a scatter refused");
      for (int i = 0; i < m.dim; ++i) {
        auto it = m.e.find(i);
        if (it == m.e.end()) {
          KV_SP_CHECK(SameBits(g.rd->ve[i], form == 0 ? dense[i] : 0.0), what + ": a scatter wrote where nothing is stored");
        } else {
          const long double t = static_cast<long double>(sc) * it->second;
          Near(g.rd->ve[i], t, std::fabs(t), 1.2e-16, true, what + ": a scatter");
        }
      }
    }
    Check(m, s);
  }
  void Show(std::ostream& os) const { os << "multiply-adds with s = " << sc << ", output " << into; }
};

// Each binary form reads back as the same entries and writes again byte for byte; a form cut
// short is refused and the record given for reuse is left as it was; a packed record set by
// hand is written only where its reader would read it.
struct Binary {
  int cut = 0;
  std::vector<int> hand;
  int form = 0;
  template <class Src>
  explicit Binary(Src& src) {
    cut = static_cast<int>(src.Index(600));
    const int k = static_cast<int>(src.Index(6));
    for (int i = 0; i < k; ++i) hand.push_back(src.Pick(std::vector<int>{-1, 0, 1, 2, 3, 5, 8, 40}));
    form = static_cast<int>(src.Index(3));
    KV_CM_RAN("binary form", form, 0, 3);
  }
  bool Pre(const Model&) const { return true; }
  void Apply(Model&) const {}
  // The writer of form f of v into an empty file: outcome its status and bytes.
  static BagCmd Writer(int f, const VECM* v) {
    BagCmd c;
    static const char* names[] = {"vecm_boutput", "vecmp_boutput", "vecmw_boutput"};
    c.name = names[f];
    c.make = [v](Bag& g) {
      int e = 0;
      g.v = CopyOf(v);
      g.p = LM_vecm2vecmp(g.v, &e);
      g.w = LM_vecmp2vecmw(g.p, &e);
      g.f = std::tmpfile();
    };
    c.call = [f](Bag& g) {
      if (f == 0) vecm_boutput(g.f, g.v, &g.st);
      else if (f == 1) vecmp_boutput(g.f, g.p, &g.st);
      else vecmw_boutput(g.f, g.w, &g.st);
    };
    c.failed = [](const Bag& g) { return g.st != 0; };
    return c;
  }
  // The reader of form f over image, into a copy of v's form (reuse) or a new record.
  static BagCmd Reader(int f, const VECM* v, const Bytes& image, bool reuse) {
    BagCmd c;
    static const char* names[] = {"LM_vecm_binput", "LM_vecmp_binput", "LM_vecmw_binput"};
    c.name = std::string(names[f]) + (reuse ? " into a record" : "");
    c.make = [v, image](Bag& g) {
      int e = 0;
      g.v = CopyOf(v);
      g.p = LM_vecm2vecmp(g.v, &e);
      g.w = LM_vecmp2vecmw(g.p, &e);
      g.f = FileOf(image, image.size());
    };
    c.call = [f, reuse](Bag& g) {
      if (f == 0) g.rm = LM_vecm_binput(g.f, reuse ? g.v : nullptr, &g.st);
      else if (f == 1) g.rp = LM_vecmp_binput(g.f, reuse ? g.p : nullptr, &g.st);
      else g.rw = LM_vecmw_binput(g.f, reuse ? g.w : nullptr, &g.st);
    };
    c.failed = [f](const Bag& g) { return (f == 0 ? g.rm == nullptr : f == 1 ? g.rp == nullptr : g.rw == nullptr) || g.st != 0; };
    return c;
  }
  void Run(const Model& m, Sut& s, long twinK) const {
    int st = 0;
    const std::string what = "binary forms of " + std::to_string(m.e.size()) + " entries";
    {
      // What the packed writer writes, its reader reads back; what it refuses, it writes no
      // byte of.
      const int dim = m.dim > 0 ? m.dim : 1;
      const std::vector<int> idx(hand.begin(), hand.begin() + std::min<size_t>(hand.size(), static_cast<size_t>(dim)));
      const int nnz = static_cast<int>(idx.size());
      VECMP* h = LM_vecmp_get(dim, nnz, &st);
      KV_CM_CALLED("LM_vecmp_get", h == nullptr);
      KV_SP_CHECK(h != nullptr, "no packed record");
      for (int k = 0; k < nnz; ++k) {
        h->idx[k] = idx[static_cast<size_t>(k)];
        h->val[k] = k + 1.0;
      }
      FILE* f = std::tmpfile();
      st = 0;
      vecmp_boutput(f, h, &st);
      KV_CM_CALLED("vecmp_boutput", st != 0);
      const Bytes image = BytesOf(f);
      std::fclose(f);
      if (st != 0) {
        KV_SP_CHECK(image.empty(), what + ": a refused packed record was written");
      } else {
        FILE* g = FileOf(image, image.size());
        VECMP* back = LM_vecmp_binput(g, nullptr, &st);
        std::fclose(g);
        KV_SP_CHECK(back != nullptr && std::vector<int>(back->idx, back->idx + back->nnz) == idx,
                    what + ": a packed record set by hand did not read back");
        vecmp_free(back);
      }
      vecmp_free(h);
      // The forms of dim 0, which no writer makes, are refused.
      const Bytes zeros(16, 0);
      FILE* z = FileOf(zeros, 8);
      VECM* z1 = LM_vecm_binput(z, nullptr, &st);
      std::fclose(z);
      z = FileOf(zeros, 8);
      VECMP* z2 = LM_vecmp_binput(z, nullptr, &st);
      std::fclose(z);
      z = FileOf(zeros, 16);
      VECMW* z3 = LM_vecmw_binput(z, nullptr, &st);
      std::fclose(z);
      KV_CM_CALLED("LM_vecm_binput", z1 == nullptr);
      KV_CM_CALLED("LM_vecmp_binput", z2 == nullptr);
      KV_CM_CALLED("LM_vecmw_binput", z3 == nullptr);
      KV_SP_CHECK(z1 == nullptr && z2 == nullptr && z3 == nullptr, what + ": a form of dim 0 was read");
      st = 0;
    }
    // The form drawn, through the runner: its writer, its reader into nothing and into a
    // record, and the reader over the form cut short.
    const BagCmd w = Writer(form, s.v);
    kvtest::runner::RunWithFaults(w, twinK);
    Bag wg = w.Make();
    w.Run(wg);
    const Bytes image = BytesOf(wg.f);
    static const char* writers[] = {"vecm_boutput", "vecmp_boutput", "vecmw_boutput"};
    KV_CM_CALLED(writers[form], wg.st != 0);
    (void)writers;
    if (m.dim == 0) {  // an empty vector has no binary form
      KV_SP_CHECK(wg.st == -1 && image.empty(), what + ": an empty vector was written");
      return Check(m, s);
    }
    KV_SP_CHECK(wg.st == 0, what + ": the writer refused");
    for (bool reuse : {false, true}) {
      const BagCmd r = Reader(form, s.v, image, reuse);
      kvtest::runner::RunWithFaults(r, twinK);
      Bag g = r.Make();
      r.Run(g);
      static const char* readers[] = {"LM_vecm_binput", "LM_vecmp_binput", "LM_vecmw_binput"};
      KV_CM_CALLED(readers[form], r.failed(g));
      (void)readers;
      KV_SP_CHECK(!r.failed(g), what + ": the form written was not read back");
      FILE* h = std::tmpfile();
      int e = 0;
      if (form == 0) {
        KV_SP_CHECK(SameEntries(Held(g.rm), Held(s.v), true), what + ": the tree form read back other entries");
        vecm_boutput(h, g.rm, &e);
      } else if (form == 1) {
        KV_SP_CHECK(SameEntries(Held(g.rp), Held(g.p), true), what + ": the packed form read back other entries");
        vecmp_boutput(h, g.rp, &e);
      } else {
        VEC* d = LM_vecmw2vec(g.rw, nullptr, &e);
        KV_SP_CHECK(DenseIs(d, m), what + ": the windowed form read back other entries");
        v_free(d);
        vecmw_boutput(h, g.rw, &e);
      }
      KV_SP_CHECK(BytesOf(h) == image, what + ": the record read back writes other bytes");
      std::fclose(h);
    }
    if (static_cast<size_t>(cut) < image.size()) {
      const Bytes shortForm(image.begin(), image.begin() + cut);
      for (bool reuse : {false, true}) {
        const BagCmd r = Reader(form, s.v, shortForm, reuse);
        const Seen got = Once(r);
        KV_SP_CHECK(got.o.failed && got.pre == got.post, what + ": a form cut at " + std::to_string(cut) +
                                                             " was read, or changed the record handed in");
        kvtest::runner::RunWithFaults(r, twinK);
      }
    }
    // The dense and tree writers of the packed form give the same bytes as the packed record's.
    {
      FILE* a = std::tmpfile();
      FILE* b = std::tmpfile();
      st = 0;
      vecm_boutput_as_vecmp(a, s.v, &st);
      KV_CM_CALLED("vecm_boutput_as_vecmp", st != 0);
      VECMP* p = LM_vecm2vecmp(s.v, &st);
      vecmp_boutput(b, p, &st);
      KV_SP_CHECK(BytesOf(a) == BytesOf(b), what + ": the tree vector's packed form differs from the packed record's");
      std::fclose(a);
      std::fclose(b);
      // Text forms print without changing anything.
      VECMW* w2 = LM_vecmp2vecmw(p, &st);
      FILE* t = std::tmpfile();
      vecm_output(s.v, t);
      vecmp_output(p, t);
      vecmw_output(w2, t);
      KV_CM_CALLED("vecm_output", false);
      KV_CM_CALLED("vecmp_output", false);
      KV_CM_CALLED("vecmw_output", false);
      std::fclose(t);
      vecmp_free(p);
      vecmw_free(w2);
    }
    Check(m, s);
  }
  void Show(std::ostream& os) const { os << "binary form " << form << " (cut " << cut << ")"; }
};

// The dense vector written as a tree vector reads back as its significant entries; the window
// statistics of the dense vector agree with its runs.
struct DenseForms {
  template <class Src>
  explicit DenseForms(Src&) {}
  bool Pre(const Model&) const { return true; }
  void Apply(Model&) const {}
  void Run(const Model& m, Sut& s, long twinK) const {
    if (m.dim == 0) return Check(m, s);
    int st = 0;
    const std::vector<double> dense = Dense(m);
    const std::string what = "dense forms";
    {
      BagCmd c;
      c.name = "v_boutput_as_vecm";
      c.make = [dense](Bag& g) {
        g.a = NewVec(dense);
        g.f = std::tmpfile();
      };
      c.call = [](Bag& g) { v_boutput_as_vecm(g.f, g.a, &g.st); };
      c.failed = [](const Bag& g) { return g.st != 0; };
      kvtest::runner::RunWithFaults(c, twinK);
    }
    VEC* d = NewVec(dense);
    FILE* f = std::tmpfile();
    v_boutput_as_vecm(f, d, &st);
    KV_CM_CALLED("v_boutput_as_vecm", st != 0);
    KV_SP_CHECK(st == 0, what + ": the dense writer refused");
    std::rewind(f);
    VECM* back = LM_vecm_binput(f, nullptr, &st);
    std::fclose(f);
    const Entries sig = Significant(dense);
    KV_SP_CHECK(back != nullptr && SameEntries(Held(back), sig), what + ": the dense form read back other entries");
    vecm_free(back);
    double mean = -1.0;
    const double share = LM_v_RatioBloc(d, &mean, &st);
    KV_CM_CALLED("LM_v_RatioBloc", false);
    int inRuns = 0;
    for (const auto& kv : sig)
      if (sig.count(kv.first - 1) || sig.count(kv.first + 1)) ++inRuns;
    KV_SP_CHECK(share == (sig.empty() ? 1.0 : static_cast<double>(inRuns) / sig.size()), what + ": the share in runs is wrong");
    VECMW* w = LM_vec2vecmw(d, &st);
    const double size = LM_vecmw_sizebloc(w, &st);
    KV_CM_CALLED("LM_vecmw_sizebloc", false);
    KV_SP_CHECK(sig.empty() ? size == 0.0 : size > 0.0, what + ": the window size is wrong");
    int above = 0;
    for (double x : dense) above += std::fabs(x) > 0.5;
    KV_SP_CHECK(v_RateCompletion(d, 0.5, &st) == static_cast<double>(above) / m.dim, what + ": the share above 0.5 is wrong");
    KV_CM_CALLED("v_RateCompletion", false);
    vecmw_free(w);
    v_free(d);
    Check(m, s);
  }
  void Show(std::ostream& os) const { os << "dense forms and window statistics"; }
};

// ---- A sequence from bytes -------------------------------------------------------------

// The first state: a tree vector of a drawn dimension (now and then past a few hundred).
template <class Src>
int DrawDim(Src& src) {
  return src.Index(8) == 0 ? src.Pick(std::vector<int>{64, 100, 255, 300}) : static_cast<int>(src.Index(40));
}

template <class Cmd, class Src>
void Step(Src& src, Model& m, Sut& s, long twinK) {
  const Cmd c(src);
  if (!c.Pre(m)) return;
  c.Run(m, s, twinK);
  c.Apply(m);
}

// A sequence of up to `count` commands, each drawn uniformly, on a fresh vector.
template <class Src>
void RunSequence(Src& src, int count) {
  kvtest::runner::QuietReports();
  Model m;
  m.dim = DrawDim(src);
  int st = 0;
  Sut s;
  s.v = LM_vecm_get(m.dim, static_cast<int>(src.Index(static_cast<size_t>(m.dim) + 1)), &st);
  KV_SP_CHECK(s.v != nullptr, "no tree vector");
  const long twinK = static_cast<long>(src.Index(8));
  for (int k = 0; k < count && src.More(); ++k) {
    switch (src.Index(7)) {
      case 0: Step<AddVal>(src, m, s, twinK); break;
      case 1: Step<ScaleOrZero>(src, m, s, twinK); break;
      case 2: Step<Conversions>(src, m, s, twinK); break;
      case 3: Step<Products>(src, m, s, twinK); break;
      case 4: Step<MultiplyAdd>(src, m, s, twinK); break;
      case 5: Step<Binary>(src, m, s, twinK); break;
      default: Step<DenseForms>(src, m, s, twinK); break;
    }
  }
}

#undef KV_SP_CHECK

}  // namespace cmsparse

#endif
