// Tests of the dense operations where an output holds an input's elements under another
// header (a view), where a multiply-add writes its own scaled operand, where finite terms
// leave the range of double (whatever a BLAS kernel answers for them), and of the record
// counts a view keeps when it takes a result of another shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cmat_complex.h"
#include "cmat_support.h"
#include "cmatrix/lm_mltadd.h"
#include "dense_fixtures.h"
#include "matrix.h"
#include "meminfo.h"
#include "zmatrix.h"

using namespace cmat_test;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<double> Vals(const MAT* A) {
  std::vector<double> r;
  for (unsigned i = 0; i < A->m; ++i)
    for (unsigned j = 0; j < A->n; ++j) r.push_back(A->me[i][j]);
  return r;
}
std::vector<double> Vals(const VEC* v) { return std::vector<double>(v->ve, v->ve + v->dim); }

void ExpectSameBits(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(SameBits(got[i], want[i])) << i << ": " << got[i] << " vs " << want[i];
}

// A view over all of A, and one over all of v.
MAT* FullView(MAT* A) {
  int st = 0;
  MAT* V = _LM_sub_mat(A, 0, 0, A->m - 1, A->n - 1, nullptr, __LINE__, "FullView", &st);
  EXPECT_EQ(st, 0);
  return V;
}
VEC* FullView(VEC* v) {
  int st = 0;
  VEC* V = _LM_sub_vec(v, 0, static_cast<int>(v->dim) - 1, nullptr, __LINE__, "FullView", &st);
  EXPECT_EQ(st, 0);
  return V;
}
// A vector view owns no block: v_free releases its header alone.
void FreeVecView(VEC* v) { EXPECT_EQ(v_free(v), 0); }

// Complex views, built as a host builds them: headers without blocks of their own.
struct ZMatView {
  ZMAT h{};
  std::vector<::complex*> rows;
  explicit ZMatView(ZMAT* A) : rows(A->me, A->me + A->m) {
    h.m = A->m;
    h.n = A->n;
    h.me = rows.data();
  }
};
struct ZVecView {
  ZVEC h{};
  explicit ZVecView(ZVEC* v) {
    h.dim = v->dim;
    h.ve = v->ve;
  }
};

std::vector<C> ZVals(const ZMAT* A) {
  std::vector<C> r;
  for (unsigned i = 0; i < A->m; ++i)
    for (unsigned j = 0; j < A->n; ++j) r.push_back(S(A->me[i][j]));
  return r;
}

}  // namespace

// ---------------------------------------------------------------- range of double ----

// Finite terms whose exact sum is 0 or lies beyond the range, with each answer a BLAS kernel
// may give for them (an infinity of either sign, or NaN): the check gives the exact sum's
// value or the infinity of its sign every time, so no result depends on the kernel.
TEST(DotRange, EveryBlasAnswerForFiniteTermsGivesTheSumsValue) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    double want;
  };
  const Case cases[] = {
      {"opposite overflows, exact 0", {1e200, 1e200}, {1e200, -1e200}, 0.0},
      {"first term overflows negatively, sum positive", {2, 1e300}, {-1.7e308, 5.36871e8}, kInf},
      {"first term overflows positively, sum negative", {2, 1e300}, {1.7e308, -5.36871e8}, -kInf},
      {"both overflow the same way", {1e200, 1e200}, {2e200, 1e200}, kInf},
      {"both terms overflow, the sum is back within range", {1e300, 1e300}, {3e8, -2e8},
       static_cast<double>(1e300L * 3e8L - 1e300L * 2e8L)},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.x.size());
    for (double blas : {kInf, -kInf, kNaN}) {
      const double got = kvlm::DotInRange(blas, c.x.data(), c.y.data(), n);
      if (std::isinf(c.want))
        EXPECT_EQ(got, c.want) << c.name << " blas " << blas;
      else
        EXPECT_NEAR(got, c.want, 1e-12 * std::fabs(c.want) + 1e-300) << c.name << " blas " << blas;
    }
    // The kernel's own answer, through the exported dot, the record inner product and the
    // matrix-vector product of the same row.
    const double direct = __ip__(c.x.data(), c.y.data(), n);
    VecP a(NewVec(c.x)), b(NewVec(c.y));
    MatP row(NewMat(1, n, c.x));
    int st = -1;
    const double rec = _LM__in_prod(a.get(), b.get(), 0, __LINE__, "test", &st);
    EXPECT_EQ(st, 0);
    VecP mv(_LM_mv_mlt(row.get(), b.get(), nullptr, __LINE__, "test", &st));
    ASSERT_EQ(st, 0);
    for (double got : {direct, rec, mv->ve[0]}) {
      if (std::isinf(c.want))
        EXPECT_EQ(got, c.want) << c.name;
      else
        EXPECT_NEAR(got, c.want, 1e-12 * std::fabs(c.want) + 1e-300) << c.name;
    }
  }
}

TEST(DotRange, FiniteAnswersAndNonFiniteOperandsAreKept) {
  const double x[2] = {1, 2}, y[2] = {3, 4};
  EXPECT_EQ(kvlm::DotInRange(11.0, x, y, 2), 11.0);  // a finite answer is the kernel's
  const double a[2] = {kInf, 1e200}, b[2] = {1, -1e200};
  EXPECT_EQ(kvlm::DotInRange(kInf, a, b, 2), kInf);  // an infinite operand decides
  const double c[2] = {kNaN, 1e200}, d[2] = {1, 1e200};
  EXPECT_TRUE(std::isnan(kvlm::DotInRange(kNaN, c, d, 2)));  // a NaN operand stays NaN
  EXPECT_TRUE(std::isnan(__ip__(c, d, 2)));
}

// y + s*x near the top of the range: the value every kernel owes, fused or not, and an
// infinite y is not met by a finite product's overflow as an opposite infinity.
TEST(DotRange, MultiplyAddsNearTheTopOfTheRange) {
  double y[2] = {-1.5e308, kInf};
  const double x[2] = {1.5e308, 1e300};
  __mltadd__(y, x, 2.0, 1);
  EXPECT_EQ(y[0], 1.5e308);
  __mltadd__(y + 1, x + 1, -1e300, 1);
  EXPECT_EQ(y[1], kInf);

  ::complex zy[1] = {zmake(kInf, 1.0)};
  const ::complex zx[1] = {zmake(1e300, 0.0)};
  __zmltadd__(zy, zx, zmake(-1e300, 0.0), 1, 0);
  EXPECT_EQ(zy[0].re, kInf);
  EXPECT_EQ(zy[0].im, 1.0);
  ::complex zw[1] = {zmake(-1.5e308, 0.0)};
  const ::complex zb[1] = {zmake(1.5e308, 0.0)};
  __zmltadd__(zw, zb, zmake(2.0, 0.0), 1, 0);
  EXPECT_EQ(zw[0].re, 1.5e308);
  EXPECT_EQ(zw[0].im, 0.0);
}

// x + s*A*y where s*(A*y) overflows though its value is a finite number: an infinite x is
// the answer (not NaN), and a finite x brings the sum back within range.
TEST(DotRange, MatrixVectorMultiplyAddKeepsTheInfinityOfX) {
  struct Case {
    double x, a, s, want;
  };
  const Case cases[] = {{kInf, -1e10, 1e300, kInf},
                        {-kInf, 1e10, 1e300, -kInf},
                        {1.7e308, -1.8e8, 1e300, -0.1e308}};
  for (const Case& c : cases) {
    VecP x(NewVec({c.x})), y(NewVec({1.0}));
    MatP A(NewMat({{c.a}}));
    int st = -1;
    VecP mv(_LM_mv_mltadd(x.get(), y.get(), A.get(), c.s, nullptr, __LINE__, "test", &st));
    ASSERT_EQ(st, 0);
    VecP vm(_LM_vm_mltadd(x.get(), y.get(), A.get(), c.s, nullptr, __LINE__, "test", &st));
    ASSERT_EQ(st, 0);
    for (double got : {mv->ve[0], vm->ve[0]}) {
      if (std::isinf(c.want))
        EXPECT_EQ(got, c.want) << c.x;
      else
        EXPECT_NEAR(got, c.want, 1e-12 * std::fabs(c.want)) << c.x;
    }
    ZVEC* zx = NewZVec({C(c.x, 1.0)});
    ZVEC* zy = NewZVec({C(1.0, 0.0)});
    ZMAT* zA = NewZMat({{C(c.a, 0.0)}});
    ZVEC* zmv = _LM_zmv_mltadd(zx, zy, zA, Z(c.s, 0.0), nullptr, __LINE__, "test", &st);
    ASSERT_EQ(st, 0);
    ZVEC* zvm = _LM_zvm_mltadd(zx, zy, zA, Z(c.s, 0.0), nullptr, __LINE__, "test", &st);
    ASSERT_EQ(st, 0);
    for (ZVEC* r : {zmv, zvm}) {
      if (std::isinf(c.want))
        EXPECT_EQ(r->ve[0].re, c.want) << c.x;
      else
        EXPECT_NEAR(r->ve[0].re, c.want, 1e-12 * std::fabs(c.want)) << c.x;
      EXPECT_EQ(r->ve[0].im, 1.0);
    }
    zv_free(zmv);
    zv_free(zvm);
    zv_free(zx);
    zv_free(zy);
    zm_free(zA);
  }
}

// ---------------------------------------------------------------------- aliasing ----

// Products whose output is a view over all of an input: refused (12), nothing changed.
TEST(ViewAlias, ProductsIntoAViewOfAnInputAreRefused) {
  struct Case {
    const char* name;
    std::function<void*(MAT* A, MAT* B, MAT* VA, MAT* VB, VEC* b, VEC* vb, VEC* x, int* st)> call;
  };
  const Case cases[] = {
      {"m_mlt out=view(A)", [](MAT* A, MAT* B, MAT* VA, MAT*, VEC*, VEC*, VEC*, int* st) -> void* { return _LM_m_mlt(A, B, VA, __LINE__, "t", st); }},
      {"m_mlt out=view(B)", [](MAT* A, MAT* B, MAT*, MAT* VB, VEC*, VEC*, VEC*, int* st) -> void* { return _LM_m_mlt(A, B, VB, __LINE__, "t", st); }},
      {"mmtr_mlt out=view(A)", [](MAT* A, MAT* B, MAT* VA, MAT*, VEC*, VEC*, VEC*, int* st) -> void* { return _LM_mmtr_mlt(A, B, VA, __LINE__, "t", st); }},
      {"mtrm_mlt out=view(B)", [](MAT* A, MAT* B, MAT*, MAT* VB, VEC*, VEC*, VEC*, int* st) -> void* { return _LM_mtrm_mlt(A, B, VB, __LINE__, "t", st); }},
      {"mv_mlt out=view(b)", [](MAT* A, MAT*, MAT*, MAT*, VEC* b, VEC* vb, VEC*, int* st) -> void* { return _LM_mv_mlt(A, b, vb, __LINE__, "t", st); }},
      {"vm_mlt out=view(b)", [](MAT* A, MAT*, MAT*, MAT*, VEC* b, VEC* vb, VEC*, int* st) -> void* { return _LM_vm_mlt(A, b, vb, __LINE__, "t", st); }},
      {"mv_mltadd out=view(y)", [](MAT* A, MAT*, MAT*, MAT*, VEC* b, VEC* vb, VEC* x, int* st) -> void* { return _LM_mv_mltadd(x, b, A, 2.0, vb, __LINE__, "t", st); }},
      {"vm_mltadd out=view(y)", [](MAT* A, MAT*, MAT*, MAT*, VEC* b, VEC* vb, VEC* x, int* st) -> void* { return _LM_vm_mltadd(x, b, A, 2.0, vb, __LINE__, "t", st); }},
      {"v_lincomb out=view(v[1])", [](MAT*, MAT*, MAT*, MAT*, VEC* b, VEC* vb, VEC* x, int* st) -> void* {
         VEC* v[2] = {x, b};
         double a[2] = {1.0, 3.0};
         return _LM_v_lincomb(2, v, a, vb, __LINE__, "t", st);
       }},
  };
  for (const Case& c : cases) {
    MatP A(NewMat({{1, 2}, {3, 4}})), B(NewMat({{5, 6}, {7, 8}}));
    VecP b(NewVec({1, -1})), x(NewVec({10, 20}));
    MAT* VA = FullView(A.get());
    MAT* VB = FullView(B.get());
    VEC* vb = FullView(b.get());
    const auto a0 = Vals(A.get()), b0 = Vals(B.get()), v0 = Vals(b.get()), x0 = Vals(x.get());
    ErrWatch w;
    int st = 0;
    EXPECT_EQ(c.call(A.get(), B.get(), VA, VB, b.get(), vb, x.get(), &st), nullptr) << c.name;
    EXPECT_EQ(st, -1) << c.name;
    EXPECT_EQ(w.last(), 12) << c.name;
    ExpectSameBits(Vals(A.get()), a0);
    ExpectSameBits(Vals(B.get()), b0);
    ExpectSameBits(Vals(b.get()), v0);
    ExpectSameBits(Vals(x.get()), x0);
    EXPECT_EQ(VA->m, 2u);
    m_free(VA);
    m_free(VB);
    FreeVecView(vb);
  }
}

TEST(ViewAlias, ComplexProductsIntoAViewOfAnInputAreRefused) {
  ZMAT* A = NewZMat({{C(1, 1), C(2, 0)}, {C(0, 3), C(4, -1)}});
  ZMAT* B = NewZMat({{C(5, 0), C(6, 1)}, {C(7, 0), C(8, 2)}});
  ZVEC* b = NewZVec({C(1, 0), C(0, -1)});
  ZVEC* x = NewZVec({C(10, 0), C(20, 0)});
  ZMatView VA(A), VB(B);
  ZVecView vb(b);
  const auto a0 = ZVals(A), b0 = ZVals(B);
  const auto bv0 = Std(b);
  const ::complex s = Z(2, 1);
  ZVEC* lin[2] = {x, b};
  ::complex coef[2] = {Z(1, 0), Z(3, 0)};
  const std::vector<std::pair<const char*, std::function<void*(int*)>>> calls = {
      {"zm_mlt", [&](int* st) -> void* { return _LM_zm_mlt(A, B, &VA.h, __LINE__, "t", st); }},
      {"zmma_mlt", [&](int* st) -> void* { return _LM_zmma_mlt(A, B, &VB.h, __LINE__, "t", st); }},
      {"zmam_mlt", [&](int* st) -> void* { return _LM_zmam_mlt(A, B, &VA.h, __LINE__, "t", st); }},
      {"zmv_mlt", [&](int* st) -> void* { return _LM_zmv_mlt(A, b, &vb.h, __LINE__, "t", st); }},
      {"zvm_mlt", [&](int* st) -> void* { return _LM_zvm_mlt(A, b, &vb.h, __LINE__, "t", st); }},
      {"zmv_mltadd", [&](int* st) -> void* { return _LM_zmv_mltadd(x, b, A, s, &vb.h, __LINE__, "t", st); }},
      {"zvm_mltadd", [&](int* st) -> void* { return _LM_zvm_mltadd(x, b, A, s, &vb.h, __LINE__, "t", st); }},
      {"zv_lincomb", [&](int* st) -> void* { return _LM_zv_lincomb(2, lin, coef, &vb.h, __LINE__, "t", st); }},
      {"zv_linlist", [&](int* st) -> void* {
         return _LM_zv_linlist(__LINE__, "t", st, &vb.h, x, Z(1, 0), b, Z(2, 0), static_cast<ZVEC*>(nullptr));
       }},
  };
  for (const auto& c : calls) {
    ErrWatch w;
    int st = 0;
    EXPECT_EQ(c.second(&st), nullptr) << c.first;
    EXPECT_EQ(st, -1) << c.first;
    EXPECT_EQ(w.last(), 12) << c.first;
    EXPECT_EQ(ZVals(A), a0) << c.first;
    EXPECT_EQ(ZVals(B), b0) << c.first;
    EXPECT_EQ(Std(b), bv0) << c.first;
  }
  zm_free(A);
  zm_free(B);
  zv_free(b);
  zv_free(x);
}

// Multiply-adds into y itself or into a view of y: the unaliased call's result, to the bit
// (whatever the kernel), including where the scaled operand alone would overflow.
TEST(ViewAlias, MultiplyAddsIntoTheirScaledOperandGiveTheUnaliasedResult) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-10, 10);
  const double scales[] = {1.0 / 3.0, -0.7, 2.0};
  for (double s : scales) {
    std::vector<double> xs(9), ys(9);
    for (auto& v : xs) v = u(gen);
    for (auto& v : ys) v = u(gen);
    // Vectors.
    VecP x(NewVec(xs)), y(NewVec(ys));
    int st = 0;
    VecP want(_LM_v_mltadd(x.get(), y.get(), s, nullptr, __LINE__, "t", &st));
    ASSERT_EQ(st, 0);
    VEC* r = _LM_v_mltadd(x.get(), y.get(), s, y.get(), __LINE__, "t", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(r, y.get());
    ExpectSameBits(Vals(y.get()), Vals(want.get()));
    VecP y2(NewVec(ys));
    VEC* vy = FullView(y2.get());
    r = _LM_v_mltadd(x.get(), y2.get(), s, vy, __LINE__, "t", &st);
    ASSERT_EQ(st, 0);
    ExpectSameBits(Vals(y2.get()), Vals(want.get()));
    FreeVecView(vy);
    VecP x3(NewVec(xs));  // out = x = y
    VecP self(_LM_v_mltadd(x3.get(), x3.get(), s, nullptr, __LINE__, "t", &st));
    _LM_v_mltadd(x3.get(), x3.get(), s, x3.get(), __LINE__, "t", &st);
    ExpectSameBits(Vals(x3.get()), Vals(self.get()));
    // Matrices, both multiply-adds, into B and into a view of B.
    for (int which = 0; which < 2; ++which) {
      auto call = [&](MAT* A, MAT* B, MAT* out) {
        return which == 0 ? _LM_ms_mltadd(A, B, s, out, __LINE__, "t", &st)
                          : _LM_m_mltadd(A, B, s, out, __LINE__, "t", &st);
      };
      MatP A(NewMat(3, 3, xs)), B(NewMat(3, 3, ys));
      MatP wantM(call(A.get(), B.get(), nullptr));
      ASSERT_EQ(st, 0);
      call(A.get(), B.get(), B.get());
      ASSERT_EQ(st, 0);
      ExpectSameBits(Vals(B.get()), Vals(wantM.get()));
      MatP B2(NewMat(3, 3, ys));
      MAT* VB = FullView(B2.get());
      call(A.get(), B2.get(), VB);
      ASSERT_EQ(st, 0);
      ExpectSameBits(Vals(B2.get()), Vals(wantM.get()));
      m_free(VB);
      MatP A3(NewMat(3, 3, xs));  // out = A = B
      MatP wantSelf(call(A3.get(), A3.get(), nullptr));
      call(A3.get(), A3.get(), A3.get());
      ExpectSameBits(Vals(A3.get()), Vals(wantSelf.get()));
    }
  }
  // The instance near the top of the range: A + 2B = 1.5e308, into a new record and into B.
  for (int which = 0; which < 2; ++which) {
    MatP A(NewMat({{-1.5e308}})), B(NewMat({{1.5e308}}));
    int st = 0;
    MatP fresh(which == 0 ? _LM_ms_mltadd(A.get(), B.get(), 2.0, nullptr, __LINE__, "t", &st)
                          : _LM_m_mltadd(A.get(), B.get(), 2.0, nullptr, __LINE__, "t", &st));
    ASSERT_EQ(st, 0);
    EXPECT_EQ(fresh->me[0][0], 1.5e308);
    if (which == 0)
      _LM_ms_mltadd(A.get(), B.get(), 2.0, B.get(), __LINE__, "t", &st);
    else
      _LM_m_mltadd(A.get(), B.get(), 2.0, B.get(), __LINE__, "t", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(B->me[0][0], 1.5e308);
  }
}

TEST(ViewAlias, ComplexMultiplyAddsIntoTheirScaledOperandGiveTheUnaliasedResult) {
  const ::complex s = Z(1.0 / 3.0, -0.7);
  ZVEC* x = RandomZVec(5, 3, 10.0);
  ZVEC* y = RandomZVec(5, 4, 10.0);
  int st = 0;
  ZVEC* want = _LM_zv_mltadd(x, y, s, nullptr, __LINE__, "t", &st);
  ZVecView vy(y);
  _LM_zv_mltadd(x, y, s, &vy.h, __LINE__, "t", &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(Std(y), Std(want));
  zv_free(want);
  for (int which = 0; which < 2; ++which) {
    ZMAT* A = RandomZMat(3, 2, 5, 10.0);
    ZMAT* B = RandomZMat(3, 2, 6, 10.0);
    auto call = [&](ZMAT* out) {
      return which == 0 ? _LM_mz_mltadd(A, B, s, out, __LINE__, "t", &st)
                        : _LM_zm_mltadd(A, B, s, out, __LINE__, "t", &st);
    };
    ZMAT* wantM = call(nullptr);
    ASSERT_EQ(st, 0);
    ZMatView VB(B);
    call(&VB.h);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(ZVals(B), ZVals(wantM)) << which;
    zm_free(wantM);
    zm_free(A);
    zm_free(B);
  }
  zv_free(x);
  zv_free(y);
}

// Outputs that may be an input: a view over all of it gives what the input itself as the
// output gives (the transpose and adjoint of a square matrix, a combination into v[0], the
// permutation of a complex vector).
TEST(ViewAlias, InPlaceOperationsThroughAViewGiveTheInPlaceResult) {
  int st = 0;
  MatP A(NewMat({{1, 2}, {3, 4}}));
  MAT* VA = FullView(A.get());
  EXPECT_EQ(_LM_m_transp(A.get(), VA, __LINE__, "t", &st), VA);
  ASSERT_EQ(st, 0);
  ExpectSameBits(Vals(A.get()), {1, 3, 2, 4});
  m_free(VA);

  VecP v0(NewVec({1, 2, 3})), v1(NewVec({4, 5, 6}));
  VEC* view0 = FullView(v0.get());
  VEC* vs[2] = {v0.get(), v1.get()};
  double a[2] = {2.0, -1.0};
  EXPECT_EQ(_LM_v_lincomb(2, vs, a, view0, __LINE__, "t", &st), view0);
  ASSERT_EQ(st, 0);
  ExpectSameBits(Vals(v0.get()), {-2, -1, 0});
  FreeVecView(view0);

  ZMAT* Z1 = NewZMat({{C(1, 1), C(2, 0)}, {C(0, 3), C(4, -1)}});
  ZMatView VZ(Z1);
  EXPECT_EQ(_LM_zm_adjoint(Z1, &VZ.h, __LINE__, "t", &st), &VZ.h);
  ASSERT_EQ(st, 0);
  const std::vector<C> adj = {C(1, -1), C(0, -3), C(2, 0), C(4, 1)};
  EXPECT_EQ(ZVals(Z1), adj);
  zm_free(Z1);

  ZVEC* zx = NewZVec({C(1, 0), C(2, 0), C(3, 0)});
  ZVecView vz(zx);
  PermP px(_LM_px_get("t", 0, 3, __LINE__, "t", &st));
  px->pe[0] = 2;
  px->pe[1] = 0;
  px->pe[2] = 1;
  _LM_px_zvec(px.get(), zx, &vz.h, __LINE__, "t", &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(Std(zx), (std::vector<C>{C(3, 0), C(1, 0), C(2, 0)}));
  _LM_pxinv_zvec(px.get(), zx, &vz.h, __LINE__, "t", &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(Std(zx), (std::vector<C>{C(1, 0), C(2, 0), C(3, 0)}));
  zv_free(zx);
}

// A block moved between a matrix and a view of it, to higher rows: every source row is read
// before it is overwritten.
TEST(ViewAlias, MoveWithinAMatrixThroughAView) {
  MatP A(NewMat({{1, 2}, {3, 4}, {5, 6}}));
  MAT* V = FullView(A.get());
  int st = 0;
  _LM_m_move(A.get(), 0, 0, 2, 2, V, 1, 0, __LINE__, "t", &st);
  ASSERT_EQ(st, 0);
  ExpectSameBits(Vals(A.get()), {1, 2, 1, 2, 3, 4});
  m_free(V);
}

// ----------------------------------------------------------------- record counts ----

// A view that takes a product of another shape gets a block of its own: it is counted as a
// record from then on, so freeing everything brings the counts back where they were.
TEST(ViewCounts, AViewThatTookAProductIsCountedAsARecord) {
  const int was = mem_info_on(1);
  const int mats = mem_info_numvar(TYPE_MAT, 0);
  const long long bytes = mem_info_bytes(TYPE_MAT, 0);
  {
    int st = 0;
    MAT* P = NewMat({{1, 2}, {3, 4}});
    MAT* B = NewMat({{5, 6}, {7, 8}});
    MAT* X = NewMat({{9}});
    MAT* V = _LM_sub_mat(X, 0, 0, 0, 0, nullptr, __LINE__, "t", &st);
    EXPECT_EQ(mem_info_numvar(TYPE_MAT, 0), mats + 3);
    EXPECT_EQ(_LM_m_mlt(P, B, V, __LINE__, "t", &st), V);
    ASSERT_EQ(st, 0);
    ExpectSameBits(Vals(V), {19, 22, 43, 50});
    EXPECT_EQ(mem_info_numvar(TYPE_MAT, 0), mats + 4);
    m_free(V);
    m_free(P);
    m_free(B);
    m_free(X);
  }
  EXPECT_EQ(mem_info_numvar(TYPE_MAT, 0), mats);
  EXPECT_EQ(mem_info_bytes(TYPE_MAT, 0), bytes);
  mem_info_on(was);
}

// x + s*y^T*A where the weight s*y falls below the normal range and a large entry of A brings
// it back: the weight's lost bits may not show (the sum is taken at its own scale).
TEST(DotRange, AWeightBelowTheNormalRangeKeepsItsBits) {
  const double a = 1.2345678901234567e17;
  const long double want = 1e-14L * 1e-300L * static_cast<long double>(a);
  VecP x(NewVec({0.0})), y(NewVec({1e-300}));
  MatP A(NewMat({{a}}));
  int st = -1;
  VecP r(_LM_vm_mltadd(x.get(), y.get(), A.get(), 1e-14, nullptr, __LINE__, "t", &st));
  ASSERT_EQ(st, 0);
  EXPECT_NEAR(r->ve[0], static_cast<double>(want), 1e-15 * std::fabs(static_cast<double>(want)));
  ZVEC* zx = NewZVec({C(0, 0)});
  ZVEC* zy = NewZVec({C(1e-300, 0)});
  ZMAT* zA = NewZMat({{C(a, 0)}});
  ZVEC* zr = _LM_zvm_mltadd(zx, zy, zA, Z(1e-14, 0), nullptr, __LINE__, "t", &st);
  ASSERT_EQ(st, 0);
  EXPECT_NEAR(zr->ve[0].re, static_cast<double>(want), 1e-15 * std::fabs(static_cast<double>(want)));
  zv_free(zr);
  zv_free(zx);
  zv_free(zy);
  zm_free(zA);
}

// Element-wise operations whose output is a view shifted against an input (the two share
// all but one element): the unaliased result, as if the input had been read first.
TEST(ViewAlias, ElementWiseOperationsIntoAShiftedViewReadTheInputFirst) {
  const std::vector<double> base = {1, 2, 4, 8};
  const std::vector<double> yv = {10, 20, 30};
  struct Case {
    const char* name;
    std::function<VEC*(VEC* x, VEC* y, VEC* out, int* st)> call;
    std::function<double(double x, double y)> want;
  };
  const Case cases[] = {
      {"v_add", [](VEC* x, VEC* y, VEC* o, int* st) { return _LM_v_add(x, y, o, __LINE__, "t", st); }, [](double x, double y) { return x + y; }},
      {"v_sub", [](VEC* x, VEC* y, VEC* o, int* st) { return _LM_v_sub(x, y, o, __LINE__, "t", st); }, [](double x, double y) { return x - y; }},
      {"sv_mlt", [](VEC* x, VEC*, VEC* o, int* st) { return _LM_sv_mlt(3.0, x, o, __LINE__, "t", st); }, [](double x, double) { return 3 * x; }},
      {"sv_mlt by 1", [](VEC* x, VEC*, VEC* o, int* st) { return _LM_sv_mlt(1.0, x, o, __LINE__, "t", st); }, [](double x, double) { return x; }},
      {"v_star", [](VEC* x, VEC* y, VEC* o, int* st) { return _LM_v_star(x, y, o, __LINE__, "t", st); }, [](double x, double y) { return x * y; }},
      {"v_slash", [](VEC* x, VEC* y, VEC* o, int* st) { return _LM_v_slash(x, y, o, __LINE__, "t", st); }, [](double x, double y) { return y / x; }},
      {"v_map", [](VEC* x, VEC*, VEC* o, int* st) { return _LM_v_map(std::sqrt, x, o, __LINE__, "t", st); }, [](double x, double) { return std::sqrt(x); }},
      {"v_mltadd", [](VEC* x, VEC* y, VEC* o, int* st) { return _LM_v_mltadd(x, y, 0.5, o, __LINE__, "t", st); }, [](double x, double y) { return x + 0.5 * y; }},
      {"v_copy", [](VEC* x, VEC*, VEC* o, int* st) { return _LM__v_copy(x, o, 0, __LINE__, "t", st); }, [](double x, double) { return x; }},
  };
  for (const Case& c : cases) {
    for (int shift : {1, -1}) {  // out one element after x, or one before
      VecP v(NewVec(base)), y(NewVec(yv));
      int st = 0;
      VEC* x = _LM_sub_vec(v.get(), shift > 0 ? 0 : 1, shift > 0 ? 2 : 3, nullptr, __LINE__, "t", &st);
      VEC* out = _LM_sub_vec(v.get(), shift > 0 ? 1 : 0, shift > 0 ? 3 : 2, nullptr, __LINE__, "t", &st);
      const std::vector<double> xs = Vals(x);
      EXPECT_EQ(c.call(x, y.get(), out, &st), out) << c.name;
      ASSERT_EQ(st, 0) << c.name;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(out->ve[i], c.want(xs[i], yv[i])) << c.name << " shift " << shift << " at " << i;
      FreeVecView(x);
      FreeVecView(out);
    }
  }
  // The same for matrices: rows 0..1 of M into rows 1..2 (and back), sums, scaling and copy.
  for (int which = 0; which < 3; ++which) {
    for (int shift : {1, -1}) {
      MatP M(NewMat({{1, 2}, {4, 8}, {16, 32}})), B(NewMat({{10, 20}, {30, 40}}));
      int st = 0;
      const unsigned a0 = shift > 0 ? 0 : 1, o0 = shift > 0 ? 1 : 0;
      MAT* A = _LM_sub_mat(M.get(), a0, 0, a0 + 1, 1, nullptr, __LINE__, "t", &st);
      MAT* O = _LM_sub_mat(M.get(), o0, 0, o0 + 1, 1, nullptr, __LINE__, "t", &st);
      const std::vector<double> as = Vals(A);
      const MAT* r = which == 0 ? _LM_m_add(A, B.get(), O, __LINE__, "t", &st)
                     : which == 1 ? _LM_sm_mlt(3.0, A, O, __LINE__, "t", &st)
                                  : _LM__m_copy(A, O, 0, 0, __LINE__, "t", &st);
      ASSERT_EQ(st, 0);
      EXPECT_EQ(r, O);
      const std::vector<double> bs = Vals(B.get());
      for (int i = 0; i < 4; ++i) {
        const double want = which == 0 ? as[i] + bs[i] : which == 1 ? 3 * as[i] : as[i];
        EXPECT_EQ(O->me[i / 2][i % 2], want) << which << " shift " << shift << " at " << i;
      }
      m_free(A);
      m_free(O);
    }
  }
  // Complex scaling and element product into a hand-made view shifted by one element.
  ZVEC* zv = NewZVec({C(1, 1), C(2, 0), C(0, 3), C(4, -1)});
  for (int which = 0; which < 2; ++which) {
    for (int k = 0; k < 4; ++k) zv->ve[k] = Z(k + 1.0, 1.0 - k);
    ZVEC zx{}, zo{};
    zx.dim = zo.dim = 3;
    zx.ve = zv->ve;
    zo.ve = zv->ve + 1;
    const std::vector<C> xs = Std(&zx);
    int st = 0;
    if (which == 0)
      _LM_zv_mlt(Z(0, 2), &zx, &zo, __LINE__, "t", &st);
    else
      _LM_zv_star(&zx, &zx, &zo, __LINE__, "t", &st);
    ASSERT_EQ(st, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(S(zo.ve[i]), which == 0 ? C(0, 2) * xs[i] : xs[i] * xs[i]) << which << " " << i;
  }
  zv_free(zv);
}

// The kernels sum and multiply-add in one fixed order without fusing, so their results are
// the same bits whatever BLAS kernel the processor would pick: four running sums over the
// indices modulo 4, joined as (s0 + s1) + (s2 + s3), then the tail; y + s*x rounded twice.
// The matrix-vector product is that dot product, row by row.
TEST(DotRange, KernelsGiveTheSameBitsOnEveryProcessor) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {1, 3, 4, 7, 64, 1001}) {
    std::vector<double> x(n), y(n);
    for (auto& v : x) v = u(gen);
    for (auto& v : y) v = u(gen);
    volatile double s0 = 0, s1 = 0, s2 = 0, s3 = 0;  // volatile: no fusing in the reference
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      volatile double p0 = x[i] * y[i], p1 = x[i + 1] * y[i + 1], p2 = x[i + 2] * y[i + 2],
                      p3 = x[i + 3] * y[i + 3];
      s0 = s0 + p0;
      s1 = s1 + p1;
      s2 = s2 + p2;
      s3 = s3 + p3;
    }
    volatile double lo = s0 + s1, hi = s2 + s3;
    volatile double want = lo + hi;
    for (; i < n; ++i) {
      volatile double p = x[i] * y[i];
      want = want + p;
    }
    EXPECT_TRUE(SameBits(__ip__(x.data(), y.data(), n), want)) << n;
    MatP A(NewMat(1, n, x));
    VecP b(NewVec(y));
    int st = 0;
    VecP r(_LM_mv_mlt(A.get(), b.get(), nullptr, __LINE__, "t", &st));
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(SameBits(r->ve[0], want)) << n;

    std::vector<double> z = y;
    const double s = 1.0 / 3.0;
    __mltadd__(z.data(), x.data(), s, n);
    for (int k = 0; k < n; ++k) {
      volatile double p = s * x[k];
      volatile double w = y[k] + p;
      EXPECT_TRUE(SameBits(z[k], w)) << n << " at " << k;
    }
  }
}

// A zero multiplier leaves y as it is, bit for bit, a NaN or an infinity in x included.
TEST(DotRange, AZeroMultiplierLeavesYUntouched) {
  double y[3] = {-0.0, 5.0, -4.94066e-324};
  const double x[3] = {kNaN, kInf, -1e300};
  __mltadd__(y, x, 0.0, 3);
  EXPECT_TRUE(SameBits(y[0], -0.0));
  EXPECT_EQ(y[1], 5.0);
  EXPECT_TRUE(SameBits(y[2], -4.94066e-324));
}
