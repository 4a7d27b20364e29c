// cont_ptr_cmds.h: the element storages (C_PtrInCore, and the block-wise defaults of C_Ptr
// through a storage that keeps its values out of core) as commands of the shared runner, with
// the aliasing each operation allows: the storage itself, a view of it, a copy that borrows it.
// The property harness and the fuzz target draw the same commands and run the same checks.
#ifndef KVELO_TEST_CONT_PTR_CMDS_H
#define KVELO_TEST_CONT_PTR_CMDS_H

#include <unistd.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "C_KveloException.h"
#include "C_Ptr.h"
#include "draw_source.h"
#include "kvelosys.h"
#include "prop_runner.h"

namespace contptr {

template <class T>
using Store = C_PtrInCore<T, int>;

enum class Op {
  Copy, Resize, Assign, Attach, Swap, Lnk, Release, Extract, Write, Zero, Init, Sum, SMlt, Nrm2,
  Construct, OocWrite, OocNrm2
};
constexpr int kOps = 17;
const char* const kOpNames[kOps] = {"Copy", "Resize", "operator=", "Attach", "Swap", "Lnk", "Release",
                                    "Extract", "Write", "Zero", "Init", "Sum", "SMlt", "Nrm2",
                                    "C_PtrInCore", "C_Ptr::Write", "C_Ptr::Nrm2"};
// The held name each command reaches.
const char* const kHeld[kOps] = {
    "C_PtrInCore::Copy", "C_PtrInCore::Resize", "C_PtrInCore::operator=", "C_PtrInCore::Attach",
    "C_PtrInCore::Swap", "C_PtrInCore::Lnk", "C_PtrInCore::Release", "C_PtrInCore::Extract",
    "C_PtrInCore::Write", "C_PtrInCore::Zero", "C_PtrInCore::Init", "C_PtrInCore::Sum",
    "C_PtrInCore::SMlt", "C_PtrInCore::Nrm2", "C_PtrInCore::C_PtrInCore", "C_Ptr::Write", "C_Ptr::Nrm2"};

// The operand of a two-storage operation: another storage holding the same values (the
// unaliased call), the storage itself, a view of it from an offset (Lnk), a copy that borrows
// its buffer, a caller's array, an empty storage, a storage without contiguous values.
enum class With { Other, Self, View, Borrower, Caller, Empty, OutOfCore };
constexpr int kWiths = 7;
const char* const kWithNames[kWiths] = {"another", "itself", "a view of it", "a copy borrowing it",
                                        "a caller's array", "an empty storage", "an out-of-core storage"};

inline std::vector<With> WithsOf(Op op) {
  switch (op) {
    case Op::Copy: return {With::Other, With::Self, With::View, With::Borrower, With::OutOfCore};
    case Op::Assign: return {With::Other, With::Self, With::View, With::Borrower, With::Caller, With::Empty};
    case Op::Attach: return {With::Other, With::Self, With::View, With::Caller, With::Empty};
    case Op::Swap: return {With::Other, With::Self};
    case Op::Lnk: return {With::Self, With::View, With::Other};
    default: return {With::Self};
  }
}

// The storages out of core: values reached only through Extract into a heap buffer, so that
// C_Ptr's block-wise Write and Nrm2 run.
template <class T>
class OutStore : public C_Ptr<T, int> {
 public:
  std::vector<T> v;
  void Copy(C_Ptr<T, int>&, int) override {}
  int InCore() override { return 0; }
  T GetVal(int i) override { return v[static_cast<size_t>(i)]; }
  T Sum(int, int) override { return T(); }
  int SMlt(T, int, int) override { return 0; }
  T* Extract(int first, int n, T* buf) override {
    if (!buf) return nullptr;
    T* out = static_cast<T*>(kvelomem_realloc(buf, static_cast<size_t>(n) * sizeof(T), "OutStore", 0, __FILE__, __LINE__));
    if (!out) KVELO_THROW(1001);
    std::memcpy(static_cast<void*>(out), v.data() + first, static_cast<size_t>(n) * sizeof(T));
    return out;
  }
};

template <class T>
struct Draw {
  Op op = Op::Copy;
  With with = With::Self;
  std::vector<T> vals;    // the storage's values
  std::vector<T> other;   // the other operand's values (Other, Caller)
  int offset = 0;         // the view's offset
  int first = 0, count = 0, size = 0;
  T factor{};
};

template <class T>
std::string Show(const Draw<T>& d) {
  std::ostringstream os;
  os << kOpNames[static_cast<int>(d.op)] << " with " << kWithNames[static_cast<int>(d.with)] << " n "
     << d.vals.size() << " other " << d.other.size() << " offset " << d.offset << " first " << d.first
     << " count " << d.count << " size " << d.size;
  return os.str();
}

// Lengths across the storages' switches: mostly small, sometimes past the level-1 loops'
// unrolling, now and then across the 4096-value blocks of the out-of-core defaults.
template <class S>
int LengthFrom(S& src, bool blocks) {
  const size_t band = src.Index(16);
  if (band < 12) return static_cast<int>(src.Index(10));
  if (band < 15 || !blocks) return src.Pick(std::vector<int>{15, 16, 17, 63, 200, 301});
  return src.Pick(std::vector<int>{4095, 4096, 4097, 8193});
}

template <class T, class S>
T ValueFrom(S& src) {
  if constexpr (std::is_integral<T>::value) {
    if (src.Flip()) return src.Pick(std::vector<T>{0, 1, -1, INT_MAX, INT_MIN, 46341});
    return static_cast<T>(src.Int(-1000000, 1000000));
  } else if constexpr (std::is_floating_point<T>::value) {
    return kvtest::AnyDoubleFrom(src);
  } else {
    const double re = kvtest::AnyDoubleFrom(src);
    return T(re, kvtest::AnyDoubleFrom(src));
  }
}

template <class T, class S>
std::vector<T> ValuesFrom(S& src, int n) {
  std::vector<T> v(static_cast<size_t>(n));
  // Long runs are filled with one value and a few drawn ones: the draw stays short.
  if (n > 64) {
    const T fill = ValueFrom<T>(src);
    for (T& x : v) x = fill;
    for (int k = 0; k < 4; ++k) v[src.Index(static_cast<size_t>(n))] = ValueFrom<T>(src);
    return v;
  }
  for (T& x : v) x = ValueFrom<T>(src);
  return v;
}

template <class T, class S>
Draw<T> DrawPtr(S& src) {
  Draw<T> d;
  d.op = static_cast<Op>(src.Index(kOps));
  const std::vector<With> ws = WithsOf(d.op);
  d.with = ws[src.Index(ws.size())];
  const bool ooc = d.op == Op::OocWrite || d.op == Op::OocNrm2;
  const int n = LengthFrom(src, ooc);
  d.vals = ValuesFrom<T>(src, n);
  d.other = ValuesFrom<T>(src, static_cast<int>(src.Index(7)));
  d.offset = static_cast<int>(src.Index(static_cast<size_t>(n) + 1));
  d.first = static_cast<int>(src.Index(static_cast<size_t>(n) + 1));
  d.count = static_cast<int>(src.Index(static_cast<size_t>(n - d.first) + 2)) - 1;  // -1 .. n-first
  d.size = src.Flip() ? static_cast<int>(src.Index(static_cast<size_t>(2 * n) + 4)) - 1 : src.Int(-2, 300);
  d.factor = src.Index(4) == 0 ? T() : ValueFrom<T>(src);
  return d;
}

// The operands of one run, all made before it.
template <class T>
struct State {
  std::unique_ptr<Store<T>> s;        // the storage
  std::unique_ptr<Store<T>> o;        // the other storage (or the borrowing copy, the empty one)
  std::unique_ptr<C_Ptr<T, int>> view;  // a view of s (With::View)
  std::unique_ptr<C_Ptr<T, int>> made;  // what Lnk made
  std::unique_ptr<std::optional<Store<T>>> built;  // room for what the constructor makes
  std::shared_ptr<OutStore<T>> out;
  std::vector<T> caller;              // a caller's array between two sentinels
  std::shared_ptr<FILE> file;
  struct HeapFree {
    void operator()(T* p) const { kvelomem_free(p, __FILE__, __LINE__); }
  };
  std::unique_ptr<T, HeapFree> buf;   // Extract's heap buffer (what it answered, after the run)
  bool finished = false;
  T res{};
  int code = 0, rc = 0;
  int len = 0;                        // the values s shows after the run
  std::vector<uint64_t> followed;     // what the later commands saw
};

struct Shot {
  std::vector<uint64_t> b;
  void Add(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    b.push_back(v != v ? uint64_t{0x7ff8000000000000u} : u);
  }
  void Add(std::complex<double> v) {
    Add(v.real());
    Add(v.imag());
  }
  void Add(int v) { b.push_back(static_cast<uint64_t>(static_cast<int64_t>(v))); }
  void Add(long v) { b.push_back(static_cast<uint64_t>(v)); }
};

template <class T>
void AddStore(Shot& sh, const Store<T>* s, int len) {
  if (!s) {
    sh.Add(-7);
    return;
  }
  sh.Add(s->owns);
  sh.Add(s->nalloc);
  sh.Add(s->data ? 1 : 0);
  if (s->data)
    for (int i = 0; i < len; ++i) sh.Add(s->data[i]);
}

template <class T>
class Command {
 public:
  using Snap = std::vector<uint64_t>;
  using State = contptr::State<T>;
  explicit Command(const Draw<T>& d) : d_(d) {}

  State Make() const {
    State st;
    const int n = N();
    st.s = std::make_unique<Store<T>>(n);
    for (int i = 0; i < n; ++i) st.s->data[i] = d_.vals[static_cast<size_t>(i)];
    st.len = n;
    st.caller.assign(d_.other.size() + 2, T(77));
    for (size_t i = 0; i < d_.other.size(); ++i) st.caller[i + 1] = d_.other[i];
    st.caller.back() = T(-77);
    switch (d_.with) {
      case With::Other: {
        const std::vector<T>& ov = OtherValues();
        st.o = std::make_unique<Store<T>>(static_cast<int>(ov.size()));
        for (size_t i = 0; i < ov.size(); ++i) st.o->data[i] = ov[i];
        break;
      }
      case With::View: st.view.reset(st.s->Lnk(d_.offset)); break;
      case With::Borrower: st.o = std::make_unique<Store<T>>(*st.s); break;
      case With::Caller: st.o = std::make_unique<Store<T>>(st.caller.data() + 1); break;
      case With::Empty: st.o = std::make_unique<Store<T>>(); break;
      default: break;
    }
    if (d_.op == Op::OocWrite || d_.op == Op::OocNrm2 || d_.with == With::OutOfCore) {
      st.out = std::make_shared<OutStore<T>>();
      st.out->v = d_.vals;
    }
    if (d_.op == Op::Write || d_.op == Op::OocWrite) {
      st.file.reset(std::tmpfile(), [](FILE* f) {
        if (f) std::fclose(f);
      });
      // The stream's buffer is made now, by the test: a run fails only the library's allocations.
      std::fputc(0, st.file.get());
      std::fflush(st.file.get());
      std::rewind(st.file.get());
      if (ftruncate(fileno(st.file.get()), 0) != 0) st.file.reset();
    }
    if (d_.op == Op::Extract)
      st.buf.reset(static_cast<T*>(kvelomem_calloc(1, sizeof(T), "cont_ptr_cmds", 0, __FILE__, __LINE__)));
    if (d_.op == Op::Construct) st.built = std::make_unique<std::optional<Store<T>>>();
    st.res = T(5);
    return st;
  }

  void Run(State& st) const {
    try {
      RunOp(st);
      st.finished = true;
    } catch (const C_KveloException& e) {
      st.code = e.getExceptionCode();
    } catch (const std::bad_alloc&) {
      st.code = kBadAllocCode;
    }
  }

  // The code, the scalar answers, the values s shows, what Lnk and Extract gave, the bytes written.
  Snap Result(const State& st) const {
    Shot sh;
    sh.Add(st.code);
    sh.Add(st.rc);
    sh.Add(st.res);
    AddStore(sh, st.s.get(), Visible(st));
    if (st.made) {
      const T* p = st.made->Adr(0);
      sh.Add(p ? 1 : 0);
      if (p)
        for (int i = 0; i < LnkLength(); ++i) sh.Add(p[i]);
    }
    if (d_.op == Op::Extract && st.code == 0 && st.buf)
      for (int i = 0; i < std::max(d_.count, 0); ++i) sh.Add(st.buf.get()[i]);
    if (st.built && *st.built) AddStore(sh, &**st.built, std::max(d_.size, 0));
    sh.Add(static_cast<long>(FileBytes(st)));
    return sh.b;
  }

  // Everything a run may change: both storages, the caller's array, the file's length, and
  // what later commands saw.
  Snap Snapshot(const State& st) const {
    Shot sh;
    AddStore(sh, st.s.get(), Visible(st));
    AddStore(sh, st.o.get(), st.o && st.o->owns ? st.o->nalloc : 0);
    for (const T& x : st.caller) sh.Add(x);
    if (st.built && *st.built) AddStore(sh, &**st.built, std::max(d_.size, 0));
    // The blocks of the out-of-core Write go to the stream as they are fetched: a refusal
    // leaves those written before it (the header says so), so only a finished run's bytes count.
    sh.Add(static_cast<long>(d_.op == Op::OocWrite && !st.finished ? -2 : FileBytes(st)));
    for (uint64_t u : st.followed) sh.b.push_back(u);
    return sh.b;
  }

  bool IsFailure(const Snap& r) const { return static_cast<int>(r[0]) == 1001; }

  // Later commands, which a stale buffer or a half-made storage would mislead: the values
  // read, their sum, a grown buffer written at its end and read back, its norm.
  void Follow(State& st) const {
    Shot sh;
    Store<T>& s = *st.s;
    const int len = Visible(st);
    auto code = [&](auto f) {
      try {
        f();
        return 0;
      } catch (const C_KveloException& e) {
        return e.getExceptionCode();
      }
    };
    for (int i = 0; i < len; ++i) sh.Add(s.GetVal(i));
    sh.Add(code([&] { sh.Add(s.Sum(0, len)); }));
    const bool owned = s.owns == 1 || !s.data;
    if (owned && code([&] { s.Resize(len + 2); }) == 0) {
      sh.Add(code([&] { s.SetVal(len + 1, T(7)); }));
      sh.Add(s.GetVal(len + 1));
      sh.Add(s.GetVal(0));
      T nrm{};
      sh.Add(code([&] { s.Nrm2(0, len + 2, nrm); }));
      sh.Add(nrm);
    }
    st.followed = sh.b;
  }

  std::string Name() const { return Show(d_); }
  const Draw<T>& draw() const { return d_; }

  static constexpr int kBadAllocCode = -1001001;

 private:
  Draw<T> d_;

  int N() const { return static_cast<int>(d_.vals.size()); }
  const std::vector<T>& OtherValues() const { return d_.other; }
  int LnkLength() const {
    if (d_.with == With::Other) return static_cast<int>(d_.other.size()) - std::min(d_.offset, static_cast<int>(d_.other.size()));
    if (d_.with == With::View) return N() - d_.offset - std::min(d_.offset, N() - d_.offset);
    return N() - d_.offset;
  }
  // The values s shows: its owned buffer, or what it borrows.
  int Visible(const State& st) const {
    if (!st.s || !st.s->data) return 0;
    return st.s->owns ? st.s->nalloc : st.len;
  }
  static long FileBytes(const State& st) {
    if (!st.file) return -1;
    std::fflush(st.file.get());
    return std::ftell(st.file.get());
  }

  void RunOp(State& st) const {
    Store<T>& s = *st.s;
    const int n = N();
    switch (d_.op) {
      case Op::Copy: {
        C_Ptr<T, int>* from = nullptr;
        int avail = n;
        switch (d_.with) {
          case With::Other: from = st.o.get(); avail = static_cast<int>(d_.other.size()); break;
          case With::Self: from = &s; break;
          case With::View: from = st.view.get(); avail = n - d_.offset; break;
          case With::Borrower: from = st.o.get(); break;
          default: from = st.out.get(); break;
        }
        const int cnt = std::min(d_.count, avail);
        s.Copy(*from, cnt);
        st.len = cnt;
        return;
      }
      case Op::Resize: {
        s.Resize(d_.size);
        st.len = d_.size;
        return;
      }
      case Op::Assign: {
        switch (d_.with) {
          case With::Self: {
            const Store<T>& same = s;  // assignment from itself, under another name
            s = same;
            return;
          }
          case With::View: s = *static_cast<Store<T>*>(st.view.get()); return;
          default: break;
        }
        s = *st.o;
        st.len = d_.with == With::Other || d_.with == With::Caller ? static_cast<int>(d_.other.size())
                 : d_.with == With::Empty                        ? 0
                                                                 : n;
        return;
      }
      case Op::Attach: {
        switch (d_.with) {
          case With::Other: s.Attach(st.o->data); st.len = static_cast<int>(d_.other.size()); return;
          case With::Self: s.Attach(s.data); return;
          case With::View: s.Attach(s.data ? s.data + d_.offset : nullptr); return;
          case With::Caller: s.Attach(st.caller.data() + 1); st.len = static_cast<int>(d_.other.size()); return;
          default: s.Attach(nullptr); st.len = 0; return;
        }
      }
      case Op::Swap: {
        if (d_.with == With::Self) {
          s.Swap(s);
          return;
        }
        s.Swap(*st.o);
        st.len = static_cast<int>(d_.other.size());
        return;
      }
      case Op::Lnk: {
        if (d_.with == With::Other) {
          st.made.reset(st.o->Lnk(std::min(d_.offset, static_cast<int>(d_.other.size()))));
        } else if (d_.with == With::View) {
          st.made.reset(st.view->Lnk(std::min(d_.offset, n - d_.offset)));
        } else {
          st.made.reset(s.Lnk(d_.offset));
        }
        return;
      }
      case Op::Release: s.Release(); st.len = 0; return;
      case Op::Extract: {
        T* got = s.Extract(d_.first, d_.count, st.buf.get());
        (void)st.buf.release();  // realloc has taken the old block (or answers it again)
        st.buf.reset(got);
        return;
      }
      case Op::Write: st.rc = s.Write(st.file.get(), d_.first, d_.count); return;
      case Op::Zero: st.rc = s.Zero(d_.first, d_.count); return;
      case Op::Init: st.rc = s.Init(d_.factor, d_.first, d_.count); return;
      case Op::Sum: st.res = s.Sum(d_.first, d_.count); return;
      case Op::SMlt: st.rc = s.SMlt(d_.factor, d_.first, d_.count); return;
      case Op::Nrm2: st.rc = s.Nrm2(d_.first, d_.count, st.res); return;
      case Op::Construct: st.built->emplace(d_.size, d_.factor); return;
      case Op::OocWrite: st.rc = st.out->Write(st.file.get(), d_.first, d_.count); return;
      case Op::OocNrm2: st.rc = st.out->Nrm2(d_.first, d_.count, st.res); return;
    }
  }
};

// What the header promises of an aliased call, from the unaliased one (the same values through
// another storage) or in its own terms. check(cond, message) fails the run.
template <class T, class Check>
void CheckAliasing(const Draw<T>& d, Check check) {
  const Command<T> cmd(d);
  auto st = cmd.Make();
  const auto pre = cmd.Snapshot(st);
  cmd.Run(st);
  const std::string what = Show(d);
  check(st.code != Command<T>::kBadAllocCode, what + ": std::bad_alloc reached the caller");
  const int n = static_cast<int>(d.vals.size());
  auto values = [&](const Store<T>& s, int len) {
    std::vector<T> v;
    for (int i = 0; i < len && s.data; ++i) v.push_back(s.data[i]);
    return v;
  };
  auto same = [](const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    return a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
  };
  const bool unchanged = cmd.Snapshot(st) == pre;
  switch (d.op) {
    case Op::Copy: {
      if (d.count < 0) {
        check(st.code == 2 && unchanged, what + ": a negative count not refused with 2, nothing changed");
        return;
      }
      if (d.with == With::OutOfCore) {
        check((st.code == 38 && unchanged) || (st.code == 0 && d.count == 0),
              what + ": a source without contiguous values not refused with 38, nothing changed");
        return;
      }
      // The same values taken from a storage of their own.
      Draw<T> plain = d;
      plain.with = With::Other;
      if (d.with != With::Other)
        plain.other = d.with == With::View ? std::vector<T>(d.vals.begin() + d.offset, d.vals.end()) : d.vals;
      const Command<T> ref(plain);
      auto rs = ref.Make();
      ref.Run(rs);
      const int cnt = std::min(d.count, static_cast<int>(plain.other.size()));
      if (rs.code == 38) {
        check(st.code == 38 && unchanged, what + ": a source without values taken where its twin was refused");
        return;
      }
      check(st.code == rs.code, what + ": another code (" + std::to_string(st.code) + ") than the unaliased copy");
      if (st.code == 0) {
        check(st.s->owns == 1 && st.s->nalloc == cnt, what + ": the copy does not own exactly its values");
        check(same(values(*st.s, cnt), values(*rs.s, cnt)), what + ": the copy holds other values than the unaliased one");
      }
      return;
    }
    case Op::Assign:
    case Op::Attach: {
      // Onto its own buffer at its start (itself, a borrower of it, a view at offset 0):
      // nothing changes; past its start (the end included): 2870, nothing changed.
      const bool own = d.with == With::Self || d.with == With::Borrower || d.with == With::View;
      if (own && n > 0) {
        const bool atStart = d.with != With::View || d.offset == 0;
        check(atStart ? st.code == 0 && unchanged : st.code == 2870 && unchanged,
              what + ": the storage's own buffer " + (atStart ? "changed it" : "not refused with 2870, nothing changed") +
                  " (code " + std::to_string(st.code) + ")");
        return;
      }
      check(st.code == 0, what + ": refused (" + std::to_string(st.code) + ")");
      if (d.with == With::Other || d.with == With::Caller) {
        const T* want = d.with == With::Other ? st.o->data : st.caller.data() + 1;
        // An assignment from a storage without buffer owns what it allocates next; Attach borrows.
        const int owns = d.op == Op::Attach || want ? 0 : 1;
        check(st.s->data == want && st.s->owns == owns && st.s->nalloc == 0,
              what + ": does not borrow the source's values");
      }
      if (d.with == With::Empty)
        check(!st.s->data && st.s->nalloc == 0, what + ": an empty source left values");
      return;
    }
    case Op::Swap: {
      check(st.code == 0, what + ": Swap refused");
      if (d.with == With::Self)
        check(unchanged, what + ": a swap with itself changed the storage");
      else
        check(same(values(*st.s, static_cast<int>(d.other.size())), d.other) && same(values(*st.o, n), d.vals),
              what + ": the swap did not exchange the values");
      return;
    }
    case Op::Lnk: {
      check(st.code == 0 && unchanged, what + ": Lnk refused or changed its storage");
      if (st.code != 0 || !st.made) return;
      // A view of a view from k is a view of the storage from offset + k.
      const int base = d.with == With::View ? d.offset + std::min(d.offset, n - d.offset)
                       : d.with == With::Other ? std::min(d.offset, static_cast<int>(d.other.size()))
                                               : d.offset;
      const T* root = d.with == With::Other ? st.o->data : st.s->data;
      check(st.made->Adr(0) == (root ? root + base : nullptr), what + ": the view does not start at its offset");
      return;
    }
    case Op::Release: {
      check(st.code == 0 && st.s->owns == 1 && !st.s->data && st.s->nalloc == 0, what + ": Release left a buffer");
      return;
    }
    default: return;
  }
}

// The whole check of one draw: the aliasing promise, then the runner (as drawn, every
// allocation failing in turn, the failed run's later commands against its twin's).
template <class T, class Check>
void CheckDraw(const Draw<T>& d, long twinK, Check check) {
  kvtest::runner::QuietReports();
  CheckAliasing(d, check);
  const Command<T> cmd(d);
  kvtest::runner::SweepLimits lim;
  lim.dense = 16;
  lim.maxRuns = 24;
  kvtest::runner::RunWithFaults(cmd, twinK, lim);
}

}  // namespace contptr

#endif
