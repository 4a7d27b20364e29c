// cm_mat_cmds.h: the C matrix library's dense matrix operations, real and complex (sums,
// scaling, products, matrix-vector multiply-adds, transpose and adjoint, LU with its solves,
// inverse and condition estimate, triangular solves, norms, permutations, records' resizes,
// copies, moves and fills, the generic wrappers), as commands of the shared runner: each operation with its operand
// kinds, the aliasing patterns its operands allow, and the check of one drawn operation
// (every pattern against the unaliased call, then every allocation failing in turn). The
// drawing is written once against a draw source, so that the property harness (RapidCheck)
// and the fuzz target (bytes) draw the same commands and run the same checks.
#ifndef KVELO_TEST_CM_MAT_CMDS_H
#define KVELO_TEST_CM_MAT_CMDS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "C_MessageTool.h"
#include "cm_state.h"
#include "cmatrix/zlufctr.h"
#include "draw_source.h"
#include "kvelosys.h"
#include "matrix.h"
#include "matwrap.h"
#include "meminfo.h"
#include "prop_runner.h"
#include "zmatrix.h"

namespace cmmat {

// An operand's kind; an operation's result is a record of one of the operand kinds, a double
// (Real), or the inputs themselves changed in place (InPlace). GMat and GZMat are the generic
// wrappers around a MAT and a ZMAT.
enum class Kind { Vec, Mat, ZVec, ZMat, Perm, GMat, GZMat, Real, InPlace };

inline bool IsComplex(Kind k) { return k == Kind::ZVec || k == Kind::ZMat || k == Kind::GZMat; }
inline bool IsMatrix(Kind k) { return k == Kind::Mat || k == Kind::ZMat || k == Kind::GMat || k == Kind::GZMat; }

// An operation: the held name it calls, its input kinds, its result kind, and the call
// (inputs, scalar, output, status, scalar result). factorFirst: the inputs 0 (a matrix) and 1
// (a permutation) are factored by LU when made, as the solves want them. The integers are
// the drawn offsets, block shapes and sizes of the copies, moves and resizes.
using Call = std::function<void*(std::vector<void*>&, ::complex, void*, int*, double*, const std::vector<int>&)>;
struct OpDef {
  const char* name;
  std::vector<Kind> in;
  Kind out;
  Call call;
  bool leadingBlock = false;  // the result is the leading n x n block (n entries) of the output
  bool factorFirst = false;
  // The output keeps what the operation does not write (or its larger size): the unaliased
  // call it is held to gets a separate output holding the same values, not NULL.
  bool keepsOut = false;
  bool takesOut = true;   // the call has an output argument
  bool anyPerm = false;   // its permutations are drawn untrue now and then (refusals)
  // Fills from the library's stream, whose position a reseed keeps (and no call shows): its
  // entries are held as draws of [0, 1), not bit for bit.
  bool random = false;
};

#define KV_V(i) static_cast<VEC*>(a[i])
#define KV_M(i) static_cast<MAT*>(a[i])
#define KV_ZV(i) static_cast<ZVEC*>(a[i])
#define KV_ZM(i) static_cast<ZMAT*>(a[i])
#define KV_P(i) static_cast<PERM*>(a[i])
#define KV_GM(i) static_cast<GMAT*>(a[i])
#define KV_CALL(expr)                                                                                        \
  [](std::vector<void*>& a, ::complex s, void* o, int* st, double* r, const std::vector<int>& iv) -> void* { \
    (void)a; (void)s; (void)o; (void)r; (void)iv; return expr; }
#define KV_NORM(expr)                                                                                        \
  [](std::vector<void*>& a, ::complex s, void* o, int* st, double* r, const std::vector<int>& iv) -> void* { \
    (void)s; (void)o; (void)iv; *r = expr; return a[0]; }

// Several variables at once, as a caller uses them: two got, both resized, both freed (a
// failing get or resize frees what was made); the scalar is the sum of the shapes made.
inline double MatVars(int m, int n, int m2, int n2, int* st) {
  MAT *x = nullptr, *y = nullptr;
  double shape = 0.0;
  if (_LM_m_get_vars("prop", 0, __LINE__, "prop", st, m, n, &x, &y, nullptr) == 2) {
    shape = x->m + y->n;
    if (_LM_m_resize_vars("prop", 0, __LINE__, "prop", st, m2, n2, &x, &y, nullptr) == 2) shape += x->m + y->n;
  }
  if (x != nullptr || y != nullptr) m_free_vars(&x, &y, nullptr);
  return shape;
}
inline double PermVars(int size, int size2, int* st) {
  PERM *x = nullptr, *y = nullptr;
  double shape = 0.0;
  if (_LM_px_get_vars("prop", 0, __LINE__, "prop", st, size, &x, &y, nullptr) == 2) {
    shape = x->size + y->size;
    if (_LM_px_resize_vars("prop", 0, __LINE__, "prop", st, size2, &x, &y, nullptr) == 2) shape += x->size + y->size;
  }
  if (x != nullptr || y != nullptr) px_free_vars(&x, &y, nullptr);
  return shape;
}
inline double ZMatVars(int m, int n, int m2, int n2, int* st) {
  ZMAT *x = nullptr, *y = nullptr;
  double shape = 0.0;
  if (_LM_zm_get_vars("prop", 0, __LINE__, "prop", st, m, n, &x, &y, nullptr) == 2) {
    shape = x->m + y->n;
    if (_LM_zm_resize_vars("prop", 0, __LINE__, "prop", st, m2, n2, &x, &y, nullptr) == 2) shape += x->m + y->n;
  }
  if (x != nullptr || y != nullptr) zm_free_vars(&x, &y, nullptr);
  return shape;
}
// A record got alone and freed: its shape, for the scalar.
inline double GotAlone(int m, int n, int size, int* st) {
  double shape = 0.0;
  if (MAT* x = _LM_m_get("prop", 0, m, n, __LINE__, "prop", st)) shape += x->m + x->n, m_free(x);
  if (*st != 0) return shape;
  if (PERM* p = _LM_px_get("prop", 0, size, __LINE__, "prop", st)) shape += p->size, px_free(p);
  if (*st != 0) return shape;
  if (GMAT* g = _LM_mat_get("prop", 0, 5, m, n, __LINE__, "prop", st)) {
    shape += *g->pm + *g->pn;
    mat_free(g);
    kvelomem_free(g, __FILE__, __LINE__);
  }
  return shape;
}

// The seed the random fills start from in every run.
constexpr int RandSeed = 20261212;

inline const std::vector<OpDef>& Ops() {
  using K = Kind;
  static const std::vector<OpDef> ops = {
      {"_LM_m_add", {K::Mat, K::Mat}, K::Mat, KV_CALL(_LM_m_add(KV_M(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"_LM_m_sub", {K::Mat, K::Mat}, K::Mat, KV_CALL(_LM_m_sub(KV_M(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"_LM_sm_mlt", {K::Mat}, K::Mat, KV_CALL(_LM_sm_mlt(s.re, KV_M(0), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"_LM_ms_mltadd", {K::Mat, K::Mat}, K::Mat, KV_CALL(_LM_ms_mltadd(KV_M(0), KV_M(1), s.re, static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"_LM_m_mltadd", {K::Mat, K::Mat}, K::Mat, KV_CALL(_LM_m_mltadd(KV_M(0), KV_M(1), s.re, static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"_LM_m_mlt", {K::Mat, K::Mat}, K::Mat, KV_CALL(_LM_m_mlt(KV_M(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"_LM_mmtr_mlt", {K::Mat, K::Mat}, K::Mat, KV_CALL(_LM_mmtr_mlt(KV_M(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"_LM_mtrm_mlt", {K::Mat, K::Mat}, K::Mat, KV_CALL(_LM_mtrm_mlt(KV_M(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"_LM_mv_mlt", {K::Mat, K::Vec}, K::Vec, KV_CALL(_LM_mv_mlt(KV_M(0), KV_V(1), static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"_LM_vm_mlt", {K::Mat, K::Vec}, K::Vec, KV_CALL(_LM_vm_mlt(KV_M(0), KV_V(1), static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"_LM_mv_mltadd", {K::Vec, K::Vec, K::Mat}, K::Vec,
       KV_CALL(_LM_mv_mltadd(KV_V(0), KV_V(1), KV_M(2), s.re, static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"_LM_vm_mltadd", {K::Vec, K::Vec, K::Mat}, K::Vec,
       KV_CALL(_LM_vm_mltadd(KV_V(0), KV_V(1), KV_M(2), s.re, static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"_LM_m_transp", {K::Mat}, K::Mat, KV_CALL(_LM_m_transp(KV_M(0), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"_LM_m_inverse", {K::Mat}, K::Mat, KV_CALL(_LM_m_inverse(KV_M(0), static_cast<MAT*>(o), __LINE__, "prop", st)), true},
      {"_LM_LUfactor", {K::Mat, K::Perm}, K::InPlace, KV_CALL(_LM_LUfactor(KV_M(0), KV_P(1), __LINE__, "prop", st))},
      {"_LM_LUsolve", {K::Mat, K::Perm, K::Vec}, K::Vec,
       KV_CALL(_LM_LUsolve(KV_M(0), KV_P(1), KV_V(2), static_cast<VEC*>(o), __LINE__, "prop", st)), false, true},
      {"_LM_LUTsolve", {K::Mat, K::Perm, K::Vec}, K::Vec,
       KV_CALL(_LM_LUTsolve(KV_M(0), KV_P(1), KV_V(2), static_cast<VEC*>(o), __LINE__, "prop", st)), false, true},
      {"_LM_m_norm1", {K::Mat}, K::Real, KV_NORM(_LM_m_norm1(KV_M(0), __LINE__, "prop", st))},
      {"_LM_m_norm_inf", {K::Mat}, K::Real, KV_NORM(_LM_m_norm_inf(KV_M(0), __LINE__, "prop", st))},
      {"_LM_m_norm_frob", {K::Mat}, K::Real, KV_NORM(_LM_m_norm_frob(KV_M(0), __LINE__, "prop", st))},
      {"_LM_zm_add", {K::ZMat, K::ZMat}, K::ZMat, KV_CALL(_LM_zm_add(KV_ZM(0), KV_ZM(1), static_cast<ZMAT*>(o), __LINE__, "prop", st))},
      {"_LM_zm_sub", {K::ZMat, K::ZMat}, K::ZMat, KV_CALL(_LM_zm_sub(KV_ZM(0), KV_ZM(1), static_cast<ZMAT*>(o), __LINE__, "prop", st))},
      {"_LM_zsm_mlt", {K::ZMat}, K::ZMat, KV_CALL(_LM_zsm_mlt(s, KV_ZM(0), static_cast<ZMAT*>(o), __LINE__, "prop", st))},
      {"_LM_zm_mltadd", {K::ZMat, K::ZMat}, K::ZMat, KV_CALL(_LM_zm_mltadd(KV_ZM(0), KV_ZM(1), s, static_cast<ZMAT*>(o), __LINE__, "prop", st))},
      {"_LM_mz_mltadd", {K::ZMat, K::ZMat}, K::ZMat, KV_CALL(_LM_mz_mltadd(KV_ZM(0), KV_ZM(1), s, static_cast<ZMAT*>(o), __LINE__, "prop", st))},
      {"_LM_zm_mlt", {K::ZMat, K::ZMat}, K::ZMat, KV_CALL(_LM_zm_mlt(KV_ZM(0), KV_ZM(1), static_cast<ZMAT*>(o), __LINE__, "prop", st))},
      {"_LM_zmma_mlt", {K::ZMat, K::ZMat}, K::ZMat, KV_CALL(_LM_zmma_mlt(KV_ZM(0), KV_ZM(1), static_cast<ZMAT*>(o), __LINE__, "prop", st))},
      {"_LM_zmam_mlt", {K::ZMat, K::ZMat}, K::ZMat, KV_CALL(_LM_zmam_mlt(KV_ZM(0), KV_ZM(1), static_cast<ZMAT*>(o), __LINE__, "prop", st))},
      {"_LM_zmv_mlt", {K::ZMat, K::ZVec}, K::ZVec, KV_CALL(_LM_zmv_mlt(KV_ZM(0), KV_ZV(1), static_cast<ZVEC*>(o), __LINE__, "prop", st))},
      {"_LM_zvm_mlt", {K::ZMat, K::ZVec}, K::ZVec, KV_CALL(_LM_zvm_mlt(KV_ZM(0), KV_ZV(1), static_cast<ZVEC*>(o), __LINE__, "prop", st))},
      {"_LM_zmv_mltadd", {K::ZVec, K::ZVec, K::ZMat}, K::ZVec,
       KV_CALL(_LM_zmv_mltadd(KV_ZV(0), KV_ZV(1), KV_ZM(2), s, static_cast<ZVEC*>(o), __LINE__, "prop", st))},
      {"_LM_zvm_mltadd", {K::ZVec, K::ZVec, K::ZMat}, K::ZVec,
       KV_CALL(_LM_zvm_mltadd(KV_ZV(0), KV_ZV(1), KV_ZM(2), s, static_cast<ZVEC*>(o), __LINE__, "prop", st))},
      {"_LM_zm_adjoint", {K::ZMat}, K::ZMat, KV_CALL(_LM_zm_adjoint(KV_ZM(0), static_cast<ZMAT*>(o), __LINE__, "prop", st))},
      {"_LM_zm_inverse", {K::ZMat}, K::ZMat, KV_CALL(_LM_zm_inverse(KV_ZM(0), static_cast<ZMAT*>(o), __LINE__, "prop", st)), true},
      {"zLUfactor", {K::ZMat, K::Perm}, K::InPlace, KV_CALL(zLUfactor(KV_ZM(0), KV_P(1), __LINE__, "prop", st))},
      {"zLUsolve", {K::ZMat, K::Perm, K::ZVec}, K::ZVec,
       KV_CALL(zLUsolve(KV_ZM(0), KV_P(1), KV_ZV(2), static_cast<ZVEC*>(o), __LINE__, "prop", st)), true, true},
      {"_LM_zm_norm1", {K::ZMat}, K::Real, KV_NORM(_LM_zm_norm1(KV_ZM(0), __LINE__, "prop", st))},
      {"_LM_zm_norm_inf", {K::ZMat}, K::Real, KV_NORM(_LM_zm_norm_inf(KV_ZM(0), __LINE__, "prop", st))},
      {"_LM_zm_norm_frob", {K::ZMat}, K::Real, KV_NORM(_LM_zm_norm_frob(KV_ZM(0), __LINE__, "prop", st))},
      // The condition estimate of the factors, and the triangular solves (diag: s's real part).
      {"_LM_LUcondest", {K::Mat, K::Perm}, K::Real, KV_NORM(_LM_LUcondest(KV_M(0), KV_P(1), __LINE__, "prop", st)), false, true},
      {"_LM_Usolve", {K::Mat, K::Vec}, K::Vec, KV_CALL(_LM_Usolve(KV_M(0), KV_V(1), static_cast<VEC*>(o), s.re, __LINE__, "prop", st)), false, false, true, true, false},
      {"_LM_Lsolve", {K::Mat, K::Vec}, K::Vec, KV_CALL(_LM_Lsolve(KV_M(0), KV_V(1), static_cast<VEC*>(o), s.re, __LINE__, "prop", st)), false, false, true, true, false},
      {"_LM_UTsolve", {K::Mat, K::Vec}, K::Vec, KV_CALL(_LM_UTsolve(KV_M(0), KV_V(1), static_cast<VEC*>(o), s.re, __LINE__, "prop", st)), false, false, true, true, false},
      {"_LM_LTsolve", {K::Mat, K::Vec}, K::Vec, KV_CALL(_LM_LTsolve(KV_M(0), KV_V(1), static_cast<VEC*>(o), s.re, __LINE__, "prop", st)), false, false, true, true, false},
      {"_LM_Dsolve", {K::Mat, K::Vec}, K::Vec, KV_CALL(_LM_Dsolve(KV_M(0), KV_V(1), static_cast<VEC*>(o), __LINE__, "prop", st)), false, false, true, true, false},
      // Permutations, true ones and (one in five) not.
      {"_LM_px_inv", {K::Perm}, K::Perm, KV_CALL(_LM_px_inv(KV_P(0), static_cast<PERM*>(o), __LINE__, "prop", st)), false, false, false, true, true},
      {"_LM_px_mlt", {K::Perm, K::Perm}, K::Perm, KV_CALL(_LM_px_mlt(KV_P(0), KV_P(1), static_cast<PERM*>(o), __LINE__, "prop", st)), false, false, true, true, true},
      {"_LM_px_vec", {K::Perm, K::Vec}, K::Vec, KV_CALL(_LM_px_vec(KV_P(0), KV_V(1), static_cast<VEC*>(o), __LINE__, "prop", st)), false, false, true, true, true},
      {"_LM_pxinv_vec", {K::Perm, K::Vec}, K::Vec, KV_CALL(_LM_pxinv_vec(KV_P(0), KV_V(1), static_cast<VEC*>(o), __LINE__, "prop", st)), false, false, true, true, true},
      {"_LM_px_zvec", {K::Perm, K::ZVec}, K::ZVec, KV_CALL(_LM_px_zvec(KV_P(0), KV_ZV(1), static_cast<ZVEC*>(o), __LINE__, "prop", st)), false, false, true, true, true},
      {"_LM_pxinv_zvec", {K::Perm, K::ZVec}, K::ZVec, KV_CALL(_LM_pxinv_zvec(KV_P(0), KV_ZV(1), static_cast<ZVEC*>(o), __LINE__, "prop", st)), false, false, true, true, true},
      {"_LM_px_rows", {K::Perm, K::Mat}, K::Mat, KV_CALL(_LM_px_rows(KV_P(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st)), false, false, true, true, true},
      {"_LM_px_cols", {K::Perm, K::Mat}, K::Mat, KV_CALL(_LM_px_cols(KV_P(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st)), false, false, true, true, true},
      {"_LM_px_sign", {K::Perm}, K::Real, KV_NORM(_LM_px_sign(KV_P(0), __LINE__, "prop", st)), false, false, false, true, true},
      {"_LM_px_transp", {K::Perm}, K::InPlace,
       KV_CALL(_LM_px_transp(KV_P(0), static_cast<unsigned>(iv[0]), static_cast<unsigned>(iv[1]), __LINE__, "prop", st)), false, false, false, true, true},
      {"_LM_px_copy", {K::Perm}, K::Perm, KV_CALL(_LM_px_copy(KV_P(0), static_cast<PERM*>(o), __LINE__, "prop", st)), false, false, true, true, true},
      {"_LM_px_ident", {K::Perm}, K::InPlace, KV_CALL(_LM_px_ident(KV_P(0), __LINE__, "prop", st)), false, false, false, true, true},
      {"_LM_px_resize", {K::Perm}, K::InPlace, KV_CALL(_LM_px_resize("prop", 0, KV_P(0), iv[0], __LINE__, "prop", st)), false, false, false, true, true},
      {"_LM_px_get_vars", {K::Perm}, K::Real, KV_NORM(PermVars(iv[0], iv[1], st)), false, false, false, false},
      // Records: resize, copy from an offset, block moves (over the source itself too), fills.
      {"_LM_m_resize", {K::Mat}, K::InPlace, KV_CALL(_LM_m_resize("prop", 0, KV_M(0), iv[0], iv[1], __LINE__, "prop", st))},
      {"_LM__m_copy", {K::Mat}, K::Mat,
       KV_CALL(_LM__m_copy(KV_M(0), static_cast<MAT*>(o), static_cast<unsigned>(std::max(iv[0], 0)), static_cast<unsigned>(std::max(iv[1], 0)), __LINE__, "prop", st)),
       false, false, true},
      {"_LM_m_move", {K::Mat}, K::Mat,
       KV_CALL(_LM_m_move(KV_M(0), iv[0], iv[1], iv[2], iv[3], static_cast<MAT*>(o), iv[4], iv[5], __LINE__, "prop", st)), false, false, true},
      {"_LM_mv_move", {K::Mat}, K::Vec,
       KV_CALL(_LM_mv_move(KV_M(0), iv[0], iv[1], iv[2], iv[3], static_cast<VEC*>(o), iv[4], __LINE__, "prop", st)), false, false, true},
      {"_LM_vm_move", {K::Vec}, K::Mat,
       KV_CALL(_LM_vm_move(KV_V(0), iv[0], static_cast<MAT*>(o), iv[4], iv[5], iv[2], iv[3], __LINE__, "prop", st)), false, false, true},
      {"_LM_m_zero", {K::Mat}, K::InPlace, KV_CALL(_LM_m_zero(KV_M(0), __LINE__, "prop", st))},
      {"_LM_m_ident", {K::Mat}, K::InPlace, KV_CALL(_LM_m_ident(KV_M(0), __LINE__, "prop", st))},
      {"_LM_m_ones", {K::Mat}, K::InPlace, KV_CALL(_LM_m_ones(KV_M(0), __LINE__, "prop", st))},
      {"_LM_m_get_vars", {K::Mat}, K::Real, KV_NORM(MatVars(iv[0], iv[1], iv[2], iv[3], st))},
      {"_LM_m_get", {K::Mat}, K::Real, KV_NORM(GotAlone(iv[0], iv[1], iv[2], st))},
      {"_LM_zm_resize", {K::ZMat}, K::InPlace, KV_CALL(_LM_zm_resize("prop", 0, KV_ZM(0), iv[0], iv[1], __LINE__, "prop", st))},
      {"_LM__zm_copy", {K::ZMat}, K::ZMat,
       KV_CALL(_LM__zm_copy(KV_ZM(0), static_cast<ZMAT*>(o), static_cast<unsigned>(std::max(iv[0], 0)), static_cast<unsigned>(std::max(iv[1], 0)), __LINE__, "prop", st)),
       false, false, true},
      {"_LM_zm_move", {K::ZMat}, K::ZMat,
       KV_CALL(_LM_zm_move(KV_ZM(0), iv[0], iv[1], iv[2], iv[3], static_cast<ZMAT*>(o), iv[4], iv[5], __LINE__, "prop", st)), false, false, true},
      {"_LM_zmv_move", {K::ZMat}, K::ZVec,
       KV_CALL(_LM_zmv_move(KV_ZM(0), iv[0], iv[1], iv[2], iv[3], static_cast<ZVEC*>(o), iv[4], __LINE__, "prop", st)), false, false, true},
      {"_LM_zvm_move", {K::ZVec}, K::ZMat,
       KV_CALL(_LM_zvm_move(KV_ZV(0), iv[0], static_cast<ZMAT*>(o), iv[4], iv[5], iv[2], iv[3], __LINE__, "prop", st)), false, false, true},
      {"_LM_zm_zero", {K::ZMat}, K::InPlace, KV_CALL(_LM_zm_zero(KV_ZM(0), __LINE__, "prop", st))},
      {"_LM_zm_get_vars", {K::ZMat}, K::Real, KV_NORM(ZMatVars(iv[0], iv[1], iv[2], iv[3], st))},
      // The generic wrappers, around a real and a complex matrix.
      {"_LM_mat_copy", {K::GMat}, K::GMat, KV_CALL(_LM_mat_copy(KV_GM(0), static_cast<GMAT*>(o), __LINE__, "prop", st)), false, false, true},
      {"_LM_mat_copy", {K::GZMat}, K::GZMat, KV_CALL(_LM_mat_copy(KV_GM(0), static_cast<GMAT*>(o), __LINE__, "prop", st)), false, false, true},
      {"_LM_mat_mlt", {K::GMat, K::GMat}, K::GMat, KV_CALL(_LM_mat_mlt(KV_GM(0), KV_GM(1), static_cast<GMAT*>(o), __LINE__, "prop", st))},
      {"_LM_mat_mlt", {K::GZMat, K::GZMat}, K::GZMat, KV_CALL(_LM_mat_mlt(KV_GM(0), KV_GM(1), static_cast<GMAT*>(o), __LINE__, "prop", st))},
      {"_LM_mat_inverse", {K::GMat}, K::GMat, KV_CALL(_LM_mat_inverse(KV_GM(0), static_cast<GMAT*>(o), __LINE__, "prop", st)), false, false, true},
      {"_LM_mat_inverse", {K::GZMat}, K::GZMat, KV_CALL(_LM_mat_inverse(KV_GM(0), static_cast<GMAT*>(o), __LINE__, "prop", st)), false, false, true},
      {"_LM_mat_zero", {K::GMat}, K::InPlace, KV_CALL(_LM_mat_zero(KV_GM(0), __LINE__, "prop", st))},
      {"_LM_mat_zero", {K::GZMat}, K::InPlace, KV_CALL(_LM_mat_zero(KV_GM(0), __LINE__, "prop", st))},
      // The kind asked for is the wrapper's own, or (iv[2] = -1) the other one: refused.
      {"_LM_mat_resize", {K::GMat}, K::InPlace, KV_CALL(_LM_mat_resize("prop", 0, KV_GM(0), iv[2] == -1 ? 6 : 5, iv[0], iv[1], __LINE__, "prop", st))},
      {"_LM_mat_resize", {K::GZMat}, K::InPlace, KV_CALL(_LM_mat_resize("prop", 0, KV_GM(0), iv[2] == -1 ? 5 : 6, iv[0], iv[1], __LINE__, "prop", st))},
      // The random fills, the library's stream reseeded by the call (a reseed keeps the
      // stream's position, which no call shows: the entries are held as draws of [0, 1)).
      {"_LM_m_rand", {K::Mat}, K::InPlace, KV_CALL((smrand(RandSeed), _LM_m_rand(KV_M(0), __LINE__, "prop", st))),
       false, false, false, false, false, true},
      {"_LM_zm_rand", {K::ZMat}, K::InPlace, KV_CALL((smrand(RandSeed), _LM_zm_rand(KV_ZM(0), __LINE__, "prop", st))),
       false, false, false, false, false, true},
  };
  return ops;
}

#undef KV_CALL
#undef KV_NORM
#undef KV_V
#undef KV_M
#undef KV_ZV
#undef KV_ZM
#undef KV_P
#undef KV_GM

using kvtest::cmstate::OutIs;
using kvtest::cmstate::Pattern;

// Every pattern an operation's operand kinds allow: the output as each input of its kind
// (itself, and as a whole view where the library makes views: real records), each pair of
// inputs of one kind as one record, and all operands one record.
inline std::vector<Pattern> PatternsOf(const OpDef& op) {
  std::vector<Pattern> ps;
  const bool hasOut = op.takesOut && op.out != Kind::Real && op.out != Kind::InPlace;
  if (hasOut) ps.push_back(Pattern{OutIs::Fresh});
  const int n = static_cast<int>(op.in.size());
  for (int i = 0; i < n && hasOut; ++i)
    if (op.in[i] == op.out) {
      ps.push_back(Pattern{OutIs::Input, i});
      if ((op.out == Kind::Vec || op.out == Kind::Mat)) ps.push_back(Pattern{OutIs::ViewOfInput, i});
    }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (op.in[i] == op.in[j]) {
        Pattern p;
        p.sameA = i;
        p.sameB = j;
        ps.push_back(p);
      }
  bool oneKind = hasOut;
  for (Kind k : op.in) oneKind = oneKind && k == op.out;
  if (oneKind && n > 1) {
    Pattern p{OutIs::Input, 0};
    p.allSame = true;
    ps.push_back(p);
  }
  if (ps.empty()) ps.push_back(Pattern{});
  return ps;
}

// The values an operation is drawn with: the order n, each input's shape and entries (two
// doubles an entry for complex records), the scalar, a fresh output's shape.
struct Draw {
  int op = 0;
  int n = 0;
  std::vector<std::pair<int, int>> dims;    // rows, columns (columns 1 for vectors)
  std::vector<std::vector<double>> values;  // one per input
  ::complex s{0.0, 0.0};
  int freshRows = 0, freshCols = 0;
  std::vector<double> freshValues;  // a fresh output's entries (empty: the default ones)
  std::vector<int> ints;            // offsets, block shapes, sizes: each in -1 .. n + 2
};

inline size_t EntriesOf(Kind k, std::pair<int, int> d) {
  const size_t e = static_cast<size_t>(d.first) * static_cast<size_t>(d.second);
  return IsComplex(k) ? 2 * e : k == Kind::Perm ? d.first : e;
}

// The orders drawn, each once: the draw picks the small ones often, those across the kernels'
// unrolling and blocking now and then, and 33, 64 and 100 rarely (OrderWeights).
inline const std::vector<int>& Orders() {
  static const std::vector<int> o = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 33, 64, 100};
  return o;
}
inline const std::vector<int>& OrderPool() {
  static const std::vector<int> pool = [] {
    std::vector<int> p;
    for (int k = 0; k < 24; ++k)
      for (int v : {0, 1, 2, 3, 4, 5}) p.push_back(v);
    for (int k = 0; k < 8; ++k)
      for (int v : {6, 7, 8, 9, 16, 17}) p.push_back(v);
    for (int v : {33, 64, 100}) p.push_back(v);
    return p;  // 195 entries: 33, 64 and 100 one in 195 each
  }();
  return pool;
}

// A draw from src. One shape in five is off by one in the second input (the first when there
// is one): the operations' refusals of shapes. Large records take their entries from a
// generator seeded by the draw, tame or from the whole range with edge values.
template <class Src>
Draw DrawFrom(Src& src) {
  Draw d;
  d.op = static_cast<int>(src.Index(Ops().size()));
  const OpDef& op = Ops()[d.op];
  d.n = src.Pick(OrderPool());
  const bool off = src.Index(5) == 0;
  const int offAt = op.in.size() > 1 ? 1 : 0;
  const bool tame = src.Flip();
  for (size_t i = 0; i < op.in.size(); ++i) {
    const Kind k = op.in[i];
    std::pair<int, int> dim{d.n, IsMatrix(k) ? d.n : 1};
    if (off && static_cast<int>(i) == offAt) {
      if (IsMatrix(k)) dim.second += 1;
      else dim.first += 1;
    }
    d.dims.push_back(dim);
    std::vector<double> v(EntriesOf(k, dim));
    if (k == Kind::Perm) {
      // A true permutation, or (for the operations that check theirs, one in five) entries
      // drawn each from 0 .. size + 1, repeats and entries out of range included.
      if (op.anyPerm && src.Index(5) == 0) {
        for (double& x : v) x = src.Int(0, dim.first + 1);
      } else {
        const std::vector<int> p = kvtest::DistinctFrom(src, dim.first, dim.first);
        for (size_t j = 0; j < v.size(); ++j) v[j] = p[j];
      }
    } else if (v.size() <= 64) {
      for (double& x : v) x = tame ? kvtest::TameDoubleFrom(src) : kvtest::AnyDoubleFrom(src);
    } else {
      std::mt19937_64 gen(static_cast<uint64_t>(src.Int(0, 1 << 30)));
      static const std::vector<double> edges = kvtest::EdgeDoubles();
      for (double& x : v) {
        if (tame) {
          x = static_cast<double>(static_cast<int64_t>(gen() % 2000001) - 1000000) / 1000.0;
        } else if (gen() % 16 == 0) {
          x = edges[gen() % edges.size()];
        } else {
          const int mant = static_cast<int>(gen() % (2u << 20)) - (1 << 20);
          const int exp = static_cast<int>(gen() % 2098) - 1074;
          x = std::ldexp(mant, exp - 20);
        }
      }
    }
    d.values.push_back(std::move(v));
  }
  d.s.re = tame ? kvtest::TameDoubleFrom(src) : kvtest::AnyDoubleFrom(src);
  d.s.im = tame ? kvtest::TameDoubleFrom(src) : kvtest::AnyDoubleFrom(src);
  const std::vector<int> fresh = {0, 1, d.n, d.n + 2};
  d.freshRows = src.Pick(fresh);
  d.freshCols = src.Pick(fresh);
  for (int k = 0; k < 6; ++k) d.ints.push_back(src.Int(-1, d.n + 2));
  return d;
}

// The records of one run: inputs (possibly shared), the output, a view, what the call made,
// and the scalars the follow-up calls gave. Freed in the destructor, each record once, views
// before what they view.
struct Frees {
  static void Free(void* p, Kind k) {
    switch (k) {
      case Kind::Vec: v_free(static_cast<VEC*>(p)); break;
      case Kind::Mat: m_free(static_cast<MAT*>(p)); break;
      case Kind::ZVec: zv_free(static_cast<ZVEC*>(p)); break;
      case Kind::ZMat: zm_free(static_cast<ZMAT*>(p)); break;
      case Kind::Perm: px_free(static_cast<PERM*>(p)); break;
      case Kind::GMat:
      case Kind::GZMat:
        mat_free(static_cast<GMAT*>(p));
        kvelomem_free(p, __FILE__, __LINE__);
        break;
      default: break;
    }
  }
  static bool IsRecord(Kind k) { return k != Kind::Real && k != Kind::InPlace; }
};
struct State : kvtest::cmstate::Records<Kind, Frees> {
  double scalar = 0.0;
  std::vector<double> followScalars;
};

// A record's shape and entries, bit for bit (every NaN alike), for snapshots and outcomes;
// block >= 0 keeps the leading block x block of a matrix, the first block entries of a vector
// (the complex solve keeps a longer x as it is).
inline uint64_t Bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return std::isnan(d) ? uint64_t{0x7ff8000000000000u} : u;
}
inline void Append(std::vector<uint64_t>& to, const void* rec, Kind k, int block = -1) {
  if (rec == nullptr) {
    to.push_back(~uint64_t{0});
    return;
  }
  auto cut = [block](unsigned v) { return block >= 0 && static_cast<unsigned>(block) < v ? static_cast<unsigned>(block) : v; };
  switch (k) {
    case Kind::Vec: {
      const VEC* v = static_cast<const VEC*>(rec);
      const unsigned dim = cut(v->dim);
      to.push_back(dim);
      for (unsigned i = 0; i < dim; ++i) to.push_back(Bits(v->ve[i]));
      break;
    }
    case Kind::ZVec: {
      const ZVEC* v = static_cast<const ZVEC*>(rec);
      const unsigned dim = cut(v->dim);
      to.push_back(dim);
      for (unsigned i = 0; i < dim; ++i) to.push_back(Bits(v->ve[i].re)), to.push_back(Bits(v->ve[i].im));
      break;
    }
    case Kind::Mat: {
      const MAT* m = static_cast<const MAT*>(rec);
      const unsigned rows = cut(m->m), cols = cut(m->n);
      to.push_back(rows);
      to.push_back(cols);
      for (unsigned i = 0; i < rows; ++i)
        for (unsigned j = 0; j < cols; ++j) to.push_back(Bits(m->me[i][j]));
      break;
    }
    case Kind::ZMat: {
      const ZMAT* m = static_cast<const ZMAT*>(rec);
      const unsigned rows = cut(m->m), cols = cut(m->n);
      to.push_back(rows);
      to.push_back(cols);
      for (unsigned i = 0; i < rows; ++i)
        for (unsigned j = 0; j < cols; ++j) to.push_back(Bits(m->me[i][j].re)), to.push_back(Bits(m->me[i][j].im));
      break;
    }
    case Kind::Perm: {
      const PERM* p = static_cast<const PERM*>(rec);
      to.push_back(p->size);
      for (unsigned i = 0; i < p->size; ++i) to.push_back(p->pe[i]);
      break;
    }
    case Kind::GMat:
    case Kind::GZMat: {
      const GMAT* g = static_cast<const GMAT*>(rec);
      to.push_back(static_cast<uint64_t>(g->type));
      const bool real = g->type == 0;
      // The wrapper's view of the shape must be the wrapped record's.
      const unsigned m = real ? static_cast<const MAT*>(g->mat)->m : static_cast<const ZMAT*>(g->mat)->m;
      const unsigned n = real ? static_cast<const MAT*>(g->mat)->n : static_cast<const ZMAT*>(g->mat)->n;
      to.push_back(*g->pm == m && *g->pn == n ? 1 : 0);
      Append(to, g->mat, real ? Kind::Mat : Kind::ZMat, block);
      break;
    }
    default: break;
  }
}

// A record's shape and, for each entry (each part), whether it is a draw of [0, 1).
inline void AppendDraws(std::vector<uint64_t>& to, const void* rec, Kind k) {
  if (rec == nullptr) {
    to.push_back(~uint64_t{0});
    return;
  }
  auto draw = [](double v) { return v >= 0.0 && v < 1.0 ? uint64_t{1} : uint64_t{0}; };
  if (k == Kind::Mat) {
    const MAT* m = static_cast<const MAT*>(rec);
    to.push_back(m->m);
    to.push_back(m->n);
    for (unsigned i = 0; i < m->m; ++i)
      for (unsigned j = 0; j < m->n; ++j) to.push_back(draw(m->me[i][j]));
  } else if (k == Kind::ZMat) {
    const ZMAT* m = static_cast<const ZMAT*>(rec);
    to.push_back(m->m);
    to.push_back(m->n);
    for (unsigned i = 0; i < m->m; ++i)
      for (unsigned j = 0; j < m->n; ++j) to.push_back(draw(m->me[i][j].re)), to.push_back(draw(m->me[i][j].im));
  } else {
    Append(to, rec, k);
  }
}

struct Outcome {
  bool failed = false;
  std::vector<uint64_t> value;  // the result's shape and entries (or the scalar) on success
  bool operator==(const Outcome& o) const { return failed == o.failed && value == o.value; }
};

// One drawn operation under one pattern, as the runner's command.
class MatCommand {
 public:
  using Snap = std::vector<uint64_t>;
  MatCommand(const Draw& d, const Pattern& p) : d_(d), p_(p), op_(Ops()[d.op]) {}

  State Make() const {
    State s;
    s.outKind = op_.out;
    kvtest::cmstate::MakeInputs(s, p_, op_.in, [&](size_t i) {
      return MakeRecord(op_.in[i], d_.dims[i].first, d_.dims[i].second, &d_.values[i]);
    });
    if (op_.factorFirst) {
      // The solves take factors: the drawn matrix factored as LU leaves it (a refused
      // factorisation leaves it as drawn, which the solves take all the same).
      int st = 0;
      if (op_.in[0] == Kind::Mat)
        _LM_LUfactor(static_cast<MAT*>(s.in[0]), static_cast<PERM*>(s.in[1]), __LINE__, "prop", &st);
      else
        zLUfactor(static_cast<ZMAT*>(s.in[0]), static_cast<PERM*>(s.in[1]), __LINE__, "prop", &st);
    }
    switch (p_.out) {
      case OutIs::Null: break;
      case OutIs::Fresh:
        s.out = MakeRecord(op_.out, d_.freshRows, IsMatrix(op_.out) ? d_.freshCols : 1,
                           d_.freshValues.empty() ? nullptr : &d_.freshValues);
        s.Own(s.out, op_.out);
        break;
      case OutIs::Input: s.out = s.in[p_.outInput]; break;
      case OutIs::ViewOfInput:
        s.out = kvtest::cmstate::WholeView(s.in[p_.outInput], op_.out == Kind::Vec);
        s.outIsView = s.out != nullptr;
        break;
    }
    return s;
  }

  void Run(State& s) const {
    int st = 0;
    s.result = op_.call(s.in, d_.s, s.out, &st, &s.scalar, d_.ints);
    s.status = st;
  }

  Outcome Result(const State& s) const {
    Outcome o;
    o.failed = s.result == nullptr || s.status != 0;
    if (o.failed) return o;
    if (op_.out == Kind::Real) {
      o.value.push_back(Bits(s.scalar));
    } else if (op_.out == Kind::InPlace) {
      for (size_t i = 0; i < s.in.size(); ++i) {
        if (op_.random) AppendDraws(o.value, s.in[i], op_.in[i]);
        else Append(o.value, s.in[i], op_.in[i]);
      }
    } else {
      Append(o.value, s.result, op_.out, op_.leadingBlock ? d_.n : -1);
    }
    return o;
  }

  Snap Snapshot(const State& s) const {
    Snap snap;
    for (size_t i = 0; i < s.owned.size(); ++i) {
      if (op_.random) AppendDraws(snap, s.owned[i], s.ownedKinds[i]);
      else Append(snap, s.owned[i], s.ownedKinds[i]);
    }
    for (double v : s.followScalars) snap.push_back(Bits(v));
    return snap;
  }

  bool IsFailure(const Outcome& o) const { return o.failed; }

  // A later command on the same records: the operation once more, into a new record. A
  // stale work record kept from a failed run (the LU and inverse keep theirs between calls)
  // would show there.
  void Follow(State& s) const {
    s.FreeResult();
    int st = 0;
    double scalar = 0.0;
    void* r = op_.call(s.in, d_.s, nullptr, &st, &scalar, d_.ints);
    if (op_.out == Kind::Real) {
      s.followScalars.push_back(scalar);
    } else if (op_.out != Kind::InPlace && r != nullptr && !s.IsOwned(r)) {
      s.Own(r, op_.out);
    }
  }

  std::string Name() const {
    return std::string(op_.name) + " n=" + std::to_string(d_.n) + " (" + p_.Describe() + ")";
  }

 private:
  static void* MakeRecord(Kind k, int r, int c, const std::vector<double>* vals) {
    int st = 0;
    switch (k) {
      case Kind::Vec: {
        VEC* v = _LM_v_get("prop", 0, r, __LINE__, "prop", &st);
        for (int i = 0; i < r; ++i) v->ve[i] = vals ? (*vals)[i] : 7.0 + i;
        return v;
      }
      case Kind::ZVec: {
        ZVEC* v = _LM_zv_get("prop", 0, r, __LINE__, "prop", &st);
        for (int i = 0; i < r; ++i) {
          v->ve[i].re = vals ? (*vals)[2 * i] : 7.0 + i;
          v->ve[i].im = vals ? (*vals)[2 * i + 1] : -1.0 - i;
        }
        return v;
      }
      case Kind::Mat: {
        MAT* m = _LM_m_get("prop", 0, r, c, __LINE__, "prop", &st);
        for (int i = 0; i < r; ++i)
          for (int j = 0; j < c; ++j) m->me[i][j] = vals ? (*vals)[static_cast<size_t>(i) * c + j] : 5.0 - i + j;
        return m;
      }
      case Kind::ZMat: {
        ZMAT* m = _LM_zm_get("prop", 0, r, c, __LINE__, "prop", &st);
        for (int i = 0; i < r; ++i)
          for (int j = 0; j < c; ++j) {
            const size_t at = 2 * (static_cast<size_t>(i) * c + j);
            m->me[i][j].re = vals ? (*vals)[at] : 5.0 - i + j;
            m->me[i][j].im = vals ? (*vals)[at + 1] : 1.0 + i;
          }
        return m;
      }
      case Kind::Perm: {
        PERM* p = _LM_px_get("prop", 0, r, __LINE__, "prop", &st);
        if (vals != nullptr)
          for (int i = 0; i < r; ++i) p->pe[i] = static_cast<unsigned>((*vals)[i]);
        return p;
      }
      case Kind::GMat:
      case Kind::GZMat: {
        const bool real = k == Kind::GMat;
        GMAT* g = _LM_mat_get("prop", 0, real ? 5 : 6, r, c, __LINE__, "prop", &st);
        for (int i = 0; i < r; ++i)
          for (int j = 0; j < c; ++j) {
            const size_t at = static_cast<size_t>(i) * c + j;
            if (real) {
              static_cast<MAT*>(g->mat)->me[i][j] = vals ? (*vals)[at] : 5.0 - i + j;
            } else {
              static_cast<ZMAT*>(g->mat)->me[i][j].re = vals ? (*vals)[2 * at] : 5.0 - i + j;
              static_cast<ZMAT*>(g->mat)->me[i][j].im = vals ? (*vals)[2 * at + 1] : 1.0 + i;
            }
          }
        return g;
      }
      default: return nullptr;
    }
  }

  Draw d_;
  Pattern p_;
  const OpDef& op_;
};

// The first words of an outcome (the shape, then entries' bits), for a message.
inline std::string Head(const std::vector<uint64_t>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size() && i < 6; ++i) s += (i ? " " : "") + std::to_string(v[i]);
  return s + (v.size() > 6 ? " ...]" : "]");
}

// The unaliased twin of a pattern whose inputs share a record: separate records holding the
// shared record's shape and values.
inline Draw Unshared(const Draw& d, const Pattern& p) {
  Draw u = d;
  for (size_t i = 1; i < u.values.size(); ++i) {
    const int from = p.allSame ? 0 : (p.sameA >= 0 && static_cast<int>(i) == p.sameB) ? p.sameA : -1;
    if (from < 0) continue;
    u.values[i] = u.values[from];
    u.dims[i] = u.dims[from];
  }
  return u;
}

// The whole check of one drawn operation: every aliasing pattern against the unaliased call
// (output NULL, separate inputs of the same values; for an operation that keeps what it does
// not write of its output, a separate output holding the aliased one's values): the same result to the bit, or a refusal
// that changed nothing (for orders above 17 the pattern of index faultPattern alone); then the
// allocation sweep under the pattern of index faultPattern (modulo the patterns' count) when
// sweep is set. called(name, refused) hears every call of
// the check's own runs (a harness counts them).
// onePattern: the drawn pattern alone is checked against the unaliased call, whatever the
// order (a harness that hands many operands of its own keeps within its budget so).
// lim: the sweep's limits for a command of order 17 or less (a larger one is thinned here).
inline void CheckDraw(const Draw& d, size_t faultPattern, long twinK,
                      const std::function<void(const char*, bool)>& called = nullptr, bool sweep = true,
                      bool onePattern = false, const kvtest::runner::SweepLimits& small = kvtest::runner::SweepLimits()) {
  kvtest::runner::QuietReports();
  const OpDef& op = Ops()[d.op];
  const std::vector<Pattern> patterns = PatternsOf(op);
  for (size_t k = 0; k < patterns.size(); ++k) {
    // A large command is checked under the drawn pattern alone: each run of it is costly.
    if ((onePattern || d.n > 17) && k != faultPattern % patterns.size()) continue;
    const Pattern& p = patterns[k];
    // An output that keeps what the operation leaves: the unaliased call writes into a
    // separate record holding the same shape and values.
    Draw ud = Unshared(d, p);
    Pattern up;
    if (op.keepsOut && p.out != OutIs::Null) {
      up.out = OutIs::Fresh;
      if (p.out == OutIs::Input || p.out == OutIs::ViewOfInput) {
        ud.freshRows = ud.dims[p.outInput].first;
        ud.freshCols = ud.dims[p.outInput].second;
        ud.freshValues = ud.values[p.outInput];
      }
    }
    const MatCommand plain(ud, up);
    Outcome ref;
    {
      State s = plain.Make();
      plain.Run(s);
      ref = plain.Result(s);
    }
    if (called) called(op.name, ref.failed);
    const MatCommand cmd(d, p);
    State s = cmd.Make();
    if (p.out == OutIs::ViewOfInput && s.out == nullptr) continue;  // no view of an empty record
    const auto pre = cmd.Snapshot(s);
    cmd.Run(s);
    const Outcome o = cmd.Result(s);
    if (called) called(op.name, o.failed);
    const bool same = !ref.failed && !o.failed && o == ref;
    const bool bothRefusedClean = o.failed && cmd.Snapshot(s) == pre;
    KV_RUNNER_CHECK(same || bothRefusedClean,
                    std::string(op.name) + " n=" + std::to_string(d.n) + ": " + p.Describe() +
                        (o.failed ? " refused and changed an operand"
                                  : ref.failed ? " succeeded where the unaliased call refused"
                                               : " gave another result than the unaliased call: " +
                                                     Head(o.value) + " against " + Head(ref.value)));
  }
  if (!sweep) return;
  const MatCommand cmd(d, patterns[faultPattern % patterns.size()]);
  kvtest::runner::SweepLimits lim = small;
  if (d.n > 17) lim.dense = 8, lim.maxRuns = 12;  // each run of a large command is costly
  kvtest::runner::RunWithFaults(cmd, twinK, lim);
}

}  // namespace cmmat

#endif
