// cm_vstruct_cmds.h: structured lists of vectors (dense, tree, packed and windowed items;
// packed lists in memory or out of core) as commands of the shared runner: each call runs on
// a list built afresh from a model of the items, as drawn and with every allocation failing
// in turn. Shared by the property harness and the command fuzz target (RunSequence).
#ifndef KVELO_TEST_CM_VSTRUCT_CMDS_H
#define KVELO_TEST_CM_VSTRUCT_CMDS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "draw_source.h"
#include "kvelomem_ooc.h"
#include "matrix.h"
#include "meminfo.h"
#include "prop_runner.h"
#include "vmorse.h"
#include "vstruct.h"

namespace cmvs {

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
  KV_RUNNER_CHECK(x != nullptr, "a vector of the harness could not be made");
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
    if (std::memcmp(&x, &y, sizeof x) != 0 && !(std::isnan(x) && std::isnan(y)) && !(x == 0.0 && y == 0.0)) return false;
  }
  return true;
}

std::vector<Item> ReadAll(const VSTRUCT* vs, int n) {
  std::vector<Item> out;
  for (int i = 0; i < vs->dim; ++i) out.push_back(Read(vs, i, n));
  return out;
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
                   std::function<void(Run&)> call, std::function<bool(const Run&)> failed, long twinK,
                   bool readable = true) {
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
  kvtest::runner::RunWithFaults(st, twinK, lim);
}


// ---- The commands, as the runner runs them: each call on a list built afresh from the model.
// The property and the fuzz target call these with the parameters they drew.

// Item i becomes vals (a longer vals is offered to packed items only).
inline void RunCopyVec(const Model& m, int at, const std::vector<double>& vals, long twinK) {
  ThroughRunner("LM_vs_CopyVec", m, [vals](Run& r) { r.v = NewVec(vals); },
                [at](Run& r) { LM_vs_CopyVec(r.v, r.vs, at, "p", &r.st); }, [](const Run& r) { return r.st != 0; }, twinK);
}
// Item i scaled in place.
inline void RunScale(const Model& m, int at, double f, long twinK) {
  ThroughRunner("LM_vs_sv_mlt", m, nullptr, [at, f](Run& r) { LM_vs_sv_mlt(f, r.vs, at, "p", &r.st); },
                [](const Run& r) { return r.st != 0; }, twinK);
}
// Item i read: as a dense vector, its inner product with w, w + f item (into a new vector and
// over w itself).
inline void RunItemReads(const Model& m, int at, const std::vector<double>& wv, double f, long twinK) {
  auto prep = [wv](Run& r) { r.v = NewVec(wv); };
  ThroughRunner("LM_vs_XtractVec", m, nullptr, [at](Run& r) { r.got = LM_vs_XtractVec(r.vs, at, nullptr, "p", &r.st); },
                [](const Run& r) { return r.got == nullptr || r.st != 0; }, twinK);
  ThroughRunner("LM_vs_in_prod", m, prep, [at](Run& r) { r.d = LM_vs_in_prod(r.v, r.vs, at, "p", &r.st); },
                [](const Run& r) { return r.st != 0; }, twinK);
  ThroughRunner("LM_vs_v_mltadd", m, prep, [at, f](Run& r) { r.got = LM_vs_v_mltadd(r.v, r.vs, at, f, nullptr, "p", &r.st); },
                [](const Run& r) { return r.got == nullptr || r.st != 0; }, twinK);
  // The output as the dense input itself: the values a new output gets, or a refusal.
  ThroughRunner("LM_vs_v_mltadd over its input", m, prep,
                [at, f](Run& r) { r.got2 = LM_vs_v_mltadd(r.v, r.vs, at, f, r.v, "p", &r.st); },
                [](const Run& r) { return r.got2 == nullptr || r.st != 0; }, twinK);
}
// Items first .. end-1 copied, into a new list or the list itself.
inline void RunCopyRange(const Model& m, int a, int b, bool into, long twinK) {
  ThroughRunner(into ? "_LM__vs_copy into itself" : "_LM__vs_copy", m, nullptr,
                [a, b, into](Run& r) { r.made = _LM__vs_copy(r.vs, a, b, into ? r.vs : nullptr, __LINE__, "p", &r.st); },
                [](const Run& r) { return r.made == nullptr || r.st != 0; }, twinK);
}
// The packed forms: 0 resize to count items of len, 1 store, 2 reload.
inline const char* PackOpName(int how) {
  static const char* const names[] = {"_LM_vs_resize_liste_pack", "_LM_vs_store", "_LM_vs_reload"};
  return names[how];
}
inline void RunPackOp(const Model& m, int h, int c, int len, long twinK) {
  if (h == 0 && m.packed && m.stored) return;  // the resize of a stored pack is not modelled
  ThroughRunner(PackOpName(h), m, nullptr,
                [h, c, len](Run& r) {
                  if (h == 0) r.made = _LM_vs_resize_liste_pack("p", 0, __LINE__, "p", &r.st, r.vs, c, len, 0);
                  else if (h == 1) _LM_vs_store(r.vs, "p", "p", __LINE__, &r.st);
                  else r.made = _LM_vs_reload(r.vs, "p", __LINE__, "p", &r.st);
                },
                [h](const Run& r) { return (h != 1 && r.made == nullptr) || r.st != 0; }, twinK,
                !(h == 1 && m.packed && OutOfCore()));
}
// An unpacked list resized to count items.
inline void RunResize(const Model& m, int c, long twinK) {
  if (m.packed) return;
  const int type = m.type;
  ThroughRunner("_LM_vs_resize", m, nullptr,
                [c, type](Run& r) { r.made = _LM_vs_resize("p", 0, r.vs, type, c, __LINE__, "p", &r.st); },
                [](const Run& r) { return r.made == nullptr || r.st != 0; }, twinK);
}

// The list as made by its getters, through the runner: a refusal leaves nothing behind.
inline void RunGetters(int type, int count, int n, bool packed, bool ooc, bool whole, long twinK) {
  kvtest::runner::Step<Run, int, std::vector<uint64_t>> mk;
  mk.name = "list getters";
  mk.make = [] { return Run(); };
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
  kvtest::runner::RunWithFaults(mk, twinK);
}

// ---- A sequence drawn from a source (the fuzz target's bytes): the list's kind, item length
// and count, then commands, each run through the runner on the list as the sequence left it,
// then applied to the list itself; the model is read back from the list after each.

// Values for items of any length drawn (to a few hundred): a few drawn, then repeated.
template <class Src>
std::vector<double> ValuesFrom(Src& src, int n) {
  std::vector<double> v;
  const int drawn = std::max(1, std::min(n, 12));
  for (int k = 0; k < drawn; ++k) {
    const size_t c = src.Index(7);
    v.push_back(c < 4 ? kvtest::TameDoubleFrom(src) : c < 5 ? kvtest::AnyDoubleFrom(src) : 0.0);
  }
  for (size_t k = v.size(); k < 310; ++k) v.push_back(v[(k * 7) % static_cast<size_t>(drawn)]);
  return v;
}
template <class Src>
int ItemLengthFrom(Src& src) {
  static const std::vector<int> lengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 16, 17, 33, 100, 255, 300};
  return src.Pick(lengths);
}

template <class Src>
void RunSequence(Src& src, int commands) {
  const int kind = static_cast<int>(src.Index(6));  // 0-3 unpacked types, 4 packed in memory, 5 out of core
  static const int types[] = {TYPE_VEC, TYPE_VECM, TYPE_VECMP, TYPE_VECMW};
  Model m;
  m.type = kind < 4 ? types[kind] : TYPE_VEC;
  m.packed = kind >= 4;
  m.n = ItemLengthFrom(src);
  const int count = static_cast<int>(src.Index(5));
  OutOfCore() = kind == 5;
  const bool whole = !m.packed && m.type != TYPE_VECMW && src.Flip();
  int st = 0;
  VSTRUCT* vs = nullptr;
  if (m.packed) {
    if (kind == 5) kvelomem_setmode(2);
    vs = _LM_vs_get_liste_pack("p", 0, __LINE__, "p", &st, TYPE_VEC, count, m.n, 0);
    kvelomem_setmode(1);
  } else if (whole) {
    vs = _LM_vs_get_liste("p", 0, __LINE__, "p", &st, m.type, count, m.n, m.n);
  } else {
    vs = _LM_vs_get("p", 0, m.type, count, __LINE__, "p", &st);
  }
  KV_RUNNER_CHECK(vs != nullptr, "the list could not be made");
  RunGetters(m.type, count, m.n, m.packed, kind == 5, whole, static_cast<long>(src.Index(8)));
  m.items = ReadAll(vs, m.n);
  for (int c = 0; c < commands && src.More(); ++c) {
    const long twinK = static_cast<long>(src.Index(8));
    const int what = static_cast<int>(src.Index(6));
    const int at = src.Int(-1, 4);
    st = 0;
    switch (what) {
      case 0: {
        const int extra = m.packed && src.Index(6) == 0 ? 1 : 0;
        std::vector<double> v = ValuesFrom(src, m.n + extra);
        v.resize(static_cast<size_t>(m.n + extra));
        RunCopyVec(m, at, v, twinK);
        VEC* x = NewVec(v);
        LM_vs_CopyVec(x, vs, at, "p", &st);
        v_free(x);
        break;
      }
      case 1: {
        const size_t c2 = src.Index(3);
        double f = c2 == 0 ? 0.0 : c2 == 1 ? 1.0 : kvtest::AnyDoubleFrom(src);
        if (m.type != TYPE_VEC && !std::isfinite(f)) f = 2.0;  // sparse items: finite factors
        RunScale(m, at, f, twinK);
        LM_vs_sv_mlt(f, vs, at, "p", &st);
        break;
      }
      case 2: {
        std::vector<double> w = ValuesFrom(src, m.n);
        w.resize(static_cast<size_t>(m.n));
        RunItemReads(m, at, w, kvtest::TameDoubleFrom(src), twinK);
        break;
      }
      case 3: {
        const int a = src.Int(-1, 4), b = src.Int(-1, 5);
        const bool into = src.Index(4) == 0;
        RunCopyRange(m, a, b, into, twinK);
        VSTRUCT* r = _LM__vs_copy(vs, a, b, into ? vs : nullptr, __LINE__, "p", &st);
        if (r != nullptr && r != vs) vs_free(r);
        break;
      }
      case 4: {
        const int how = static_cast<int>(src.Index(3));
        const int c3 = static_cast<int>(src.Index(5));
        const int len = ItemLengthFrom(src);
        RunPackOp(m, how, c3, len, twinK);
        if (how == 0 && m.packed && m.stored) break;
        if (how == 0) {
          if (_LM_vs_resize_liste_pack("p", 0, __LINE__, "p", &st, vs, c3, len, 0) != nullptr) m.n = len;
        } else if (how == 1) {
          _LM_vs_store(vs, "p", "p", __LINE__, &st);
          if (m.packed && OutOfCore()) m.stored = true;
        } else {
          _LM_vs_reload(vs, "p", __LINE__, "p", &st);
          m.stored = false;
        }
        break;
      }
      default: {
        const int c4 = static_cast<int>(src.Index(6));
        RunResize(m, c4, twinK);
        if (!m.packed) _LM_vs_resize("p", 0, vs, m.type, c4, __LINE__, "p", &st);
        break;
      }
    }
    if (!m.stored) m.items = ReadAll(vs, m.n);
    else m.items.resize(static_cast<size_t>(vs->dim));
  }
  vs_free(vs);
}

}  // namespace cmvs

#endif
