// Tests of the factors the matrix products take: alpha = 0 references neither operand, a beta
// or an alpha with a NaN part is no zero, products do not depend on the stored side or on which
// product the BLAS forms first, and every element loop takes the one complex product rule of the
// library, the plain (ac - bd) + (ad + bc)i.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "C_MatMGe.h"
#include "C_MatMSym.h"
#include "mat_support.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
typedef std::complex<long double> lzc;

bool HasNaN(zc v) { return std::isnan(v.real()) || std::isnan(v.imag()); }

// |got - want| within k units of the last place of want (want's parts normal or zero).
bool WithinUlps(double got, long double want, double k) {
  return std::fabs(static_cast<long double>(got) - want) <= k * DBL_EPSILON * std::fabs(want);
}

}  // namespace

TEST(ProductFactors, ZeroAlphaReferencesNeitherOperand) {
  // C = [-1000], A = B = [1e300]: A B overflows, alpha A B with alpha = +-0 is not formed and
  // beta C = 1e6 (beta = -1000). The same for Mv with x = [1e300].
  for (double alpha : {0.0, -0.0}) {
    C_MatMGe<double> a(1, 1), b(1, 1), c(1, 1);
    a.SetVal(0, 0, 1e300), b.SetVal(0, 0, 1e300), c.SetVal(0, 0, -1000);
    ASSERT_EQ(c.Mm('N', 'N', alpha, a, b, -1000.0), 0);
    EXPECT_EQ(c.GetVal(0, 0), 1e6) << alpha;
    DVec x(1), y(1);
    x[0] = 1e300, y[0] = -1000;
    ASSERT_EQ(a.Mv(alpha, x, -1000.0, y, 'N'), 0);
    EXPECT_EQ(y[0], 1e6) << alpha;
    C_MatMSym<double> s(1, 1);
    s.SetVal(0, 0, kInf);
    y[0] = -1000;
    ASSERT_EQ(s.Mv(alpha, x, -1000.0, y, 'N'), 0);
    EXPECT_EQ(y[0], 1e6) << alpha;
  }
  // A complex zero alpha with a NaN in A: not referenced either.
  C_MatMGe<zc> za(1, 1), zb(1, 1), zcm(1, 1);
  za.SetVal(0, 0, zc(kNaN, 1)), zb.SetVal(0, 0, 2.0), zcm.SetVal(0, 0, zc(1, 2));
  ASSERT_EQ(zcm.Mm('N', 'N', zc(0, 0), za, zb, zc(0, 1)), 0);
  EXPECT_EQ(zcm.GetVal(0, 0), zc(-2, 1));
}

TEST(ProductFactors, AFactorWithANaNPartIsNoZero) {
  // beta = (0, NaN) is not zero: beta C is NaN, whatever the BLAS makes of a zero real part.
  struct Case {
    zc alpha, beta;
  } cases[] = {{zc(1, 0), zc(0, kNaN)}, {zc(1, 0), zc(kNaN, 0)}, {zc(0, kNaN), zc(0, 0)}, {zc(kNaN, 0), zc(1, 0)}};
  for (const Case& k : cases) {
    C_MatMGe<zc> a(1, 1), b(1, 1), c(1, 1);
    a.SetVal(0, 0, zc(2, 0)), b.SetVal(0, 0, zc(3, 0)), c.SetVal(0, 0, zc(-1000, -1000));
    ASSERT_EQ(c.Mm('N', 'N', k.alpha, a, b, k.beta), 0);
    EXPECT_TRUE(HasNaN(c.GetVal(0, 0))) << k.alpha << " " << k.beta << " " << c.GetVal(0, 0);
    ZVec x(1), y(1);
    x[0] = 3.0, y[0] = zc(-1000, -1000);
    ASSERT_EQ(a.Mv(k.alpha, x, k.beta, y, 'N'), 0);
    EXPECT_TRUE(HasNaN(y[0])) << k.alpha << " " << k.beta;
    for (int side : {0, 1}) {
      C_MatMSym<zc> s(1, side);
      s.SetVal(0, 0, 2.0);
      y[0] = zc(-1000, -1000);
      ASSERT_EQ(s.Mv(k.alpha, x, k.beta, y, 'N'), 0);
      EXPECT_TRUE(HasNaN(y[0])) << k.alpha << " " << k.beta << " side " << side;
    }
  }
  // beta = 0 does not read C: a NaN there becomes the product alone.
  C_MatMGe<double> a(1, 1), b(1, 1), c(1, 1);
  a.SetVal(0, 0, 2), b.SetVal(0, 0, 3), c.SetVal(0, 0, kNaN);
  ASSERT_EQ(c.Mm('N', 'N', 1.0, a, b, 0.0), 0);
  EXPECT_EQ(c.GetVal(0, 0), 6.0);
}

TEST(ProductFactors, ASymmetricProductDoesNotDependOnTheStoredSide) {
  // S = [s], x = -1.424e-306, alpha = 1.5e308, beta = -1000, y = x itself: alpha s x is about
  // 6e-15 of beta x, and s x alone underflows. Long double holds every term exactly enough.
  const double s = -4.04739e-320, x0 = -1.424e-306, alpha = 1.5e308, beta = -1000;
  const long double want = static_cast<long double>(alpha) * s * x0 + static_cast<long double>(beta) * x0;
  double got[2];
  for (int side : {0, 1}) {
    C_MatMSym<double> m(1, side);
    m.SetVal(0, 0, s);
    DVec x(1);
    x[0] = x0;
    ASSERT_EQ(m.Mv(alpha, x, beta, x, 'N'), 0);
    got[side] = x[0];
    EXPECT_TRUE(WithinUlps(x[0], want, 2)) << "side " << side << ": " << x[0] << " want " << static_cast<double>(want);
  }
  EXPECT_EQ(got[0], got[1]);
  // The general matrix and both transpositions give the same.
  C_MatMGe<double> g(1, 1);
  g.SetVal(0, 0, s);
  for (char t : {'N', 'T'}) {
    DVec x(1);
    x[0] = x0;
    ASSERT_EQ(g.Mv(alpha, x, beta, x, t), 0);
    EXPECT_TRUE(WithinUlps(x[0], want, 2)) << t << ": " << x[0];
  }
  // A 3 x 3 symmetric matrix with entries across the range, lower and upper alike.
  const double v[3][3] = {{1e-300, 3e-310, -2e-305}, {3e-310, 5e-320, 7e-301}, {-2e-305, 7e-301, 4e-299}};
  const double xs[3] = {1e290, -3e295, 2e289};
  std::vector<double> outs[2];
  for (int side : {0, 1}) {
    C_MatMSym<double> m(3, side);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j <= i; j++) m.SetVal(i, j, v[i][j]);
    DVec x(3), y(3);
    for (int i = 0; i < 3; i++) x[i] = xs[i], y[i] = 1.0;
    ASSERT_EQ(m.Mv(1e10, x, 0.5, y, 'N'), 0);
    for (int i = 0; i < 3; i++) {
      long double w = 0.5L;
      for (int j = 0; j < 3; j++) w += 1e10L * v[i][j] * xs[j];
      EXPECT_TRUE(WithinUlps(y[i], w, 8)) << "side " << side << " row " << i << ": " << y[i] << " want " << static_cast<double>(w);
      outs[side].push_back(y[i]);
    }
  }
}

TEST(ProductFactors, TinyOperandsWithAHugeAlpha) {
  // Complex Mm of two tiny elements with alpha = (0, 1e300): the product underflows unless it
  // is formed on scaled operands.
  const zc a0(3e-170, 1e-170), b0(2e-160, -1e-160), alpha(0, 1e300);
  const lzc want = lzc(alpha.real(), alpha.imag()) * lzc(a0.real(), a0.imag()) * lzc(b0.real(), b0.imag());
  C_MatMGe<zc> a(1, 1), b(1, 1), c(1, 1);
  a.SetVal(0, 0, a0), b.SetVal(0, 0, b0);
  ASSERT_EQ(c.Mm('N', 'N', alpha, a, b, zc(0, 0)), 0);
  EXPECT_TRUE(WithinUlps(c.GetVal(0, 0).real(), want.real(), 4)) << c.GetVal(0, 0);
  EXPECT_TRUE(WithinUlps(c.GetVal(0, 0).imag(), want.imag(), 4)) << c.GetVal(0, 0);
  // And huge operands with a tiny alpha: A B = 1e600 leaves the range, alpha A B = 1e300 does not.
  C_MatMGe<double> h(2, 2), p(2, 2);
  h.SetVal(0, 0, 1e300), h.SetVal(1, 1, 1e300), h.SetVal(0, 1, 1e299);
  ASSERT_EQ(p.Mm('N', 'N', 1e-300, h, h, 0.0), 0);
  EXPECT_TRUE(WithinUlps(p.GetVal(0, 0), 1e300L, 2)) << p.GetVal(0, 0);
  EXPECT_TRUE(WithinUlps(p.GetVal(0, 1), 2e299L, 2)) << p.GetVal(0, 1);
  EXPECT_EQ(p.GetVal(1, 0), 0.0);
}

TEST(ProductRule, ElementLoopsTakeThePlainComplexProduct) {
  // (-1000 - 1000i)(-1.7e308 + NaN i) is (NaN, NaN) by the plain product; C99's recovery of
  // infinities would give (inf, inf). Symmetric into general (element loop), into symmetric of
  // either side (?zaxpy or element loop), general into general: NaN on every path.
  const zc a(-1000, -1000), x(-1.7e308, kNaN);
  for (int side : {0, 1}) {
    C_MatMSym<zc> s(2, side);
    s.SetVal(0, 0, x), s.SetVal(1, 0, x), s.SetVal(1, 1, x);
    C_MatMGe<zc> g(2, 2);
    s.Axpy(static_cast<C_Mat<zc>&>(g), a);
    for (int i = 0; i < 2; i++)
      for (int j = 0; j < 2; j++) EXPECT_TRUE(HasNaN(g.GetVal(i, j))) << g.GetVal(i, j);
    for (int other : {0, 1}) {
      C_MatMSym<zc> t(2, other);
      s.Axpy(t, a);
      for (int i = 0; i < 2; i++)
        for (int j = 0; j <= i; j++) EXPECT_TRUE(HasNaN(t.GetVal(i, j))) << side << other;
    }
    C_MatMGe<zc> from(2, 2), into(2, 2);
    from.Init(x);
    from.Axpy(static_cast<C_Mat<zc>&>(into), a);
    EXPECT_TRUE(HasNaN(into.GetVal(1, 1)));
  }
  // Scaling: (0, 1) times (inf, NaN) and times (-inf, 0) by the plain product, on every kernel
  // (the BLAS ?zscal kernels differ there): (NaN, NaN) and (NaN, -inf).
  C_MatMGe<zc> g(1, 2);
  g.SetVal(0, 0, zc(kInf, kNaN)), g.SetVal(0, 1, zc(-kInf, 0));
  g *= zc(0, 1);
  EXPECT_TRUE(std::isnan(g.GetVal(0, 0).real()) && std::isnan(g.GetVal(0, 0).imag()));
  EXPECT_TRUE(std::isnan(g.GetVal(0, 1).real()));
  EXPECT_EQ(g.GetVal(0, 1).imag(), -kInf);
  ZVec v(3);
  v[0] = zc(kInf, kNaN), v[1] = zc(-kInf, 0), v[2] = zc(-1.7e308, kNaN);
  v *= zc(2, 0);
  EXPECT_TRUE(std::isnan(v[0].real()) && std::isnan(v[0].imag()));
  EXPECT_EQ(v[1].real(), -kInf);
  EXPECT_TRUE(std::isnan(v[1].imag()));
  EXPECT_TRUE(std::isnan(v[2].real()) && std::isnan(v[2].imag()));
  EXPECT_EQ(kvelo_vec::PlainMul(zc(2, 3), zc(4, 5)), zc(-7, 22));
}

TEST(ProductRule, MultiplyAddsDoNotDependOnTheKernel) {
  // y + a x with a = 2, x = 1e308, y = -1e308: the product overflows before the addition (a
  // fused kernel would give 1e308). Complex (2 + 3i)(1e308 + 1e308i) is (-1e308, 5e308) exactly:
  // (-1e308, inf), as zmlt gives it (the BLAS kernels give (NaN, inf) or (-inf, inf)).
  DVec x(5), y(5);
  x.Init(1e308, 0, -1);
  y.Init(-1e308, 0, -1);
  x.Axpy(y, 2.0);
  for (int i = 0; i < 5; i++) EXPECT_EQ(y[i], kInf);
  ZVec zx(5), zy(5);
  zx.Init(zc(1e308, 1e308), 0, -1);
  zx.Axpy(zy, zc(2, 3));
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(zy[i].real(), -1e308) << zy[i];
    EXPECT_EQ(zy[i].imag(), kInf);
  }
  C_MatMGe<zc> g(2, 3), h(2, 3);
  g.Init(zc(1e308, 1e308));
  g.Axpy(static_cast<C_Mat<zc>&>(h), zc(2, 3));
  EXPECT_EQ(h.GetVal(1, 2).real(), -1e308);
  g *= zc(2, 3);
  EXPECT_EQ(g.GetVal(0, 1).real(), -1e308);
  EXPECT_EQ(g.GetVal(0, 1).imag(), kInf);
  // (1e200 + 1e-200 i)(1e-200 + 1e200 i): the imaginary part 1e400 leaves the range, the real
  // part 1 - 1 = 0 does not.
  const zc w = kvelo_vec::PlainMul(zc(1e200, 1e-200), zc(1e-200, 1e200));
  EXPECT_EQ(w.imag(), kInf);
  EXPECT_NEAR(w.real(), 0.0, 1e-15);
}

TEST(ProductRule, AFactorOfOneLeavesElementsAsTheyAre) {
  // x *= 1 of a vector and of a matrix: an infinite element keeps its zero part.
  ZVec v(2);
  v[0] = zc(kInf, 0), v[1] = zc(kNaN, 1);
  v *= zc(1, 0);
  EXPECT_EQ(v[0], zc(kInf, 0));
  EXPECT_EQ(v[1].imag(), 1.0);
  C_MatMGe<zc> g(1, 1);
  g.SetVal(0, 0, zc(-kInf, 0));
  g *= zc(1, 0);
  EXPECT_EQ(g.GetVal(0, 0), zc(-kInf, 0));
  C_MatMSym<zc> s(1, 0);
  s.SetVal(0, 0, zc(0, kInf));
  s *= zc(1, 0);
  EXPECT_EQ(s.GetVal(0, 0), zc(0, kInf));
}
