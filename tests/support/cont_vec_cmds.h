// cont_vec_cmds.h: the vector containers' operations as commands of the shared runner: the
// library's concrete vector C_VecPi and vectors derived as a host derives them (contiguous, and
// reached only through Extract), one drawn operation run under every aliasing pattern it
// allows against the unaliased call, then with every allocation failing in turn, and its
// unaliased result held to long-double references. The property harnesses draw the operations
// with RapidCheck, the fuzz target decodes them from bytes; both run this same check.
#ifndef KVELO_TEST_CONT_VEC_CMDS_H
#define KVELO_TEST_CONT_VEC_CMDS_H

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "C_Communicator.h"
#include "C_KveloException.h"
#include "C_Vec.h"
#include "C_VecPi.h"
#include "C_VecRand.h"
#include "derived_vec.h"
#include "draw_source.h"
#include "prop_runner.h"
#include "vec_refs.h"

namespace cvec {

using pvec::Bytes;

// The operations. Two-operand ones read x and write y (or read both).
enum class Op {
  Axpy, PlusEq, MinusEq, Dot, Diff, Copy, Assign, AssignValues, TakeValues,  // two operands
  Scale, AddScalar, SMlt, Sum, Init, Zero, Nrm, Normalize, IMin, IMax, Resize, Release, Lnk,
  Extract, Write, Read, ReadValues, Print, WriteMatlab, GetValText, CopyCtor, Attach, Transfer,
  Rand, Construct, kCount
};
inline const char* OpName(Op op) {
  static const char* const names[] = {
      "Axpy",  "operator+=", "operator-=", "operator*", "Diff",     "Copy",   "operator=", "Assign",
      "TakeValues", "operator*=", "operator+=(T)", "SMlt", "Sum", "Init", "Zero", "Nrm",
      "Normalize", "IMin", "IMax", "Resize", "Release", "Lnk", "Extract", "Write", "Read",
      "ReadValues", "Print", "WriteMatlab", "GetVal(string)", "copy", "Attach", "Send/Recv",
      "InitRand", "C_VecPi(n)"};
  return names[static_cast<int>(op)];
}
inline bool TwoOperands(Op op) { return static_cast<int>(op) <= static_cast<int>(Op::TakeValues); }

// The held name of what an operation calls, for the counts by execution (the operation's
// class: the concrete vector's own where it has one).
inline const char* HeldName(Op op, bool pi) {
  switch (op) {
    case Op::Axpy: return "C_Vec::Axpy";
    case Op::PlusEq: return "C_Vec::operator+=";
    case Op::MinusEq: return "C_Vec::operator-=";
    case Op::Dot: return "C_Vec::operator*";
    case Op::Diff: return "C_Vec::Diff";
    case Op::Copy: return pi ? "C_VecPi::Copy" : "C_Vec::Copy";
    case Op::Assign: return "C_VecPi::operator=";
    case Op::AssignValues: return "C_VecPi::AssignValues";
    case Op::TakeValues: return "C_VecPi::TakeValues";
    case Op::Scale: return pi ? "C_VecPi::operator*=" : "C_Vec::operator*=";
    case Op::AddScalar: return "C_Vec::operator+=";
    case Op::SMlt: return "C_VecPi::SMlt";
    case Op::Sum: return "C_VecPi::Sum";
    case Op::Init: return "C_VecPi::Init";
    case Op::Zero: return "C_VecPi::Zero";
    case Op::Nrm: return "C_Vec::Nrm";
    case Op::Normalize: return "C_Vec::Normalize";
    case Op::IMin: return "C_Vec::IMin";
    case Op::IMax: return "C_Vec::IMax";
    case Op::Resize: return "C_VecPi::Resize";
    case Op::Release: return "C_VecPi::Release";
    case Op::Lnk: return "C_VecPi::Lnk";
    case Op::Extract: return "C_VecPi::Extract";
    case Op::Write: return pi ? "C_VecPi::Write" : "C_Vec::Write";
    case Op::Read: return pi ? "C_VecPi::Read" : "C_BaseVec::Read";
    case Op::ReadValues: return "C_VecPi::ReadValues";
    case Op::Print: return pi ? "C_VecPi::Print" : "C_Vec::Print";
    case Op::WriteMatlab: return pi ? "C_VecPi::WriteMatlab" : "C_Vec::WriteMatlab";
    case Op::GetValText: return "C_Vec::GetVal";
    case Op::CopyCtor: return "C_VecPi::C_VecPi";
    case Op::Attach: return "C_VecPi::Attach";
    case Op::Transfer: return "C_Vec_Send";
    case Op::Rand: return "InitRand";
    case Op::Construct: return "C_VecPi::C_VecPi";
    default: return "";
  }
}

// How a vector keeps its values: the library's own (C_VecPi), a host's contiguous one, a
// host's one reached only through Extract (no address, not in core).
enum class Kind { Pi, Array, Chunk };
inline const char* KindName(Kind k) { return k == Kind::Pi ? "C_VecPi" : k == Kind::Array ? "contiguous" : "blocks"; }

// Which object each operand is.
enum class Pat {
  Separate,     // x and y separate vectors
  Same,         // x is y (every operand one object)
  XViewOfY,     // x = y.Lnk(0)
  YViewOfX,     // y = x.Lnk(0): the output a view of the input
  Shifted,      // x = a.Lnk(k), y = a.Lnk(0) cut to x's length
  ShiftedBack,  // x = a.Lnk(0) cut, y = a.Lnk(k)
  YViewOfOther  // y a view, from k on, of a vector of its own
};
inline const char* PatName(Pat p) {
  static const char* const names[] = {"separate", "x is y", "x a view of y", "y a view of x",
                                      "x = a.Lnk(k), y = a.Lnk(0)", "x = a.Lnk(0), y = a.Lnk(k)",
                                      "y a view of another vector"};
  return names[static_cast<int>(p)];
}

template <class T, class I>
constexpr bool kHasPi = std::is_same<I, int>::value &&
                        (std::is_same<T, int>::value || std::is_same<T, double>::value ||
                         std::is_same<T, std::complex<double>>::value);

// One drawn operation.
template <class T>
struct Draw {
  Op op = Op::Nrm;
  Kind kx = Kind::Pi, ky = Kind::Pi;
  std::vector<T> xv, yv;  // values of x and y (y: of the vector a for the shifted patterns)
  int yslack = 0;         // capacity beyond y's dimension (C_VecPi)
  int k = 0;              // view offset of Lnk and Attach (may lie outside the vector)
  int koff = 0;           // offset of the views an aliasing pattern makes (0 .. dimension)
  T a{};                  // factor, scalar, value
  int first = 0, last = -1;
  int type = 0;   // norm type
  int n = 0;      // new dimension, count
  int cut = 0;    // bytes cut from a file, or a mark of a negative dimension
  unsigned seed = 1;
  Pat pat = Pat::Separate;
  long twinK = 0;
};

// ---- Bits of values, every NaN alike. ----
inline void PushD(std::vector<uint64_t>& o, double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  o.push_back(d != d ? uint64_t{0x7ff8000000000000u} : u);
}
template <class T>
void PushV(std::vector<uint64_t>& o, T v) {
  if constexpr (std::is_integral<T>::value)
    o.push_back(static_cast<uint64_t>(v));
  else if constexpr (std::is_floating_point<T>::value)
    PushD(o, static_cast<double>(v));
  else {
    PushD(o, static_cast<double>(v.real()));
    PushD(o, static_cast<double>(v.imag()));
  }
}

// ---- A communicator of the host that never allocates: a ring of message slots of fixed room,
// made before the transfer. ----
class FixedLoop final : public HostLoop<FixedLoop> {
 public:
  explicit FixedLoop(size_t room) {
    for (auto& slot : slots_) slot.bytes.resize(room);
  }
  template <class P>
  void Put(const P* p, int c) {
    const size_t b = static_cast<size_t>(c > 0 ? c : 0) * sizeof(P);
    Slot& slot = slots_[(head_ + count_) % kSlots];
    if (count_ == kSlots || b > slot.bytes.size()) KVELO_THROW(22);
    if (b) std::memcpy(slot.bytes.data(), p, b);
    slot.len = b;
    ++count_;
  }
  template <class P>
  void Pop(P* p, int c) {
    const size_t b = static_cast<size_t>(c > 0 ? c : 0) * sizeof(P);
    Slot& slot = slots_[head_];
    if (count_ == 0 || b != slot.len) KVELO_THROW(21);
    if (b) std::memcpy(static_cast<void*>(p), slot.bytes.data(), b);
    head_ = (head_ + 1) % kSlots;
    --count_;
  }

 private:
  static constexpr size_t kSlots = 4;
  struct Slot {
    std::vector<unsigned char> bytes;
    size_t len = 0;
  };
  Slot slots_[kSlots];
  size_t head_ = 0, count_ = 0;
};

struct HeapFree {
  void operator()(void* p) const { kvelomem_free(p, __FILE__, __LINE__); }
};

// Ends the life of an object built in storage of its own, without freeing the storage.
template <class V>
struct DestroyOnly {
  void operator()(V* v) const { v->~V(); }
};
struct RawFree {
  void operator()(void* p) const { ::operator delete(p); }
};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

inline Bytes FileImage(FILE* f) {
  Bytes out;
  if (!f) return out;
  std::fflush(f);
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<unsigned char>(c));
  return out;
}

// ---- The operands of one run. Views are destroyed before what they view. ----
template <class T, class I>
struct State {
  using V = C_Vec<T, I>;
  std::vector<std::unique_ptr<V>> owned;
  std::vector<std::unique_ptr<V>> views;
  V* x = nullptr;
  V* y = nullptr;
  std::unique_ptr<V> made;  // what the operation made on the heap (a view)
  // Room for a vector the operation constructs, made before it runs: the object's own memory
  // is its caller's, only what the constructor allocates is the library's.
  std::unique_ptr<void, RawFree> room;
  std::unique_ptr<V, DestroyOnly<V>> placed;
  std::unique_ptr<FILE, FileCloser> file;
  std::unique_ptr<FixedLoop> loop;
  std::string text;
  std::unique_ptr<T, HeapFree> buf;  // a caller's heap block (Extract)
  std::vector<T> array;
  int code = -3;
  bool badAlloc = false;  // std::bad_alloc came out, which a host is promised never to see
  T scalar{};
  double d = 0.0;
  long long pos = 0;
  std::vector<uint64_t> seen;  // what later commands saw

  State() = default;
  State(State&& o) noexcept = default;
  State& operator=(State&&) = delete;
  ~State() {
    made.reset();
    placed.reset();
    views.clear();
  }
  V* Made() const { return made ? made.get() : placed.get(); }
};

template <class T, class I>
std::unique_ptr<C_Vec<T, I>> MakeVec(Kind k, const std::vector<T>& v, int slack) {
  const I n = static_cast<I>(v.size());
  if constexpr (kHasPi<T, I>) {
    if (k == Kind::Pi) {
      auto p = std::make_unique<C_VecPi<T, int>>(n + slack);
      for (I i = 0; i < n; ++i) p->SetVal(i, v[static_cast<size_t>(i)]);
      if (slack > 0) p->Resize(n);
      return p;
    }
  }
  if (k == Kind::Chunk) {
    auto c = std::make_unique<ChunkVec<T, I>>(n);
    for (I i = 0; i < n; ++i) c->SetVal(i, v[static_cast<size_t>(i)]);
    c->extracts.reserve(64);
    return c;
  }
  auto a = std::make_unique<ArrayVec<T, I>>(n);
  a->v = v;
  a->v.reserve(512);  // a host's resize within its room (every size drawn): no allocation of the test's
  return a;
}

template <class T, class I>
std::vector<T> ValuesOf(C_Vec<T, I>* v) {
  std::vector<T> out;
  if (!v) return out;
  // A host's vector holds what its storage holds: the generic reader takes a dimension alone.
  if (auto* c = dynamic_cast<ChunkVec<T, I>*>(v)) {
    long long held = 0;
    for (const auto& ch : c->chunks) held += static_cast<long long>(ch.size());
    for (I i = 0; i < v->Dim() && i < held; ++i) out.push_back(c->At(i));
    return out;
  }
  if (auto* a = dynamic_cast<ArrayVec<T, I>*>(v)) {
    for (I i = 0; i < v->Dim() && static_cast<size_t>(i) < a->v.size(); ++i) out.push_back(a->v[static_cast<size_t>(i)]);
    return out;
  }
  for (I i = 0; i < v->Dim(); ++i) out.push_back(v->GetVal(i));
  return out;
}

// Every observable of a vector: its dimension, its values as far as they can be read, and the
// concrete vector's capacity and ownership.
template <class T, class I>
void Observe(std::vector<uint64_t>& o, C_Vec<T, I>* v, bool shape = true) {
  if (!v) {
    o.push_back(~uint64_t{0});
    return;
  }
  o.push_back(static_cast<uint64_t>(v->Dim()));
  if constexpr (kHasPi<T, I>) {
    if (auto* p = shape ? dynamic_cast<C_VecPi<T, int>*>(v) : nullptr) {
      o.push_back(static_cast<uint64_t>(p->capacity));
      o.push_back(static_cast<uint64_t>(p->ptr.owns));
    }
  }
  for (T x : ValuesOf(v)) PushV(o, x);
}

inline bool NeedsFile(Op op) {
  return op == Op::Write || op == Op::Read || op == Op::ReadValues || op == Op::Print || op == Op::WriteMatlab;
}

// The file a reader is handed: the binary form of x's values, cut by `cut` bytes, or with a
// negative dimension (cut < 0).
template <class T, class I>
Bytes ReadImage(const Draw<T>& d, bool pi) {
  Bytes b;
  if (pi) {
    b = pvec::PiImage(static_cast<int>(d.xv.size()), d.xv);
    if (d.op == Op::ReadValues) b.erase(b.begin(), b.begin() + 4);
  } else {
    pvec::PutLE(b, static_cast<I>(d.xv.size()));
  }
  if (d.cut < 0 && b.size() >= 4) {
    b[pi ? 0 : b.size() - 1] = 0xFF;  // the sign byte of the dimension
  } else if (d.cut > 0) {
    b.resize(b.size() > static_cast<size_t>(d.cut) ? b.size() - static_cast<size_t>(d.cut) : 0);
  }
  return b;
}

// One operation under one pattern, as the runner's command.
template <class T, class I>
class VecCommand {
 public:
  using St = State<T, I>;
  using V = C_Vec<T, I>;
  using Snap = std::vector<uint64_t>;
  using Pi = typename std::conditional<kHasPi<T, I>, C_VecPi<T, int>, ArrayVec<T, I>>::type;

  VecCommand(const Draw<T>& d, Pat p) : d_(d), p_(p) {}

  St Make() const {
    St s;
    const bool two = TwoOperands(d_.op);
    switch (p_) {
      case Pat::Separate:
        s.owned.push_back(MakeVec<T, I>(d_.ky, d_.yv, d_.yslack));
        s.y = s.owned.back().get();
        if (two) {
          s.owned.push_back(MakeVec<T, I>(d_.kx, d_.xv, 0));
          s.x = s.owned.back().get();
        }
        break;
      case Pat::Same:
        s.owned.push_back(MakeVec<T, I>(d_.ky, d_.yv, d_.yslack));
        s.x = s.y = s.owned.back().get();
        break;
      case Pat::XViewOfY:
      case Pat::YViewOfX: {
        s.owned.push_back(MakeVec<T, I>(Kind::Pi, p_ == Pat::XViewOfY ? d_.yv : d_.xv, d_.yslack));
        V* base = s.owned.back().get();
        s.views.emplace_back(base->Lnk(0));
        (p_ == Pat::XViewOfY ? s.x : s.y) = s.views.back().get();
        (p_ == Pat::XViewOfY ? s.y : s.x) = base;
        break;
      }
      case Pat::Shifted:
      case Pat::ShiftedBack: {
        s.owned.push_back(MakeVec<T, I>(Kind::Pi, d_.yv, d_.yslack));
        V* base = s.owned.back().get();
        const I n = base->Dim();
        const I k = static_cast<I>(d_.koff > n ? n : d_.koff);
        s.views.emplace_back(base->Lnk(k));
        V* tail = s.views.back().get();
        s.views.emplace_back(base->Lnk(0));
        V* head = s.views.back().get();
        head->Resize(n - k);
        s.x = p_ == Pat::Shifted ? tail : head;
        s.y = p_ == Pat::Shifted ? head : tail;
        break;
      }
      case Pat::YViewOfOther: {
        // y's values sit from k on in a vector of their own, which holds k more values before.
        std::vector<T> all(static_cast<size_t>(d_.koff), T(7));
        all.insert(all.end(), d_.yv.begin(), d_.yv.end());
        s.owned.push_back(MakeVec<T, I>(Kind::Pi, all, 0));
        s.views.emplace_back(s.owned.back()->Lnk(static_cast<I>(d_.koff)));
        s.y = s.views.back().get();
        if (two) {
          s.owned.push_back(MakeVec<T, I>(d_.kx, d_.xv, 0));
          s.x = s.owned.back().get();
        }
        break;
      }
    }
    // What the operation needs besides its operands, made before anything is failed.
    if (NeedsFile(d_.op)) {
      s.file.reset(std::tmpfile());
      if (s.file && (d_.op == Op::Read || d_.op == Op::ReadValues)) {
        const Bytes b = ReadImage<T, I>(d_, d_.ky == Kind::Pi);
        if (!b.empty()) std::fwrite(b.data(), 1, b.size(), s.file.get());
        std::fflush(s.file.get());
        std::rewind(s.file.get());
      }
    }
    if (d_.op == Op::Extract) {
      s.buf.reset(static_cast<T*>(kvelomem_calloc(1, sizeof(T), "prop_vec", 0, __FILE__, __LINE__)));
    }
    if (d_.op == Op::Attach) s.array.assign(static_cast<size_t>(d_.n > 0 ? d_.n : 0) + 1, T(5));
    if (d_.op == Op::Transfer) s.loop = std::make_unique<FixedLoop>(d_.yv.size() * sizeof(T) + 16);
    if (d_.op == Op::GetValText) s.text = "<";
    if (d_.op == Op::CopyCtor || d_.op == Op::Construct) s.room.reset(::operator new(sizeof(Pi)));
    return s;
  }

  void Run(St& s) const {
    try {
      s.code = 0;
      V& y = *s.y;
      switch (d_.op) {
        case Op::Axpy: s.code = s.x->Axpy(y, d_.a); break;
        case Op::PlusEq: y += *s.x; break;
        case Op::MinusEq: y -= *s.x; break;
        case Op::Dot: s.scalar = (*s.x) * y; break;
        case Op::Diff: s.code = s.x->Diff(y, s.d); break;
        case Op::Copy: s.code = y.Copy(*s.x); break;
        case Op::Assign:
        case Op::AssignValues:
        case Op::TakeValues:
          if constexpr (kHasPi<T, I>) {
            auto& py = static_cast<Pi&>(y);
            auto& px = static_cast<Pi&>(*s.x);
            if (d_.op == Op::Assign) {
              py = px;
            } else if (d_.op == Op::TakeValues) {
              py.TakeValues(px);
            } else {
              if constexpr (!std::is_same<T, int>::value) s.code = py.Assign(px);
            }
          }
          break;
        case Op::Scale: y *= d_.a; break;
        case Op::AddScalar: y += d_.a; break;
        case Op::SMlt: s.code = y.SMlt(d_.a, static_cast<I>(d_.first), static_cast<I>(d_.last)); break;
        case Op::Sum: s.scalar = y.Sum(static_cast<I>(d_.first), static_cast<I>(d_.last)); break;
        case Op::Init: s.code = y.Init(d_.a, static_cast<I>(d_.first), static_cast<I>(d_.last)); break;
        case Op::Zero: s.code = y.Zero(static_cast<I>(d_.first), static_cast<I>(d_.last)); break;
        case Op::Nrm: s.d = y.Nrm(static_cast<E_NrmType>(d_.type)); break;
        case Op::Normalize: s.code = y.Normalize(static_cast<E_NrmType>(d_.type), &s.d); break;
        case Op::IMin: s.pos = y.IMin(static_cast<I>(d_.first), static_cast<I>(d_.last)); break;
        case Op::IMax: s.pos = y.IMax(static_cast<I>(d_.first), static_cast<I>(d_.last)); break;
        case Op::Resize: s.code = y.Resize(static_cast<I>(d_.n)); break;
        case Op::Release: y.Release(); break;
        case Op::Lnk: s.made.reset(y.Lnk(static_cast<I>(d_.k))); break;
        case Op::Extract: {
          T* p = y.Extract(static_cast<I>(d_.first), static_cast<I>(d_.last), s.buf.get());
          if (p == nullptr) {
            s.code = -4;
            break;
          }
          // The values in place, or the caller's block (moved when it had to grow).
          const T* base = y.Adr(0);
          const bool inPlace = base && p >= base && p < base + y.Dim();
          if (!inPlace && p != s.buf.get()) {
            (void)s.buf.release();  // given back by the reallocation
            s.buf.reset(p);
          }
          s.pos = inPlace ? static_cast<long long>(p - base) : -1;
          break;
        }
        case Op::Write: s.code = y.Write(s.file.get()); break;
        case Op::Read: s.code = y.Read(s.file.get()); break;
        case Op::ReadValues:
          if constexpr (kHasPi<T, I>) s.code = static_cast<Pi&>(y).ReadValues(s.file.get(), d_.n);
          break;
        case Op::Print: s.code = y.Print(s.file.get()); break;
        case Op::WriteMatlab: s.code = y.WriteMatlab(s.file.get()); break;
        case Op::GetValText:
          if (y.Dim() > 0) y.GetVal(static_cast<I>(TextAt(y.Dim())), s.text);
          break;
        case Op::CopyCtor:
          if constexpr (kHasPi<T, I>) s.placed.reset(new (s.room.get()) Pi(static_cast<Pi&>(y)));
          break;
        case Op::Construct:
          if constexpr (kHasPi<T, I>) s.placed.reset(new (s.room.get()) Pi(static_cast<I>(d_.n)));
          break;
        case Op::Attach:
          // into its own buffer (from its start, inside it, at its end) or a caller's array
          s.code = y.Attach(static_cast<I>(d_.n), d_.cut > 0 && y.Adr(0) && y.Dim() >= 0
                                                        ? y.Adr(0) + ((d_.k < 0 ? 0 : d_.k) % (y.Dim() + 1))
                                                        : s.array.data());
          break;
        case Op::Transfer: {
          C_Communicator::setInstance(s.loop.get());
          try {
            y.Send(2, 3);
            y.Recv(2, 3);
          } catch (...) {
            C_Communicator::setInstance(nullptr);
            throw;
          }
          C_Communicator::setInstance(nullptr);
          break;
        }
        case Op::Rand:
          if constexpr (std::is_same<I, int>::value &&
                        (std::is_same<T, double>::value || std::is_same<T, std::complex<double>>::value))
            InitRand(y, E_SeedGiven, d_.seed);
          break;
        default: break;
      }
    } catch (const C_KveloException& e) {
      s.code = e.getExceptionCode();
    } catch (const std::bad_alloc&) {
      s.code = -1001;
      s.badAlloc = true;
    }
  }

  // What the run gave: its code, its scalar, and the output (y, what the operation made, the
  // file or text it wrote).
  std::vector<uint64_t> Result(const St& s) const {
    std::vector<uint64_t> o{static_cast<uint64_t>(static_cast<int64_t>(s.code))};
    if (!haveDrawn_) {
      haveDrawn_ = true;
      drawnCode_ = o[0];
    }
    if (s.code != 0) return o;
    PushV(o, s.scalar);
    PushD(o, s.d);
    o.push_back(static_cast<uint64_t>(s.pos));
    Observe(o, s.y, false);
    if (V* m = s.Made()) {
      o.push_back(static_cast<uint64_t>(m->Dim()));
      for (T v : ValuesOf(m)) PushV(o, v);
    }
    if (s.file && d_.op != Op::Read && d_.op != Op::ReadValues) {
      const Bytes b = FileImage(s.file.get());
      o.insert(o.end(), b.begin(), b.end());
    }
    for (char c : s.text) o.push_back(static_cast<unsigned char>(c));
    if (d_.op == Op::Extract && s.buf && s.pos == -1) {
      const long long n = Count(s);
      for (long long i = 0; i < n; ++i) PushV(o, s.buf.get()[i]);
    }
    return o;
  }

  Snap Snapshot(const St& s) const {
    Snap snap;
    // A refused text form writes nothing.
    if (s.file && (d_.op == Op::Print || d_.op == Op::WriteMatlab)) {
      const Bytes b = FileImage(s.file.get());
      snap.insert(snap.end(), b.begin(), b.end());
    }
    for (const auto& v : s.owned) Observe(snap, v.get());
    // A view is read only while the vector it looks into keeps its buffer: a vector that takes
    // a new buffer (an assignment, a resize) leaves its views behind, as its header says.
    for (const auto& v : s.views) {
      if (ViewValid(s, v.get()))
        Observe(snap, v.get());
      else
        snap.push_back(~uint64_t{1});
    }
    for (char c : s.text) snap.push_back(static_cast<unsigned char>(c));
    snap.insert(snap.end(), s.seen.begin(), s.seen.end());
    return snap;
  }

  // A std::bad_alloc that came out is no failure result: it fails the runner's check. Where
  // allocations failed, the failure result is 1001, or the refusal the call makes with memory
  // too (the runner's first result is the run as drawn).
  bool IsFailure(const std::vector<uint64_t>& o) const {
    const bool failed = o[0] != 0 && o[0] != static_cast<uint64_t>(int64_t{-1001});
    if (failed && refusals_) ++*refusals_;
    return failed && (o[0] == 1001 || o[0] == drawnCode_);
  }

  // Later commands on what the run left: each vector's norm, and a concrete vector opened to
  // its whole capacity (a half-made buffer or a stale dimension shows there). Nothing moves a
  // buffer: views of it stay valid.
  void Follow(St& s) const {
    for (auto& v : s.owned) {
      try {
        if (v->InCore() && v->Dim() >= 0) {
          PushD(s.seen, v->Nrm(NRM_ONE));
          if constexpr (kHasPi<T, I>) {
            if (auto* p = dynamic_cast<C_VecPi<T, int>*>(v.get()))
              if (p->capacity > p->Dim() && p->ptr.owns == 1) p->Resize(p->capacity);
          }
        }
        Observe(s.seen, v.get());
      } catch (const C_KveloException& e) {
        s.seen.push_back(static_cast<uint64_t>(e.getExceptionCode()));
      }
    }
  }

  std::string Name() const {
    return std::string(OpName(d_.op)) + " (" + KindName(d_.kx) + " x, " + KindName(d_.ky) + " y, " + PatName(p_) +
           ")";
  }

  // Whether a view's values still lie in the buffer of the vector it came from (the first one).
  static bool ViewValid(const St& s, V* view) {
    if constexpr (kHasPi<T, I>) {
      auto* owner = s.owned.empty() ? nullptr : dynamic_cast<C_VecPi<T, int>*>(s.owned.front().get());
      auto* v = dynamic_cast<C_VecPi<T, int>*>(view);
      if (!owner || !v || !v->ptr.data) return true;
      const T* lo = owner->ptr.data;
      const long long room = owner->ptr.owns ? owner->ptr.nalloc : owner->Dim();
      return lo && v->ptr.data >= lo && v->ptr.data + (v->Dim() > 0 ? v->Dim() : 0) <= lo + room;
    }
    (void)s;
    (void)view;
    return true;
  }

  // The element whose text GetVal appends: first, within the vector.
  long long TextAt(long long n) const { return d_.first >= 0 && d_.first < n ? d_.first : 0; }

  // Counts the refusals the runner meets (also under failed allocations).
  void CountRefusals(long* r) { refusals_ = r; }

  long long Count(const St& s) const {
    const long long n = s.y->Dim();
    const long long l = (d_.last == -1 || d_.last >= n) ? n - 1 : d_.last;
    return l - d_.first + 1 > 0 ? l - d_.first + 1 : 0;
  }

 private:
  Draw<T> d_;
  Pat p_;
  long* refusals_ = nullptr;
  mutable bool haveDrawn_ = false;
  mutable uint64_t drawnCode_ = 0;
};

// The patterns an operation takes with the operand kinds drawn: views only of the library's
// own vector.
template <class T, class I>
std::vector<Pat> PatternsOf(const Draw<T>& d) {
  std::vector<Pat> ps{Pat::Separate};
  const bool pi = kHasPi<T, I> && d.ky == Kind::Pi;
  if (TwoOperands(d.op)) {
    if (d.kx == d.ky) ps.push_back(Pat::Same);
    if (pi && d.kx == Kind::Pi) {
      ps.push_back(Pat::XViewOfY);
      ps.push_back(Pat::YViewOfX);
      ps.push_back(Pat::Shifted);
      ps.push_back(Pat::ShiftedBack);
    }
  }
  // (Attach's answer depends on whether the vector owns its memory: a view is no alias there.)
  if (pi && d.op != Op::CopyCtor && d.op != Op::Transfer && d.op != Op::Construct && d.op != Op::Attach)
    ps.push_back(Pat::YViewOfOther);
  return ps;
}

// ---- The independent truth of an unaliased run as drawn. ----
template <class T>
long double KeyOf(T v, bool magnitude) {
  if constexpr (std::is_integral<T>::value) {
    if (magnitude) return std::fabs(static_cast<long double>(v));
    return static_cast<long double>(v);
  } else if constexpr (std::is_floating_point<T>::value) {
    return magnitude ? std::fabs(static_cast<long double>(v)) : static_cast<long double>(v);
  } else {
    // the BLAS searches rank complex values by |Re| + |Im| in their own precision; the loops
    // by the real part
    using R = typename T::value_type;
    const R sum = std::fabs(v.real()) + std::fabs(v.imag());
    return magnitude ? static_cast<long double>(sum) : static_cast<long double>(v.real());
  }
}

template <class T, class I>
void CheckTruth(const Draw<T>& d, const VecCommand<T, I>& cmd, const std::string& name) {
  auto s = cmd.Make();
  const std::vector<T> xv = ValuesOf<T, I>(s.x), yv = ValuesOf<T, I>(s.y);
  cmd.Run(s);
  const std::vector<T> got = ValuesOf<T, I>(s.y);
  const int n = static_cast<int>(yv.size());
  const bool contiguous = d.ky != Kind::Chunk;
  auto fail = [&](const std::string& what) { return name + ": " + what + " (code " + std::to_string(s.code) + ")"; };
  KV_RUNNER_CHECK(!s.badAlloc, fail("std::bad_alloc reached the caller"));
  const int l = (d.last == -1 || d.last >= n) ? n - 1 : d.last;
  const bool rangeOk = d.first >= 0 && d.first <= n;
  switch (d.op) {
    case Op::Axpy:
    case Op::PlusEq:
    case Op::MinusEq: {
      const T f = d.op == Op::Axpy ? d.a : d.op == Op::PlusEq ? T(1) : T(-1);
      if (xv.size() != yv.size()) {
        KV_RUNNER_CHECK(s.code == 2872, fail("operands of different lengths"));
        break;
      }
      if (d.kx == Kind::Chunk && d.ky == Kind::Chunk && false) break;
      KV_RUNNER_CHECK(s.code == 0, fail("a multiply-add of equal lengths refused"));
      for (int i = 0; i < n; ++i)
        KV_RUNNER_CHECK(pvec::AxpyOk(got[static_cast<size_t>(i)], yv[static_cast<size_t>(i)], xv[static_cast<size_t>(i)], f),
                        fail("element " + std::to_string(i) + " off the reference"));
      break;
    }
    case Op::Dot:
      if (xv.size() != yv.size()) {
        KV_RUNNER_CHECK(s.code == 2872, fail("operands of different lengths"));
        break;
      }
      KV_RUNNER_CHECK(s.code == 0, fail("refused"));
      KV_RUNNER_CHECK(pvec::DotOk(s.scalar, xv, yv), fail("dot product off the reference"));
      break;
    case Op::Diff: {
      if (xv.size() != yv.size()) {
        KV_RUNNER_CHECK(s.code == 2872, fail("operands of different lengths"));
        break;
      }
      if (n > 0 && (d.kx == Kind::Chunk || d.ky == Kind::Chunk)) {
        KV_RUNNER_CHECK(s.code == 14008, fail("no contiguous address, not refused"));
        break;
      }
      KV_RUNNER_CHECK(s.code == 0, fail("refused"));
      bool nan = false, finite = true;
      long double sr = 0, si = 0, scale = 0;
      for (size_t i = 0; i < xv.size(); ++i) {
        nan = nan || pvec::HasNaN(xv[i]) || pvec::HasNaN(yv[i]);
        finite = finite && pvec::AllFinite(xv[i]) && pvec::AllFinite(yv[i]);
        if constexpr (std::is_integral<T>::value || std::is_floating_point<T>::value) {
          const long double e = static_cast<long double>(xv[i]) - static_cast<long double>(yv[i]);
          sr += e * e;
          scale += e * e;
        } else {
          const long double er = static_cast<long double>(xv[i].real()) - yv[i].real();
          const long double ei = static_cast<long double>(xv[i].imag()) - yv[i].imag();
          sr += er * er - ei * ei;
          si += 2 * er * ei;
          scale += er * er + ei * ei;
        }
      }
      if (nan) {
        KV_RUNNER_CHECK(std::isnan(s.d), fail("a NaN operand, no NaN distance"));
      } else if (finite && scale < 1e300L) {
        const long double r = std::sqrt(sr * sr + si * si);
        KV_RUNNER_CHECK(pvec::Near(s.d, r, scale, (xv.size() + 4) * 4 * DBL_EPSILON), fail("distance off the reference"));
      }
      break;
    }
    case Op::Copy:
      if (s.code != 0) break;  // the refusals of hosts' vectors (38, 12) are checked by the patterns
      KV_RUNNER_CHECK(got.size() == xv.size(), fail("copy of another length"));
      for (size_t i = 0; i < got.size(); ++i)
        KV_RUNNER_CHECK(std::memcmp(&got[i], &xv[i], sizeof(T)) == 0, fail("copied value " + std::to_string(i) + " differs"));
      break;
    case Op::Scale:
      if (!contiguous && n > 0) {
        KV_RUNNER_CHECK(s.code == 38, fail("scaling without an address not refused"));
        break;
      }
      for (int i = 0; i < n; ++i)
        KV_RUNNER_CHECK(pvec::ScaledOk(got[static_cast<size_t>(i)], yv[static_cast<size_t>(i)], d.a),
                        fail("scaled element " + std::to_string(i) + " off"));
      break;
    case Op::SMlt:
      KV_RUNNER_CHECK(s.code == (rangeOk ? 0 : -1), fail("SMlt's answer"));
      for (int i = 0; i < n; ++i) {
        const bool in = rangeOk && i >= d.first && i <= l;
        if (in)
          KV_RUNNER_CHECK(pvec::ScaledOk(got[static_cast<size_t>(i)], yv[static_cast<size_t>(i)], d.a), fail("SMlt element off"));
        else
          KV_RUNNER_CHECK(std::memcmp(&got[static_cast<size_t>(i)], &yv[static_cast<size_t>(i)], sizeof(T)) == 0,
                          fail("SMlt wrote outside its range"));
      }
      break;
    case Op::Init:
    case Op::Zero:
      KV_RUNNER_CHECK(s.code == (rangeOk ? 0 : -1), fail("range operation's answer"));
      for (int i = 0; i < n; ++i) {
        const bool in = rangeOk && i >= d.first && i <= l;
        const T want = in ? (d.op == Op::Init ? d.a : T()) : yv[static_cast<size_t>(i)];
        KV_RUNNER_CHECK(std::memcmp(&got[static_cast<size_t>(i)], &want, sizeof(T)) == 0 ||
                            (in && d.op == Op::Zero && got[static_cast<size_t>(i)] == T()),
                        fail("element " + std::to_string(i) + " of a range operation"));
      }
      break;
    case Op::Nrm:
      if (n > 0 && !contiguous) {
        KV_RUNNER_CHECK(s.code == 38, fail("norm without an address not refused"));
        break;
      }
      if (d.type < 0 || d.type > 2) {
        KV_RUNNER_CHECK(s.code == (n > 0 ? 3 : 0), fail("a norm of no type"));
        break;
      }
      KV_RUNNER_CHECK(s.code == 0, fail("norm refused"));
      if (d.type == 0 && !std::is_integral<T>::value && !std::is_floating_point<T>::value) {
        // complex infinity norm: the largest modulus
        bool nan = false, inf = false;
        const long double r = pvec::RefNorm(0, yv, nan, inf);
        if (nan)
          KV_RUNNER_CHECK(std::isnan(s.d), fail("norm of a NaN"));
        else if (!inf)
          KV_RUNNER_CHECK(pvec::Near(s.d, r, r, 8 * DBL_EPSILON), fail("infinity norm off the reference"));
        break;
      }
      KV_RUNNER_CHECK(pvec::NormOk(s.d, d.type, yv), fail("norm off the reference"));
      break;
    case Op::Sum: {
      if (!rangeOk) {
        KV_RUNNER_CHECK(s.scalar == T(), fail("sum of a bad range"));
        break;
      }
      if constexpr (std::is_integral<T>::value) {
        using U = typename std::make_unsigned<T>::type;
        U w = 0;
        for (int i = d.first; i <= l; ++i) w = static_cast<U>(w + static_cast<U>(yv[static_cast<size_t>(i)]));
        KV_RUNNER_CHECK(s.scalar == static_cast<T>(w), fail("integer sum"));
      } else {
        std::complex<long double> r = 0;
        long double scale = 0;
        bool nan = false, finite = true;
        for (int i = d.first; i <= l; ++i) {
          const T v = yv[static_cast<size_t>(i)];
          nan = nan || pvec::HasNaN(v);
          finite = finite && pvec::AllFinite(v);
          r += std::complex<long double>(std::real(v), std::imag(v));
          scale += std::fabs(static_cast<long double>(std::real(v))) + std::fabs(static_cast<long double>(std::imag(v)));
        }
        const int cnt = l - d.first + 1 > 0 ? l - d.first + 1 : 0;
        if (nan)
          KV_RUNNER_CHECK(pvec::HasNaN(s.scalar), fail("sum of a NaN"));
        else if (finite)
          KV_RUNNER_CHECK(pvec::Near(std::real(s.scalar), r.real(), scale, (cnt + 4) * 2 * DBL_EPSILON) &&
                              pvec::Near(std::imag(s.scalar), r.imag(), scale, (cnt + 4) * 2 * DBL_EPSILON),
                          fail("sum off the reference"));
      }
      break;
    }
    case Op::IMin:
    case Op::IMax: {
      if (!contiguous) {
        KV_RUNNER_CHECK(s.code == 38, fail("search outside memory not refused"));
        break;
      }
      const bool blas = !std::is_integral<T>::value && std::is_same<I, int>::value;
      const bool magnitude = blas || (std::is_same<T, int>::value && std::is_same<I, int>::value);
      const long long empty = blas ? -1 : -2;
      if (!rangeOk || l - d.first + 1 < 1) {
        KV_RUNNER_CHECK(s.pos == empty, fail("search of an empty range"));
        break;
      }
      long long want = -1;
      for (int i = d.first; i <= l && want < 0; ++i)
        if (pvec::HasNaN(yv[static_cast<size_t>(i)])) want = i - d.first;
      if (want >= 0) {
        KV_RUNNER_CHECK(s.pos == want, fail("the first NaN is not the answer"));
        break;
      }
      const bool largest = d.op == Op::IMax;
      KV_RUNNER_CHECK(s.pos >= 0 && s.pos <= l - d.first, fail("search answer outside the range"));
      long double best = KeyOf(yv[static_cast<size_t>(d.first)], magnitude);
      long long at = 0;
      for (int i = d.first + 1; i <= l; ++i) {
        const long double kv = KeyOf(yv[static_cast<size_t>(i)], magnitude);
        if (largest ? kv > best : kv < best) {
          best = kv;
          at = i - d.first;
        }
      }
      const long double gotKey = KeyOf(yv[static_cast<size_t>(d.first + s.pos)], magnitude);
      KV_RUNNER_CHECK(s.pos == at || gotKey == best, fail("search answer " + std::to_string(s.pos) + " where " + std::to_string(at)));
      break;
    }
    case Op::Write: {
      if (s.code != 0) break;
      Bytes want;
      if (d.ky == Kind::Pi) {
        want = pvec::PiImage(n, yv);
      } else {
        pvec::PutLE(want, static_cast<I>(n));
        for (const T& v : yv) pvec::PutBE(want, v);
      }
      KV_RUNNER_CHECK(FileImage(s.file.get()) == want, fail("binary form differs from its byte image"));
      break;
    }
    case Op::Read:
      if (d.ky == Kind::Pi) {
        const std::vector<T>& xv = d.xv;  // what the file holds
        if (d.cut < 0) {
          KV_RUNNER_CHECK(s.code == 2, fail("a negative dimension read"));
        } else if (d.cut > 0) {
          KV_RUNNER_CHECK(s.code == 21, fail("a cut file read"));
        } else {
          KV_RUNNER_CHECK(s.code == 0 || s.code == 2870, fail("a whole file refused"));
          if (s.code == 0) {
            KV_RUNNER_CHECK(got.size() == xv.size(), fail("read another length"));
            for (size_t i = 0; i < got.size(); ++i)
              KV_RUNNER_CHECK(std::memcmp(&got[i], &xv[i], sizeof(T)) == 0, fail("read value differs"));
          }
        }
      }
      break;
    case Op::Print: {
      if (s.code != 0 || d.ky != Kind::Pi) break;
      std::string printed = std::string("- Object : C_VecPi Vector\n- Scalar : ") + pvec::ScalarName<T>() +
                            "\n- Dim : " + std::to_string(n) + "\n- In Core : 1\n- Values : \n";
      for (size_t i = 0; i < yv.size(); ++i) printed += pvec::ValueText(yv[i]) + (i % 5 == 4 ? "\n" : " ");
      if (n > 0 && n % 5 != 0) printed += "\n";
      const Bytes b = FileImage(s.file.get());
      KV_RUNNER_CHECK(std::string(b.begin(), b.end()) == printed, fail("printed text differs"));
      break;
    }
    case Op::GetValText: {
      std::string want = "<";
      if (n > 0) want += pvec::ValueText(yv[static_cast<size_t>(cmd.TextAt(n))]);
      KV_RUNNER_CHECK(s.text == want, fail("value texts differ"));
      break;
    }
    case Op::Resize:
      if (d.n < 0) {
        KV_RUNNER_CHECK(s.code == 2, fail("a negative dimension not refused"));
        break;
      }
      if (s.code != 0) break;
      KV_RUNNER_CHECK(static_cast<int>(got.size()) == d.n, fail("dimension after Resize"));
      for (int i = 0; i < d.n && i < n; ++i)
        KV_RUNNER_CHECK(std::memcmp(&got[static_cast<size_t>(i)], &yv[static_cast<size_t>(i)], sizeof(T)) == 0,
                        fail("Resize lost a value"));
      break;
    case Op::Lnk:
      if (d.k < 0 || d.k > n) {
        KV_RUNNER_CHECK(s.code == 2872, fail("a view outside the vector"));
        break;
      }
      KV_RUNNER_CHECK(s.code == 0 && s.made && s.made->Dim() == n - d.k, fail("view's dimension"));
      for (int i = d.k; i < n; ++i)
        KV_RUNNER_CHECK(std::memcmp(&yv[static_cast<size_t>(i)], s.made->Adr(i - d.k), sizeof(T)) == 0, fail("view's value"));
      break;
    case Op::TakeValues:
    case Op::Assign:
    case Op::AssignValues:
      if (s.code != 0) break;
      if (d.op == Op::TakeValues) KV_RUNNER_CHECK(s.x->Dim() == 0, fail("the source of TakeValues kept values"));
      KV_RUNNER_CHECK(got.size() == xv.size(), fail("took another length"));
      for (size_t i = 0; i < got.size(); ++i)
        KV_RUNNER_CHECK(std::memcmp(&got[i], &xv[i], sizeof(T)) == 0, fail("took another value"));
      break;
    case Op::Transfer:
      if (!contiguous && n > 0) {
        KV_RUNNER_CHECK(s.code == 38, fail("values without an address sent"));
        break;
      }
      KV_RUNNER_CHECK(s.code == 0, fail("a transfer through the loop refused"));
      for (size_t i = 0; i < got.size() && i < yv.size(); ++i)
        KV_RUNNER_CHECK(std::memcmp(&got[i], &yv[i], sizeof(T)) == 0, fail("received another value"));
      break;
    case Op::Construct:
      KV_RUNNER_CHECK(s.code == 0 && s.Made() && s.Made()->Dim() == d.n, fail("a new vector's dimension"));
      for (I i = 0; i < s.Made()->Dim(); ++i) KV_RUNNER_CHECK(s.Made()->GetVal(i) == T(), fail("a new vector not zero"));
      break;
    case Op::CopyCtor:
      KV_RUNNER_CHECK(s.code == 0 && s.Made(), fail("copy refused"));
      KV_RUNNER_CHECK((ValuesOf<T, I>(s.Made()) == yv || pvec::AnyNaN(yv)), fail("a copy of other values"));
      if (n > 0) KV_RUNNER_CHECK(s.Made()->Adr(0) != s.y->Adr(0), fail("a copy sharing its source's values"));
      break;
    case Op::Rand:
      KV_RUNNER_CHECK(s.code == 0, fail("random fill refused"));
      if (d.seed == 0) {  // a refused seed: nothing drawn
        KV_RUNNER_CHECK(got.size() == yv.size() && (yv.empty() || std::memcmp(got.data(), yv.data(), yv.size() * sizeof(T)) == 0),
                        fail("a refused seed changed the vector"));
        break;
      }
      if constexpr (!std::is_integral<T>::value) {
        // The published generator's draws for the seed, the real part of an element first.
        const size_t per = std::is_floating_point<T>::value ? 1 : 2;
        const std::vector<double> want = pvec::PublishedDraws(d.seed, got.size() * per);
        for (size_t i = 0; i < got.size(); ++i) {
          KV_RUNNER_CHECK(std::memcmp(&got[i], &want[i * per], sizeof(T)) == 0,
                          fail("random element " + std::to_string(i) + " is not the published generator's draw"));
        }
      }
      break;
    default: break;
  }
}

// The whole check of one drawn operation: every pattern against the unaliased call, the
// reference of the unaliased call, then (with sweep) the allocation sweep under the drawn
// pattern. Returns whether the operation refused anywhere (as drawn, aliased, or short of
// memory).
inline kvtest::runner::SweepLimits VecSweepLimits() {
  kvtest::runner::SweepLimits lim;
  lim.dense = 24;
  lim.maxRuns = 40;
  return lim;
}

template <class T, class I>
bool CheckDraw(const Draw<T>& d, bool sweep = true, const kvtest::runner::SweepLimits& lim = VecSweepLimits()) {
  kvtest::runner::QuietReports();
  const std::vector<Pat> patterns = PatternsOf<T, I>(d);
  long refusals = 0;
  for (Pat p : patterns) {
    VecCommand<T, I> cmd(d, p);
    // The unaliased twin: separate vectors holding the values the aliased operands show.
    Draw<T> plain = d;
    {
      auto s = cmd.Make();
      if (TwoOperands(d.op)) plain.xv = ValuesOf<T, I>(s.x);
      plain.yv = ValuesOf<T, I>(s.y);
      if (p != Pat::Separate) {
        plain.kx = TwoOperands(d.op) ? Kind::Pi : d.kx;
        plain.ky = Kind::Pi;
        if (p == Pat::Same) plain.kx = plain.ky = d.ky;
        plain.yslack = 0;
      }
    }
    const VecCommand<T, I> ref(plain, Pat::Separate);
    std::vector<uint64_t> want;
    {
      auto s = ref.Make();
      ref.Run(s);
      want = ref.Result(s);
    }
    auto s = cmd.Make();
    const auto pre = cmd.Snapshot(s);
    cmd.Run(s);
    const auto got = cmd.Result(s);
    KV_RUNNER_CHECK(!s.badAlloc, cmd.Name() + ": std::bad_alloc reached the caller");
    if (got[0] != 0) ++refusals;
    bool same = got == want;
    // A vector's distance to itself (the same object) is 0 without a look at its values,
    // where separate copies holding NaN or infinities are at distance NaN.
    if (d.op == Op::Diff && p == Pat::Same && got[0] == 0) same = s.d == 0.0;
    const bool refusedClean = got[0] != 0 && cmd.Snapshot(s) == pre;
    // Same object: the operands are one vector, so outputs that are also inputs (y and x)
    // show the operation's effect once; a dot product or a distance of a vector with itself
    // reads it once.
    KV_RUNNER_CHECK(same || refusedClean,
                    cmd.Name() + (got[0] != 0 ? ": refused (" + std::to_string(static_cast<int64_t>(got[0])) +
                                                    ") and changed an operand"
                                              : ": gave another result than the unaliased call (code " +
                                                    std::to_string(static_cast<int64_t>(want[0])) + ")"));
    if (p == Pat::Separate) CheckTruth<T, I>(d, cmd, cmd.Name());
  }
  if (!sweep) return refusals > 0;
  VecCommand<T, I> cmd(d, d.pat);
  bool drawnPattern = false;
  for (Pat p : patterns) drawnPattern = drawnPattern || p == d.pat;
  if (!drawnPattern) cmd = VecCommand<T, I>(d, Pat::Separate);
  cmd.CountRefusals(&refusals);
  kvtest::runner::RunWithFaults(cmd, d.twinK, lim);
  return refusals > 0;
}

// ---- Drawing, from RapidCheck or from bytes. ----
template <class T, class Src>
T ValueFrom(Src& src, bool tame) {
  if constexpr (std::is_same<T, int>::value) {
    static const std::vector<int> edges{0, 1, -1, INT_MAX, INT_MIN, 46341};
    if (!tame && src.Index(4) == 0) return src.Pick(edges);
    return src.Int(-1000, 1000) * (tame ? 1 : 2147);
  } else if constexpr (std::is_same<T, long long>::value) {
    static const std::vector<long long> edges{0, 1, -1, LLONG_MAX, LLONG_MIN};
    if (!tame && src.Index(4) == 0) return src.Pick(edges);
    return static_cast<long long>(src.Int(-1000, 1000)) * (tame ? 1 : 9223372036854775LL);
  } else if constexpr (std::is_floating_point<T>::value) {
    return static_cast<T>(tame ? kvtest::TameDoubleFrom(src) : kvtest::AnyDoubleFrom(src));
  } else {
    using R = typename T::value_type;
    const R re = ValueFrom<R>(src, tame);
    const R im = ValueFrom<R>(src, tame);
    return T(re, im);
  }
}

// Sizes across the level-1 kernels' unrolled loops and their tails: mostly short, now and
// then to a few hundred elements.
template <class Src>
int SizeFrom(Src& src) {
  static const std::vector<int> small{0, 1, 2, 3, 4, 5, 6, 7, 8};
  static const std::vector<int> mid{15, 16, 17, 31, 32, 33, 63, 64, 65};
  static const std::vector<int> large{127, 128, 129, 255, 256, 257, 300};
  const size_t tier = src.Index(20);
  return tier < 15 ? src.Pick(small) : tier < 19 ? src.Pick(mid) : src.Pick(large);
}

// The operations a vector of kind ky (and x of kind kx) takes.
template <class T, class I>
std::vector<Op> OpsFor(Kind ky) {
  std::vector<Op> ops{Op::Axpy, Op::PlusEq, Op::MinusEq, Op::Dot,  Op::Diff, Op::Copy,  Op::Scale,
                      Op::AddScalar, Op::Nrm, Op::IMin, Op::IMax, Op::Write, Op::Read, Op::Print,
                      Op::WriteMatlab, Op::GetValText, Op::Transfer};
  if (!std::is_integral<T>::value) ops.push_back(Op::Normalize);
  if (kHasPi<T, I> && ky == Kind::Pi) {
    for (Op o : {Op::Assign, Op::TakeValues, Op::SMlt, Op::Sum, Op::Init, Op::Zero, Op::Resize, Op::Release, Op::Lnk,
                 Op::Extract, Op::ReadValues, Op::CopyCtor, Op::Attach, Op::Construct})
      ops.push_back(o);
    if (!std::is_same<T, int>::value) {
      ops.push_back(Op::AssignValues);
      ops.push_back(Op::Rand);
    }
  }
  return ops;
}

// Draws one operation on vectors of T indexed by I; `ops` restricts the operations (empty:
// every one the kinds take).
template <class T, class I, class Src>
Draw<T> DrawFrom(Src& src, std::vector<Op> ops = {}) {
  Draw<T> d;
  std::vector<Kind> kinds{Kind::Array, Kind::Chunk};
  if (kHasPi<T, I>) kinds = {Kind::Pi, Kind::Pi, Kind::Array, Kind::Chunk};
  d.ky = src.Pick(kinds);
  const std::vector<Op> all = OpsFor<T, I>(d.ky);
  if (ops.empty()) ops = all;
  std::vector<Op> allowed;
  for (Op o : ops)
    for (Op a : all)
      if (o == a) allowed.push_back(o);
  if (allowed.empty()) allowed.push_back(Op::Nrm);
  d.op = src.Pick(allowed);
  d.kx = src.Flip() ? d.ky : src.Pick(kinds);
  // The concrete vector's own transfers take one of their own.
  if (d.op == Op::Assign || d.op == Op::AssignValues || d.op == Op::TakeValues) d.kx = Kind::Pi;
  const bool tame = src.Flip();
  const int n = SizeFrom(src);
  d.yv.resize(static_cast<size_t>(n));
  for (T& v : d.yv) v = ValueFrom<T>(src, tame);
  const int nx = src.Index(5) == 0 ? SizeFrom(src) : n;
  d.xv.resize(static_cast<size_t>(nx));
  for (T& v : d.xv) v = ValueFrom<T>(src, tame);
  static const std::vector<int> slacks{0, 0, 1, 3, 16};
  d.yslack = src.Pick(slacks);
  d.koff = static_cast<int>(src.Index(static_cast<size_t>(n) + 1));
  d.k = src.Index(8) == 0 ? (src.Flip() ? -1 : n + 1) : d.koff;
  static const std::vector<int> special{0, 1, -1};
  d.a = src.Index(4) == 0 ? T(src.Pick(special)) : ValueFrom<T>(src, tame);
  d.first = static_cast<int>(src.Index(static_cast<size_t>(n) + 3)) - 1;
  d.last = src.Flip() ? -1 : static_cast<int>(src.Index(static_cast<size_t>(n) + 3)) - 1;
  d.type = static_cast<int>(src.Index(5)) - 1;  // -1 and 3: no norm type
  d.n = static_cast<int>(src.Index(static_cast<size_t>(n) + 20)) - 2;
  static const std::vector<int> cuts{0, 0, 0, 1, 3, 9, -1};
  d.cut = src.Pick(cuts);
  d.seed = src.Index(8) == 0 ? 0u : static_cast<unsigned>(src.Int(1, 100000));
  const std::vector<Pat> ps = PatternsOf<T, I>(d);
  d.pat = src.Pick(ps);
  d.twinK = static_cast<long>(src.Index(12));
  return d;
}

}  // namespace cvec

#endif
