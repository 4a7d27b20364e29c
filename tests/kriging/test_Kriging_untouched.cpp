/* test_Kriging_untouched.cpp: a refused call changes nothing of the caller's: evaluations
 * refused before or after their predictions are made (no points, a refinement step that
 * fails) and checks whose last step fails leave every output argument
 * as it was; a fit or refit that such a call made on its way is undone, with the kept relative
 * errors it replaced; and complex values whose modulus passes the largest double get their
 * relative errors and R^2 by scaled moduli, while outputs whose ranges have no double are
 * refused. */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "kriging_files.h"
#include "kriging_fixtures.h"

using kvtest::Bytes;

namespace {

/* A solved model of 6 samples of 2 inputs, one output, linear trend. */
template <class T>
void Solved(Kriging<T>& k) {
  C_MatMGe<T> X = SampleInputs<T>(6, 2, 801u), Y = SmoothOutputs(X, 1);
  SmallModelSpec s;
  s.poly = PolyLinear;
  s.theta = {0.8};
  ASSERT_EQ(0, SolveSmall(k, X, Y, s));
}

/* A 2 x 1 matrix of sentinel values. */
template <class T>
C_MatMGe<T> Sentinel() {
  return MakeMat<T>(2, 1, {T(-7.25), T(9.5)});
}

/* A model whose steps after the predictions can be made to fail. */
template <class T>
class FailingSteps : public Kriging<T> {
 public:
  bool failNorm = false, failRel = false, failErr = false;
  int GetRelativePredictorErrorNorm(C_MatMGe<T>& Y, C_MatMGe<double>& E,
                                    C_MatMGe<double>& R) override {
    return failNorm ? 1 : Kriging<T>::GetRelativePredictorErrorNorm(Y, E, R);
  }
  int GetRelativeError(C_MatMGe<T>& Y1, C_MatMGe<T>& Y2, double& r) override {
    return failRel ? 1 : Kriging<T>::GetRelativeError(Y1, Y2, r);
  }
  using Kriging<T>::GetRelativeError;
  int GetError(C_MatMGe<T>& Y1, C_MatMGe<T>& Y2, double& e) override {
    return failErr ? 1 : Kriging<T>::GetError(Y1, Y2, e);
  }
  using Kriging<T>::GetError;
  bool failPredRel = false, failR2 = false;
  int GetRelativePredictorError(C_MatMGe<T>& Y, C_MatMGe<double>& E, C_MatMGe<double>& R) override {
    return failPredRel ? 1 : Kriging<T>::GetRelativePredictorError(Y, E, R);
  }
  int getR2(C_MatMGe<T>& A, C_MatMGe<T>& B, double& r2) override {
    return failR2 ? 1 : Kriging<T>::getR2(A, B, r2);
  }
  using Kriging<T>::getR2;
};

template <class T>
void EvaluationsThatAreRefused() {
  FailingSteps<T> k;
  ASSERT_NO_FATAL_FAILURE(Solved(k));
  const Bytes file = kvtest::WrittenBytes(k);
  C_MatMGe<T> none(0, 2);
  C_MatMGe<T> P = SampleInputs<T>(3, 2, 802u);

  /* No points: both forms, with and without kept predictor errors and refinement. */
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE("no points, form " + std::to_string(form));
    C_MatMGe<T> Y = Sentinel<T>(), Xsel = Sentinel<T>();
    int kk = 2;
    double maxErr = -3.0;
    if (form == 0) {
      EXPECT_EQ(1, k.EvalModel(none, Y));
    } else {
      EXPECT_EQ(1, k.EvalModel(none, Y, kk, Xsel, maxErr, false));
      if (form == 2) {
        kk = 0;
        double a = 0, r = 0;
        int c = 0;
        EXPECT_EQ(1, k.GetPredictorError(none, a, r, c));
      }
    }
    C_MatMGe<T> S = Sentinel<T>();
    EXPECT_TRUE(SameMat(S, Y));
    EXPECT_TRUE(SameMat(S, Xsel));
    EXPECT_EQ(-3.0, maxErr);
    EXPECT_EQ(form == 2 ? 0 : 2, kk);
  }

  /* A refinement step that fails after the predictions are made. */
  {
    k.failNorm = true;
    C_MatMGe<T> Y = Sentinel<T>(), Xsel = Sentinel<T>(), S = Sentinel<T>();
    int kk = 1;
    double maxErr = -3.0;
    EXPECT_EQ(1, k.EvalModel(P, Y, kk, Xsel, maxErr, false));
    EXPECT_TRUE(SameMat(S, Y));
    EXPECT_TRUE(SameMat(S, Xsel));
    EXPECT_EQ(1, kk);
    EXPECT_EQ(-3.0, maxErr);
    k.failNorm = false;
    /* With the step back, the same call writes all four. */
    ASSERT_EQ(0, k.EvalModel(P, Y, kk, Xsel, maxErr, false));
    EXPECT_EQ(3, Y.rows);
    EXPECT_EQ(1, kk);
    EXPECT_EQ(1, Xsel.rows);
    EXPECT_GE(maxErr, 0.0);
  }
  EXPECT_EQ(KrigingSolved, k.GetKrigingStatus());
  EXPECT_TRUE(kvtest::BytesEqual(file, kvtest::WrittenBytes(k)));
}

template <class T>
void ChecksThatAreRefused() {
  FailingSteps<T> k;
  ASSERT_NO_FATAL_FAILURE(Solved(k));
  C_MatMGe<T> P = SampleInputs<T>(3, 2, 803u), V = SmoothOutputs(P, 1);
  double relErr = -1.5, maxPredErr = -2.5, err = -3.5;
  k.failRel = true;
  EXPECT_EQ(1, k.CheckRelativeError(P, V, relErr, maxPredErr));
  EXPECT_EQ(-1.5, relErr);
  EXPECT_EQ(-2.5, maxPredErr);
  k.failErr = true;
  EXPECT_EQ(1, k.CheckError(P, V, err));
  EXPECT_EQ(-3.5, err);
  k.failRel = k.failErr = false;
  ASSERT_EQ(0, k.CheckRelativeError(P, V, relErr, maxPredErr));
  ASSERT_EQ(0, k.CheckError(P, V, err));
  EXPECT_GE(relErr, 0.0);
  EXPECT_GE(maxPredErr, 0.0);
  EXPECT_GE(err, 0.0);
}

/* A model whose solve without arguments can be made to fail. */
template <class T>
class FailingSolve : public Kriging<T> {
 public:
  bool fail = false;
  int Solve() override { return fail ? 1 : Kriging<T>::Solve(); }
  using Kriging<T>::Solve;
};

/* The refinement step whose solve fails after the append: the samples stay appended, and
 * none of the caller's results is written; with the solve back, all of them are. */
template <class T>
void RefinementThatIsRefused() {
  FailingSolve<T> k;
  ASSERT_NO_FATAL_FAILURE(Solved(k));
  C_MatMGe<T> Xc = SampleInputs<T>(2, 2, 804u), Yc = SmoothOutputs(Xc, 1);
  C_MatMGe<T> Xnew = Sentinel<T>(), Xall = Sentinel<T>(), S = Sentinel<T>();
  double maxRel = -1.5, maxAbs = -2.5;
  int numNew = -3, numSamp = -4;
  k.fail = true;
  EXPECT_EQ(1, k.Solve(Xc, Yc, maxRel, maxAbs, numNew, Xnew, numSamp, Xall, 1e-3));
  int m = 0;
  k.GetNumSamp(m);
  EXPECT_EQ(8, m);
  EXPECT_TRUE(SameMat(S, Xnew));
  EXPECT_TRUE(SameMat(S, Xall));
  EXPECT_EQ(-1.5, maxRel);
  EXPECT_EQ(-2.5, maxAbs);
  EXPECT_EQ(-3, numNew);
  EXPECT_EQ(-4, numSamp);
  k.fail = false;
  C_MatMGe<T> Xc2 = SampleInputs<T>(1, 2, 805u), Yc2 = SmoothOutputs(Xc2, 1);
  ASSERT_EQ(0, k.Solve(Xc2, Yc2, maxRel, maxAbs, numNew, Xnew, numSamp, Xall, 1e-3));
  EXPECT_EQ(1, numNew);
  EXPECT_EQ(9, numSamp);
  EXPECT_EQ(9, Xall.rows);
  EXPECT_TRUE(SameMat(Xc2, Xnew));
  EXPECT_GE(maxRel, 0.0);
  EXPECT_GE(maxAbs, 0.0);
}

/* m samples of 2 inputs whose second input is -1 or 1 in turn: the squares of the inputs
 * give a trend column equal to the constant one, and a fit lowers that trend to the linear
 * one (and keeps the type it took). */
template <class T>
C_MatMGe<T> SecondInputPlusMinusOne(int m, unsigned seed) {
  C_MatMGe<T> X = SampleInputs<T>(m, 2, seed);
  for (int i = 0; i < m; ++i) X.SetVal(i, 1, T(i % 2 == 0 ? -1.0 : 1.0));
  return X;
}

/* What a host sees of a model that is not solved: state, trend type, kernel, coefficients,
 * scale vectors and whether it holds factors of its own. */
template <class T>
struct Seen {
  int status = -1, poly = -1, polyRes = -1, mleRes = -1;
  bool solveRequired = false;
  RVec kern{0}, inScale{0}, outScale{0};
  C_MatMGe<T> corr{0, 0}, coef{0, 0};
  explicit Seen(Kriging<T>& k) {
    status = k.GetKrigingStatus();
    poly = k.GetPolynomType();
    solveRequired = k.ISSolveRequired();
    double mle = 0;
    mleRes = k.GetMLE(mle);
    k.GetKernVec(kern);
    k.GetInpScaleVec(inScale);
    k.GetOutScaleVec(outScale);
    k.GetCorrCoeff(corr);
    polyRes = k.GetPolyCoeff(coef);
  }
  void ExpectSame(Seen& o) {
    EXPECT_EQ(o.status, status);
    EXPECT_EQ(o.poly, poly);
    EXPECT_EQ(o.solveRequired, solveRequired);
    EXPECT_EQ(o.mleRes, mleRes);
    EXPECT_EQ(o.polyRes, polyRes);
    EXPECT_TRUE(SameVec(o.kern, kern));
    EXPECT_TRUE(SameVec(o.inScale, inScale));
    EXPECT_TRUE(SameVec(o.outScale, outScale));
    EXPECT_TRUE(SameMat(o.corr, corr));
    EXPECT_TRUE(SameMat(o.coef, coef));
  }
};

/* A model solved on 2 samples (a constant trend: the trend type with squares stays asked
 * for) that 6 more samples made due for a fit, which lowers its trend to the linear one. */
template <class T>
void DueForAFit(Kriging<T>& k) {
  C_MatMGe<T> X0 = SecondInputPlusMinusOne<T>(2, 811u), Y0 = SmoothOutputs(X0, 1);
  SmallModelSpec s;
  s.poly = PolyLinearSquares;
  s.scaling = ScaleInputsOutputs;
  s.theta = {0.8};
  ASSERT_EQ(0, SolveSmall(k, X0, Y0, s));
  ASSERT_EQ(PolyLinearSquares, k.GetPolynomType());
  C_MatMGe<T> X1 = SecondInputPlusMinusOne<T>(6, 812u), Y1 = SmoothOutputs(X1, 1);
  ASSERT_EQ(0, k.AppendSampData(X1, Y1));
  ASSERT_EQ(KrigingSolveRequired, k.GetKrigingStatus());
}

/* Calls that fit a model due for a fit on their way, then refuse at a later step: the model
 * is as the call found it (not solved, its former trend type and coefficients), and then fits
 * and predicts as a model that never met the refusal. */
template <class T>
void FitOnTheWayOfARefusedCall() {
  const char* const names[] = {"GetPredictorError, relative errors refused", "GetRelativeError at the samples",
                               "getR2 at the samples", "EvalModel of no points", "EvalModel of points too narrow"};
  C_MatMGe<T> P = SampleInputs<T>(3, 2, 813u);
  FailingSteps<T> twin;
  ASSERT_NO_FATAL_FAILURE(DueForAFit(twin));
  C_MatMGe<T> Ytwin(0, 0);
  ASSERT_EQ(0, twin.EvalModel(P, Ytwin));
  EXPECT_EQ(PolyLinear, twin.GetPolynomType());
  for (int call = 0; call < 5; ++call) {
    SCOPED_TRACE(names[call]);
    FailingSteps<T> k;
    ASSERT_NO_FATAL_FAILURE(DueForAFit(k));
    Seen<T> before(k);
    double a = -1, r = -1;
    int c = -1;
    C_MatMGe<T> none(0, 2), narrow(3, 1), Y = Sentinel<T>();
    int res = -1;
    switch (call) {
      case 0:
        k.failPredRel = true;
        res = k.GetPredictorError(P, a, r, c);
        break;
      case 1:
        k.failRel = true;
        res = k.GetRelativeError(r);
        break;
      case 2:
        k.failR2 = true;
        res = k.getR2(r);
        break;
      case 3: res = k.EvalModel(none, Y); break;
      default: res = k.EvalModel(narrow, Y); break;
    }
    EXPECT_EQ(1, res);
    Seen<T> after(k);
    after.ExpectSame(before);
    C_MatMGe<T> S = Sentinel<T>();
    EXPECT_TRUE(SameMat(S, Y));
    k.failPredRel = k.failRel = k.failR2 = false;
    C_MatMGe<T> Yk(0, 0);
    ASSERT_EQ(0, k.EvalModel(P, Yk));
    EXPECT_TRUE(SameMat(Ytwin, Yk));
    EXPECT_EQ(PolyLinear, k.GetPolynomType());
  }
}

/* A read model refits at its kernel on the first call that needs factors of its own: when
 * that call then refuses, the model holds no factors of its own again (no objective), and its
 * kept relative errors are those it had. */
template <class T>
void RefitOfAReadModelOnTheWayOfARefusedCall() {
  Kriging<T> w;
  ASSERT_NO_FATAL_FAILURE(Solved(w));
  const Bytes file = kvtest::WrittenBytes(w);
  C_MatMGe<T> P = SampleInputs<T>(3, 2, 814u), V = SmoothOutputs(P, 1);
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    FailingSteps<T> k;
    ASSERT_EQ(0, kvtest::ReadInto(k, file, true));
    ASSERT_TRUE(k.ISSolveRequired());
    Seen<T> before(k);
    EXPECT_EQ(1, before.mleRes);
    double a = -1, r = -1;
    int c = -1, kk = 1;
    C_MatMGe<T> Y = Sentinel<T>(), Xsel = Sentinel<T>();
    int res = -1;
    if (call == 0) {
      k.failPredRel = true;
      res = k.GetPredictorError(P, a, r, c);
    } else if (call == 1) {
      k.failRel = true;
      res = k.CheckRelativeError(P, V, r, a);
    } else {
      k.failNorm = true;
      res = k.EvalModel(P, Y, kk, Xsel, a, false);
    }
    EXPECT_EQ(1, res);
    Seen<T> after(k);
    after.ExpectSame(before);
    EXPECT_EQ(0, k.GetTestRelativeErrorDim());
    EXPECT_TRUE(kvtest::BytesEqual(file, kvtest::WrittenBytes(k)));
  }
}

/* The kept relative errors of the refinement branch are replaced only by a call that
 * succeeds: a check whose last step refuses leaves those of the call before. */
template <class T>
void KeptRelativeErrorsOfARefusedCheck() {
  FailingSteps<T> k;
  ASSERT_NO_FATAL_FAILURE(Solved(k));
  C_MatMGe<T> P = SampleInputs<T>(4, 2, 815u), Y(0, 0), Xsel(0, 0);
  int kk = 2;
  double maxErr = 0;
  ASSERT_EQ(0, k.EvalModel(P, Y, kk, Xsel, maxErr, false));
  const int dim = k.GetTestRelativeErrorDim();
  ASSERT_EQ(4, dim);
  std::vector<double> kept;
  for (int i = 0; i < dim; ++i) kept.push_back(k.TestRelativeError(i));
  C_MatMGe<T> Q = SampleInputs<T>(2, 2, 816u), V = SmoothOutputs(Q, 1);
  double rel = -1, pred = -1;
  k.failRel = true;
  EXPECT_EQ(1, k.CheckRelativeError(Q, V, rel, pred));
  ASSERT_EQ(dim, k.GetTestRelativeErrorDim());
  for (int i = 0; i < dim; ++i) EXPECT_EQ(kept[static_cast<std::size_t>(i)], k.TestRelativeError(i));
  k.failRel = false;
  ASSERT_EQ(0, k.CheckRelativeError(Q, V, rel, pred));
  EXPECT_EQ(2, k.GetTestRelativeErrorDim());
}

}  // namespace

TEST(KrigingUntouched, AFitOnTheWayOfARefusedCallIsUndone) {
  FitOnTheWayOfARefusedCall<double>();
  FitOnTheWayOfARefusedCall<cplx>();
}

TEST(KrigingUntouched, ARefitOfAReadModelOnTheWayOfARefusedCallIsUndone) {
  RefitOfAReadModelOnTheWayOfARefusedCall<double>();
  RefitOfAReadModelOnTheWayOfARefusedCall<cplx>();
}

TEST(KrigingUntouched, ARefusedCheckKeepsTheRelativeErrorsItFound) {
  KeptRelativeErrorsOfARefusedCheck<double>();
  KeptRelativeErrorsOfARefusedCheck<cplx>();
}

TEST(KrigingUntouched, RefusedRefinementLeavesTheCallersResults) {
  RefinementThatIsRefused<double>();
  RefinementThatIsRefused<cplx>();
}

TEST(KrigingUntouched, RefusedEvaluationsLeaveTheCallersMatrices) {
  EvaluationsThatAreRefused<double>();
  EvaluationsThatAreRefused<cplx>();
}

TEST(KrigingUntouched, RefusedChecksLeaveTheirResults) {
  ChecksThatAreRefused<double>();
  ChecksThatAreRefused<cplx>();
}

/* A = (1.5e308, 1.5e308) has modulus 2.12e308, beyond the doubles; A - 0.999 A has one. The
 * relative error is |0.001 A| / |A| = 1e-3 (to the rounding of 0.999), by both relative
 * measures; a complex value of ordinary size is measured as before. */
TEST(KrigingUntouched, RelativeErrorsOfValuesWhoseModulusPassesTheLargestDouble) {
  Kriging<cplx> k;
  ASSERT_NO_FATAL_FAILURE(Solved(k));
  const cplx A(1.5e308, 1.5e308);
  const double due = 1.0 - 0.999; /* the factor as the doubles hold it */
  C_MatMGe<cplx> Y1 = MakeMat<cplx>(2, 1, {A, cplx(3.0, 4.0)});
  C_MatMGe<cplx> Y2 = MakeMat<cplx>(2, 1, {0.999 * A, cplx(3.0, 4.5)});
  C_MatMGe<double> R;
  ASSERT_EQ(0, k.GetRelativeError(Y1, Y2, R));
  EXPECT_NEAR(due, R.GetVal(0, 0), 1e-15);
  EXPECT_NEAR(0.5 / 5.0, R.GetVal(1, 0), 1e-15);
  double r = 0;
  ASSERT_EQ(0, k.GetRelativeError(Y1, Y2, r));
  EXPECT_NEAR(0.1, r, 1e-15);

  /* Per output, errors given: 2.12e305 against |A|. */
  C_MatMGe<double> E = MakeMat<double>(2, 1, {due * std::abs(A / 4.0) * 4.0, 0.5});
  C_MatMGe<double> Rp;
  ASSERT_EQ(0, k.GetRelativePredictorError(Y1, E, Rp));
  EXPECT_NEAR(due, Rp.GetVal(0, 0), 1e-15);
  EXPECT_NEAR(0.1, Rp.GetVal(1, 0), 1e-15);
}

/* R^2 does not change when every value is scaled alike: a = s (1, 2, 3), b = s (1, 2, 4) give
 * SSE = |s|^2, SST = 5 |s|^2 and 0.8, also for s = (4e307, 4e307), whose multiples have
 * moduli beyond the doubles. */
/* One group of three outputs: values of ordinary size, two differences near the largest
 * double, whose group norm passes it. The relative error is that norm over the values' norm
 * (sqrt(400) = 20, well above the range's floor), by hand in long double. */
TEST(KrigingUntouched, GroupErrorsBeyondTheLargestDoubleOverValuesOfOrdinarySize) {
  Kriging<cplx> k;
  C_MatMGe<cplx> X = SampleInputs<cplx>(6, 2, 817u), Y = SmoothOutputs(X, 3);
  SmallModelSpec s;
  s.poly = PolyConstant;
  s.theta = {0.8};
  ASSERT_EQ(0, SolveSmall(k, X, Y, s));
  const cplx a(-1.3125e308, -1.227e308), b(-1.5e308, -9.9e307);
  C_MatMGe<cplx> Y1 = MakeMat<cplx>(1, 3, {cplx(0, 0), cplx(-10, -10), cplx(-10, -10)});
  C_MatMGe<cplx> Y2 = MakeMat<cplx>(1, 3, {a, cplx(0, 0), b + cplx(-10, -10) - cplx(-10, -10)});
  C_MatMGe<double> R(0, 0);
  ASSERT_EQ(0, k.GetRelativeError(Y1, Y2, R));
  ASSERT_EQ(1, R.rows);
  ASSERT_EQ(1, R.cols);
  long double f = 0;
  for (int j = 0; j < 3; ++j) {
    const long double re = static_cast<long double>(Y1.GetVal(0, j).real()) - Y2.GetVal(0, j).real();
    const long double im = static_cast<long double>(Y1.GetVal(0, j).imag()) - Y2.GetVal(0, j).imag();
    /* Each difference as the library takes it: its modulus, a double. */
    const long double d = static_cast<double>(std::sqrt(re * re + im * im));
    f += d * d;
  }
  const long double want = std::sqrt(f) / 20.0L;
  EXPECT_NEAR(1.0, static_cast<double>(R.GetVal(0, 0) / want), 1e-12);
}

TEST(KrigingUntouched, R2OfValuesWhoseModulusPassesTheLargestDouble) {
  Kriging<cplx> k;
  for (const cplx s : {cplx(1.0, 1.0), cplx(4e307, 4e307), cplx(-4e307, 3e307)}) {
    CVec a(3), b(3);
    for (int i = 0; i < 3; ++i) {
      a[i] = s * static_cast<double>(i + 1);
      b[i] = s * static_cast<double>(i == 2 ? 4 : i + 1);
    }
    double r2 = -1;
    ASSERT_EQ(0, k.getR2(a, b, r2)) << s;
    EXPECT_NEAR(0.8, r2, 1e-15) << s;
  }
}

/* Outputs whose moduli pass the largest double have no range table: PutOutSampMtx refuses
 * them and leaves the model as it was, as it refuses outputs whose range is infinite. */
TEST(KrigingUntouched, OutputsWhoseModuliPassTheLargestDoubleAreRefused) {
  KrigingProbe<cplx> k;
  ASSERT_NO_FATAL_FAILURE(Solved(k));
  const Bytes file = kvtest::WrittenBytes(k);
  RVec ranges0(0);
  ranges0.Assign(k.GlobalRangeVec);
  const std::string beyond =
      "Kriging: the range of an output group lies beyond the range of doubles";
  /* Every modulus beyond (the smallest and the largest are infinite: a NaN spread), or one
   * (an infinite spread). */
  for (const bool all : {true, false}) {
    C_MatMGe<cplx> Y = SmoothOutputs(k.InpSampMtx, 1);
    for (int i = 0; i < 6; ++i)
      if (all || i == 0) Y.SetVal(i, 0, i % 2 ? cplx(1.5e308, 1.4e308) : cplx(-1.5e308, -1.5e308));
    kvtest::KrigingLines lines;
    EXPECT_EQ(1, k.PutOutSampMtx(Y)) << all;
    EXPECT_EQ(std::vector<std::string>({beyond}), lines.Refusals());
    EXPECT_EQ(KrigingSolved, k.GetKrigingStatus());
    EXPECT_TRUE(kvtest::BytesEqual(file, kvtest::WrittenBytes(k)));
    EXPECT_TRUE(SameVec(ranges0, k.GlobalRangeVec));
  }
  /* Written into the model by a derived class: the range is refused, not made NaN. */
  for (int i = 0; i < 6; ++i)
    k.OutSampMtx.SetVal(i, 0, i % 2 ? cplx(1.5e308, 1.4e308) : cplx(-1.5e308, -1.5e308));
  RVec r(1, 4.0);
  EXPECT_EQ(1, k.GetOutputGlobalRange(r));
  EXPECT_EQ(4.0, r[0]);
}

/* A column of one complex value whose modulus passes the largest double has no spread: its
 * variance is 0 (its mean is made on values scaled by a power of two), like a column of one
 * real value near the largest double. */
TEST(KrigingUntouched, VarianceOfEqualValuesWhoseModulusPassesTheLargestDouble) {
  Kriging<cplx> k;
  const cplx A(1.5e308, -1.5e308);
  C_MatMGe<cplx> X = MakeMat<cplx>(3, 2, {A, cplx(1.0), A, cplx(2.0), A, cplx(4.0)});
  RVec v(0);
  ASSERT_EQ(0, k.DiagOfCovarMtx(X, v));
  ASSERT_EQ(2, v.Dim());
  EXPECT_EQ(0.0, v[0]);
  EXPECT_NEAR(7.0 / 3.0, v[1], 1e-15); /* (1, 2, 4): mean 7/3, squares 16 + 1 + 25 over 9, by 2 */
}

/* The scale of an input column of complex values whose moduli pass the largest double:
 * values (1.5e308, 1.5e308) and (1.4e308, 1.4e308) have mean (1.45e308, 1.45e308) and spread
 * sqrt(2 |(5e306, 5e306)|^2) = 1e307: factor 1e-307, intercept -(14.5, 14.5). */
TEST(KrigingUntouched, InputScaleOfValuesWhoseModulusPassesTheLargestDouble) {
  KrigingProbe<cplx> k;
  CVec x(2);
  x[0] = cplx(1.5e308, 1.5e308);
  x[1] = cplx(1.4e308, 1.4e308);
  double scale = 0;
  cplx icpt(0.0);
  ASSERT_EQ(0, k.EvalColScale(x, scale, icpt));
  EXPECT_NEAR(1e-307, scale, 1e-320);
  EXPECT_NEAR(-14.5, icpt.real(), 1e-13);
  EXPECT_NEAR(-14.5, icpt.imag(), 1e-13);
}
