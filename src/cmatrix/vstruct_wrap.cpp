// vstruct_wrap.cpp: the generic vector and matrix wrappers GVEC and GMAT, which hold a real or
// a complex record behind one interface and hand each operation to the real or complex
// operation of the library.
#include <algorithm>
#include <cstring>

#include "cmatrix/lm_status.h"
#include "cmatrix/zlufctr.h"
#include "matrix.h"
#include "matwrap.h"
#include "zmatrix.h"

using kvlm::LmOp;

namespace {

// Source name handed to each LmOp and to _LM_error in this file, so every reported failure names
// it.
const char kFile[] = "vstruct";

// Real tests only the type tag; in these helpers any tag other than the real one is treated as
// complex.
bool Real(const GVEC* w) { return w->type == TYPE_VEC; }
bool Real(const GMAT* w) { return w->type == TYPE_MAT; }
// Maps a wrapper back to the kind number that _LM_vec_get and _LM_mat_get take (5 real, 6
// otherwise), so resize and copy can ask for a record of the same kind.
int KindOf(const GVEC* w) { return Real(w) ? 5 : 6; }
int KindOf(const GMAT* w) { return Real(w) ? 5 : 6; }

// Points the wrapper's views at its vector.
void Refresh(GVEC* w) {
  // Needed after every assignment to w->vec, since pdim and data point inside the record itself
  // and would otherwise still point into the old one.
  if (Real(w)) {
    VEC* v = static_cast<VEC*>(w->vec);
    w->pdim = &v->dim;
    w->data = v->ve;
  } else {
    ZVEC* v = static_cast<ZVEC*>(w->vec);
    w->pdim = &v->dim;
    w->data = v->ve;
  }
}

// Rows and Cols read the shape from the record, not through pm and pn, so they work before Point
// has set those views.
unsigned Rows(const GMAT* w) {
  return Real(w) ? static_cast<const MAT*>(w->mat)->m : static_cast<const ZMAT*>(w->mat)->m;
}
unsigned Cols(const GMAT* w) {
  return Real(w) ? static_cast<const MAT*>(w->mat)->n : static_cast<const ZMAT*>(w->mat)->n;
}
// Returns row i untyped; i must be below Rows(w), which is not checked here.
void* RowAt(const GMAT* w, unsigned i) {
  return Real(w) ? static_cast<void*>(static_cast<const MAT*>(w->mat)->me[i])
                 : static_cast<void*>(static_cast<const ZMAT*>(w->mat)->me[i]);
}

// Gives the row table room for the matrix's rows and copies its row pointers; false when
// memory is short (the table then keeps what it had).
bool Refresh(GMAT* w);
// Copies the matrix's row pointers into the row table, which has room for them already, and
// points the shape views at the matrix: nothing is allocated, so nothing can fail.
void Point(GMAT* w) {
  // The table must already hold at least m slots; Refresh, _LM_mat_get and _LM_mat_resize each
  // make sure of that before calling Point.
  const unsigned m = Rows(w);
  for (unsigned i = 0; i < m; ++i) w->rows[i] = RowAt(w, i);
  if (Real(w)) {
    MAT* A = static_cast<MAT*>(w->mat);
    w->pm = &A->m;
    w->pn = &A->n;
  } else {
    ZMAT* A = static_cast<ZMAT*>(w->mat);
    w->pm = &A->m;
    w->pn = &A->n;
  }
}
bool Refresh(GMAT* w) {
  const unsigned m = Rows(w);
  // At least one slot, so a matrix with no rows still gets a non-empty table and rows stays
  // non-null.
  const size_t want = m > 0 ? m : 1u;
  void* t = kvlm::Realloc(w->rows, want * sizeof(void*), "GMAT");
  if (t == nullptr) return false;
  w->rows = static_cast<void**>(t);
  Point(w);
  return true;
}

// Releases a wrapper made inside an operation that then failed.
void Drop(GMAT* w) {
  // Null is accepted so callers can pass made even when they created no wrapper.
  if (w == nullptr) return;
  // mat_free releases the matrix and row table but not the wrapper, so the wrapper is freed
  // separately.
  mat_free(w);
  kvlm::Free(w);
}

// to takes the matrix and row table of from, a wrapper of its type made inside an operation,
// which then goes with to's old ones: nothing is allocated, so nothing can fail.
void TakeOver(GMAT* to, GMAT* from) {
  // After the swaps from holds to's old matrix and table, which Drop then frees; the table that
  // arrives already fits the new matrix, so Point only rebinds.
  std::swap(to->mat, from->mat);
  std::swap(to->rows, from->rows);
  Point(to);
  Drop(from);
}

}  // namespace

extern "C" {

/* ---------------------------------------------------------------- vectors ---------- */

KVELO_API GVEC* _LM_vec_get(const char* caller, int context, int kind, int dim, int line, const char* callerName,
                            int* status) {
  // Each entry point opens an LmOp with the caller's line and name; results leave through op.done,
  // failures through LM_FAIL or LM_CHECK.
  LmOp op(kFile, "vec_get", line, callerName, status);
  // The kind is checked before anything is allocated, so a bad kind leaks nothing.
  if (kind != 5 && kind != 6) LM_FAIL(op, 6, nullptr);
  GVEC* w = static_cast<GVEC*>(kvelomem_calloc(1, sizeof(GVEC), caller, context, __FILE__, __LINE__));
  if (w == nullptr) LM_FAIL(op, 3, nullptr);
  // Kind 5 selects the real record and tag, 6 the complex ones.
  w->type = kind == 5 ? TYPE_VEC : TYPE_ZVEC;
  w->vec = kind == 5 ? static_cast<void*>(_LM_v_get(caller, context, dim, line, callerName, op.st()))
                     : static_cast<void*>(_LM_zv_get(caller, context, dim, line, callerName, op.st()));
  // The library call reports through op.st(); only the bare wrapper needs freeing here.
  if (op.failed()) {
    kvlm::Free(w);
    return nullptr;
  }
  Refresh(w);
  return op.done(w);
}

KVELO_API GVEC* _LM_vec_resize(const char* caller, int context, GVEC* w, int kind, int dim, int line,
                               const char* callerName, int* status) {
  LmOp op(kFile, "vec_resize", line, callerName, status);
  // Unlike _LM_vec_get, a negative length is refused here before the kind is checked.
  if (dim < 0) LM_FAIL(op, 20, nullptr);
  if (kind != 5 && kind != 6) LM_FAIL(op, 6, nullptr);
  // A null wrapper makes this behave as _LM_vec_get with the same kind and length.
  if (w == nullptr) return op.done(_LM_vec_get(caller, context, kind, dim, line, callerName, op.st()));
  // Resizing never converts between real and complex: the requested kind must match the wrapper's.
  if (w->vec == nullptr || (w->type != TYPE_VEC && w->type != TYPE_ZVEC) || kind != KindOf(w))
    LM_FAIL(op, 6, nullptr);
  // Same length: the wrapper is returned untouched, contents and all.
  if (static_cast<unsigned>(dim) == *w->pdim) return op.done(w);
  void* r = Real(w) ? static_cast<void*>(_LM_v_resize(caller, context, static_cast<VEC*>(w->vec), dim, line,
                                                      callerName, op.st()))
                    : static_cast<void*>(_LM_zv_resize(caller, context, static_cast<ZVEC*>(w->vec), dim, line,
                                                       callerName, op.st()));
  // On failure w keeps its old record and views, since w->vec is not yet replaced.
  LM_CHECK(op, nullptr);
  w->vec = r;
  Refresh(w);
  return op.done(w);
}

KVELO_API int kvelo_vec_free(GVEC* w) {
  // Null gives -1; every other case gives 0, an unknown tag only after reporting through
  // _LM_error. The wrapper itself is not freed, only its record, and its views are cleared.
  if (w == nullptr) return -1;
  if (w->type == TYPE_VEC) {
    v_free(static_cast<VEC*>(w->vec));
  } else if (w->type == TYPE_ZVEC) {
    zv_free(static_cast<ZVEC*>(w->vec));
  } else {
    _LM_error(kFile, 6, __LINE__, "kvelo_vec_free", 0, __LINE__, "kvelo_vec_free");
    return 0;
  }
  w->vec = nullptr;
  w->pdim = nullptr;
  w->data = nullptr;
  return 0;
}

KVELO_API GVEC* _LM_vec_zero(GVEC* w, int line, const char* callerName, int* status) {
  LmOp op(kFile, "vec_zero", line, callerName, status);
  // Only the wrapper is checked here; its record goes to the library's zeroing call as it is.
  if (w == nullptr) LM_FAIL(op, 8, nullptr);
  if (Real(w)) {
    _LM_v_zero(static_cast<VEC*>(w->vec), line, callerName, op.st());
  } else {
    _LM_zv_zero(static_cast<ZVEC*>(w->vec), line, callerName, op.st());
  }
  LM_CHECK(op, nullptr);
  return op.done(w);
}

KVELO_API GVEC* _LM_vec_copy(GVEC* src, GVEC* dst, int line, const char* callerName, int* status) {
  LmOp op(kFile, "vec_copy", line, callerName, status);
  if (src == nullptr || src->vec == nullptr) LM_FAIL(op, 8, nullptr);
  // Copying a wrapper onto itself does nothing.
  if (src == dst) return op.done(dst);
  // Elements of one size only: a destination of the other type would be overrun.
  if (dst != nullptr && dst->type != src->type) LM_FAIL(op, 6, nullptr);
  // dst needs only n elements; a longer dst keeps its length and its tail. Example: src of 3, dst
  // of 5: elements 0 to 2 are overwritten, 3 and 4 kept.
  const unsigned n = *src->pdim;
  // A null dst, one without a record, or one too short is resized to exactly n; through the null
  // path of _LM_vec_resize a new wrapper is made, which the caller then owns.
  if (dst == nullptr || dst->vec == nullptr || *dst->pdim < n) {
    dst = _LM_vec_resize("_LM_vec_copy", kvlm::lm_context, dst, KindOf(src), static_cast<int>(n), line, callerName,
                         op.st());
    LM_CHECK(op, nullptr);
  }
  if (n > 0) {
    if (Real(src)) {
      std::memmove(static_cast<VEC*>(dst->vec)->ve, static_cast<VEC*>(src->vec)->ve, n * sizeof(double));
    } else {
      std::memmove(static_cast<ZVEC*>(dst->vec)->ve, static_cast<ZVEC*>(src->vec)->ve, n * sizeof(kvelo_complex));
    }
  }
  return op.done(dst);
}

/* ---------------------------------------------------------------- matrices --------- */

KVELO_API GMAT* _LM_mat_get(const char* caller, int context, int kind, int m, int n, int line, const char* callerName,
                            int* status) {
  LmOp op(kFile, "mat_get", line, callerName, status);
  if (kind != 5 && kind != 6) LM_FAIL(op, 6, nullptr);
  if (m < 0 || n < 0) LM_FAIL(op, 20, nullptr);
  GMAT* w = static_cast<GMAT*>(kvelomem_calloc(1, sizeof(GMAT), caller, context, __FILE__, __LINE__));
  if (w == nullptr) LM_FAIL(op, 3, nullptr);
  // The row table comes before the matrix, so that once the matrix exists nothing else can fail.
  w->rows = static_cast<void**>(kvelomem_calloc(m > 0 ? static_cast<size_t>(m) : 1u, sizeof(void*), caller, context,
                                                __FILE__, __LINE__));
  if (w->rows == nullptr) {
    kvlm::Free(w);
    LM_FAIL(op, 3, nullptr);
  }
  w->type = kind == 5 ? TYPE_MAT : TYPE_ZMAT;
  w->mat = kind == 5 ? static_cast<void*>(_LM_m_get(caller, context, m, n, line, callerName, op.st()))
                     : static_cast<void*>(_LM_zm_get(caller, context, m, n, line, callerName, op.st()));
  // Both the row table and the wrapper go, as the matrix was never made.
  if (op.failed()) {
    kvlm::Free(w->rows);
    kvlm::Free(w);
    return nullptr;
  }
  Point(w);  // the table has room for every row already: nothing left to fail
  return op.done(w);
}

KVELO_API GMAT* _LM_mat_resize(const char* caller, int context, GMAT* w, int kind, int m, int n, int line,
                               const char* callerName, int* status) {
  LmOp op(kFile, "mat_resize", line, callerName, status);
  if (m < 0 || n < 0) LM_FAIL(op, 20, nullptr);
  if (kind != 5 && kind != 6) LM_FAIL(op, 6, nullptr);
  if (w == nullptr) return op.done(_LM_mat_get(caller, context, kind, m, n, line, callerName, op.st()));
  if (w->mat == nullptr || (w->type != TYPE_MAT && w->type != TYPE_ZMAT) || kind != KindOf(w))
    LM_FAIL(op, 6, nullptr);
  // Same shape: returned unchanged, contents kept.
  if (Rows(w) == static_cast<unsigned>(m) && Cols(w) == static_cast<unsigned>(n)) return op.done(w);
  // The row table grows first, never shrinks (the old rows stay listed should the matrix's
  // resize fail): when it cannot grow, nothing has changed; after it, nothing is allocated.
  const size_t want = std::max<size_t>({static_cast<size_t>(m), static_cast<size_t>(Rows(w)), 1u});
  // Example: shrinking from 4 rows to 2 gives max(2, 4, 1) = 4, so the table keeps four slots and
  // Point later fills the first two; growing from 2 to 6 gives 6.
  void* t = kvlm::Realloc(w->rows, want * sizeof(void*), "GMAT");
  if (t == nullptr) LM_FAIL(op, 3, nullptr);
  w->rows = static_cast<void**>(t);
  void* r = Real(w) ? static_cast<void*>(_LM_m_resize(caller, context, static_cast<MAT*>(w->mat), m, n, line,
                                                      callerName, op.st()))
                    : static_cast<void*>(_LM_zm_resize(caller, context, static_cast<ZMAT*>(w->mat), m, n, line,
                                                       callerName, op.st()));
  // The grown table stays; it still lists the old rows, so the wrapper remains usable with its old
  // matrix.
  if (op.failed()) return nullptr;
  w->mat = r;
  Point(w);
  return op.done(w);
}

// Null gives -1, otherwise 0. The row table is freed for any tag, but pm and pn are cleared only
// when the matrix was released; the wrapper itself stays for the caller or Drop to free.
KVELO_API int mat_free(GMAT* w) {
  if (w == nullptr) return -1;
  if (w->type == TYPE_MAT) {
    m_free(static_cast<MAT*>(w->mat));
    w->mat = nullptr;
  } else if (w->type == TYPE_ZMAT) {
    zm_free(static_cast<ZMAT*>(w->mat));
    w->mat = nullptr;
  } else {
    _LM_error(kFile, 6, __LINE__, "mat_free", 0, __LINE__, "mat_free");
  }
  kvlm::Free(w->rows);
  w->rows = nullptr;
  if (w->mat == nullptr) w->pm = w->pn = nullptr;
  return 0;
}

KVELO_API GMAT* _LM_mat_zero(GMAT* w, int line, const char* callerName, int* status) {
  LmOp op(kFile, "mat_zero", line, callerName, status);
  if (w == nullptr) LM_FAIL(op, 8, nullptr);
  if (Real(w)) {
    _LM_m_zero(static_cast<MAT*>(w->mat), line, callerName, op.st());
  } else {
    _LM_zm_zero(static_cast<ZMAT*>(w->mat), line, callerName, op.st());
  }
  LM_CHECK(op, nullptr);
  return op.done(w);
}

KVELO_API GMAT* _LM_mat_copy(GMAT* src, GMAT* dst, int line, const char* callerName, int* status) {
  LmOp op(kFile, "mat_copy", line, callerName, status);
  if (src == nullptr || src->mat == nullptr) LM_FAIL(op, 8, nullptr);
  if (src == dst) return op.done(dst);
  if (dst != nullptr && dst->type != src->type) LM_FAIL(op, 6, nullptr);
  const unsigned m = Rows(src), n = Cols(src);
  // dst is resized only when it is too small in either dimension; a larger dst keeps its shape and
  // every cell outside the top-left m by n block.
  if (dst == nullptr || dst->mat == nullptr || Rows(dst) < m || Cols(dst) < n) {
    dst = _LM_mat_resize("_LM_mat_copy", kvlm::lm_context, dst, KindOf(src), static_cast<int>(m),
                         static_cast<int>(n), line, callerName, op.st());
    LM_CHECK(op, nullptr);
  }
  // Bytes per row from src's element size: a real row of n = 3 moves 3 * sizeof(double) bytes.
  const size_t bytes = static_cast<size_t>(n) * (Real(src) ? sizeof(double) : sizeof(kvelo_complex));
  // Copied one row at a time through each record's row pointers, so each row is moved through its
  // own pointer.
  for (unsigned i = 0; i < m; ++i) std::memmove(RowAt(dst, i), RowAt(src, i), bytes);
  return op.done(dst);
}

KVELO_API GMAT* _LM_mat_inverse(GMAT* src, GMAT* dst, int line, const char* callerName, int* status) {
  LmOp op(kFile, "mat_inverse", line, callerName, status);
  if (src == nullptr || src->mat == nullptr) LM_FAIL(op, 8, nullptr);
  if (dst != nullptr && dst->type != src->type) LM_FAIL(op, 6, nullptr);
  const unsigned m = Rows(src), n = Cols(src);
  if (dst != nullptr && dst->mat != nullptr && (Rows(dst) < m || Cols(dst) < n)) {
    // A given dst too small takes src's shape only once the inverse is made: a refused inverse, or no
    // memory for it, leaves dst as it was.
    GMAT* inv = _LM_mat_inverse(src, nullptr, line, callerName, op.st());
    LM_CHECK(op, nullptr);
    // The inner call had a null dst, so it built a new wrapper shaped like src; TakeOver moves
    // that result into dst and frees dst's old matrix.
    TakeOver(dst, inv);
    return op.done(dst);
  }
  GMAT* made = nullptr;
  // A null dst, or one without a matrix, gets one of src's shape; only a wrapper made here is kept
  // in made, so a caller's own wrapper is never freed on failure.
  if (dst == nullptr || dst->mat == nullptr) {
    GMAT* given = dst;
    dst = _LM_mat_resize("_LM_mat_inverse", kvlm::lm_context, dst, KindOf(src), static_cast<int>(m),
                         static_cast<int>(n), line, callerName, op.st());
    LM_CHECK(op, nullptr);
    if (given == nullptr) made = dst;
  }
  // Kept to tell whether the library handed back a different record than dst->mat, in which case
  // the row table and views must be rebuilt.
  void* old = dst->mat;
  void* r = Real(src) ? static_cast<void*>(_LM_m_inverse(static_cast<MAT*>(src->mat), static_cast<MAT*>(dst->mat),
                                                         line, callerName, op.st()))
                      : static_cast<void*>(_LM_zm_inverse(static_cast<ZMAT*>(src->mat),
                                                          static_cast<ZMAT*>(dst->mat), line, callerName, op.st()));
  if (op.failed()) {
    Drop(made);  // the caller never saw it
    return nullptr;
  }
  dst->mat = r;
  // Refresh runs only when the record changed, since otherwise the table already matches it.
  if (r != old && !Refresh(dst)) {
    Drop(made);
    LM_FAIL(op, 3, nullptr);
  }
  return op.done(dst);
}

KVELO_API GMAT* _LM_mat_mlt(GMAT* a, GMAT* b, GMAT* out, int line, const char* callerName, int* status) {
  LmOp op(kFile, "mat_mlt", line, callerName, status);
  if (a == nullptr || b == nullptr || a->mat == nullptr || b->mat == nullptr) LM_FAIL(op, 8, nullptr);
  // Inner dimensions must agree: a 2 by 3 a needs b to have 3 rows, and with 4 columns the product
  // is 2 by 4.
  if (Rows(b) != Cols(a)) LM_FAIL(op, 1, nullptr);
  // out may not be either operand, since the product is written into out while a and b are read.
  if (out == a || out == b) LM_FAIL(op, 12, nullptr);
  if (a->type != b->type || (out != nullptr && out->type != a->type)) LM_FAIL(op, 6, nullptr);
  // Unlike copy, out must match the product's shape exactly; any other given shape is replaced.
  if (out != nullptr && out->mat != nullptr && (Rows(out) != Rows(a) || Cols(out) != Cols(b))) {
    // A given out of another shape is resized only once the product is made: a refusal, or
    // no memory for the product, leaves it as it was.
    GMAT* prod = _LM_mat_mlt(a, b, nullptr, line, callerName, op.st());
    LM_CHECK(op, nullptr);
    TakeOver(out, prod);
    return op.done(out);
  }
  GMAT* made = nullptr;
  if (out == nullptr || out->mat == nullptr) {
    GMAT* given = out;
    // A missing output is made with a's rows and b's columns.
    out = _LM_mat_resize("_LM_mat_mlt", kvlm::lm_context, out, KindOf(a), static_cast<int>(Rows(a)),
                         static_cast<int>(Cols(b)), line, callerName, op.st());
    LM_CHECK(op, nullptr);
    if (given == nullptr) made = out;
  }
  // As in _LM_mat_inverse, a record different from out->mat means the row table must be rebuilt.
  void* old = out->mat;
  void* r = Real(a) ? static_cast<void*>(_LM_m_mlt(static_cast<MAT*>(a->mat), static_cast<MAT*>(b->mat),
                                                   static_cast<MAT*>(out->mat), line, callerName, op.st()))
                    : static_cast<void*>(_LM_zm_mlt(static_cast<ZMAT*>(a->mat), static_cast<ZMAT*>(b->mat),
                                                    static_cast<ZMAT*>(out->mat), line, callerName, op.st()));
  if (op.failed()) {
    Drop(made);
    return nullptr;
  }
  out->mat = r;
  // When the table cannot grow, a wrapper made here is freed before the failure is reported.
  if (r != old && !Refresh(out)) {
    Drop(made);
    LM_FAIL(op, 3, nullptr);
  }
  return op.done(out);
}

}  // extern "C"
