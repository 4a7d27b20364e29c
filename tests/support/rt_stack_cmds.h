// rt_stack_cmds.h: call stacks, traced scopes and the library's exception as commands of the
// shared runner (as drawn, every allocation failing in turn, the twin comparison), and the
// environment commands of the call-stack family: no memory before a fresh thread's first scope
// or exception, a scope's exit callback and a host controller that throw (in a forked child,
// where an exception leaving a destructor shows as an abort), and the message tool's changes
// of the world for the exceptions it reports.
#ifndef KVELO_TEST_RT_STACK_CMDS_H
#define KVELO_TEST_RT_STACK_CMDS_H

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "C_CallStack.h"
#include "C_KveloException.h"
#include "draw_source.h"
#include "prop_runner.h"
#include "rt_log_env.h"
#include "rt_msg_cmds.h"
#include "rt_runner_steps.h"

namespace rtstack {

using Kvelo::C_CallStack;
using Kvelo::C_Entry;

enum class Kind { Push, Copy, Assign, Scopes, Exception, ExceptionCopy, Reason };
constexpr int kKindCount = 7;
const char* const kKindNames[kKindCount] = {"C_CallStack::Push",  "C_CallStack::C_CallStack",
                                            "C_CallStack::operator=", "C_Trace::C_Trace",
                                            "C_KveloException::C_KveloException",
                                            "C_KveloException::operator=", "C_KveloException::setReason"};

inline void (*&OnCall())(const char*, bool) {
  static void (*hook)(const char*, bool) = nullptr;
  return hook;
}

struct Draw {
  Kind kind = Kind::Push;
  int depth = 0;        // entries of the stack operated on (the reserved room is 30)
  int otherDepth = 0;   // entries of the assigned-to stack
  int scopes = 0;       // nested traced scopes
  int code = 0, reason = 0;
  std::string text;
  bool defaultKey = true;
};

template <class Src>
Draw DrawStack(Src& src) {
  Draw d;
  d.kind = static_cast<Kind>(src.Index(kKindCount));
  static const int depths[] = {0, 1, 5, 29, 30, 31, 64};
  d.depth = depths[src.Index(7)];
  d.otherDepth = depths[src.Index(7)];
  d.scopes = static_cast<int>(src.Index(6));
  d.code = static_cast<int>(src.Index(4)) * 7;
  d.reason = src.Flip() ? 0 : 100;
  d.text = rtmsg::TextFrom(src);
  d.defaultKey = src.Flip();
  return d;
}

inline std::string Describe(const Draw& d) {
  return std::string(kKindNames[static_cast<int>(d.kind)]) + " (depth " + std::to_string(d.depth) + ", other " +
         std::to_string(d.otherDepth) + ", scopes " + std::to_string(d.scopes) + ", code " + std::to_string(d.code) +
         ", reason " + std::to_string(d.reason) + ", " + std::to_string(d.text.size()) + "-byte text" +
         (d.defaultKey ? "" : ", own key") + ")";
}

inline std::string Entries(const C_CallStack& s) {
  std::string out = std::to_string(s.NbEntries()) + ":";
  for (int i = 0; i < s.NbEntries(); ++i) {
    const C_Entry& e = s.GetEntry(i);
    out += std::string(e.function) + "@" + e.file + "#" + std::to_string(e.line) + ";";
  }
  return out;
}

inline void Fill(C_CallStack& s, int n, const char* tag) {
  for (int i = 0; i < n; ++i) s.Push(C_Entry(tag, "src/stack", i));
}

class StackCmd {
 public:
  struct State {
    std::unique_ptr<C_CallStack> a, b;
    std::optional<C_CallStack> made;
    std::unique_ptr<C_KveloException> x, y;
    C_Entry entry;
    int depthInside = -1, depthAfter = -1, code = 0;
  };
  struct Outcome {
    int code = 0;
    std::string got;
    bool operator==(const Outcome& o) const { return code == o.code && got == o.got; }
  };
  using Snap = std::string;

  explicit StackCmd(const Draw& d) : d_(d) {}

  State Make() const {
    kvtest::runner::QuietReports();
    State s;
    s.a.reset(new C_CallStack());
    Fill(*s.a, d_.depth, "a");
    s.b.reset(new C_CallStack());
    Fill(*s.b, d_.otherDepth, "b");
    s.entry = C_Entry(d_.text.c_str(), "src/pushed", 42);
    const char* key = d_.defaultKey ? "DefaultMessageTool" : "rt-stack-key";
    s.x.reset(new C_KveloException("made", "src/stack", 3, d_.code, 0, key));
    s.x->setReason("%s", "earlier reason");
    s.y.reset(new C_KveloException("other", "src/stack", 4, 5, 0));
    return s;
  }

  void Run(State& s) const {
    errno = EACCES;  // the caller's errno, which a reason of 100 takes
    s.code = rtrun::CodeOf([&] {
      switch (d_.kind) {
        case Kind::Push: s.a->Push(s.entry); break;
        case Kind::Copy: s.made.emplace(*s.a); break;
        case Kind::Assign: *s.b = *s.a; break;
        case Kind::Scopes: {
          C_CallStack& mine = Kvelo::GlobalCallstackCollection().GetCurrentCallStack();
          const int before = mine.NbEntries();
          {
            Kvelo::C_Trace t0("scope0", "src/stack", 1);
            Kvelo::C_Trace t1("scope1", "src/stack", 2);
            s.depthInside = mine.NbEntries() - before;
          }
          s.depthAfter = mine.NbEntries() - before;
          break;
        }
        case Kind::Exception: {
          // Never throws: the stack snapshot may be left out, the key may fall back.
          C_KveloException fresh("thrown", "src/stack", 9, d_.code, d_.reason,
                                 d_.defaultKey ? "DefaultMessageTool" : "rt-stack-key");
          *s.y = fresh;
          break;
        }
        case Kind::ExceptionCopy: *s.y = *s.x; break;
        case Kind::Reason: s.x->setReason("%s", d_.text.c_str()); break;
      }
    });
  }

  Outcome Result(const State& s) const {
    Outcome o;
    o.code = s.code;
    switch (d_.kind) {
      case Kind::Copy: o.got = s.made ? Entries(*s.made) : std::string("none"); break;
      case Kind::Scopes:
        // A scope that cannot be pushed goes untraced: inside, any depth up to 2; after, 0.
        o.got = std::string(s.depthInside >= 0 && s.depthInside <= 2 ? "inside ok" : "inside wrong") +
                (s.depthAfter == 0 ? ", balanced" : ", unbalanced " + std::to_string(s.depthAfter));
        break;
      case Kind::Exception:
      case Kind::ExceptionCopy:
        // The codes always arrive; the texts and entries are left out when memory runs out.
        o.got = std::to_string(s.y->getExceptionCode()) + "/" + std::to_string(s.y->getReasonCode());
        break;
      default: break;
    }
    if (OnCall() != nullptr) OnCall()(kKindNames[static_cast<int>(d_.kind)], IsFailure(o));
    return o;
  }

  Snap Snapshot(const State& s) const {
    std::string snap = Entries(*s.a) + "|" + Entries(*s.b) + "|" + s.x->getReasonMessage() + "|" +
                       std::to_string(s.x->getExceptionCode());
    return snap;
  }

  bool IsFailure(const Outcome& o) const { return o.code == 1001; }

  // Later: a push on each stack and a copy, which a half-made stack would show.
  void Follow(State& s) const {
    s.a->Push(C_Entry("later", "src/later", 1));
    C_CallStack c(*s.a);
    *s.b = c;
    s.x->setReason("%s", "later");
  }

  std::string Name() const { return Describe(d_); }

  void CheckDrawn(const State& s) const {
    const Outcome o = Result(s);
    KV_RUNNER_CHECK(o.code == 0, Name() + ": exception " + std::to_string(o.code) + " as drawn");
    if (d_.kind == Kind::Push)
      KV_RUNNER_CHECK(s.a->NbEntries() == d_.depth + 1 && std::strcmp(s.a->Top()->file, "src/pushed") == 0,
                      Name() + ": the pushed entry is not on top");
    if (d_.kind == Kind::Scopes) KV_RUNNER_CHECK(s.depthInside == 2 && s.depthAfter == 0, Name() + ": " + o.got);
    if (d_.kind == Kind::Assign) KV_RUNNER_CHECK(Entries(*s.a) == Entries(*s.b), Name() + ": the copy differs");
  }

 private:
  Draw d_;
};

inline void CheckStack(const Draw& d, long twinK) { rtrun::RunThenCheck(StackCmd(d), twinK, 24, 40); }

// ---------------------------------------------------------------------------------------------
// The environment commands of the call-stack family. The fresh thread and the throwing
// callback are the family's own; the other changes of the world are the message tool's, by
// which the exceptions are reported.

namespace detail {
inline void ThrowingExit(char*) { throw std::runtime_error("exit callback"); }
}  // namespace detail

inline void CheckEnv(const rtmsg::EnvDraw& e) {
  using logenv::Env;
  const std::string name = "stack: " + rtmsg::Describe(e);
  if (e.env == Env::FirstNoMemory) {
    // A fresh thread whose every allocation fails: its first scope goes untraced, its first
    // stack or exception gives 1001 or is made without a snapshot; nothing aborts.
    const int status = logenv::InChild(
        [&]() -> int {
          kvtest::faults::Arm(0, kvtest::faults::Mode::Persistent);
          int code = 0;
          int depth = -1;
          try {
            switch (e.form % 4) {
              case 0: {
                Kvelo::C_Trace scope("first", "src/env", 1);
                break;
              }
              case 1: {
                C_CallStack stack;
                break;
              }
              case 2: {
                C_KveloException x("first", "src/env", 2, 7, 100);
                code = x.getExceptionCode() == 7 ? 0 : -3;
                break;
              }
              default: depth = Kvelo::GlobalCallstackCollection().GetCurrentCallStack().NbEntries(); break;
            }
          } catch (const C_KveloException& x) {
            code = x.getExceptionCode();
          } catch (...) {
            code = -1;
          }
          kvtest::faults::Disarm();
          // Memory back: the thread's stack works as any other.
          int after = -1;
          {
            Kvelo::C_Trace scope("after", "src/env", 3);
            after = Kvelo::GlobalCallstackCollection().GetCurrentCallStack().NbEntries();
          }
          const bool ok = (code == 0 || code == 1001) && (depth == -1 || depth == 0) && after == 1;
          if (!ok) std::fprintf(stderr, "%s: gave %d, depth %d, after %d\n", name.c_str(), code, depth, after);
          return ok ? logenv::kHeld : logenv::kBroken;
        },
        true);
    rtrun::CheckChild(status, name);
    return;
  }
  if (e.env == Env::ThrowingCtrl) {
    // A scope's exit callback that throws: the exception does not leave the destructor (the
    // child would end in std::terminate), and the stack is balanced after.
    const int status = logenv::InChild([&]() -> int {
      C_CallStack& mine = Kvelo::GlobalCallstackCollection().GetCurrentCallStack();
      const int before = mine.NbEntries();
      bool passed = false;
      try {
        Kvelo::C_Trace scope("callback", "src/env", 4, nullptr, &detail::ThrowingExit);
        if (e.form % 2 == 1) throw std::runtime_error("the traced operation fails");
      } catch (const std::runtime_error& x) {
        passed = std::string(x.what()) != "the traced operation fails";
      }
      const bool ok = !passed && mine.NbEntries() == before;
      if (!ok) std::fprintf(stderr, "%s: %s, depth %d\n", name.c_str(), passed ? "escaped" : "held", mine.NbEntries());
      return ok ? logenv::kHeld : logenv::kBroken;
    });
    rtrun::CheckChild(status, name);
  }
  rtmsg::CheckEnv(e);
}

}  // namespace rtstack

#endif
