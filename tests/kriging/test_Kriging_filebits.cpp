/* test_Kriging_filebits.cpp: a model file with one bit flipped, every bit in turn, for both
 * readers and both value types: each variant is refused, or read into a model whose predictions
 * and file do not change when its first predictor-error request refits it. The file as written
 * reads back bit for bit; and the samples of a trend that meets every sample (its residual is
 * rounding alone, zero on some BLAS kernels) fit and read back on every kernel. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "kriging_files.h"
#include "kriging_fixtures.h"

using kvtest::Bytes;

namespace {

using kvtest::ReadInto;

/* A model whose file holds every kind of record: samples of two inputs and two outputs in
 * two groups, a kernel per input, all four scale vectors, a linear trend. */
template <class T>
void Writer(Kriging<T>& k, C_MatMGe<T>& P) {
  C_MatMGe<T> X = SampleInputs<T>(7, 2, 501u), Y = SmoothOutputs(X, 2);
  P = SampleInputs<T>(4, 2, 502u);
  SmallModelSpec s;
  s.groups = 2;
  s.scaling = ScaleInputsOutputs;
  s.poly = PolyLinear;
  s.kernVarType = 1;
  s.theta = {0.7, 1.3};
  ASSERT_EQ(0, SolveSmall(k, X, Y, s));
}

/* Predictions at P, the file, and both again after a predictor-error request (the refit of
 * a read model): they must agree bit for bit. */
template <class T>
void ExpectRefitChangesNothing(Kriging<T>& k, C_MatMGe<T>& P, const std::string& what) {
  C_MatMGe<T> before, after;
  ASSERT_EQ(0, k.EvalModel(P, before)) << what;
  const Bytes written = kvtest::WrittenBytes(k);
  ASSERT_FALSE(written.empty()) << what;
  double a = 0, r = 0;
  int count = 0;
  ASSERT_EQ(0, k.GetPredictorError(P, a, r, count)) << what;
  EXPECT_FALSE(k.ISSolveRequired()) << what;
  ASSERT_EQ(0, k.EvalModel(P, after)) << what;
  EXPECT_TRUE(SameMat(before, after)) << what;
  EXPECT_TRUE(kvtest::BytesEqual(written, kvtest::WrittenBytes(k))) << what;
}

/* The bytes of the output scale vectors and of the coefficient records in a file of the
 * writer's model (Read's layout; ReadOld's starts 7 bytes earlier): [first, last) but the
 * correlation and trend type ints at corrType and polyType (another type is another model).
 * A model read from a file damaged there has the writer's samples, kernel and options, so it
 * is the writer's fit. */
template <class T>
void CoefficientBytes(std::size_t& first, std::size_t& last, std::size_t& corrType,
                      std::size_t& polyType) {
  const std::size_t es = sizeof(T), m = 7, n = 2, q = 2, groups = 2, kern = 2, p = 3;
  std::size_t at = 7;                      /* version text */
  at += 12 + m * n * es + 12 + m * q * es; /* samples */
  at += 4 + 4 * groups + 4 + 4 + 8 * kern; /* groups, parameterisation, kernel */
  at += 4 + 4 + 8 * n + 4 + es * n;        /* scaling type, input scale vectors */
  first = at;
  at += 4 + 8 * q + 4 + es * q;            /* output scale vectors */
  corrType = at;
  at += 4 + 12 + m * q * es;               /* correlation type and coefficients */
  polyType = at;
  at += 4 + 12 + p * q * es;               /* trend type and coefficients */
  last = at;
}

template <class T>
void EveryBitFlipped() {
  Kriging<T> writer;
  C_MatMGe<T> P;
  ASSERT_NO_FATAL_FAILURE(Writer(writer, P));
  const Bytes file = kvtest::WrittenBytes(writer);
  ASSERT_FALSE(file.empty());
  C_MatMGe<T> Yw;
  ASSERT_EQ(0, writer.EvalModel(P, Yw));

  for (bool withVersion : {true, false}) {
    /* ReadOld takes the file without its version text (a length of 4 bytes and "1.0"). */
    const Bytes base = withVersion ? file : Bytes(file.begin() + 7, file.end());
    {
      /* As written: read back bit for bit, predicting as the writer. */
      Kriging<T> k;
      ASSERT_EQ(0, ReadInto(k, base, withVersion));
      EXPECT_TRUE(kvtest::BytesEqual(file, kvtest::WrittenBytes(k)));
      C_MatMGe<T> Yr;
      ASSERT_EQ(0, k.EvalModel(P, Yr));
      EXPECT_TRUE(SameMat(Yw, Yr));
      ASSERT_NO_FATAL_FAILURE(ExpectRefitChangesNothing(k, P, "as written"));
    }
    std::size_t first = 0, last = 0, corrType = 0, polyType = 0;
    CoefficientBytes<T>(first, last, corrType, polyType);
    if (!withVersion) {
      first -= 7;
      last -= 7;
      corrType -= 7;
      polyType -= 7;
    }
    ASSERT_EQ(base.size(), last + 8); /* the two option ints close the file */
    double big = 0.0;
    for (int i = 0; i < Yw.rows; ++i)
      for (int j = 0; j < Yw.cols; ++j) big = std::max(big, std::abs(Yw.GetVal(i, j)));
    int taken = 0, refused = 0, coefficients = 0;
    for (std::size_t bit = 0; bit < base.size() * 8; ++bit) {
      Bytes damaged = base;
      damaged[bit / 8] = static_cast<unsigned char>(damaged[bit / 8] ^ (1u << (bit % 8)));
      kvtest::KrigingLines quiet; /* refusals and fit lines stay off the screen */
      Kriging<T> k;
      if (ReadInto(k, damaged, withVersion) != 0) {
        ++refused;
        continue;
      }
      ++taken;
      const std::string what = std::string(withVersion ? "Read" : "ReadOld") + ", bit " +
                               std::to_string(bit);
      ASSERT_NO_FATAL_FAILURE(ExpectRefitChangesNothing(k, P, what));
      const std::size_t byte = bit / 8;
      const bool typeInt = (byte >= corrType && byte < corrType + 4) ||
                           (byte >= polyType && byte < polyType + 4);
      if (byte >= first && byte < last && !typeInt) {
        /* Damaged coefficients or output scales: the writer's fit up to rounding. */
        ++coefficients;
        C_MatMGe<T> Yk;
        ASSERT_EQ(0, k.EvalModel(P, Yk));
        for (int i = 0; i < Yw.rows; ++i)
          for (int j = 0; j < Yw.cols; ++j)
            EXPECT_LE(std::abs(Yk.GetVal(i, j) - Yw.GetVal(i, j)), 1e-10 * big) << what;
      }
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(coefficients, 0);
  }
}

}  // namespace

TEST(KrigingFileBits, EveryOneBitVariantIsRefusedOrReadAsItsOwnRefit) {
  EveryBitFlipped<double>();
  EveryBitFlipped<cplx>();
}

/* A flipped bit in the trend coefficient alone: the model read predicts what a fit of the
 * file's samples predicts, which is the writer's prediction. */
TEST(KrigingFileBits, ADamagedTrendCoefficientGivesWayToTheFit) {
  Kriging<double> writer;
  C_MatMGe<double> P;
  ASSERT_NO_FATAL_FAILURE(Writer(writer, P));
  const Bytes file = kvtest::WrittenBytes(writer);
  C_MatMGe<double> B;
  ASSERT_EQ(0, writer.GetPolyCoeff(B));
  /* The trend record closes the file but for the two option ints: its last value is the
   * last coefficient, 8 bytes before them. Flip a bit of its exponent. */
  Bytes damaged = file;
  const std::size_t at = file.size() - 8 - 8;
  damaged[at] = static_cast<unsigned char>(damaged[at] ^ 0x10);
  Kriging<double> k;
  ASSERT_EQ(0, ReadInto(k, damaged, true));
  C_MatMGe<double> Bk, Yw, Yk;
  ASSERT_EQ(0, k.GetPolyCoeff(Bk));
  EXPECT_TRUE(SameMat(B, Bk));
  ASSERT_EQ(0, writer.EvalModel(P, Yw));
  ASSERT_EQ(0, k.EvalModel(P, Yk));
  EXPECT_TRUE(SameMat(Yw, Yk));
  EXPECT_TRUE(kvtest::BytesEqual(file, kvtest::WrittenBytes(k)));
}

/* Three samples of two inputs under a linear trend: three terms meet the three samples, the
 * residual is rounding alone, and the process variance is 0 or a few units of 1e-33 as the
 * BLAS kernel rounds. The model fits, reproduces its samples, and its file reads back. */
TEST(KrigingFileBits, ATrendThatMeetsEverySampleFitsAndReadsBack) {
  C_MatMGe<double> X = MakeMat<double>(3, 2, {0.0, 0.0, 1.0, 0.0, 0.0, 1.0});
  C_MatMGe<double> Y = MakeMat<double>(3, 2, {1.0, 4.0, 2.0, 5.0, 3.0, 7.0});
  for (int scaling : {0, 1, 3}) {
    SCOPED_TRACE("scaling " + std::to_string(scaling));
    SmallModelSpec s;
    s.scaling = scaling;
    s.poly = PolyLinear;
    s.theta = {1.0};
    Kriging<double> k;
    ASSERT_EQ(0, SolveSmall(k, X, Y, s));
    C_MatMGe<double> Yp;
    ASSERT_EQ(0, k.EvalModel(X, Yp));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(Y.GetVal(i, j), Yp.GetVal(i, j), 1e-12);
    const Bytes file = kvtest::WrittenBytes(k);
    Kriging<double> r;
    ASSERT_EQ(0, ReadInto(r, file, true));
    EXPECT_TRUE(kvtest::BytesEqual(file, kvtest::WrittenBytes(r)));
  }
}

/* The residual of such a fit exactly 0, whatever the kernel: correlation matrix I, trend
 * matrix I (its QR factorisation is exact) and outputs that differ. The fit is perfect
 * (variance and objective 0), not refused as one whose variance the doubles lose. */
TEST(KrigingFileBits, AnExactlyZeroResidualIsAPerfectFit) {
  KrigingProbe<double> k;
  C_MatMGe<double> X = MakeMat<double>(3, 1, {0.0, 1.0, 2.0});
  C_MatMGe<double> Y = MakeMat<double>(3, 1, {1.0, -2.0, 5.0});
  ASSERT_EQ(0, k.PutNumSol(1, 1, nullptr));
  ASSERT_EQ(0, k.PutNumVar(1));
  ASSERT_EQ(0, k.PutInpSampMtx(X));
  ASSERT_EQ(0, k.PutOutSampMtx(Y));
  C_MatMSym<double> R(3, 1);
  R.storage.Resize(6);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j) R(i, j) = (i == j) ? 1.0 : 0.0;
  C_MatMGe<double> F = MakeMat<double>(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  kvtest::KrigingLines lines;
  ASSERT_EQ(0, k.FitModel(R, F, Y));
  EXPECT_TRUE(lines.Refusals().empty());
  EXPECT_EQ(0.0, k.MLE);
  EXPECT_EQ(0.0, k.ProcVarnc[0]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Y.GetVal(i, 0), k.PolyCoeff.GetVal(i, 0));
    EXPECT_EQ(0.0, k.CorrCoeff.GetVal(i, 0));
  }
}

/* A file written on another machine holds the fit as that machine's BLAS rounds it: a
 * coefficient one unit in the last place away from this machine's refit is the same fit. It
 * is kept as it came (the file writes back as read, a copy writes it too), and the refit of
 * the first predictor-error request changes no prediction. */
TEST(KrigingFileBits, ACoefficientRoundedOtherwiseIsKeptAsRead) {
  Kriging<double> writer;
  C_MatMGe<double> P;
  ASSERT_NO_FATAL_FAILURE(Writer(writer, P));
  const Bytes file = kvtest::WrittenBytes(writer);
  std::size_t first = 0, last = 0, corrType = 0, polyType = 0;
  CoefficientBytes<double>(first, last, corrType, polyType);
  for (const std::size_t at : {corrType + 4 + 12 + 7, polyType + 4 + 12 + 7}) {
    Bytes other = file;
    other[at] = static_cast<unsigned char>(other[at] ^ 1u); /* the last bit of a value */
    Kriging<double> k;
    ASSERT_EQ(0, ReadInto(k, other, true));
    EXPECT_TRUE(kvtest::BytesEqual(other, kvtest::WrittenBytes(k)));
    int err = 1;
    Kriging<double> copy(k, err);
    ASSERT_EQ(0, err);
    EXPECT_TRUE(kvtest::BytesEqual(other, kvtest::WrittenBytes(copy)));
    ASSERT_NO_FATAL_FAILURE(ExpectRefitChangesNothing(k, P, "one unit in the last place"));
    EXPECT_TRUE(kvtest::BytesEqual(other, kvtest::WrittenBytes(k)));
  }
}
