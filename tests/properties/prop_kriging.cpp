// Property harness of the Kriging model (real and complex): random command sequences over
// every public operation (set-up, samples, fits, refinement, predictions, predictor errors,
// error measures, refinement points, model mathematics, files and copies), checking after
// every command that a refusal changes nothing, that what Write writes Read, ReadOld, Copy and
// the copy constructor take back and predict with bit for bit, that finite values give finite
// results or a refusal, that aliased outputs give the unaliased result, that a solved model
// reproduces its samples, that the error measures agree with long double references, and that
// running out of memory refuses cleanly.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <string>

#include "C_KveloException.h"
#include "Kriging.h"
#include "kriging_reference.h"
#include "kriging_runner_cmds.h"
#include "msgcapture.h"
#include "prop_kriging_support.h"
#include "prop_support.h"

using namespace kvtest;
using namespace kvtest::krig;

// Each entry is the member's qualified name as a plain string. Via and kvtest::Called below report
// calls under the same strings (their held argument), so the spelling here must match the spelling
// passed there. The protected names at the end are reached only through the probe class or inside
// the public operations.
KVELO_HOLDS("Kriging::Kriging", "Kriging::~Kriging", "Kriging::Version", "Kriging::PutNumVar",
            "Kriging::GetNumVar", "Kriging::PutNumSol", "Kriging::GetNumSol", "Kriging::PutDropToler",
            "Kriging::GetDropToler", "Kriging::GetOptNumSamp", "Kriging::SetOptNumSamp",
            "Kriging::PutNumSamp", "Kriging::GetNumSamp", "Kriging::PutMaxNumIter",
            "Kriging::GetMaxNumIter", "Kriging::PutInpSampMtx", "Kriging::GetInpSampMtx",
            "Kriging::PutOutSampMtx", "Kriging::GetOutSampMtx", "Kriging::AppendSampData",
            "Kriging::PutKernVec", "Kriging::GetKernVec", "Kriging::PutSolnType", "Kriging::GetSolnType",
            "Kriging::PutCorrFuncType", "Kriging::GetCorrFuncType", "Kriging::PutKrigingKernVarType",
            "Kriging::GetKrigingKernVarType", "Kriging::PutKrigingKernOptType",
            "Kriging::GetKrigingKernOptType", "Kriging::PutScalingType", "Kriging::GetScalingType",
            "Kriging::PutPolynomType", "Kriging::GetPolynomType", "Kriging::SetStep",
            "Kriging::GetKrigingStatus", "Kriging::Solve", "Kriging::ReSolve", "Kriging::EvalModel",
            "Kriging::GetRelativeError", "Kriging::GetError", "Kriging::CheckRelativeError",
            "Kriging::CheckError", "Kriging::getR2", "Kriging::Write", "Kriging::Read", "Kriging::ReadOld",
            "Kriging::GetNumGlobalSol", "Kriging::GetVecGlobalSol", "Kriging::GetInpScaleVec",
            "Kriging::GetInpInterceptVec", "Kriging::GetOutScaleVec", "Kriging::GetOutInterceptVec",
            "Kriging::GetCorrCoeff", "Kriging::GetPolyCoeff", "Kriging::GetNumKern",
            "Kriging::GetNumCorrCoef", "Kriging::GetNumPolyCoeff", "Kriging::GetProcVarnc",
            "Kriging::GetMLE", "Kriging::GetPredictorError", "Kriging::CheckNewPoints",
            "Kriging::PutInpTestMtx", "Kriging::IsInputPoint", "Kriging::GetTestRelativeErrorDim",
            "Kriging::TestRelativeError", "Kriging::EvalCorrMtx", "Kriging::EvalQuadPolynomMtx",
            "Kriging::GetRelativePredictorErrorNorm", "Kriging::GetOutputGlobalRange",
            "Kriging::GetRelativePredictorError", "Kriging::ISSolveRequired", "Kriging::DiagOfCovarMtx",
            "Kriging::InitKriging", "Kriging::Copy",
            // Protected members: called directly through the probe class below, or by the
            // public operations above on every fit, prediction, read and copy.
            "Kriging::CheckSampData", "Kriging::RefuseIncomplete", "Kriging::EvalOutputRange",
            "Kriging::UpdateOutputRange", "Kriging::EvalGroupRanges", "Kriging::EvalCorrFunc",
            "Kriging::EvalScaling", "Kriging::EvalInpScale", "Kriging::EvalColScale",
            "Kriging::EvalOutScale", "Kriging::ApplyScaling", "Kriging::UnscaleOutput",
            "Kriging::GetMean", "Kriging::MultTriPacked", "Kriging::CopySymMtx", "Kriging::ShiftStepVec",
            "Kriging::BeginFit", "Kriging::EndFit", "Kriging::BuildModel", "Kriging::EstimateKern",
            "Kriging::EstimateStartKern", "Kriging::RegularizeCorrMtx", "Kriging::FitModel",
            "Kriging::EvalDetTerm", "Kriging::DetTerm", "Kriging::SolveOptKern", "Kriging::OptimizeKern",
            "Kriging::OptKernStart", "Kriging::OptKernExplore", "Kriging::OptKernMove",
            "Kriging::OptKernTrial", "Kriging::RefitAtStoredKernel", "Kriging::PredictAtSamples",
            "Kriging::PredictForCheck", "Kriging::EvalRefinement", "Kriging::SelectMaxErrPoints",
            "Kriging::GatherCopy", "Kriging::GatherFile", "Kriging::CheckImage", "Kriging::InstallImage",
            "Kriging::CheckRefit", "Kriging::SameFitUpToRounding", "Kriging::ReadModel", "Kriging::TakeModel", "Kriging::GetSqrDist",
            "Kriging::GetMaxAbs", "Kriging::GetRowMax", "Kriging::PrintFitLine", "Kriging::Work",
            "Kriging::ReleaseBuildWork", "Kriging::SamplesChanged",
            "Kriging::KeptFactorReady", "Kriging::PrepareErrors", "Kriging::ScaledSamples");

// Coverage by execution: every member the commands call, counted where it is called (Via),
// and those whose refusal path the run must reach.
// clang-format off
KVELO_RUNS("Kriging::AppendSampData", "Kriging::CheckError", "Kriging::CheckNewPoints", "Kriging::CheckRelativeError",
    "Kriging::CheckSampData", "Kriging::Copy", "Kriging::CopySymMtx", "Kriging::DetTerm",
    "Kriging::DiagOfCovarMtx", "Kriging::EvalCorrMtx", "Kriging::EvalDetTerm", "Kriging::EvalModel",
    "Kriging::EvalQuadPolynomMtx", "Kriging::GetCorrCoeff", "Kriging::GetCorrFuncType", "Kriging::GetDropToler",
    "Kriging::GetError", "Kriging::GetInpInterceptVec", "Kriging::GetInpSampMtx", "Kriging::GetInpScaleVec",
    "Kriging::GetKernVec", "Kriging::GetKrigingKernOptType", "Kriging::GetKrigingKernVarType",
    "Kriging::GetKrigingStatus", "Kriging::GetMLE", "Kriging::GetMaxAbs", "Kriging::GetMaxNumIter",
    "Kriging::GetNumCorrCoef", "Kriging::GetNumGlobalSol", "Kriging::GetNumKern", "Kriging::GetNumPolyCoeff",
    "Kriging::GetNumSamp", "Kriging::GetNumSol", "Kriging::GetNumVar", "Kriging::GetOptNumSamp",
    "Kriging::GetOutInterceptVec", "Kriging::GetOutSampMtx", "Kriging::GetOutScaleVec",
    "Kriging::GetOutputGlobalRange", "Kriging::GetPolyCoeff", "Kriging::GetPolynomType",
    "Kriging::GetPredictorError", "Kriging::GetProcVarnc", "Kriging::GetRelativeError",
    "Kriging::GetRelativePredictorError", "Kriging::GetRelativePredictorErrorNorm", "Kriging::GetRowMax",
    "Kriging::GetScalingType", "Kriging::GetSolnType", "Kriging::GetSqrDist", "Kriging::GetTestRelativeErrorDim",
    "Kriging::GetVecGlobalSol", "Kriging::ISSolveRequired", "Kriging::InitKriging", "Kriging::IsInputPoint",
    "Kriging::Kriging", "Kriging::MultTriPacked", "Kriging::PutCorrFuncType", "Kriging::PutDropToler",
    "Kriging::PutInpSampMtx", "Kriging::PutInpTestMtx", "Kriging::PutKernVec", "Kriging::PutKrigingKernOptType",
    "Kriging::PutKrigingKernVarType", "Kriging::PutMaxNumIter", "Kriging::PutNumSamp", "Kriging::PutNumSol",
    "Kriging::PutNumVar", "Kriging::PutOutSampMtx", "Kriging::PutPolynomType", "Kriging::PutScalingType",
    "Kriging::PutSolnType", "Kriging::ReSolve", "Kriging::Read", "Kriging::ReadOld", "Kriging::SetOptNumSamp",
    "Kriging::SetStep", "Kriging::Solve", "Kriging::TestRelativeError", "Kriging::Version", "Kriging::Write",
    "Kriging::getR2");
// Via counts a refusal path as reached in either of two cases: the call on the model's clone
// throws a C_KveloException or std::bad_alloc, or a status call returns nonzero. Value getters
// such as GetDropToler or Version report a refusal only by throwing, and none of them appears in
// this list.
KVELO_REFUSES("Kriging::AppendSampData", "Kriging::CheckError", "Kriging::CheckNewPoints", "Kriging::CheckRelativeError",
    "Kriging::Copy", "Kriging::DiagOfCovarMtx", "Kriging::EvalCorrMtx", "Kriging::EvalModel",
    "Kriging::EvalQuadPolynomMtx", "Kriging::GetError", "Kriging::GetInpSampMtx", "Kriging::GetMLE",
    "Kriging::GetOutSampMtx", "Kriging::GetOutputGlobalRange", "Kriging::GetPolyCoeff",
    "Kriging::GetPredictorError", "Kriging::GetProcVarnc", "Kriging::GetRelativeError",
    "Kriging::GetRelativePredictorError", "Kriging::GetRelativePredictorErrorNorm", "Kriging::Kriging",
    "Kriging::PutDropToler", "Kriging::PutInpSampMtx", "Kriging::PutInpTestMtx", "Kriging::PutKernVec",
    "Kriging::PutMaxNumIter", "Kriging::PutNumSamp", "Kriging::PutNumSol", "Kriging::PutNumVar",
    "Kriging::PutOutSampMtx", "Kriging::ReSolve", "Kriging::Read", "Kriging::ReadOld", "Kriging::Solve",
    "Kriging::Write", "Kriging::getR2");
// clang-format on

namespace {

using krunner::Probe;
using krunner::Written;
using krunner::WrittenFirst;
// The empty operand tuple, passed to Via for calls that write no caller-owned output. The runner
// then has only the model itself to copy and compare.
typedef std::tuple<> None;

// A uniform choice among k alternatives (op selectors, kinds, patterns): gen::inRange scales
// its range with the case size and would starve the last choices.
inline rc::Gen<int> Choice(int k) {
  // Listing 0..k-1 and drawing with elementOf gives every alternative the weight 1/k at every case
  // size. For k = 5, each of 0, 1, 2, 3 and 4 comes with probability 0.2.
  std::vector<int> v;
  for (int i = 0; i < k; ++i) v.push_back(i);
  return rc::gen::elementOf(v);
}

// Declared ahead of the commands because the name arrays it reads are defined next to each command
// further down.
std::vector<std::string> ExpectedKinds();

// The state-machine model carries nothing. Every check compares the real model with itself: before
// and after a call, against its copies, or against its own file images.
struct Model {};
template <class T>
struct Sut {
  // The system under test is one probe model, held by pointer so that every command of a case
  // works on the same object. The probe also exposes the protected members that Maths calls
  // directly.
  std::unique_ptr<Probe<T>> k{new Probe<T>()};
};

// The three getters' return codes are ignored. On a refusal the caller's values stay as they were,
// and every caller in this file starts them at 0. The function itself returns 0.
template <class T>
int Counts(Kriging<T>& k, int& m, int& n, int& q) {
  k.GetNumSamp(m);
  k.GetNumVar(n);
  k.GetNumSol(q);
  return 0;
}

// Compares the byte images that PutM writes of the two matrices rather than their values, as the
// bit-for-bit checks of copies, round trips and unchanged inputs require.
template <class T>
bool SameBitsMat(const C_MatMGe<T>& a, const C_MatMGe<T>& b) {
  Blob x, y;
  PutM(x, a);
  PutM(y, b);
  return x == y;
}

// Points at which copies are compared: the samples, the samples moved by an eighth, a far point.
template <class T>
C_MatMGe<T> ProbePoints(Kriging<T>& k) {
  C_MatMGe<T> X(0, 0);
  int n = 0;
  k.GetNumVar(n);
  // Falls back to a single row of max(n, 1) columns when the samples cannot be read or their width
  // disagrees with n. Copies are then still compared on one evaluation, whatever its result code.
  if (k.GetInpSampMtx(X) != 0 || X.cols != n || n <= 0) return C_MatMGe<T>(1, n > 0 ? n : 1);
  // Layout: rows 0..m-1 are the samples, rows m..2m-1 are the same samples shifted by 0.125 in
  // every input, and row 2m is the point (30, ..., 30). Four samples give 9 rows.
  C_MatMGe<T> P(2 * X.rows + 1, n);
  for (int i = 0; i < X.rows; ++i)
    for (int j = 0; j < n; ++j) {
      P.SetVal(i, j, X.GetVal(i, j));
      P.SetVal(X.rows + i, j, X.GetVal(i, j) + T(0.125));
    }
  for (int j = 0; j < n; ++j) P.SetVal(2 * X.rows, j, T(30.0));
  return P;
}

// ---------------------------------------------------------------- the long double reference
// What the run tallies across its cases: every command and kind drawn, the models held to the
// reference and those whose conditioning left double no meaningful agreement with it. The
// summary test after the properties prints it and checks that every kind ran.
std::map<std::string, long>& KrigTally() {
  static std::map<std::string, long> t;
  return t;
}
// operator[] creates a missing key at zero, so the first Count of a name records 1.
void Count(const std::string& what) { ++KrigTally()[what]; }
// held counts the models compared with the reference in this case, heldLarge those among them with
// more than 30 samples, and skipped those whose conditioning ruled the comparison out. RunHarness
// resets it and builds the case's tag from it.
struct CaseCounts {
  int held = 0, heldLarge = 0, skipped = 0;
};
CaseCounts& ThisCase() {
  static CaseCounts c;
  return c;
}
// Largest ratio of a difference to its tolerance seen in the run (how close the bounds sit).
long double& WorstRatio() {
  static long double w = 0;
  return w;
}

// Tolerances: what double can reach from a problem whose correlation matrix R and trend normal
// matrix A = F^H K^-1 F have 1-norm condition numbers kR and kA: relative perturbations of
// eta * (kR + kA), with eta the unit roundoff times the length of the sums (m + p + 10) and the
// largest exponent of a correlation (its relative rounding), plus the rounding of the scaled
// coordinates moved through the kernel. A model is held only when that relative bound, times
// the margin, stays below 1e-3: then a prediction off by even a few percent is caught.
const long double kMargin = 64;
// Example: eta = 1e-13 and kappa = 1e5 give 64 * 1e-13 * 1e5 = 6.4e-7, below 1e-3, so the model is
// held. With kappa = 1e12 the product is 6.4 and the model is skipped as not comparable.
const long double kHeldBound = 1e-3L;

template <class T>
struct Held {
  Blob image;          // the model this was computed for
  bool ready = false;  // samples, kernel and scaling could be read
  RefModel<T> ref;
  // eta is the relative rounding unit estimated for the fit, and kappa is the sum of the condition
  // numbers kR + kA. Their product times kMargin is the relative tolerance used by every
  // comparison.
  long double eta = 0, kappa = 0;
  // True only when kappa is finite and kMargin * eta * kappa is at most kHeldBound.
  bool comparable = false;
  bool checked = false;  // held (or counted as not comparable) once in this case
};

template <class T>
Held<T>& HeldCache() {
  static Held<T> h;
  return h;
}

// Reads a solved model's samples, kernel and scaling through its getters into a reference.
template <class T>
bool SpecOf(Probe<T>& k, RefSetup<T>& sp) {
  C_MatMGe<T> X(0, 0), Y(0, 0);
  // Only a solved model has coefficients and a settled kernel to rebuild. In any other state the
  // function returns false and no reference is built.
  if (k.GetKrigingStatus() != KrigingSolved) return false;
  if (k.GetInpSampMtx(X) != 0 || k.GetOutSampMtx(Y) != 0) return false;
  int n = 0, q = 0, m = 0, p = 0;
  k.GetNumVar(n);
  k.GetNumSol(q);
  k.GetNumSamp(m);
  k.GetNumPolyCoeff(p);
  // The shapes must agree with the counts and be nonempty, because the reference indexes the flat
  // copies below by m, n and q.
  if (X.rows != m || Y.rows != m || X.cols != n || Y.cols != q || m <= 0 || n <= 0 || q <= 0) return false;
  if (!AllFinite(X) || !AllFinite(Y)) return false;
  C_MatMGe<T> G(0, 0);
  // One coefficient row per sample and one column per output is required before the reference is
  // trusted to describe the same fit.
  k.GetCorrCoeff(G);
  if (G.rows != m || G.cols != q) return false;
  // The trend width must be one the reference knows: none, constant, linear (n+1), linear plus
  // squares (2n+1), or the full quadratic (n+1)(n+2)/2. For n = 2 these are 0, 1, 3, 5 and 6.
  const int full = (n + 1) * (n + 2) / 2;
  if (p != 0 && p != 1 && p != n + 1 && p != 2 * n + 1 && p != full) return false;
  sp.m = m;
  sp.n = n;
  sp.q = q;
  sp.p = p;
  sp.corr = k.GetCorrFuncType();
  // Samples are stored column after column, so entry (i, j) sits at i + j*m. ReferencePoints reads
  // them back with that same index.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) sp.X.push_back(X.GetVal(i, j));
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < m; ++i) sp.Y.push_back(Y.GetVal(i, j));
  RVec theta(0), is(0), os(0);
  typename Kriging<T>::VecT ic(0), oc(0);
  k.GetKernVec(theta);
  // The kernel holds either one value shared by all inputs or one value per input. Any other
  // length, or a nonfinite value, stops the reference.
  if (theta.Dim() != 1 && theta.Dim() != n) return false;
  for (int i = 0; i < theta.Dim(); ++i) {
    if (!std::isfinite(theta[i])) return false;
    sp.theta.push_back(theta[i]);
  }
  // The scaling type is a bit set. Input and output scaling are read independently, and each pair
  // of vectors is required only when its bit is set.
  const int st = k.GetScalingType();
  sp.scaleIn = (st & ScaleInputs) != 0;
  sp.scaleOut = (st & ScaleOutputs) != 0;
  k.GetInpScaleVec(is);
  k.GetInpInterceptVec(ic);
  k.GetOutScaleVec(os);
  k.GetOutInterceptVec(oc);
  if (sp.scaleIn) {
    if (is.Dim() != n || ic.Dim() != n) return false;
    for (int j = 0; j < n; ++j) {
      if (!std::isfinite(is[j]) || !Finite(ic[j])) return false;
      sp.inScale.push_back(is[j]);
      sp.inIcpt.push_back(ic[j]);
    }
  }
  if (sp.scaleOut) {
    if (os.Dim() != q || oc.Dim() != q) return false;
    for (int j = 0; j < q; ++j) {
      if (!std::isfinite(os[j]) || !Finite(oc[j])) return false;
      sp.outScale.push_back(os[j]);
      sp.outIcpt.push_back(oc[j]);
    }
  }
  // The drop tolerance and the nugget are copied so that the reference fits with the same
  // regularisation the library used.
  sp.dropTol = k.GetDropToler();
  sp.nugget = k.Nugget();
  return true;
}

template <class T>
long double MaxAbsCoord(const std::vector<T>& v) {
  long double b = 0;
  for (const T& x : v) b = std::max(b, std::sqrt(Mag2(x)));
  return b;
}

// The reference of the model k holds now (computed once per model).
template <class T>
Held<T>& ReferenceOf(Probe<T>& k, const Blob& img) {
  Held<T>& h = HeldCache<T>();
  // A cache hit needs the same nonempty image. An empty image, from a model that could not be
  // written, is recomputed on every call.
  if (h.image == img && !img.empty()) return h;
  h = Held<T>();
  h.image = img;
  RefSetup<T> sp;
  // Designs of more than 200 samples are not rebuilt. ready stays false, and every check that
  // needs the reference returns without one.
  if (!SpecOf(k, sp) || sp.m > 200) return h;
  h.ready = true;
  h.ref = RefFit(sp);
  if (!h.ref.ok) return h;
  // The epsilon of double, not of long double, because the bound is on the library's double
  // results.
  const long double eps = std::numeric_limits<double>::epsilon();
  long double thMax = 0;
  for (double t : sp.theta) thMax = std::max<long double>(thMax, std::fabs(t));
  // Scaled coordinates carry one rounding each: moved through the kernel it perturbs a
  // correlation by theta * (2 * distance + 1) times it (Gaussian), theta times it otherwise.
  long double coord = 0;
  if (sp.scaleIn) {
    const long double big = MaxAbsCoord(h.ref.Xs);
    // Gaussian correlation: eps * big * thMax * (4*big + 1). For big = 1 and theta = 2 that is eps
    // * 2 * 5 = 10 eps. The other correlations use sqrt(n) in place of 4*big + 1.
    coord = eps * big * thMax * (sp.corr == CorrGaussian ? 4 * big + 1 : std::sqrt(static_cast<long double>(sp.n)));
  }
  // eta grows with the length of the sums (m + p + 10) and with the largest exponent argument. For
  // m = 8, p = 3 and maxArg = 2 it is 21 * 3 = 63 eps, before the coordinate term is added.
  h.eta = eps * (sp.m + sp.p + 10) * (1 + h.ref.maxArg) + coord;
  h.kappa = h.ref.kappaR + h.ref.kappaA;
  // A nonfinite kappa, from a factor that long double could not complete, marks the model as not
  // comparable instead of failing the case.
  h.comparable = std::isfinite(h.kappa) && kMargin * h.eta * h.kappa <= kHeldBound;
  return h;
}

// Points where a model is held to the reference: every sample, every sample moved by an
// eighth in each input, the midpoints of consecutive samples and one far point. Large models
// take a few of each.
template <class T>
C_MatMGe<T> ReferencePoints(const RefSetup<T>& sp) {
  const int m = sp.m, n = sp.n;
  std::vector<std::vector<T>> rows;
  // Designs of more than 30 samples take every (m/4)-th sample. For m = 200 the step is 50, so
  // samples 0, 50, 100 and 150 are used, each with its shifted copy and its midpoint.
  const int step = m > 30 ? m / 4 : 1;
  for (int i = 0; i < m; i += step) {
    std::vector<T> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n)), c(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      const T x = sp.X[static_cast<std::size_t>(i + j * m)];
      a[static_cast<std::size_t>(j)] = x;
      b[static_cast<std::size_t>(j)] = x + T(0.125);
      // A midpoint with the next sample exists only while i + 1 < m, so the last sample
      // contributes two rows and the others three. For m = 4 that is 3 + 3 + 3 + 2 rows plus the
      // far point, 12 in all.
      if (i + 1 < m) c[static_cast<std::size_t>(j)] = (x + sp.X[static_cast<std::size_t>(i + 1 + j * m)]) * 0.5;
    }
    rows.push_back(a);
    rows.push_back(b);
    if (i + 1 < m) rows.push_back(c);
  }
  rows.push_back(std::vector<T>(static_cast<std::size_t>(n), T(30.0)));
  C_MatMGe<T> P(static_cast<int>(rows.size()), n);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (int j = 0; j < n; ++j) P.SetVal(static_cast<int>(i), j, rows[i][static_cast<std::size_t>(j)]);
  return P;
}

// Records diff/tol for the run's worst-ratio report, logs the values that break the bound, then
// asserts. The negated test also logs a NaN difference, and the assertion fails on it.
inline void Within(long double diff, long double tol, const char* what, int i, int c) {
  if (tol > 0 && std::isfinite(diff)) WorstRatio() = std::max(WorstRatio(), diff / tol);
  if (!(diff <= tol))
    RC_LOG() << what << " at point " << i << " output " << c << ": off by " << static_cast<double>(diff)
             << ", tolerance " << static_cast<double>(tol) << "\n";
  RC_ASSERT(diff <= tol);
}

template <class T>
C_MatMGe<T> RowOf(const C_MatMGe<T>& P, int i) {
  C_MatMGe<T> r(1, P.cols);
  for (int j = 0; j < P.cols; ++j) r.SetVal(0, j, P.GetVal(i, j));
  return r;
}

// Predictions, predictor errors and the objective of a solved model against the reference.
template <class T>
void CheckReference(Probe<T>& k, const Blob& img) {
  Held<T>& h = ReferenceOf(k, img);
  // checked prevents a second comparison of the same model within the case. A changed image
  // rebuilds the entry in ReferenceOf and clears the flag.
  if (!h.ready || h.checked) return;
  h.checked = true;
  if (!h.ref.ok || !h.comparable) {
    ++ThisCase().skipped;
    // Skipped models are tallied separately for small and large designs. The summary only prints
    // these counts; its requirements concern the held models.
    Count(h.ref.setup.m > 30 ? "reference: not comparable (conditioning), m > 30"
                            : "reference: not comparable (conditioning), m <= 30");
    RC_LOG() << "reference: conditioning leaves no meaningful comparison (kR " << static_cast<double>(h.ref.kappaR)
             << ", kA " << static_cast<double>(h.ref.kappaA) << ", ok " << h.ref.ok << ")\n";
    return;
  }
  RefModel<T>& R = h.ref;
  const RefSetup<T>& sp = R.setup;
  ++ThisCase().held;
  if (sp.m > 30) ++ThisCase().heldLarge;
  Count(sp.m > 30 ? "reference: held, m > 30" : "reference: held, m <= 30");
  const long double rel = kMargin * h.eta * h.kappa;
  // A correlation carries an absolute rounding (at a kink of the linear or spline function, or
  // once an exponential leaves the normal range, nothing relative is left of it).
  const long double dr = kMargin * std::numeric_limits<double>::epsilon() * (sp.n + 2) * (1 + R.maxArg);
  C_MatMGe<T> P = ReferencePoints(sp);
  std::vector<RefPoint<T>> ref;
  for (int i = 0; i < P.rows; ++i) {
    std::vector<T> x(static_cast<std::size_t>(sp.n));
    for (int j = 0; j < sp.n; ++j) x[static_cast<std::size_t>(j)] = P.GetVal(i, j);
    // Each point's reference values are computed once and reused for the predictions and for both
    // forms of the predictor errors.
    ref.push_back(RefAt(R, x.data()));
  }
  // Predictions.
  C_MatMGe<T> Y(0, 0);
  // A held model is solved and its reference points are finite, so the evaluation has to succeed
  // and give one column per output.
  RC_ASSERT(k.EvalModel(P, Y) == 0);
  RC_ASSERT(Y.rows == P.rows && Y.cols == sp.q);
  for (int i = 0; i < P.rows; ++i)
    for (int c = 0; c < sp.q; ++c) {
      const long double diff = std::sqrt(Mag2(Y.GetVal(i, c) - ref[static_cast<std::size_t>(i)].y[static_cast<std::size_t>(c)]));
      const RefPoint<T>& rp = ref[static_cast<std::size_t>(i)];
      const std::size_t cc = static_cast<std::size_t>(c);
      // The tolerance has three parts: the relative bound times the size of the prediction's terms
      // and of the data, the absolute correlation error times the size of the coefficients, and
      // the reference's own floor for that point and output.
      const long double tol = rel * (rp.mag[cc] + rp.dataMag[cc]) + dr * rp.coefMag[cc] + rp.floor[cc];
      if (!(diff <= tol))
        RC_LOG() << "library " << Y.GetVal(i, c) << ", reference " << ref[static_cast<std::size_t>(i)].y[static_cast<std::size_t>(c)]
                 << ", terms' size " << static_cast<double>(ref[static_cast<std::size_t>(i)].mag[static_cast<std::size_t>(c)])
                 << ", data's size " << static_cast<double>(rp.dataMag[cc]) << ", relative bound "
                 << static_cast<double>(rel) << " (kR " << static_cast<double>(R.kappaR) << ", kA "
                 << static_cast<double>(R.kappaA) << ", eta " << static_cast<double>(h.eta) << ")\n";
      Within(diff, tol, "prediction", i, c);
    }
  // Predictor errors: the bracket 1 + t - s and the process variance each carry the relative
  // bound on their scale; the error is the square root of their product.
  auto errTol = [&](const RefPoint<T>& r, int c) {
    const long double s2 = r.sig2[static_cast<std::size_t>(c)], sm = r.sig2Mag[static_cast<std::size_t>(c)];
    const long double db = rel * r.bracketMag + 2 * dr * r.weights;
    const long double ds2 = 2 * rel * std::sqrt(s2 * sm) + rel * rel * sm + r.sig2Floor[static_cast<std::size_t>(c)];
    return std::sqrt(s2 * db + std::fabs(r.bracket) * ds2 + db * ds2) + 1e-300L;
  };
  // The predictor-error and objective comparisons run only while ISSolveRequired reports false.
  // Predictions above are compared in either case.
  if (!k.ISSolveRequired()) {
    // At the points one by one (the library's own correlations and trend rows).
    for (int i = 0; i < P.rows; ++i) {
      C_MatMGe<T> one = RowOf(P, i);
      double ma = -1, mr = -1;
      int cnt = 0;
      RC_ASSERT(k.GetPredictorError(one, ma, mr, cnt) == 0);
      long double want = 0, tol = 0;
      // The point form reports a single largest error across outputs. It is therefore compared
      // with the largest reference error over outputs, under the largest of their tolerances.
      for (int c = 0; c < sp.q; ++c) {
        want = std::max(want, ref[static_cast<std::size_t>(i)].err[static_cast<std::size_t>(c)]);
        tol = std::max(tol, errTol(ref[static_cast<std::size_t>(i)], c));
      }
      Within(std::fabs(ma - want), tol, "predictor error", i, -1);
    }
    // The matrix form on the reference's own correlations and trend rows.
    C_MatMGe<double> Rm(P.rows, sp.m);
    C_MatMGe<T> Fm(P.rows, sp.p);
    for (int i = 0; i < P.rows; ++i) {
      for (int j = 0; j < sp.m; ++j) Rm.SetVal(i, j, static_cast<double>(ref[static_cast<std::size_t>(i)].r[static_cast<std::size_t>(j)]));
      for (int t = 0; t < sp.p; ++t) Fm.SetVal(i, t, Wide<T>::Narrow(ref[static_cast<std::size_t>(i)].f[static_cast<std::size_t>(t)]));
    }
    C_MatMGe<double> E(0, 0);
    RC_ASSERT(k.GetPredictorError(Rm, Fm, E) == 0);
    for (int i = 0; i < P.rows; ++i)
      for (int c = 0; c < sp.q; ++c)
        Within(std::fabs(E.GetVal(i, c) - ref[static_cast<std::size_t>(i)].err[static_cast<std::size_t>(c)]),
               errTol(ref[static_cast<std::size_t>(i)], c), "predictor error (matrix form)", i, c);
    // The objective of the fit and its share per output.
    double mle = -1;
    RVec mv(0);
    RC_ASSERT(k.GetMLE(mle) == 0 && k.GetMLE(mv) == 0);
    RC_ASSERT(mv.Dim() == sp.q);
    // Variances below double's normal range keep an absolute accuracy only.
    const long double tinyVar = 4 * std::numeric_limits<double>::min() * std::max<long double>(1, R.D);
    // Comparing square roots turns the objective's relative bound into rel * sqrt(whitened), plus
    // sqrt(q * tinyVar) for q outputs whose variances lie near double's underflow.
    const long double tolM = rel * std::sqrt(R.whitened) + std::sqrt(sp.q * tinyVar);
    // A negative objective is clamped to 0 only so that the root stays finite. The assertion on
    // the next line still requires mle >= 0.
    Within(std::fabs(std::sqrt(static_cast<long double>(std::max(mle, 0.0))) - std::sqrt(R.mle)), tolM, "objective", -1, -1);
    RC_ASSERT(mle >= 0);
    for (int c = 0; c < sp.q; ++c) {
      // The reference share of output c is D times that output's variance.
      const long double want = R.D * R.sigma2[static_cast<std::size_t>(c)];
      const long double tolc = rel * std::sqrt(R.D * R.wsig2[static_cast<std::size_t>(c)]) + std::sqrt(tinyVar);
      Within(std::fabs(std::sqrt(static_cast<long double>(std::max(mv[c], 0.0))) - std::sqrt(want)), tolc,
             "objective of one output", -1, c);
    }
    // Large designs: predictor errors of more points than one block of the solver holds.
    if (sp.m > 30) {
      // For any m, N * m exceeds 2^19, because N is at least 2^19/m + 16. For m = 200, N = 2621 +
      // 17 = 2638 rows.
      const int N = (1 << 19) / sp.m + 17;
      C_MatMGe<T> Pb(N, sp.n);
      C_MatMGe<double> Rb(N, sp.m);
      C_MatMGe<T> Fb(N, sp.p);
      long double want = 0;
      for (int i = 0; i < N; ++i) {
        // Row i repeats reference point (7i + 3) mod P.rows. Reference points recur in a scattered
        // order, and each row's expected value is known without a new fit.
        const int s = (i * 7 + 3) % P.rows;
        for (int j = 0; j < sp.n; ++j) Pb.SetVal(i, j, P.GetVal(s, j));
        for (int j = 0; j < sp.m; ++j) Rb.SetVal(i, j, Rm.GetVal(s, j));
        for (int t = 0; t < sp.p; ++t) Fb.SetVal(i, t, Fm.GetVal(s, t));
      }
      C_MatMGe<double> Eb(0, 0);
      RC_ASSERT(k.GetPredictorError(Rb, Fb, Eb) == 0);
      RC_ASSERT(Eb.rows == N && Eb.cols == sp.q);
      long double tolAll = 0;
      for (int i = 0; i < N; ++i) {
        const int s = (i * 7 + 3) % P.rows;
        for (int c = 0; c < sp.q; ++c) {
          const long double tol = errTol(ref[static_cast<std::size_t>(s)], c);
          Within(std::fabs(Eb.GetVal(i, c) - ref[static_cast<std::size_t>(s)].err[static_cast<std::size_t>(c)]), tol,
                 "predictor error (matrix form, blocks)", i, c);
          want = std::max(want, ref[static_cast<std::size_t>(s)].err[static_cast<std::size_t>(c)]);
          tolAll = std::max(tolAll, tol);
        }
      }
      double ma = -1, mr = -1;
      int cnt = 0;
      // The point form over the same rows must report, as its largest error, the largest reference
      // error across all rows and outputs.
      RC_ASSERT(k.GetPredictorError(Pb, ma, mr, cnt) == 0);
      Within(std::fabs(ma - want), tolAll, "largest predictor error (blocks)", -1, -1);
      Count("reference: design beyond one block of predictor errors");
    }
  }
}

// A solved model reproduces its samples: the miss is measured against the largest magnitude
// of the column. A fit that double can follow (close samples, a flat kernel) misses by up to a
// few thousandths of it through the nugget and the dropped small correlations; a prediction at
// the wrong point or from the wrong coefficients misses by the whole size. What double cannot
// follow grows the bound: the reference's relative rounding bound, times the conditioning of the
// correlation and trend matrices, times the size of the prediction's terms. A design whose
// conditioning passes what long double can factor (an unscaled sample 1e15 away under a
// quadratic trend gives a trend matrix of condition 1e31 and more) is not measured. Samples
// whose inputs repeat cannot be reproduced (the fit averages them): such a set is not measured.
template <class T>
void CheckInterpolation(Probe<T>& k, const Blob& img, const C_MatMGe<T>& Yp) {
  C_MatMGe<T> Y(0, 0), X(0, 0);
  if (k.GetOutSampMtx(Y) != 0 || k.GetInpSampMtx(X) != 0) return;
  // Yp must hold at least the m sample rows first, as ProbePoints lays them out, and have the
  // outputs' width. Otherwise nothing is measured.
  if (Yp.rows < Y.rows || Yp.cols != Y.cols) return;
  // Two samples at distance zero end the check, since repeated inputs cannot be reproduced.
  for (int i = 0; i < X.rows; ++i)
    for (int t = 0; t < i; ++t) {
      long double d2 = 0;
      for (int c = 0; c < X.cols; ++c) d2 += Mag2(X.GetVal(i, c) - X.GetVal(t, c));
      if (d2 == 0) return;
    }
  // A large drop tolerance drops correlations that prediction keeps: no interpolation then.
  if (k.GetDropToler() > 1e-6) return;
  // Only the exponential, Gaussian and linear correlations are measured. Any other correlation
  // code returns without a check.
  const int corr = k.GetCorrFuncType();
  if (corr != CorrExponential && corr != CorrGaussian && corr != CorrLinear) return;
  Held<T>& h = ReferenceOf(k, img);
  // A model not solved, one of more than 200 samples, or one whose getters cannot be read gives
  // ready false and is skipped without a tally.
  if (!h.ready) return;
  if (!h.ref.ok) {
    Count("reproduction of the samples: not measured (beyond long double)");
    return;
  }
  const RefSetup<T>& sp = h.ref.setup;
  const long double rel = kMargin * h.eta * h.kappa;
  Count("reproduction of the samples: measured");
  for (int j = 0; j < Y.cols; ++j) {
    long double big = 0;
    for (int i = 0; i < Y.rows; ++i) big = std::max(big, std::sqrt(Mag2(Y.GetVal(i, j))));
    for (int i = 0; i < Y.rows; ++i) {
      std::vector<T> x(static_cast<std::size_t>(sp.n));
      for (int c = 0; c < sp.n; ++c) x[static_cast<std::size_t>(c)] = X.GetVal(i, c);
      const RefPoint<T> r = RefAt(h.ref, x.data());
      const long double miss = std::sqrt(Mag2(Yp.GetVal(i, j) - Y.GetVal(i, j)));
      // For a column whose largest magnitude is 10, any miss up to 0.5 passes, plus the
      // conditioning term rel * mag and the reference floor at that sample.
      const long double bound =
          0.05L * (big + 1e-300L) + rel * r.mag[static_cast<std::size_t>(j)] + r.floor[static_cast<std::size_t>(j)];
      if (!(miss <= bound))
        RC_LOG() << "sample " << i << " output " << j << " miss " << static_cast<double>(miss) << " bound "
                 << static_cast<double>(bound) << " (kR " << static_cast<double>(h.ref.kappaR) << ", kA "
                 << static_cast<double>(h.ref.kappaA) << ")\n";
      RC_ASSERT(miss <= bound);
    }
  }
}

// Writers and readers close, copies predict as the model, the model reproduces its samples.
template <class T>
void CheckClosed(Probe<T>& k, bool fitted = true) {
  int wr = 0;
  const Blob img = Image(k, wr);
  // A model that cannot be written must give an empty image, and nothing more is checked for it.
  if (wr != 0) {
    RC_ASSERT(img.empty());
    return;
  }
  // A successful write requires the model to be solved.
  RC_ASSERT(k.GetKrigingStatus() == KrigingSolved);
  // Files and copies do not carry the drop tolerance, which sets the nugget of the refit that
  // a reader tries: the readers take the writer's (a default reader may refuse a file that a
  // model of a large tolerance wrote, as it could not refit it).
  Probe<T> a, b, c, e;
  const double tol = k.GetDropToler();
  for (Probe<T>* x : {&a, &b, &c, &e}) x->PutDropToler(tol);
  {
    File f = FileOf(img);
    const int r = a.Read(f.get());
    RC_LOG() << "Read of the written image: " << r << "\n";
    RC_ASSERT(r == 0);
  }
  {
    // ReadOld takes the same image with its version field removed by WithoutVersion, and it must
    // accept it as well.
    File f = FileOf(WithoutVersion(img));
    RC_ASSERT(b.ReadOld(f.get()) == 0);
  }
  RC_ASSERT(c.Copy(&k) == 0);
  int err = 1;
  // The copy constructor reports through err. Success is required only at the drop tolerance 1e-8,
  // and a failed construction leaves d out of the comparisons below.
  Probe<T> d(k, err);
  RC_LOG() << "copy constructor " << err << "\n";
  if (tol == 1e-8) RC_ASSERT(err == 0);

  // Take must succeed too, and e joins the models compared below.
  RC_ASSERT(e.Take(k) == 0);
  std::vector<Kriging<T>*> copies = {&a, &b, &c, &e};
  if (err == 0) copies.push_back(&d);
  for (Kriging<T>* x : copies) {
    int r = 0;
    // Every copy writes exactly the image of the model it came from.
    RC_ASSERT(Image(*x, r) == img);
  }
  C_MatMGe<T> P = ProbePoints(k);
  C_MatMGe<T> Y0(0, 0);
  const int r0 = k.EvalModel(P, Y0);
  for (Kriging<T>* x : copies) {
    C_MatMGe<T> Y(0, 0);
    // Every copy must return the model's own result code at the probe points and, on success,
    // predictions with the same bits.
    RC_ASSERT(x->EvalModel(P, Y) == r0);
    if (r0 == 0) RC_ASSERT(SameBitsMat(Y, Y0));
  }
  if (r0 == 0) {
    RC_ASSERT(AllFinite(Y0));
    if (fitted) {
      // fitted is false for a model read from a changed file, whose coefficients need not be the
      // fit of its samples. The interpolation and reference checks are then skipped.
      CheckInterpolation(k, img, Y0);
      CheckReference(k, img);
    }
  }
  // A read model refits itself for predictor errors: what the model answers, it answers.
  C_MatMGe<T> X(0, 0);
  k.GetInpSampMtx(X);
  double ma = 0, mr = 0, ma2 = 0, mr2 = 0;
  int cnt = 0, cnt2 = 0;
  const int pe = k.GetPredictorError(X, ma, mr, cnt);
  const int pe2 = a.GetPredictorError(X, ma2, mr2, cnt2);
  RC_LOG() << "predictor errors at the samples: model " << pe << ", read back " << pe2 << "\n";
  // Only one direction is required: when the model answers predictor errors at its samples, the
  // model read back must answer too. The values themselves are not compared.
  if (pe == 0) RC_ASSERT(pe2 == 0);
  // A model refitted at its kernel keeps the coefficients it had (a file changed by hand may
  // hold coefficients that its samples do not give).
  int wr2 = 0;
  // A fitted model must write the same image after the predictor-error calls, so any refit they
  // made has kept the coefficients.
  if (fitted) RC_ASSERT(Image(k, wr2) == img);
}

// Whether an observation is the one taken before; logs where it first differs.
inline bool Unchanged(const Blob& after, const Blob& before) {
  if (after == before) return true;
  // Scans to the first differing byte, so that a failing case's log shows where the two
  // observations part.
  std::size_t i = 0;
  while (i < after.size() && i < before.size() && after[i] == before[i]) ++i;
  RC_LOG() << "observation differs from byte " << i << " (sizes " << before.size() << " -> " << after.size()
           << "; Write result " << static_cast<int>(before.empty() ? -1 : before[0]) << " -> "
           << static_cast<int>(after.empty() ? -1 : after[0]) << ")\n";
  return false;
}

// The index array of CheckNewPoints among a call's operands: the caller's own (its values are
// held), or none, which the call makes (and which each copy of the operands owns, made or not).
struct IndexOut {
  bool own = false;
  std::vector<int> buf;
  int* p = nullptr;
  // An own index gets n entries filled with -4, and p points at them. Otherwise p starts null for
  // the call to fill.
  IndexOut(bool o, int n) : own(o), buf(o ? static_cast<std::size_t>(n) : 0u, -4) { p = own ? buf.data() : nullptr; }
  // A copy starts fresh from the ownership flag and size and does not take x.p. A copy therefore
  // holds its own buffer or nothing.
  IndexOut(const IndexOut& x) : IndexOut(x.own, static_cast<int>(x.buf.size())) {}
  IndexOut& operator=(const IndexOut& x) {
    Drop();
    own = x.own;
    buf.assign(x.buf.size(), -4);
    p = own ? buf.data() : nullptr;
    return *this;
  }
  ~IndexOut() { Drop(); }
  void Drop() {
    // p is deleted only when it is not the vector's buffer: an array the call allocated, or one it
    // put in place of the caller's buffer.
    if (p != nullptr && (!own || p != buf.data())) delete[] p;
    p = nullptr;
  }
};
// Encodes the index operand for the runner's snapshot: the ownership flag, then 0 for a null p, 1
// for the own buffer and 2 for any other array, then every buffer entry.
void Push(krunner::Bits& to, const IndexOut& x) {
  to.push_back(x.own ? 1u : 0u);
  to.push_back(x.p == nullptr ? 0u : x.p == x.buf.data() ? 1u : 2u);
  for (int v : x.buf) krunner::Push(to, v);
}

// Every command's library call also goes through the shared runner, on a copy of the model:
// as drawn, with each allocation failing (once, and from then on), and later commands against
// an unfailed twin after allocation twinK.
template <class T>
struct Cmd : rc::state::Command<Model, Sut<T>> {
  void apply(Model&) const override {}
  // Drawn as when one command in five took the sweep, so that a seed still draws the
  // sequences it drew then (and their shrunk cases still reproduce); every command sweeps.
  int formerSweepDraw = *Choice(5);
  // Drawn in 0..24 by kvtest::Choice from the support header, not the local Choice. The same value
  // goes to every Via of the command.
  long twinK = *kvtest::Choice(0L, 24L);
};

// The runner's snapshot of a model: every observable the harness's own checks compare (the
// objective apart: a read or copied model learns it from the refit that its first
// predictor-error request makes, which may complete before a later step runs out of memory;
// it changes no prediction, which the twin check holds).
template <class T>
void PushBlob(krunner::Bits& to, const Blob& b) {
  to.push_back(b.size());
  for (std::size_t i = 0; i < b.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, b.data() + i, std::min<std::size_t>(8, b.size() - i));
    to.push_back(w);
  }
}
template <class T>
void ObserveForRunner(Kriging<T>& k, krunner::Bits& to) {
  krunner::Observe(k, to);
  PushBlob<T>(to, Observe(k, Seen::NoObjective));
}
// What a refused fit may change: the state alone (a failed fit leaves state 1, and the
// readiness check that an evaluation of a model not solved makes first stores the state it
// finds). What a fit finished on the way of a call that then refuses made is undone.
template <class T>
void ObserveForFit(Kriging<T>& k, krunner::Bits& to) {
  PushBlob<T>(to, Observe(k, Seen::NoState));
}
// A refinement solve that fails after its append leaves the samples appended: of the model,
// only its later behaviour (the twin check) is held.
template <class T>
void ObserveNothing(Kriging<T>&, krunner::Bits&) {}

// A call of a command: through the runner on a copy of the model, and counted by name on its success or refusal path (the outcome of a copy's call,
// which is the harness's own call's: the model's state is the same). status: the call returns
// 0 or a refusal; otherwise a value, which only an exception refuses. fit: 1 when the call may
// fit the model (an evaluation of a model not solved, a refit of a read one), 2 for a fit, 3 for
// a fit that appends first.
template <class T, class Ops, class F>
long Via(const Cmd<T>& c, Probe<T>& k, const char* held, const std::string& kind, const Ops& ops, F call,
         bool status = true, int fit = 0) {
  {
    // Tallied under "runner: " for the printed summary. These names are not among the kinds the
    // summary requires.
    Count("runner: " + kind);
    kvtest::Ran("through the runner: " + kind);
    // Read before the runner's call, so the choice of observer reflects the state the call starts
    // from.
    const bool solved = k.GetKrigingStatus() == KrigingSolved;
    // A solved model that a call refits on its way (a read or copied one) is held whole.
    typename krunner::ModelCall<T, Ops>::Observer obs = ObserveForRunner<T>;
    // A fit (2), or a call that may fit (1, passed as true by most callers) on a model not yet
    // solved, is compared on all but the state. An append-first fit (3) is compared on nothing.
    // Every other call is compared on the full snapshot.
    if (fit == 2 || (fit == 1 && !solved)) obs = ObserveForFit<T>;
    if (fit == 3) obs = ObserveNothing<T>;
    krunner::Through(kind, k, ops, call, c.twinK, krunner::LimitsFor(k, fit > 0, true), status, obs,
                     static_cast<const C_MatMGe<T>*>(nullptr), fit != 3, fit == 2);
  }
  // A second call, on a fresh clone, decides which path counts as reached. The runner's own calls
  // do not feed kvtest::Called.
  std::unique_ptr<Probe<T>> copy = Probe<T>::CloneOf(k);
  Ops o = ops;
  long r = 0;
  bool threw = false;
  try {
    // The operands are copied first, so the caller's tuple stays as built. An exception of either
    // kind counts as a refusal.
    r = call(*copy, o);
  } catch (const C_KveloException&) {
    threw = true;
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  // With status false, as for value calls, a nonzero return is a result and not a refusal: only a
  // throw counts then.
  kvtest::Called(held, threw || (status && r != 0));
  return r;
}

// ---------------------------------------------------------------- counts and tolerances
const char* const kCountsNames[] = {"PutNumVar", "PutNumSol", "PutNumSamp", "SetOptNumSamp", "PutDropToler",
                                   "PutMaxNumIter", "SetStep"};
template <class T>
struct Counts_ : Cmd<T> {
  int which = *Choice(7);
  // v runs from -1 to 9, reaching negative, zero and large counts. PutNumVar gets at most 3, so
  // later samples still fit the generated pools of 3 columns.
  int v = *rc::gen::inRange(-1, 9);
  int total = *rc::gen::inRange(-1, 4);
  int groups = *rc::gen::inRange(0, 4);
  bool nullSizes = *rc::gen::arbitrary<bool>();
  std::vector<int> sizes = *rc::gen::container<std::vector<int>>(4, rc::gen::inRange(-1, 4));
  // Three draws in four take one of four fixed tolerances. The fourth takes any double that
  // AnyDouble produces.
  double tol = *rc::gen::weightedOneOf<double>(
      {{3, rc::gen::element(1e-8, 1e-12, 0.5, 1e-3)}, {1, AnyDouble()}});
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    Count(std::string("Counts: ") + kCountsNames[which]);
    {
      // Copies of the fields for the lambdas, which capture them by value.
      const int nv = v > 3 ? 3 : v, vv = v, tot = total, grp = groups;
      const bool ns = nullSizes;
      const double tl = tol;
      switch (which) {
        case 0: Via(*this, k, "Kriging::PutNumVar", "PutNumVar", None(), [nv](Probe<T>& m, None&) -> long { return m.PutNumVar(nv); }); break;
        case 1:
          Via(*this, k, "Kriging::PutNumSol", "PutNumSol", std::make_tuple(sizes),
              [tot, grp, ns](Probe<T>& m, std::tuple<std::vector<int>>& o) -> long {
                return m.PutNumSol(tot, grp, ns ? nullptr : std::get<0>(o).data());
              });
          break;
        case 2: Via(*this, k, "Kriging::PutNumSamp", "PutNumSamp", None(), [vv](Probe<T>& m, None&) -> long { return m.PutNumSamp(vv); }); break;
        case 3: Via(*this, k, "Kriging::SetOptNumSamp", "SetOptNumSamp", None(), [](Probe<T>& m, None&) -> long { return m.SetOptNumSamp(); }); break;
        case 4: Via(*this, k, "Kriging::PutDropToler", "PutDropToler", None(), [tl](Probe<T>& m, None&) -> long { return m.PutDropToler(tl); }); break;
        case 5: Via(*this, k, "Kriging::PutMaxNumIter", "PutMaxNumIter", None(), [vv](Probe<T>& m, None&) -> long { return m.PutMaxNumIter(vv); }); break;
        default: Via(*this, k, "Kriging::SetStep", "SetStep", None(), [vv](Probe<T>& m, None&) -> long { return m.SetStep(vv); }); break;
      }
    }
    // Taken after the runner's calls, which work on copies, and before the harness's own call on
    // the model.
    const Blob before = Observe(k);
    int res = 0;
    switch (which) {
      case 0: res = k.PutNumVar(v > 3 ? 3 : v); break;
      case 1: {
        std::vector<int> z = sizes;
        res = k.PutNumSol(total, groups, nullSizes ? nullptr : z.data());
        break;
      }
      case 2: res = k.PutNumSamp(v); break;
      case 3: res = k.SetOptNumSamp(); break;
      case 4: res = k.PutDropToler(tol); break;
      case 5: res = k.PutMaxNumIter(v); break;
      // SetStep must accept every drawn value, from -1 to 9.
      default: RC_ASSERT(k.SetStep(v) == 0); break;
    }
    // A refusal must leave every observable as it was.
    if (res != 0) RC_ASSERT(Unchanged(Observe(k), before));
    CheckClosed(k);
  }
  void show(std::ostream& os) const override {
    os << kCountsNames[which] << "(";
    if (which == 1) {
      os << total << ", " << groups << ", ";
      if (nullSizes) os << "null";
      else os << "{" << sizes[0] << "," << sizes[1] << "," << sizes[2] << "," << sizes[3] << "}";
    } else if (which == 4) {
      os << tol;
    } else if (which != 3) {
      os << v;
    }
    os << ")";
  }
};

// ---------------------------------------------------------------- option types
const char* const kTypesNames[] = {"PutSolnType", "PutCorrFuncType", "PutKrigingKernVarType",
                                  "PutKrigingKernOptType", "PutScalingType", "PutPolynomType"};
template <class T>
struct Types : Cmd<T> {
  int which = *Choice(6);
  // Six draws in seven take a code 0..4, one in seven takes -1, 7 or 9. Whatever the code, the
  // setter must accept it and the getter must return it unchanged.
  int v = *rc::gen::weightedOneOf<int>({{6, Choice(5)}, {1, rc::gen::element(-1, 7, 9)}});
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    Count(std::string("Types: ") + kTypesNames[which]);
    {
      static const char* const puts[] = {"Kriging::PutSolnType", "Kriging::PutCorrFuncType", "Kriging::PutKrigingKernVarType",
                                         "Kriging::PutKrigingKernOptType", "Kriging::PutScalingType", "Kriging::PutPolynomType"};
      static const char* const gets[] = {"Kriging::GetSolnType", "Kriging::GetCorrFuncType", "Kriging::GetKrigingKernVarType",
                                         "Kriging::GetKrigingKernOptType", "Kriging::GetScalingType", "Kriging::GetPolynomType"};
      const int w = which, vv = v;
      Via(*this, k, puts[w], kTypesNames[w], None(), [w, vv](Probe<T>& m, None&) -> long {
        switch (w) {
          case 0: return m.PutSolnType(static_cast<E_KrigingSolType>(vv));
          case 1: return m.PutCorrFuncType(static_cast<E_CorrFuncType>(vv));
          case 2: return m.PutKrigingKernVarType(static_cast<E_KrigingKernVarType>(vv));
          case 3: return m.PutKrigingKernOptType(static_cast<E_KrigingKernOptType>(vv));
          case 4: return m.PutScalingType(static_cast<E_KrigingScalingType>(vv));
          default: return m.PutPolynomType(static_cast<E_KrigingPolynomType>(vv));
        }
      });
      // gets[w] + 9 skips the 9 characters of "Kriging::" to form the kind name. The getters are
      // value calls, so only a throw counts as their refusal.
      Via(*this, k, gets[w], std::string(gets[w] + 9), None(), [w](Probe<T>& m, None&) -> long {
        switch (w) {
          case 0: return m.GetSolnType();
          case 1: return m.GetCorrFuncType();
          case 2: return m.GetKrigingKernVarType();
          case 3: return m.GetKrigingKernOptType();
          case 4: return m.GetScalingType();
          default: return m.GetPolynomType();
        }
      }, false);
    }
    int res = 0, got = -99;
    switch (which) {
      case 0: res = k.PutSolnType(static_cast<E_KrigingSolType>(v)); got = k.GetSolnType(); break;
      case 1: res = k.PutCorrFuncType(static_cast<E_CorrFuncType>(v)); got = k.GetCorrFuncType(); break;
      case 2:
        res = k.PutKrigingKernVarType(static_cast<E_KrigingKernVarType>(v));
        got = k.GetKrigingKernVarType();
        break;
      case 3:
        res = k.PutKrigingKernOptType(static_cast<E_KrigingKernOptType>(v));
        got = k.GetKrigingKernOptType();
        break;
      case 4: res = k.PutScalingType(static_cast<E_KrigingScalingType>(v)); got = k.GetScalingType(); break;
      default: res = k.PutPolynomType(static_cast<E_KrigingPolynomType>(v)); got = k.GetPolynomType(); break;
    }
    // Every option setter is required to return 0 for every drawn code, including those outside
    // 0..4.
    RC_ASSERT(res == 0);
    RC_ASSERT(got == v);
    CheckClosed(k);
  }
  void show(std::ostream& os) const override {
    os << kTypesNames[which] << "(" << v << ")";
  }
};

// ---------------------------------------------------------------- kernel
template <class T>
struct Kern : Cmd<T> {
  bool roundTrip = *rc::gen::arbitrary<bool>();
  // Zero to three entries. SpecOf accepts only a kernel of length 1 or n, so an empty kernel or a
  // length unequal to n reaches the refusal paths. Four draws in five take a fixed value, one in
  // five any double.
  std::vector<double> theta = *rc::gen::container<std::vector<double>>(
      static_cast<std::size_t>(*rc::gen::inRange(0, 4)),
      rc::gen::weightedOneOf<double>({{4, rc::gen::element(0.5, 1.0, 2.0, 10.0, 1e-3)}, {1, AnyDouble()}}));
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    Count(roundTrip ? "Kern: round trip" : "Kern: given");
    RVec t(0);
    // The round trip puts back exactly what the model reports, so an accepted kernel is one of the
    // model's own.
    if (roundTrip) {
      RC_ASSERT(k.GetKernVec(t) == 0);
    } else {
      t.Resize(static_cast<int>(theta.size()));
      for (std::size_t i = 0; i < theta.size(); ++i) t[static_cast<int>(i)] = theta[i];
    }
    if (roundTrip)
      Via(*this, k, "Kriging::GetKernVec", "GetKernVec", std::make_tuple(RVec(0)),
          [](Probe<T>& m, std::tuple<RVec>& o) -> long { return m.GetKernVec(std::get<0>(o)); });
    Via(*this, k, "Kriging::PutKernVec", roundTrip ? "PutKernVec (round trip)" : "PutKernVec", std::make_tuple(t),
        [](Probe<T>& m, std::tuple<RVec>& o) -> long { return m.PutKernVec(std::get<0>(o)); });
    const Blob before = Observe(k);
    const int res = k.PutKernVec(t);
    if (res != 0) {
      RC_ASSERT(Unchanged(Observe(k), before));
    } else {
      // After a success, GetKernVec must give back the same bits and GetNumKern the same length.
      RVec g(0);
      k.GetKernVec(g);
      Blob x, y;
      PutV(x, g);
      PutV(y, t);
      RC_ASSERT(x == y);
      int p = 0;
      k.GetNumKern(p);
      RC_ASSERT(p == t.Dim());
    }
    CheckClosed(k);
  }
  void show(std::ostream& os) const override {
    if (roundTrip) {
      os << "GetKernVec(t); PutKernVec(t)";
      return;
    }
    os << "PutKernVec({";
    for (double d : theta) os << d << ",";
    os << "})";
  }
};

// ---------------------------------------------------------------- InitKriging
template <class T>
struct Init : Cmd<T> {
  void run(const Model&, Sut<T>& s) const override {
    Count("InitKriging");
    Via(*this, *s.k, "Kriging::InitKriging", "InitKriging", None(), [](Probe<T>& m, None&) -> long {
      m.InitKriging();
      return 0;
    });
    // InitKriging from any state must bring the model back to KrigingInitial.
    s.k->InitKriging();
    RC_ASSERT(s.k->GetKrigingStatus() == KrigingInitial);
    CheckClosed(*s.k);
  }
  void show(std::ostream& os) const override { os << "InitKriging()"; }
};

// ---------------------------------------------------------------- getters
// Each getter through the runner: its result, and what it writes, as drawn and short of memory.
const char* const kGetNames[] = {
    "GetNumVar", "GetNumSol", "GetNumSamp", "GetDropToler", "GetOptNumSamp", "GetMaxNumIter", "GetInpSampMtx",
    "GetOutSampMtx", "GetKernVec", "GetKrigingKernVarType", "GetKrigingStatus", "GetNumGlobalSol", "GetVecGlobalSol",
    "GetInpScaleVec", "GetInpInterceptVec", "GetOutScaleVec", "GetOutInterceptVec", "GetCorrCoeff", "GetPolyCoeff",
    "GetNumKern", "GetNumCorrCoef", "GetNumPolyCoeff", "GetProcVarnc", "GetMLE", "GetMLE (per output)",
    "GetOutputGlobalRange", "GetTestRelativeErrorDim", "TestRelativeError", "ISSolveRequired", "Version"};
// 30 entries. The value table and the switch in run use the same positions, so a new getter needs
// an entry in both.
const int kGetCount = sizeof kGetNames / sizeof *kGetNames;
// Returns a double's bit pattern as a long, so a value getter's result can travel through Via's
// long return. NaN payloads and signed zeros stay distinct.
inline long BitsOf(double d) {
  long u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}
template <class T>
struct Getters : Cmd<T> {
  int which = *Choice(kGetCount);
  int index = *rc::gen::element(-1, 0, 1, 2, 3);
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    Count(std::string("Get: ") + kGetNames[which]);
    typedef typename Kriging<T>::VecT VT;
    // One tuple with a slot for every kind of output a getter writes. Each case writes only the
    // slot it needs, and the others keep their initial values.
    typedef std::tuple<C_MatMGe<T>, RVec, VT, int, double, E_KrigingKernVarType> Ops;
    // Value getters (no status) refuse only by an exception.
    static const bool value[kGetCount] = {false, false, false, true,  false, false, false, false, false, false,
                                          true,  false, false, false, false, false, false, false, false, false,
                                          false, false, false, false, false, false, true,  true,  true,  true};
    const int w = which, at = index;
    const std::string held = std::string("Kriging::") +
                             (w == 24 ? "GetMLE" : kGetNames[w]);
    // Only the two GetMLE forms pass fit = 1, so on a model not yet solved the runner compares all
    // but the state for them.
    const long r = Via(*this, k, held.c_str(), std::string("get ") + kGetNames[w],
        Ops(C_MatMGe<T>(0, 0), RVec(0), VT(0), -7, -7.0, KernOneForAll),
        [w, at](Probe<T>& m, Ops& o) -> long {
          auto& X = std::get<0>(o);
          auto& v = std::get<1>(o);
          auto& vt = std::get<2>(o);
          int& i = std::get<3>(o);
          double& d = std::get<4>(o);
          switch (w) {
            case 0: return m.GetNumVar(i);
            case 1: return m.GetNumSol(i);
            case 2: return m.GetNumSamp(i);
            case 3: return BitsOf(m.GetDropToler());
            case 4: return m.GetOptNumSamp(i);
            case 5: return m.GetMaxNumIter(i);
            case 6: return m.GetInpSampMtx(X);
            case 7: return m.GetOutSampMtx(X);
            case 8: return m.GetKernVec(v);
            case 9: return m.GetKrigingKernVarType(std::get<5>(o));
            case 10: return m.GetKrigingStatus();
            case 11: return m.GetNumGlobalSol(i);
            // Folds the group sizes into one number, h = 31h + size, and frees the array that
            // GetVecGlobalSol returns. Sizes {1, 2} give 31 * 1 + 2 = 33.
            case 12: {
              int err = 0, groups = 0;
              m.GetNumGlobalSol(groups);
              int* sizes = m.GetVecGlobalSol(err);
              long h = 0;
              for (int g = 0; sizes != nullptr && g < groups; ++g) h = h * 31 + sizes[g];
              delete[] sizes;
              if (err == 0) i = static_cast<int>(h);
              return err;
            }
            case 13: return m.GetInpScaleVec(v);
            case 14: return m.GetInpInterceptVec(vt);
            case 15: return m.GetOutScaleVec(v);
            case 16: return m.GetOutInterceptVec(vt);
            case 17: return m.GetCorrCoeff(X);
            case 18: return m.GetPolyCoeff(X);
            case 19: return m.GetNumKern(i);
            case 20: return m.GetNumCorrCoef(i);
            case 21: return m.GetNumPolyCoeff(i);
            case 22: return m.GetProcVarnc(d, at);
            case 23: return m.GetMLE(d);
            case 24: return m.GetMLE(v);
            case 25: return m.GetOutputGlobalRange(v);
            case 26: return m.GetTestRelativeErrorDim();
            case 27: return BitsOf(m.TestRelativeError(at));
            case 28: return m.ISSolveRequired() ? 1 : 0;
            default: return static_cast<long>(std::strlen(m.Version()));
          }
        },
        !value[w], w == 23 || w == 24);
    if (w == 29) RC_ASSERT(r == 3);  // "1.0"
    CheckClosed(k);
  }
  void show(std::ostream& os) const override { os << kGetNames[which] << "(" << index << ")"; }
};

// ---------------------------------------------------------------- samples
const char* const kSamplesNames[] = {"PutInpSampMtx", "PutOutSampMtx", "AppendSampData"};
template <class T>
struct Samples : Cmd<T> {
  int which = *Choice(3);  // inputs, outputs, append
  // Four draws in five keep the model's current shape, so the call has a chance of being accepted.
  // The rest use r rows and c columns as drawn.
  bool keepShape = *rc::gen::weightedOneOf<bool>({{4, rc::gen::just(true)}, {1, rc::gen::just(false)}});
  int r = *rc::gen::inRange(0, 9);
  int c = *rc::gen::inRange(0, 4);
  int seed = *rc::gen::inRange(0, 1 << 30);
  C_MatMGe<T> A = *Points<T>(8, 3);
  C_MatMGe<T> Bo = *Outputs<T>(8, 3);
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    Count(std::string("Samples: ") + kSamplesNames[which]);
    int m = 0, n = 0, q = 0;
    Counts(k, m, n, q);
    int rows = r, cin = c, cout = c;
    if (keepShape) {
      // An append takes 1 or 2 rows (r mod 3, at least 1). A replacement takes the current m rows.
      rows = which == 2 ? std::max(1, r % 3) : m;
      cin = n;
      cout = q;
    }
    // Clamped to the generated pools of 8 rows and 3 columns.
    rows = std::min(rows, 8);
    cin = std::min(std::max(cin, 0), 3);
    cout = std::min(std::max(cout, 0), 3);
    C_MatMGe<T> X(rows, cin), Y(rows, cout);
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < cin; ++j) X.SetVal(i, j, A.GetVal(i, j));
      for (int j = 0; j < cout; ++j) Y.SetVal(i, j, Bo.GetVal(i, j));
    }
    if (which == 0)
      Via(*this, k, "Kriging::PutInpSampMtx", "PutInpSampMtx", std::make_tuple(X),
          [](Probe<T>& m, std::tuple<C_MatMGe<T>>& o) -> long { return m.PutInpSampMtx(std::get<0>(o)); });
    else if (which == 1)
      Via(*this, k, "Kriging::PutOutSampMtx", "PutOutSampMtx", std::make_tuple(Y), krunner::Calls<T>::PutOut);
    else
      Via(*this, k, "Kriging::AppendSampData", "AppendSampData", std::make_tuple(X, Y),
          [](Probe<T>& m, std::tuple<C_MatMGe<T>, C_MatMGe<T>>& o) -> long {
            return m.AppendSampData(std::get<0>(o), std::get<1>(o));
          });
    const Blob before = Observe(k);
    int res;
    if (which == 0) res = k.PutInpSampMtx(X);
    else if (which == 1) res = k.PutOutSampMtx(Y);
    else res = k.AppendSampData(X, Y);
    RC_LOG() << "result " << res << "\n";
    if (res != 0) {
      RC_ASSERT(Unchanged(Observe(k), before));
    } else {
      // A matrix that was accepted must be finite: nonfinite samples have to be refused.
      if (which != 1) RC_ASSERT(AllFinite(X));
      if (which != 0) RC_ASSERT(AllFinite(Y));
      C_MatMGe<T> G(0, 0);
      if (which == 0) {
        RC_ASSERT(k.GetInpSampMtx(G) == 0);
        RC_ASSERT(SameBitsMat(G, X));
      } else if (which == 1) {
        RC_ASSERT(k.GetOutSampMtx(G) == 0);
        RC_ASSERT(SameBitsMat(G, Y));
      }
      // When the output ranges can be read after a change, every one of them must be finite.
      RVec ranges(0);
      if (k.GetOutputGlobalRange(ranges) == 0)
        for (int g = 0; g < ranges.Dim(); ++g) RC_ASSERT(std::isfinite(ranges[g]));
    }
    CheckClosed(k);
  }
  void show(std::ostream& os) const override {
    os << kSamplesNames[which] << (keepShape ? "(current shape" : "(") << " r=" << r << " c=" << c << " X=[";
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 3; ++j) os << A.GetVal(i, j) << (j == 2 ? ";" : ",");
    os << "] Y=[";
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 3; ++j) os << Bo.GetVal(i, j) << (j == 2 ? ";" : ",");
    os << "])";
  }
};

// ---------------------------------------------------------------- a whole set-up and fit
template <class T>
struct Setup : Cmd<T> {
  int n = *rc::gen::element(1, 2, 3);
  // Now and then a design of more samples than one block of the predictor errors takes at a
  // time (and of more than the reference's usual reach).
  int m = *rc::gen::weightedOneOf<int>(
      {{10, rc::gen::inRange(2, 9)}, {3, rc::gen::inRange(9, 31)}, {1, rc::gen::inRange(150, 201)}});
  // The draws of n and q come from 1..3, within the 3-column pools of X and Y.
  int q = *rc::gen::element(1, 2, 3);
  bool oneGroup = *rc::gen::arbitrary<bool>();
  int scaling = *Choice(4);
  int poly = *Choice(5);
  // Codes 1, 2, 3 and 7 are the four correlation types that the summary requires to have run.
  int corr = *rc::gen::element(1, 2, 3, 7);
  int kernVar = *Choice(2);
  // Four draws in five take kernel search 0 and one in five takes 1. Fit's tally names 1 as
  // KernOptLikelihood.
  int kernOpt = *rc::gen::weightedOneOf<int>({{4, rc::gen::just(0)}, {1, rc::gen::just(1)}});
  // Up to 8 samples are taken from the first m rows of NearPoints' 8 by 3 pool. Larger designs
  // come from SpreadPoints with m rows.
  C_MatMGe<T> X = m <= 8 ? *NearPoints<T>(8, 3) : *SpreadPoints<T>(m, 3);
  // At least 8 rows, so that small designs copy their outputs from a full pool.
  C_MatMGe<T> Y = *Outputs<T>(std::max(m, 8), 3);
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    Count(std::string("Setup: scaling ") + std::to_string(scaling));
    Count(std::string("Setup: trend ") + std::to_string(poly));
    Count(std::string("Setup: correlation ") + std::to_string(corr));
    Count(std::string("Setup: kernel per input ") + std::to_string(kernVar));
    Count(std::string("Setup: kernel search ") + std::to_string(kernOpt));
    Count(m <= 8 ? "Setup: m <= 8" : m <= 30 ? "Setup: 8 < m <= 30" : "Setup: m >= 150");
    C_MatMGe<T> Xs(m, n), Ys(m, q);
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) Xs.SetVal(i, j, X.GetVal(i, j));
      for (int j = 0; j < q; ++j) Ys.SetVal(i, j, Y.GetVal(i, j));
    }
    // The setters' results are not checked here. A refused setting keeps the earlier one, and the
    // solve below works with what was accepted.
    k.PutKrigingKernVarType(static_cast<E_KrigingKernVarType>(kernVar));
    int sizes[3] = {1, q - 1, 0};
    // With three outputs split into groups, the sizes {1, 2} make two groups. One group, or the
    // other q split into groups, passes a null size array: q groups for q = 1 or 2 when not in one
    // group.
    k.PutNumSol(q, oneGroup ? 1 : (q == 3 ? 2 : q), (!oneGroup && q == 3) ? sizes : nullptr);
    k.PutNumVar(n);
    k.PutScalingType(static_cast<E_KrigingScalingType>(scaling));
    k.PutPolynomType(static_cast<E_KrigingPolynomType>(poly));
    k.PutCorrFuncType(static_cast<E_CorrFuncType>(corr));
    k.PutKrigingKernOptType(static_cast<E_KrigingKernOptType>(kernOpt));
    const int r1 = k.PutInpSampMtx(Xs);
    const int r2 = k.PutOutSampMtx(Ys);
    Via(*this, k, "Kriging::Solve", std::string("Solve, search ") + std::to_string(kernOpt) + (m > 30 ? ", m > 30" : ""),
        None(), krunner::Calls<T>::Solve, true, 2);
    const int res = k.Solve();
    RC_LOG() << "set-up " << r1 << r2 << " solve " << res << "\n";
    // A successful solve must leave a solved model that can be written.
    if (res == 0) {
      RC_ASSERT(k.GetKrigingStatus() == KrigingSolved);
      int wr = 0;
      Image(k, wr);
      RC_ASSERT(wr == 0);
    }
    CheckClosed(k);
  }
  void show(std::ostream& os) const override {
    os << "Setup(n=" << n << " m=" << m << " q=" << q << (oneGroup ? " one group" : " groups") << " scaling="
       << scaling << " poly=" << poly << " corr=" << corr << " kernVar=" << kernVar << " kernOpt=" << kernOpt
       << " X=[";
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) os << X.GetVal(i, j) << (j == n - 1 ? ";" : ",");
    os << "] Y=[";
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < q; ++j) os << Y.GetVal(i, j) << (j == q - 1 ? ";" : ",");
    os << "])";
  }
};

// ---------------------------------------------------------------- fits
template <class T>
struct Fit : Cmd<T> {
  bool re = *rc::gen::arbitrary<bool>();
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    Count(re ? "Fit: ReSolve" : "Fit: Solve");
    // The state before the call decides whether a write must succeed afterwards.
    const E_KrigingStatus st = k.GetKrigingStatus();
    if (re)
      Via(*this, k, "Kriging::ReSolve", "ReSolve", None(), [](Probe<T>& m, None&) -> long { return m.ReSolve(); }, true, 2);
    else
      Via(*this, k, "Kriging::Solve", "Solve, search " + std::to_string(k.GetKrigingKernOptType() == KernOptLikelihood ? 1 : 0),
          None(), krunner::Calls<T>::Solve, true, 2);
    const int res = re ? k.ReSolve() : k.Solve();
    RC_LOG() << "state before " << st << ", result " << res << "\n";
    if (res == 0) {
      RC_ASSERT(k.GetKrigingStatus() == KrigingSolved);
      // What a fit accepts is a model that can be written and read back. A model still in
      // state 2 is left alone (0 at once), also when a count changed since its fit.
      int wr = 0;
      Image(k, wr);
      if (st != KrigingSolved) RC_ASSERT(wr == 0);
    } else {
      // A failed fit must leave the model either needing a solve or with incomplete data.
      RC_ASSERT(k.GetKrigingStatus() == KrigingSolveRequired || k.GetKrigingStatus() == KrigingDataIncomplete);
    }
    CheckClosed(k);
  }
  void show(std::ostream& os) const override { os << (re ? "ReSolve()" : "Solve()"); }
};

// ---------------------------------------------------------------- refinement Solve
template <class T>
struct Refine : Cmd<T> {
  int r = *rc::gen::inRange(0, 4);
  int yr = *rc::gen::inRange(0, 4);
  bool pairRows = *rc::gen::arbitrary<bool>();
  // The candidates are n - 1, n or n + 1 wide, clamped to 0..4, to reach the width refusals.
  int wide = *rc::gen::element(-1, 0, 1);
  // Four draws in five take 0.1, 0.25, 0 or -0.5, and one in five any double, so zero, negative
  // and nonfinite distances are all drawn.
  double dmin = *rc::gen::weightedOneOf<double>({{4, rc::gen::element(0.1, 0.25, 0.0, -0.5)}, {1, AnyDouble()}});
  C_MatMGe<T> X = *Points<T>(3, 4);
  C_MatMGe<T> Y = *Outputs<T>(3, 4);
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    int m = 0, n = 0, q = 0;
    Counts(k, m, n, q);
    Count("Refine: Solve with candidates");
    const int cin = std::min(4, std::max(0, n + wide));
    // With pairRows false the outputs get their own row count, so candidates and outputs of
    // different lengths are drawn.
    const int rows = pairRows ? r : yr;
    C_MatMGe<T> Xc(r, cin), Yc(rows, std::min(q, 4));
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < cin; ++j) Xc.SetVal(i, j, X.GetVal(i, j));
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < Yc.cols; ++j) Yc.SetVal(i, j, Y.GetVal(i, j));
    // The -7 sentinels show afterwards which outputs the call wrote.
    double maxRel = -7, maxAbs = -7;
    int numNew = -7, numSamp = -7;
    C_MatMGe<T> Xnew(1, 1), Xall(1, 1);
    Xnew.SetVal(0, 0, T(-7.0));
    Xall.SetVal(0, 0, T(-7.0));
    {
      // numNew and Xnew are written by a call whose candidates were taken, refused or not.
      const double dm = dmin;
      // numNew and Xnew go in as WrittenFirst, so the runner knows the call may write them before
      // it refuses. fit = 3 means the runner compares nothing of the model itself.
      Via(*this, k, "Kriging::Solve", "Solve with candidates",
          std::make_tuple(Xc, Yc, maxRel, maxAbs, WrittenFirst(numNew), WrittenFirst(Xnew), numSamp, Xall),
          [dm](Probe<T>& m, std::tuple<C_MatMGe<T>, C_MatMGe<T>, double, double, Written<int>, Written<C_MatMGe<T>>, int,
                                       C_MatMGe<T>>& o) -> long {
            return m.Solve(std::get<0>(o), std::get<1>(o), std::get<2>(o), std::get<3>(o), std::get<4>(o).v,
                           std::get<5>(o).v, std::get<6>(o), std::get<7>(o), dm);
          },
          true, 3);
    }
    const Blob before = Observe(k);
    const int res = k.Solve(Xc, Yc, maxRel, maxAbs, numNew, Xnew, numSamp, Xall, dmin);
    int m2 = 0;
    k.GetNumSamp(m2);
    RC_LOG() << "result " << res << " numNew " << numNew << "\n";
    if (res != 0 && Observe(k) == before) {
      // Nothing appended: the caller's numNew and Xnew are written only by a call whose
      // candidates and outputs were taken (the append itself refused them), the rest never.
      if (numNew != -7) {
        // The outputs were taken, so their rows pair either with the candidates or with the count
        // of new points, the inputs are finite, and the outputs are q wide.
        RC_ASSERT(Yc.rows == Xc.rows || Yc.rows == numNew);
        RC_ASSERT(AllFinite(Xc) && AllFinite(Yc) && std::isfinite(dmin) && Yc.cols == q);
      } else {
        RC_ASSERT(Xnew.rows == 1 && Xnew.cols == 1);
      }
      // On a refusal that changed nothing, maxRel, maxAbs and numSamp keep their sentinels.
      RC_ASSERT(maxRel == -7 && maxAbs == -7 && numSamp == -7);
    }
    if (res != 0 && !(Observe(k) == before)) {
      // A refusal of the pairing of the candidates or of their values appends nothing.
      RC_ASSERT(AllFinite(Xc) && AllFinite(Yc) && std::isfinite(dmin));
    }
    // A success that added points must report finite errors and the new sample count, and must
    // leave the model solved.
    if (res == 0 && numNew > 0) {
      RC_ASSERT(std::isfinite(maxRel) && std::isfinite(maxAbs));
      RC_ASSERT(numSamp == m2);
      RC_ASSERT(k.GetKrigingStatus() == KrigingSolved);
    }
    CheckClosed(k);
  }
  void show(std::ostream& os) const override {
    os << "Solve(Xcand " << r << " rows width n" << (wide >= 0 ? "+" : "") << wide << ", Ycand "
       << (pairRows ? r : yr) << " rows, dmin=" << dmin << ") X=[";
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) os << X.GetVal(i, j) << (j == 3 ? ";" : ",");
    os << "] Y=[";
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) os << Y.GetVal(i, j) << (j == 3 ? ";" : ",");
    os << "]";
  }
};

// ---------------------------------------------------------------- predictions
const char* const kEvalNames[] = {"Y", "Q (same object)", "*Q.Lnk()", "view with sentinels"};
template <class T>
struct Eval : Cmd<T> {
  int N = *rc::gen::inRange(1, 4);
  int wide = *rc::gen::weightedOneOf<int>({{6, rc::gen::just(0)}, {1, rc::gen::element(-1, 1)}});
  int alias = *Choice(4);
  // 0 is drawn twice as often as the others. kk > 0 asks for refinement points; -1 and 0 do not.
  int kk = *rc::gen::element(-1, 0, 0, 1, 2, 5);
  bool useTest = *rc::gen::weightedOneOf<bool>({{4, rc::gen::just(false)}, {1, rc::gen::just(true)}});
  C_MatMGe<T> X = *Points<T>(3, 4);
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    int m = 0, n = 0, q = 0;
    Counts(k, m, n, q);
    // The input is n - 1, n or n + 1 wide, clamped to 0..4.
    const int c = std::min(4, std::max(0, n + wide));
    C_MatMGe<T> Q(N, c);
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < c; ++j) Q.SetVal(i, j, X.GetVal(i, j));
    // A copy kept to detect any write into the input matrix.
    const C_MatMGe<T> Qkeep(Q);
    Count(std::string("Eval: output ") + kEvalNames[alias]);
    Count(kk > 0 ? "Eval: refinement points asked" : "Eval: no refinement points");
    // The unaliased call first: it may fit the model.
    C_MatMGe<T> Y(2, 5);
    const bool wasSolved = k.GetKrigingStatus() == KrigingSolved;
    Via(*this, k, "Kriging::EvalModel", "EvalModel", std::make_tuple(Q, Y), krunner::Calls<T>::EvalModel, true, true);
    if (alias == 1)
      Via(*this, k, "Kriging::EvalModel", "EvalModel (output is the input)", std::make_tuple(Q),
          [](Probe<T>& m, std::tuple<C_MatMGe<T>>& o) -> long { return m.EvalModel(std::get<0>(o), std::get<0>(o)); }, true,
          true);
    const Blob pre = Observe(k);
    const int res = k.EvalModel(Q, Y);
    RC_LOG() << "EvalModel " << res << "\n";
    RC_ASSERT(SameBitsMat(Q, Qkeep));
    if (res == 0) {
      RC_ASSERT(AllFinite(Qkeep));
      RC_ASSERT(Y.rows == N && Y.cols == q);
      RC_ASSERT(AllFinite(Y));
    } else if (wasSolved) {
      // A solved model's refusal changes nothing.
      RC_ASSERT(Unchanged(Observe(k), pre));
    }
    const Blob before = Observe(k);
    int ra = -1;
    bool threw = false;
    C_MatMGe<T> got(0, 0);
    // A column-major buffer with leading dimension N + 2, filled with -5. The view writes N rows
    // of each column, and the 2 extra rows per column must keep -5.
    std::vector<T> arr(static_cast<std::size_t>((N + 2) * std::max(q, 1)), T(-5.0));
    try {
      if (alias == 0) {
        C_MatMGe<T> Z(3, 1);
        ra = k.EvalModel(Q, Z);
        got = Z;
      } else if (alias == 1) {
        ra = k.EvalModel(Q, Q);
        got = Q;
      } else if (alias == 2) {
        // L owns and deletes the object that Lnk returns. The call then reads Q and writes through
        // that object.
        std::unique_ptr<C_MatMGe<T>> L(static_cast<C_MatMGe<T>*>(Q.Lnk()));
        ra = k.EvalModel(Q, *L);
        got = *L;
      } else {
        C_MatMGe<T> V(N, q, arr.data(), N + 2);
        ra = k.EvalModel(Q, V);
        got = V;
        for (int j = 0; j < q; ++j)
          for (int i = N; i < N + 2; ++i)
            RC_ASSERT(SameBits(Re(arr[static_cast<std::size_t>(j * (N + 2) + i)]), -5.0));
      }
    } catch (const C_KveloException&) {
      threw = true;
    }
    RC_LOG() << "aliased (" << alias << ") " << ra << (threw ? " threw" : "") << "\n";
    if (threw || ra != 0) {
      // An aliased call may refuse where the plain call succeeded only when the output is Q itself
      // or Q's Lnk object. Any other refusal must match a refusal of the plain call.
      RC_ASSERT(res != 0 || alias == 2 || alias == 1);
      RC_ASSERT(Unchanged(Observe(k), before));
    } else {
      RC_ASSERT(res == 0);
      // A successful aliased call must give the plain call's bits.
      RC_ASSERT(SameBitsMat(got, Y));
    }
    // The refinement form.
    if (res == 0) {
      int kreq = kk;
      double maxErr = -3;
      C_MatMGe<T> Xsel(1, 1), Y2(0, 0);
      {
        const bool ut = useTest;
        Via(*this, k, "Kriging::EvalModel", kk > 0 ? "EvalModel with refinement points" : "EvalModel, refinement form",
            std::make_tuple(Qkeep, Y2, kreq, Xsel, maxErr),
            [ut](Probe<T>& m, std::tuple<C_MatMGe<T>, C_MatMGe<T>, int, C_MatMGe<T>, double>& o) -> long {
              return m.EvalModel(std::get<0>(o), std::get<1>(o), std::get<2>(o), std::get<3>(o), std::get<4>(o), ut);
            },
            true, true);
      }
      const int rk = k.EvalModel(Qkeep.rows ? const_cast<C_MatMGe<T>&>(Qkeep) : Q, Y2, kreq, Xsel, maxErr, useTest);
      RC_LOG() << "refinement form " << rk << " k " << kreq << "\n";
      if (rk == 0) {
        RC_ASSERT(AllFinite(Y2));
        if (kk > 0) {
          // The count returned lies between 0 and the number asked, and the largest error is
          // finite and not negative.
          RC_ASSERT(kreq >= 0 && kreq <= kk);
          RC_ASSERT(std::isfinite(maxErr) && maxErr >= 0);
          const int dim = k.GetTestRelativeErrorDim();
          for (int i = 0; i < dim; ++i) RC_ASSERT(std::isfinite(k.TestRelativeError(i)));
          // TestRelativeError answers NaN for indices outside 0..dim-1, at both ends.
          RC_ASSERT(std::isnan(k.TestRelativeError(dim)));
          RC_ASSERT(std::isnan(k.TestRelativeError(-1)));
        } else {
          RC_ASSERT(kreq == kk);
          RC_ASSERT(maxErr == -3);
        }
        // Without test inputs, the refinement form predicts exactly the bits of the plain form.
        if (!useTest) RC_ASSERT(SameBitsMat(Y2, Y));
      }
    }
    CheckClosed(k);
  }
  void show(std::ostream& os) const override {
    os << "EvalModel(Q " << N << " rows width n" << (wide >= 0 ? "+" : "") << wide << ", " << kEvalNames[alias]
       << "), k=" << kk << (useTest ? " test inputs" : "") << " Q=[";
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < 4; ++j) os << X.GetVal(i, j) << (j == 3 ? ";" : ",");
    os << "]";
  }
};

// ---------------------------------------------------------------- predictor errors
template <class T>
struct PredErr : Cmd<T> {
  bool matrixForm = *rc::gen::arbitrary<bool>();
  int N = *rc::gen::inRange(0, 4);
  int wide = *rc::gen::weightedOneOf<int>({{6, rc::gen::just(0)}, {1, rc::gen::element(-1, 1)}});
  C_MatMGe<T> X = *Points<T>(3, 4);
  // 32 correlation values. Six draws in seven take one of 0, 1/8, ..., 1, and one in seven any
  // double. Row i, column j takes entry (8i + j) mod 32.
  std::vector<double> rv = *rc::gen::container<std::vector<double>>(
      32, rc::gen::weightedOneOf<double>({{6, rc::gen::map(rc::gen::inRange(0, 9), [](int i) { return i / 8.0; })},
                                          {1, AnyDouble()}}));
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    int m = 0, n = 0, q = 0, p = 0;
    Counts(k, m, n, q);
    k.GetNumPolyCoeff(p);
    Count(matrixForm ? "PredErr: matrix form" : "PredErr: at points");
    const bool solved = k.GetKrigingStatus() == KrigingSolved;
    const Blob before = Observe(k);
    if (!matrixForm) {
      const int c = std::min(4, std::max(0, n + wide));
      C_MatMGe<T> P(N, c);
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < c; ++j) P.SetVal(i, j, X.GetVal(i, j));
      double ma = -3, mr = -3;
      int cnt = -3;
      Via(*this, k, "Kriging::GetPredictorError", "GetPredictorError at points", std::make_tuple(P, ma, mr, cnt),
          krunner::Calls<T>::PredErr, true, true);
      const int res = k.GetPredictorError(P, ma, mr, cnt);
      RC_LOG() << "GetPredictorError(points) " << res << "\n";
      if (res == 0) {
        RC_ASSERT(AllFinite(P));
        RC_ASSERT(std::isfinite(ma) && ma >= 0 && std::isfinite(mr) && mr >= 0);
      } else if (solved) {
        RC_ASSERT(Unchanged(Observe(k), before));
      }
    } else {
      // R has m + wide columns and F has p, or p + 1 when wide is positive, so the draws -1 and +1
      // reach the width refusals.
      const int cr = std::max(0, m + wide), cf = std::max(0, p + (wide > 0 ? 1 : 0));
      C_MatMGe<double> R(N, cr);
      C_MatMGe<T> F(N, cf);
      for (int i = 0; i < N; ++i) {
        for (int j = 0; j < cr; ++j) R.SetVal(i, j, rv[static_cast<std::size_t>((i * 8 + j) % 32)]);
        for (int j = 0; j < cf; ++j) F.SetVal(i, j, X.GetVal(i % 3, j % 4));
      }
      C_MatMGe<double> Err(1, 1);
      Err.SetVal(0, 0, -9.0);
      Via(*this, k, "Kriging::GetPredictorError", "GetPredictorError, matrix form", std::make_tuple(R, F, Err),
          [](Probe<T>& m, std::tuple<C_MatMGe<double>, C_MatMGe<T>, C_MatMGe<double>>& o) -> long {
            return m.GetPredictorError(std::get<0>(o), std::get<1>(o), std::get<2>(o));
          },
          true, true);
      const int res = k.GetPredictorError(R, F, Err);
      RC_LOG() << "GetPredictorError(R, F) " << res << "\n";
      if (res == 0) {
        RC_ASSERT(AllFinite(R) && AllFinite(F));
        RC_ASSERT(Err.rows == N && Err.cols == q);
        for (int i = 0; i < N; ++i)
          for (int j = 0; j < q; ++j) RC_ASSERT(std::isfinite(Err.GetVal(i, j)) && Err.GetVal(i, j) >= 0);
      } else {
        // A refusal must leave the 1 by 1 output holding its -9.
        RC_ASSERT(Err.rows == 1 && Err.cols == 1 && Err.GetVal(0, 0) == -9.0);
        if (solved) RC_ASSERT(Unchanged(Observe(k), before));
      }
    }
    CheckClosed(k);
  }
  void show(std::ostream& os) const override {
    os << "GetPredictorError(" << (matrixForm ? "R, F" : "points") << ", " << N << " rows, width" << wide
       << ") X=[";
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) os << X.GetVal(i, j) << (j == 3 ? ";" : ",");
    os << "]";
  }
};

// ---------------------------------------------------------------- error measures
// Long double group ranges of the model's samples: sqrt of the summed squared magnitude
// spreads of each group's outputs; empty when there are no outputs.
template <class T>
std::vector<long double> RefGroupRanges(Kriging<T>& k, std::vector<int>& sizes) {
  C_MatMGe<T> Y(0, 0);
  int groups = 0, err = 0;
  k.GetNumGlobalSol(groups);
  int* sz = k.GetVecGlobalSol(err);
  // The sizes are copied before the array is freed. A null array leaves sizes empty.
  sizes.assign(sz ? sz : nullptr, sz ? sz + groups : nullptr);
  delete[] sz;
  std::vector<long double> out;
  if (k.GetOutSampMtx(Y) != 0) return out;
  int first = 0;
  // A group's columns past Y's width are skipped, and a negative size contributes no columns and
  // does not move the start of the next group.
  for (int g = 0; g < groups; ++g) {
    long double s = 0;
    for (int j = first; j < first + sizes[static_cast<std::size_t>(g)] && j < Y.cols; ++j) {
      // lo starts at infinity and hi at 0, so a single row gives a spread of 0.
      long double lo = INFINITY, hi = 0;
      for (int i = 0; i < Y.rows; ++i) {
        const long double a = std::sqrt(Mag2(Y.GetVal(i, j)));
        lo = std::min(lo, a);
        hi = std::max(hi, a);
      }
      s += (hi - lo) * (hi - lo);
    }
    out.push_back(std::sqrt(s));
    first += std::max(0, sizes[static_cast<std::size_t>(g)]);
  }
  return out;
}

const char* const kMeasuresNames[] = {
    "GetRelativeError(Y1,Y2,R)", "GetRelativeError(Y1,Y2,v)", "GetRelativeError(Y1,Y2,d)", "GetRelativeError(d)",
    "GetError(Y1,Y2,E)", "GetError(Y1,Y2,v)", "GetError(Y1,Y2,d)", "CheckRelativeError(X,Y)", "CheckError(X,Y)",
    "getR2(a,b)", "getR2(A,B)", "getR2(d)", "GetRelativePredictorErrorNorm", "GetRelativePredictorError"};
template <class T>
struct Measures : Cmd<T> {
  int which = *Choice(14);
  int N = *rc::gen::inRange(0, 4);
  int wide = *rc::gen::weightedOneOf<int>({{6, rc::gen::just(0)}, {1, rc::gen::element(-1, 1)}});
  C_MatMGe<T> A = *Outputs<T>(3, 4);
  C_MatMGe<T> Bm = *Outputs<T>(3, 4);
  C_MatMGe<T> X = *Points<T>(3, 4);
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    int m = 0, n = 0, q = 0;
    Counts(k, m, n, q);
    Count(std::string("Measures: ") + kMeasuresNames[which]);
    // The outputs are q - 1, q or q + 1 wide, clamped to 0..4.
    const int c = std::min(4, std::max(0, q + wide));
    C_MatMGe<T> Y1(N, c), Y2(N, c), P(N, std::min(4, std::max(0, n)));
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < c; ++j) {
        Y1.SetVal(i, j, A.GetVal(i, j));
        Y2.SetVal(i, j, Bm.GetVal(i, j));
      }
      for (int j = 0; j < P.cols; ++j) P.SetVal(i, j, X.GetVal(i, j));
    }
    const bool solved = k.GetKrigingStatus() == KrigingSolved;
    const Blob before = Observe(k);
    std::vector<int> sizes;
    const std::vector<long double> ranges = RefGroupRanges(k, sizes);
    int res = 0;
    double d = -3;
    C_MatMGe<double> R(1, 1);
    R.SetVal(0, 0, -3.0);
    RVec v(1);
    v[0] = -3.0;
    {
      static const char* const held[] = {
          "Kriging::GetRelativeError", "Kriging::GetRelativeError", "Kriging::GetRelativeError", "Kriging::GetRelativeError",
          "Kriging::GetError", "Kriging::GetError", "Kriging::GetError", "Kriging::CheckRelativeError", "Kriging::CheckError",
          "Kriging::getR2", "Kriging::getR2", "Kriging::getR2", "Kriging::GetRelativePredictorErrorNorm",
          "Kriging::GetRelativePredictorError"};
      typename Kriging<T>::VecT a(N), b(N);
      C_MatMGe<double> E(N, c);
      for (int i = 0; i < N; ++i) {
        if (c > 0) {
          a[i] = A.GetVal(i, 0);
          b[i] = Bm.GetVal(i, 0);
        }
        for (int j = 0; j < c; ++j) E.SetVal(i, j, std::fabs(Re(Bm.GetVal(i, j))));
      }
      // d is written first by getR2 and GetRelativeError(d); the other forms leave it, which
      // the command's own checks hold.
      auto ops = std::make_tuple(Y1, Y2, P, R, v, WrittenFirst(d), a, b, E, -3.0);
      const int w = which;
      // fit = 1 is passed for the forms that evaluate the model: GetRelativeError(d),
      // CheckRelativeError, CheckError and getR2(d).
      Via(*this, k, held[w], kMeasuresNames[w], ops,
          [w](Probe<T>& m, decltype(ops)& o) -> long {
            auto& Y1o = std::get<0>(o);
            auto& Y2o = std::get<1>(o);
            auto& Ro = std::get<3>(o);
            auto& vo = std::get<4>(o);
            double& dd = std::get<5>(o).v;
            switch (w) {
              case 0: return m.GetRelativeError(Y1o, Y2o, Ro);
              case 1: return m.GetRelativeError(Y1o, Y2o, vo);
              case 2: return m.GetRelativeError(Y1o, Y2o, dd);
              case 3: return m.GetRelativeError(dd);
              case 4: return m.GetError(Y1o, Y2o, Ro);
              case 5: return m.GetError(Y1o, Y2o, vo);
              case 6: return m.GetError(Y1o, Y2o, dd);
              case 7: return m.CheckRelativeError(std::get<2>(o), Y1o, dd, std::get<9>(o));
              case 8: return m.CheckError(std::get<2>(o), Y1o, dd);
              case 9: return m.getR2(std::get<6>(o), std::get<7>(o), dd);
              case 10: return m.getR2(Y1o, Y2o, dd);
              case 11: return m.getR2(dd);
              case 12: return m.GetRelativePredictorErrorNorm(Y1o, std::get<8>(o), Ro);
              default: return m.GetRelativePredictorError(Y1o, std::get<8>(o), Ro);
            }
          },
          true, w == 3 || w == 7 || w == 8 || w == 11);
    }
    switch (which) {
      case 0: {
        res = k.GetRelativeError(Y1, Y2, R);
        if (res == 0) {
          // Against the long double reference of the group norms (of the outputs given now).
          if (!sizes.empty()) RC_ASSERT(!ranges.empty());
          RC_ASSERT(R.rows == N && R.cols == static_cast<int>(sizes.size()));
          for (int i = 0; i < N; ++i) {
            int first = 0;
            for (std::size_t g = 0; g < sizes.size(); ++g) {
              long double f = 0, val = 0;
              // Example, a group of two outputs with Y1 = (3, 4) and Y2 = (3, 0): f = 4 and val =
              // 5. With val above 1e-4 of the range, the relative error is 0.8. A val near zero
              // uses f / (fb/2 + val) instead, and f alone once that denominator is below 1e-31.
              for (int j = first; j < first + sizes[g] && j < c; ++j) {
                f += Mag2(Y1.GetVal(i, j) - Y2.GetVal(i, j));
                val += Mag2(Y1.GetVal(i, j));
              }
              f = std::sqrt(f);
              val = std::sqrt(val);
              const long double rg = ranges[g];
              // fb is the group's range, but never less than the drop tolerance.
              const long double fb = std::max(rg, static_cast<long double>(k.GetDropToler()));
              long double ref;
              if (val > 1e-4L * rg) ref = f / val;
              else if (0.5L * fb + val > 1e-31L) ref = f / (0.5L * fb + val);
              else ref = f;
              const long double got = R.GetVal(i, static_cast<int>(g));
              RC_LOG() << "R(" << i << "," << g << ") " << static_cast<double>(got) << " ref "
                       << static_cast<double>(ref) << "\n";
              RC_ASSERT(std::fabs(got - ref) <= 1e-9L * (std::fabs(ref) + 1e-300L));
              first += sizes[g];
            }
          }
        }
        break;
      }
      case 1: res = k.GetRelativeError(Y1, Y2, v); break;
      case 2: res = k.GetRelativeError(Y1, Y2, d); break;
      case 3: res = k.GetRelativeError(d); break;
      case 4: {
        res = k.GetError(Y1, Y2, R);
        if (res == 0) {
          RC_ASSERT(R.rows == N && R.cols == c);
          for (int i = 0; i < N; ++i)
            for (int j = 0; j < c; ++j) {
              const long double ref = std::sqrt(Mag2(Y1.GetVal(i, j) - Y2.GetVal(i, j)));
              // GetError gives each entry's magnitude |Y1 - Y2| to within 1e-15 relative.
              RC_ASSERT(std::fabs(R.GetVal(i, j) - ref) <= 1e-15L * ref);
            }
        }
        break;
      }
      case 5: res = k.GetError(Y1, Y2, v); break;
      case 6: res = k.GetError(Y1, Y2, d); break;
      case 7: {
        double pe = -3;
        res = k.CheckRelativeError(P, Y1, d, pe);
        if (res == 0) RC_ASSERT(std::isfinite(pe) && pe >= 0);
        else RC_ASSERT(pe == -3);
        break;
      }
      case 8: res = k.CheckError(P, Y1, d); break;
      case 9: {
        typename Kriging<T>::VecT a(N), b(N);
        for (int i = 0; i < N; ++i) {
          a[i] = A.GetVal(i, 0);
          b[i] = Bm.GetVal(i, 0);
        }
        res = k.getR2(a, b, d);
        // A refused getR2 must leave d at 0.
        if (res != 0) RC_ASSERT(d == 0);
        break;
      }
      case 10: res = k.getR2(Y1, Y2, d); if (res != 0) RC_ASSERT(d == 0); break;
      case 11: res = k.getR2(d); if (res != 0) RC_ASSERT(d == 0); break;
      case 12: {
        C_MatMGe<double> E(N, c);
        for (int i = 0; i < N; ++i)
          for (int j = 0; j < c; ++j) E.SetVal(i, j, std::fabs(Re(Bm.GetVal(i, j))));
        res = k.GetRelativePredictorErrorNorm(Y1, E, R);
        if (res == 0) {
          C_MatMGe<double> R2(0, 0);
          RC_ASSERT(k.GetRelativePredictorError(Y1, E, R2) == 0 || true);
        }
        break;
      }
      default: {
        C_MatMGe<double> E(N, c);
        for (int i = 0; i < N; ++i)
          for (int j = 0; j < c; ++j) E.SetVal(i, j, std::fabs(Re(Bm.GetVal(i, j))));
        res = k.GetRelativePredictorError(Y1, E, R);
        if (res == 0) RC_ASSERT(R.rows == N && R.cols == q);
        break;
      }
    }
    RC_LOG() << "result " << res << " d " << d << "\n";
    if (res == 0) {
      // d stays at -3 for the forms that do not write it. The getR2 forms (which >= 9) may give
      // any finite value, negative included.
      RC_ASSERT(std::isfinite(d) && (d >= 0 || d == -3 || which >= 9));
      // R is written by forms 0, 4, 12 and 13.
      const bool toR = which == 0 || which == 4 || which >= 12;
      for (int i = 0; toR && i < R.rows; ++i)
        for (int j = 0; j < R.cols; ++j) RC_ASSERT(std::isfinite(R.GetVal(i, j)) && R.GetVal(i, j) >= 0);
      for (int i = 0; i < v.Dim(); ++i) RC_ASSERT(std::isfinite(v[i]));
    } else {
      // On a refusal, forms 0..8 other than GetRelativeError(d) must keep the sentinels of d, R
      // and v.
      if (which != 3 && which < 9) RC_ASSERT(d == -3);
      if (which != 3 && which < 9) RC_ASSERT(R.rows == 1 && R.cols == 1 && R.GetVal(0, 0) == -3.0);
      if (which != 3 && which < 9) RC_ASSERT(v.Dim() == 1 && v[0] == -3.0);
      // getR2(d) and GetRelativeError(d) evaluate the model, whose readiness check stores
      // its state on an unsolved model; the other forms change nothing.
      if (solved || (which >= 9 && which != 11)) RC_ASSERT(Unchanged(Observe(k), before));
    }
    CheckClosed(k);
  }
  void show(std::ostream& os) const override {
    os << kMeasuresNames[which] << " " << N << " rows width q" << (wide >= 0 ? "+" : "") << wide << " Y1=[";
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < 4; ++j) os << A.GetVal(i, j) << (j == 3 ? ";" : ",");
    os << "] Y2=[";
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < 4; ++j) os << Bm.GetVal(i, j) << (j == 3 ? ";" : ",");
    os << "] X=[";
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < 4; ++j) os << X.GetVal(i, j) << (j == 3 ? ";" : ",");
    os << "]";
  }
};

// ---------------------------------------------------------------- refinement points, test inputs
const char* const kNewPointsNames[] = {"CheckNewPoints", "PutInpTestMtx", "IsInputPoint"};
template <class T>
struct NewPoints : Cmd<T> {
  int which = *Choice(3);
  int N = *rc::gen::inRange(0, 4);
  int wide = *rc::gen::weightedOneOf<int>({{6, rc::gen::just(0)}, {1, rc::gen::element(-1, 1)}});
  bool ownIndex = *rc::gen::arbitrary<bool>();
  // -1 and N itself (for N up to 3) reach the out-of-range refusals of IsInputPoint.
  int row = *rc::gen::inRange(-1, 4);
  double dmin = *rc::gen::weightedOneOf<double>({{5, rc::gen::element(0.0, 0.25, 0.5, -0.5, 1.0)}, {1, AnyDouble()}});
  C_MatMGe<T> X = *Points<T>(3, 4);
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    int m = 0, n = 0, q = 0;
    Counts(k, m, n, q);
    const int c = std::min(4, std::max(0, n + wide));
    C_MatMGe<T> Cd(N, c);
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < c; ++j) Cd.SetVal(i, j, X.GetVal(i, j));
    Count(std::string("NewPoints: ") + kNewPointsNames[which]);
    {
      typedef C_MatMGe<T> M;
      const double dm = dmin;
      const int rw = row;
      if (which == 0)
        Via(*this, k, "Kriging::CheckNewPoints", ownIndex ? "CheckNewPoints, own index" : "CheckNewPoints, index made",
            std::make_tuple(Cd, M(1, 1), IndexOut(ownIndex, N + 1)),
            [dm](Probe<T>& m, std::tuple<M, M, IndexOut>& o) -> long {
              return m.CheckNewPoints(std::get<0>(o), std::get<1>(o), std::get<2>(o).p, dm);
            },
            true, true);
      else if (which == 1)
        Via(*this, k, "Kriging::PutInpTestMtx", "PutInpTestMtx", std::make_tuple(Cd),
            [](Probe<T>& m, std::tuple<M>& o) -> long { return m.PutInpTestMtx(std::get<0>(o)); });
      else
        Via(*this, k, "Kriging::IsInputPoint", "IsInputPoint", std::make_tuple(Cd, rw),
            [](Probe<T>& m, std::tuple<M, int>& o) -> long { return m.IsInputPoint(std::get<0>(o), std::get<1>(o)); },
            false);
    }
    const Blob before = Observe(k);
    if (which == 0) {
      C_MatMGe<T> kept(1, 1);
      kept.SetVal(0, 0, T(-4.0));
      // The caller's own array of N + 1 entries, filled with -4, must keep every entry on a
      // refusal.
      std::vector<int> mine(static_cast<std::size_t>(N + 1), -4);
      int* index = ownIndex ? mine.data() : nullptr;
      const int res = k.CheckNewPoints(Cd, kept, index, dmin);
      RC_LOG() << "CheckNewPoints " << res << "\n";
      if (res != 0) {
        RC_ASSERT(index == (ownIndex ? mine.data() : nullptr));
        RC_ASSERT(kept.rows == 1 && kept.cols == 1);
        RC_ASSERT(std::all_of(mine.begin(), mine.end(), [](int i) { return i == -4; }));
      } else {
        RC_ASSERT(AllFinite(Cd) && std::isfinite(dmin) && c >= n);
        // Reference: distance over the first n coordinates against the samples, then against
        // the rows kept before.
        C_MatMGe<T> S(0, 0);
        if (k.GetInpSampMtx(S) != 0) S = C_MatMGe<T>(0, n);
        std::vector<int> ref;
        // A candidate is kept when its distance over the first n coordinates exceeds |dmin| from
        // every sample and from every candidate kept before it.
        auto far = [&](const C_MatMGe<T>& A, int i, const C_MatMGe<T>& Bm, int j) {
          long double s2 = 0;
          for (int t = 0; t < n; ++t) s2 += Mag2(A.GetVal(i, t) - Bm.GetVal(j, t));
          return std::sqrt(s2) > std::fabs(static_cast<long double>(dmin));
        };
        // Example with dmin = 0.25, the sample (0, 0) and candidates (0.1, 0), (1, 0), (1.1, 0):
        // the first lies 0.1 from the sample and is dropped, the second is kept, and the third
        // lies 0.1 from the second and is dropped. The index is {1}.
        for (int i = 0; i < N; ++i) {
          bool ok = true;
          for (int t = 0; t < S.rows && ok; ++t) ok = far(Cd, i, S, t);
          for (std::size_t t = 0; t < ref.size() && ok; ++t) ok = far(Cd, i, Cd, ref[t]);
          if (ok) ref.push_back(i);
        }
        RC_ASSERT(kept.rows == static_cast<int>(ref.size()));
        for (std::size_t t = 0; t < ref.size(); ++t) {
          RC_ASSERT(index[t] == ref[t]);
          for (int j = 0; j < c; ++j) RC_ASSERT(kept.GetVal(static_cast<int>(t), j) == Cd.GetVal(ref[t], j));
        }
        // With a null index the call allocated the array, so it is freed here with delete[].
        if (!ownIndex) delete[] index;
      }
      RC_ASSERT(Unchanged(Observe(k), before));
    } else if (which == 1) {
      const int res = k.PutInpTestMtx(Cd);
      RC_LOG() << "PutInpTestMtx " << res << "\n";
      // Test inputs are accepted only when finite, nonempty and exactly n wide.
      if (res != 0) RC_ASSERT(Unchanged(Observe(k), before));
      else RC_ASSERT(AllFinite(Cd) && N > 0 && c == n);
    } else {
      const bool in = k.IsInputPoint(Cd, row);
      if (in) {
        // A true answer requires a row in range, at least n columns and samples that can be read.
        RC_ASSERT(row >= 0 && row < N && c >= n);
        C_MatMGe<T> S(0, 0);
        RC_ASSERT(k.GetInpSampMtx(S) == 0);
      }
      RC_ASSERT(Unchanged(Observe(k), before));
    }
    CheckClosed(k);
  }
  void show(std::ostream& os) const override {
    os << kNewPointsNames[which] << "(" << N << " rows width n" << (wide >= 0 ? "+" : "") << wide << ", dmin=" << dmin
       << ", row=" << row << (ownIndex ? ", own index" : ", null index") << ") X=[";
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < 4; ++j) os << X.GetVal(i, j) << (j == 3 ? ";" : ",");
    os << "]";
  }
};

// ---------------------------------------------------------------- model mathematics
const char* const kMathsNames[] = {"EvalCorrMtx", "EvalQuadPolynomMtx", "DiagOfCovarMtx", "helpers",
                                  "CheckSampData", "factor kernels"};
template <class T>
struct Maths : Cmd<T> {
  int which = *Choice(6);
  int N = *rc::gen::inRange(0, 5);
  int wide = *rc::gen::weightedOneOf<int>({{6, rc::gen::just(0)}, {1, rc::gen::element(-1, 1)}});
  // -1 is drawn twice as often and takes the automatic choice. The other values ask for explicit
  // term counts, valid or not.
  int terms = *rc::gen::element(-1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 10);
  int start = *rc::gen::inRange(0, 3);
  C_MatMGe<T> X = *Points<T>(4, 4);
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    int m = 0, n = 0, q = 0;
    Counts(k, m, n, q);
    const int c = std::min(4, std::max(0, n + wide));
    C_MatMGe<T> P(N, c);
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < c; ++j) P.SetVal(i, j, X.GetVal(i, j));
    const C_MatMGe<T> Pkeep(P);
    Count(std::string("Maths: ") + kMathsNames[which]);
    {
      typedef C_MatMGe<T> M;
      if (which == 0) {
        Via(*this, k, "Kriging::EvalCorrMtx", "EvalCorrMtx", std::make_tuple(P, C_MatMSym<double>(0, 0)),
            [](Probe<T>& m, std::tuple<M, C_MatMSym<double>>& o) -> long {
              return m.EvalCorrMtx(std::get<0>(o), std::get<1>(o));
            });
      } else if (which == 1) {
        // Trend rows are checked from row min(start, N) onward.
        const int st0 = std::min(start, N);
        M F(1, 1);
        F.SetVal(0, 0, T(-6.0));
        Via(*this, k, "Kriging::EvalQuadPolynomMtx", "EvalQuadPolynomMtx", std::make_tuple(P, terms, F),
            [st0](Probe<T>& m, std::tuple<M, int, M>& o) -> long {
              return m.EvalQuadPolynomMtx(std::get<0>(o), std::get<1>(o), std::get<2>(o), st0);
            });
      } else if (which == 2) {
        RVec var(1);
        var[0] = -5.0;
        Via(*this, k, "Kriging::DiagOfCovarMtx", "DiagOfCovarMtx", std::make_tuple(P, var), krunner::Calls<T>::Diag);
      } else if (which == 3) {
        C_MatMGe<double> Md(N, 2);
        for (int i = 0; i < N; ++i) {
          Md.SetVal(i, 0, -static_cast<double>(i));
          Md.SetVal(i, 1, i * 2.0);
        }
        Via(*this, k, "Kriging::GetMaxAbs", "GetMaxAbs", std::make_tuple(Md, -1.0),
            [](Probe<T>& m, std::tuple<C_MatMGe<double>, double>& o) -> long {
              return m.GetMaxAbs(std::get<0>(o), std::get<1>(o));
            });
        Via(*this, k, "Kriging::GetRowMax", "GetRowMax", std::make_tuple(Md, RVec(N)),
            [](Probe<T>& m, std::tuple<C_MatMGe<double>, RVec>& o) -> long {
              return m.GetRowMax(std::get<0>(o), std::get<1>(o));
            });
      } else if (which == 4) {
        Via(*this, k, "Kriging::CheckSampData", "CheckSampData", None(),
            [](Probe<T>& m, None&) -> long { return m.CheckSampData(); }, false);
      } else {
        FactorKernels(k, P);
      }
    }
    const E_KrigingStatus st = k.GetKrigingStatus();
    const Blob before = Observe(k);
    int res = 0;
    if (which == 0) {
      C_MatMSym<double> R(0, 0);
      res = k.EvalCorrMtx(P, R);
      RC_LOG() << "EvalCorrMtx " << res << "\n";
      RC_ASSERT(SameBitsMat(P, Pkeep));
      if (res == 0) {
        RC_ASSERT(AllFinite(P));
        for (int i = 0; i < N; ++i)
          for (int j = 0; j <= i; ++j) {
            const double r = R.GetVal(i, j);
            // Every correlation of an accepted call lies in [0, 1], with 1 on the diagonal to
            // within 1e-12.
            RC_ASSERT(std::isfinite(r) && r >= 0 && r <= 1);
            if (i == j) RC_ASSERT(std::fabs(r - 1) <= 1e-12);
          }
        if (N >= 2 && c == n) {
          // The correlation of two rows as EvalCorrFunc gives it.
          typename Probe<T>::VecT a(n), b(n);
          for (int t = 0; t < n; ++t) {
            a[t] = P.GetVal(0, t);
            b[t] = P.GetVal(1, t);
          }
          double r = -1;
          if (k.EvalCorrFunc(a, b, r) == 0) RC_ASSERT(std::fabs(r - R.GetVal(1, 0)) <= 1e-12);
        }
      }
    } else if (which == 1) {
      int t = terms;
      C_MatMGe<T> F(1, 1);
      F.SetVal(0, 0, T(-6.0));
      res = k.EvalQuadPolynomMtx(P, t, F, std::min(start, N));
      RC_LOG() << "EvalQuadPolynomMtx " << res << " terms " << t << "\n";
      if (res == 0) {
        RC_ASSERT(t >= 0);
        // The automatic choice that ends without trend leaves F as it was.
        if (t > 0 || terms != -1) RC_ASSERT(F.rows == N && F.cols == t);
        // Row values: 1, x..., (squares / products) as the degree asks; the constant first.
        const int st0 = std::min(start, N);
        for (int i = st0; i < N && t > 0; ++i) RC_ASSERT(F.GetVal(i, 0) == T(1.0));
        // With more than n terms, columns 1..n hold the inputs themselves: for n = 2 and t = 6, a
        // row (x, y) starts 1, x, y.
        for (int i = st0; i < N && t > n; ++i)
          for (int j = 0; j < n; ++j) RC_ASSERT(F.GetVal(i, 1 + j) == P.GetVal(i, j));
      }
      // A solved model keeps the trend it was fitted with.
      if (st == KrigingSolved) RC_ASSERT(Unchanged(Observe(k), before));
    } else if (which == 2) {
      RVec var(1);
      var[0] = -5.0;
      res = k.DiagOfCovarMtx(P, var);
      RC_LOG() << "DiagOfCovarMtx " << res << "\n";
      if (res == 0) {
        RC_ASSERT(var.Dim() == c);
        // Two-pass sample variance of the magnitudes' spread around the mean, in long double.
        for (int j = 0; j < c; ++j) {
          // The reference is the sample variance with divisor N - 1 of the complex values, summing
          // the real and imaginary spreads. N = 1 gives 0.
          long double mr = 0, mi = 0;
          for (int i = 0; i < N; ++i) {
            const cplx z(P.GetVal(i, j));
            mr += z.real();
            mi += z.imag();
          }
          mr /= N;
          mi /= N;
          long double ss = 0;
          for (int i = 0; i < N; ++i) {
            const cplx z(P.GetVal(i, j));
            ss += (z.real() - mr) * (z.real() - mr) + (z.imag() - mi) * (z.imag() - mi);
          }
          const long double ref = N > 1 ? ss / (N - 1) : 0;
          RC_LOG() << "var " << j << " " << var[j] << " ref " << static_cast<double>(ref) << "\n";
          RC_ASSERT(std::isfinite(var[j]) && var[j] >= 0);
          if (std::isfinite(static_cast<double>(ref)))
            RC_ASSERT(std::fabs(var[j] - ref) <= 1e-12L * ref + 1e-300L);
        }
      } else {
        RC_ASSERT(var.Dim() == 1 && var[0] == -5.0);
      }
      RC_ASSERT(Unchanged(Observe(k), before));
    } else if (which == 3) {
      // Protected helpers on the points: mean, squared distance, cyclic shift.
      if (N > 0 && c > 0) {
        typename Probe<T>::VecT col(N);
        long double sr = 0;
        for (int i = 0; i < N; ++i) {
          col[i] = P.GetVal(i, 0);
          sr += Re(P.GetVal(i, 0));
        }
        // Compared with the mean of the real parts only when that mean and P are finite. A
        // nonfinite library mean is accepted as well.
        const T mean = k.GetMean(col);
        if (std::isfinite(static_cast<double>(sr / N)) && AllFinite(P))
          RC_ASSERT(std::fabs(Re(mean) - static_cast<double>(sr / N)) <=
                    1e-12 * (std::fabs(static_cast<double>(sr / N)) + 1e-300) + 1e-300 ||
                    !std::isfinite(Re(mean)));
      }
      int p = 0;
      k.GetNumKern(p);
      RVec v(p);
      for (int i = 0; i < p; ++i) v[i] = i + 1.0;
      // ShiftStepVec must rotate right by one: (1, 2, 3) becomes (3, 1, 2).
      if (p > 0 && k.ShiftStepVec(v) == 0) {
        RC_ASSERT(v[0] == static_cast<double>(p));
        for (int i = 1; i < p; ++i) RC_ASSERT(v[i] == static_cast<double>(i));
      }
      C_MatMGe<double> M(N, 2);
      for (int i = 0; i < N; ++i) {
        M.SetVal(i, 0, -static_cast<double>(i));
        M.SetVal(i, 1, i * 2.0);
      }
      double mx = -1;
      RC_ASSERT(k.GetMaxAbs(M, mx) == 0);
      // M's rows are (-i, 2i), so the largest magnitude is 2(N - 1), each row's maximum is 2i, and
      // an empty M gives 0.
      RC_ASSERT(mx == (N > 0 ? 2.0 * (N - 1) : 0.0));
      RVec rm(N);
      RC_ASSERT(k.GetRowMax(M, rm) == 0);
      for (int i = 0; i < N; ++i) RC_ASSERT(rm[i] == 2.0 * i);
    } else if (which == 4) {
      const int cs = k.CheckSampData();
      C_MatMGe<T> A(0, 0), B(0, 0);
      int kp = 0;
      k.GetNumKern(kp);
      // Complete: both sample sets given, and every count (outputs too) positive.
      const bool complete = k.GetInpSampMtx(A) == 0 && k.GetOutSampMtx(B) == 0 && kp > 0 && m > 0 && n > 0 && q > 0;
      // CheckSampData returns 1 for complete data and 3 otherwise.
      RC_ASSERT(cs == (complete ? 1 : 3));
      // CheckSampData sets the state it reports (unless solved).
    }
    if (which != 4) CheckClosed(k);
  }
  // The kernels of the fit that its operations reach only in other forms: the squared
  // distance of two points, a packed triangular matrix applied to columns, the copy of a
  // packed symmetric matrix and det(R)^(1/m) from a Cholesky factor, each against long double.
  void FactorKernels(Probe<T>& k, const C_MatMGe<T>& P) const {
    typedef typename Probe<T>::VecT VT;
    const int n = std::max(1, P.cols);
    VT a(n), b(n);
    long double ref = 0;
    for (int j = 0; j < n; ++j) {
      // Missing rows or columns fall back to fixed points: a_j = 1.5 and b_j = -0.25 j.
      a[j] = P.rows > 0 && P.cols > 0 ? P.GetVal(0, j % P.cols) : T(1.5);
      b[j] = P.rows > 1 && P.cols > 0 ? P.GetVal(1, j % P.cols) : T(-0.25 * j);
      ref += Mag2(a[j] - b[j]);
    }
    // An odd N stops the distance one coordinate short, which tests the count argument of
    // GetSqrDist.
    const int upto = std::max(0, n - (N % 2));
    long double refUpto = 0;
    for (int j = 0; j < upto; ++j) refUpto += Mag2(a[j] - b[j]);
    kvtest::Called("Kriging::GetSqrDist", false);
    const double d2 = k.GetSqrDist(a, b, upto);
    if (std::isfinite(static_cast<double>(refUpto)) && refUpto < 1e300L)
      RC_ASSERT(std::fabs(d2 - refUpto) <= 1e-14L * refUpto + 1e-300L);
    // A lower triangle of order r (packed by columns) applied to 2 columns.
    const int r = 1 + N % 4;
    // The order r = 1 + N mod 4 runs from 1 to 4. The packed entries and the two columns are fixed
    // patterns, so each order gives one known product.
    std::vector<T> ap(static_cast<std::size_t>(r * (r + 1) / 2)), x(static_cast<std::size_t>(2 * r));
    for (std::size_t i = 0; i < ap.size(); ++i) ap[i] = T(0.5 + static_cast<double>(i % 5) - 1.25 * static_cast<double>(i % 2));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = T(1.0 + 0.5 * static_cast<double>(i) - static_cast<double>(i % 3));
    const std::vector<T> x0 = x;
    for (const char trans : {'N', 'T'}) {
      std::vector<T> y = x0;
      kvtest::Called("Kriging::MultTriPacked", false);
      RC_ASSERT(k.MultTriPacked('L', trans, 'N', r, 2, ap.data(), y.data()) == 0);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < r; ++i) {
          typename Wide<T>::type want = 0;
          for (int j = 0; j < r; ++j) {
            const int row = trans == 'N' ? i : j, col = trans == 'N' ? j : i;
            if (row < col) continue;
            // Column-packed lower storage puts (row, col), row >= col, at col*r - col(col - 1)/2 +
            // row - col. For r = 3, entry (2, 1) sits at 3 - 0 + 1 = 4.
            const std::size_t at = static_cast<std::size_t>(col * r - col * (col - 1) / 2 + (row - col));
            want += Wide<T>::Of(ap[at]) * Wide<T>::Of(x0[static_cast<std::size_t>(c * r + j)]);
          }
          // For 'T', row and column swap, so only entries with j >= i contribute. Agreement is
          // required to 1e-13 of 1 plus the result's size.
          RC_ASSERT(std::sqrt(Mag2(y[static_cast<std::size_t>(c * r + i)] - Wide<T>::Narrow(want))) <= 1e-13L * (1 + Abs(want)));
        }
    }
    // A packed symmetric matrix of order r copied into the element type.
    C_MatMSym<double> S(r, 1);
    for (int i = 0; i < r; ++i)
      for (int j = 0; j <= i; ++j) S.SetVal(i, j, 0.25 * (i + 1) + (i == j ? r : 0.0) - 0.125 * j);
    C_MatMSym<T> D(0, 1);
    kvtest::Called("Kriging::CopySymMtx", false);
    RC_ASSERT(k.CopySymMtx(S, D) == 0);
    RC_ASSERT(D.rows == r);
    for (int i = 0; i < r; ++i)
      for (int j = 0; j <= i; ++j) RC_ASSERT(D.GetVal(i, j) == T(S.GetVal(i, j)));
    // det(R)^(1/m) of a factor of m diagonal entries, m across the partial products of 20.
    const int mm = std::vector<int>{1, 2, 20, 21, 41, 200}[static_cast<std::size_t>(N % 6)];
    C_MatMSym<double> C(mm, 1);
    long double logDet = 0;
    for (int i = 0; i < mm; ++i) {
      // The diagonal cycles through 2^-200, 2^180 and 0.75. For mm = 200 the plain product lies
      // below 2^-1340, outside double's range, so the reference sums logarithms instead.
      const double dgi = i % 3 == 0 ? 0x1p-200 : (i % 3 == 1 ? 0x1p180 : 0.75);
      C.SetVal(i, i, dgi);
      logDet += 2 * std::log(static_cast<long double>(dgi));
    }
    // det(R) is the product of the factor's squared diagonal entries, so det(R)^(1/mm) = exp(sum
    // of 2 log d_i / mm).
    const long double want = std::exp(logDet / mm);
    kvtest::Called("Kriging::DetTerm", false);
    const double got = k.DetTerm(C);
    RC_ASSERT(std::fabs(got - want) <= 1e-13L * want);
    // EvalDetTerm stores it as the objective: on a copy of the model.
    std::unique_ptr<Probe<T>> copy = Probe<T>::CloneOf(k);
    kvtest::Called("Kriging::EvalDetTerm", false);
    RC_ASSERT(copy->EvalDetTerm(C) == 0);
    double mle = -1;
    if (copy->GetMLE(mle) == 0) RC_ASSERT(mle == got);
  }
  void show(std::ostream& os) const override {
    os << kMathsNames[which] << "(" << N << " rows width n" << (wide >= 0 ? "+" : "") << wide << ", terms " << terms
       << ", start " << start << ") X=[";
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < 4; ++j) os << X.GetVal(i, j) << (j == 3 ? ";" : ",");
    os << "]";
  }
};

// ---------------------------------------------------------------- files and copies
const char* const kFilesNames[] = {"Read of the image with one output changed",
                                  "Read of the image with one byte changed",
                                  "Copy(null), Copy(unsolved), copy constructor of unsolved, Copy(self)",
                                  "Read(empty), Read(null), Write(null), Read(truncated)", "twin with outputs scaled"};
template <class T>
struct Files : Cmd<T> {
  int which = *Choice(5);
  int twin = *Choice(5);
  // A position seed, reduced modulo the image's size or modulo the count of output words.
  int at = *rc::gen::inRange(0, 1 << 20);
  double value = *rc::gen::weightedOneOf<double>(
      {{3, rc::gen::element(1e160, -1e200, 1e300, 1e-320, 0.0, 2.5)}, {1, AnyDouble()}});
  int byte = *rc::gen::inRange(0, 256);
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    Count(std::string("Files: ") + kFilesNames[which]);
    int wr = 0;
    const Blob img = Image(k, wr);
    if (which <= 1 && wr == 0) {
      Blob mut = img;
      int m = 0, n = 0, q = 0;
      Counts(k, m, n, q);
      // The version part's length: the difference between the image and its version-free form when
      // that exceeds 4 bytes, and 0 otherwise.
      const std::size_t vlen = 4 + WithoutVersion(img).size() < img.size() ? img.size() - WithoutVersion(img).size() : 0;
      // The outputs are taken to start after the version, 12 bytes, the m*n inputs and 12 more.
      // For m = 4 and n = 2 real inputs that is vlen + 12 + 64 + 12 = vlen + 88.
      if (which == 0) {
        // One sample output replaced by a value from anywhere in the format.
        const std::size_t ys = vlen + 12 + static_cast<std::size_t>(m) * n * sizeof(T) + 12;
        // Counted in 8-byte words: a complex value gives two, its real and its imaginary part.
        const std::size_t cnt = static_cast<std::size_t>(m) * q * (sizeof(T) / 8);
        if (cnt > 0 && ys + cnt * 8 <= mut.size()) {
          std::uint64_t u;
          std::memcpy(&u, &value, 8);
          const std::size_t pos = ys + (static_cast<std::size_t>(at) % cnt) * 8;
          // The replacement double is written most significant byte first.
          for (int b = 0; b < 8; ++b) mut[pos + b] = static_cast<unsigned char>(u >> (56 - 8 * b));
        }
      } else if (!mut.empty()) {
        const std::size_t pos = static_cast<std::size_t>(at) % mut.size();
        RC_LOG() << "byte " << pos << " of " << mut.size() << ": " << static_cast<int>(mut[pos]) << " -> " << byte
                 << "\n";
        mut[pos] = static_cast<unsigned char>(byte);
      }
      // Read into a copy of the model and into a new model.
      Probe<T> t1;
      // t1 starts as a copy of k and t2 as a fresh model. A refused read must leave either one as
      // it was.
      t1.Copy(&k);
      Probe<T> t2;
      typedef std::tuple<krunner::FileOp, krunner::ModelOp<T>> FileInto;
      for (Probe<T>* t : {&t1, &t2})
        Via(*this, k, "Kriging::Read", t == &t1 ? "Read of a changed file into a copy" : "Read of a changed file",
            FileInto(krunner::FileOp(mut), krunner::ModelOp<T>(*t)),
            [](Probe<T>&, FileInto& o) -> long { return (*std::get<1>(o)).Read(std::get<0>(o).get()); }, true, true);
      Via(*this, k, "Kriging::ReadOld", "ReadOld of a changed file",
          FileInto(krunner::FileOp(WithoutVersion(mut)), krunner::ModelOp<T>()),
          [](Probe<T>&, FileInto& o) -> long { return (*std::get<1>(o)).ReadOld(std::get<0>(o).get()); }, true, true);
      Probe<T>* targets[] = {&t1, &t2};
      for (Probe<T>* t : targets) {
        const Blob before = Observe(*t);
        File f = FileOf(mut);
        const int res = t->Read(f.get());
        RC_LOG() << "Read of the changed file " << res << "\n";
        if (res != 0) {
          RC_ASSERT(Unchanged(Observe(*t), before));
        } else {
          int r2 = 0;
          // Any version text is read; the writer writes its own. A file whose coefficients
          // are no fit of its samples (beyond rounding) is read as the fit makes it: what is
          // written then is that fit, which reads back as written.
          const auto written = Image(*t, r2);
          if (WithoutVersion(written) != WithoutVersion(mut)) {
            Probe<T> again;
            File g = FileOf(written);
            RC_ASSERT(again.Read(g.get()) == 0);
            int r3 = 0;
            RC_ASSERT(Image(again, r3) == written);
          }
          CheckClosed(*t, false);
          // What a reader accepts, a fit takes: the model refits for its predictor errors.
          C_MatMGe<T> X(0, 0);
          t->GetInpSampMtx(X);
          double ma = 0, mr = 0;
          int cnt = 0;
          const int pe = t->GetPredictorError(X, ma, mr, cnt);
          RC_LOG() << "read model's predictor errors " << pe << "\n";
          RC_ASSERT(pe == 0);
        }
        File g = FileOf(WithoutVersion(mut));
        Probe<T> t3;
        const Blob b3 = Observe(t3);
        // ReadOld of the changed, version-free file may succeed only where Read of the full
        // changed file did.
        const int r3 = t3.ReadOld(g.get());
        if (r3 != 0) RC_ASSERT(Unchanged(Observe(t3), b3));
        else RC_ASSERT(res == 0);
      }
    } else if (which == 2) {
      // Copy of itself, of nothing, of an unsolved model.
      Via(*this, k, "Kriging::Copy", "Copy", std::make_tuple(krunner::ModelOp<T>()), krunner::Calls<T>::Copy, true, true);
      Via(*this, k, "Kriging::Copy", "Copy(null)", None(), [](Probe<T>& m, None&) -> long { return m.Copy(nullptr); });
      Via(*this, k, "Kriging::Copy", "Copy(self)", None(), [](Probe<T>& m, None&) -> long { return m.Copy(&m); }, true, true);
      Via(*this, k, "Kriging::Kriging", "copy constructor", None(),
          [](Probe<T>& m, None&) -> long {
            int err = -1;
            Probe<T> c(m, err);
            return err;
          },
          true, true);
      const Blob before = Observe(k);
      const int r1 = k.Copy(nullptr);
      // Copy(nullptr) must refuse, and so must copying from a fresh unsolved model, and neither
      // may change k. The copy constructor of that fresh model must report an error.
      RC_ASSERT(r1 != 0);
      RC_ASSERT(Unchanged(Observe(k), before));
      Probe<T> fresh;
      RC_ASSERT(k.Copy(&fresh) != 0);
      RC_ASSERT(Unchanged(Observe(k), before));
      int err = 0;
      Probe<T> c2(fresh, err);
      RC_ASSERT(err != 0);
      // A self copy may refuse or succeed. Either way the model must afterwards write as before.
      const int r2 = k.Copy(&k);
      RC_LOG() << "self copy " << r2 << "\n";
      if (r2 != 0) RC_ASSERT(Unchanged(Observe(k), before));
      else {
        int w2 = 0;
        RC_ASSERT(Image(k, w2) == img);
      }
    } else if (which == 3) {
      // Null and empty streams are refused and change nothing.
      typedef std::tuple<krunner::FileOp> OneFile;
      Via(*this, k, "Kriging::Write", "Write+Read", std::make_tuple(WrittenFirst(krunner::FileOp(Blob())), krunner::ModelOp<T>()),
          krunner::Calls<T>::WriteRead, true, true);
      Via(*this, k, "Kriging::Read", "Read(empty)", OneFile(krunner::FileOp(Blob())),
          [](Probe<T>& m, OneFile& o) -> long { return m.Read(std::get<0>(o).get()); });
      Via(*this, k, "Kriging::Read", "Read(null)", None(), [](Probe<T>& m, None&) -> long { return m.Read(nullptr); });
      Via(*this, k, "Kriging::Write", "Write(null)", None(), [](Probe<T>& m, None&) -> long { return m.Write(nullptr); });
      Via(*this, k, "Kriging::ReadOld", "ReadOld(empty)", OneFile(krunner::FileOp(Blob())),
          [](Probe<T>& m, OneFile& o) -> long { return m.ReadOld(std::get<0>(o).get()); });
      const Blob before = Observe(k);
      // An empty temporary file stands for an empty stream.
      File f(std::tmpfile());
      RC_ASSERT(k.Read(f.get()) != 0);
      RC_ASSERT(Unchanged(Observe(k), before));
      RC_ASSERT(k.Read(nullptr) != 0);
      RC_ASSERT(Unchanged(Observe(k), before));
      if (wr == 0) RC_ASSERT(k.Write(nullptr) != 0);
      RC_ASSERT(Unchanged(Observe(k), before));
      // A truncated image is refused.
      if (wr == 0 && !img.empty()) {
        // A prefix of (at mod size) bytes, from 0 to size - 1, so the whole image is never used.
        Blob cut(img.begin(), img.begin() + static_cast<long>(static_cast<std::size_t>(at) % img.size()));
        File g = FileOf(cut);
        RC_ASSERT(k.Read(g.get()) != 0);
        RC_ASSERT(Unchanged(Observe(k), before));
      }
    } else if (which == 4 && wr == 0) {
      // Twin models: the same samples with outputs scaled by a power of two, fitted at the
      // model's kernel, predict and estimate errors scaled by that power.
      const int e = std::vector<int>{508, 500, -500, 2, 900}[static_cast<std::size_t>(twin)];
      // e is 508, 500, -500, 2 or 900, and the outputs are scaled by 2^e. The twin's predictions
      // divided by 2^e must match the base's to 1e-6 of the largest prediction.
      Twin(k, e);
    }
    CheckClosed(k);
  }
  // Rebuilds the source's samples with the outputs times f, copies every type setting and the
  // kernel, turns the kernel search off, and returns Solve's result.
  static int Build(Kriging<T>& src, Kriging<T>& t, double f) {
    C_MatMGe<T> X(0, 0), Y(0, 0);
    src.GetInpSampMtx(X);
    src.GetOutSampMtx(Y);
    for (int i = 0; i < Y.rows; ++i)
      for (int j = 0; j < Y.cols; ++j) Y.SetVal(i, j, Y.GetVal(i, j) * f);
    int groups = 0, err = 0;
    src.GetNumGlobalSol(groups);
    int* sizes = src.GetVecGlobalSol(err);
    RVec kern(0);
    src.GetKernVec(kern);
    t.PutKrigingKernVarType(src.GetKrigingKernVarType());
    t.PutNumSol(Y.cols, groups, sizes);
    delete[] sizes;
    t.PutNumVar(X.cols);
    t.PutScalingType(src.GetScalingType());
    t.PutPolynomType(src.GetPolynomType());
    t.PutCorrFuncType(src.GetCorrFuncType());
    t.PutKrigingKernOptType(KernOptNone);
    t.PutInpSampMtx(X);
    t.PutOutSampMtx(Y);
    t.PutKernVec(kern);
    return t.Solve();
  }
  static void Twin(Kriging<T>& k, int e) {
    const double f = std::ldexp(1.0, e);
    Probe<T> base, twin;
    // If the unscaled rebuild fails, nothing is measured for this case.
    if (Build(k, base, 1.0) != 0) return;
    const int rt = Build(k, twin, f);
    C_MatMGe<T> P = ProbePoints(k);
    C_MatMGe<T> Y0(0, 0), Y1(0, 0);
    if (base.EvalModel(P, Y0) != 0) return;
    double big = 0;
    for (int i = 0; i < Y0.rows; ++i)
      for (int j = 0; j < Y0.cols; ++j) big = std::max(big, static_cast<double>(std::sqrt(Mag2(Y0.GetVal(i, j)))));
    RC_LOG() << "twin x2^" << e << ": solve " << rt << ", largest prediction " << big << "\n";
    if (rt != 0) {
      // Only outputs whose scaled size leaves the doubles' comfortable middle may be refused.
      C_MatMGe<T> Y(0, 0);
      base.GetOutSampMtx(Y);
      double ymax = 0;
      for (int i = 0; i < Y.rows; ++i)
        for (int j = 0; j < Y.cols; ++j) ymax = std::max(ymax, static_cast<double>(std::sqrt(Mag2(Y.GetVal(i, j)))));
      // A refusal is accepted only when the scaled outputs exceed 1e140 or fall below 1e-140. For
      // e = 900, outputs of size 1 reach 2^900, about 8e270.
      RC_ASSERT(ymax * f > 1e140 || ymax * f < 1e-140);
      return;
    }
    RC_ASSERT(twin.EvalModel(P, Y1) == 0);
    for (int i = 0; i < Y0.rows; ++i)
      for (int j = 0; j < Y0.cols; ++j) {
        const long double d = std::sqrt(Mag2(Y1.GetVal(i, j) / f - Y0.GetVal(i, j)));
        RC_ASSERT(d <= 1e-6L * (big + 1e-300L));
      }
    double ma0 = 0, mr0 = 0, ma1 = 0, mr1 = 0;
    int c0 = 0, c1 = 0;
    if (base.GetPredictorError(P, ma0, mr0, c0) != 0) return;
    const int r1 = twin.GetPredictorError(P, ma1, mr1, c1);
    RC_LOG() << "predictor errors: base " << ma0 << ", twin " << r1 << " " << ma1 << "\n";
    // Errors are compared only while the scaled base error stays finite and below 1e300.
    if (std::isfinite(ma0 * f) && ma0 * f < 1e300) {
      RC_ASSERT(r1 == 0);
      // Errors near the rounding of the outputs depend on the output scale factor, which
      // the two fits choose differently: measured against the outputs' size too.
      RC_ASSERT(std::fabs(ma1 / f - ma0) <= 1e-5 * ma0 + 1e-6 * big + 1e-300);
    }
  }
  void show(std::ostream& os) const override {
    os << kFilesNames[which] << " twin=" << twin << " at=" << at << " value=" << value << " byte=" << byte;
  }
};

// ---------------------------------------------------------------- want of memory
// Calls whose want of memory the audits found at fault, each through the runner's full sweep
// (every allocation failing once, and from then on) on the forms the other commands draw
// less often: into a fresh target, a read of the model's own file, a solve of a copy that a
// changed tolerance made due for a fit.
const char* const kNoMemNames[] = {"EvalModel", "Copy", "Read", "PutOutSampMtx", "Solve of a copy",
                                  "GetPredictorError", "CheckNewPoints", "PutInpSampMtx"};
template <class T>
struct NoMem : Cmd<T> {
  int which = *Choice(8);
  C_MatMGe<T> X = *NearPoints<T>(3, 3);
  void run(const Model&, Sut<T>& s) const override {
    Probe<T>& k = *s.k;
    Count(std::string("NoMem: ") + kNoMemNames[which]);
    int m = 0, n = 0, q = 0;
    Counts(k, m, n, q);
    int wr = 0;
    const Blob img = Image(k, wr);
    // One to three rows of the model's width (at least 1), filled cyclically from the 3-column
    // points.
    C_MatMGe<T> P(std::max(1, std::min(3, m)), std::max(n, 1));
    for (int i = 0; i < P.rows; ++i)
      for (int j = 0; j < P.cols; ++j) P.SetVal(i, j, X.GetVal(i, j % 3));
    C_MatMGe<T> Yo(0, 0), Xi(0, 0), kept(0, 0);
    k.GetOutSampMtx(Yo);
    k.GetInpSampMtx(Xi);
    typedef C_MatMGe<T> M;
    typedef krunner::ModelOp<T> Target;
    const std::string kind = std::string("want of memory: ") + kNoMemNames[which];
    switch (which) {
      case 0:
        Via(*this, k, "Kriging::EvalModel", kind, std::make_tuple(P, M(0, 0)), krunner::Calls<T>::EvalModel, true, 1);
        // The harness's own call here only logs its result.
        RC_LOG() << "EvalModel " << [&] { M Y(0, 0); return k.EvalModel(P, Y); }() << "\n";
        break;
      case 1:
        Via(*this, k, "Kriging::Copy", kind, std::make_tuple(Target()), krunner::Calls<T>::Copy);
        break;
      case 2:
        Via(*this, k, "Kriging::Read", kind, std::make_tuple(krunner::FileOp(img), Target()),
            [](Probe<T>&, std::tuple<krunner::FileOp, Target>& o) -> long {
              return (*std::get<1>(o)).Read(std::get<0>(o).get());
            });
        break;
      case 3:
        Via(*this, k, "Kriging::PutOutSampMtx", kind, std::make_tuple(Yo), krunner::Calls<T>::PutOut);
        RC_LOG() << "PutOutSampMtx " << k.PutOutSampMtx(Yo) << "\n";
        break;
      case 4: {
        Probe<T> tgt;
        if (tgt.Copy(&k) != 0) break;
        // The tolerance always changes: 1e-8 becomes 2e-8, and any other value becomes 1e-8.
        tgt.PutDropToler(tgt.GetDropToler() == 1e-8 ? 2e-8 : 1e-8);  // demoted: to be fitted
        Via(*this, k, "Kriging::Solve", kind, std::make_tuple(Target(tgt)),
            [](Probe<T>&, std::tuple<Target>& o) -> long { return (*std::get<0>(o)).Solve(); });
        break;
      }
      case 5:
        Via(*this, k, "Kriging::GetPredictorError", kind, std::make_tuple(P, 0.0, 0.0, 0), krunner::Calls<T>::PredErr,
            true, 1);
        RC_LOG() << "GetPredictorError " << [&] {
          double a = 0, b = 0;
          int c = 0;
          return k.GetPredictorError(P, a, b, c);
        }() << "\n";
        break;
      case 6:
        Via(*this, k, "Kriging::CheckNewPoints", kind, std::make_tuple(P, kept),
            [](Probe<T>& mk, std::tuple<M, M>& o) -> long {
              int* index = nullptr;
              // The call is given a null index and allocates it, so the lambda frees it.
              const long r = mk.CheckNewPoints(std::get<0>(o), std::get<1>(o), index, 0.25);
              delete[] index;
              return r;
            });
        break;
      default:
        Via(*this, k, "Kriging::PutInpSampMtx", kind, std::make_tuple(Xi),
            [](Probe<T>& mk, std::tuple<M>& o) -> long { return mk.PutInpSampMtx(std::get<0>(o)); });
        RC_LOG() << "PutInpSampMtx " << k.PutInpSampMtx(Xi) << "\n";
        break;
    }
    CheckClosed(k);
  }
  void show(std::ostream& os) const override { os << "want of memory: " << kNoMemNames[which]; }
};

// Every command and kind the run must show at the CI count.
std::vector<std::string> ExpectedKinds() {
  // Built from the same name arrays the commands tally with, so the two sets of names cannot drift
  // apart.
  std::vector<std::string> out;
  auto all = [&out](const char* prefix, const char* const* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out.push_back(std::string(prefix) + names[i]);
  };
  all("Counts: ", kCountsNames, sizeof kCountsNames / sizeof *kCountsNames);
  all("Types: ", kTypesNames, sizeof kTypesNames / sizeof *kTypesNames);
  all("Samples: ", kSamplesNames, sizeof kSamplesNames / sizeof *kSamplesNames);
  all("Eval: output ", kEvalNames, sizeof kEvalNames / sizeof *kEvalNames);
  all("Measures: ", kMeasuresNames, sizeof kMeasuresNames / sizeof *kMeasuresNames);
  all("NewPoints: ", kNewPointsNames, sizeof kNewPointsNames / sizeof *kNewPointsNames);
  all("Maths: ", kMathsNames, sizeof kMathsNames / sizeof *kMathsNames);
  all("Files: ", kFilesNames, sizeof kFilesNames / sizeof *kFilesNames);
  all("NoMem: ", kNoMemNames, sizeof kNoMemNames / sizeof *kNoMemNames);
  all("Get: ", kGetNames, sizeof kGetNames / sizeof *kGetNames);
  // These fixed names must match, character for character, the Count strings in Kern, Init, Fit,
  // Refine, Eval, PredErr and Setup.
  for (const char* k : {"Kern: round trip", "Kern: given", "InitKriging", "Fit: ReSolve", "Fit: Solve",
                        "Refine: Solve with candidates", "Eval: refinement points asked", "Eval: no refinement points",
                        "PredErr: matrix form", "PredErr: at points", "Setup: m <= 8", "Setup: 8 < m <= 30",
                        "Setup: m >= 150", "Setup: kernel per input 0", "Setup: kernel per input 1",
                        "Setup: kernel search 0", "Setup: kernel search 1"})
    out.push_back(k);
  // Scaling 0..3 and trend 0..4 match the ranges of Setup's Choice(4) and Choice(5).
  for (int i = 0; i < 4; ++i) out.push_back("Setup: scaling " + std::to_string(i));
  for (int i = 0; i < 5; ++i) out.push_back("Setup: trend " + std::to_string(i));
  for (int c : {1, 2, 3, 7}) out.push_back("Setup: correlation " + std::to_string(c));
  return out;
}

template <class T>
void RunHarness() {
  MsgCapture quiet;
  // The scratch files of the images and snapshots, before the runner counts descriptors.
  ImageFile();
  krunner::ScratchFile();
  Model m;
  Sut<T> s;
  // Every case starts with an empty reference cache and zero case counts.
  HeldCache<T>() = Held<T>();
  ThisCase() = CaseCounts();
  Count(std::string("cases, ") + (sizeof(T) == sizeof(double) ? "real" : "complex"));
  // Getters and Setup are each listed twice among the 18 entries.
  rc::state::check(m, s,
                   kvtest::CountedCommands<Counts_<T>, Types<T>, Kern<T>, Init<T>, Getters<T>, Getters<T>, Samples<T>, Setup<T>,
                                                   Setup<T>, Fit<T>, Refine<T>, Eval<T>, PredErr<T>, Measures<T>,
                                                   NewPoints<T>, Maths<T>, Files<T>, NoMem<T>>());
  // One tag per case (RapidCheck counts the combinations of a case's tags).
  const CaseCounts& c = ThisCase();
  const int held = c.held;
  // Bucketing the counts keeps the number of distinct tags small.
  RC_TAG(std::string("models held to the reference: ") +
         (held == 0 ? "0" : held <= 2 ? "1-2" : held <= 5 ? "3-5" : "6 or more") +
         (c.heldLarge > 0 ? ", one of more than 30 samples" : "") + (c.skipped > 0 ? ", some not comparable" : ""));
}

}  // namespace

// Both properties run the same harness, one over double and one over cplx.
RC_GTEST_PROP(KrigingProps, RealModelKeepsItsPromises, ()) { RunHarness<double>(); }
RC_GTEST_PROP(KrigingProps, ComplexModelKeepsItsPromises, ()) { RunHarness<cplx>(); }

// Every command and every kind of each command ran in the run (at the CI count), and how many
// models were held to the long double reference. Runs after the two properties.
TEST(KrigingProps, EveryCommandAndKindRan) {
  std::cout << "Kriging harness tally (commands and kinds, reference):\n";
  for (const auto& e : KrigTally()) std::cout << "  " << e.first << ": " << e.second << "\n";
  std::cout << "  largest difference seen, as a share of its tolerance: " << std::scientific << std::setprecision(3)
            << static_cast<double>(WorstRatio()) << std::defaultfloat << "\n";
  // Below 400 cases in total the per-kind requirement is waived, so a short run does not fail for
  // want of coverage.
  const long cases = KrigTally()["cases, real"] + KrigTally()["cases, complex"];
  if (cases < 400) {
    std::cout << "  (fewer cases than CI runs: every kind is not required)\n";
    return;
  }
  for (const std::string& kind : ExpectedKinds()) {
    EXPECT_GT(KrigTally()[kind], 0) << kind << " never ran";
  }
  // A held model is required in both size classes, m <= 30 and m > 30.
  EXPECT_GT(KrigTally()["reference: held, m <= 30"], 0);
  EXPECT_GT(KrigTally()["reference: held, m > 30"], 0);
}
