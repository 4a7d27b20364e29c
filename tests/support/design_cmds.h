// design_cmds.h: designs of experiments and their random number generator as commands of the
// shared runner. A command is a design (or a generator) in a given state and one call on it;
// the runner remakes that state for each run, runs the call as drawn and with every
// allocation failing, and compares what a failed run leaves with its unfailed twin. The
// property harness and the fuzz target draw the same commands (from RapidCheck or bytes).
#ifndef KVELO_TEST_DESIGN_CMDS_H
#define KVELO_TEST_DESIGN_CMDS_H

#include <cfloat>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "C_BaseDesign.h"
#include "C_KveloException.h"
#include "C_RandNum.h"
#include "C_VecPi.h"
#include "C_VecRand.h"
#include "derived_vec.h"
#include "draw_source.h"
#include "vec_refs.h"
#include "matrix.h"
#include "prop_runner.h"

namespace dcmd {

typedef std::vector<uint64_t> Bits;

inline uint64_t BitsOf(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return d != d ? uint64_t{0x7ff8000000000000u} : u;
}

// The protected members are part of what a derived design calls.
class Design : public Kvelo::C_BaseDesign {
 public:
  Design(int nvar, int nlevels) : C_BaseDesign(nvar, nlevels) {}
  using C_BaseDesign::AddRandomPoints;
  using C_BaseDesign::ComputeDistMin;
};

// Everything a design call may change: the counts, the flag and the matrix, bit for bit.
struct Shot {
  int nvar = 0, levels = 0, points = 0;
  bool normalized = false, hasMatrix = false;
  unsigned m = 0, n = 0;
  Bits values;
  bool operator==(const Shot& o) const {
    return nvar == o.nvar && levels == o.levels && points == o.points && normalized == o.normalized &&
           hasMatrix == o.hasMatrix && m == o.m && n == o.n && values == o.values;
  }
};

inline Shot Take(const Kvelo::C_BaseDesign& d) {
  Shot s;
  s.nvar = d.NbVar;
  s.levels = d.NbLevels;
  s.points = d.NbPoints;
  s.normalized = d.Normalized;
  s.hasMatrix = d.DesignMatrix != nullptr;
  if (d.DesignMatrix != nullptr) {
    s.m = d.DesignMatrix->m;
    s.n = d.DesignMatrix->n;
    for (unsigned i = 0; i < s.m; ++i)
      for (unsigned k = 0; k < s.n; ++k) s.values.push_back(BitsOf(d.DesignMatrix->me[i][k]));
  }
  return s;
}

// A design in the state of a shot (the values by their bits, NaN payloads aside).
inline std::unique_ptr<Design> Rebuild(const Shot& s) {
  std::unique_ptr<Design> d(new Design(s.nvar, s.levels));
  d->NbPoints = s.points;
  d->Normalized = s.normalized;
  if (s.hasMatrix) {
    int st = 0;
    d->DesignMatrix = _LM_m_get("design", 0, static_cast<int>(s.m), static_cast<int>(s.n), __LINE__, "design", &st);
    size_t at = 0;
    for (unsigned i = 0; i < s.m; ++i)
      for (unsigned k = 0; k < s.n; ++k) std::memcpy(&d->DesignMatrix->me[i][k], &s.values[at++], sizeof(double));
  }
  return d;
}

// The design calls.
enum class Op { Allocate, Normalize, Print, AddSpecific, AddNullPoint, AddCentralAt, AddCentral, Augment, AddRandom, DistMin, Scope, kCount };
static const char* const kOpNames[] = {"AllocateDesignMatrix", "Normalize", "Print", "AddSpecificPoint",
                                       "AddSpecificPoint(null)", "AddCentralPoint(pos)", "AddCentralPoint()",
                                       "AugmentDesign", "AddRandomPoints", "ComputeDistMin", "GetDebugScope"};

// The operands of one call.
struct Args {
  Op op = Op::Print;
  int n = 0;                  // Allocate, Augment, AddRandom: rows
  double lo = 0, hi = 1;      // Normalize
  bool nullErr = false;       // Normalize, AddSpecific, AddCentral*
  int pos = 0;                // AddSpecific, AddCentralAt
  std::vector<double> point;  // AddSpecific, DistMin (null point for DistMin when nullPoint)
  bool nullPoint = false;
  char method = 'R';          // Augment
  int targetRows = -2;        // Augment, AddRandom: -2 no target
  int targetCols = 0;
  int first = 0, end = 0;     // DistMin
};

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct VecFree {
  void operator()(VEC* v) const { v_free(v); }
};
struct MatFree {
  void operator()(MAT* m) const { m_free(m); }
};

// A design and the operands of one call, made before the call so that only the library
// allocates while it runs.
struct DesignState {
  std::unique_ptr<Design> d;
  std::unique_ptr<VEC, VecFree> point;
  std::unique_ptr<MAT, MatFree> target;
  std::unique_ptr<FILE, FileClose> file;
  std::unique_ptr<char[]> fileBuf;
  std::vector<double> dpoint;
  int err = 12345;
  long rc = 0;
  double dist = 0;
  Shot followed;  // what later calls left (Follow)
};

// What a call gave: its result, its status, its distance, what it printed.
struct DesignOut {
  long rc = 0;
  int err = 0;
  uint64_t dist = 0;
  std::string printed;
  Bits target;
  bool operator==(const DesignOut& o) const {
    return rc == o.rc && err == o.err && dist == o.dist && printed == o.printed && target == o.target;
  }
};

// Makes the call's operands for a design of `nvar` variables.
inline void MakeOperands(const Args& a, int nvar, DesignState& s) {
  if (a.op == Op::AddSpecific) {
    int st = 0;
    const int dim = static_cast<int>(a.point.size());
    s.point.reset(_LM_v_get("p", 0, dim, __LINE__, "p", &st));
    for (int k = 0; k < dim && s.point; ++k) s.point->ve[k] = a.point[static_cast<size_t>(k)];
  }
  if ((a.op == Op::Augment || a.op == Op::AddRandom) && a.targetRows != -2) {
    int st = 0;
    const int r = a.targetRows == -1 ? (a.n > 0 ? a.n : 0) : a.targetRows;
    const int c = a.targetCols == -1 ? (nvar > 0 ? nvar : 0) : a.targetCols;
    s.target.reset(_LM_m_get("t", 0, r, c, __LINE__, "t", &st));
    for (unsigned i = 0; s.target && i < s.target->m; ++i)
      for (unsigned k = 0; k < s.target->n; ++k) s.target->me[i][k] = 42.0;
  }
  if (a.op == Op::Print) {
    s.file.reset(std::tmpfile());
    // The stream's buffer is the test's: only the library allocates while Print runs.
    s.fileBuf.reset(new char[1 << 16]);
    if (s.file) std::setvbuf(s.file.get(), s.fileBuf.get(), _IOFBF, 1 << 16);
  }
  if (a.op == Op::DistMin) s.dpoint = a.point;
}

// The call itself, on any design (the runner's copies and the harness's own).
inline void Invoke(const Args& a, Design& d, DesignState& s) {
  int* e = a.nullErr ? nullptr : &s.err;
  switch (a.op) {
    case Op::Allocate: s.rc = d.AllocateDesignMatrix(a.n); break;
    case Op::Normalize: d.Normalize(a.lo, a.hi, e); break;
    case Op::Print:
      d.Print(s.file.get());
      d.Print(nullptr);
      break;
    case Op::AddSpecific: s.rc = d.AddSpecificPoint(s.point.get(), a.pos, e); break;
    case Op::AddNullPoint: s.rc = d.AddSpecificPoint(nullptr, a.pos, e); break;
    case Op::AddCentralAt: s.rc = d.AddCentralPoint(a.pos, e); break;
    case Op::AddCentral: s.rc = d.AddCentralPoint(e); break;
    case Op::Augment: s.rc = d.AugmentDesign(a.method, a.n, s.target.get()); break;
    case Op::AddRandom: s.rc = d.AddRandomPoints(a.n, 1e300, -5.0, s.target.get()); break;
    case Op::DistMin:
      s.dist = d.ComputeDistMin(a.first, a.end, a.nullPoint ? nullptr : s.dpoint.data(), d.DesignMatrix);
      break;
    case Op::Scope:  // the scope, and whether the matrix accessor gives the design's own
      s.rc = 2L * static_cast<long>(d.GetDebugScope()) + (d.getDesignMatrix() == d.DesignMatrix ? 1 : 0);
      break;
    default: break;
  }
}

// Whether the call reports a refusal: its result, or its status where it has only that.
inline bool Refused(const Args& a, long rc, int err) {
  switch (a.op) {
    case Op::Allocate: case Op::Augment: case Op::AddRandom: return rc != 0;
    case Op::Normalize: return a.nullErr ? false : err == -1;
    case Op::AddSpecific: case Op::AddNullPoint: case Op::AddCentralAt: case Op::AddCentral:
      return rc == 0 && (a.nullErr || err != 0);
    default: return false;
  }
}

struct DesignCmd {
  using State = DesignState;
  using Snap = Shot;
  Shot start;
  Args a;

  State Make() const {
    State s;
    s.d = Rebuild(start);
    MakeOperands(a, start.nvar, s);
    return s;
  }
  void Run(State& s) const { Invoke(a, *s.d, s); }
  DesignOut Result(const State& s) const {
    DesignOut o;
    o.rc = s.rc;
    o.err = s.err;
    o.dist = BitsOf(s.dist);
    if (s.file) {
      std::fflush(s.file.get());
      std::rewind(s.file.get());
      for (int c; (c = std::fgetc(s.file.get())) != EOF;) o.printed.push_back(static_cast<char>(c));
    }
    if (s.target)
      for (unsigned i = 0; i < s.target->m; ++i)
        for (unsigned k = 0; k < s.target->n; ++k) o.target.push_back(BitsOf(s.target->me[i][k]));
    return o;
  }
  // The design and what later calls left on it: a failed call may leave nothing half made.
  Shot Snapshot(const State& s) const {
    Shot t = Take(*s.d);
    t.values.insert(t.values.end(), s.followed.values.begin(), s.followed.values.end());
    t.values.push_back(static_cast<uint64_t>(s.followed.m) << 32 | s.followed.n);
    return t;
  }
  bool IsFailure(const DesignOut& o) const {
    // A refusal that changed nothing: the target too must be as it was (all 42).
    if (!Refused(a, o.rc, o.err)) return false;
    for (uint64_t b : o.target)
      if (b != BitsOf(42.0)) return false;
    return true;
  }
  void Follow(State& s) const {
    int err = 0;
    Design& d = *s.d;
    d.AddCentralPoint(&err);
    if (d.DesignMatrix != nullptr) d.AllocateDesignMatrix(static_cast<int>(d.DesignMatrix->m) + 1);
    d.Normalize(-2.0, 2.0, &err);
    s.followed = Take(d);
  }
  std::string Name() const { return std::string("design ") + kOpNames[static_cast<int>(a.op)]; }
};

// The sweep: the maximin choice draws thousands of candidates per run, so its sweep is short.
inline kvtest::runner::SweepLimits LimitsFor(Op op) {
  kvtest::runner::SweepLimits lim;
  if (op == Op::Augment || op == Op::AddRandom) {
    lim.dense = 6;
    lim.maxRuns = 8;
  }
  return lim;
}

// ---- The generator: a history of calls replayed on a fresh generator remakes its state.

enum class ROp { InitOne, InitArray, Range, Draw, Seeds, kCount };
static const char* const kROpNames[] = {"Init(type, seed)", "Init(n, seeds)", "SetRangeValue", "GetRandNum",
                                        "GetSeed/GetSeedVectorSize"};
// Room for the answers of the seed queries: two ints per query, for up to 700 seeds.
const size_t kSeedAnswers = 2 * (700 + 4);

struct RArgs {
  ROp op = ROp::Range;
  int type = 1;
  unsigned seed = 0;
  std::vector<unsigned> seeds;
  int count = 0;
  bool nullSeeds = false;
  double lo = 0, hi = 1;
  int n = 0;
  int kind = 0;  // double, float, int
};

struct RandState {
  std::unique_ptr<C_RandNum> r;
  std::vector<double> d;
  std::vector<float> f;
  std::vector<int> k;
  int rc = 0;
  std::vector<int> followed;
};

// The call on any generator; its outputs go to s's buffers (made beforehand).
inline void RInvoke(const RArgs& a, C_RandNum& r, RandState& s) {
  switch (a.op) {
    case ROp::InitOne: s.rc = r.Init(static_cast<E_InitSeedType>(a.type), a.seed); break;
    case ROp::InitArray: s.rc = r.Init(a.count, a.nullSeeds || a.seeds.empty() ? nullptr : a.seeds.data()); break;
    case ROp::Range: r.SetRangeValue(a.lo, a.hi); break;
    case ROp::Draw: {
      double* pd = s.d.data();
      float* pf = s.f.data();
      int* pk = s.k.data();
      s.rc = a.kind == 0 ? r.GetRandNum(a.n, pd) : a.kind == 1 ? r.GetRandNum(a.n, pf) : r.GetRandNum(a.n, pk);
      break;
    }
    case ROp::Seeds: {
      // Every query and its answer: the count, the first seed, each index from -1 to past the end.
      int* k = s.k.data();
      size_t at = 0;
      int size = -5;
      unsigned v = 4242;
      k[at++] = r.GetSeedVectorSize(size);
      k[at++] = size;
      k[at++] = r.GetSeed(v);
      k[at++] = static_cast<int>(v);
      for (int i = -1; i <= size && at + 2 <= s.k.size(); ++i) {
        v = 4242;
        k[at++] = r.GetSeed(i, v);
        k[at++] = static_cast<int>(v);
      }
      s.rc = 0;
      break;
    }
    default: break;
  }
}

inline void RMakeBuffers(const RArgs& a, RandState& s) {
  const size_t room = a.op == ROp::Draw && a.n > 0 ? static_cast<size_t>(a.n) : a.op == ROp::Seeds ? kSeedAnswers : 1;
  s.d.assign(room, -7.0);
  s.f.assign(room, -7.0f);
  s.k.assign(room, -7);
}

// A seeding from the clock, once made, is replayed as the seed it gave.
inline RArgs Replayable(const RArgs& a, C_RandNum& after, int rc) {
  RArgs b = a;
  if (a.op == ROp::InitOne && a.type == E_SeedFromClock && rc == 0) {
    unsigned seed = 0;
    after.GetSeed(seed);
    b.type = E_SeedGiven;
    b.seed = seed;
  }
  return b;
}

// The history a generator's state needs, with one more call that returned rc: a successful
// seeding makes every earlier call but the last range irrelevant, and the runner remakes the
// state from this history for every run of its sweep.
inline void Remember(std::vector<RArgs>& history, const RArgs& call, int rc) {
  if (call.op == ROp::Seeds) return;  // a query changes nothing
  if ((call.op == ROp::InitOne || call.op == ROp::InitArray) && rc == 0) {
    std::vector<RArgs> kept;
    for (const RArgs& h : history)
      if (h.op == ROp::Range) kept.assign(1, h);
    history.swap(kept);
  }
  history.push_back(call);
}

// What a generator call or a fill gave: its result, and the bits of its outputs.
struct RandOut {
  int rc = 0;
  Bits out;
  bool operator==(const RandOut& o) const { return rc == o.rc && out == o.out; }
};

struct RandCmd {
  using State = RandState;
  using Snap = Bits;
  std::vector<RArgs> history;  // the calls that made the generator's state
  RArgs a;

  State Make() const {
    State s;
    s.r.reset(new C_RandNum);
    for (const RArgs& h : history) {
      RMakeBuffers(h, s);
      RInvoke(h, *s.r, s);
    }
    RMakeBuffers(a, s);
    s.rc = 0;
    s.followed.assign(4, -7);
    return s;
  }
  void Run(State& s) const { RInvoke(a, *s.r, s); }
  RandOut Result(const State& s) const {
    RandOut o;
    o.rc = s.rc;
    for (double v : s.d) o.out.push_back(BitsOf(v));
    for (float v : s.f) o.out.push_back(BitsOf(v));
    for (int v : s.k) o.out.push_back(static_cast<uint32_t>(v));
    return o;
  }
  // The seeds and what later draws give (a seeding from the clock gives another seed from
  // run to run: its seed and its draws are left out).
  Bits Snapshot(const State& s) const {
    Bits b;
    const bool clock = a.op == ROp::InitOne && a.type == E_SeedFromClock;
    int size = -1;
    b.push_back(static_cast<uint64_t>(s.r->GetSeedVectorSize(size)));
    b.push_back(static_cast<uint64_t>(size));
    for (int i = 0; i < size && !clock; ++i) {
      unsigned v = 0;
      s.r->GetSeed(i, v);
      b.push_back(v);
    }
    if (!clock)
      for (int v : s.followed) b.push_back(static_cast<uint32_t>(v));
    return b;
  }
  bool IsFailure(const RandOut& o) const { return o.rc != 0; }
  void Follow(State& s) const {
    int* p = s.followed.data();
    s.r->SetRangeValue(0, 1000);
    s.r->GetRandNum(4, p);
  }
  std::string Name() const { return std::string("random ") + kROpNames[static_cast<int>(a.op)]; }
};

// ---- The random fill of a vector: each call seeds a generator of its own, so the vector and
// the seed are the whole state. A seeding from the clock gives other values from run to run:
// its values are then only classed (untouched, all drawn in (0, 1)), and their truth is the
// published generator at one of the seconds around the call.

// How the vector keeps its values: the library's own, a host's contiguous one, a host's one
// that is not full, one that is not in core, and one that says it is both but gives no address.
enum class VKind { Pi, Array, NotFull, NotInCore, NoAddress, kCount };
static const char* const kVKindNames[] = {"C_VecPi", "contiguous", "not full", "not in core", "no address"};

struct VArgs {
  bool complex = false;
  VKind kind = VKind::Pi;
  int n = 0;
  int type = E_SeedGiven;
  unsigned seed = 1;
  long long clockFrom = 0, clockTo = 0;  // the seconds around the call (clock seeding)
};

// What every element holds before the fill: outside (0, 1), so a value left alone shows.
const double kUndrawn = -3.0;

inline void Undrawn(double& x) { x = kUndrawn; }
inline void Undrawn(std::complex<double>& z) { z = std::complex<double>(kUndrawn, kUndrawn); }

template <class T>
std::unique_ptr<C_Vec<T, int>> MakeRandVec(const VArgs& a) {
  const int n = a.n;
  T mark;
  Undrawn(mark);
  const int m = n > 0 ? n : 0;
  switch (a.kind) {
    case VKind::Pi: {
      auto v = std::make_unique<C_VecPi<T, int>>(n);
      for (int i = 0; i < m; ++i) v->SetVal(i, mark);
      return v;
    }
    case VKind::Array:
    case VKind::NotFull: {
      auto v = std::make_unique<ArrayVec<T, int>>(n);
      v->v.assign(static_cast<size_t>(m), mark);
      if (a.kind == VKind::NotFull) v->full = 0;
      return v;
    }
    default: {
      auto v = std::make_unique<ChunkVec<T, int>>(n);
      for (int i = 0; i < m; ++i) v->SetVal(i, mark);
      if (a.kind == VKind::NoAddress) v->inCore = 1;
      return v;
    }
  }
}

struct VecRandState {
  std::unique_ptr<C_Vec<double, int>> dv;
  std::unique_ptr<C_Vec<std::complex<double>, int>> zv;
  int code = -7;
  Bits seen;  // what later calls left (Follow)
};

// The doubles behind the values (two per complex element, the real part first).
inline std::vector<double> RandValues(const VecRandState& s) {
  std::vector<double> out;
  if (s.dv)
    for (int i = 0; i < s.dv->Dim(); ++i) out.push_back(s.dv->GetVal(i));
  if (s.zv)
    for (int i = 0; i < s.zv->Dim(); ++i) {
      const std::complex<double> z = s.zv->GetVal(i);
      out.push_back(z.real());
      out.push_back(z.imag());
    }
  return out;
}

inline bool ClockSeeded(const VArgs& a) { return a.type == E_SeedFromClock; }
// A seed the generator refuses: the call draws nothing (and says so only by its trace).
inline bool SeedRefused(const VArgs& a) {
  return a.type < E_SeedFromClock || a.type > E_SeedGiven || (a.type == E_SeedGiven && a.seed == 0);
}

// The values of a fill, or for a seeding from the clock their class: 0 untouched, 1 all drawn
// within (0, 1), 2 anything else.
inline Bits RandClassOrBits(const VArgs& a, const std::vector<double>& vals) {
  Bits b;
  if (!ClockSeeded(a)) {
    for (double v : vals) b.push_back(BitsOf(v));
    return b;
  }
  bool untouched = true, drawn = true;
  for (double v : vals) {
    untouched = untouched && v == kUndrawn;
    drawn = drawn && v > 0 && v < 1;
  }
  b.push_back(vals.empty() ? 0 : untouched ? 0 : drawn ? 1 : 2);
  return b;
}

struct VecRandCmd {
  using State = VecRandState;
  using Snap = Bits;
  VArgs a;

  State Make() const {
    State s;
    if (a.complex)
      s.zv = MakeRandVec<std::complex<double>>(a);
    else
      s.dv = MakeRandVec<double>(a);
    s.seen.reserve(4096);
    return s;
  }
  void Run(State& s) const {
    try {
      s.code = 0;
      if (s.dv) InitRand(*s.dv, static_cast<E_InitSeedType>(a.type), a.seed);
      if (s.zv) InitRand(*s.zv, static_cast<E_InitSeedType>(a.type), a.seed);
    } catch (const C_KveloException& e) {
      s.code = e.getExceptionCode();
    } catch (const std::bad_alloc&) {
      s.code = -1001;  // which a host is promised never to see: no failure result
    }
  }
  // The code thrown, and the values (or their class).
  RandOut Result(const State& s) const {
    RandOut o;
    o.rc = s.code;
    o.out = RandClassOrBits(a, RandValues(s));
    return o;
  }
  Bits Snapshot(const State& s) const {
    Bits b = RandClassOrBits(a, RandValues(s));
    b.push_back(static_cast<uint64_t>(s.dv ? s.dv->Dim() : s.zv->Dim()));
    b.insert(b.end(), s.seen.begin(), s.seen.end());
    return b;
  }
  // Want of memory: 1001 for a fixed or given seed; for a seeding from the clock, whose
  // refusal the generator cannot tell from a clock at zero, the vector left untouched.
  bool IsFailure(const RandOut& o) const {
    if (o.rc == 1001) return true;
    return ClockSeeded(a) && o.rc == 0 && o.out.size() == 1 && o.out[0] == 0;
  }
  // A later fill of the same vector from the fixed seed: what a failed call left must take it.
  void Follow(State& s) const {
    try {
      if (s.dv) InitRand(*s.dv, E_SeedFixed, 0u);
      if (s.zv) InitRand(*s.zv, E_SeedFixed, 0u);
      for (double v : RandValues(s)) s.seen.push_back(BitsOf(v));
    } catch (const C_KveloException& e) {
      s.seen.push_back(static_cast<uint64_t>(e.getExceptionCode()));
    }
  }
  std::string Name() const {
    return std::string("InitRand<") + (a.complex ? "complex<double>" : "double") + "> (" +
           kVKindNames[static_cast<int>(a.kind)] + ", type " + std::to_string(a.type) + ", n " + std::to_string(a.n) + ")";
  }
};

// The sweep: a fill allocates its generator's state and seed vector, and no more.
inline kvtest::runner::SweepLimits RandFillLimits() {
  kvtest::runner::SweepLimits lim;
  lim.dense = 8;
  lim.maxRuns = 12;
  return lim;
}

// The truth of a fill as drawn, independent of the library: the published generator
// (std::mt19937) seeded as the seed type says, each double (word + 1/2) 2^-32, exactly; a refused
// seed or vector changes nothing. Gives whether the call refused.
inline bool CheckRandFillTruth(const VArgs& a) {
  VecRandCmd cmd;
  cmd.a = a;
  VecRandState s = cmd.Make();
  const std::vector<double> before = RandValues(s);
  const std::time_t t0 = std::time(nullptr);
  cmd.Run(s);
  const std::time_t t1 = std::time(nullptr);
  const std::vector<double> got = RandValues(s);
  const std::string name = cmd.Name();
  auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (BitsOf(x[i]) != BitsOf(y[i])) return false;
    return true;
  };
  const bool badVector = a.kind == VKind::NotFull || a.kind == VKind::NotInCore;
  if (badVector) {
    KV_RUNNER_CHECK(s.code == 2870, name + ": a vector not full or not in core not refused with 2870 (" +
                                        std::to_string(s.code) + ")");
    KV_RUNNER_CHECK(same(got, before), name + ": a refused vector changed");
    return true;
  }
  // (A refused seed comes first: nothing is drawn, so nothing needs an address.)
  if (a.kind == VKind::NoAddress && a.n > 0 && !SeedRefused(a)) {
    KV_RUNNER_CHECK(s.code != 0 && s.code != -1001, name + ": a vector without an address not refused");
    KV_RUNNER_CHECK(same(got, before), name + ": a refused vector changed");
    return true;
  }
  KV_RUNNER_CHECK(s.code == 0, name + ": refused (" + std::to_string(s.code) + ")");
  if (SeedRefused(a) || a.n <= 0) {
    KV_RUNNER_CHECK(same(got, before), name + ": a refused seed or an empty vector changed");
    return SeedRefused(a);
  }
  // The seeds the call may have had: the one given, the fixed one, or a second of the clock.
  std::vector<uint32_t> seeds;
  if (a.type == E_SeedFixed) seeds.push_back(123457u);
  if (a.type == E_SeedGiven) seeds.push_back(a.seed);
  if (ClockSeeded(a))
    for (long long t = static_cast<long long>(t0); t <= static_cast<long long>(t1); ++t)
      if (static_cast<uint32_t>(t) != 0) seeds.push_back(static_cast<uint32_t>(t));
  bool match = false;
  for (uint32_t seed : seeds) match = match || same(got, pvec::PublishedDraws(seed, got.size()));
  KV_RUNNER_CHECK(match, name + ": the values are not the published generator's draws for the seed");
  return false;
}

// ---- Drawing, once for RapidCheck and bytes.

template <class Src>
double BoundFrom(Src& src) {
  static const std::vector<double> edges = {-DBL_MAX, -1.7e308, -1e308, -0.0, 0.0, 1.0, 1e308, 1.7e308, DBL_MAX};
  switch (src.Index(3)) {
    case 0: return kvtest::TameDoubleFrom(src);
    case 1: return src.Pick(edges);
    default: return kvtest::AnyDoubleFrom(src);
  }
}

template <class Src>
double CoordFrom(Src& src) {
  static const std::vector<double> levels = {-1.0, 0.0, 1.0, -0.0, 0.5, 2.0, 4.0};
  return src.Index(6) == 0 ? kvtest::AnyDoubleFrom(src) : src.Pick(levels);
}

// One design call drawn for a design of `nvar` variables; the kind uniformly.
template <class Src>
Args DrawArgs(Src& src, int nvar) {
  Args a;
  a.op = static_cast<Op>(src.Index(static_cast<size_t>(Op::kCount)));
  a.nullErr = src.Index(6) == 0;
  a.pos = src.Int(-2, 8);
  switch (a.op) {
    case Op::Allocate: a.n = src.Index(8) == 0 ? src.Int(-2, 150) : src.Int(-2, 7); break;
    case Op::Normalize:
      a.lo = BoundFrom(src);
      a.hi = BoundFrom(src);
      break;
    case Op::AddSpecific: {
      const int dim = src.Index(5) == 0 ? src.Int(0, 4) : (nvar > 0 ? nvar : 0);
      for (int k = 0; k < dim; ++k) a.point.push_back(CoordFrom(src));
      break;
    }
    case Op::Augment:
    case Op::AddRandom:
      a.method = src.Pick(std::vector<char>{'R', 'r', 'x'});
      a.n = src.Index(6) == 0 ? src.Int(-2, 0) : src.Int(0, 3);
      a.targetRows = src.Int(-2, 3);
      a.targetCols = src.Int(-1, 3);
      break;
    case Op::DistMin:
      a.first = src.Int(-2, 6);
      a.end = src.Int(-2, 9);
      a.nullPoint = src.Index(9) == 0;
      for (int k = 0; k < 12; ++k) a.point.push_back(src.Flip() ? kvtest::AnyDoubleFrom(src) : CoordFrom(src));
      break;
    default: break;
  }
  return a;
}

template <class Src>
RArgs DrawRArgs(Src& src) {
  RArgs a;
  a.op = static_cast<ROp>(src.Index(static_cast<size_t>(ROp::kCount)));
  switch (a.op) {
    case ROp::InitOne:
      a.type = src.Int(-1, 3);
      a.seed = src.Index(6) == 0 ? 0u : static_cast<unsigned>(src.Int(1, 1 << 30)) * 3u;
      break;
    case ROp::InitArray: {
      const int len = src.Index(8) == 0 ? src.Int(0, 700) : src.Int(0, 6);
      for (int i = 0; i < len; ++i)
        a.seeds.push_back(src.Index(9) == 0 ? 0u : static_cast<unsigned>(src.Int(1, 1 << 30)) * 3u);
      const int form = src.Int(-1, 1);  // fewer than given, as given, null seeds
      a.count = form == -1 ? len - 1 : len;
      a.nullSeeds = form == 1;
      break;
    }
    case ROp::Range:
      a.lo = src.Flip() ? kvtest::TameDoubleFrom(src) : BoundFrom(src);
      a.hi = src.Flip() ? kvtest::TameDoubleFrom(src) : BoundFrom(src);
      break;
    case ROp::Draw:
      a.kind = static_cast<int>(src.Index(3));
      a.n = src.Index(8) == 0 ? src.Int(600, 1300) : src.Int(-2, 40);
      break;
    default: break;
  }
  return a;
}

// One fill drawn: sizes across the generator's regeneration after 624 words (a complex element
// takes two), every seed type and the refused ones, every kind of vector.
template <class Src>
VArgs DrawVArgs(Src& src) {
  VArgs a;
  a.complex = src.Flip();
  a.kind = static_cast<VKind>(src.Index(static_cast<size_t>(VKind::kCount)));
  static const std::vector<int> small{-2, -1, 0, 1, 2, 3, 5, 8};
  static const std::vector<int> large{311, 312, 313, 623, 624, 625, 700, 1300};
  a.n = src.Index(4) == 0 ? src.Pick(large) : src.Pick(small);
  a.type = static_cast<int>(src.Index(5)) - 1;  // -1 and 3: no seed type
  a.seed = src.Index(6) == 0 ? 0u : static_cast<unsigned>(src.Int(1, 1 << 30)) * 3u;
  return a;
}

}  // namespace dcmd

#endif
