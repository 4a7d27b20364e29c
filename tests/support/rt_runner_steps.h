// rt_runner_steps.h: the plumbing the runtime families share around the runner: the outcome
// of a call as a code (what exception left it), a drawn command run through the runner with
// its sweep cut to size and then once more as drawn for its own check, and a forked child's
// status held to its promise.
#ifndef KVELO_TEST_RT_RUNNER_STEPS_H
#define KVELO_TEST_RT_RUNNER_STEPS_H

#include <new>
#include <utility>

#ifdef KVELO_DRAW_FROM_RAPIDCHECK
#include <rapidcheck.h>
#include <rapidcheck/state.h>
#endif

#include "C_KveloException.h"
#include "prop_runner.h"
#include "rt_log_env.h"

namespace rtrun {

// Runs f; what left it: 0 nothing, the code of a C_KveloException, -1001 std::bad_alloc (so
// that a want of memory the library let through differs from its own 1001), -2 anything else.
template <class F>
int CodeOf(F&& f) {
  try {
    f();
  } catch (const C_KveloException& x) {
    return x.getExceptionCode();
  } catch (const std::bad_alloc&) {
    return -1001;
  } catch (...) {
    return -2;
  }
  return 0;
}

inline kvtest::runner::SweepLimits Limits(long dense, long maxRuns) {
  kvtest::runner::SweepLimits lim;
  lim.dense = dense;
  lim.maxRuns = maxRuns;
  return lim;
}

// The command through the runner (as drawn, every allocation failing in turn, the twin
// comparison), then run as drawn once more and held to its own CheckDrawn.
template <class C>
void RunThenCheck(const C& cmd, long twinK, long dense, long maxRuns) {
  kvtest::runner::RunWithFaults(cmd, twinK, Limits(dense, maxRuns));
  auto s = cmd.Make();
  cmd.Run(s);
  cmd.CheckDrawn(s);
}

// Holds a forked child's exit status to the promise it checked having held.
inline void CheckChild(int status, const std::string& name) {
  KV_RUNNER_CHECK(status == logenv::kHeld, name + ": child exit status " + std::to_string(status));
}

#ifdef KVELO_DRAW_FROM_RAPIDCHECK
// A model property's command sequence with every call through the runner: the sequence's
// length is cut to `scale` of what RapidCheck draws at the case's size, each call costing a
// sweep of its own.
template <class Model, class Sut, class GenFunc>
void CheckScaled(double scale, const Model& model, Sut& sut, GenFunc&& genFunc) {
  const auto commands = *rc::gen::scale(scale, rc::state::gen::commands(model, std::forward<GenFunc>(genFunc)));
  rc::state::runAll(commands, model, sut);
}
#endif

}  // namespace rtrun

#endif
