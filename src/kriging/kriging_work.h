/* kriging_work.h: what Kriging<T> keeps between calls beyond the members that its file and its
 * copies carry: the Cholesky factor of the kept fit (whose inverse CorrMtx holds), the arrays
 * that a build and the trials of a kernel search reuse, and the scaled samples of prediction. */
#ifndef KVELO_KRIGING_WORK_H
#define KVELO_KRIGING_WORK_H

#include "Kriging.h"
#include "kriging_util.h"
#include "rfp_factor.h"

template <class T>
struct Kriging<T>::Workspace {
  /* The inverse factor C^-1 that CorrMtx holds, in RFP storage for predictor errors, and what
   * it was made from: CorrMtx's order, storage and three of its values, so that a CorrMtx
   * written by other hands is never read through another triangle. */
  kriging_internal::RfpFactor kept;
  int keptOrder;
  const double* keptData;
  double keptProbe[3];

  /* The build in progress: its correlation matrix and its factor. */
  C_MatMSym<double> R;
  kriging_internal::RfpFactor trial;

  /* Scaled samples and trend matrix of a build. During a kernel search they depend on nothing
   * that the trials change: the search scales once (search set) and its first build makes the
   * trend matrix and its degree for all of them (trendReady set). A trial defers the inverse
   * factor, which only the kept fit needs (trialFit set). */
  C_MatMGe<T> Xs, Ys, F;
  int nterms;
  bool search;
  bool trendReady;
  bool trialFit;
  /* A fit that only checks that a model can be fitted prints no fit line. */
  bool quiet;

  /* Temporaries of the fit: whitened outputs and trend matrix, its transpose, the least-squares
   * copies and solution, the trend factor, the least-squares work array and the real columns
   * that complex right-hand sides are solved through. */
  C_MatMGe<T> Yt, Ft, FtT, B;
  C_MatMSym<T> G;
  kriging_internal::Margined<T> lsA, lsB, lsWork;
  VecD split;

  /* Blocks of correlations of points with the samples that predictor errors are made from,
   * and the products of those blocks with the trend (bounded, kept from call to call). */
  VecD errW, errU;

  /* What a fit may change before it knows whether it succeeds (the kernel and its count, the
   * kernel-estimate flag, the trend type the degree choice lowers, the scale vectors, and the
   * coefficients, factors and objective that the trials of a kernel search store), as they
   * were when it began: a failed fit puts them back. */
  VecD savedKern, savedInpScale, savedOutScale, savedProcVarnc, savedMLEVec;
  VecT savedInpIcpt, savedOutIcpt;
  C_MatMGe<T> savedCorrCoeff, savedPolyCoeff, savedFtTMtx;
  C_MatMSym<T> savedTrendFactor;
  double savedMLE;
  int savedNumKern;
  bool savedKernToEstimate, savedFtReady, savedSolveRequired;
  E_KrigingPolynomType savedPolynomType;

  /* The model as it was before the first fit that a call made on its way (a due solve, the
   * refit of a read or copied model), and the kept relative errors before the call replaced
   * them: a call that then refuses, or throws, puts them back, so that a refused call leaves
   * nothing of what it did on the way. Taken while a call is open (callDepth > 0), put back
   * or dropped when the outermost call ends. */
  int callDepth;
  bool undoFit, undoRel;
  E_KrigingStatus undoStatus;
  int undoSolveCount, undoNumKern;
  bool undoKernToEstimate, undoFtReady, undoSolveRequired, undoRescale;
  E_KrigingPolynomType undoPolynomType;
  double undoMLE;
  VecD undoKern, undoInpScale, undoOutScale, undoProcVarnc, undoMLEVec, undoTestRel;
  VecT undoInpIcpt, undoOutIcpt;
  C_MatMGe<T> undoCorrCoeff, undoPolyCoeff, undoFtTMtx;
  C_MatMSym<T> undoTrendFactor;
  C_MatMSym<double> undoCorrMtx;

  /* Before a fit inside an open call: the model's fitted state, copied (a failed copy
   * throws with nothing of the model changed); true when this fit took the record. A fit
   * that fails puts its members back itself, with the state its readiness check found: the
   * record is then dropped (DropFit). */
  bool HoldFit(Kriging& k) {
    if (callDepth == 0 || undoFit) return false;
    undoKern.Assign(k.KernVec);
    undoInpScale.Assign(k.InpScaleVec);
    undoInpIcpt.Assign(k.InpInterceptVec);
    undoOutScale.Assign(k.OutScaleVec);
    undoOutIcpt.Assign(k.OutInterceptVec);
    undoProcVarnc.Assign(k.ProcVarnc);
    undoMLEVec.Assign(k.MLEVec);
    undoCorrCoeff = k.CorrCoeff;
    undoPolyCoeff = k.PolyCoeff;
    undoFtTMtx = k.FtTMtx;
    undoTrendFactor = k.TrendFactor;
    undoCorrMtx = k.CorrMtx;
    undoStatus = k.KrigingStatus;
    undoSolveCount = k.SolveCount;
    undoNumKern = k.NumKern;
    undoKernToEstimate = k.KernToEstimate;
    undoFtReady = k.FtReady;
    undoSolveRequired = k.SolveRequired;
    undoRescale = k.RescaleRequested;
    undoPolynomType = k.PolynomType;
    undoMLE = k.MLE;
    undoFit = true;
    return true;
  }
  void DropFit() {
    undoFit = false;
    undoKern.Release();
    undoInpScale.Release();
    undoInpIcpt.Release();
    undoOutScale.Release();
    undoOutIcpt.Release();
    undoProcVarnc.Release();
    undoMLEVec.Release();
    undoCorrCoeff.Release();
    undoPolyCoeff.Release();
    undoFtTMtx.Release();
    undoTrendFactor.storage.Release();
    undoTrendFactor.rows = undoTrendFactor.cols = 0;
    undoCorrMtx.storage.Release();
    undoCorrMtx.rows = undoCorrMtx.cols = 0;
  }
  /* Before the kept relative errors are replaced inside an open call: they move aside (their
   * buffer changes hands, nothing is allocated). */
  void HoldRelErrors(Kriging& k) {
    if (callDepth == 0 || undoRel) return;
    undoTestRel.TakeValues(k.TestRelErrVec);
    undoRel = true;
  }
  /* The outermost call ended: what it held goes back into the model (refused) or is dropped
   * (succeeded). Putting back allocates nothing: the buffers change hands, and a matrix that
   * the call gave other values kept the storage and column table of its former shape. */
  void EndCall(Kriging& k, bool succeeded) {
    if (undoFit && !succeeded) {
      k.KernVec.TakeValues(undoKern);
      k.InpScaleVec.TakeValues(undoInpScale);
      k.InpInterceptVec.TakeValues(undoInpIcpt);
      k.OutScaleVec.TakeValues(undoOutScale);
      k.OutInterceptVec.TakeValues(undoOutIcpt);
      k.ProcVarnc.TakeValues(undoProcVarnc);
      k.MLEVec.TakeValues(undoMLEVec);
      kriging_internal::MoveValues(k.CorrCoeff, undoCorrCoeff);
      kriging_internal::MoveValues(k.PolyCoeff, undoPolyCoeff);
      kriging_internal::MoveValues(k.FtTMtx, undoFtTMtx);
      kriging_internal::MoveValues(k.TrendFactor, undoTrendFactor);
      kriging_internal::MoveValues(k.CorrMtx, undoCorrMtx);
      k.KrigingStatus = undoStatus;
      k.SolveCount = undoSolveCount;
      k.NumKern = undoNumKern;
      k.KernToEstimate = undoKernToEstimate;
      k.FtReady = undoFtReady;
      k.SolveRequired = undoSolveRequired;
      k.RescaleRequested = undoRescale;
      k.PolynomType = undoPolynomType;
      k.MLE = undoMLE;
      /* The caches follow the members again at their next use. */
      k.CorrStale = true;
      k.TrendStale = true;
      keptOrder = -1;
      keptData = nullptr;
    }
    if (undoRel && !succeeded) k.TestRelErrVec.TakeValues(undoTestRel);
    undoRel = false;
    undoTestRel.Release();
    DropFit();
  }

  /* A public call that may fit the model on its way, or replace its kept relative errors,
   * and can still refuse afterwards: opened first thing, its result given to Done. */
  class Call {
   public:
    explicit Call(Kriging& k) : k_(k), w_(k.Work()) { ++w_.callDepth; }
    ~Call() {
      if (--w_.callDepth == 0) w_.EndCall(k_, succeeded_);
    }
    int Done(int res) {
      succeeded_ = res == 0;
      return res;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    Kriging& k_;
    Workspace& w_;
    bool succeeded_ = false;
  };

  /* Sample inputs as prediction scales them, valid while the samples, the scaling type and the
   * input scale vectors are those they were made from. */
  C_MatMGe<T> Ss;
  bool ssValid;
  int ssType;
  VecD ssScale;
  VecT ssIcpt;

  Workspace()
      : keptOrder(-1), keptData(nullptr), keptProbe{0.0, 0.0, 0.0}, R(0, 1), Xs(0, 0), Ys(0, 0),
        F(0, 0), nterms(0), search(false), trendReady(false), trialFit(false), quiet(false),
        Yt(0, 0), Ft(0, 0), FtT(0, 0), B(0, 0), G(0, 1), split(0),
        errW(0), errU(0), savedKern(0), savedInpScale(0), savedOutScale(0), savedProcVarnc(0),
        savedMLEVec(0), savedInpIcpt(0), savedOutIcpt(0), savedCorrCoeff(0, 0),
        savedPolyCoeff(0, 0), savedFtTMtx(0, 0), savedTrendFactor(0, 1), savedMLE(0.0),
        savedNumKern(0), savedKernToEstimate(false), savedFtReady(false),
        savedSolveRequired(true), savedPolynomType(PolyNone), callDepth(0), undoFit(false),
        undoRel(false), undoStatus(KrigingInitial), undoSolveCount(0), undoNumKern(0),
        undoKernToEstimate(false), undoFtReady(false), undoSolveRequired(true),
        undoRescale(true), undoPolynomType(PolyNone), undoMLE(0.0), undoKern(0),
        undoInpScale(0), undoOutScale(0), undoProcVarnc(0), undoMLEVec(0), undoTestRel(0),
        undoInpIcpt(0), undoOutIcpt(0), undoCorrCoeff(0, 0), undoPolyCoeff(0, 0),
        undoFtTMtx(0, 0), undoTrendFactor(0, 1), undoCorrMtx(0, 1), Ss(0, 0), ssValid(false),
        ssType(-1), ssScale(0), ssIcpt(0) {}
};

namespace kriging_internal {

/* Records in the workspace w that its kept triangle is the one M (CorrMtx) holds. */
template <class W>
void NoteKeptFactor(W& w, C_MatMSym<double>& M) {
  const int m = M.rows;
  const long long count = RfpFactor::Values(m);
  w.keptOrder = m;
  w.keptData = count > 0 ? M.Adr() : nullptr;
  w.keptProbe[0] = count > 0 ? M.Adr()[0] : 0.0;
  w.keptProbe[1] = count > 0 ? M.Adr()[count / 2] : 0.0;
  w.keptProbe[2] = count > 0 ? M.Adr()[count - 1] : 0.0;
}

/* Records that the kept triangle of w no longer stands for CorrMtx. */
template <class W>
void ForgetKeptFactor(W& w) {
  w.keptOrder = -1;
  w.keptData = nullptr;
}

/* Whether the kept triangle of w is still the one M holds: same order, storage and probed
 * values, and M holds all of its values. */
template <class W>
bool KeptFactorMatches(W& w, C_MatMSym<double>& M) {
  const int m = M.rows;
  const long long count = RfpFactor::Values(m);
  if (count <= 0 || w.kept.Order() != m || w.keptOrder != m || M.cols != m) return false;
  if (M.storage.Dim() < count || w.keptData != M.Adr()) return false;
  const double* a = M.Adr();
  return a[0] == w.keptProbe[0] && a[count / 2] == w.keptProbe[1] &&
         a[count - 1] == w.keptProbe[2];
}

}  // namespace kriging_internal

#endif
