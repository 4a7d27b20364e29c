// kriging_runner_cmds.h: Kriging models (real and complex) as commands of the shared runner.
// One command class serves every harness: a copy of the model as the harness holds it, the
// operands of one call, the call, what it gives back and what later commands see. The stateful
// harness runs each of its calls through it on its own model; the runner program and the fuzz
// target draw a model (solved, read from its own file or copied) and one call of the shared
// table, from RapidCheck or from bytes, and run the same checks.
#ifndef KVELO_TEST_KRIGING_RUNNER_CMDS_H
#define KVELO_TEST_KRIGING_RUNNER_CMDS_H

#include <unistd.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "C_KveloException.h"
#include "C_MessageTool.h"
#include "Kriging.h"
#include "draw_source.h"
#include "prop_runner.h"

namespace krunner {

typedef std::vector<uint64_t> Bits;

// Opens the protected members of the model to the harnesses, and copies a model in whatever
// state it is (the library's own copies take solved models only).
template <class T>
class Probe : public Kriging<T> {
 public:
  typedef Kriging<T> B;
  typedef typename B::VecT VecT;
  typedef typename B::VecD VecD;
  Probe() = default;
  Probe(Kriging<T>& other, int& err) : Kriging<T>(other, err) {}
  // Takes other's solved model through the checks a copy makes (the refit trial included).
  int Take(Kriging<T>& other) { return this->TakeModel(other, false); }
  using B::CheckSampData;
  using B::EvalCorrFunc;
  using B::GetMean;
  using B::GetSqrDist;
  using B::ShiftStepVec;
  using B::GetMaxAbs;
  using B::GetRowMax;
  using B::CopySymMtx;
  using B::MultTriPacked;
  using B::DetTerm;
  using B::EvalDetTerm;
  double Nugget() const { return this->NuggetEps; }

  // A model in o's state, member by member. The workspace (the kept factor in its other
  // storage, the scaled samples) is a cache that the copy makes again from the members on
  // first use, as the model itself does after its caches are dropped.
  static std::unique_ptr<Probe> CloneOf(const Probe& o) {
    std::unique_ptr<Probe> c(new Probe());
    c->KrigingStatus = o.KrigingStatus;
    c->NumSamp = o.NumSamp;
    c->NumVar = o.NumVar;
    c->NumSol = o.NumSol;
    c->NumGlobalSol = o.NumGlobalSol;
    delete[] c->VecGlobalSol;
    c->VecGlobalSol = nullptr;
    if (o.VecGlobalSol != nullptr && o.NumGlobalSol > 0) {
      c->VecGlobalSol = new int[static_cast<size_t>(o.NumGlobalSol)];
      for (int g = 0; g < o.NumGlobalSol; ++g) c->VecGlobalSol[g] = o.VecGlobalSol[g];
    }
    c->NumKern = o.NumKern;
    c->KernVec = o.KernVec;
    c->KernOptType = o.KernOptType;
    c->SolnType = o.SolnType;
    c->CorrFuncType = o.CorrFuncType;
    c->PolynomType = o.PolynomType;
    c->KernToEstimate = o.KernToEstimate;
    c->KernVarType = o.KernVarType;
    c->NewSamples = o.NewSamples;
    c->SolveRequired = o.SolveRequired;
    c->InpSampMtx = o.InpSampMtx;
    c->InpSampSet = o.InpSampSet;
    c->OutSampMtx = o.OutSampMtx;
    c->OutSampSet = o.OutSampSet;
    c->ScalingType = o.ScalingType;
    c->InpScaleVec = o.InpScaleVec;
    c->InpInterceptVec = o.InpInterceptVec;
    c->OutScaleVec = o.OutScaleVec;
    c->OutInterceptVec = o.OutInterceptVec;
    c->PolyCoeff = o.PolyCoeff;
    c->CorrCoeff = o.CorrCoeff;
    c->DropToler = o.DropToler;
    c->NuggetEps = o.NuggetEps;
    c->MaxNumIter = o.MaxNumIter;
    c->SolveCount = o.SolveCount;
    c->Step = o.Step;
    c->CorrMtx = o.CorrMtx;
    c->TrendFactor = o.TrendFactor;
    c->FtReady = o.FtReady;
    c->FtTMtx = o.FtTMtx;
    c->ProcVarnc = o.ProcVarnc;
    c->PointToler = o.PointToler;
    c->OutRangeMtx = o.OutRangeMtx;
    c->GlobalRangeVec = o.GlobalRangeVec;
    c->KernLoFactor = o.KernLoFactor;
    c->KernUpFactor = o.KernUpFactor;
    c->MLE = o.MLE;
    c->MLEVec = o.MLEVec;
    c->KeepPredErr = o.KeepPredErr;
    c->PredErrMtx = o.PredErrMtx;
    c->InpTestMtx = o.InpTestMtx;
    c->InpTestSet = o.InpTestSet;
    c->TestCorrMtx = o.TestCorrMtx;
    c->TestTrendMtx = o.TestTrendMtx;
    c->RescaleRequested = o.RescaleRequested;
    c->CorrStale = o.CorrStale;
    c->TrendStale = o.TrendStale;
    c->TestRelErrVec = o.TestRelErrVec;
    c->WorkVec = o.WorkVec;
    return c;
  }
};

// ---- Operands: values of one call, copied afresh for each run of the sweep, and their bits.

inline void Push(Bits& to, double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  to.push_back(d != d ? uint64_t{0x7ff8000000000000u} : u);
}
inline void Push(Bits& to, std::complex<double> z) {
  Push(to, z.real());
  Push(to, z.imag());
}
inline void Push(Bits& to, int v) { to.push_back(static_cast<uint64_t>(static_cast<int64_t>(v))); }
inline void Push(Bits& to, long v) { to.push_back(static_cast<uint64_t>(v)); }
inline void Push(Bits& to, bool v) { to.push_back(v ? 1u : 0u); }
inline void Push(Bits& to, char v) { to.push_back(static_cast<uint64_t>(v)); }
template <class U>
void Push(Bits& to, const C_MatMGe<U>& M) {
  to.push_back(static_cast<uint64_t>(M.rows));
  to.push_back(static_cast<uint64_t>(M.cols));
  for (int i = 0; i < M.rows; ++i)
    for (int j = 0; j < M.cols; ++j) Push(to, M.GetVal(i, j));
}
// A packed symmetric matrix by its order, side and packed values (a matrix whose order
// promises values it has no storage for shows as such).
template <class U>
void Push(Bits& to, const C_MatMSym<U>& M) {
  auto& S = const_cast<C_MatMSym<U>&>(M);
  to.push_back(static_cast<uint64_t>(S.rows));
  to.push_back(static_cast<uint64_t>(S.Side()));
  const U* a = S.Adr();
  const long count = static_cast<long>(S.rows) * (S.rows + 1) / 2;
  if (count > 0 && (a == nullptr || S.storage.Dim() < count)) {
    to.push_back(~uint64_t{1});
    return;
  }
  for (long i = 0; i < count; ++i) Push(to, a[i]);
}
template <class U>
void Push(Bits& to, const C_VecPi<U, int, C_PtrInCore<U, int>>& v) {
  auto& w = const_cast<C_VecPi<U, int, C_PtrInCore<U, int>>&>(v);
  to.push_back(static_cast<uint64_t>(w.Dim()));
  for (int i = 0; i < w.Dim(); ++i) Push(to, w.GetVal(i));
}
template <class U>
void Push(Bits& to, const std::vector<U>& v) {
  to.push_back(v.size());
  for (const U& x : v) Push(to, x);
}

// A stream operand: each copy is a file of its own holding the same bytes, read from the start.
struct FileOp {
  std::vector<unsigned char> bytes;
  bool none = false;  // a null stream
  std::shared_ptr<FILE> f;
  FileOp() = default;
  explicit FileOp(std::vector<unsigned char> b, bool null = false) : bytes(std::move(b)), none(null) { Open(); }
  FileOp(const FileOp& o) : bytes(o.bytes), none(o.none) { Open(); }
  FileOp& operator=(const FileOp& o) {
    bytes = o.bytes;
    none = o.none;
    Open();
    return *this;
  }
  FILE* get() const { return none ? nullptr : f.get(); }
  void Open() {
    f.reset();
    if (none) return;
    if (FILE* t = std::tmpfile()) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), t);
      std::rewind(t);
      f.reset(t, [](FILE* p) { std::fclose(p); });
    }
  }
};
inline void Push(Bits& to, const FileOp& op) {
  FILE* f = op.get();
  if (f == nullptr) {
    to.push_back(~uint64_t{0});
    return;
  }
  // Its bytes, not where a reader stopped: a refused read may have read any part of it.
  std::fflush(f);
  const long at = std::ftell(f);
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) to.push_back(static_cast<uint64_t>(c));
  std::fseek(f, at, SEEK_SET);
}

// The scratch file of the snapshots: opened before the first command runs (the runner counts
// descriptors around each command).
inline FILE* ScratchFile() {
  static std::unique_ptr<FILE, int (*)(FILE*)> f(std::tmpfile(), &std::fclose);
  return f.get();
}

// What a snapshot holds of a model: its state, kernel, samples and file (the stateful harness
// adds every getter).
template <class T>
void Observe(Kriging<T>& k, Bits& snap) {
  Push(snap, static_cast<int>(k.GetKrigingStatus()));
  try {
    typename Kriging<T>::VecD theta(0);
    Push(snap, k.GetKernVec(theta));
    Push(snap, theta);
    // The objective is left out: a read or copied model learns it from the refit that a
    // predictor-error request makes first, and that refit may complete before a later
    // step runs out of memory. It changes no prediction, which the twin check holds.
    C_MatMGe<T> X(0, 0), Y(0, 0);
    Push(snap, k.GetInpSampMtx(X));
    Push(snap, X);
    Push(snap, k.GetOutSampMtx(Y));
    Push(snap, Y);
    // The file, written to one scratch file (snapshots are taken twice a run).
    if (FILE* f = ScratchFile()) {
      std::fflush(f);
      std::rewind(f);
      if (ftruncate(fileno(f), 0) == 0) {
        Push(snap, k.Write(f));
        std::fflush(f);
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) snap.push_back(static_cast<uint64_t>(c));
      }
    }
  } catch (const C_KveloException&) {
    snap.push_back(~uint64_t{0});
  }
}

// A second model among the operands (a copy's target, a reader's): each copy of the operand
// is a model of its own in the state of the first.
template <class T>
struct ModelOp {
  std::unique_ptr<Probe<T>> m{new Probe<T>()};
  ModelOp() = default;
  explicit ModelOp(const Probe<T>& from) : m(Probe<T>::CloneOf(from)) {}
  ModelOp(const ModelOp& o) : m(Probe<T>::CloneOf(*o.m)) {}
  ModelOp& operator=(const ModelOp& o) {
    m = Probe<T>::CloneOf(*o.m);
    return *this;
  }
  Probe<T>& operator*() const { return *m; }
};
// A target that holds no solved model is seen by its state and whether it holds samples: a
// container exception while a reader or a copy installs a checked model leaves an empty
// model (state 0, no samples set), of whatever values its containers took.
template <class T>
void Push(Bits& to, const ModelOp<T>& op) {
  Kriging<T>& k = *op.m;
  if (k.GetKrigingStatus() == KrigingSolved) {
    Observe(k, to);
    return;
  }
  C_MatMGe<T> X(0, 0), Y(0, 0);
  Push(to, static_cast<int>(k.GetKrigingStatus()));
  Push(to, k.GetInpSampMtx(X));
  Push(to, k.GetOutSampMtx(Y));
}

// An output that the call writes first, whatever it then does (getR2's r2 := 0): part of what
// the call gives back, not of what a refusal must leave as it was.
template <class U>
struct Written {
  U v;
  operator U&() { return v; }
};
template <class U>
Written<U> WrittenFirst(U v) {
  return Written<U>{v};
}
template <class U>
void Push(Bits& to, const Written<U>& w) {
  Push(to, w.v);
}
template <class U>
void PushHeld(Bits& to, const U& x) {
  Push(to, x);
}
template <class U>
void PushHeld(Bits&, const Written<U>&) {}

// Every operand (Result), or those a refusal leaves as they were (Snapshot).
template <class Tuple>
void PushAll(Bits& to, const Tuple& t, bool held = false) {
  if (held)
    std::apply([&to](const auto&... x) { (PushHeld(to, x), ...); }, t);
  else
    std::apply([&to](const auto&... x) { (Push(to, x), ...); }, t);
}

// Later commands, for the twin comparison: predictions and predictor errors at the points P,
// and the model's status.
template <class T>
void FollowOn(Kriging<T>& k, const C_MatMGe<T>& points, Bits& seen) {
  try {
    C_MatMGe<T> P(points), Y(0, 0);
    const int r = k.EvalModel(P, Y);
    Push(seen, r);
    if (r == 0) Push(seen, Y);
    double a = 0, rel = 0;
    int c = 0;
    const int e = k.GetPredictorError(P, a, rel, c);
    Push(seen, e);
    if (e == 0) {
      Push(seen, a);
      Push(seen, rel);
    }
    Push(seen, static_cast<int>(k.GetKrigingStatus()));
  } catch (const C_KveloException& ex) {
    Push(seen, ex.getExceptionCode());
  }
}
template <class T, class U>
void FollowOperand(const U&, const C_MatMGe<T>&, Bits&) {}
template <class T>
void FollowOperand(const ModelOp<T>& op, const C_MatMGe<T>& P, Bits& seen) {
  FollowOn(*op.m, P, seen);
}

// One call on a model, as a command of the runner. The model is copied from `from` for each
// run; the operands (a tuple) likewise. call gives the call's result: a status (0 success,
// anything else a refusal) when status is set, else a value (a getter's, a predicate's),
// which only an exception makes a failure. An exception is the call's failure too: its code
// (1001 for want of memory), or -1 for std::bad_alloc.
template <class T, class Ops>
class ModelCall {
 public:
  struct State {
    explicit State(const Ops& o) : ops(o) {}
    std::unique_ptr<Probe<T>> k;
    Ops ops;
    long value = 0;
    bool ran = false;  // a twin of a refused run is the state before the call
    bool threw = false;
    Bits seen;
  };
  using Snap = Bits;
  using Observer = std::function<void(Kriging<T>&, Bits&)>;

  ModelCall(std::string name, const Probe<T>& from, Ops ops, std::function<long(Probe<T>&, Ops&)> call,
            bool status = true)
      : name_(std::move(name)), from_(from), ops_(std::move(ops)), call_(std::move(call)), status_(status) {
    int n = 1;
    const_cast<Probe<T>&>(from).GetNumVar(n);
    C_MatMGe<T> X(0, 0);
    const_cast<Probe<T>&>(from).GetInpSampMtx(X);
    // Later commands predict at two samples moved by an eighth and a far point.
    n = n > 0 ? n : 1;
    follow_ = C_MatMGe<T>(3, n);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < n; ++j)
        follow_.SetVal(i, j, i < 2 && X.cols == n && i < X.rows ? X.GetVal(i, j) + T(0.125) : T(3.0 + i));
  }
  // What of the model its snapshot holds (Observe above by default).
  void SetObserver(Observer o) { observe_ = std::move(o); }
  void SetFollowPoints(const C_MatMGe<T>& P) { follow_ = P; }
  // For a call whose refusal may leave a documented partial change (a refinement solve's
  // append): later commands see another model than the twin's by design.
  void SetNoFollow() { followModel_ = false; }
  // For a fit (Solve, ReSolve), whose refusal leaves the model due for the fit that was asked
  // (state 1, its members as they were): later commands fit it then, and must see what they
  // see after the fit as drawn. The twin of a refused run makes that fit.
  void SetTwinFits() { twinFits_ = true; }

  State Make() const {
    State s(ops_);
    s.k = Probe<T>::CloneOf(from_);
    return s;
  }
  void Run(State& s) const {
    s.ran = true;
    s.threw = false;
    try {
      s.value = call_(*s.k, s.ops);
    } catch (const C_KveloException& e) {
      s.threw = true;
      s.value = e.getExceptionCode();
    } catch (const std::bad_alloc&) {
      s.threw = true;
      s.value = -1;
    }
  }
  Bits Result(const State& s) const {
    Bits o{s.threw ? 1u : 0u, static_cast<uint64_t>(s.value)};
    PushAll(o, s.ops);
    return o;
  }
  Snap Snapshot(const State& s) const {
    Snap snap;
    if (observe_) observe_(*s.k, snap);
    else Observe(*s.k, snap);
    PushAll(snap, s.ops, true);
    snap.insert(snap.end(), s.seen.begin(), s.seen.end());
    return snap;
  }
  bool IsFailure(const Bits& o) const { return o[0] != 0 || (status_ && o[1] != 0); }
  void Follow(State& s) const {
    if (!followModel_) return;
    if (twinFits_ && !s.ran) Run(s);
    FollowOn<T>(*s.k, follow_, s.seen);
    // What a refused call made (a copy or a reader that failed) is no model to use.
    if (s.ran && !s.threw && (!status_ || s.value == 0))
      std::apply([&](const auto&... x) { (FollowOperand<T>(x, follow_, s.seen), ...); }, s.ops);
  }
  std::string Name() const { return name_; }

 private:
  std::string name_;
  const Probe<T>& from_;
  Ops ops_;
  std::function<long(Probe<T>&, Ops&)> call_;
  bool status_;
  Observer observe_;
  C_MatMGe<T> follow_{1, 1};
  bool followModel_ = true;
  bool twinFits_ = false;
};

// Sweep limits by the cost of one run: fits of many samples and kernel searches take few. A
// harness that sweeps many calls a case (light) takes fewer of each.
template <class T>
kvtest::runner::SweepLimits LimitsFor(Kriging<T>& k, bool fits, bool light = false) {
  kvtest::runner::SweepLimits lim;
  int m = 0;
  k.GetNumSamp(m);
  lim.dense = light ? 2 : 24;
  lim.maxRuns = light ? 10 : 40;
  if (fits && (m > 30 || k.GetKrigingKernOptType() == KernOptLikelihood)) {
    lim.dense = light ? 3 : 4;
    lim.maxRuns = light ? 6 : 8;
  } else if (m > 30) {
    lim.dense = light ? 5 : 8;
    lim.maxRuns = light ? 8 : 14;
  }
  return lim;
}

// Runs one call through the runner on copies of k: as drawn, with each allocation failing,
// and later commands against an unfailed twin after allocation twinK.
template <class T, class Ops, class F>
void Through(const std::string& name, Probe<T>& k, const Ops& ops, F&& call, long twinK,
             const kvtest::runner::SweepLimits& lim, bool status = true,
             typename ModelCall<T, Ops>::Observer observe = nullptr, const C_MatMGe<T>* follow = nullptr,
             bool twin = true, bool twinFits = false) {
  kvtest::runner::QuietReports();
  ScratchFile();
  ModelCall<T, Ops> cmd(name, k, ops, std::function<long(Probe<T>&, Ops&)>(std::forward<F>(call)), status);
  if (observe) cmd.SetObserver(observe);
  if (follow != nullptr && follow->rows > 0) cmd.SetFollowPoints(*follow);
  if (!twin) cmd.SetNoFollow();
  if (twinFits) cmd.SetTwinFits();
  kvtest::runner::RunWithFaults(cmd, twinK, lim);
}

// ---- The shared table: the calls that both the stateful harness and the runner program make.

enum class Cmd { Solve, EvalModel, PredErr, Copy, WriteRead, PutOut, Diag, RelErr, R2 };
const char* const kCmdNames[] = {"Solve",   "EvalModel",  "GetPredictorError", "copy",
                                 "Write+Read", "PutOutSampMtx", "DiagOfCovarMtx",
                                 "GetRelativeError", "getR2"};
const int kCmdCount = 9;

// The operands a shared call may take: points P, outputs A and B (m x q).
template <class T>
struct Given {
  C_MatMGe<T> P{0, 0}, A{0, 0}, B{0, 0};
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

// The calls themselves, named once: the runner program's table below and the stateful
// harness's commands both run these.
template <class T>
struct Calls {
  typedef C_MatMGe<T> M;
  typedef typename Kriging<T>::VecD VecD;
  typedef std::tuple<> None;
  static long Solve(Probe<T>& m, None&) { return m.Solve(); }
  static long EvalModel(Probe<T>& m, std::tuple<M, M>& o) { return m.EvalModel(std::get<0>(o), std::get<1>(o)); }
  static long PredErr(Probe<T>& m, std::tuple<M, double, double, int>& o) {
    return m.GetPredictorError(std::get<0>(o), std::get<1>(o), std::get<2>(o), std::get<3>(o));
  }
  static long Copy(Probe<T>& m, std::tuple<ModelOp<T>>& o) { return (*std::get<0>(o)).Copy(&m); }
  // The file is the writer's output, whatever the reader then does.
  static long WriteRead(Probe<T>& m, std::tuple<Written<FileOp>, ModelOp<T>>& o) {
    FILE* f = std::get<0>(o).v.get();
    if (f == nullptr) return -2;
    const int w = m.Write(f);
    if (w != 0) return w;
    std::rewind(f);
    return (*std::get<1>(o)).Read(f);
  }
  static long PutOut(Probe<T>& m, std::tuple<M>& o) { return m.PutOutSampMtx(std::get<0>(o)); }
  static long Diag(Probe<T>& m, std::tuple<M, VecD>& o) { return m.DiagOfCovarMtx(std::get<0>(o), std::get<1>(o)); }
  static long RelErr(Probe<T>& m, std::tuple<M, M, double>& o) {
    return m.GetRelativeError(std::get<0>(o), std::get<1>(o), std::get<2>(o));
  }
  static long R2(Probe<T>& m, std::tuple<Written<double>>& o) { return m.getR2(std::get<0>(o).v); }
};

// Runs the shared call c on copies of k through the runner.
template <class T>
void RunShared(Cmd c, Probe<T>& k, const Given<T>& g, long twinK, const std::string& tag = "") {
  const std::string name = std::string(kCmdNames[static_cast<int>(c)]) + tag;
  const bool fits = c == Cmd::Solve || c == Cmd::PredErr || c == Cmd::Copy || c == Cmd::WriteRead;
  const kvtest::runner::SweepLimits lim = LimitsFor(k, fits);
  typedef C_MatMGe<T> M;
  typedef Calls<T> C;
  const C_MatMGe<T>* follow = &g.P;
  switch (c) {
    case Cmd::Solve: Through(name, k, std::tuple<>(), C::Solve, twinK, lim, true, nullptr, follow); break;
    case Cmd::EvalModel: Through(name, k, std::make_tuple(g.P, M(0, 0)), C::EvalModel, twinK, lim, true, nullptr, follow); break;
    case Cmd::PredErr: Through(name, k, std::make_tuple(g.P, 0.0, 0.0, 0), C::PredErr, twinK, lim, true, nullptr, follow); break;
    case Cmd::Copy: Through(name, k, std::make_tuple(ModelOp<T>()), C::Copy, twinK, lim, true, nullptr, follow); break;
    case Cmd::WriteRead:
      Through(name, k, std::make_tuple(WrittenFirst(FileOp(std::vector<unsigned char>{})), ModelOp<T>()), C::WriteRead,
              twinK, lim, true, nullptr, follow);
      break;
    case Cmd::PutOut: Through(name, k, std::make_tuple(g.B), C::PutOut, twinK, lim, true, nullptr, follow); break;
    case Cmd::Diag:
      Through(name, k, std::make_tuple(g.P, typename Kriging<T>::VecD(0)), C::Diag, twinK, lim, true, nullptr, follow);
      break;
    case Cmd::RelErr: Through(name, k, std::make_tuple(g.A, g.B, -1.0), C::RelErr, twinK, lim, true, nullptr, follow); break;
    case Cmd::R2: Through(name, k, std::make_tuple(WrittenFirst(-1.0)), C::R2, twinK, lim, true, nullptr, follow); break;
  }
}

// ---- The runner program's draws: one model and one shared call.

enum class Start { Solved, Read, Copied };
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
std::string NameOf(const Draw<T>& d) {
  std::ostringstream os;
  os << kCmdNames[static_cast<int>(d.cmd)] << " on a " << kStartNames[static_cast<int>(d.start)] << " model (m "
     << d.m << ", n " << d.n << ", corr " << d.corr << ", trend " << d.poly << ", scaling " << d.scaling
     << ", search " << d.opt << ")";
  return os.str();
}

// The drawn model as it starts: solved, read back from its own file, or copied.
template <class T>
std::unique_ptr<Probe<T>> Start_(const Draw<T>& d) {
  auto fresh = [&d] {
    std::unique_ptr<Probe<T>> k(new Probe<T>());
    k->PutNumSol(1, 1, nullptr);
    k->PutNumVar(d.n);
    k->PutCorrFuncType(d.corr);
    k->PutPolynomType(d.poly);
    k->PutScalingType(d.scaling);
    k->PutKrigingKernOptType(d.opt);
    return k;
  };
  std::unique_ptr<Probe<T>> k = fresh();
  C_MatMGe<T> X = Inputs<T>(d.m, d.n, d.x), Y = Matrix<T>(d.m, 1, d.y);
  k->PutInpSampMtx(X);
  k->PutOutSampMtx(Y);
  k->Solve();
  if (d.start == Start::Read) {
    std::unique_ptr<Probe<T>> back = fresh();
    if (FILE* f = std::tmpfile()) {
      k->Write(f);
      std::rewind(f);
      back->Read(f);
      std::fclose(f);
    }
    return back;
  }
  if (d.start == Start::Copied) {
    int err = 0;
    return std::unique_ptr<Probe<T>>(new Probe<T>(*k, err));
  }
  return k;
}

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
  std::unique_ptr<Probe<T>> k = Start_(d);
  Given<T> g;
  g.P = Inputs<T>(3, d.n, d.probe);
  g.A = Matrix<T>(d.m, 1, d.y);
  g.B = Matrix<T>(d.m, 1, d.y2);
  const std::string name = NameOf(d);
  RunShared(d.cmd, *k, g, twinK, name.substr(name.find(" on a ")));
}

}  // namespace krunner

#endif
