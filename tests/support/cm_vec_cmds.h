// cm_vec_cmds.h: the C matrix library's vector operations (real, complex, integer and long
// vectors, bit vectors) as commands of the shared runner: each operation with its operand
// kinds and the aliasing patterns it allows or refuses, drawn once against a choice source
// (RapidCheck in the property harnesses, libFuzzer's bytes in the fuzz target), and the check
// of one drawn operation: every pattern against the unaliased call, then every allocation
// failing in turn under one pattern.
#ifndef KVELO_TEST_CM_VEC_CMDS_H
#define KVELO_TEST_CM_VEC_CMDS_H

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bvec.h"
#include "cm_state.h"
#include "draw_source.h"
#include "matrix.h"
#include "meminfo.h"
#include "prop_runner.h"
#include "zmatrix.h"

namespace cmvec {

// The record kinds an operand may be.
enum class RK { Vec, ZVec, IVec, LVec, BVec, Perm };

// The families, one per harness.
enum Family { kReal, kComplex, kInteger, kBits, kFamilies };

// A record as drawn: entries (two doubles per complex entry, ints for integer records and
// permutations, the active elements of a bit vector), its dim, the bit vector's storage kind,
// and the spare capacity beyond dim (holding a sentinel a write beyond dim would change).
struct RecDraw {
  std::vector<double> d;
  std::vector<int> e;
  int n = 0;
  int kind = 2;
  int spare = 0;
};

constexpr double kSentinel = -7.25e-111;
constexpr int kIntSentinel = -99;

inline uint64_t Bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return std::isnan(x) ? uint64_t{0x7ff8000000000000u} : u;
}

inline void* MakeRec(RK k, const RecDraw& r) {
  int st = 0;
  const int cap = r.n + r.spare;
  switch (k) {
    case RK::Vec: {
      VEC* v = _LM_v_get("p", 0, cap, __LINE__, "p", &st);
      for (unsigned i = 0; i < v->max_dim; ++i) v->ve[i] = kSentinel;
      for (int i = 0; i < r.n; ++i) v->ve[i] = r.d[i];
      v->dim = r.n;
      return v;
    }
    case RK::ZVec: {
      ZVEC* v = _LM_zv_get("p", 0, cap, __LINE__, "p", &st);
      for (unsigned i = 0; i < v->max_dim; ++i) v->ve[i] = zmake(kSentinel, -kSentinel);
      for (int i = 0; i < r.n; ++i) v->ve[i] = zmake(r.d[2 * i], r.d[2 * i + 1]);
      v->dim = r.n;
      return v;
    }
    case RK::IVec: {
      IVEC* v = _LM_iv_get("p", 0, cap, __LINE__, "p", &st);
      for (unsigned i = 0; i < v->max_dim; ++i) v->ive[i] = kIntSentinel;
      for (int i = 0; i < r.n; ++i) v->ive[i] = r.e[i];
      v->dim = r.n;
      return v;
    }
    case RK::LVec: {
      LVEC* v = _LM_lv_get("p", 0, cap, __LINE__, "p", &st);
      for (unsigned i = 0; i < v->max_dim; ++i) v->lve[i] = kIntSentinel;
      for (int i = 0; i < r.n; ++i) v->lve[i] = r.e[i];
      v->dim = r.n;
      return v;
    }
    case RK::Perm: {
      PERM* p = _LM_px_get("p", 0, r.n, __LINE__, "p", &st);
      for (int i = 0; i < r.n; ++i) p->pe[i] = static_cast<unsigned>(r.e[i]);
      return p;
    }
    case RK::BVec: {
      BVEC* bv = nullptr;
      switch (r.kind) {
        case 1: bv = _LM_bv_get_bloc("p", 0, r.n, 1 + r.spare, __LINE__, "p", &st); break;
        case 2: bv = _LM_bv_get_codage("p", 0, r.n, __LINE__, "p", &st); break;
        case 3: bv = _LM_bv_get_ivec("p", 0, r.n, 1 + r.spare, __LINE__, "p", &st); break;
        case 4: bv = _LM_bv_get_direct("p", 0, r.n, __LINE__, "p", &st); break;
        default: bv = _LM_bv_get_tout("p", 0, r.n, __LINE__, "p", &st); break;
      }
      for (int e : r.e) _LM_bv_insere(bv, e, &st);
      return bv;
    }
  }
  return nullptr;
}

inline void FreeRec(RK k, void* p) {
  switch (k) {
    case RK::Vec: v_free(static_cast<VEC*>(p)); break;
    case RK::ZVec: zv_free(static_cast<ZVEC*>(p)); break;
    case RK::IVec: iv_free(static_cast<IVEC*>(p)); break;
    case RK::LVec: lv_free(static_cast<LVEC*>(p)); break;
    case RK::Perm: px_free(static_cast<PERM*>(p)); break;
    case RK::BVec: _LM_bv_free(static_cast<BVEC*>(p)); break;
  }
}

inline void AppendIvec(std::vector<uint64_t>& to, const IVEC* v, int count) {
  if (v == nullptr) {
    to.push_back(~uint64_t{0});
    return;
  }
  for (int i = 0; i < count && i < static_cast<int>(v->dim); ++i) to.push_back(static_cast<uint32_t>(v->ive[i]));
}

// A record's contents bit for bit (every NaN alike). With `upTo` >= 0 (a snapshot) the places
// beyond dim up to upTo are taken too, where a sentinel stands that nothing may write; a bit
// vector's snapshot takes its capacity and the whole of its lists.
inline void Append(std::vector<uint64_t>& to, RK k, const void* rec, long upTo = -1,
                   bool draws = false) {
  auto Bits = [draws](double x) { return draws ? uint64_t{x >= 0.0 && x < 1.0} : cmvec::Bits(x); };
  if (rec == nullptr) {
    to.push_back(~uint64_t{0});
    return;
  }
  auto span = [&](unsigned dim, unsigned maxDim) {
    to.push_back(dim);
    const long reach = upTo < 0 ? static_cast<long>(dim) : std::min<long>(upTo, maxDim);
    return static_cast<unsigned>(std::max<long>(reach, dim));
  };
  switch (k) {
    case RK::Vec: {
      const VEC* v = static_cast<const VEC*>(rec);
      const unsigned n = span(v->dim, v->max_dim);
      for (unsigned i = 0; i < n; ++i) to.push_back(Bits(v->ve[i]));
      break;
    }
    case RK::ZVec: {
      const ZVEC* v = static_cast<const ZVEC*>(rec);
      const unsigned n = span(v->dim, v->max_dim);
      for (unsigned i = 0; i < n; ++i) {
        to.push_back(Bits(v->ve[i].re));
        to.push_back(Bits(v->ve[i].im));
      }
      break;
    }
    case RK::IVec: {
      const IVEC* v = static_cast<const IVEC*>(rec);
      const unsigned n = span(v->dim, v->max_dim);
      for (unsigned i = 0; i < n; ++i) to.push_back(static_cast<uint32_t>(v->ive[i]));
      break;
    }
    case RK::LVec: {
      const LVEC* v = static_cast<const LVEC*>(rec);
      const unsigned n = span(v->dim, v->max_dim);
      for (unsigned i = 0; i < n; ++i) to.push_back(static_cast<uint64_t>(v->lve[i]));
      break;
    }
    case RK::Perm: {
      const PERM* p = static_cast<const PERM*>(rec);
      to.push_back(p->size);
      for (unsigned i = 0; i < p->size; ++i) to.push_back(p->pe[i]);
      break;
    }
    case RK::BVec: {
      const BVEC* b = static_cast<const BVEC*>(rec);
      to.push_back(static_cast<uint32_t>(b->type_stockage));
      to.push_back(static_cast<uint32_t>(b->nb_ddl));
      to.push_back(static_cast<uint32_t>(b->nb_blocs));
      to.push_back(static_cast<uint32_t>(b->iter_num));
      to.push_back(static_cast<uint32_t>(b->iter_pos));
      if (upTo >= 0) {
        // The snapshot: the capacity and every stored place of the lists.
        to.push_back(static_cast<uint32_t>(b->max_blocs));
        for (const IVEC* l : {b->deb_blocs, b->fin_blocs, b->code}) {
          to.push_back(l ? l->dim : ~uint64_t{0});
          AppendIvec(to, l, l ? static_cast<int>(l->dim) : 0);
        }
        break;
      }
      // The result: the places in use of the kind's lists.
      switch (b->type_stockage) {
        case 1:
          AppendIvec(to, b->deb_blocs, b->nb_blocs);
          AppendIvec(to, b->fin_blocs, b->nb_blocs);
          break;
        case 2:
        case 3: AppendIvec(to, b->code, b->nb_blocs); break;
        case 4: AppendIvec(to, b->code, b->nb_ddl); break;
        default: break;
      }
      break;
    }
  }
}

// The capacity a record was made with (what a snapshot takes beyond dim).
inline long Capacity(RK k, const void* rec) {
  switch (k) {
    case RK::Vec: return static_cast<const VEC*>(rec)->max_dim;
    case RK::ZVec: return static_cast<const ZVEC*>(rec)->max_dim;
    case RK::IVec: return static_cast<const IVEC*>(rec)->max_dim;
    case RK::LVec: return static_cast<const LVEC*>(rec)->max_dim;
    default: return 0;
  }
}

// What one call is handed and what it gives: up to three inputs, the output, the scalars and
// integers it takes, and its returned record, scalar results and status. Fixed storage, so
// that the call allocates nothing of the test's own.
struct Call {
  void* in[3] = {nullptr, nullptr, nullptr};
  void* out = nullptr;
  double s = 0.0;
  ::complex z = {0.0, 0.0};
  int a = 0, b = 0, c = 0;
  int st = 0;
  int ret = 0;
  void* rec = nullptr;
  double sc[2] = {0.0, 0.0};
  int si[2] = {0, 0};
  bool failed = false;
};

// How an operation gives its result.
enum class Gives {
  Record,   // the returned record (failed when NULL or with a status)
  Scalar,   // sc/si (failed with a status)
  InPlace,  // input 0 as it stands after the call (failed as the call says)
};

struct OpDef {
  const char* label;  // the operation as a counterexample names it
  const char* held;   // the exported name whose runs it counts
  std::vector<RK> in;
  bool hasOut;  // takes an output record (of kind res)
  RK res;       // the kind of the result record
  Gives gives;
  void (*call)(Call&);
  int nullOk = 0;  // the inputs (bit i: input i) whose NULL is a documented use: a resize of
                   // NULL makes a record, a NULL scale or order is none
  bool random = false;  // fills from the library's stream, whose position a reseed keeps:
                        // its values are held as draws of [0, 1), not bit for bit
  bool keepsOut = false;  // out's own values outside what is written stay (a copy from i0, a
                          // move): its unaliased twin is a separate out holding the same values
  bool emptyOut = false;  // a supplied output must hold nothing (its contract): no output that
                          // is an input, a fresh output drawn empty
};

#define KV_IN(T, i) static_cast<T*>(c.in[i])
#define KV_OUT(T) static_cast<T*>(c.out)
#define KV_REC(expr)                          \
  [](Call& c) {                               \
    c.rec = (expr);                           \
    c.failed = c.rec == nullptr || c.st != 0; \
  }
#define KV_SCALAR(body)       \
  [](Call& c) {               \
    body;                     \
    c.failed = c.st != 0;     \
  }

inline double Negate(double v) { return -v; }
inline double Twice(void* p, double v) { return v * *static_cast<double*>(p); }
inline ::complex ZSwap(::complex z) { return zmake(z.im, -z.re); }
inline ::complex ZTwice(void* p, ::complex z) {
  const double k = *static_cast<double*>(p);
  return zmake(k * z.re, k * z.im);
}
inline double* Two() {
  static double two = 2.0;
  return &two;
}

inline const std::vector<OpDef>& RealOps() {
  static const std::vector<OpDef> ops = {
      {"sv_mlt", "_LM_sv_mlt", {RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM_sv_mlt(c.s, KV_IN(VEC, 0), KV_OUT(VEC), __LINE__, "p", &c.st))},
      {"v_add", "_LM_v_add", {RK::Vec, RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM_v_add(KV_IN(VEC, 0), KV_IN(VEC, 1), KV_OUT(VEC), __LINE__, "p", &c.st))},
      {"v_sub", "_LM_v_sub", {RK::Vec, RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM_v_sub(KV_IN(VEC, 0), KV_IN(VEC, 1), KV_OUT(VEC), __LINE__, "p", &c.st))},
      {"v_mltadd", "_LM_v_mltadd", {RK::Vec, RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM_v_mltadd(KV_IN(VEC, 0), KV_IN(VEC, 1), c.s, KV_OUT(VEC), __LINE__, "p", &c.st))},
      {"v_map", "_LM_v_map", {RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM_v_map(Negate, KV_IN(VEC, 0), KV_OUT(VEC), __LINE__, "p", &c.st))},
      {"_v_map", "_LM__v_map", {RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM__v_map(Twice, Two(), KV_IN(VEC, 0), KV_OUT(VEC), __LINE__, "p", &c.st))},
      {"v_lincomb", "_LM_v_lincomb", {RK::Vec, RK::Vec}, true, RK::Vec, Gives::Record,
       [](Call& c) {
         VEC* v[2] = {KV_IN(VEC, 0), KV_IN(VEC, 1)};
         double a[2] = {c.z.re, c.s};
         c.rec = _LM_v_lincomb(2, v, a, KV_OUT(VEC), __LINE__, "p", &c.st);
         c.failed = c.rec == nullptr || c.st != 0;
       }},
      {"v_star", "_LM_v_star", {RK::Vec, RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM_v_star(KV_IN(VEC, 0), KV_IN(VEC, 1), KV_OUT(VEC), __LINE__, "p", &c.st))},
      {"v_slash", "_LM_v_slash", {RK::Vec, RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM_v_slash(KV_IN(VEC, 0), KV_IN(VEC, 1), KV_OUT(VEC), __LINE__, "p", &c.st))},
      {"_v_copy", "_LM__v_copy", {RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM__v_copy(KV_IN(VEC, 0), KV_OUT(VEC), static_cast<unsigned>(c.a), __LINE__, "p", &c.st)), 0, false, true},
      {"v_move", "_LM_v_move", {RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM_v_move(KV_IN(VEC, 0), c.a, c.b, KV_OUT(VEC), c.c, __LINE__, "p", &c.st)), 0, false, true},
      {"sub_vec", "_LM_sub_vec", {RK::Vec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM_sub_vec(KV_IN(VEC, 0), c.a, c.b, KV_OUT(VEC), __LINE__, "p", &c.st))},
      {"v_sort", "_LM_v_sort", {RK::Vec}, false, RK::Vec, Gives::Record,
       KV_REC(_LM_v_sort(KV_IN(VEC, 0), nullptr, __LINE__, "p", &c.st))},
      {"v_sort with order", "_LM_v_sort", {RK::Vec, RK::Perm}, false, RK::Vec, Gives::Record,
       KV_REC(_LM_v_sort(KV_IN(VEC, 0), KV_IN(PERM, 1), __LINE__, "p", &c.st)), 2},
      {"v_zero", "_LM_v_zero", {RK::Vec}, false, RK::Vec, Gives::Record,
       KV_REC(_LM_v_zero(KV_IN(VEC, 0), __LINE__, "p", &c.st))},
      {"v_ones", "_LM_v_ones", {RK::Vec}, false, RK::Vec, Gives::Record,
       KV_REC(_LM_v_ones(KV_IN(VEC, 0), __LINE__, "p", &c.st))},
      {"v_rand", "_LM_v_rand", {RK::Vec}, false, RK::Vec, Gives::Record,
       [](Call& c) {
         smrand(c.a);  // the stream from a seed of its own, so that every run draws the same
         c.rec = _LM_v_rand(KV_IN(VEC, 0), __LINE__, "p", &c.st);
         c.failed = c.rec == nullptr || c.st != 0;
       }, 0, true},
      {"v_resize", "_LM_v_resize", {RK::Vec}, false, RK::Vec, Gives::Record,
       KV_REC(_LM_v_resize("p", 0, KV_IN(VEC, 0), c.a, __LINE__, "p", &c.st)), 1},
      {"v_get", "_LM_v_get", {}, false, RK::Vec, Gives::Record,
       KV_REC(_LM_v_get("p", 0, c.a, __LINE__, "p", &c.st))},
      {"_in_prod", "_LM__in_prod", {RK::Vec, RK::Vec}, false, RK::Vec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__in_prod(KV_IN(VEC, 0), KV_IN(VEC, 1), static_cast<unsigned>(c.a), __LINE__, "p", &c.st))},
      {"v_sum", "_LM_v_sum", {RK::Vec}, false, RK::Vec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM_v_sum(KV_IN(VEC, 0), __LINE__, "p", &c.st))},
      {"v_min", "_LM_v_min", {RK::Vec}, false, RK::Vec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM_v_min(KV_IN(VEC, 0), &c.si[0], __LINE__, "p", &c.st))},
      {"v_max", "_LM_v_max", {RK::Vec}, false, RK::Vec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM_v_max(KV_IN(VEC, 0), &c.si[0], __LINE__, "p", &c.st))},
      {"_v_norm1", "_LM__v_norm1", {RK::Vec}, false, RK::Vec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__v_norm1(KV_IN(VEC, 0), nullptr, __LINE__, "p", &c.st))},
      {"_v_norm1 scaled", "_LM__v_norm1", {RK::Vec, RK::Vec}, false, RK::Vec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__v_norm1(KV_IN(VEC, 0), KV_IN(VEC, 1), __LINE__, "p", &c.st)), 2},
      {"_v_norm2", "_LM__v_norm2", {RK::Vec}, false, RK::Vec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__v_norm2(KV_IN(VEC, 0), nullptr, __LINE__, "p", &c.st))},
      {"_v_norm2 scaled", "_LM__v_norm2", {RK::Vec, RK::Vec}, false, RK::Vec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__v_norm2(KV_IN(VEC, 0), KV_IN(VEC, 1), __LINE__, "p", &c.st)), 2},
      {"_v_norm_inf", "_LM__v_norm_inf", {RK::Vec}, false, RK::Vec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__v_norm_inf(KV_IN(VEC, 0), nullptr, __LINE__, "p", &c.st))},
      {"_v_norm_inf scaled", "_LM__v_norm_inf", {RK::Vec, RK::Vec}, false, RK::Vec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__v_norm_inf(KV_IN(VEC, 0), KV_IN(VEC, 1), __LINE__, "p", &c.st)), 2},
  };
  return ops;
}

inline const std::vector<OpDef>& ComplexOps() {
  static const std::vector<OpDef> ops = {
      {"zv_mlt", "_LM_zv_mlt", {RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_mlt(c.z, KV_IN(ZVEC, 0), KV_OUT(ZVEC), __LINE__, "p", &c.st))},
      {"zv_add", "_LM_zv_add", {RK::ZVec, RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_add(KV_IN(ZVEC, 0), KV_IN(ZVEC, 1), KV_OUT(ZVEC), __LINE__, "p", &c.st))},
      {"zv_sub", "_LM_zv_sub", {RK::ZVec, RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_sub(KV_IN(ZVEC, 0), KV_IN(ZVEC, 1), KV_OUT(ZVEC), __LINE__, "p", &c.st))},
      {"zv_mltadd", "_LM_zv_mltadd", {RK::ZVec, RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_mltadd(KV_IN(ZVEC, 0), KV_IN(ZVEC, 1), c.z, KV_OUT(ZVEC), __LINE__, "p", &c.st))},
      {"zv_map", "_LM_zv_map", {RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_map(ZSwap, KV_IN(ZVEC, 0), KV_OUT(ZVEC), __LINE__, "p", &c.st))},
      {"_zv_map", "_LM__zv_map", {RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM__zv_map(ZTwice, Two(), KV_IN(ZVEC, 0), KV_OUT(ZVEC), __LINE__, "p", &c.st))},
      {"zv_lincomb", "_LM_zv_lincomb", {RK::ZVec, RK::ZVec}, true, RK::ZVec, Gives::Record,
       [](Call& c) {
         ZVEC* v[2] = {KV_IN(ZVEC, 0), KV_IN(ZVEC, 1)};
         ::complex a[2] = {c.z, zmake(c.s, -c.s)};
         c.rec = _LM_zv_lincomb(2, v, a, KV_OUT(ZVEC), __LINE__, "p", &c.st);
         c.failed = c.rec == nullptr || c.st != 0;
       }},
      {"zv_linlist", "_LM_zv_linlist", {RK::ZVec, RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_linlist(__LINE__, "p", &c.st, KV_OUT(ZVEC), KV_IN(ZVEC, 0), c.z, KV_IN(ZVEC, 1),
                             zmake(c.s, -c.s), static_cast<ZVEC*>(nullptr))), 2},
      {"zv_star", "_LM_zv_star", {RK::ZVec, RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_star(KV_IN(ZVEC, 0), KV_IN(ZVEC, 1), KV_OUT(ZVEC), __LINE__, "p", &c.st))},
      {"zv_slash", "_LM_zv_slash", {RK::ZVec, RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_slash(KV_IN(ZVEC, 0), KV_IN(ZVEC, 1), KV_OUT(ZVEC), __LINE__, "p", &c.st))},
      {"_zv_copy", "_LM__zv_copy", {RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM__zv_copy(KV_IN(ZVEC, 0), KV_OUT(ZVEC), static_cast<unsigned>(c.a), __LINE__, "p", &c.st)), 0, false, true},
      {"zv_move", "_LM_zv_move", {RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_move(KV_IN(ZVEC, 0), c.a, c.b, KV_OUT(ZVEC), c.c, __LINE__, "p", &c.st)), 0, false, true},
      {"px_zvec", "_LM_px_zvec", {RK::Perm, RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_px_zvec(KV_IN(PERM, 0), KV_IN(ZVEC, 1), KV_OUT(ZVEC), __LINE__, "p", &c.st)), 0, false, true},
      {"pxinv_zvec", "_LM_pxinv_zvec", {RK::Perm, RK::ZVec}, true, RK::ZVec, Gives::Record,
       KV_REC(_LM_pxinv_zvec(KV_IN(PERM, 0), KV_IN(ZVEC, 1), KV_OUT(ZVEC), __LINE__, "p", &c.st)), 0, false, true},
      {"zv_zabs", "_LM_zv_zabs", {RK::ZVec}, true, RK::Vec, Gives::Record,
       KV_REC(_LM_zv_zabs(KV_IN(ZVEC, 0), KV_OUT(VEC), __LINE__, "p", &c.st)), 0, false, true},
      {"zv_sort", "_LM_zv_sort", {RK::ZVec}, false, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_sort(KV_IN(ZVEC, 0), nullptr, __LINE__, "p", &c.st))},
      {"zv_sort with order", "_LM_zv_sort", {RK::ZVec, RK::Perm}, false, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_sort(KV_IN(ZVEC, 0), KV_IN(PERM, 1), __LINE__, "p", &c.st)), 2},
      {"zv_zero", "_LM_zv_zero", {RK::ZVec}, false, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_zero(KV_IN(ZVEC, 0), __LINE__, "p", &c.st))},
      {"zv_rand", "_LM_zv_rand", {RK::ZVec}, false, RK::ZVec, Gives::Record,
       [](Call& c) {
         smrand(c.a);
         c.rec = _LM_zv_rand(KV_IN(ZVEC, 0), __LINE__, "p", &c.st);
         c.failed = c.rec == nullptr || c.st != 0;
       }, 0, true},
      {"zv_resize", "_LM_zv_resize", {RK::ZVec}, false, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_resize("p", 0, KV_IN(ZVEC, 0), c.a, __LINE__, "p", &c.st)), 1},
      {"zv_get", "_LM_zv_get", {}, false, RK::ZVec, Gives::Record,
       KV_REC(_LM_zv_get("p", 0, c.a, __LINE__, "p", &c.st))},
      {"_zin_prod", "_LM__zin_prod", {RK::ZVec, RK::ZVec}, false, RK::ZVec, Gives::Scalar,
       KV_SCALAR(const ::complex r = _LM__zin_prod(KV_IN(ZVEC, 0), KV_IN(ZVEC, 1), static_cast<unsigned>(c.a),
                                                   c.c & 1, __LINE__, "p", &c.st);
                 c.sc[0] = r.re; c.sc[1] = r.im)},
      {"zv_sum", "_LM_zv_sum", {RK::ZVec}, false, RK::ZVec, Gives::Scalar,
       KV_SCALAR(const ::complex r = _LM_zv_sum(KV_IN(ZVEC, 0), __LINE__, "p", &c.st); c.sc[0] = r.re;
                 c.sc[1] = r.im)},
      {"_zv_norm1", "_LM__zv_norm1", {RK::ZVec}, false, RK::ZVec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__zv_norm1(KV_IN(ZVEC, 0), nullptr, __LINE__, "p", &c.st))},
      {"_zv_norm1 scaled", "_LM__zv_norm1", {RK::ZVec, RK::Vec}, false, RK::ZVec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__zv_norm1(KV_IN(ZVEC, 0), KV_IN(VEC, 1), __LINE__, "p", &c.st)), 2},
      {"_zv_norm2", "_LM__zv_norm2", {RK::ZVec}, false, RK::ZVec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__zv_norm2(KV_IN(ZVEC, 0), nullptr, __LINE__, "p", &c.st))},
      {"_zv_norm2 scaled", "_LM__zv_norm2", {RK::ZVec, RK::Vec}, false, RK::ZVec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__zv_norm2(KV_IN(ZVEC, 0), KV_IN(VEC, 1), __LINE__, "p", &c.st)), 2},
      {"_zv_norm_inf", "_LM__zv_norm_inf", {RK::ZVec}, false, RK::ZVec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__zv_norm_inf(KV_IN(ZVEC, 0), nullptr, __LINE__, "p", &c.st))},
      {"_zv_norm_inf scaled", "_LM__zv_norm_inf", {RK::ZVec, RK::Vec}, false, RK::ZVec, Gives::Scalar,
       KV_SCALAR(c.sc[0] = _LM__zv_norm_inf(KV_IN(ZVEC, 0), KV_IN(VEC, 1), __LINE__, "p", &c.st)), 2},
  };
  return ops;
}

inline const std::vector<OpDef>& IntegerOps() {
  static const std::vector<OpDef> ops = {
      {"iv_add", "_LM_iv_add", {RK::IVec, RK::IVec}, true, RK::IVec, Gives::Record,
       KV_REC(_LM_iv_add(KV_IN(IVEC, 0), KV_IN(IVEC, 1), KV_OUT(IVEC), __LINE__, "p", &c.st))},
      {"iv_sub", "_LM_iv_sub", {RK::IVec, RK::IVec}, true, RK::IVec, Gives::Record,
       KV_REC(_LM_iv_sub(KV_IN(IVEC, 0), KV_IN(IVEC, 1), KV_OUT(IVEC), __LINE__, "p", &c.st))},
      {"iv_copy", "_LM_iv_copy", {RK::IVec}, true, RK::IVec, Gives::Record,
       KV_REC(_LM_iv_copy(KV_IN(IVEC, 0), KV_OUT(IVEC), __LINE__, "p", &c.st))},
      {"iv_move", "_LM_iv_move", {RK::IVec}, true, RK::IVec, Gives::Record,
       KV_REC(_LM_iv_move(KV_IN(IVEC, 0), c.a, c.b, KV_OUT(IVEC), c.c, __LINE__, "p", &c.st)), 0, false, true},
      {"iv_sort", "_LM_iv_sort", {RK::IVec}, false, RK::IVec, Gives::Record,
       KV_REC(_LM_iv_sort(KV_IN(IVEC, 0), nullptr, __LINE__, "p", &c.st))},
      {"iv_sort with order", "_LM_iv_sort", {RK::IVec, RK::Perm}, false, RK::IVec, Gives::Record,
       KV_REC(_LM_iv_sort(KV_IN(IVEC, 0), KV_IN(PERM, 1), __LINE__, "p", &c.st)), 2},
      {"iv_zero", "_LM_iv_zero", {RK::IVec}, false, RK::IVec, Gives::Record,
       KV_REC(_LM_iv_zero(KV_IN(IVEC, 0), __LINE__, "p", &c.st))},
      {"iv_resize", "_LM_iv_resize", {RK::IVec}, false, RK::IVec, Gives::Record,
       KV_REC(_LM_iv_resize("p", 0, KV_IN(IVEC, 0), c.a, __LINE__, "p", &c.st)), 1},
      {"iv_get", "_LM_iv_get", {}, false, RK::IVec, Gives::Record,
       KV_REC(_LM_iv_get("p", 0, c.a, __LINE__, "p", &c.st))},
      {"iv_sum", "_LM_iv_sum", {RK::IVec}, false, RK::IVec, Gives::Scalar,
       KV_SCALAR(c.si[0] = _LM_iv_sum(KV_IN(IVEC, 0), __LINE__, "p", &c.st))},
      {"iv_max", "_LM_iv_max", {RK::IVec}, false, RK::IVec, Gives::Scalar,
       KV_SCALAR(c.si[0] = _LM_iv_max(KV_IN(IVEC, 0), &c.si[1], __LINE__, "p", &c.st))},
      {"iv_cmp", "_LM_iv_cmp", {RK::IVec, RK::IVec}, false, RK::IVec, Gives::Scalar,
       KV_SCALAR(c.si[0] = _LM_iv_cmp(KV_IN(IVEC, 0), KV_IN(IVEC, 1), __LINE__, "p", &c.st))},
      {"lv_add", "_LM_lv_add", {RK::LVec, RK::LVec}, true, RK::LVec, Gives::Record,
       KV_REC(_LM_lv_add(KV_IN(LVEC, 0), KV_IN(LVEC, 1), KV_OUT(LVEC), __LINE__, "p", &c.st))},
      {"lv_sub", "_LM_lv_sub", {RK::LVec, RK::LVec}, true, RK::LVec, Gives::Record,
       KV_REC(_LM_lv_sub(KV_IN(LVEC, 0), KV_IN(LVEC, 1), KV_OUT(LVEC), __LINE__, "p", &c.st))},
      {"lv_copy", "_LM_lv_copy", {RK::LVec}, true, RK::LVec, Gives::Record,
       KV_REC(_LM_lv_copy(KV_IN(LVEC, 0), KV_OUT(LVEC), __LINE__, "p", &c.st))},
      {"lv_move", "_LM_lv_move", {RK::LVec}, true, RK::LVec, Gives::Record,
       KV_REC(_LM_lv_move(KV_IN(LVEC, 0), c.a, c.b, KV_OUT(LVEC), c.c, __LINE__, "p", &c.st)), 0, false, true},
      {"lv_sort", "_LM_lv_sort", {RK::LVec}, false, RK::LVec, Gives::Record,
       KV_REC(_LM_lv_sort(KV_IN(LVEC, 0), nullptr, __LINE__, "p", &c.st))},
      {"lv_sort with order", "_LM_lv_sort", {RK::LVec, RK::Perm}, false, RK::LVec, Gives::Record,
       KV_REC(_LM_lv_sort(KV_IN(LVEC, 0), KV_IN(PERM, 1), __LINE__, "p", &c.st)), 2},
      {"lv_resize", "_LM_lv_resize", {RK::LVec}, false, RK::LVec, Gives::Record,
       KV_REC(_LM_lv_resize("p", 0, KV_IN(LVEC, 0), c.a, __LINE__, "p", &c.st)), 1},
      {"lv_get", "_LM_lv_get", {}, false, RK::LVec, Gives::Record,
       KV_REC(_LM_lv_get("p", 0, c.a, __LINE__, "p", &c.st))},
  };
  return ops;
}

#define KV_BV_INT(expr)     \
  [](Call& c) {             \
    c.ret = (expr);         \
    c.failed = c.ret != 0;  \
  }
#define KV_BV_ST(expr)        \
  [](Call& c) {               \
    expr;                     \
    c.failed = c.st != 0;     \
  }

inline const std::vector<OpDef>& BitOps() {
  static const std::vector<OpDef> ops = {
      {"bv_insere", "_LM_bv_insere", {RK::BVec}, false, RK::BVec, Gives::InPlace,
       KV_BV_ST(_LM_bv_insere(KV_IN(BVEC, 0), c.a, &c.st))},
      {"bv_set_on", "_LM_bv_set_on", {RK::BVec}, false, RK::BVec, Gives::InPlace,
       KV_BV_INT(_LM_bv_set_on(KV_IN(BVEC, 0), c.a))},
      {"bv_set_off", "_LM_bv_set_off", {RK::BVec}, false, RK::BVec, Gives::InPlace,
       KV_BV_INT(_LM_bv_set_off(KV_IN(BVEC, 0), c.a))},
      {"bv_set_all_on", "_LM_bv_set_all_on", {RK::BVec}, false, RK::BVec, Gives::InPlace,
       KV_BV_ST(_LM_bv_set_all_on(KV_IN(BVEC, 0), "p", &c.st))},
      {"bv_set_all_off", "_LM_bv_set_all_off", {RK::BVec}, false, RK::BVec, Gives::InPlace,
       KV_BV_ST(_LM_bv_set_all_off(KV_IN(BVEC, 0), "p", &c.st))},
      {"bv_oppose", "_LM_bv_oppose", {RK::BVec}, false, RK::BVec, Gives::InPlace,
       KV_BV_INT(_LM_bv_oppose(KV_IN(BVEC, 0)))},
      {"bv_set_to_on_segment", "_LM_bv_set_to_on_segment", {RK::BVec}, false, RK::BVec, Gives::InPlace,
       KV_BV_INT(_LM_bv_set_to_on_segment(KV_IN(BVEC, 0), c.a, c.b))},
      {"bv_set_to_off_segment", "_LM_bv_set_to_off_segment", {RK::BVec}, false, RK::BVec, Gives::InPlace,
       KV_BV_INT(_LM_bv_set_to_off_segment(KV_IN(BVEC, 0), c.a, c.b))},
      {"bv_nb_on_segment", "_LM_bv_nb_on_segment", {RK::BVec}, false, RK::BVec, Gives::Scalar,
       KV_SCALAR(c.si[0] = _LM_bv_nb_on_segment(KV_IN(BVEC, 0), c.a, c.b, &c.st)), 1},
      {"bv_set_iterateur", "_LM_bv_set_iterateur", {RK::BVec}, false, RK::BVec, Gives::InPlace,
       KV_BV_ST(c.si[0] = _LM_bv_set_iterateur(KV_IN(BVEC, 0), c.a, &c.st))},
      {"bv_copy", "_LM_bv_copy", {RK::BVec}, true, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_copy(KV_IN(BVEC, 0), KV_OUT(BVEC), "p", &c.st)), 0, false, true},
      {"bv_to_bv", "_LM_bv_to_bv", {RK::BVec}, true, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_to_bv(KV_IN(BVEC, 0), KV_OUT(BVEC), 1 + (c.c & 0x7fff) % 5, &c.st)), 0, false, true, true},
      {"bv_to_ivec", "_LM_bv_to_ivec", {RK::BVec}, true, RK::IVec, Gives::Record,
       KV_REC(_LM_bv_to_ivec(KV_IN(BVEC, 0), KV_OUT(IVEC), &c.st)), 0, false, true},
      {"bv_on_to_ivec_compact", "_LM_bv_on_to_ivec_compact", {RK::BVec}, true, RK::IVec, Gives::Record,
       KV_REC(_LM_bv_on_to_ivec_compact(KV_IN(BVEC, 0), KV_OUT(IVEC), &c.st)), 0, false, true},
      {"bv_off_to_ivec_compact", "_LM_bv_off_to_ivec_compact", {RK::BVec}, true, RK::IVec, Gives::Record,
       KV_REC(_LM_bv_off_to_ivec_compact(KV_IN(BVEC, 0), KV_OUT(IVEC), &c.st)), 0, false, true},
      {"bv_inter", "_LM_bv_inter", {RK::BVec, RK::BVec}, true, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_inter(KV_IN(BVEC, 0), KV_IN(BVEC, 1), KV_OUT(BVEC), &c.st)), 0, false, true},
      {"bv_inter_bloc", "_LM_bv_inter_bloc", {RK::BVec, RK::BVec}, true, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_inter_bloc(KV_IN(BVEC, 0), KV_IN(BVEC, 1), KV_OUT(BVEC), &c.st)), 0, false, true},
      {"bv_inter_codage", "_LM_bv_inter_codage", {RK::BVec, RK::BVec}, true, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_inter_codage(KV_IN(BVEC, 0), KV_IN(BVEC, 1), KV_OUT(BVEC), &c.st)), 0, false, true},
      {"bv_inter_ivec", "_LM_bv_inter_ivec", {RK::BVec, RK::BVec}, true, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_inter_ivec(KV_IN(BVEC, 0), KV_IN(BVEC, 1), KV_OUT(BVEC), &c.st)), 0, false, true},
      {"bv_inter_direct", "_LM_bv_inter_direct", {RK::BVec, RK::BVec}, true, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_inter_direct(KV_IN(BVEC, 0), KV_IN(BVEC, 1), KV_OUT(BVEC), &c.st)), 0, false, true},
      {"bv_union", "_LM_bv_union", {RK::BVec, RK::BVec}, true, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_union(KV_IN(BVEC, 0), KV_IN(BVEC, 1), KV_OUT(BVEC), &c.st)), 0, false, true},
      {"bv_on1_to_off2", "_LM_bv_on1_to_off2", {RK::BVec, RK::BVec}, false, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_on1_to_off2(KV_IN(BVEC, 0), KV_IN(BVEC, 1), "p", &c.st)), 2},
      {"bv_off1_to_on2", "_LM_bv_off1_to_on2", {RK::BVec, RK::BVec}, false, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_off1_to_on2(KV_IN(BVEC, 0), KV_IN(BVEC, 1), "p", &c.st)), 2},
      {"bv_resize_bloc", "_LM_bv_resize_bloc", {RK::BVec}, false, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_resize_bloc("p", 0, KV_IN(BVEC, 0), KV_IN(BVEC, 0) ? KV_IN(BVEC, 0)->nb_ddl : 0, c.a,
                                 __LINE__, "p", &c.st))},
      {"bv_resize_codage", "_LM_bv_resize_codage", {RK::BVec}, false, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_resize_codage("p", 0, KV_IN(BVEC, 0), c.a, __LINE__, "p", &c.st))},
      {"bv_get", "_LM_bv_get", {}, false, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_get("p", 0, 1 + (c.c & 0x7fff) % 5, c.a, __LINE__, "p", &c.st))},
      {"bv_get_bloc", "_LM_bv_get_bloc", {}, false, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_get_bloc("p", 0, c.a, c.b, __LINE__, "p", &c.st))},
      {"bv_get_codage", "_LM_bv_get_codage", {}, false, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_get_codage("p", 0, c.a, __LINE__, "p", &c.st))},
      {"bv_get_ivec", "_LM_bv_get_ivec", {}, false, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_get_ivec("p", 0, c.a, c.b, __LINE__, "p", &c.st))},
      {"bv_get_direct", "_LM_bv_get_direct", {}, false, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_get_direct("p", 0, c.a, __LINE__, "p", &c.st))},
      {"bv_get_tout", "_LM_bv_get_tout", {}, false, RK::BVec, Gives::Record,
       KV_REC(_LM_bv_get_tout("p", 0, c.a, __LINE__, "p", &c.st))},
  };
  return ops;
}

#undef KV_BV_INT
#undef KV_BV_ST
#undef KV_SCALAR
#undef KV_REC
#undef KV_OUT
#undef KV_IN

inline const std::vector<OpDef>& Ops(int family) {
  switch (family) {
    case kReal: return RealOps();
    case kComplex: return ComplexOps();
    case kInteger: return IntegerOps();
    default: return BitOps();
  }
}

using kvtest::cmstate::OutIs;
using kvtest::cmstate::Pattern;

// Every pattern an operation's operand kinds allow: its output as each input of the result's
// kind (itself and as a whole view of it, for real vectors), each pair of inputs of one kind
// as one record, all operands one record, and each input NULL.
inline std::vector<Pattern> PatternsOf(const OpDef& op) {
  std::vector<Pattern> ps;
  ps.push_back(Pattern{});
  const int n = static_cast<int>(op.in.size());
  if (op.hasOut) {
    ps.push_back(Pattern{OutIs::Fresh});
    for (int i = 0; i < n && !op.emptyOut; ++i)
      if (op.in[i] == op.res) {
        ps.push_back(Pattern{OutIs::Input, i});
        if (op.res == RK::Vec) ps.push_back(Pattern{OutIs::ViewOfInput, i});
      }
  }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (op.in[i] == op.in[j]) {
        Pattern p;
        p.sameA = i;
        p.sameB = j;
        ps.push_back(p);
      }
  bool oneKind = n > 1;
  for (RK k : op.in) oneKind = oneKind && k == op.in[0];
  if (oneKind && !op.emptyOut) {
    Pattern p;
    p.allSame = true;
    if (op.hasOut && op.res == op.in[0]) {
      p.out = OutIs::Input;
      p.outInput = 0;
    }
    ps.push_back(p);
  }
  for (int i = 0; i < n; ++i) {
    if (op.nullOk & (1 << i)) continue;
    Pattern p;
    p.nullIn = i;
    ps.push_back(p);
  }
  return ps;
}

// One operation as drawn: its family and index, the inputs, a fresh output's own record, the
// scalars and integers.
struct Draw {
  int family = kReal;
  int op = 0;
  std::vector<RecDraw> in;
  RecDraw fresh;
  double s = 0.0;
  double zr = 0.0, zi = 0.0;
  int a = 0, b = 0, c = 0;
};

inline const OpDef& OpOf(const Draw& d) { return Ops(d.family)[d.op]; }

// The index of the operation of that label in its family (for fixed draws), -1 when none.
inline int OpIndex(int family, const std::string& label) {
  const std::vector<OpDef>& ops = Ops(family);
  for (size_t i = 0; i < ops.size(); ++i)
    if (label == ops[i].label) return static_cast<int>(i);
  return -1;
}

// A fixed draw: an operation by label, its inputs, a fresh output and the integers.
inline Draw Fixed(int family, const std::string& label, std::vector<RecDraw> in, RecDraw fresh, int a = 0,
                  int b = 0, int c = 0) {
  Draw d;
  d.family = family;
  d.op = OpIndex(family, label);
  d.in = std::move(in);
  d.fresh = std::move(fresh);
  d.a = a;
  d.b = b;
  d.c = c;
  return d;
}

// How the records of a run are freed: every kind is a record of its own.
struct Frees {
  static void Free(void* p, RK k) { FreeRec(k, p); }
  static bool IsRecord(RK) { return true; }
};

// The records of one run, with the call (whose returned record is the state's result once it
// ran) and the capacity of each owned record when it was taken, up to which a snapshot reads.
struct State : kvtest::cmstate::Records<RK, Frees> {
  Call call;
  std::vector<long> ownedCaps;
  void Own(void* p, RK k) {
    Records::Own(p, k);
    ownedCaps.push_back(Capacity(k, p));
  }
};

struct Outcome {
  bool failed = false;
  std::vector<uint64_t> value;  // the result's record and scalars when the call succeeded
  bool operator==(const Outcome& o) const { return failed == o.failed && value == o.value; }
};

// An outcome as a counterexample shows it: its first words.
inline std::string Show(const Outcome& o) {
  if (o.failed) return "refused";
  std::string t;
  for (size_t i = 0; i < o.value.size() && i < 24; ++i) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx ", static_cast<unsigned long long>(o.value[i]));
    t += buf;
  }
  return t + (o.value.size() > 24 ? "..." : "");
}

// One drawn operation under one pattern, as the runner's command.
class VecCommand {
 public:
  using Snap = std::vector<uint64_t>;
  VecCommand(const Draw& d, const Pattern& p) : d_(d), p_(p), op_(OpOf(d)) {}

  State Make() const {
    State s;
    s.outKind = op_.res;
    const int n = static_cast<int>(op_.in.size());
    kvtest::cmstate::MakeInputs(s, p_, op_.in, [&](size_t i) { return MakeRec(op_.in[i], d_.in[i]); });
    switch (p_.out) {
      case OutIs::Null: break;
      case OutIs::Fresh:
        s.out = MakeRec(op_.res, d_.fresh);
        s.Own(s.out, op_.res);
        break;
      case OutIs::Input: s.out = s.in[p_.outInput]; break;
      case OutIs::ViewOfInput: {
        int st = 0;
        VEC* v = static_cast<VEC*>(s.in[p_.outInput]);
        if (v->dim > 0) s.out = _LM_sub_vec(v, 0, static_cast<int>(v->dim) - 1, nullptr, __LINE__, "p", &st);
        s.outIsView = s.out != nullptr;
        break;
      }
    }
    for (int i = 0; i < n; ++i) s.call.in[i] = s.in[i];
    if (p_.nullIn >= 0) s.call.in[p_.nullIn] = nullptr;
    s.call.out = s.out;
    s.call.s = d_.s;
    s.call.z = zmake(d_.zr, d_.zi);
    s.call.a = d_.a;
    s.call.b = d_.b;
    s.call.c = d_.c;
    return s;
  }

  void Run(State& s) const {
    op_.call(s.call);
    s.result = s.call.rec;
  }

  Outcome Result(const State& s) const {
    Outcome o;
    o.failed = s.call.failed;
    if (o.failed) return o;
    switch (op_.gives) {
      case Gives::Record: Append(o.value, op_.res, s.call.rec, -1, op_.random); break;
      case Gives::InPlace: Append(o.value, op_.in[0], s.in[0]); break;
      case Gives::Scalar: break;
    }
    for (double v : s.call.sc) o.value.push_back(Bits(v));
    for (int v : s.call.si) o.value.push_back(static_cast<uint32_t>(v));
    return o;
  }

  Snap Snapshot(const State& s) const {
    Snap snap;
    for (size_t i = 0; i < s.owned.size(); ++i)
      Append(snap, s.ownedKinds[i], s.owned[i], s.ownedCaps[i], op_.random);
    return snap;
  }

  bool IsFailure(const Outcome& o) const { return o.failed; }

  // A later command on the same records: the operation once more, with no output of its own.
  void Follow(State& s) const {
    s.FreeResult();
    s.call.rec = nullptr;
    Call again = s.call;
    again.out = nullptr;
    again.st = 0;
    op_.call(again);
    if (again.rec != nullptr && !s.IsOwned(again.rec) && again.rec != s.out) s.Own(again.rec, op_.res);
  }

  std::string Name() const { return std::string(op_.label) + " (" + p_.Describe() + ")"; }

 private:
  Draw d_;
  Pattern p_;
  const OpDef& op_;
};

// The unaliased twin of a pattern whose inputs share a record: separate records holding the
// shared record's values.
inline Draw Unshared(const Draw& d, const Pattern& p) {
  Draw u = d;
  for (size_t i = 1; i < u.in.size(); ++i) {
    if (p.allSame) u.in[i] = u.in[0];
    if (p.sameA >= 0 && static_cast<int>(i) == p.sameB) u.in[i] = u.in[p.sameA];
  }
  return u;
}

// What one pattern's run gave, for the harness's counts.
struct PatternRun {
  std::string kind;
  bool refused;
};

// The whole check of one drawn operation: every aliasing pattern against the unaliased call
// (output NULL, separate inputs of the same values), then the allocation sweep under the
// pattern of index faultPattern (taken modulo the patterns' count) unless sweep is false.
inline std::vector<PatternRun> CheckDraw(const Draw& d, size_t faultPattern, long twinK,
                                         const kvtest::runner::SweepLimits& lim = {}, bool sweep = true) {
  kvtest::runner::QuietReports();
  const OpDef& op = OpOf(d);
  const std::vector<Pattern> patterns = PatternsOf(op);
  std::vector<PatternRun> runs;
  for (const Pattern& p : patterns) {
    Draw u = Unshared(d, p);
    Pattern unaliased;
    if (op.keepsOut && p.out != OutIs::Null) {
      unaliased.out = OutIs::Fresh;
      if (p.out != OutIs::Fresh) u.fresh = u.in[p.outInput];
    }
    auto runOf = [](const VecCommand& c) {
      State s = c.Make();
      c.Run(s);
      return c.Result(s);
    };
    Outcome ref = runOf(VecCommand(u, unaliased));
    const VecCommand cmd(d, p);
    State s = cmd.Make();
    if (p.out == OutIs::ViewOfInput && s.out == nullptr) continue;  // no view of an empty record
    const auto pre = cmd.Snapshot(s);
    cmd.Run(s);
    const Outcome o = cmd.Result(s);
    // A view that must grow is replaced by a new vector (a resize of a record that owns no
    // block makes one, and leaves the view as it was): the twin is then the call with no out.
    if (p.out == OutIs::ViewOfInput && !o.failed && s.call.rec != s.out) ref = runOf(VecCommand(u, Pattern{}));
    const bool same = !ref.failed && !o.failed && o == ref;
    const bool unchanged = cmd.Snapshot(s) == pre;
    const bool refusedClean = o.failed && unchanged;
    // A bit vector operation handed NULL may be a no-op that reports success (as documented
    // for most of them): then too it changes nothing.
    const bool nullNoOp = p.nullIn >= 0 && d.family == kBits && unchanged;
    KV_RUNNER_CHECK(same || refusedClean || nullNoOp,
                    cmd.Name() + ": " +
                        (o.failed ? "refused and changed an operand"
                                  : ref.failed ? "succeeded where the unaliased call refused"
                                               : "gave another result than the unaliased call") +
                        " (got " + Show(o) + ", unaliased " + Show(ref) + ")");
    runs.push_back(PatternRun{p.Kind(), o.failed});
  }
  if (sweep) {
    const VecCommand cmd(d, patterns[faultPattern % patterns.size()]);
    kvtest::runner::RunWithFaults(cmd, twinK, lim);
  }
  return runs;
}

// ---- Drawing, once for both sources ----

// The dims drawn: mostly small, now and then across the unrolled loops of the level-1 BLAS
// (multiples of 4, 8 and 16 and one beside), rarely a few hundred.
template <class Src>
int DimFrom(Src& src) {
  static const std::vector<int> small = {0, 1, 2, 3, 4, 5};
  static const std::vector<int> middle = {7, 8, 9, 15, 16, 17, 31, 32, 33};
  static const std::vector<int> large = {64, 100, 255, 256, 300};
  const size_t band = src.Index(16);
  if (band < 11) return src.Pick(small);
  if (band < 15) return src.Pick(middle);
  return src.Pick(large);
}

template <class Src>
int IntFrom(Src& src) {
  static const std::vector<int> edges = {INT_MIN, INT_MAX, -1, 0, 1};
  if (src.Index(4) == 0) return src.Pick(edges);
  return src.Int(-(1 << 30), 1 << 30);
}

// A record of kind k with dim n: the values of its kind; a permutation of n, at times with
// an entry out of range or repeated; the active elements of a bit vector of storage kind bk.
template <class Src>
RecDraw RecordFrom(Src& src, RK k, int n, bool tame, int bk) {
  RecDraw r;
  r.n = n;
  r.kind = bk;
  r.spare = static_cast<int>(src.Index(3));
  switch (k) {
    case RK::Vec:
      for (int i = 0; i < n; ++i) r.d.push_back(tame ? kvtest::TameDoubleFrom(src) : kvtest::AnyDoubleFrom(src));
      break;
    case RK::ZVec:
      for (int i = 0; i < 2 * n; ++i) r.d.push_back(tame ? kvtest::TameDoubleFrom(src) : kvtest::AnyDoubleFrom(src));
      break;
    case RK::IVec:
    case RK::LVec:
      for (int i = 0; i < n; ++i) r.e.push_back(IntFrom(src));
      break;
    case RK::Perm:
      r.e = kvtest::DistinctFrom(src, n, n);
      if (n > 0 && src.Index(6) == 0) r.e[src.Index(n)] = src.Flip() ? n : r.e[0];
      break;
    case RK::BVec: {
      // Elements in increasing order (a BLOC record takes them only so); a LIST or BLOC
      // record grows its list as they come.
      for (int e = 0; e < n; ++e)
        if (src.Index(3) == 0) r.e.push_back(e);
      break;
    }
  }
  return r;
}

template <class Src>
Draw DrawFrom(Src& src, int family) {
  Draw d;
  d.family = family;
  d.op = static_cast<int>(src.Index(Ops(family).size()));
  const OpDef& op = OpOf(d);
  const int n = DimFrom(src);
  const bool tame = src.Flip();
  const int bk = 1 + static_cast<int>(src.Index(5));
  for (size_t i = 0; i < op.in.size(); ++i) {
    // Now and then an operand of another dim, which most operations refuse.
    const int ni = i > 0 && src.Index(8) == 0 ? static_cast<int>(src.Index(n + 3)) : n;
    d.in.push_back(RecordFrom(src, op.in[i], ni, tame, bk));
  }
  static const std::vector<int> freshDims = {0, 1};
  // A supplied bit vector output keeps its own element count (the set operations write in
  // place): it is drawn over the operands' elements.
  const int fdim = op.res == RK::BVec || src.Flip() ? n : src.Flip() ? n + 2 : src.Pick(freshDims);
  d.fresh = RecordFrom(src, op.res, fdim, true, bk);
  if (op.emptyOut) d.fresh.e.clear();
  d.s = tame ? kvtest::TameDoubleFrom(src) : kvtest::AnyDoubleFrom(src);
  d.zr = tame ? kvtest::TameDoubleFrom(src) : kvtest::AnyDoubleFrom(src);
  d.zi = tame ? kvtest::TameDoubleFrom(src) : kvtest::AnyDoubleFrom(src);
  d.a = src.Int(-1, n + 2);
  d.b = src.Int(-1, n + 2);
  d.c = src.Int(-1, n + 2);
  return d;
}

inline std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

inline std::string Describe(const Draw& d) {
  std::string s = std::string(OpOf(d).label) + " a=" + std::to_string(d.a) + " b=" + std::to_string(d.b) +
                  " c=" + std::to_string(d.c) + " s=" + Num(d.s) + " z=(" + Num(d.zr) + "," + Num(d.zi) + ")";
  for (size_t i = 0; i < d.in.size(); ++i) {
    s += "\n  input " + std::to_string(i) + " n=" + std::to_string(d.in[i].n) + " kind " +
         std::to_string(d.in[i].kind) + ":";
    for (double v : d.in[i].d) s += " " + Num(v);
    for (int v : d.in[i].e) s += " " + std::to_string(v);
  }
  s += "\n  fresh n=" + std::to_string(d.fresh.n);
  return s;
}

}  // namespace cmvec

#endif
