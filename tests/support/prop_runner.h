// prop_runner.h: the one runner every harness command goes through. A command describes its
// operands once (how to make them, how to run the operation on them, what a snapshot of them
// is); the runner then runs it as drawn, with each allocation k failing (once, and from k on)
// over every layer the program can fail, and with every aliasing pattern the command names,
// and holds each run to the promises: the result of the run as drawn or the failure result
// with the snapshot unchanged, a failed run's state behaving as its unfailed twin's, the
// unaliased result or a refusal that changes nothing, and no file descriptor, mapping or
// library record left behind.
#ifndef KVELO_TEST_PROP_RUNNER_H
#define KVELO_TEST_PROP_RUNNER_H

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "C_MessageTool.h"
#include "alloc_faults.h"
#include "meminfo.h"

#include "runner_check.h"

namespace kvtest {
namespace runner {

// What a process holds that a command may leave behind unseen by LeakSanitizer: open
// descriptors (a FILE left open stays reachable), file mappings, and the C matrix library's
// live records by type.
struct Resources {
  int fds = 0;
  int fileMaps = 0;
  std::vector<int> records;
  bool operator==(const Resources& o) const {
    return fds == o.fds && fileMaps == o.fileMaps && records == o.records;
  }
  bool operator!=(const Resources& o) const { return !(*this == o); }
  std::string Describe() const {
    std::ostringstream s;
    s << "fds " << fds << ", file mappings " << fileMaps << ", records";
    for (size_t t = 0; t < records.size(); ++t)
      if (records[t] != 0) s << " [" << t << "]=" << records[t];
    return s.str();
  }
};

inline int CountFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
    --n;  // the descriptor of the listing itself
  }
  return n;
}

// Mappings of files other than the program's own objects: what the library's mapped views
// and out-of-core units make.
inline int CountFileMaps() {
  // The program's own path, read once: the maps are listed after every run of the sweep.
  static const std::string self = [] {
    char buf[4096];
    const ssize_t k = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return k > 0 ? std::string(buf, static_cast<size_t>(k)) : std::string();
  }();
  int n = 0;
  if (FILE* f = std::fopen("/proc/self/maps", "re")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      const char* path = std::strchr(line, '/');
      if (path == nullptr) continue;
      if (std::strstr(path, ".so") != nullptr || std::strstr(path, "/proc/") == path) continue;
      if (std::strstr(path, "/usr/") == path || std::strstr(path, "/lib") == path) continue;
      if (std::strstr(line, "r-xp") != nullptr || std::strstr(line, "r--p") != nullptr) {
        // the test program's own text and read-only data
        if (!self.empty() && std::strncmp(path, self.c_str(), self.size()) == 0) continue;
      }
      ++n;
    }
    std::fclose(f);
  }
  return n;
}

// withMaps false: descriptors and records only. The sweep counts those after every run and
// reads the mappings (the costly part) only around the whole command.
inline Resources Count(bool withMaps = true) {
  Resources r;
  r.fds = CountFds();
  r.fileMaps = withMaps ? CountFileMaps() : 0;
  for (int t = 0; t < 16; ++t) r.records.push_back(mem_info_numvar(t, 0));
  return r;
}

// Swallows every stream of the default message tool, once: refused calls report, and the
// reports are to allocate only what the library itself allocates (and print nothing).
inline void QuietReports() {
  static Kvelo::C_DevNullCtrl quiet;
  static const bool once = [] {
    Kvelo::C_MessageTool* tool = Kvelo::C_MessageTool::Instance("DefaultMessageTool");
    tool->setMessageStreamCtrl(quiet, Kvelo::MessageToolEnums::STREAM_ALL);
    tool->Initialize();
    return true;
  }();
  (void)once;
}

// Runs of each command, on its success path and on its refusal path, by name: the harness
// classifies them so that a run shows what the CI count reached.
inline std::map<std::string, std::pair<long, long>>& Tally() {
  static std::map<std::string, std::pair<long, long>> t;
  return t;
}

// How far the allocation sweep goes: every k up to kDense, then every k whose index is a
// power of two or one short of it beyond, to kMaxRuns runs in all per mode.
struct SweepLimits {
  long dense = 48;
  long maxRuns = 96;
  // The layers to fail (faults::Layer bits): a command whose dependency uses a malloc result
  // unchecked leaves kMalloc out and still has the library heap and operator new failed.
  unsigned layers = faults::kAll;
};

inline bool SweepThisK(long k, const SweepLimits& lim) {
  if (k < lim.dense) return true;
  const unsigned long u = static_cast<unsigned long>(k);
  return (u & (u - 1)) == 0 || ((u + 1) & u) == 0;
}

// Runs the command; an exception that leaves it is a failed promise (a command turns the
// library's exceptions into its outcome), reported with the command's name once the faults
// are disarmed, so that the report itself can allocate.
template <class C, class S>
void RunGuarded(const C& cmd, S& s, const char* when) {
  std::string escaped;
  try {
    cmd.Run(s);
  } catch (const std::exception& e) {
    escaped = e.what();
  } catch (...) {
    escaped = "an exception of no standard type";
  }
  if (!escaped.empty()) {
    faults::Disarm();
    KV_RUNNER_CHECK(false, cmd.Name() + " " + when + ": " + escaped + " left the command");
  }
}

// The runner, over a command object C with:
//   using State = ...;                       // the operands, made fresh for each run
//   State Make() const;                      // the operands as drawn
//   void Run(State&) const;                  // the operation alone: no allocation of the test's
//                                            // own while it runs, which would be failed too
//   Outcome Result(const State&) const;      // what the run gave; Outcome has ==
//   Snap Snapshot(const State&) const;       // everything the operation may change; Snap has ==
//   bool IsFailure(const Outcome&) const;    // the want-of-memory result (1001, failure status)
//   void Follow(State&) const;               // later commands that a stale cache would mislead
//   std::string Name() const;
// and optionally (for aliasing) a vector of pattern names with
//   bool HasAliases() const; std::vector<std::string> Patterns() const;
//   Outcome RunAliased(State&, size_t pattern, Snap& before) const; bool AliasAgrees(...)
// The checks fail through KV_RUNNER_CHECK with the command, k and mode in the message.
template <class C>
void RunWithFaults(const C& cmd, long twinK, const SweepLimits& lim = SweepLimits()) {
  using faults::Mode;
  const Resources before = Count();
  typename C::Snap drawnSnap{};
  auto drawnOutcome = [&] {
    auto s = cmd.Make();
    RunGuarded(cmd, s, "as drawn");
    drawnSnap = cmd.Snapshot(s);
    return cmd.Result(s);
  }();
  {
    // Mappings are listed once more at the end only: the listing is the costly part of a call
    // under the sanitizers, and a mapping the drawn run left is still there then.
    Resources after = Count(false);
    after.fileMaps = before.fileMaps;
    KV_RUNNER_CHECK(after == before, cmd.Name() + " as drawn left " + after.Describe() +
                                         " where " + before.Describe() + " was");
  }
  auto& tally = Tally()[cmd.Name()];
  (cmd.IsFailure(drawnOutcome) ? tally.second : tally.first) += 1;

  Resources r0 = Count(false);
  for (const Mode mode : {Mode::Transient, Mode::Persistent}) {
    long runs = 0;
    for (long k = 0; runs < lim.maxRuns; ++k) {
      if (!SweepThisK(k, lim)) continue;
      ++runs;
      bool fired = false;
      {
        auto s = cmd.Make();
        const auto pre = cmd.Snapshot(s);
        faults::Arm(k, mode, lim.layers);
        RunGuarded(cmd, s, "with allocations failing");
        fired = faults::Fired();
        faults::Disarm();
        if (!fired) break;
        const auto o = cmd.Result(s);
        const auto post = cmd.Snapshot(s);
        const bool asDrawn = o == drawnOutcome && post == drawnSnap;
        const bool refused = cmd.IsFailure(o) && post == pre;
        KV_RUNNER_CHECK(asDrawn || refused,
                        cmd.Name() + ": allocation " + std::to_string(k) +
                            (mode == Mode::Transient ? " failing alone"
                                                     : " and every later one failing") +
                            " gave neither the drawn result nor a refusal that changed nothing" +
                            (cmd.IsFailure(o) ? " (failure result, snapshot changed)" : ""));
        if (k == twinK) {
          // What a failed run leaves must serve later commands as the unfailed state does.
          auto twin = cmd.Make();
          if (asDrawn) RunGuarded(cmd, twin, "on the twin");
          cmd.Follow(s);
          cmd.Follow(twin);
          const bool same = cmd.Snapshot(s) == cmd.Snapshot(twin);
          KV_RUNNER_CHECK(same, cmd.Name() + ": after allocation " + std::to_string(k) +
                                    (mode == Mode::Transient ? " failed alone"
                                                             : " and every later one failed") +
                                    (asDrawn ? " (the command still succeeded)" : " (refused)") +
                                    ", later commands see another state than on its twin");
        }
      }
      const Resources r1 = Count(false);
      KV_RUNNER_CHECK(r1 == r0, cmd.Name() + ": allocation " + std::to_string(k) + " failing left " +
                                    r1.Describe() + " where " + r0.Describe() + " was");
      r0 = r1;
    }
  }
  const Resources end = Count();
  KV_RUNNER_CHECK(end == before, cmd.Name() + ": the run as drawn or those with allocations failing left " +
                                     end.Describe() + " where " + before.Describe() + " was");
}

// A command of a stateful harness, declared in place: its operands are made from what the
// harness holds (a copy, so that each run of the sweep starts from the same state), the
// operation runs on them, and the harness names what it returns and what it may change.
// After the runner, the harness applies the operation to its own state and checks its model.
//   kvtest::runner::Step<Sut, int, std::vector<double>> st;
//   st.name = "v_add"; st.make = [&] { return sut; }; st.run = [&](Sut& s) { ... };
//   st.result = ...; st.snapshot = ...; st.isFailure = [](int r) { return r != 0; };
//   kvtest::runner::RunWithFaults(st, twinK);
// follow (optional) runs later commands on the state, for the twin comparison; without it the
// twin comparison compares snapshots only.
template <class S, class Out, class SnapT>
struct Step {
  using State = S;
  using Snap = SnapT;
  std::string name;
  std::function<S()> make;
  std::function<void(S&)> run;
  std::function<Out(const S&)> result;
  std::function<SnapT(const S&)> snapshot;
  std::function<bool(const Out&)> isFailure;
  std::function<void(S&)> follow;

  S Make() const { return make(); }
  void Run(S& s) const { run(s); }
  Out Result(const S& s) const { return result(s); }
  SnapT Snapshot(const S& s) const { return snapshot(s); }
  bool IsFailure(const Out& o) const { return isFailure(o); }
  void Follow(S& s) const {
    if (follow) follow(s);
  }
  std::string Name() const { return name; }
};

}  // namespace runner
}  // namespace kvtest

#endif
