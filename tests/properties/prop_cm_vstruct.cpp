// prop_cm_vstruct.cpp: structured lists of vectors (dense, tree, packed and windowed items;
// unpacked lists and packed lists in memory or out of core) driven by random command
// sequences against a list of dense vectors. After every command each item must hold what
// the model holds; item operations must agree with dense arithmetic; a refused call must leave
// every item as it was; an out-of-core pack that was stored must either be refused by the item
// operations or be mapped again, never read through a released mapping; and no data file may
// outlive its list. Every call also goes through the shared runner on a list built afresh from
// the model: as drawn, and with every allocation failing in turn (a refusal changes no item,
// leaves no file, descriptor or mapping).
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <cmath>
#include <optional>
#include <vector>

#define KVELO_DRAW_FROM_RAPIDCHECK 1
#include "draw_source.h"
#include "kvelomem_ooc.h"
#include "matrix.h"
#include "meminfo.h"
#include "msgcapture.h"
#include "ooc_files.h"
#include "prop_runner.h"
#include "prop_support.h"
#include "runtime/heap_limit.h"
#include "vmorse.h"
#include "vstruct.h"

// clang-format off
KVELO_HOLDS(
    "_LM_vs_get", "_LM_vs_get_liste", "_LM_vs_get_liste_pack", "_LM_vs_resize",
    "_LM_vs_resize_liste", "_LM_vs_resize_liste_pack", "_LM_vs_store", "_LM_vs_reload", "vs_free",
    "vs_free_vars", "_LM__vs_copy", "LM_vs_CopyVec", "LM_vs_XtractVec", "LM_vs_v_mltadd",
    "LM_vs_in_prod", "LM_vs_sv_mlt");
KVELO_RUNS(
    "_LM_vs_get", "_LM_vs_get_liste", "_LM_vs_get_liste_pack", "_LM_vs_resize",
    "_LM_vs_resize_liste", "_LM_vs_resize_liste_pack", "_LM_vs_store", "_LM_vs_reload", "vs_free",
    "vs_free_vars", "_LM__vs_copy", "LM_vs_CopyVec", "LM_vs_XtractVec", "LM_vs_v_mltadd",
    "LM_vs_in_prod", "LM_vs_sv_mlt");
KVELO_REFUSES(
    "_LM_vs_resize_liste_pack", "_LM__vs_copy", "LM_vs_CopyVec", "LM_vs_XtractVec", "LM_vs_v_mltadd",
    "LM_vs_in_prod", "LM_vs_sv_mlt");
// clang-format on

namespace {

using Item = std::optional<std::vector<double>>;  // an empty slot, or the item's values

struct Model {
  int type = TYPE_VEC;
  bool packed = false;
  bool stored = false;  // an out-of-core pack whose mapping was released
  int n = 1;            // item length
  std::vector<Item> items;
};

struct Sut {
  VSTRUCT* vs = nullptr;
  ~Sut() { vs_free(vs); }
};

VEC* NewVec(const std::vector<double>& d) {
  int st = 0;
  VEC* x = _LM_v_get("p", 0, static_cast<int>(d.size()), __LINE__, "p", &st);
  RC_ASSERT((x != nullptr));
  for (size_t i = 0; i < d.size(); ++i) x->ve[i] = d[i];
  return x;
}

// The significant entries rule of the sparse forms, applied to a dense vector.
std::vector<double> SparseImage(const std::vector<double>& d) {
  double big = 0.0;
  for (double x : d)
    if (std::isfinite(x)) big = std::max(big, std::fabs(x));
  std::vector<double> out(d.size(), 0.0);
  for (size_t i = 0; i < d.size(); ++i)
    if (!std::isfinite(d[i]) || std::fabs(d[i]) > 1e-16 * big) out[i] = d[i];
  return out;
}

// An item's values as a dense vector of length n.
Item Read(const VSTRUCT* vs, int i, int n) {
  void* it = vs->items[i];
  if (!it) return std::nullopt;
  std::vector<double> d(n, 0.0);
  int st = 0;
  switch (vs->type) {
    case TYPE_VEC: {
      const VEC* v = static_cast<const VEC*>(it);
      d.assign(v->ve, v->ve + std::min<unsigned>(v->dim, n));
      break;
    }
    case TYPE_VECM: {
      VEC* v = LM_vecm2vec(static_cast<VECM*>(it), nullptr, &st);
      d.assign(v->ve, v->ve + std::min<unsigned>(v->dim, n));
      v_free(v);
      break;
    }
    case TYPE_VECMP: {
      const VECMP* p = static_cast<const VECMP*>(it);
      for (int k = 0; k < p->nnz; ++k)
        if (p->idx[k] < n) d[p->idx[k]] = p->val[k];
      break;
    }
    default: {
      VEC* v = LM_vecmw2vec(static_cast<VECMW*>(it), nullptr, &st);
      d.assign(v->ve, v->ve + std::min<unsigned>(v->dim, n));
      v_free(v);
    }
  }
  return d;
}

bool SameItem(const Item& a, const Item& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (size_t k = 0; k < a->size(); ++k) {
    const double x = (*a)[k], y = (*b)[k];
    if (!kvtest::SameBits(x, y) && !(std::isnan(x) && std::isnan(y)) && !(x == 0.0 && y == 0.0)) return false;
  }
  return true;
}

std::vector<Item> ReadAll(const VSTRUCT* vs, int n) {
  std::vector<Item> out;
  for (int i = 0; i < vs->dim; ++i) out.push_back(Read(vs, i, n));
  return out;
}

void Check(const Model& m, const Sut& s) {
  RC_ASSERT(s.vs->dim == static_cast<int>(m.items.size()));
  RC_ASSERT(s.vs->type == m.type);
  if (m.stored) return;  // nothing may be read through a released mapping
  const std::vector<Item> got = ReadAll(s.vs, m.n);
  for (size_t i = 0; i < got.size(); ++i) RC_ASSERT(SameItem(got[i], m.items[i]));
}

// ---- The runner's view of a command: a list built afresh from the model ----------------

// Whether packed lists are out of core in this run (set by the property).
bool& OutOfCore() {
  static bool ooc = false;
  return ooc;
}

// The records of one run of the runner: the list, the vectors handed in, what came back.
struct Run {
  VSTRUCT* vs = nullptr;
  VSTRUCT* made = nullptr;  // a list a call made
  VEC* v = nullptr;
  VEC* got = nullptr;       // a vector a call made
  VEC* got2 = nullptr;
  double d = 0.0;
  int st = 0, st2 = 0, st3 = 0;
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  Run(Run&& o) noexcept { *this = std::move(o); }
  Run& operator=(Run&& o) noexcept {
    std::swap(vs, o.vs), std::swap(made, o.made), std::swap(v, o.v), std::swap(got, o.got);
    std::swap(got2, o.got2), std::swap(d, o.d), std::swap(st, o.st), std::swap(st2, o.st2), std::swap(st3, o.st3);
    return *this;
  }
  ~Run() {
    if (made != vs) vs_free(made);
    vs_free(vs);
    if (got != v) v_free(got);
    if (got2 != v) v_free(got2);
    v_free(v);
  }
};

// A list of the model's kind holding the model's items. Items are copied in: a dense item
// as it is, a sparse item as the image the model holds already.
VSTRUCT* Build(const Model& m) {
  int st = 0;
  VSTRUCT* vs = nullptr;
  const int count = static_cast<int>(m.items.size());
  if (m.packed) {
    if (OutOfCore()) kvelomem_setmode(2);
    vs = _LM_vs_get_liste_pack("p", 0, __LINE__, "p", &st, TYPE_VEC, count, m.n, 0);
    kvelomem_setmode(1);
  } else {
    vs = _LM_vs_get("p", 0, m.type, count, __LINE__, "p", &st);
  }
  for (int k = 0; k < count; ++k)
    if (m.items[k]) {
      int s2 = 0;
      VEC* x = NewVec(*m.items[k]);
      LM_vs_CopyVec(x, vs, k, "p", &s2);
      v_free(x);
    }
  return vs;
}

// An item's values bitwise, with -0 as 0 and every NaN alike (as SameItem compares them).
void PutItems(std::vector<uint64_t>& b, const VSTRUCT* vs, int n) {
  if (vs == nullptr) return b.push_back(~uint64_t{0});
  b.push_back(static_cast<uint64_t>(vs->dim));
  for (const Item& it : ReadAll(vs, n)) {
    b.push_back(it ? 1 : 0);
    if (!it) continue;
    for (double x : *it) {
      uint64_t u;
      const double y = x == 0.0 ? 0.0 : x;
      std::memcpy(&u, &y, 8);
      b.push_back(std::isnan(x) ? uint64_t{0x7ff8000000000000u} : u);
    }
  }
}
void PutVecBits(std::vector<uint64_t>& b, const VEC* x) {
  if (x == nullptr) return b.push_back(~uint64_t{0});
  b.push_back(x->dim);
  for (unsigned i = 0; i < x->dim; ++i) {
    uint64_t u;
    std::memcpy(&u, &x->ve[i], 8);
    b.push_back(std::isnan(x->ve[i]) ? uint64_t{0x7ff8000000000000u} : u);
  }
}

// Runs `call` through the runner on a list built from m: the outcome is its statuses and
// what it made, the snapshot the list's items; failed says when the call refused.
// readable: the list may be read after the call (a stored out-of-core pack may not).
void ThroughRunner(const std::string& name, const Model& m, std::function<void(Run&)> prepare,
                   std::function<void(Run&)> call, std::function<bool(const Run&)> failed, bool readable = true) {
  if (m.stored) return;  // nothing may be read through a released mapping
  kvtest::runner::Step<Run, std::vector<uint64_t>, std::vector<uint64_t>> st;
  st.name = name;
  st.make = [m, prepare] {
    Run r;
    r.vs = Build(m);
    if (prepare) prepare(r);
    return r;
  };
  st.run = call;
  const int n = m.n;
  st.result = [failed, n](const Run& r) {
    std::vector<uint64_t> o{failed(r) ? 1u : 0u};
    if (o[0] != 0) return o;
    PutVecBits(o, r.got);
    PutVecBits(o, r.got2);
    uint64_t u;
    std::memcpy(&u, &r.d, 8);
    o.push_back(std::isnan(r.d) ? 0 : u);
    if (r.made != nullptr && r.made != r.vs) PutItems(o, r.made, n);
    return o;
  };
  st.snapshot = [n, readable](const Run& r) {
    std::vector<uint64_t> b;
    if (readable) PutItems(b, r.vs, n);
    return b;
  };
  st.isFailure = [](const std::vector<uint64_t>& o) { return o[0] != 0; };
  // Later: every item read once more, and the list copied.
  st.follow = [](Run& r) {
    int s = 0;
    VSTRUCT* c = _LM__vs_copy(r.vs, 0, r.vs->dim, nullptr, __LINE__, "p", &s);
    vs_free(c);
  };
  // An out-of-core pack makes, maps and removes a file on every run: a shorter sweep.
  kvtest::runner::SweepLimits lim{24, 40};
  if (m.packed && OutOfCore()) lim = kvtest::runner::SweepLimits{6, 10};
  kvtest::runner::RunWithFaults(st, *kvtest::Choice<long>(0, 8), lim);
}

using Cmd = rc::state::Command<Model, Sut>;

// Values for items of any length the harness draws (to a few hundred): n drawn, then
// repeated, as the item operations move and add values whatever sits where.
std::vector<double> ValuesOf(int n) {
  std::vector<double> v = *rc::gen::container<std::vector<double>>(
      n, rc::gen::weightedOneOf<double>({{4, kvtest::TameDouble()}, {1, kvtest::AnyDouble()}, {2, rc::gen::just(0.0)}}));
  for (size_t k = v.size(); k < 310; ++k) v.push_back(v[(k * 7) % static_cast<size_t>(n)]);
  return v;
}

// An item length: mostly short, now and then past the unrolled loops, rarely a few hundred.
int ItemLength() {
  return *rc::gen::weightedOneOf<int>({{12, kvtest::Choice(1, 9)},
                                       {3, rc::gen::element(16, 17, 33)},
                                       {1, rc::gen::element(100, 255, 300)}});
}

// Item i becomes v. Refusals: i outside the list, a packed item of another length; a stored
// pack may be refused too, or mapped again.
struct CopyVec : Cmd {
  int i = *rc::gen::inRange(-1, 5);
  int extra = *rc::gen::weightedOneOf<int>({{5, rc::gen::just(0)}, {1, rc::gen::just(1)}});
  std::vector<double> v = ValuesOf(12);
  // A longer vector is offered to packed items only, which refuse it; an unpacked item would
  // take its length, which the model does not follow.
  void checkPreconditions(const Model& m) const override { RC_PRE(extra == 0 || m.packed); }
  bool Accepted(const Model& m) const { return i >= 0 && i < static_cast<int>(m.items.size()) && extra == 0; }
  std::vector<double> Values(const Model& m) const {
    std::vector<double> d(v.begin(), v.begin() + m.n + extra);
    return m.type == TYPE_VEC ? d : SparseImage(d);
  }
  void apply(Model& m) const override {
    if (!Accepted(m) || m.stored) return;
    m.items[i] = Values(m);
  }
  void run(const Model& m, Sut& s) const override {
    const std::vector<double> vals(v.begin(), v.begin() + m.n + extra);
    const int at = i;
    ThroughRunner("LM_vs_CopyVec", m, [vals](Run& r) { r.v = NewVec(vals); },
                  [at](Run& r) { LM_vs_CopyVec(r.v, r.vs, at, "p", &r.st); }, [](const Run& r) { return r.st != 0; });
    VEC* x = NewVec(vals);
    int st = 0;
    LM_vs_CopyVec(x, s.vs, i, "p", &st);
    kvtest::Called("LM_vs_CopyVec", st != 0);
    v_free(x);
    if (m.stored) {  // refused, or the pack was mapped again
      if (st == 0) {
        Model after = m;
        after.stored = false;
        after.items[i] = Values(m);
        Check(after, s);
      }
      return;
    }
    RC_ASSERT((st == 0) == Accepted(m));
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override { os << "LM_vs_CopyVec(item " << i << ", length +" << extra << ")"; }
};

// Item i scaled in place: s = 1 changes nothing, s = 0 zeroes.
struct Scale : Cmd {
  int i = *rc::gen::inRange(-1, 5);
  double sc = *rc::gen::weightedOneOf<double>({{1, rc::gen::just(0.0)}, {1, rc::gen::just(1.0)}, {4, kvtest::AnyDouble()}});
  // A sparse item scales its stored entries only: the places it leaves implicit stay 0 where
  // a dense item would give 0 times s (NaN for an infinite s). The model follows the dense
  // arithmetic, so sparse items are scaled by finite factors.
  void checkPreconditions(const Model& m) const override { RC_PRE(m.type == TYPE_VEC || std::isfinite(sc)); }
  bool Accepted(const Model& m) const { return i >= 0 && i < static_cast<int>(m.items.size()) && m.items[i]; }
  void apply(Model& m) const override {
    if (!Accepted(m) || m.stored) return;
    for (double& x : *m.items[i]) x = sc == 0.0 ? 0.0 : sc == 1.0 ? x : x * sc;
  }
  void run(const Model& m, Sut& s) const override {
    const int at = i;
    const double f = sc;
    ThroughRunner("LM_vs_sv_mlt", m, nullptr, [at, f](Run& r) { LM_vs_sv_mlt(f, r.vs, at, "p", &r.st); },
                  [](const Run& r) { return r.st != 0; });
    int st = 0;
    LM_vs_sv_mlt(sc, s.vs, i, "p", &st);
    kvtest::Called("LM_vs_sv_mlt", st != 0);
    if (m.stored) return;
    RC_ASSERT((st == 0) == Accepted(m));
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override { os << "LM_vs_sv_mlt(" << sc << ", item " << i << ")"; }
};

// Reading an item: as a dense vector, its inner product with w, and w + s item.
struct ItemReads : Cmd {
  int i = *rc::gen::inRange(-1, 5);
  std::vector<double> w = ValuesOf(12);
  double sc = *kvtest::TameDouble();
  void run(const Model& m, Sut& s) const override {
    const bool ok = i >= 0 && i < static_cast<int>(m.items.size()) && m.items[i];
    const std::vector<double> wv(w.begin(), w.begin() + m.n);
    const int at = i;
    const double f = sc;
    auto prep = [wv](Run& r) { r.v = NewVec(wv); };
    ThroughRunner("LM_vs_XtractVec", m, nullptr, [at](Run& r) { r.got = LM_vs_XtractVec(r.vs, at, nullptr, "p", &r.st); },
                  [](const Run& r) { return r.got == nullptr || r.st != 0; });
    ThroughRunner("LM_vs_in_prod", m, prep, [at](Run& r) { r.d = LM_vs_in_prod(r.v, r.vs, at, "p", &r.st); },
                  [](const Run& r) { return r.st != 0; });
    ThroughRunner("LM_vs_v_mltadd", m, prep, [at, f](Run& r) { r.got = LM_vs_v_mltadd(r.v, r.vs, at, f, nullptr, "p", &r.st); },
                  [](const Run& r) { return r.got == nullptr || r.st != 0; });
    // The output as the dense input itself: the values a new output gets, or a refusal.
    ThroughRunner("LM_vs_v_mltadd over its input", m, prep,
                  [at, f](Run& r) { r.got2 = LM_vs_v_mltadd(r.v, r.vs, at, f, r.v, "p", &r.st); },
                  [](const Run& r) { return r.got2 == nullptr || r.st != 0; });
    VEC* vw = NewVec(wv);
    int st = 0;
    VEC* x = LM_vs_XtractVec(s.vs, i, nullptr, "p", &st);
    kvtest::Called("LM_vs_XtractVec", x == nullptr);
    int st2 = 0;
    const double ip = LM_vs_in_prod(vw, s.vs, i, "p", &st2);
    kvtest::Called("LM_vs_in_prod", st2 != 0);
    int st3 = 0;
    VEC* out = LM_vs_v_mltadd(vw, s.vs, i, sc, nullptr, "p", &st3);
    kvtest::Called("LM_vs_v_mltadd", out == nullptr);
    if (out != nullptr && !m.stored) {
      VEC* over = NewVec(wv);
      int st4 = 0;
      VEC* r = LM_vs_v_mltadd(over, s.vs, i, sc, over, "p", &st4);
      RC_ASSERT((r == over));
      for (unsigned k = 0; k < out->dim; ++k)
        RC_ASSERT((kvtest::SameBits(over->ve[k], out->ve[k]) || (std::isnan(over->ve[k]) && std::isnan(out->ve[k]))));
      v_free(over);
    }
    if (m.stored) {
      // A stored pack is refused, or mapped again: then the answers are the model's.
      if (x) v_free(x);
      if (out) v_free(out);
      v_free(vw);
      return;
    }
    const bool extractable = m.type != TYPE_VECMP;
    RC_ASSERT((x != nullptr) == (ok && extractable));
    RC_ASSERT((st2 == 0) == ok);
    RC_ASSERT((out != nullptr) == ok);
    if (ok) {
      const std::vector<double>& d = *m.items[i];
      if (x) {
        Item got = std::vector<double>(x->ve, x->ve + x->dim);
        RC_ASSERT(SameItem(got, d));
      }
      // A sparse item leaves its zeros implicit, and an implicit zero meets no NaN or infinity
      // of w; whether a zero is stored is not modelled, so such a meeting is not judged.
      long double ref = 0.0L, scale = 0.0L;
      bool finite = true, unjudged = false;
      for (int k = 0; k < m.n; ++k) {
        if (m.type != TYPE_VEC && d[k] == 0.0) {
          unjudged = unjudged || !std::isfinite(w[k]);
          continue;
        }
        ref += static_cast<long double>(w[k]) * d[k];
        scale += std::fabs(static_cast<long double>(w[k]) * d[k]);
        finite = finite && std::isfinite(w[k]) && std::isfinite(d[k]);
      }
      const double r = static_cast<double>(ref);
      if (!unjudged) {
        if (std::isnan(r)) RC_ASSERT(std::isnan(ip));
        else if (std::isinf(r)) RC_ASSERT((std::isinf(ip) || (!finite && std::isnan(ip))));
        else RC_ASSERT(std::fabs(static_cast<long double>(ip) - ref) <= 1e-15L * (m.n + 1) * scale + 4.9e-324L);
      }
      for (int k = 0; k < m.n; ++k) {
        const long double t = static_cast<long double>(sc) * d[k];
        const long double want = w[k] + t;
        const double got = out->ve[k];
        const double wr = static_cast<double>(want);
        if (std::isnan(wr) || (std::isinf(wr) && !std::isfinite(d[k]))) continue;  // non-finite inputs
        if (std::isinf(wr)) RC_ASSERT(std::isinf(got));
        else RC_ASSERT(std::fabs(static_cast<long double>(got) - want) <= 2.3e-16L * (std::fabs(static_cast<long double>(w[k])) + std::fabs(t)) + 4.9e-324L);
      }
    }
    if (x) v_free(x);
    if (out) v_free(out);
    v_free(vw);
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "XtractVec, in_prod, v_mltadd(item " << i << ", s " << sc << ")"; }
};

// Copies of a range of items are unpacked and independent; a bad range is refused.
struct CopyRange : Cmd {
  int first = *rc::gen::inRange(-1, 5);
  int end = *rc::gen::inRange(-1, 6);
  bool self = *rc::gen::element(false, false, false, true);  // into the list itself
  void run(const Model& m, Sut& s) const override {
    int st = 0;
    const int a = first, b = end;
    const bool into = self;
    ThroughRunner(self ? "_LM__vs_copy into itself" : "_LM__vs_copy", m, nullptr,
                  [a, b, into](Run& r) { r.made = _LM__vs_copy(r.vs, a, b, into ? r.vs : nullptr, __LINE__, "p", &r.st); },
                  [](const Run& r) { return r.made == nullptr || r.st != 0; });
    if (self) {
      // Only the whole list is its own copy; any other range is refused, the list unchanged.
      VSTRUCT* r = _LM__vs_copy(s.vs, first, end, s.vs, __LINE__, "p", &st);
      kvtest::Called("_LM__vs_copy", r == nullptr);
      const bool whole = first == 0 && end == static_cast<int>(m.items.size());
      RC_ASSERT((r == s.vs) == whole);
      if (!whole) RC_ASSERT((r == nullptr && st == -1));
      if (!m.stored) Check(m, s);
      return;
    }
    VSTRUCT* c = _LM__vs_copy(s.vs, first, end, nullptr, __LINE__, "p", &st);
    kvtest::Called("_LM__vs_copy", c == nullptr);
    if (m.stored) {
      vs_free(c);
      return;
    }
    const int dim = static_cast<int>(m.items.size());
    const bool ok = first >= 0 && first <= end && end <= dim;
    RC_ASSERT((c != nullptr) == ok);
    if (c) {
      RC_ASSERT((c->pack == nullptr));
      RC_ASSERT(c->dim == end - first);
      for (int k = first; k < end; ++k) RC_ASSERT(SameItem(Read(c, k - first, m.n), m.items[k]));
      vs_free(c);
    }
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    os << "_LM__vs_copy(" << first << ", " << end << (self ? ", into itself" : "") << ")";
  }
};

// Packed lists: resize keeping the leading values; store and reload of an out-of-core pack.
struct PackOps : Cmd {
  int how = kvtest::Pick("PackOps.how", 0, 3);
  int count = *kvtest::Choice(0, 5);
  int n = ItemLength();
  void apply(Model& m) const override {
    if (!m.packed) return;
    if (how == 0) {
      if (m.stored) return;
      std::vector<Item> items(count, std::vector<double>(n, 0.0));
      for (int k = 0; k < std::min<int>(count, m.items.size()); ++k)
        for (int j = 0; j < std::min(n, m.n); ++j) (*items[k])[j] = (*m.items[k])[j];
      m.items = items;
      m.n = n;
    } else if (how == 1) {
      m.stored = s_ooc;
    } else {
      m.stored = false;
    }
  }
  void run(const Model& m, Sut& s) const override {
    int st = 0;
    const int h = how, c = count, len = n;
    static const char* names[] = {"_LM_vs_resize_liste_pack", "_LM_vs_store", "_LM_vs_reload"};
    if (!(how == 0 && m.packed && m.stored))
      ThroughRunner(names[how], m, nullptr,
                    [h, c, len](Run& r) {
                      if (h == 0) r.made = _LM_vs_resize_liste_pack("p", 0, __LINE__, "p", &r.st, r.vs, c, len, 0);
                      else if (h == 1) _LM_vs_store(r.vs, "p", "p", __LINE__, &r.st);
                      else r.made = _LM_vs_reload(r.vs, "p", __LINE__, "p", &r.st);
                    },
                    [h](const Run& r) { return (h != 1 && r.made == nullptr) || r.st != 0; }, !(h == 1 && s_ooc));
    if (!m.packed) {
      // Unpacked lists: a packed resize is refused; store and reload change nothing.
      const std::vector<Item> before = ReadAll(s.vs, m.n);
      if (how == 0) RC_ASSERT((_LM_vs_resize_liste_pack("p", 0, __LINE__, "p", &st, s.vs, count, n, 0) == nullptr));
      else if (how == 1) _LM_vs_store(s.vs, "p", "p", __LINE__, &st);
      else RC_ASSERT((_LM_vs_reload(s.vs, "p", __LINE__, "p", &st) == s.vs));
      kvtest::Called(names[how], how == 0);
      const std::vector<Item> after = ReadAll(s.vs, m.n);
      for (size_t k = 0; k < before.size(); ++k) RC_ASSERT(SameItem(before[k], after[k]));
      return Check(m, s);
    }
    if (how == 0) {
      if (m.stored) return;  // the resize of a stored pack is not modelled
      RC_ASSERT((_LM_vs_resize_liste_pack("p", 0, __LINE__, "p", &st, s.vs, count, n, 0) == s.vs));
      kvtest::Called(names[0], false);
    } else if (how == 1) {
      _LM_vs_store(s.vs, "p", "p", __LINE__, &st);
      kvtest::Called(names[1], st != 0);
      RC_ASSERT(st == 0);
    } else {
      RC_ASSERT((_LM_vs_reload(s.vs, "p", __LINE__, "p", &st) == s.vs));
      kvtest::Called(names[2], false);
    }
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"_LM_vs_resize_liste_pack", "_LM_vs_store", "_LM_vs_reload"};
    os << names[how] << "(" << count << ", " << n << ")";
  }
  static bool s_ooc;
};
bool PackOps::s_ooc = false;

// Unpacked lists: the count changes, items beyond a lower count kept until the slots reopen.
struct ResizeUnpacked : Cmd {
  int count = *kvtest::Choice(0, 6);
  void apply(Model& m) const override {
    if (m.packed) return;
    m.items.resize(count);
  }
  void run(const Model& m, Sut& s) const override {
    if (m.packed) return Check(m, s);
    int st = 0;
    const int c = count, type = m.type;
    ThroughRunner("_LM_vs_resize", m, nullptr,
                  [c, type](Run& r) { r.made = _LM_vs_resize("p", 0, r.vs, type, c, __LINE__, "p", &r.st); },
                  [](const Run& r) { return r.made == nullptr || r.st != 0; });
    VSTRUCT* r = _LM_vs_resize("p", 0, s.vs, m.type, count, __LINE__, "p", &st);
    kvtest::Called("_LM_vs_resize", r == nullptr);
    RC_ASSERT((r == s.vs));
    // Slots that reopen show the items they kept.
    Model after = m;
    after.items.resize(count);
    for (int k = static_cast<int>(m.items.size()); k < count; ++k) after.items[k] = Read(s.vs, k, m.n);
    Check(after, s);
  }
  void show(std::ostream& os) const override { os << "_LM_vs_resize(" << count << ")"; }
};

}  // namespace

RC_GTEST_PROP(VstructProps, EveryItemOperationKeepsTheItems, ()) {
  kvtest::runner::QuietReports();
  kvtest::PrivateTmpDir dir;
  const int kind = kvtest::Pick("Init.kind", 0, 6);  // 0-3 unpacked types, 4 packed in memory, 5 out of core
  Model m;
  static const int types[] = {TYPE_VEC, TYPE_VECM, TYPE_VECMP, TYPE_VECMW};
  m.type = kind < 4 ? types[kind] : TYPE_VEC;
  m.packed = kind >= 4;
  m.n = ItemLength();
  const int count = *kvtest::Choice(0, 5);
  PackOps::s_ooc = kind == 5;
  OutOfCore() = kind == 5;
  int st = 0;
  {
    Sut s;
    if (m.packed) {
      if (kind == 5) kvelomem_setmode(2);
      s.vs = _LM_vs_get_liste_pack("p", 0, __LINE__, "p", &st, TYPE_VEC, count, m.n, 0);
      kvelomem_setmode(1);
      m.items.assign(count, std::vector<double>(m.n, 0.0));
    } else if (m.type == TYPE_VECMW || *rc::gen::arbitrary<bool>()) {  // no list of windowed items is made whole
      s.vs = _LM_vs_get("p", 0, m.type, count, __LINE__, "p", &st);
      m.items.assign(count, std::nullopt);
    } else {
      s.vs = _LM_vs_get_liste("p", 0, __LINE__, "p", &st, m.type, count, m.n, m.n);
      m.items.assign(count, std::vector<double>(m.n, 0.0));
    }
    RC_ASSERT((s.vs != nullptr));
    RC_ASSERT(st == 0);
    kvtest::Called(m.packed ? "_LM_vs_get_liste_pack" : m.items.empty() || !m.items[0] ? "_LM_vs_get" : "_LM_vs_get_liste", false);
    // The list as made, through the runner: a refusal leaves nothing behind.
    {
      kvtest::runner::Step<Run, int, std::vector<uint64_t>> mk;
      mk.name = "list getters";
      mk.make = [] { return Run(); };
      const int type = m.type, n = m.n;
      const bool packed = m.packed, ooc = kind == 5, whole = !m.items.empty() && m.items[0].has_value();
      mk.run = [=](Run& r) {
        if (packed) {
          if (ooc) kvelomem_setmode(2);
          r.made = _LM_vs_get_liste_pack("p", 0, __LINE__, "p", &r.st, TYPE_VEC, count, n, 0);
          kvelomem_setmode(1);
        } else if (whole) {
          r.made = _LM_vs_get_liste("p", 0, __LINE__, "p", &r.st, type, count, n, n);
        } else {
          r.made = _LM_vs_get("p", 0, type, count, __LINE__, "p", &r.st);
        }
      };
      mk.result = [n](const Run& r) { return r.made == nullptr ? -1 : static_cast<int>(ReadAll(r.made, n).size()); };
      mk.snapshot = [](const Run&) { return std::vector<uint64_t>(); };
      mk.isFailure = [](int o) { return o < 0; };
      kvtest::runner::RunWithFaults(mk, *kvtest::Choice<long>(0, 8));
    }
    Check(m, s);
    rc::state::check(m, s, kvtest::CountedCommands<CopyVec, Scale, ItemReads, CopyRange, PackOps, ResizeUnpacked>());
  }
  // Every data file of an out-of-core pack goes with its list.
  RC_ASSERT(dir.Files().empty());
  // vs_free_vars frees each list it is given and clears the variables.
  VSTRUCT* a = _LM_vs_get("p", 0, TYPE_VEC, 1, __LINE__, "p", &st);
  VSTRUCT* b = _LM_vs_get_liste("p", 0, __LINE__, "p", &st, TYPE_VEC, 2, 3, 0);
  RC_ASSERT(vs_free_vars(&a, &b, static_cast<VSTRUCT**>(nullptr)) == 2);
  kvtest::Called("vs_free_vars", false);
  kvtest::Called("vs_free", false);
  RC_ASSERT((a == nullptr && b == nullptr));
}

// Unpacked lists of vectors resized by their items' own resizers keep the leading values.
RC_GTEST_PROP(VstructProps, UnpackedListResizeKeepsLeadingValues, ()) {
  kvtest::runner::QuietReports();
  const int count = *kvtest::Choice(1, 4);
  const int n = ItemLength();
  const int n2 = ItemLength();
  int st = 0;
  VSTRUCT* vs = _LM_vs_get_liste("p", 0, __LINE__, "p", &st, TYPE_VEC, count, n, 0);
  RC_ASSERT((vs != nullptr));
  for (int k = 0; k < count; ++k)
    for (int j = 0; j < n; ++j) static_cast<VEC*>(vs->items[k])->ve[j] = 10 * k + j + 1;
  // Through the runner first, on a list of the same values made afresh.
  {
    kvtest::runner::Step<Run, int, std::vector<uint64_t>> rs;
    rs.name = "_LM_vs_resize_liste";
    rs.make = [count, n] {
      Run r;
      int q = 0;
      r.vs = _LM_vs_get_liste("p", 0, __LINE__, "p", &q, TYPE_VEC, count, n, 0);
      for (int k = 0; k < count; ++k)
        for (int j = 0; j < n; ++j) static_cast<VEC*>(r.vs->items[k])->ve[j] = 10 * k + j + 1;
      return r;
    };
    rs.run = [count, n2](Run& r) { r.made = _LM_vs_resize_liste("p", 0, __LINE__, "p", &r.st, r.vs, TYPE_VEC, count + 1, n2, 0); };
    rs.result = [](const Run& r) { return r.made == nullptr || r.st != 0 ? -1 : r.made->dim; };
    rs.snapshot = [n2](const Run& r) {
      std::vector<uint64_t> b;
      PutItems(b, r.vs, n2);
      return b;
    };
    rs.isFailure = [](int o) { return o < 0; };
    kvtest::runner::RunWithFaults(rs, *kvtest::Choice<long>(0, 8));
  }
  RC_ASSERT((_LM_vs_resize_liste("p", 0, __LINE__, "p", &st, vs, TYPE_VEC, count + 1, n2, 0) == vs));
  kvtest::Called("_LM_vs_resize_liste", false);
  for (int k = 0; k < count + 1; ++k) {
    const VEC* v = static_cast<const VEC*>(vs->items[k]);
    RC_ASSERT(static_cast<int>(v->dim) == n2);
    for (int j = 0; j < n2; ++j) RC_ASSERT(v->ve[j] == (k < count && j < n ? 10 * k + j + 1 : 0.0));
  }
  vs_free(vs);
}
