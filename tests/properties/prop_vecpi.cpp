// prop_vecpi.cpp: the concrete vector C_VecPi<T,int> (T = double, complex<double>, int) driven
// by random command sequences over its whole public interface: shape changes, ranges,
// arithmetic (with operands that are the same vector, a Lnk view of it, or another vector),
// norms and searches against long-double references, copies and assignments, views and
// Attach, the binary and text forms, transfers through a communicator, and memory running out.
// After every command the vector must hold the values the shadow says, with the dimension and
// capacity the model predicts; a refusal changes nothing.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// Defined ahead of the include so that cont_vec_cmds.h is read with it set; moved below the
// include, the header would be read without it.
#define KVELO_DRAW_FROM_RAPIDCHECK 1
#include "cont_vec_cmds.h"

#include "C_Communicator.h"
#include "C_Ptr.h"
#include "C_Vec.h"
#include "C_VecPi.h"
#include "prop_support.h"
#include "prop_vec_support.h"

// clang-format off
KVELO_HOLDS(
    "C_VecPi::C_VecPi", "C_VecPi::~C_VecPi", "C_VecPi::operator=", "C_VecPi::AssignValues",
    "C_VecPi::MemSize", "C_VecPi::InCore", "C_VecPi::Full", "C_VecPi::AffType", "C_VecPi::Write",
    "C_VecPi::Read", "C_VecPi::ReadValues", "C_VecPi::TakeValues", "C_VecPi::WriteMatlab",
    "C_VecPi::Print", "C_VecPi::Zero", "C_VecPi::Release", "C_VecPi::Resize", "C_VecPi::Adr",
    "C_VecPi::GetVal", "C_VecPi::SetVal", "C_VecPi::operator[]", "C_VecPi::Extract",
    "C_VecPi::Init", "C_VecPi::Sum", "C_VecPi::Copy", "C_VecPi::Lnk", "C_VecPi::Attach",
    "C_VecPi::SMlt", "C_VecPi::operator*=", "C_VecPi::CompLength", "C_VecPi::RangeOk",
    "C_Vec::Axpy", "C_Vec::operator+=", "C_Vec::operator-=", "C_Vec::operator*", "C_Vec::Diff",
    "C_Vec::Nrm", "C_Vec::Nrm2", "C_Vec::NrmInf", "C_Vec::Normalize", "C_Vec::IMin",
    "C_Vec::IMax", "C_Vec::SearchExtreme", "C_Vec::Send", "C_Vec::Recv", "C_Vec_Send",
    "C_Vec_Recv", "C_Vec::GetVal", "C_Vec::FirstVal", "C_Vec::NextVal", "C_Vec::Type",
    "C_Vec::Write", "C_Vec::Print", "C_Vec::WriteMatlab", "C_BaseVec::Print",
    "C_BaseVec::WriteMatlab", "C_BaseVec::Dim");
// clang-format on
// Counted by execution: each call of a held operation, and its refusal path where it has one.
KVELO_RUNS("C_Vec::Axpy", "C_Vec::Diff", "C_Vec::GetVal", "C_Vec::IMax", "C_Vec::IMin",
    "C_Vec::Normalize", "C_Vec::Nrm", "C_Vec::operator*", "C_Vec::operator+=", "C_Vec::operator-=",
    "C_VecPi::AssignValues", "C_VecPi::Attach", "C_VecPi::C_VecPi", "C_VecPi::Copy",
    "C_VecPi::Extract", "C_VecPi::Init", "C_VecPi::Lnk", "C_VecPi::Print", "C_VecPi::Read",
    "C_VecPi::ReadValues", "C_VecPi::Release", "C_VecPi::Resize", "C_VecPi::SMlt", "C_VecPi::Sum",
    "C_VecPi::TakeValues", "C_VecPi::Write", "C_VecPi::WriteMatlab", "C_VecPi::Zero",
    "C_VecPi::operator*=", "C_VecPi::operator=", "C_Vec_Send");
// Only the operations named here are expected to reach a refusal path. The run list above also
// holds operations that the commands only ever check on their accepting path.
KVELO_REFUSES("C_Vec::Axpy", "C_Vec::Diff", "C_Vec::GetVal", "C_Vec::Nrm", "C_Vec::operator*",
    "C_Vec::operator+=", "C_Vec::operator-=", "C_VecPi::AssignValues", "C_VecPi::Attach",
    "C_VecPi::C_VecPi", "C_VecPi::Copy", "C_VecPi::Extract", "C_VecPi::Init", "C_VecPi::Lnk",
    "C_VecPi::Print", "C_VecPi::Read", "C_VecPi::ReadValues", "C_VecPi::Resize", "C_VecPi::SMlt",
    "C_VecPi::TakeValues", "C_VecPi::WriteMatlab", "C_VecPi::Zero", "C_VecPi::operator=",
    "C_Vec_Send");

namespace {

using namespace pvec;
// The vector under test, with an int index and in-core storage. The checks read its capacity and
// the ptr fields (owns, nalloc, data) directly, so these members must stay reachable from here.
template <class T>
using VP = C_VecPi<T, int, C_PtrInCore<T, int>>;

// ---- Model: the shapes of the two vectors (the values live in the shadows of the Sut). ----
struct Model {
  // dim can go negative: NewA constructs with n from -3 on, and the model keeps that value. A
  // freshly constructed vector has cap equal to dim.
  int dim = 0, cap = 0;  // vector a
  // Kept at 0 or above: NewB draws from 0 on, and Transfer copies a's dimension only when it is
  // not negative.
  int bdim = 0;          // vector b (always owning, capacity = dimension)
};

// The shape after Resize(n >= 0), as the vector's rule gives it: whether it reallocates.
inline bool ResizeShape(Model& m, int n) {
  // Resizing to the current dimension changes nothing, even when the dimension is negative.
  if (n == m.dim) return false;
  // Shrinking to 0 frees the buffer, so the capacity drops to 0 as well.
  if (n == 0) {
    m.dim = m.cap = 0;
    return false;
  }
  // A shrink, or a growth that still fits the buffer, keeps the buffer. For example, dim 4 and cap
  // 6 with n = 5 gives dim 5 and cap 6, returning false. A negative dim paired with a small n also
  // falls through to the grow branch, because n <= cap fails.
  if (n < m.dim || n <= m.cap) {
    m.dim = n;
    return false;
  }
  // Any other growth reallocates to exactly n. For example, dim 4 and cap 6 with n = 8 gives dim =
  // cap = 8, returning true.
  m.dim = m.cap = n;
  return true;
}

template <class T>
struct Sut {
  // Both vectors start empty (dimension 0), matching the default Model.
  std::unique_ptr<VP<T>> a = std::make_unique<VP<T>>(0);
  std::unique_ptr<VP<T>> b = std::make_unique<VP<T>>(0);
  // Indexed like a's buffer. It can be longer than the dimension, and the elements past dim keep
  // the values that a shrink left behind. Check therefore expects a later growth within the
  // capacity to show those same values again.
  std::vector<T> abuf;  // a's buffer (capacity elements)
  std::vector<T> bv;    // b's values
  // Returns a's expected values. It is empty for a dimension of 0 or below, so a negative model
  // dimension never reads the shadow.
  std::vector<T> Avals(int dim) const { return dim > 0 ? std::vector<T>(abuf.begin(), abuf.begin() + dim) : std::vector<T>(); }
};

template <class T>
std::vector<T> ValuesOf(VP<T>& v) {
  std::vector<T> out;
  // Reads the values straight through Adr(0), which assumes the elements are contiguous. A vector
  // with a dimension of 0 or less yields an empty list.
  if (v.Dim() > 0) out.assign(v.Adr(0), v.Adr(0) + v.Dim());
  return out;
}

// Every observable of a vector: dimension, capacity, owner flag, address, buffer length and
// values (bitwise).
template <class T>
struct Shot {
  int dim, cap, owns, nalloc;
  const T* data;
  std::vector<T> vals;
  bool operator==(const Shot& o) const {
    // The values are compared bit for bit, so NaN payloads and the sign of zero must match too.
    return dim == o.dim && cap == o.cap && owns == o.owns && nalloc == o.nalloc && data == o.data && SameBits(vals, o.vals);
  }
};
template <class T>
Shot<T> Take(VP<T>& v) {
  // Reads the vector's internals, not its accessors, so a refused call that only touched the
  // buffer fields is still caught.
  return Shot<T>{v.Dim(), v.capacity, v.ptr.owns, v.ptr.nalloc, v.ptr.data, ValuesOf(v)};
}

// The shadow resized as the vector's rule resizes the buffer.
template <class T>
void ResizeShadow(std::vector<T>& buf, const Model& before, int n) {
  // Works on a copy of the model only to learn whether this resize reallocates; the caller updates
  // the real model itself.
  Model m = before;
  const bool grows = ResizeShape(m, n);
  // Only a real shrink to 0 empties the shadow. If the dimension is already 0, ResizeShape returns
  // early and the buffer is left as it was.
  if (n == 0 && before.dim != 0) buf.clear();
  // On growth the shadow keeps every element it already holds, the stale tail included, and pads
  // with T(). For example, dim 2 and cap 5 resized to 7 keeps elements 0..4 and sets elements 5
  // and 6 to T(). Check then expects the vector's new buffer to carry the same values.
  if (grows) buf.resize(static_cast<size_t>(n), T());
}

template <class T>
void Check(const Model& m, Sut<T>& s) {
  VP<T>& a = *s.a;
  // The shadow must cover at least the dimension, or Avals would read past its end.
  RC_ASSERT(s.abuf.size() >= static_cast<size_t>(std::max(m.dim, 0)));
  RC_ASSERT(a.Dim() == m.dim);
  RC_ASSERT(a.capacity == m.cap);
  // a always owns its memory: every view or attached copy in the commands is a separate object.
  RC_ASSERT(a.ptr.owns == 1);
  RC_ASSERT(a.Full() == 1 && a.InCore() == 1);
  // nalloc is compared only when there is a buffer, since an empty vector's allocation count is
  // not modelled.
  if (m.cap > 0) RC_ASSERT(a.ptr.nalloc == m.cap);
  if (m.dim > 0) {
    RC_ASSERT(a.Adr(0) != nullptr);
    RC_ASSERT(SameBits(ValuesOf(a), s.Avals(m.dim)));
  }
  // b is replaced whole by NewB or written element by element. Its shape is only the dimension, so
  // no capacity is checked for it.
  RC_ASSERT(s.b->Dim() == m.bdim);
  RC_ASSERT(s.b->ptr.owns == 1);
  RC_ASSERT(SameBits(ValuesOf(*s.b), s.bv));
}

template <class T>
using Cmd = rc::state::Command<Model, Sut<T>>;

// The command's library operation on the vectors as they stand, through the shared check:
// every aliasing pattern against the unaliased call, the references, and every allocation
// failing in turn (set fills in what the command drew).
// How far each call's allocation sweep goes.
inline kvtest::runner::SweepLimits VecPiLimits() { return cvec::VecSweepLimits(); }

template <class T, class F>
void Through(const Model& m, const Sut<T>& s, cvec::Op op, F&& set) {
  cvec::Draw<T> d;
  d.op = op;
  // Both operands are of this concrete kind: a takes the y role and b the x role, unless a
  // command's set callback swaps them.
  d.kx = d.ky = cvec::Kind::Pi;
  d.yv = s.Avals(m.dim);
  d.xv = s.bv;
  // The spare capacity behind a's values. For example, dim 3 and cap 7 gives 4. A negative dim
  // gives 0.
  d.yslack = m.dim >= 0 && m.cap > m.dim ? m.cap - m.dim : 0;
  // A further random number handed to the shared check; this code does not read it.
  d.twinK = *kvtest::Choice(0L, 12L);
  set(d);
  // These labels must match the ones RunVecPi passes to Expect, or the tally reports the operation
  // as never reached.
  kvtest::Ran(std::string("runner op ") + cvec::OpName(op));
  kvtest::Ran(std::string("runner swept ") + cvec::OpName(op));
  // The result of CheckDraw is recorded against the operation's held name, under the name HeldName
  // gives it with a second argument of true.
  kvtest::Called(cvec::HeldName(op, true), cvec::CheckDraw<T, int>(d, true, VecPiLimits()));
}


template <class T>
rc::Gen<T> Factor() {
  // Weights of 1:1:4 make zero and one, the special factors for scaling and Axpy, appear often
  // beside arbitrary values.
  return rc::gen::weightedOneOf<T>({{1, rc::gen::just(T())}, {1, rc::gen::just(T(1))}, {4, AnyOf<T>()}});
}

// ---- Shape and values. ----
template <class T>
struct NewA : Cmd<T> {
  // Negative sizes are drawn on purpose: the constructor accepts them, and the model keeps the
  // negative dimension and capacity.
  int n = *rc::gen::inRange(-3, 10);
  // The filled constructor is exercised only for double, when Choice(0, 3) draws 0.
  bool filled = std::is_same<T, double>::value && *kvtest::Choice(0, 3) == 0;
  double init = filled ? *kvtest::AnyDouble() : 0.0;
  // A construction sets the capacity equal to the size, negative sizes included.
  void apply(Model& m) const override { m.dim = m.cap = n; }
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::Construct, [&](cvec::Draw<T>& d) { d.n = n; });
    if constexpr (std::is_same<T, double>::value) {
      if (filled) {
        s.a = std::make_unique<VP<T>>(n, init);
        // A fill of -0.0 is recorded as +0.0. The bitwise Check therefore expects the constructor
        // to store positive zero for it.
        s.abuf.assign(static_cast<size_t>(std::max(n, 0)), init == 0.0 ? 0.0 : init);
        Model after = m;
        apply(after);
        Check(after, s);
        return;
      }
    }
    s.a = std::make_unique<VP<T>>(n);
    // The one-argument constructor must zero-fill. A negative n gives an empty shadow.
    s.abuf.assign(static_cast<size_t>(std::max(n, 0)), T());
    // run receives the model as it was before apply, so it applies the command to a copy and
    // checks against that.
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override {
    os << "a = C_VecPi(" << n;
    if (filled) os << ", " << init;
    os << ")";
  }
};

template <class T>
struct NewB : Cmd<T> {
  int n;
  std::vector<T> vals;
  // Three times in four, b gets a's dimension (0 when a's is negative), so that binary operations
  // mostly see operands that match.
  explicit NewB(const Model& m) : n(*rc::gen::weightedOneOf<int>({{3, rc::gen::just(std::max(m.dim, 0))}, {1, rc::gen::inRange(0, 10)}})), vals(Values<T>(n)) {}
  void apply(Model& m) const override { m.bdim = n; }
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::Construct, [&](cvec::Draw<T>& d) { d.n = n; });
    s.b = std::make_unique<VP<T>>(n);
    // Values are written through operator[] on the new vector; the old b is destroyed when the
    // unique_ptr is replaced.
    for (int i = 0; i < n; ++i) (*s.b)[i] = vals[static_cast<size_t>(i)];
    s.bv = vals;
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override {
    os << "b = C_VecPi(" << n << ") holding";
    for (const T& v : vals) os << " " << v;
  }
};

template <class T>
struct SetValues : Cmd<T> {
  std::vector<T> vals;
  int how = kvtest::Pick("SetValues.how", 0, 3);
  explicit SetValues(const Model& m) : vals(Values<T>(m.dim)) {}
  // vals was drawn for the dimension at generation time. When a shrunk run changes that dimension,
  // the command is discarded rather than writing out of range.
  void checkPreconditions(const Model& m) const override { RC_PRE(m.dim == static_cast<int>(vals.size())); }
  void run(const Model& m, Sut<T>& s) const override {
    // The shared check gets an Init over the whole vector (first 0, last -1) with the first drawn
    // value, or T() when there are none.
    Through<T>(m, s, cvec::Op::Init, [&](cvec::Draw<T>& d) { d.first = 0; d.last = -1; d.a = vals.empty() ? T() : vals[0]; });
    for (int i = 0; i < m.dim; ++i) {
      const T v = vals[static_cast<size_t>(i)];
      // SetVal reports success as 1, while Init over the one-element range i..i reports it as 0.
      if (how == 0)
        RC_ASSERT(s.a->SetVal(i, v) == 1);
      else if (how == 1)
        (*s.a)[i] = v;
      else
        RC_ASSERT(s.a->Init(v, i, i) == 0);
      s.abuf[static_cast<size_t>(i)] = v;
      // Each value is read back at once through GetVal, before the next element is set.
      RC_ASSERT(SameBits(s.a->GetVal(i), v));
    }
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    os << "a.SetVal(" << (how == 0 ? "SetVal" : how == 1 ? "[]" : "Init") << ")";
    for (const T& v : vals) os << " " << v;
  }
};

template <class T>
struct Resize : Cmd<T> {
  // Negative sizes are drawn to reach the refusal path.
  int n = *rc::gen::inRange(-2, 15);
  void apply(Model& m) const override {
    // A refused negative resize leaves the shape as it was.
    if (n >= 0) ResizeShape(m, n);
  }
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::Resize, [&](cvec::Draw<T>& d) { d.n = n; });
    const Shot<T> before = Take(*s.a);
    // Code runs the call and yields the refusal code it raises, or 0 when it completes.
    const int code = Code([&] { s.a->Resize(n); });
    if (n < 0) {
      // A negative size is refused with 2, and the snapshot shows that no field or value moved.
      RC_ASSERT(code == 2);
      RC_ASSERT(Take(*s.a) == before);
      Check(m, s);
      return;
    }
    RC_ASSERT(code == 0);
    // The shadow must be resized before the model is updated, because ResizeShadow reads the old
    // shape to decide between clearing, keeping and growing.
    ResizeShadow(s.abuf, m, n);
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override { os << "a.Resize(" << n << ")"; }
};

template <class T>
struct Release : Cmd<T> {
  void apply(Model& m) const override { m.dim = m.cap = 0; }
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::Release, [](cvec::Draw<T>&) {});
    // Release frees the buffer whatever the dimension, negative ones included; the model goes to 0
    // and 0.
    s.a->Release();
    s.abuf.clear();
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override { os << "a.Release()"; }
};

// ---- Range operations. ----
template <class T>
struct Range : Cmd<T> {
  // Values 0 to 5 select Zero, Init, SMlt, Sum, Extract into the vector, and Extract into a caller
  // buffer.
  int op = kvtest::Pick("Range.op", 0, 6);
  int first, last;
  T v = *Factor<T>();
  // Both ends are drawn from below 0 to past the end. last is -1 with weight 1 in 4, which stands
  // for "to the end".
  explicit Range(const Model& m)
      : first(*rc::gen::inRange(-2, std::max(m.dim, 0) + 3)),
        last(*rc::gen::weightedOneOf<int>({{1, rc::gen::just(-1)}, {3, rc::gen::inRange(-2, std::max(m.dim, 0) + 3)}})) {}
  void run(const Model& m, Sut<T>& s) const override {
    {
      // Both Extract forms go to the shared check as the same operation.
      static const cvec::Op kOps[] = {cvec::Op::Zero, cvec::Op::Init, cvec::Op::SMlt, cvec::Op::Sum, cvec::Op::Extract, cvec::Op::Extract};
      Through<T>(m, s, kOps[op], [&](cvec::Draw<T>& d) { d.first = first; d.last = last; d.a = v; });
    }
    const int n = std::max(m.dim, 0);
    // A range may start at the dimension itself: it is accepted but covers nothing. With a
    // negative dimension, no first passes this test.
    const bool ok = first >= 0 && first <= m.dim;
    // A last of -1, or one past the end, is clamped to the final index. For example, dim 5, first
    // 2 and last 9 give l = 4 and cnt = 3. A last below first gives cnt 0, and the call is still
    // accepted.
    const int l = (last == -1 || last >= m.dim) ? m.dim - 1 : last;
    const int cnt = ok ? std::max(l - first + 1, 0) : 0;
    const Shot<T> before = Take(*s.a);
    const std::vector<T> vals = s.Avals(m.dim);
    switch (op) {
      case 0:
        // Zero, Init and SMlt return 0 for an accepted range, even an empty one, and -1 for a bad
        // start.
        RC_ASSERT(s.a->Zero(first, last) == (ok ? 0 : -1));
        // The loop runs only over the cnt covered elements, so an empty or refused range leaves
        // the shadow as it was.
        for (int i = first; i < first + cnt; ++i) s.abuf[static_cast<size_t>(i)] = T();
        break;
      case 1:
        RC_ASSERT(s.a->Init(v, first, last) == (ok ? 0 : -1));
        for (int i = first; i < first + cnt; ++i) s.abuf[static_cast<size_t>(i)] = v;
        break;
      case 2:
        // SMlt is judged by ScaledOk within rounding, not exactly; the shadow then takes the value
        // the vector holds.
        RC_ASSERT(s.a->SMlt(v, first, last) == (ok ? 0 : -1));
        for (int i = first; i < first + cnt; ++i) {
          const T got = s.a->GetVal(i);
          RC_LOG() << "x=" << vals[static_cast<size_t>(i)] << " a=" << v << " got=" << got << "\n";
          RC_ASSERT(ScaledOk(got, vals[static_cast<size_t>(i)], v));
          s.abuf[static_cast<size_t>(i)] = got;
        }
        break;
      case 3: {
        const T got = s.a->Sum(first, last);
        T want = T();
        if constexpr (std::is_integral<T>::value) {
          // The reference sums in unsigned so that it wraps the way two's complement does, without
          // signed-overflow behaviour in the test itself.
          unsigned w = 0;
          for (int i = first; i < first + cnt; ++i) w += static_cast<unsigned>(vals[static_cast<size_t>(i)]);
          want = static_cast<T>(w);
        } else {
          for (int i = first; i < first + cnt; ++i) want += vals[static_cast<size_t>(i)];
        }
        // For floating types, two NaN sums are accepted whatever their bits, since the NaN a sum
        // passes on is not fixed.
        RC_ASSERT(SameBits(got, want) || (!std::is_integral<T>::value && HasNaN(got) && HasNaN(want)));
        RC_ASSERT(Take(*s.a) == before);
        break;
      }
      case 4: {
        // With no buffer given, Extract must return a pointer into a's own memory at first. It
        // returns null when the range is refused or when a has no memory.
        T* p = s.a->Extract(first, last, nullptr);
        if (!ok)
          RC_ASSERT(p == nullptr);
        else
          RC_ASSERT(p == (s.a->Adr(0) ? s.a->Adr(0) + first : nullptr));
        RC_ASSERT(Take(*s.a) == before);
        break;
      }
      default: {
        // A one-element buffer is supplied, so Extract may hand back another pointer (for example,
        // one large enough for cnt values). The pointer that comes back is the one freed.
        T* buf = static_cast<T*>(kvelomem_calloc(1, sizeof(T), "prop_vecpi", 0, __FILE__, __LINE__));
        T* p = nullptr;
        // Extract into a buffer never raises a refusal code; a bad range shows only as a null
        // return.
        RC_ASSERT(Code([&] { p = s.a->Extract(first, last, buf); }) == 0);
        if (!ok) {
          RC_ASSERT(p == nullptr);
          // On refusal the result is null, so the original buffer is the one to free.
          p = buf;
        } else if (cnt > 0) {
          RC_ASSERT(SameBits(std::vector<T>(p, p + cnt), std::vector<T>(vals.begin() + first, vals.begin() + first + cnt)));
        } else {
          // An empty range must return the caller's buffer unchanged.
          RC_ASSERT(p == buf);
        }
        kvelomem_free(p, __FILE__, __LINE__);
        RC_ASSERT(Take(*s.a) == before);
      }
    }
    (void)n;
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"Zero", "Init", "SMlt", "Sum", "Extract(null)", "Extract(buf)"};
    os << "a." << names[op] << "(";
    if (op == 1 || op == 2) os << v << ", ";
    os << first << ", " << last << ")";
  }
};

template <class T>
struct Scale : Cmd<T> {
  T a = *Factor<T>();
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::Scale, [&](cvec::Draw<T>& d) { d.a = a; });
    const std::vector<T> vals = s.Avals(m.dim);
    *s.a *= a;
    for (int i = 0; i < m.dim; ++i) {
      const T got = s.a->GetVal(i);
      RC_LOG() << "x=" << vals[static_cast<size_t>(i)] << " got=" << got << "\n";
      RC_ASSERT(ScaledOk(got, vals[static_cast<size_t>(i)], a));
      s.abuf[static_cast<size_t>(i)] = got;
    }
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "a *= " << a; }
};

template <class T>
struct AddScalar : Cmd<T> {
  T a = *AnyOf<T>();
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::AddScalar, [&](cvec::Draw<T>& d) { d.a = a; });
    // Calls the base class's scalar +=, so the check exercises C_Vec's operator with the concrete
    // vector as its object.
    static_cast<C_Vec<T, int>&>(*s.a) += a;
    for (int i = 0; i < m.dim; ++i) {
      T& e = s.abuf[static_cast<size_t>(i)];
      const T got = s.a->GetVal(i);
      if constexpr (std::is_integral<T>::value) {
        // The int reference adds in unsigned, so overflow is expected to wrap. For example,
        // INT_MAX + 1 must give INT_MIN.
        RC_ASSERT(got == static_cast<T>(static_cast<unsigned>(a) + static_cast<unsigned>(e)));
      } else {
        // Which of two NaN operands a sum passes on is not fixed: NaN for NaN, else the sum.
        RC_ASSERT(SameValue(cd(got), cd(a + e)));
      }
      e = got;
    }
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "a += (scalar) " << a; }
};


// Operand choices: 0 x = b, y = a; 1 x = a, y = b; 2 x = y = a (same object); 3 x a view of a
// from k on, y a view of a from 0 shrunk to match; 4 the other way round; 5 x a view of a from
// 0, y = a.
template <class T>
struct Axpy : Cmd<T> {
  // how selects among the six operand patterns listed above the struct.
  int how = kvtest::Pick("Axpy.how", 0, 6);
  int form = kvtest::Pick("Axpy.form", 0, 3);  // Axpy, += (a = 1), -= (a = -1)
  T a = *Factor<T>();
  int k;
  // k runs from 0 to a's dimension inclusive; k equal to the dimension gives an empty view.
  explicit Axpy(const Model& m) : k(*rc::gen::inRange(0, std::max(m.dim, 0) + 1)) {}
  void checkPreconditions(const Model& m) const override {
    // Guards shrunk runs, where the model's dimension may have dropped below the drawn k.
    RC_PRE(k <= std::max(m.dim, 0));
    RC_PRE(how < 3 || m.dim >= 0);  // views start inside a vector of no negative dimension
  }
  void run(const Model& m, Sut<T>& s) const override {
    {
      static const cvec::Op kForms[] = {cvec::Op::Axpy, cvec::Op::PlusEq, cvec::Op::MinusEq};
      // Maps each value of how to the aliasing pattern the shared check reproduces. For how 1, the
      // values are swapped so that the draw's x holds a's values.
      static const cvec::Pat kPats[] = {cvec::Pat::Separate, cvec::Pat::Separate, cvec::Pat::Same, cvec::Pat::Shifted, cvec::Pat::ShiftedBack, cvec::Pat::XViewOfY};
      Through<T>(m, s, kForms[form], [&](cvec::Draw<T>& d) {
        d.a = a;
        d.koff = k;
        d.pat = kPats[how];
        if (how == 1) std::swap(d.xv, d.yv);
      });
    }
    const int n = std::max(m.dim, 0);
    // += and -= are checked as Axpy with factor 1 and -1 respectively.
    const T factor = form == 0 ? a : form == 1 ? T(1) : T(-1);
    std::unique_ptr<C_Vec<T, int>> vx, vy;
    C_Vec<T, int>* x = nullptr;
    C_Vec<T, int>* y = nullptr;
    std::vector<T> xs, ys;
    const std::vector<T> av = s.Avals(m.dim);
    // Where the written operand starts within a's shadow. It is 0 except when y is a view from k
    // on.
    int yoff = 0;  // where y starts in a (when y is in a)
    switch (how) {
      case 0: x = s.b.get(); y = s.a.get(); xs = s.bv; ys = av; break;
      case 1: x = s.a.get(); y = s.b.get(); xs = av; ys = s.bv; break;
      case 2: x = y = s.a.get(); xs = ys = av; break;
      case 3:
      case 4: {
        // For example, dim 6, k 2 and how 3 give x = a.Lnk(2) with dimension 4, and y = a.Lnk(0)
        // shrunk to 4. x reads a[2..6) while y writes a[0..4), so the two overlap in a[2..4).
        vx.reset(s.a->Lnk(how == 3 ? k : 0));
        vy.reset(s.a->Lnk(how == 3 ? 0 : k));
        C_Vec<T, int>* shorter = how == 3 ? vy.get() : vx.get();
        // Shrinking a view is accepted, because it stays within the borrowed memory.
        RC_ASSERT(shorter->Resize(n - k) == 0);
        x = vx.get();
        y = vy.get();
        xs.assign(av.begin() + (how == 3 ? k : 0), av.begin() + (how == 3 ? n : n - k));
        ys.assign(av.begin() + (how == 3 ? 0 : k), av.begin() + (how == 3 ? n - k : n));
        yoff = how == 3 ? 0 : k;
        break;
      }
      default:
        // A full view and a itself share every element, but they are different objects.
        vx.reset(s.a->Lnk(0));
        x = vx.get();
        y = s.a.get();
        xs = ys = av;
    }
    const bool yIsB = how == 1;
    const Shot<T> beforeA = Take(*s.a), beforeB = Take(*s.b);
    // x.Axpy(y, a) updates its argument y, as the comparison reads the result from y.
    const int code = Code([&] {
      if (form == 0)
        x->Axpy(*y, a);
      else if (form == 1)
        *y += *x;
      else
        *y -= *x;
    });
    // Operands of different dimensions are refused with 2872, and neither vector changes. One way
    // to get here is a b of dimension 0 while a's dimension is negative.
    if (xs.size() != ys.size() || x->Dim() != y->Dim()) {
      RC_ASSERT(code == 2872);
      RC_ASSERT(Take(*s.a) == beforeA && Take(*s.b) == beforeB);
      Check(m, s);
      return;
    }
    RC_ASSERT(code == 0);
    // The unaliased call on copies, and the reference.
    VP<T> cx(static_cast<int>(xs.size())), cy(static_cast<int>(ys.size()));
    for (size_t i = 0; i < xs.size(); ++i) {
      cx[static_cast<int>(i)] = xs[i];
      cy[static_cast<int>(i)] = ys[i];
    }
    cx.Axpy(cy, factor);
    for (size_t i = 0; i < ys.size(); ++i) {
      const T got = y->GetVal(static_cast<int>(i));
      RC_LOG() << "i=" << i << " y=" << ys[i] << " x=" << xs[i] << " a=" << factor << " got=" << got
               << " unaliased=" << cy.GetVal(static_cast<int>(i)) << "\n";
      // Each element is checked against the values from before the call. An overlapping view must
      // therefore behave as if x had been read in full before y was written.
      RC_ASSERT(AxpyOk(got, ys[i], xs[i], factor));
      // The comparison with the unaliased result is binding only for int; for floating types the
      // second term always holds.
      RC_ASSERT(SameValue(std::complex<double>(cd(got)), cd(cy.GetVal(static_cast<int>(i)))) || !std::is_integral<T>::value);
      // The result is written back to whichever shadow holds y, at y's offset within a.
      if (yIsB)
        s.bv[i] = got;
      else
        s.abuf[static_cast<size_t>(yoff) + i] = got;
    }
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"x=b y=a", "x=a y=b", "x=y=a", "x=a.Lnk(k) y=a.Lnk(0)", "x=a.Lnk(0) y=a.Lnk(k)", "x=a.Lnk(0) y=a"};
    os << (form == 0 ? "Axpy" : form == 1 ? "y += x" : "y -= x") << "(" << names[how] << ", k=" << k;
    if (form == 0) os << ", a=" << a;
    os << ")";
  }
};


template <class T>
struct Dot : Cmd<T> {
  // how values 0 to 3 pick the operand pairs named in the comment.
  int how = kvtest::Pick("Dot.how", 0, 4);  // a.b, a.a, a.view(0) of a, view(k).view(0)
  int k;
  explicit Dot(const Model& m) : k(*rc::gen::inRange(0, std::max(m.dim, 0) + 1)) {}
  void checkPreconditions(const Model& m) const override {
    RC_PRE(k <= std::max(m.dim, 0));
    // Views need a dimension of 0 or more to start inside.
    RC_PRE(how < 2 || m.dim >= 0);
  }
  void run(const Model& m, Sut<T>& s) const override {
    {
      static const cvec::Pat kPats[] = {cvec::Pat::Separate, cvec::Pat::Same, cvec::Pat::XViewOfY, cvec::Pat::Shifted};
      // The shared check takes the same pattern once for the dot product and once for Diff.
      for (cvec::Op op : {cvec::Op::Dot, cvec::Op::Diff})
        Through<T>(m, s, op, [&](cvec::Draw<T>& d) {
          d.koff = k;
          d.pat = kPats[how];
        });
    }
    const int n = std::max(m.dim, 0);
    const std::vector<T> av = s.Avals(m.dim);
    std::unique_ptr<C_Vec<T, int>> v1, v2;
    C_Vec<T, int>* x = s.a.get();
    C_Vec<T, int>* y = nullptr;
    std::vector<T> xs = av, ys;
    if (how == 0) {
      y = s.b.get();
      ys = s.bv;
    } else if (how == 1) {
      y = s.a.get();
      ys = av;
    } else if (how == 2) {
      v1.reset(s.a->Lnk(0));
      y = v1.get();
      ys = av;
    } else {
      // For example, dim 5 and k 2 give x = a[2..5) and y = a[0..3), a shifted overlap with both
      // of length 3.
      v1.reset(s.a->Lnk(k));
      v2.reset(s.a->Lnk(0));
      RC_ASSERT(v2->Resize(n - k) == 0);
      x = v1.get();
      y = v2.get();
      xs.assign(av.begin() + k, av.end());
      ys.assign(av.begin(), av.begin() + (n - k));
    }
    const Shot<T> beforeA = Take(*s.a), beforeB = Take(*s.b);
    T got = T();
    double d = -1;
    // The dot product runs under Code, so that a refusal shows as a code rather than ending the
    // test.
    const int code = Code([&] { got = (*x) * (*y); });
    // Neither the dot product nor its refusal may change a or b.
    RC_ASSERT(Take(*s.a) == beforeA && Take(*s.b) == beforeB);
    // On refusal, Diff must refuse with the same code, 2872, and leave its output at the marker
    // -1.
    if (x->Dim() != y->Dim()) {
      RC_ASSERT(code == 2872);
      RC_ASSERT(Code([&] { x->Diff(*y, d); }) == 2872);
      RC_ASSERT(d == -1);
      return;
    }
    RC_ASSERT(code == 0);
    RC_LOG() << "dot " << got << "\n";
    // DotOk judges the product against the values from before the call, whatever the aliasing.
    RC_ASSERT(DotOk(got, xs, ys));
    // Diff: |sum (x - y)^2| (complex squares), the same for the same values however aliased.
    RC_ASSERT(x->Diff(*y, d) == 0);
    RC_ASSERT(Take(*s.a) == beforeA && Take(*s.b) == beforeB);
    // Separate copies give the unaliased distance. Any operand other than a itself must match it
    // exactly.
    VP<T> cx(static_cast<int>(xs.size())), cy(static_cast<int>(ys.size()));
    for (size_t i = 0; i < xs.size(); ++i) {
      cx[static_cast<int>(i)] = xs[i];
      cy[static_cast<int>(i)] = ys[i];
    }
    double dref = -1;
    RC_ASSERT(cx.Diff(cy, dref) == 0);
    RC_LOG() << "diff " << d << " unaliased " << dref << "\n";
    // A vector against itself (the same object) is at distance 0 without a look at its
    // values; any other operand, a view of the same memory included, as against a copy.
    if (how == 1) {
      // The same object gives exactly 0, even when a holds NaN or infinities.
      RC_ASSERT(d == 0.0);
      Check(m, s);
      return;
    }
    RC_ASSERT(SameValue(d, dref));
    bool nan = false, finite = true;
    // The reference sums the complex squares (x-y)^2: the real part er²-ei² and the imaginary part
    // 2·er·ei. scale sums |e|², which bounds the rounding. For example, e = 1+1i adds 0 to sr, 2
    // to si and 2 to scale. For real types, si stays 0.
    long double sr = 0, si = 0, scale = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      nan = nan || HasNaN(xs[i]) || HasNaN(ys[i]);
      finite = finite && AllFinite(xs[i]) && AllFinite(ys[i]);
      if constexpr (std::is_integral<T>::value || std::is_floating_point<T>::value) {
        const long double e = static_cast<long double>(xs[i]) - static_cast<long double>(ys[i]);
        sr += e * e;
        scale += e * e;
      } else {
        const long double er = static_cast<long double>(xs[i].real()) - ys[i].real();
        const long double ei = static_cast<long double>(xs[i].imag()) - ys[i].imag();
        sr += er * er - ei * ei;
        si += 2 * er * ei;
        scale += er * er + ei * ei;
      }
    }
    // Any NaN operand must make the distance NaN.
    if (nan) {
      RC_ASSERT(std::isnan(d));
    } else if (finite) {
      // The expected value is the magnitude of the complex sum. Infinite but non-NaN operands get
      // no bound here.
      const long double r = std::sqrt(sr * sr + si * si);
      // The tolerance grows with the length: (n+4)·4·DBL_EPSILON relative to scale.
      RC_ASSERT(Near(d, r, scale, (xs.size() + 4) * 4 * DBL_EPSILON));
    }
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"a*b", "a*a", "a*a.Lnk(0)", "a.Lnk(k)*a.Lnk(0)"};
    os << "Dot/Diff(" << names[how] << ", k=" << k << ")";
  }
};


template <class T>
struct Norm : Cmd<T> {
  // Types -1 and 3 fall outside the three accepted norm types, so the refusal path is drawn on
  // purpose.
  int type = kvtest::Pick("Norm.type", -1, 4);
  int form = kvtest::Pick("Norm.form", 0, 2);  // Nrm(type), the named forms
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::Nrm, [&](cvec::Draw<T>& d) { d.type = type; });
    const std::vector<T> av = s.Avals(m.dim);
    const Shot<T> before = Take(*s.a);
    double got = -1;
    // The int is cast to the enum unchanged, out-of-range values included.
    const int code = Code([&] { got = s.a->Nrm(static_cast<E_NrmType>(type)); });
    RC_ASSERT(Take(*s.a) == before);
    if (type < 0 || type > 2) {
      // An empty vector has every norm 0, whatever the type names; a nonempty one refuses (3).
      RC_ASSERT(code == (m.dim > 0 ? 3 : 0));
      Check(m, s);
      return;
    }
    RC_ASSERT(code == 0);
    RC_LOG() << "norm " << got << "\n";
    RC_ASSERT(NormOk(got, type, av));
    // form 1 compares the named forms bit for bit with Nrm: type 2 with Nrm2 and type 0 with
    // NrmInf. Type 1 has no named form here.
    if (form == 1 && type != 1) {
      const double named = type == 2 ? s.a->Nrm2() : s.a->NrmInf();
      RC_ASSERT(SameBits(named, got));
    }
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "a.Nrm(" << type << ")"; }
};

template <class T>
struct Normalize : Cmd<T> {
  int type = kvtest::Pick("Normalize.type", 0, 3);
  bool withNorm = *kvtest::Choice(0, 2) == 0;
  // int has no Normalize; RunVecPi also stops expecting this command for int.
  void checkPreconditions(const Model&) const override { RC_PRE(!std::is_integral<T>::value); }
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::Normalize, [&](cvec::Draw<T>& d) { d.type = type; });
    // The body is compiled only for floating types, so that the int instantiation still builds.
    if constexpr (!std::is_integral<T>::value) {
      const std::vector<T> av = s.Avals(m.dim);
      // The norm is taken before the call, to compare with the value Normalize reports and to
      // choose how each element is judged.
      const double before = s.a->Nrm(static_cast<E_NrmType>(type));
      double norm = -7;
      RC_ASSERT(s.a->Normalize(static_cast<E_NrmType>(type), withNorm ? &norm : nullptr) == 0);
      // The norm reported through the out-parameter must be the same bits as Nrm's result.
      if (withNorm) RC_ASSERT(SameBits(norm, before));
      bool nan = false, inf = false;
      const long double r = RefNorm(type, av, nan, inf);
      for (int i = 0; i < m.dim; ++i) {
        const T got = s.a->GetVal(i);
        const T x = av[static_cast<size_t>(i)];
        RC_LOG() << "x=" << x << " norm=" << before << " got=" << got << "\n";
        // A zero norm leaves every value as it was, bit for bit, with no division.
        if (before == 0.0) {
          RC_ASSERT(SameBits(got, x));
        } else if (nan || HasNaN(x)) {
          RC_ASSERT(HasNaN(got));
        } else if (!inf && type != 0) {
          // x / r within a few roundings of the reference.
          // Divided by the norm it reports (a subnormal norm is itself rounded to few bits).
          const long double rr = std::fabs(before) < DBL_MIN ? static_cast<long double>(before) : r;
          if constexpr (std::is_floating_point<T>::value) {
            RC_ASSERT(Near(got, x / rr, std::fabs(x / rr), 16 * DBL_EPSILON));
          } else {
            RC_ASSERT(Near(got.real(), x.real() / rr, MagL(x) / rr, 16 * DBL_EPSILON));
            RC_ASSERT(Near(got.imag(), x.imag() / rr, MagL(x) / rr, 16 * DBL_EPSILON));
          }
        }
        // The shadow adopts the normalised values, whichever branch judged them.
        s.abuf[static_cast<size_t>(i)] = got;
      }
    }
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "a.Normalize(" << type << (withNorm ? ", &norm)" : ", null)"); }
};

template <class T>
struct Extreme : Cmd<T> {
  bool largest = *kvtest::Choice(0, 2) == 0;
  int first, last;
  explicit Extreme(const Model& m)
      : first(*rc::gen::inRange(-2, std::max(m.dim, 0) + 3)),
        last(*rc::gen::weightedOneOf<int>({{1, rc::gen::just(-1)}, {3, rc::gen::inRange(-2, std::max(m.dim, 0) + 3)}})) {}
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, largest ? cvec::Op::IMax : cvec::Op::IMin, [&](cvec::Draw<T>& d) { d.first = first; d.last = last; });
    const std::vector<T> av = s.Avals(m.dim);
    const int n = m.dim;
    // The index returned is relative to first, not to the start of the vector.
    const int got = largest ? s.a->IMax(first, last) : s.a->IMin(first, last);
    const int l = (last == -1 || last >= n) ? n - 1 : last;
    // An empty or refused range returns -2 for int and -1 for the other types.
    const int empty = std::is_same<T, int>::value ? -2 : -1;
    // A start past the end or a range with fewer than one element gets the empty answer; first ==
    // n counts as empty here.
    if (first < 0 || first > n || l - first + 1 < 1) {
      RC_ASSERT(got == empty);
      Check(m, s);
      return;
    }
    int want = -1;
    // The first NaN in the range wins outright, at its offset from first.
    for (int i = first; i <= l && want < 0; ++i)
      if (HasNaN(av[static_cast<size_t>(i)])) want = i - first;
    if (want < 0) {
      // For complex values the key is |re| + |im|, not the modulus, matching the comparison used
      // by the BLAS.
      auto key = [](T v) -> long double {
        if constexpr (std::is_integral<T>::value)
          return std::fabs(static_cast<long double>(v));
        else if constexpr (std::is_floating_point<T>::value)
          return std::fabs(v);
        else
          return static_cast<long double>(std::fabs(v.real()) + std::fabs(v.imag()));  // as the BLAS adds them
      };
      // The comparisons are strict, so a tie keeps the earliest index. For example, [3, -5, 5]
      // with IMax gives keys 3, 5, 5 and the answer 1.
      want = 0;
      for (int i = first + 1; i <= l; ++i) {
        const long double kv = key(av[static_cast<size_t>(i)]), kh = key(av[static_cast<size_t>(first + want)]);
        if (largest ? kv > kh : kv < kh) want = i - first;
      }
    }
    RC_LOG() << "got " << got << " want " << want << "\n";
    RC_ASSERT(got == want);
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "a." << (largest ? "IMax" : "IMin") << "(" << first << ", " << last << ")"; }
};

// ---- Copies and assignments. ----
// Source choices: 0 b, 1 a itself, 2 a view of a from k on.
template <class T>
struct CopyIn : Cmd<T> {
  // int has no Assign, so for int form is drawn only from the values 0 and 2.
  int form;  // 0 Copy, 1 Assign (not int), 2 operator=
  int src = kvtest::Pick("CopyIn.src", 0, 3);
  int k;
  explicit CopyIn(const Model& m)
      : form(std::is_same<T, int>::value ? *rc::gen::element(0, 2) : *kvtest::Choice(0, 3)), k(*rc::gen::inRange(0, std::max(m.dim, 0) + 1)) {}
  void checkPreconditions(const Model& m) const override {
    RC_PRE(k <= std::max(m.dim, 0));
    RC_PRE(src != 2 || m.dim >= 0);
  }
  // A view from k on has the length of a's non-negative dimension minus k.
  int SrcDim(const Model& m) const { return src == 0 ? m.bdim : src == 1 ? m.dim : std::max(m.dim, 0) - k; }
  void apply(Model& m) const override {
    const int n = SrcDim(m);
    // Copy and Assign resize a to the source's dimension, so a negative source is refused and the
    // shape stays as it was.
    if (n < 0 && form != 2) return;
    // operator= from another vector takes the source's dimension as a fresh capacity, even a
    // negative one. Self-assignment leaves the shape untouched.
    if (form == 2) {
      if (src != 1) m.dim = m.cap = n;
    } else {
      // Copy and Assign follow the Resize rule, reusing a's buffer whenever it fits.
      ResizeShape(m, n);
    }
  }
  void run(const Model& m, Sut<T>& s) const override {
    {
      const cvec::Op op = form == 0 ? cvec::Op::Copy : (form == 1 && !std::is_same<T, int>::value) ? cvec::Op::AssignValues : cvec::Op::Assign;
      static const cvec::Pat kPats[] = {cvec::Pat::Separate, cvec::Pat::Same, cvec::Pat::XViewOfY};
      Through<T>(m, s, op, [&](cvec::Draw<T>& d) { d.pat = kPats[src]; });
    }
    std::unique_ptr<C_Vec<T, int>> view;
    std::vector<T> sv;
    VP<T>* from = nullptr;
    if (src == 0) {
      from = s.b.get();
      sv = s.bv;
    } else if (src == 1) {
      from = s.a.get();
      sv = s.Avals(m.dim);
    } else {
      view.reset(s.a->Lnk(k));
      // A view is handled through the concrete type, which is the type the assignment operators
      // here take.
      from = static_cast<VP<T>*>(view.get());
      const std::vector<T> av = s.Avals(m.dim);
      sv.assign(av.begin() + k, av.end());
    }
    const Shot<T> before = Take(*s.a);
    const int code = Code([&] {
      if (form == 0) {
        RC_ASSERT(s.a->Copy(*from) == 0);
      } else if (form == 1) {
        if constexpr (!std::is_same<T, int>::value) RC_ASSERT(s.a->Assign(*from) == 0);
      } else {
        *s.a = *from;
      }
    });
    if (SrcDim(m) < 0 && form != 2) {
      // A source of negative dimension: the resize refuses it (2), nothing changed.
      RC_ASSERT(code == 2);
      RC_ASSERT(Take(*s.a) == before);
      Check(m, s);
      return;
    }
    RC_ASSERT(code == 0);
    Model after = m;
    apply(after);
    // operator= from another source rebuilds the buffer at exactly the source's length. Every
    // other case keeps a's buffer, resized by the Resize rule, then overwrites its front with the
    // source values.
    if (form == 2 && src != 1) {
      s.abuf = sv;
    } else {
      // With a negative source dimension this branch is reached only by self-assignment. The
      // shadow is then resized to the dimension a already has, so nothing changes.
      ResizeShadow(s.abuf, m, SrcDim(m) < 0 ? m.dim : SrcDim(m));
      for (size_t i = 0; i < sv.size(); ++i) s.abuf[i] = sv[i];
    }
    Check(after, s);
    // The assigned vector must get memory of its own, not share the source's.
    if (form == 2 && after.dim > 0 && src != 1) RC_ASSERT(s.a->Adr(0) != from->Adr(0));
  }
  void show(std::ostream& os) const override {
    static const char* forms[] = {"a.Copy", "a.Assign", "a ="};
    static const char* srcs[] = {"b", "a", "a.Lnk(k)"};
    os << forms[form] << "(" << srcs[src] << ", k=" << k << ")";
  }
};

// A view of a from k on takes b's values (operator= or Assign into a view): they land in a's
// memory from k on; a view that would have to grow refuses (2870) and nothing changes.
template <class T>
struct IntoView : Cmd<T> {
  int k;
  // For int, only operator= is exercised, since Assign has no int form.
  bool assign = !std::is_same<T, int>::value && *kvtest::Choice(0, 2) == 0;
  explicit IntoView(const Model& m) : k(*rc::gen::inRange(0, std::max(m.dim, 0) + 1)) {}
  // Requires a non-negative dimension, because a view needs a start within a.
  void checkPreconditions(const Model& m) const override { RC_PRE(k <= m.dim); }
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, assign ? cvec::Op::AssignValues : cvec::Op::Assign, [&](cvec::Draw<T>& d) {
      d.pat = cvec::Pat::YViewOfOther;
      d.koff = k;
    });
    std::unique_ptr<C_Vec<T, int>> view(s.a->Lnk(k));
    VP<T>& v = static_cast<VP<T>&>(*view);
    // A view borrows: it has a capacity of 0 and does not own the memory, and its length is
    // whatever follows k.
    RC_ASSERT(v.Dim() == std::max(m.dim, 0) - k && v.capacity == 0 && v.ptr.owns == 0);
    const Shot<T> beforeA = Take(*s.a), beforeB = Take(*s.b);
    const int vdim = v.Dim();
    const int code = Code([&] {
      if constexpr (!std::is_same<T, int>::value) {
        if (assign) {
          v.Assign(*s.b);
          return;
        }
      }
      v = *s.b;
    });
    // A source longer than the view is refused with 2870 while a holds values, and both vectors
    // keep every field as they were.
    if (m.bdim > vdim && beforeA.dim != 0) {
      RC_ASSERT(code == 2870);
      RC_ASSERT(Take(*s.a) == beforeA && Take(*s.b) == beforeB);
      Check(m, s);
      return;
    }
    // When a is empty, either outcome is accepted. In both cases a is left as it was, because the
    // view is a separate object.
    if (m.bdim > vdim) {  // a view of nothing borrows no memory: it may take a buffer
      RC_ASSERT(code == 0 || code == 2870);
      Check(m, s);
      return;
    }
    RC_ASSERT(code == 0);
    RC_ASSERT(v.Dim() == m.bdim);
    // An accepted assignment writes b's values into a's memory, starting at k.
    for (int i = 0; i < m.bdim; ++i) s.abuf[static_cast<size_t>(k + i)] = s.bv[static_cast<size_t>(i)];
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "a.Lnk(" << k << ")" << (assign ? ".Assign(b)" : " = b"); }
};

template <class T>
struct CopyConstruct : Cmd<T> {
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::CopyCtor, [](cvec::Draw<T>&) {});
    // The copy constructor must reproduce a's dimension and values in memory of its own.
    VP<T> c(*s.a);
    RC_ASSERT(c.Dim() == m.dim);
    RC_ASSERT(c.ptr.owns == 1);
    RC_ASSERT(SameBits(ValuesOf(c), s.Avals(m.dim)));
    if (m.dim > 0) RC_ASSERT(c.Adr(0) != s.a->Adr(0));
    // Resizing the copy, which grows it, must leave a untouched; Check then confirms that.
    c.Resize(c.Dim() > 0 ? c.Dim() + 3 : 2);
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "C_VecPi c(a)"; }
};

// ---- Views. ----
template <class T>
struct Link : Cmd<T> {
  int k;
  std::vector<T> vals;
  // k runs from -1 to one past the end, to reach both refusal sides. vals fits within the view
  // when k is valid.
  explicit Link(const Model& m) : k(*rc::gen::inRange(-1, std::max(m.dim, 0) + 2)) {
    const int len = std::max(m.dim, 0) - k;
    vals = Values<T>(len > 0 ? *rc::gen::inRange(0, len + 1) : 0);
  }
  void checkPreconditions(const Model& m) const override {
    // In shrunk runs, the values drawn must still fit within the view.
    RC_PRE(static_cast<int>(vals.size()) <= std::max(std::max(m.dim, 0) - k, 0));
  }
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::Lnk, [&](cvec::Draw<T>& d) { d.k = k; });
    const Shot<T> before = Take(*s.a);
    C_Vec<T, int>* raw = nullptr;
    const int code = Code([&] { raw = s.a->Lnk(k); });
    std::unique_ptr<C_Vec<T, int>> view(raw);
    // A start below 0 or past the dimension is refused with 2872, and a stays as it was.
    if (k < 0 || k > m.dim) {
      RC_ASSERT(code == 2872);
      RC_ASSERT(Take(*s.a) == before);
      Check(m, s);
      return;
    }
    RC_ASSERT(code == 0);
    VP<T>& v = static_cast<VP<T>&>(*view);
    RC_ASSERT(v.Dim() == m.dim - k && v.capacity == 0 && v.ptr.owns == 0);
    // The view's first element is a's element k, at the same address.
    if (m.dim > 0) RC_ASSERT(v.Adr(0) == s.a->Adr(0) + k);
    // Written through the view, read through the vector.
    for (size_t i = 0; i < vals.size(); ++i) {
      RC_ASSERT(v.SetVal(static_cast<int>(i), vals[i]) == 1);
      // Values written through the view are recorded in a's shadow at k onward, and Check reads
      // them back through a.
      s.abuf[static_cast<size_t>(k) + i] = vals[i];
    }
    // The view's binary form is the vector's tail; a view may shrink, not grow.
    const Bytes tail = Written([&](FILE* f) { v.Write(f); });
    Bytes want;
    const std::vector<T> av = s.Avals(m.dim);
    PutBE(want, static_cast<int32_t>(m.dim - k));
    for (int i = k; i < m.dim; ++i) PutBE(want, av[static_cast<size_t>(i)]);
    RC_ASSERT(tail == want);
    // After a shrink by one, growing by two goes past the borrowed length and is refused with
    // 2870, leaving the view unchanged.
    if (v.Dim() > 1) {  // (a view shrunk to 0 forgets the memory: it may then allocate)
      RC_ASSERT(v.Resize(v.Dim() - 1) == 0);
      const Shot<T> vs = Take(v);
      RC_ASSERT(Code([&] { v.Resize(v.Dim() + 2); }) == 2870);
      RC_ASSERT(Take(v) == vs);
    }
    // The view is destroyed before Check, so that a can be seen not to depend on the view's
    // lifetime.
    view.reset();
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    os << "a.Lnk(" << k << ") set";
    for (const T& v : vals) os << " " << v;
  }
};

// Attach on a copy of a: a caller's array, the own buffer at its start (the vector keeps it),
// inside it or at its end (refused), null.
template <class T>
struct AttachCmd : Cmd<T> {
  // The kinds, from 0 to 3, are: a caller's array, a's own buffer from its start, a's buffer past
  // its start, and null.
  int kind = kvtest::Pick("Attach.kind", 0, 4);
  // n starts at -1 to reach the path for a negative count.
  int n = *rc::gen::inRange(-1, 12);
  int k;
  explicit AttachCmd(const Model& m) : k(*rc::gen::inRange(0, std::max(m.dim, 0) + 1)) {}
  void checkPreconditions(const Model& m) const override { RC_PRE(k <= std::max(m.dim, 0)); }
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::Attach, [&](cvec::Draw<T>& d) {
      d.n = kind == 3 ? 0 : n;
      d.cut = kind == 1 || kind == 2 ? 1 : 0;
      d.k = kind == 2 ? k : 0;
    });
    const std::vector<T> av = s.Avals(m.dim);
    // The work is done on a copy, so a and its shadow are never touched by Attach.
    VP<T> c(static_cast<int>(av.size()));
    for (size_t i = 0; i < av.size(); ++i) c[static_cast<int>(i)] = av[i];
    const int cap = c.capacity;
    const std::vector<T> cv = ValuesOf(c);
    if (kind == 0) {
      // The caller's array has one guard element of 55 at each end, and n elements are attached
      // between them.
      std::vector<T> mem(static_cast<size_t>(std::max(n, 0) + 2), T(55));
      const std::vector<T> orig = mem;
      RC_ASSERT(c.Attach(n, mem.data() + 1) == 0);
      RC_ASSERT(c.Dim() == n && c.capacity == 0 && c.ptr.owns == 0 && c.Adr(0) == mem.data() + 1);
      for (int i = 0; i < n; ++i) c[i] = T(3);
      // Growing refused, shrinking and releasing forget the array.
      RC_ASSERT(Code([&] { c.Resize(n + 1); }) == (n + 1 == 0 ? 0 : 2870));
      c.Release();
      // Neither the writes nor Release may touch the guard elements.
      RC_ASSERT(SameBits(mem.front(), orig.front()) && SameBits(mem.back(), orig.back()));
    } else if (kind == 1 && m.dim > 0) {
      // Its own buffer from the start: still owned, capacity kept; more than it holds refused.
      const Shot<T> before = Take(c);
      const int code = Code([&] { c.Attach(n, c.Adr(0)); });
      // Attaching the own buffer for more than its capacity is refused with 2870, and nothing
      // changes.
      if (n > cap) {
        RC_ASSERT(code == 2870);
        RC_ASSERT(Take(c) == before);
      } else {
        RC_ASSERT(code == 0);
        // The vector keeps ownership, its capacity and its buffer address, and its first n values
        // stay as they were.
        RC_ASSERT(c.Dim() == n && c.capacity == cap && c.ptr.owns == 1 && c.ptr.data == before.data);
        if (n > 0) RC_ASSERT(SameBits(ValuesOf(c), std::vector<T>(cv.begin(), cv.begin() + n)));
        // Writes back what it holds, reads it back.
        if (n >= 0) {
          const Bytes b = Written([&](FILE* f) { c.Write(f); });
          VP<T> r(0);
          FILE* f = StreamOf(b);
          RC_ASSERT(Code([&] { r.Read(f); }) == 0);
          std::fclose(f);
          RC_ASSERT(SameBits(ValuesOf(r), ValuesOf(c)));
        }
      }
    } else if (kind == 2 && m.dim > 0 && k > 0) {
      // Inside its own buffer past the start, or at its end: the buffer would go under the view.
      const Shot<T> before = Take(c);
      // Attaching a's own buffer at an offset past the start is refused with 2870, whatever the
      // count.
      RC_ASSERT(Code([&] { c.Attach(std::min(n, m.dim - k), c.Adr(0) + k); }) == 2870);
      RC_ASSERT(Take(c) == before);
    } else {
      RC_ASSERT(c.Attach(0, nullptr) == 0);
      RC_ASSERT(c.Dim() == 0 && c.ptr.owns == 0 && c.Adr(0) == nullptr);
      // After a null attach, a resize allocates a new buffer, which must come zero-filled.
      RC_ASSERT(c.Resize(2) == 0);  // borrowing and empty: a fresh buffer
      RC_ASSERT(c.GetVal(1) == T());
    }
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    static const char* kinds[] = {"caller array", "own start", "own buffer at k", "null"};
    os << "copy of a .Attach(" << kinds[kind] << ", n=" << n << ", k=" << k << ")";
  }
};

// ---- Binary forms. ----

template <class T>
struct WriteRead : Cmd<T> {
  // The forms, from 0 to 4, are: a round trip, a cut or negative file, the base class's Write,
  // TakeValues, and a short ReadValues.
  int form = kvtest::Pick("WriteRead.form", 0, 5);
  int cut = *rc::gen::inRange(1, 30);
  // Only TakeValues changes the shape; the other forms leave a as it was.
  void apply(Model& m) const override {
    if (form == 3) {
      // a takes the values of a vector holding b's: its buffer when a's capacity is short,
      // else a copy.
      const int n = m.bdim;
      // For example, a with dim 2 and cap 2 taking 5 values adopts the source buffer (dim = cap =
      // 5). Taking 1 value shrinks by the Resize rule to dim 1 with cap 2.
      if (n > 0 && n > m.cap)
        m.dim = m.cap = n;
      else
        ResizeShape(m, n);
    }
  }
  void run(const Model& m, Sut<T>& s) const override {
    {
      static const cvec::Op kForms[] = {cvec::Op::Write, cvec::Op::Read, cvec::Op::Write, cvec::Op::TakeValues, cvec::Op::ReadValues};
      Through<T>(m, s, kForms[form], [&](cvec::Draw<T>& d) {
        // For form 1, a cut that is a multiple of 3 is passed to the draw as -1, matching the
        // negative-dimension variant below.
        d.cut = form == 1 ? (cut % 3 == 0 ? -1 : cut) : 0;
        d.n = std::max(m.dim, 0) + cut;
        if (form == 1 || form == 4) d.xv = s.Avals(m.dim);
      });
    }
    const std::vector<T> av = s.Avals(m.dim);
    const Shot<T> before = Take(*s.a);
    if (form == 0 || form == 1) {
      int code = 0;
      // The second argument captures the refusal code of the Write call.
      const Bytes b = Written([&](FILE* f) { s.a->Write(f); }, &code);
      RC_ASSERT(Take(*s.a) == before);
      if (m.dim < 0) {
        // Read refuses a negative dimension: Write must refuse it too, and write nothing.
        RC_LOG() << "code " << code << " bytes " << b.size() << "\n";
        RC_ASSERT(code == 2);
        RC_ASSERT(b.empty());
        Check(m, s);
        return;
      }
      RC_ASSERT(code == 0);
      // The file must be exactly the image that PiImage builds for this dimension and these
      // values.
      RC_ASSERT(b == PiImage(m.dim, av));
      if (form == 0) {
        // Read back into a fresh vector, and into a itself (nothing changes).
        VP<T> r(0);
        FILE* f = StreamOf(b);
        RC_ASSERT(Code([&] { r.Read(f); }) == 0);
        std::fclose(f);
        RC_ASSERT(r.Dim() == m.dim && SameBits(ValuesOf(r), av));
        RC_ASSERT(Written([&](FILE* g) { r.Write(g); }) == b);
        f = StreamOf(b);
        // Reading a's own image back into a must leave its shape, values and buffer as Check
        // expects.
        RC_ASSERT(Code([&] { s.a->Read(f, 0); }) == 0);
        std::fclose(f);
      } else {
        // A cut file, or one with a negative dimension: refused, nothing changed.
        Bytes cutb = b;
        const bool negative = cut % 3 == 0;
        if (negative) {
          // Setting the first byte to 0xFF makes the stored dimension negative, which Read refuses
          // with 2.
          cutb[0] = 0xFF;
        } else if (cutb.size() > 4 || cut % 2 == 0) {
          // The file is truncated by cut bytes, or emptied when it is shorter than that, and Read
          // refuses with 21. A 4-byte file with an odd cut is skipped instead, since there are no
          // values to cut.
          cutb.resize(cutb.size() > static_cast<size_t>(cut) ? cutb.size() - static_cast<size_t>(cut) : 0);
        } else {
          Check(m, s);
          return;
        }
        FILE* f = StreamOf(cutb);
        const int code2 = Code([&] { s.a->Read(f); });
        std::fclose(f);
        RC_ASSERT(code2 == (negative ? 2 : 21));
        RC_ASSERT(Take(*s.a) == before);
      }
      Check(m, s);
      return;
    }
    if (form == 2) {
      // The generic form of C_Vec: the dimension little-endian, then the values big-endian.
      int code = 0;
      // The explicit qualification calls the base class's Write, bypassing the concrete one.
      const Bytes b = Written([&](FILE* f) { s.a->C_Vec<T, int>::Write(f); }, &code);
      RC_ASSERT(code == 0);
      Bytes want;
      PutLE(want, static_cast<int32_t>(m.dim));
      for (const T& v : av) PutBE(want, v);
      RC_ASSERT(b == want);
      // A null stream is refused with 12.
      RC_ASSERT(Code([&] { s.a->C_Vec<T, int>::Write(nullptr); }) == 12);
      RC_ASSERT(Take(*s.a) == before);
      Check(m, s);
      return;
    }
    if (form == 3) {
      const std::vector<T> bv = s.bv;
      VP<T> from(static_cast<int>(bv.size()));
      for (size_t i = 0; i < bv.size(); ++i) from[static_cast<int>(i)] = bv[i];
      s.a->TakeValues(from);
      // TakeValues leaves the source empty, with both dimension and capacity at 0.
      RC_ASSERT(from.Dim() == 0 && from.capacity == 0);
      Model after = m;
      apply(after);
      // The shadow follows the same two cases as apply: it takes b's values outright when a's
      // capacity is short, and otherwise resizes and overwrites.
      if (m.bdim > 0 && m.bdim > m.cap) {
        s.abuf = bv;
      } else {
        ResizeShadow(s.abuf, m, m.bdim);
        for (size_t i = 0; i < bv.size(); ++i) s.abuf[i] = bv[i];
      }
      Check(after, s);
      return;
    }
    // ReadValues of a count the file cannot hold: refused (21), nothing changed.
    const Bytes b = PiImage(0, av);
    // The count is dropped from the file, leaving only a's values. Asking for the dimension plus
    // cut values is then more than the file holds, so it is refused with 21.
    FILE* f = StreamOf(Bytes(b.begin() + 4, b.end()));
    const int code = Code([&] { s.a->ReadValues(f, std::max(m.dim, 0) + cut); });
    std::fclose(f);
    RC_ASSERT(code == 21);
    RC_ASSERT(Take(*s.a) == before);
    // A negative count is refused with 2, here with a null stream.
    RC_ASSERT(Code([&] { s.a->ReadValues(nullptr, -cut); }) == 2);
    RC_ASSERT(Take(*s.a) == before);
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    static const char* forms[] = {"Write/Read", "Write/Read cut", "C_Vec::Write", "a.TakeValues(copy of b)", "ReadValues short"};
    os << forms[form] << "(cut=" << cut << ")";
  }
};

// ---- Text forms and string accessors. ----

template <class T>
struct Text : Cmd<T> {
  // The forms, from 0 to 5, are: Print to a stream, WriteMatlab to a stream, both to a path,
  // GetVal into a string, the value cursor, and the getters.
  int form = kvtest::Pick("Text.form", 0, 6);
  void run(const Model& m, Sut<T>& s) const override {
    {
      static const cvec::Op kForms[] = {cvec::Op::Print, cvec::Op::WriteMatlab, cvec::Op::Print, cvec::Op::GetValText, cvec::Op::GetValText, cvec::Op::GetValText};
      Through<T>(m, s, kForms[form], [](cvec::Draw<T>&) {});
    }
    const std::vector<T> av = s.Avals(m.dim);
    const Shot<T> before = Take(*s.a);
    std::string head = std::string("- Object : C_VecPi Vector\n- Scalar : ") + ScalarName<T>() + "\n- Dim : " + std::to_string(m.dim) +
                       "\n- In Core : 1\n- Values : \n";
    std::string printed = head;
    // Five values per line. For example, dim 7 gives "v0 v1 v2 v3 v4\nv5 v6 \n", with the closing
    // newline added below because 7 is not a multiple of 5.
    for (size_t i = 0; i < av.size(); ++i) printed += ValueText(av[i]) + (i % 5 == 4 ? "\n" : " ");
    if (m.dim > 0 && m.dim % 5 != 0) printed += "\n";
    // The Matlab form has a header of three lines, then every value followed by a space, on one
    // line.
    std::string matlab = std::string("C_VecPi Vector\n") + ScalarName<T>() + "\n" + std::to_string(m.dim) + "\n";
    for (const T& v : av) matlab += ValueText(v) + " ";
    matlab += "\n";
    auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    switch (form) {
      case 0:
        RC_ASSERT(text(Written([&](FILE* f) { s.a->Print(f); })) == printed);
        // A null stream is refused with 12 by both Print and WriteMatlab.
        RC_ASSERT(Code([&] { s.a->Print(static_cast<FILE*>(nullptr)); }) == 12);
        break;
      case 1:
        RC_ASSERT(text(Written([&](FILE* f) { s.a->WriteMatlab(f); })) == matlab);
        RC_ASSERT(Code([&] { s.a->WriteMatlab(static_cast<FILE*>(nullptr)); }) == 12);
        break;
      case 2: {
        char path[] = "/tmp/prop_vecpi_XXXXXX";
        // mkstemp creates an empty file with a unique name, so the two Print calls below start
        // from nothing.
        const int fd = mkstemp(path);
        RC_ASSERT(fd >= 0);
        close(fd);
        RC_ASSERT(s.a->Print(path, false) == 0);
        // The second Print appends, so the file holds the text twice; WriteMatlab then overwrites
        // it.
        RC_ASSERT(s.a->Print(path, true) == 0);
        RC_ASSERT(text(FileBytes(path)) == printed + printed);
        RC_ASSERT(s.a->WriteMatlab(path) == 0);
        RC_ASSERT(text(FileBytes(path)) == matlab);
        std::remove(path);
        // A null path is accepted and returns 0.
        RC_ASSERT(s.a->Print(static_cast<const char*>(nullptr), false) == 0);
        // A path that cannot be opened is refused with 12.
        RC_ASSERT(Code([&] { s.a->WriteMatlab("/nonexistent-dir/x"); }) == 12);
        break;
      }
      case 3: {
        std::string t = "x";
        // Each call appends the value's text to the string, which is why it starts as "x".
        for (int i = 0; i < m.dim; ++i) s.a->GetVal(i, t);
        std::string want = "x";
        for (const T& v : av) want += ValueText(v);
        RC_ASSERT(t == want);
        break;
      }
      case 4: {
        // No value cursor: refused, the string as it was.
        std::string t = "keep";
        T v = T(9);
        // This vector has no value cursor: every form is refused with 2871, and the string keeps
        // its contents.
        RC_ASSERT(Code([&] { s.a->FirstVal(t); }) == 2871);
        RC_ASSERT(Code([&] { s.a->NextVal(t); }) == 2871);
        RC_ASSERT(Code([&] { s.a->FirstVal(v); }) == 2871);
        RC_ASSERT(Code([&] { s.a->NextVal(v); }) == 2871);
        RC_ASSERT(t == "keep");
        break;
      }
      default: {
        RC_ASSERT(std::string(s.a->AffType()) == "C_VecPi Vector");
        // The type codes the tests expect for int, double and complex.
        const int code = std::is_same<T, int>::value ? 5 : std::is_same<T, double>::value ? 1 : 4;
        RC_ASSERT(static_cast<int>(s.a->Type()) == code);
        // Computed in long long, then compared as int. A negative dimension gives a negative size.
        const long long bytes = static_cast<long long>(m.dim) * static_cast<long long>(sizeof(T));
        RC_ASSERT(s.a->MemSize() == static_cast<int>(bytes));
        RC_ASSERT(s.a->Dim() == m.dim);
      }
    }
    RC_ASSERT(Take(*s.a) == before);
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    static const char* forms[] = {"Print(FILE*)", "WriteMatlab(FILE*)", "Print/WriteMatlab(path)", "GetVal(i, string)", "FirstVal/NextVal", "getters"};
    os << "a." << forms[form];
  }
};

// ---- Transfers through the installed communicator: a sends, b receives. ----
template <class T>
struct Transfer : Cmd<T> {
  // The communicator is installed unless Choice(0, 5) draws 0.
  bool installed = *kvtest::Choice(0, 5) != 0;
  bool member = *kvtest::Choice(0, 2) == 0;
  void apply(Model& m) const override {
    // A send and receive make b a copy of a, but only when a's dimension is not negative, since a
    // negative one is refused.
    if (installed && m.dim >= 0) m.bdim = m.dim;
  }
  void run(const Model& m, Sut<T>& s) const override {
    Through<T>(m, s, cvec::Op::Transfer, [](cvec::Draw<T>&) {});
    // A local loopback queue: what a sends, b receives, within this process.
    Loopback lb;
    C_Communicator::setInstance(installed ? &lb : nullptr);
    const Shot<T> beforeA = Take(*s.a), beforeB = Take(*s.b);
    const int sent = Code([&] {
      if (member)
        s.a->Send(4, 5);
      else
        C_Vec_Send<T, int>(s.a.get(), 4, 5);
    });
    RC_ASSERT(Take(*s.a) == beforeA);
    if (!installed) {
      RC_ASSERT(sent == 2871);
      RC_ASSERT(Code([&] { s.b->Recv(4, 5); }) == 2871);
      RC_ASSERT(Take(*s.b) == beforeB);
      // The instance is cleared on every path before lb goes out of scope, so that no pointer to
      // it is left installed.
      C_Communicator::setInstance(nullptr);
      Check(m, s);
      return;
    }
    if (m.dim < 0) {
      // A negative length is refused (2) before anything goes out, like every receiver
      // refuses it.
      RC_ASSERT(sent == 2);
      // A refused send must put nothing in the queue.
      RC_ASSERT(lb.queue.empty());
      C_Communicator::setInstance(nullptr);
      Check(m, s);
      return;
    }
    RC_ASSERT(sent == 0);
    const int got = Code([&] {
      if (member)
        s.b->Recv(4, 5);
      else
        C_Vec_Recv<T, int>(s.b.get(), 4, 5);
    });
    C_Communicator::setInstance(nullptr);
    RC_ASSERT(got == 0);
    // The receive must consume the message the send queued.
    RC_ASSERT(lb.queue.empty());
    // b now holds a's values, and its dimension follows apply.
    s.bv = s.Avals(m.dim);
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override { os << (member ? "a.Send/b.Recv" : "C_Vec_Send/Recv") << (installed ? "" : " (none installed)"); }
};

// ---- Memory running out, for the operations that allocate: through the runner's sweep, every
// allocation of the operation fails in turn over every layer (once, and from k on); a refusal
// must be 1001 with the vectors as they were (a refused Print writing nothing), and a run that
// meets no refusal must give what the operation gives with memory. ----
template <class T>
struct Starved : Cmd<T> {
  // Selects one of the nine operations from kOps below.
  int op = kvtest::Pick("Starved.op", 0, 9);
  int k;
  int grow = *rc::gen::inRange(1, 6);
  explicit Starved(const Model& m) : k(*rc::gen::inRange(0, std::max(m.dim, 0) + 1)) {}
  void checkPreconditions(const Model& m) const override { RC_PRE(k <= std::max(m.dim, 0)); }
  void run(const Model& m, Sut<T>& s) const override {
    static const cvec::Op kOps[] = {cvec::Op::Resize, cvec::Op::Copy, cvec::Op::Lnk, cvec::Op::Copy, cvec::Op::Assign, cvec::Op::Read, cvec::Op::Axpy, cvec::Op::Print, cvec::Op::CopyCtor};
    Through<T>(m, s, kOps[op], [&](cvec::Draw<T>& d) {
      // One to five elements past a's capacity, so that the sweep's resize has to allocate.
      d.n = std::max(m.cap, 0) + grow;
      d.k = k;
      d.koff = k;
      d.a = T(1);
      // Copy from a view of a, and Axpy with shifted views, so that the starved calls also meet
      // aliasing.
      if (op == 3) d.pat = cvec::Pat::XViewOfY;
      if (op == 6) d.pat = cvec::Pat::Shifted;
      if (op == 5) d.xv = s.bv;
    });
    // All the starvation happens in the runner's own vectors, so a and b must be exactly as the
    // model says.
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    static const char* ops[] = {"Resize(cap+grow)", "Copy(b)", "Lnk(k)", "Copy(Lnk(k))", "= b", "Read", "Lnk(k).Axpy(Lnk(0))", "Print", "copy"};
    os << "short of memory: " << ops[op] << " (k=" << k << ", grow=" << grow << ")";
  }
};

template <class T>
void RunVecPi() {
  Model m;
  Sut<T> s;
  // The command list includes SetValues and Axpy twice each.
  rc::state::check(m, s,
                   kvtest::CountedCommands<NewA<T>, NewB<T>, SetValues<T>, SetValues<T>, Resize<T>, Release<T>,
                                                     Range<T>, Scale<T>, AddScalar<T>, Axpy<T>, Axpy<T>, Dot<T>, Norm<T>,
                                                     Normalize<T>, Extreme<T>, CopyIn<T>, IntoView<T>, CopyConstruct<T>,
                                                     Link<T>, AttachCmd<T>, WriteRead<T>, Text<T>, Transfer<T>, Starved<T>>());
  // Every operation the commands reach, through the patterns and through the sweep.
  static const bool expected = [] {
    using cvec::Op;
    // The labels Through records for every operation these commands reach. A label that no run
    // records is reported by the tally.
    for (Op op : {Op::Construct, Op::Init, Op::Resize, Op::Release, Op::Zero, Op::SMlt, Op::Sum, Op::Extract,
                  Op::Scale, Op::AddScalar, Op::Axpy, Op::PlusEq, Op::MinusEq, Op::Dot, Op::Diff, Op::Nrm,
                  Op::Normalize, Op::IMin, Op::IMax, Op::Copy, Op::Assign, Op::AssignValues, Op::CopyCtor, Op::Lnk,
                  Op::Attach, Op::Write, Op::Read, Op::TakeValues, Op::ReadValues, Op::Print, Op::WriteMatlab,
                  Op::GetValText, Op::Transfer})
      kvtest::Expect({std::string("runner op ") + cvec::OpName(op), std::string("runner swept ") + cvec::OpName(op)});
    // The static initializer registers these expectations once per element type.
    return true;
  }();
  (void)expected;
  // Normalising has no integer form: its preconditions discard it for int.
  if (std::is_integral<T>::value) kvtest::Tally::Get().Unexpect(kvtest::CommandName<Normalize<T>>());
}

// One property for each element type; each runs its own command sequences against a fresh Model
// and Sut.
RC_GTEST_PROP(VecPi, Double, ()) { RunVecPi<double>(); }
RC_GTEST_PROP(VecPi, Complex, ()) { RunVecPi<cd>(); }
RC_GTEST_PROP(VecPi, Int, ()) { RunVecPi<int>(); }

}  // namespace
