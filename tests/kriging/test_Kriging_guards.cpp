/* test_Kriging_guards.cpp: checks of the model that ordinary use seldom meets: a model file
 * whose output group spans a range beyond the doubles, the protected steps that a derived
 * class may call with operands of other shapes, and steps whose matrices cannot be had. Each
 * is refused by its own name, and a refused step leaves the model as it was. */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "C_KveloException.h"
#include "failing_new.h"
#include "kriging_files.h"
#include "kriging_fixtures.h"
#include "runtime/heap_limit.h"

using kvtest::BeBytes;
using kvtest::Bytes;

namespace {

const char* const kBeyond = "Kriging: the range of an output group lies beyond the range of doubles";
const char* const kSearch = "Kriging: the kernel search box does not fit the kernel";
const char* const kFit = "Kriging: the correlation matrix or the outputs do not fit the samples";
const char* const kNoFactor = "Kriging: the model holds no factor of a fit";
const char* const kTable = "Kriging: the output range table does not fit the outputs";

/* The protected steps, open to the test as to any derived class. */
template <class T>
class Steps : public KrigingProbe<T> {
 public:
  using Kriging<T>::KeptFactorReady;
  using Kriging<T>::PrepareErrors;
  using Kriging<T>::UpdateOutputRange;
  using Kriging<T>::EvalGroupRanges;
};

/* 4 samples of 2 inputs, 2 outputs in one group of 2, kernel 0.8, constant trend. */
template <class T>
void SolvedTwoOutputs(Kriging<T>& k) {
  C_MatMGe<T> X = MakeMat<T>(4, 2, {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0});
  C_MatMGe<T> Y = MakeMat<T>(4, 2, {1.0, 2.0, 2.0, 1.0, 3.0, 0.5, 5.0, 4.0});
  SmallModelSpec s;
  s.poly = PolyConstant;
  s.theta = {0.8};
  s.groups = 1;
  ASSERT_EQ(0, SolveSmall(k, X, Y, s));
}

int ReadBytes(Kriging<double>& k, const Bytes& data, bool withVersion) {
  kvtest::FilePtr f = kvtest::FileWith(data);
  if (!f) return -1;
  return withVersion ? k.Read(f.get()) : k.ReadOld(f.get());
}

}  // namespace

/* Two outputs in one group, each spread from 0 to 1.5e308: each spread is a double, their
 * root sum of squares (about 2.1e308) is not. Both readers refuse the file by that name
 * after every record read well, and the model read into keeps its own file. The same
 * outputs in two groups of one pass that check (whatever the refit later makes of them). */
TEST(KrigingGuards, AFileWhoseGroupRangeHasNoDoubleIsRefused) {
  C_MatMGe<double> X = MakeMat<double>(2, 1, {0.0, 1.0});
  C_MatMGe<double> Y = MakeMat<double>(2, 2, {0.0, 0.0, 1.5e308, 1.5e308});  /* row by row */
  C_MatMGe<double> G(2, 2), B = MakeMat<double>(1, 2, {0.0, 0.0});
  ASSERT_TRUE(std::isinf(std::hypot(1.5e308, 1.5e308)));
  RVec theta(1);
  theta[0] = 1.0;
  Kriging<double> target;
  SolvedTwoOutputs(target);
  const Bytes before = kvtest::WrittenBytes(target);
  ASSERT_FALSE(before.empty());
  for (bool withVersion : {true, false}) {
    for (int groups : {1, 2}) {
      BeBytes b;
      if (withVersion) b.Text("1.0");
      b.Mat(X).Mat(Y).Int(groups);
      if (groups == 1) b.Int(2);
      else b.Int(1).Int(1);
      b.Int(0).Vec(theta).Int(0).Int(2).Mat(G).Int(1).Mat(B).Int(0).Int(0);
      kvtest::KrigingLines lines;
      const int res = ReadBytes(target, b.bytes(), withVersion);
      const std::vector<std::string> named = lines.Refusals();
      const bool beyond = !named.empty() && named[0] == kBeyond;
      if (groups == 1) {
        EXPECT_EQ(1, res) << withVersion;
        EXPECT_EQ(std::vector<std::string>({kBeyond}), named) << withVersion;
      } else {
        EXPECT_FALSE(beyond) << withVersion;
      }
      if (res != 0) {
        EXPECT_TRUE(kvtest::BytesEqual(before, kvtest::WrittenBytes(target))) << withVersion;
      } else {
        SolvedTwoOutputs(target);
      }
    }
  }
}

/* The search steps, the fit, the factor and error preparations and the range updates take
 * operands of the model's shapes only: a derived class calling them with others is refused
 * by name, and the model keeps its file, kernel and state. */
TEST(KrigingGuards, ProtectedStepsRefuseOperandsOfOtherShapes) {
  Steps<double> k;
  SolvedTwoOutputs(k);
  const Bytes before = kvtest::WrittenBytes(k);
  ASSERT_FALSE(before.empty());

  RVec D(1), thetaB(1), ranges(0);
  D[0] = 1.0;
  thetaB[0] = 0.8;
  C_MatMGe<double> box3(3, 2), box1x1(1, 1), Y = MakeMat<double>(4, 2, {1, 2, 2, 1, 3, 0.5, 5, 4});
  C_MatMGe<double> F = MakeMat<double>(4, 1, {1, 1, 1, 1}), Y3(4, 3);
  C_MatMSym<double> shortR(4, 1);
  shortR.storage.Resize(3);
  double best = 0.0;
  struct Case {
    const char* what;
    std::function<int()> call;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"explore, box of 3 rows", [&] { return k.OptKernExplore(D, box3, best); }, kSearch},
      {"explore, box of 1 column", [&] { return k.OptKernExplore(D, box1x1, best); }, kSearch},
      {"move, box of 3 rows", [&] { return k.OptKernMove(thetaB, D, box3, best); }, kSearch},
      {"fit, correlation storage short", [&] { return k.FitModel(shortR, F, Y); }, kFit},
      {"range update, outputs of 3 columns", [&] { return k.UpdateOutputRange(Y3, ranges); },
       kTable},
  };
  for (const Case& c : cases) {
    kvtest::KrigingLines lines;
    EXPECT_EQ(1, c.call()) << c.what;
    EXPECT_EQ(std::vector<std::string>({c.name}), lines.Refusals()) << c.what;
    EXPECT_TRUE(kvtest::BytesEqual(before, kvtest::WrittenBytes(k))) << c.what;
  }
}

/* A model that holds no correlation factor (a fresh one, or one whose correlation or trend
 * factor storage is shorter than its order claims) has none to hand to the predictor errors. */
TEST(KrigingGuards, NoFactorIsNamed) {
  {
    Steps<double> fresh;
    kvtest::KrigingLines lines;
    EXPECT_EQ(1, fresh.KeptFactorReady());
    EXPECT_EQ(std::vector<std::string>({kNoFactor}), lines.Refusals());
  }
  {
    Steps<double> k;
    k.CorrMtx = C_MatMSym<double>(3, 1);
    k.CorrMtx.storage.Resize(2);
    C_MatMSym<double> Ginv(0, 1);
    kvtest::KrigingLines lines;
    EXPECT_EQ(1, k.PrepareErrors(3, 0, 0, Ginv));
    EXPECT_EQ(std::vector<std::string>({kNoFactor}), lines.Refusals());
  }
  {
    /* A trend factor of order 2 holding fewer than its 3 packed values. */
    Steps<double> k;
    k.CorrMtx = C_MatMSym<double>(3, 1);
    k.FtReady = true;
    k.TrendFactor = C_MatMSym<double>(2, 1);
    k.TrendFactor.storage.Resize(2);
    k.FtTMtx = C_MatMGe<double>(2, 3);
    C_MatMSym<double> Ginv(0, 1);
    kvtest::KrigingLines lines;
    EXPECT_EQ(1, k.PrepareErrors(3, 2, 0, Ginv));
    EXPECT_EQ(std::vector<std::string>({kNoFactor}), lines.Refusals());
  }
}

/* Group ranges made from a range table whose two spreads are each 1.5e308: their root sum
 * of squares has no double, and is refused by that name. */
TEST(KrigingGuards, GroupRangesBeyondTheDoublesAreNamed) {
  Steps<double> k;
  SolvedTwoOutputs(k);
  ASSERT_EQ(2, k.OutRangeMtx.rows);
  for (int j = 0; j < 2; ++j) {
    k.OutRangeMtx.SetVal(j, 0, 0.0);
    k.OutRangeMtx.SetVal(j, 1, 1.5e308);
    k.OutRangeMtx.SetVal(j, 2, 1.5e308);
  }
  RVec ranges(0);
  kvtest::KrigingLines lines;
  EXPECT_EQ(1, k.EvalGroupRanges(ranges));
  EXPECT_EQ(std::vector<std::string>({kBeyond}), lines.Refusals());
}

/* First outputs given while memory runs out, at each block of the library heap and at each
 * operator new in turn (the model has its inputs, its output records are still empty): the
 * call succeeds, or it raises 1001 with the outputs and both range records as they were. */
TEST(KrigingGuards, OutputsGivenShortOfMemoryChangeNothingOrAll) {
  C_MatMGe<double> X = MakeMat<double>(4, 2, {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0});
  C_MatMGe<double> Ynew = MakeMat<double>(4, 2, {2.0, 3.0, 1.0, 4.0, 0.0, 2.5, 6.0, 1.0});
  for (bool cHeap : {true, false}) {
    int failed = 0;
    bool done = false;
    for (long allowed = 0; allowed < 200 && !done; ++allowed) {
      Steps<double> k;
      ASSERT_EQ(0, k.PutNumSol(2, 1, nullptr));
      ASSERT_EQ(0, k.PutNumVar(2));
      ASSERT_EQ(0, k.PutInpSampMtx(X));
      C_MatMGe<double> out0 = k.OutSampMtx, table0 = k.OutRangeMtx;
      RVec ranges0(0);
      ranges0.Assign(k.GlobalRangeVec);
      int res = 0, code = 0;
      if (cHeap) kvrt::SetHeapBlocksLeft(allowed);
      else kvtest::FailNewAfter(allowed);
      try {
        res = k.PutOutSampMtx(Ynew);
      } catch (const C_KveloException& e) {
        code = e.getExceptionCode();
      } catch (const std::bad_alloc&) {
        code = -1;
      }
      const bool ranOut = cHeap ? kvrt::HeapBlocksRanOut() : kvtest::NewWasRefused();
      if (cHeap) kvrt::SetHeapBlocksLeft(-1);
      else kvtest::Heal();
      if (res == 0 && code == 0) {
        EXPECT_TRUE(SameMat(Ynew, k.OutSampMtx)) << allowed;
        done = !ranOut;
        continue;
      }
      ++failed;
      EXPECT_EQ(0, res) << allowed;
      EXPECT_EQ(1001, code) << allowed;
      EXPECT_TRUE(SameMat(out0, k.OutSampMtx)) << allowed;
      EXPECT_TRUE(SameMat(table0, k.OutRangeMtx)) << allowed;
      EXPECT_TRUE(SameVec(ranges0, k.GlobalRangeVec)) << allowed;
    }
    EXPECT_TRUE(done) << cHeap;
    if (cHeap) {
      EXPECT_GE(failed, 3);
    }
  }
}
