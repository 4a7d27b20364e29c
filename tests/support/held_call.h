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
// the command's own, so the failed run's later behaviour is held by the family's runner harness
// (its twin comparison).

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
template <class Restore, class Op, class SnapF>
void HeldCall(const std::string& name, Restore restore, Op op, SnapF snap, int failure = 1001, bool outsideMalloc = false) {
  kvtest::runner::QuietReports();
  kvtest::runner::Step<int, int, std::vector<uint64_t>> st;
  st.name = name;
  st.make = [&] {
    restore();
    return 0;
  };
  const bool blas = outsideMalloc;
  st.run = [&](int& c) {
    if (blas) {
      kvtest::faults::AboveMalloc outside;
      c = CodeOf(op);
    } else {
      c = CodeOf(op);
    }
  };
  st.result = [&](const int& c) { if (getenv("KV_DBG")) { auto sh = snap(); fprintf(stderr, "DBG %s code %d snap", name.c_str(), c); for (auto u : sh.b) fprintf(stderr, " %llx", (unsigned long long)u); fprintf(stderr, "\n"); } return c; };
  st.snapshot = [&](const int&) { return snap().b; };
  st.isFailure = [failure](const int& c) { return c == 1001 || c == failure; };
  kvtest::runner::SweepLimits lim;
  lim.dense = 24;
  lim.maxRuns = 40;
  kvtest::runner::RunWithFaults(st, TwinK(), lim);
  restore();
}

}  // namespace kvtest

#endif
