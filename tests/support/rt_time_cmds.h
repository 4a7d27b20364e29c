// rt_time_cmds.h: the profiling manager's operations as commands of the shared runner (a
// manager made as drawn, one operation on it or on its profile file, run as drawn and with
// every allocation failing in turn), and the environment commands of its profile files:
// another working directory, a full file system, a removed or read-only folder, a trace that
// reaches a throwing controller, no memory in a fresh thread, two processes writing one file.
// The property harness and the fuzz target draw the same commands and run the same checks.
#ifndef KVELO_TEST_RT_TIME_CMDS_H
#define KVELO_TEST_RT_TIME_CMDS_H

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "C_CallStack.h"
#include "C_KveloException.h"
#include "C_MessageTool.h"
#include "C_TimeManager.h"
#include "draw_source.h"
#include "prop_runner.h"
#include "rt_log_env.h"
#include "rt_runner_steps.h"
#include "rt_msg_cmds.h"

namespace rttime {

enum class Kind { Begin, End, Sort, Summary, Copy, WriteFile, ReadFile, ExportCsv, Reset };
constexpr int kKindCount = 9;
const char* const kKindNames[kKindCount] = {
    "C_TimeManager::BeginBlock", "C_TimeManager::EndBlock",    "C_TimeManager::SortBlocks",
    "C_TimeManager::FillSummary", "C_TimeManager::C_TimeManager", "C_TimeManager::Write",
    "C_TimeManager::Read",       "C_TimeManager::ExportCsvFile", "C_TimeManager::Reset"};

const std::vector<std::string>& NamePool() {
  static const std::vector<std::string> pool = {"a", "b", "solve", "x/y z", std::string(70, 'n'), "fit"};
  return pool;
}

inline const logenv::PrivateDir& Folder() {
  static const logenv::PrivateDir dir("kvelo_rt_time");
  return dir;
}
inline std::string ProfilePath() { return Folder().path() + "/run.cpu"; }
inline std::string CsvPath() { return Folder().path() + "/run.csv"; }

// Where each run of a held operation is counted, with whether it refused (the harness's tally).
inline void (*&OnCall())(const char*, bool) {
  static void (*hook)(const char*, bool) = nullptr;
  return hook;
}

struct Draw {
  Kind kind = Kind::Begin;
  bool callGraph = false;
  std::vector<int> runs;  // blocks begun and ended before the command, by pool index
  std::vector<int> open;  // blocks left open
  int name = 0;           // the command's block
  int which = 0;          // SortBlocks' value
  std::vector<int> fileRuns;  // the profile already on file (written by another manager)
};

template <class Src>
Draw DrawTime(Src& src) {
  Draw d;
  d.kind = static_cast<Kind>(src.Index(kKindCount));
  d.callGraph = src.Flip();
  const int n = static_cast<int>(src.Index(8));
  for (int i = 0; i < n; ++i) d.runs.push_back(static_cast<int>(src.Index(NamePool().size())));
  const int o = static_cast<int>(src.Index(3));
  for (int i = 0; i < o; ++i) d.open.push_back(static_cast<int>(src.Index(NamePool().size())));
  d.name = static_cast<int>(src.Index(NamePool().size()));
  d.which = static_cast<int>(src.Index(6));
  const int f = static_cast<int>(src.Index(4));
  for (int i = 0; i < f; ++i) d.fileRuns.push_back(static_cast<int>(src.Index(NamePool().size())));
  return d;
}

inline std::string Describe(const Draw& d) {
  std::string s = std::string(kKindNames[static_cast<int>(d.kind)]) + " (graph " + std::to_string(d.callGraph) + ", runs";
  for (int r : d.runs) s += " " + std::to_string(r);
  s += ", open";
  for (int r : d.open) s += " " + std::to_string(r);
  s += ", block " + std::to_string(d.name) + ", value " + std::to_string(d.which) + ", on file";
  for (int r : d.fileRuns) s += " " + std::to_string(r);
  return s + ")";
}

// What a manager holds apart from its times (which no two runs share): its name table and,
// in its listing order, each block's name and call count.
inline std::string Shape(C_TimeManager& tm) {
  std::string s = tm.ContainsCallGraph() ? "graph:" : "flat:";
  for (const std::string& n : tm.GetTabNames())
    if (!n.empty()) s += n + ",";
  s += "|";
  std::string name;
  for (C_Timer* t = tm.FirstBlock(name, 0); t != nullptr; t = tm.NextBlock(name, 0))
    s += name + "=" + std::to_string(t->NbCalls()) + ";";
  return s;
}

// A profile file's shape, read into a fresh manager; "<none>" when it cannot be read.
inline std::string FileShape(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<none>";
  std::fclose(f);
  C_TimeManager tm;
  // The reader prints the block count and the flag: not this test's output.
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, 1);
  const int r = tm.Read(path);
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, 1);
    close(saved);
  }
  if (null >= 0) close(null);
  return r == 0 ? Shape(tm) : "<unreadable>";
}

inline void Feed(C_TimeManager& tm, const std::vector<int>& runs) {
  for (int r : runs) {
    std::vector<char> n(NamePool()[r].begin(), NamePool()[r].end());
    n.push_back('\0');
    tm.BeginBlock(n.data());
    tm.EndBlock(n.data());
  }
}

class TimeCmd {
 public:
  struct State {
    std::unique_ptr<C_TimeManager> tm;
    // The copy's room is made beforehand (only the library allocates in Run); its copy
    // constructor takes a non-const source, which std::optional cannot hold.
    struct Room {
      alignas(C_TimeManager) unsigned char bytes[sizeof(C_TimeManager)];
      C_TimeManager* made = nullptr;
      ~Room() {
        if (made != nullptr) made->~C_TimeManager();
      }
    };
    std::unique_ptr<Room> copy;
    std::vector<char> name;
    std::string path, csv, summary;
    C_Timer* timer = nullptr;
    int r = 0, code = 0;
    State() = default;
    State(State&& o) noexcept
        : tm(std::move(o.tm)), copy(std::move(o.copy)), name(std::move(o.name)), path(std::move(o.path)), csv(std::move(o.csv)),
          summary(std::move(o.summary)), timer(o.timer), r(o.r), code(o.code) {}
    State& operator=(State&&) = delete;
  };
  struct Outcome {
    int r = 0, code = 0;
    std::string got;
    bool operator==(const Outcome& o) const { return r == o.r && code == o.code && got == o.got; }
  };
  using Snap = std::string;

  explicit TimeCmd(const Draw& d) : d_(d) {}

  State Make() const {
    kvtest::runner::QuietReports();
    State s;
    s.path = ProfilePath();
    s.csv = CsvPath();
    // The profile on file, written by another manager; the manager of the command.
    if (d_.kind == Kind::WriteFile || d_.kind == Kind::ReadFile) {
      unlink(s.path.c_str());
      C_TimeManager other(false, false);
      Feed(other, d_.fileRuns);
      if (!d_.fileRuns.empty()) other.Write(s.path);
    }
    if (d_.kind == Kind::ExportCsv) logenv::Put(s.csv, "earlier export\n");
    s.tm.reset(new C_TimeManager(d_.callGraph, false));
    Feed(*s.tm, d_.runs);
    for (int o : d_.open) {
      std::vector<char> n(NamePool()[o].begin(), NamePool()[o].end());
      n.push_back('\0');
      s.tm->BeginBlock(n.data());
    }
    s.name.assign(NamePool()[d_.name].begin(), NamePool()[d_.name].end());
    s.name.push_back('\0');
    s.summary.reserve(1 << 16);
    s.copy.reset(new State::Room);
    return s;
  }

  void Run(State& s) const {
    s.code = rtrun::CodeOf([&] {
      switch (d_.kind) {
        case Kind::Begin: s.tm->BeginBlock(s.name.data()); break;
        case Kind::End: s.timer = s.tm->EndBlock(s.name.data()); break;
        case Kind::Sort: s.tm->SortBlocks(static_cast<C_Timer::E_TimeValue>(d_.which)); break;
        case Kind::Summary: s.tm->FillSummary(s.summary); break;
        case Kind::Copy: s.copy->made = new (s.copy->bytes) C_TimeManager(*s.tm); break;
        case Kind::WriteFile: s.r = s.tm->Write(s.path); break;
        case Kind::ReadFile: s.r = s.tm->Read(s.path); break;
        case Kind::ExportCsv: s.tm->ExportCsvFile(s.csv); break;
        case Kind::Reset: s.tm->Reset(); break;
      }
    });
  }

  Outcome Result(const State& s) const {
    Outcome o;
    o.r = s.r;
    o.code = s.code;
    switch (d_.kind) {
      case Kind::End: o.got = s.timer == nullptr ? "null" : std::to_string(s.timer->NbCalls()); break;
      case Kind::Summary: o.got = s.summary.empty() ? "empty" : "summary"; break;
      case Kind::Copy: o.got = s.copy->made != nullptr ? Shape(*s.copy->made) : "none"; break;
      default: break;
    }
    if (OnCall() != nullptr) OnCall()(kKindNames[static_cast<int>(d_.kind)], IsFailure(o));
    return o;
  }

  // The manager's shape, the profile file's and the export's first fields (names, calls).
  Snap Snapshot(const State& s) const {
    std::string snap = Shape(*s.tm) + "#" + (s.summary.empty() ? "" : "summary") + "#";
    if (d_.kind == Kind::WriteFile || d_.kind == Kind::ReadFile) snap += FileShape(s.path);
    if (d_.kind == Kind::ExportCsv) {
      const std::string csv = logenv::Bytes(s.csv);
      // Names and counts: the fields before the times.
      for (size_t at = 0; at < csv.size();) {
        size_t end = csv.find('\n', at);
        if (end == std::string::npos) end = csv.size();
        const std::string line = csv.substr(at, end - at);
        size_t tab = line.find('\t');
        tab = tab == std::string::npos ? line.size() : line.find('\t', tab + 1);
        snap += line.substr(0, tab) + "/";
        at = end + 1;
      }
    }
    return snap;
  }

  bool IsFailure(const Outcome& o) const { return o.code == 1001 || (o.code == 0 && o.r == -1); }

  // Later commands: a block run, a listing, a write and read-back of the record.
  void Follow(State& s) const {
    static char later[] = "later";
    s.tm->BeginBlock(later);
    s.tm->EndBlock(later);
    s.tm->SortBlocks(C_Timer::E_TimeValue(0));
  }

  std::string Name() const { return Describe(d_); }

  void CheckDrawn(State& s) const {
    const Outcome o = Result(s);
    // As drawn (memory to spare) only the documented refusals: a read of no file, an end of a
    // block not open.
    KV_RUNNER_CHECK(o.code == 0, Name() + ": exception " + std::to_string(o.code) + " as drawn");
    if (d_.kind == Kind::WriteFile) {
      KV_RUNNER_CHECK(o.r == 0, Name() + ": a write to a writable folder gave -1");
      KV_RUNNER_CHECK(FileShape(s.path) != "<unreadable>", Name() + ": the written profile does not read back");
    }
    if (d_.kind == Kind::ReadFile)
      KV_RUNNER_CHECK(o.r == (d_.fileRuns.empty() ? -1 : 0), Name() + ": read gave " + std::to_string(o.r));
    if (d_.kind == Kind::End) {
      bool isOpen = false;
      for (int x : d_.open) isOpen = isOpen || NamePool()[x] == NamePool()[d_.name];
      KV_RUNNER_CHECK((o.got == "null") == !isOpen, Name() + ": EndBlock gave " + o.got);
    }
  }

 private:
  Draw d_;
};

inline void CheckTime(const Draw& d, long twinK) {
  // A profile written to disk is synced: fewer runs for the commands that write one.
  const bool writes = d.kind == Kind::WriteFile;
  rtrun::RunThenCheck(TimeCmd(d), twinK, writes ? 8 : 24, writes ? 12 : 40);
}

// ---------------------------------------------------------------------------------------------
// The environment commands of the profile files.

struct EnvDraw {
  logenv::Env env = logenv::Env::Chdir;
  bool relative = false;
  int room = 0;
  int form = 0;
  std::vector<int> runs;
};

template <class Src>
EnvDraw DrawEnv(Src& src) {
  EnvDraw e;
  e.env = static_cast<logenv::Env>(src.Index(logenv::kEnvCount));
  e.relative = src.Flip();
  e.room = src.Int(0, 400);
  e.form = static_cast<int>(src.Index(3));
  const int n = 1 + static_cast<int>(src.Index(5));
  for (int i = 0; i < n; ++i) e.runs.push_back(static_cast<int>(src.Index(NamePool().size())));
  return e;
}

inline std::string Describe(const EnvDraw& e) {
  return std::string(logenv::kEnvNames[static_cast<int>(e.env)]) + " (profile" +
         (e.relative ? " relative" : " absolute") + ", room " + std::to_string(e.room) + ", form " +
         std::to_string(e.form) + ", " + std::to_string(e.runs.size()) + " runs)";
}

inline void CheckEnv(const EnvDraw& e) {
  using logenv::Env;
  const logenv::PrivateDir& dir = Folder();
  const std::string here = dir.path();
  const std::string name = Describe(e);
  C_TimeManager tm(false, false);
  Feed(tm, e.runs);
  const std::string shape = Shape(tm);
  switch (e.env) {
    case Env::Chdir: {
      // A relative profile name is the file in the working directory of each write; nothing
      // else (no file of the replacing write) is left anywhere.
      dir.Reset({"a", "b"});
      logenv::CwdGuard back;
      if (chdir((here + "/a").c_str()) != 0) return;
      const std::string target = e.relative ? std::string("run.cpu") : here + "/a/run.cpu";
      const auto before = logenv::Tree(here);
      const int r1 = tm.Write(target);
      KV_RUNNER_CHECK(chdir((here + "/b").c_str()) == 0, name + ": chdir");
      const int r2 = tm.Write(target);
      const std::string changed = logenv::UnnamedChanges(before, logenv::Tree(here), {"a/run.cpu", "b/run.cpu"});
      KV_RUNNER_CHECK(r1 == 0 && r2 == 0, name + ": writes gave " + std::to_string(r1) + ", " + std::to_string(r2));
      KV_RUNNER_CHECK(changed.empty(), name + ": files the caller did not name changed:" + changed);
      KV_RUNNER_CHECK(FileShape(here + "/a/run.cpu") == shape, name + ": a/run.cpu does not hold the profile");
      KV_RUNNER_CHECK(FileShape(here + "/b/run.cpu") == (e.relative ? shape : std::string("<none>")),
                      name + ": b/run.cpu");
      break;
    }
    case Env::FullFs: {
      // A write that does not fit fails (-1) and leaves the profile that was there.
      dir.Reset();
      const std::string target = here + "/run.cpu";
      C_TimeManager old(false, false);
      Feed(old, {0});
      KV_RUNNER_CHECK(old.Write(target) == 0, name + ": the first profile");
      const std::string oldBytes = logenv::Bytes(target);
      int r;
      {
        logenv::FileSizeLimit limit(static_cast<rlim_t>(e.room));
        if (!limit.ok()) return;
        r = tm.Write(target);
      }
      const std::string now = logenv::Bytes(target);
      if (r == 0)
        KV_RUNNER_CHECK(FileShape(target) == shape, name + ": success, but the file does not hold the profile");
      else
        KV_RUNNER_CHECK(r == -1 && now == oldBytes, name + ": a failed write changed the profile (gave " +
                                                        std::to_string(r) + ")");
      const std::string changed = logenv::UnnamedChanges({{"run.cpu", ""}}, logenv::Tree(here), {"run.cpu"});
      KV_RUNNER_CHECK(changed.empty(), name + ": left behind:" + changed);
      break;
    }
    case Env::FolderRemoved: {
      dir.Reset({"gone"});
      const std::string target = here + "/gone/run.cpu";
      KV_RUNNER_CHECK(tm.Write(target) == 0, name + ": the first write");
      logenv::RemoveTree(here + "/gone");
      const int r = tm.Write(target);
      const int r2 = tm.Read(target);
      KV_RUNNER_CHECK(r == -1 && r2 == -1, name + ": a write or read in a removed folder gave " + std::to_string(r) +
                                               ", " + std::to_string(r2));
      KV_RUNNER_CHECK(logenv::Tree(here).empty(), name + ": the removed folder came back");
      KV_RUNNER_CHECK(Shape(tm) == shape, name + ": the refused read changed the manager");
      break;
    }
    case Env::ReadOnly: {
      dir.Reset({"ro"});
      const std::string target = here + "/ro/run.cpu";
      KV_RUNNER_CHECK(tm.Write(target) == 0, name + ": the first write");
      const auto before = logenv::Tree(here);
      C_TimeManager other(false, false);
      Feed(other, {1, 2});
      const logenv::ReadOnlyWay way = logenv::HowReadOnly(here);
      auto body = [&]() -> int {
        const int r = other.Write(way == logenv::ReadOnlyWay::None ? target + "/below" : target);
        return r == -1 ? logenv::kHeld : logenv::kBroken;
      };
      const int status = logenv::WithReadOnly(here + "/ro", way, body);
      KV_RUNNER_CHECK(status == logenv::kHeld, name + ": a write to a read-only folder did not fail (status " +
                                                  std::to_string(status) + ")");
      const std::string changed = logenv::UnnamedChanges(before, logenv::Tree(here), {});
      KV_RUNNER_CHECK(changed.empty(), name + ": files changed:" + changed);
      break;
    }
    case Env::ThrowingCtrl: {
      // A failed write is traced through the message tool; a controller that throws there may
      // not turn the write's -1 into an exception, nor end the process.
      dir.Reset();
      const int status = logenv::InChild([&]() -> int {
        rtmsg::ThrowingCtrl bad(e.form);
        Kvelo::C_DevNullCtrl none;
        Kvelo::C_MessageTool* d = Kvelo::C_MessageTool::Instance("DefaultMessageTool");
        d->setMessageTypeFilter(0xFFFF, Kvelo::MessageToolEnums::STREAM_ALL);
        d->setVerbosityLevel(static_cast<Kvelo::MessageToolEnums::E_VerbosityLevel_enum>(4),
                             Kvelo::MessageToolEnums::STREAM_ALL);
        d->setMessageStreamCtrl(bad, Kvelo::MessageToolEnums::STREAM_ALL);
        int r = 0, r2 = 0;
        bool passed = false;
        try {
          r = tm.Write(here + "/no/such/run.cpu");
          r2 = tm.Read(here + "/no/such/run.cpu");
        } catch (...) {
          passed = true;
        }
        d->setMessageStreamCtrl(none, Kvelo::MessageToolEnums::STREAM_ALL);
        const bool ok = !passed && r == -1 && r2 == -1 && Shape(tm) == shape;
        if (!ok) std::fprintf(stderr, "%s: gave %d, %d%s\n", name.c_str(), r, r2, passed ? " (thrown)" : "");
        return ok ? logenv::kHeld : logenv::kBroken;
      });
      rtrun::CheckChild(status, name);
      break;
    }
    case Env::FirstNoMemory: {
      // A fresh thread with no memory at all: a manager or a block cannot be had (1001), a
      // traced scope with profiling on goes untraced; nothing aborts.
      const int status = logenv::InChild(
          [&]() -> int {
            if (e.form == 2) initTimeManager(1);
            static char block[] = "first";
            kvtest::faults::Arm(0, kvtest::faults::Mode::Persistent);
            int code = 0;
            try {
              switch (e.form) {
                case 0: {
                  C_TimeManager fresh(true, false);
                  break;
                }
                case 1: tm.BeginBlock(block); break;
                default: {
                  Kvelo::C_Trace scope("first", "src/env", 1);
                  break;
                }
              }
            } catch (const C_KveloException& x) {
              code = x.getExceptionCode();
            } catch (...) {
              code = -1;
            }
            kvtest::faults::Disarm();
            const bool ok = code == 0 || code == 1001;
            if (!ok) std::fprintf(stderr, "%s: gave %d\n", name.c_str(), code);
            return ok ? logenv::kHeld : logenv::kBroken;
          },
          true);
      rtrun::CheckChild(status, name);
      break;
    }
    case Env::SecondProcess: {
      // Two processes write one profile at once: the file ends whole, one of the two profiles,
      // and no file of either write is left beside it.
      dir.Reset();
      const std::string target = here + "/shared.cpu";
      C_TimeManager other(true, false);
      Feed(other, {3, 3, 4});
      const std::string otherShape = Shape(other);
      const int n = 2 + e.room % 3;
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        int bad = 0;
        for (int i = 0; i < n; ++i) bad |= other.Write(target) != 0;
        _exit(bad);
      }
      int mine = 0;
      for (int i = 0; i < n; ++i) mine |= tm.Write(target) != 0;
      int status = -1;
      waitpid(pid, &status, 0);
      KV_RUNNER_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0 && mine == 0,
                      name + ": a write of one process failed");
      const std::string got = FileShape(target);
      KV_RUNNER_CHECK(got == shape || got == otherShape, name + ": the shared profile is neither: " + got);
      const auto tree = logenv::Tree(here);
      KV_RUNNER_CHECK(tree.size() == 1, name + ": files left beside the profile");
      break;
    }
  }
}

}  // namespace rttime

#endif
