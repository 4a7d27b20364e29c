// held_call.h: a stateful harness's command whose operands are its own live objects, through
// the shared runner (prop_runner.h): restore puts them back before each run, op is the
// library call, snap what it may change.
#ifndef KVELO_TEST_HELD_CALL_H
#define KVELO_TEST_HELD_CALL_H

#include <rapidcheck.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "C_KveloException.h"
#include "mat_ref.h"
#include "prop_runner.h"
#include "prop_tally.h"

namespace kvtest {

// Every command's library call goes through the shared runner (prop_runner.h) on the
// command's own operands: restore() puts them back as drawn before each run (and after the
// sweep, for the command's own checks), op() is the call, snap() is everything it may change.
// The runner runs the call as drawn and with each allocation failing in turn over every layer
// this program can fail: the drawn result, or 1001 (or the operation's failure status) with
// the snapshot unchanged, and no descriptor, mapping or record left behind. The operands are
// the command's own, so that the twin's restore overwrites the failed state: HeldCallFollowed
// follows that state with later commands before it goes (its later()), and HeldCallTwin below puts it
// aside whole where the operands are held through owning pointers.

// The code of a std::bad_alloc that reached the caller, which no refusal gives.
constexpr int kBadAlloc = -1001001;

template <class Op>
int CodeOf(Op& op) {
  try {
    op();
  } catch (const C_KveloException& e) {
    return e.getExceptionCode();
  } catch (const std::bad_alloc&) {
    return kBadAlloc;
  }
  return 0;
}

// Bits of what a command may change, NaNs made one.
struct Shot {
  std::vector<uint64_t> b;
  Shot& Add(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    b.push_back(v != v ? uint64_t{0x7ff8000000000000u} : u);
    return *this;
  }
  Shot& Add(std::complex<double> v) { return Add(v.real()).Add(v.imag()); }
  Shot& Add(int v) {
    b.push_back(static_cast<uint64_t>(static_cast<int64_t>(v)));
    return *this;
  }
  template <class T>
  Shot& Add(const std::vector<T>& v) {
    Add(static_cast<int>(v.size()));
    for (const T& e : v) Add(e);
    return *this;
  }
  template <class T>
  Shot& Add(const Dense<T>& d) {
    Add(d.r).Add(d.c);
    return Add(d.v);
  }
};

// How far the sweep of one call goes, and which failure it takes for its twin.
long TwinK() { return *kvtest::Choice<long>(0, 8); }

// outsideMalloc: the call reaches code that takes malloc's buffers without checking them (the
// installed OpenBLAS's small-matrix kernels on SkylakeX and Cooperlake), which no caller can
// refuse for: the C library's malloc is left out of its sweep. Operator new and the library
// heap are still failed (in Release, where the heap's blocks are counted at malloc, only
// operator new).
//
// later() runs later commands on the live operands and returns what they saw; it gives the
// runner's twin comparison its substance although the operands are the command's own. The
// state the failed run of the twin's k left is followed (later() on it, with its snapshot
// before) when the runner makes the twin, before restore() puts the operands back; the twin is
// then followed on the live operands, and the two records are compared. later() must leave the
// operands as it found them (or as restore() would not mind).
template <class Restore, class Op, class SnapF, class Later>
void HeldCallFollowed(const std::string& name, Restore restore, Op op, SnapF snap, Later later, int failure = 1001,
              bool outsideMalloc = false) {
  kvtest::runner::QuietReports();
  // The state: the run's id (which run's operands are live) and the code the call gave.
  using IdCode = std::pair<int, int>;
  kvtest::runner::Step<IdCode, int, std::vector<uint64_t>> st;
  kvtest::runner::SweepLimits lim;
  lim.dense = 24;
  lim.maxRuns = 40;
  const long twinK = TwinK();
  // The runner's sweep mirrored: each mode's k in order over the swept indices, until a run in
  // which no allocation failed or maxRuns runs; the run at twinK is followed by the twin's make.
  long k = -1, runs = 0;
  bool twinNext = false;
  int made = 0, failedId = -1;
  std::vector<uint64_t> failedRecord;
  std::vector<std::pair<int, std::vector<uint64_t>>> followed;
  auto record = [&] {
    std::vector<uint64_t> b = snap().b;
    const std::vector<uint64_t> seen = later().b;
    b.push_back(0x5eedu);
    b.insert(b.end(), seen.begin(), seen.end());
    return b;
  };
  st.name = name;
  st.make = [&] {
    if (twinNext) {
      twinNext = false;
      failedId = made;
      failedRecord = record();
    }
    followed.clear();
    restore();
    return IdCode(++made, 0);
  };
  const bool blas = outsideMalloc;
  st.run = [&](IdCode& s) {
    const bool swept = kvtest::faults::Armed();
    if (blas) {
      kvtest::faults::AboveMalloc outside;
      s.second = CodeOf(op);
    } else {
      s.second = CodeOf(op);
    }
    if (!swept) return;
    const bool fired = kvtest::faults::Fired();
    do ++k;
    while (!kvtest::runner::SweepThisK(k, lim));
    ++runs;
    twinNext = fired && k == twinK;
    if (!fired || runs == lim.maxRuns) k = -1, runs = 0;
  };
  st.result = [](const IdCode& s) { return s.second; };
  st.snapshot = [&](const IdCode& s) {
    if (s.first == failedId) return failedRecord;
    for (const auto& f : followed)
      if (f.first == s.first) return f.second;
    return snap().b;
  };
  st.isFailure = [failure](const int& c) { return c == 1001 || c == failure; };
  st.follow = [&](IdCode& s) {
    if (s.first != failedId) followed.emplace_back(s.first, record());
  };
  kvtest::runner::RunWithFaults(st, twinK, lim);
  restore();
}

// HeldCall whose later commands see nothing (the twin comparison then compares snapshots).
template <class Restore, class Op, class SnapF>
void HeldCall(const std::string& name, Restore restore, Op op, SnapF snap, int failure = 1001, bool outsideMalloc = false) {
  HeldCallFollowed(name, restore, op, snap, [] { return Shot(); }, failure, outsideMalloc);
}

// HeldCall with a real twin comparison, for operands that can be put aside whole (held through
// owning pointers that restore() makes again): exchange() swaps every live operand with a spare
// set of the caller's, follow() runs later commands on the live operands. Each run's operands
// are put aside when the next run's are made, so that a failed run's state survives its twin's
// restore; follow then runs on each (the failed one exchanged back in for the while), and the
// snapshots after it are compared.
template <class Restore, class Op, class SnapF, class Exchange, class FollowF>
void HeldCallTwin(const std::string& name, Restore restore, Op op, SnapF snap, Exchange exchange,
                  FollowF follow, int failure = 1001) {
  kvtest::runner::QuietReports();
  int made = 0;    // the run whose operands are live
  std::vector<std::pair<int, std::vector<uint64_t>>> followed;
  kvtest::runner::Step<int, int, std::vector<uint64_t>> st;
  st.name = name;
  st.make = [&] {
    exchange();
    restore();
    followed.clear();
    return ++made;
  };
  int code = 0;
  st.run = [&](int&) { code = CodeOf(op); };
  st.result = [&](const int&) { return code; };
  st.snapshot = [&](const int& id) {
    for (const auto& f : followed)
      if (f.first == id) return f.second;
    return snap().b;
  };
  st.isFailure = [failure](const int& c) { return c == 1001 || c == failure; };
  st.follow = [&](int& id) {
    const bool aside = id != made;
    if (aside) exchange();
    follow();
    followed.emplace_back(id, snap().b);
    if (aside) exchange();
  };
  kvtest::runner::SweepLimits lim;
  lim.dense = 24;
  lim.maxRuns = 40;
  kvtest::runner::RunWithFaults(st, TwinK(), lim);
  restore();
}

}  // namespace kvtest

#endif
