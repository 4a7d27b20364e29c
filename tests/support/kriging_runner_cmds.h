// kriging_runner_cmds.h: Kriging models (real and complex) as commands of the shared runner:
// a model that starts solved, read from its own file or copied, one command on it, what the
// model shows and what later commands see. The property harness and the fuzz target draw
// the same commands, from RapidCheck or from bytes, and run the same check.
#ifndef KVELO_TEST_KRIGING_RUNNER_CMDS_H
#define KVELO_TEST_KRIGING_RUNNER_CMDS_H

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "C_KveloException.h"
#include "C_MessageTool.h"
#include "Kriging.h"
#include "draw_source.h"
#include "prop_runner.h"

namespace krunner {

enum class Start { Solved, Read, Copied };
enum class Cmd { Solve, EvalModel, PredErr, Copy, WriteRead, PutOut, Diag, RelErr, R2 };
const char* const kCmdNames[] = {"Solve",   "EvalModel",  "GetPredictorError", "copy",
                                 "Write+Read", "PutOutSampMtx", "DiagOfCovarMtx",
                                 "GetRelativeError", "getR2"};
const char* const kStartNames[] = {"solved", "read", "copied"};

template <class T>
struct Draw {
  int m = 0, n = 1;
  std::vector<double> x;  // m x n inputs
  std::vector<T> y, y2;   // m outputs, and a second set for PutOutSampMtx
  std::vector<double> probe;  // 3 x n points for predictions
  E_CorrFuncType corr = CorrGaussian;
  E_KrigingPolynomType poly = PolyConstant;
  E_KrigingScalingType scaling = ScaleInputsOutputs;
  E_KrigingKernOptType opt = KernOptNone;
  Start start = Start::Solved;
  Cmd cmd = Cmd::EvalModel;
};

template <class T>
C_MatMGe<T> Matrix(int r, int c, const std::vector<T>& v) {
  C_MatMGe<T> M(r, c);
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) M.SetVal(i, j, v[static_cast<size_t>(i) * c + j]);
  return M;
}

template <class T>
C_MatMGe<T> Inputs(int r, int c, const std::vector<double>& v) {
  C_MatMGe<T> M(r, c);
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) M.SetVal(i, j, T(v[static_cast<size_t>(i) * c + j]));
  return M;
}

inline void Push(std::vector<uint64_t>& to, double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  to.push_back(d != d ? uint64_t{0x7ff8000000000000u} : u);
}
inline void Push(std::vector<uint64_t>& to, std::complex<double> z) {
  Push(to, z.real());
  Push(to, z.imag());
}
template <class T>
void Push(std::vector<uint64_t>& to, C_MatMGe<T>& M) {
  to.push_back(static_cast<uint64_t>(M.rows));
  to.push_back(static_cast<uint64_t>(M.cols));
  for (int i = 0; i < M.rows; ++i)
    for (int j = 0; j < M.cols; ++j) Push(to, M.GetVal(i, j));
}

template <class T>
struct State {
  std::unique_ptr<Kriging<T>> model, other;  // other: a copy or a model read back
  // The command's own operands, made before it runs so that only the library allocates
  // while allocations are being failed.
  C_MatMGe<T> P, Y, A, B;
  std::unique_ptr<typename Kriging<T>::VecD> var;
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> file;
  int result = -3;  // not run yet
  std::vector<uint64_t> out;  // what the command handed back
  std::vector<uint64_t> seen; // what later commands saw
};

template <class T>
class KrigCommand {
 public:
  using Snap = std::vector<uint64_t>;
  explicit KrigCommand(const Draw<T>& d) : d_(d) {}

  State<T> Make() const {
    State<T> s;
    s.model = Fresh();
    C_MatMGe<T> X = Inputs<T>(d_.m, d_.n, d_.x), Y = Matrix<T>(d_.m, 1, d_.y);
    s.model->PutInpSampMtx(X);
    s.model->PutOutSampMtx(Y);
    s.model->Solve();
    if (d_.start == Start::Read) {
      std::unique_ptr<Kriging<T>> back = Fresh();
      if (FILE* f = std::tmpfile()) {
        s.model->Write(f);
        std::rewind(f);
        back->Read(f);
        std::fclose(f);
      }
      s.model = std::move(back);
    } else if (d_.start == Start::Copied) {
      int err = 0;
      s.model.reset(new Kriging<T>(*s.model, err));
    }
    s.P = Inputs<T>(3, d_.n, d_.probe);
    s.A = Matrix<T>(d_.m, 1, d_.y);
    s.B = Matrix<T>(d_.m, 1, d_.y2);
    s.var.reset(new typename Kriging<T>::VecD(0));
    if (d_.cmd == Cmd::WriteRead) {
      s.file.reset(std::tmpfile());
      s.other.reset(new Kriging<T>());
    }
    return s;
  }

  void Run(State<T>& s) const {
    s.result = 0;
    try {
      Kriging<T>& k = *s.model;
      switch (d_.cmd) {
        case Cmd::Solve: s.result = k.Solve(); break;
        case Cmd::EvalModel:
          s.result = k.EvalModel(s.P, s.Y);
          break;
        case Cmd::PredErr: {
          double a = 0, r = 0;
          int c = 0;
          s.result = k.GetPredictorError(s.P, a, r, c);
          if (s.result == 0) KeepNums(s, a, r);
          break;
        }
        case Cmd::Copy: {
          int err = 0;
          s.other.reset(new Kriging<T>(k, err));
          s.result = err;
          break;
        }
        case Cmd::WriteRead:
          if (s.file == nullptr) {
            s.result = -2;
            break;
          }
          s.result = k.Write(s.file.get());
          if (s.result == 0) {
            std::rewind(s.file.get());
            s.result = s.other->Read(s.file.get());
          }
          break;
        case Cmd::PutOut:
          s.result = k.PutOutSampMtx(s.B);
          break;
        case Cmd::Diag:
          s.result = k.DiagOfCovarMtx(s.P, *s.var);
          break;
        case Cmd::RelErr: {
          double r = -1;
          s.result = k.GetRelativeError(s.A, s.B, r);
          if (s.result == 0) KeepNums(s, r, 0);
          break;
        }
        case Cmd::R2: {
          double r2 = -1;
          s.result = k.getR2(r2);
          if (s.result == 0) KeepNums(s, r2, 0);
          break;
        }
      }
    } catch (const C_KveloException& e) {
      s.result = e.getExceptionCode();
    } catch (const std::bad_alloc&) {
      s.result = -1;
    }
  }

  std::vector<uint64_t> Result(State<T>& s) const {
    std::vector<uint64_t> o{static_cast<uint64_t>(s.result)};
    if (s.result == 0 && d_.cmd == Cmd::EvalModel) Push(o, s.Y);
    if (s.result == 0 && d_.cmd == Cmd::Diag)
      for (int i = 0; i < s.var->Dim(); ++i) Push(o, s.var->GetVal(i));
    o.insert(o.end(), s.out.begin(), s.out.end());
    return o;
  }

  // What the model shows without running anything that fits: its state, kernel and samples,
  // and what later commands saw.
  Snap Snapshot(const State<T>& s) const {
    Snap snap;
    Kriging<T>& k = *s.model;
    snap.push_back(static_cast<uint64_t>(k.GetKrigingStatus()));
    try {
      typename Kriging<T>::VecD theta(0);
      if (k.GetKernVec(theta) == 0)
        for (int i = 0; i < theta.Dim(); ++i) Push(snap, theta.GetVal(i));
      // The objective is left out: a read or copied model learns it from the refit that a
      // predictor-error request makes first, and that refit may complete before a later
      // step runs out of memory. It changes no prediction, which the twin check holds.
      C_MatMGe<T> X(0, 0), Y(0, 0);
      snap.push_back(static_cast<uint64_t>(k.GetInpSampMtx(X)));
      Push(snap, X);
      snap.push_back(static_cast<uint64_t>(k.GetOutSampMtx(Y)));
      Push(snap, Y);
    } catch (const C_KveloException&) {
      snap.push_back(~uint64_t{0});
    }
    snap.insert(snap.end(), s.seen.begin(), s.seen.end());
    return snap;
  }

  bool IsFailure(const std::vector<uint64_t>& o) const { return o[0] != 0; }

  // Later commands: predictions and predictor errors at the probe points, and the model's
  // file, on the model and on what the command made.
  void Follow(State<T>& s) const {
    // What a refused command made (a copy or a reader that failed) is no model to use.
    Kriging<T>* made = s.result == 0 ? s.other.get() : nullptr;
    for (Kriging<T>* k : {s.model.get(), made}) {
      if (k == nullptr) continue;
      try {
        C_MatMGe<T> P = Inputs<T>(3, d_.n, d_.probe), Y(0, 0);
        const int r = k->EvalModel(P, Y);
        s.seen.push_back(static_cast<uint64_t>(r));
        if (r == 0) Push(s.seen, Y);
        double a = 0, rel = 0;
        int c = 0;
        const int e = k->GetPredictorError(P, a, rel, c);
        s.seen.push_back(static_cast<uint64_t>(e));
        if (e == 0) {
          Push(s.seen, a);
          Push(s.seen, rel);
        }
        s.seen.push_back(static_cast<uint64_t>(k->GetKrigingStatus()));
      } catch (const C_KveloException& ex) {
        s.seen.push_back(static_cast<uint64_t>(ex.getExceptionCode()));
      }
    }
  }

  std::string Name() const {
    std::ostringstream os;
    os << kCmdNames[static_cast<int>(d_.cmd)] << " on a " << kStartNames[static_cast<int>(d_.start)]
       << " model (m " << d_.m << ", n " << d_.n << ", corr " << d_.corr << ", trend " << d_.poly
       << ", scaling " << d_.scaling << ", search " << d_.opt << ")";
    return os.str();
  }

 private:
  std::unique_ptr<Kriging<T>> Fresh() const {
    std::unique_ptr<Kriging<T>> k(new Kriging<T>());
    k->PutNumSol(1, 1, nullptr);
    k->PutNumVar(d_.n);
    k->PutCorrFuncType(d_.corr);
    k->PutPolynomType(d_.poly);
    k->PutScalingType(d_.scaling);
    k->PutKrigingKernOptType(d_.opt);
    return k;
  }
  static void KeepNums(State<T>& s, double a, double b) {
    Push(s.out, a);
    Push(s.out, b);
  }
  Draw<T> d_;
};


template <class Src>
void OutInto(Src& src, double& v) {
  v = src.Int(-4000, 4000) / 1000.0;
}
template <class Src>
void OutInto(Src& src, std::complex<double>& v) {
  double a, b;
  OutInto(src, a);
  OutInto(src, b);
  v = std::complex<double>(a, b);
}

// One model and one command, drawn from src.
template <class T, class Src>
Draw<T> DrawKriging(Src& src) {
  Draw<T> d;
  d.n = src.Pick(std::vector<int>{1, 2});
  d.m = src.Pick(std::vector<int>{3, 4, 6, 9, 12});
  // Distinct inputs on a grid, so that every drawn design can be fitted.
  for (int c : kvtest::DistinctFrom(src, d.m, d.n == 1 ? 200 : 400)) {
    if (d.n == 1) {
      d.x.push_back(c / 20.0);
    } else {
      d.x.push_back((c % 20) / 4.0);
      d.x.push_back((c / 20) / 4.0);
    }
  }
  d.y.resize(d.m);
  d.y2.resize(d.m);
  for (T& v : d.y) OutInto(src, v);
  for (T& v : d.y2) OutInto(src, v);
  for (int i = 0; i < 3 * d.n; ++i) d.probe.push_back(src.Int(0, 100) / 20.0);
  d.corr = src.Pick(std::vector<E_CorrFuncType>{CorrExponential, CorrGaussian, CorrLinear,
                                                  CorrCubicSpline});
  d.poly = src.Pick(std::vector<E_KrigingPolynomType>{PolyNone, PolyConstant, PolyLinear});
  d.scaling = src.Pick(std::vector<E_KrigingScalingType>{ScaleNone, ScaleInputs, ScaleOutputs,
                                                         ScaleInputsOutputs});
  d.opt = src.Pick(std::vector<E_KrigingKernOptType>{KernOptNone, KernOptNone, KernOptLikelihood});
  d.start = src.Pick(std::vector<Start>{Start::Solved, Start::Read, Start::Copied});
  d.cmd = src.Pick(std::vector<Cmd>{Cmd::Solve, Cmd::EvalModel, Cmd::PredErr, Cmd::Copy,
                                    Cmd::WriteRead, Cmd::PutOut, Cmd::Diag, Cmd::RelErr, Cmd::R2});
  return d;
}

// The whole check of one drawn command: as drawn, then every allocation failing in turn, with
// the twin comparison after allocation twinK.
template <class T>
void CheckKriging(const Draw<T>& d, long twinK) {
  kvtest::runner::QuietReports();
  const KrigCommand<T> cmd(d);
  kvtest::runner::SweepLimits lim;
  lim.dense = 24;
  lim.maxRuns = 40;
  kvtest::runner::RunWithFaults(cmd, twinK, lim);
}

}  // namespace krunner

#endif
