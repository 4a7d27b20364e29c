// rt_msg_cmds.h: the message tool's operations as commands of the shared runner (a tool of
// the runner's own, its log in a private folder, each command run as drawn and with every
// allocation failing in turn), and the environment commands of the message tool: another
// working directory, a full file system, the log's folder removed or read-only, a controller
// that throws, no memory before a thread's first exception, a second process on the same log.
// The property harness and the fuzz target draw the same commands and run the same checks.
#ifndef KVELO_TEST_RT_MSG_CMDS_H
#define KVELO_TEST_RT_MSG_CMDS_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "C_CallStack.h"
#include "C_KveloException.h"
#include "C_KveloMessage.h"
#include "C_MessageTool.h"
#include "draw_source.h"
#include "erreur.h"
#include "kvelosys.h"
#include "prop_runner.h"
#include "rt_log_env.h"
#include "rt_runner_steps.h"

namespace rtmsg {

using Kvelo::C_KveloMessage;
using Kvelo::C_MessageTool;
using namespace Kvelo::MessageToolEnums;

const char* const kKey = "rt-msg-runner";

// The runner's commands: the reports (text, no-throw, formatted, a message's own Print, the
// listing), the log's name and its opening, debug scopes, a message's text, the database's
// load and look-ups (C++ and C).
enum class Kind { Report, NoThrow, ReportArg, Print, CallStack, SetLog, OpenClose, Scope, MsgText,
                  Initialize, GetMessage, MsgGet };
constexpr int kKindCount = 12;
const char* const kKindNames[kKindCount] = {
    "C_MessageTool::HandleMessage", "C_MessageTool::HandleMessageNoThrow", "C_MessageTool::HandleMessageArg",
    "C_KveloMessage::Print",        "C_MessageTool::HandleCallStack",      "C_MessageTool::setLogFilename",
    "C_MessageTool::openLogFile",   "C_MessageTool::ActivateDebugScope",   "C_KveloMessage::Set",
    "C_MessageTool::Initialize",    "C_MessageTool::getMessage",           "MSG_get"};

const int kTypes[] = {TYPE_INFORMATION, TYPE_ERROR, TYPE_WARNING, TYPE_TRACE, TYPE_PROGRESS};
const int kScopes[] = {0, 1, 5, 306, -7};

// The folder of this process's logs and message files, removed at its end.
inline const logenv::PrivateDir& Folder() {
  static const logenv::PrivateDir dir("kvelo_rt_msg");
  return dir;
}

// A message file of the library's format, encoded here: records of a 32-bit big-endian length
// and that many bytes complemented; "|lang,code" opens a text, "#" ends it.
inline std::string MessageFile(const std::vector<std::pair<int, std::string>>& texts) {
  std::string out;
  auto record = [&](const std::string& s) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    for (int sh = 24; sh >= 0; sh -= 8) out += static_cast<char>((n >> sh) & 0xFF);
    for (char c : s) out += static_cast<char>(~static_cast<unsigned char>(c));
  };
  for (const auto& t : texts) {
    record("|0," + std::to_string(t.first));
    record(t.second + "\n");
    record("#");
  }
  return out;
}

// Where each run of a held operation is counted, with whether it refused: the property
// harness counts them (kvtest::Called); the fuzz target leaves it empty.
inline void (*&OnCall())(const char*, bool) {
  static void (*hook)(const char*, bool) = nullptr;
  return hook;
}

struct Draw {
  Kind kind = Kind::Report;
  int type = TYPE_INFORMATION;
  int level = 0;
  int scope = 0;
  int stream = STREAM_ALL;
  unsigned filter[3] = {15, 15, 15};
  int levels[3] = {0, 0, 0};
  bool logOn = true;  // the log has a name (else the log stream writes nowhere)
  bool append = true;
  std::string before;  // what the log held
  std::string text;
  int code = 0;
  bool on = true;
  std::vector<std::pair<int, std::string>> texts;  // the message file, for Initialize
};

template <class Src>
std::string TextFrom(Src& src) {
  static const std::vector<std::string> fixed = {"", "%", "%s%d%n", "{0,d}", std::string(5000, 'w')};
  if (src.Index(4) == 0) return fixed[src.Index(fixed.size())];
  std::string t;
  const int n = src.Int(0, 40);
  for (int i = 0; i < n; ++i) t += static_cast<char>(src.Int(' ', '~'));
  return t;
}

template <class Src>
Draw DrawMsg(Src& src) {
  Draw d;
  d.kind = static_cast<Kind>(src.Index(kKindCount));
  d.type = kTypes[src.Index(5)];
  d.level = static_cast<int>(src.Index(4));
  d.scope = kScopes[src.Index(5)];
  d.stream = static_cast<int>(src.Index(4));  // 3 is every stream
  for (int s = 0; s < 3; ++s) {
    d.filter[s] = src.Flip() ? 15u : static_cast<unsigned>(src.Index(32));
    d.levels[s] = static_cast<int>(src.Index(5)) - 1;
  }
  d.logOn = src.Index(5) != 0;
  d.append = src.Flip();
  d.before = src.Flip() ? std::string() : std::string("earlier line\n");
  d.text = TextFrom(src);
  d.code = static_cast<int>(src.Index(5)) - 1;  // -1: no such code
  d.on = src.Flip();
  const int n = static_cast<int>(src.Index(4));
  for (int i = 0; i < n; ++i) d.texts.emplace_back(static_cast<int>(src.Index(4)), TextFrom(src));
  return d;
}

inline std::string Describe(const Draw& d) {
  std::string s = std::string(kKindNames[static_cast<int>(d.kind)]) + " (type " + std::to_string(d.type) + ", level " +
                  std::to_string(d.level) + ", scope " + std::to_string(d.scope) + ", stream " +
                  std::to_string(d.stream) + ", filters";
  for (int i = 0; i < 3; ++i) s += " " + std::to_string(d.filter[i]) + "/" + std::to_string(d.levels[i]);
  s += d.logOn ? ", log" : ", no log";
  s += d.append ? " appended" : " replaced";
  s += ", " + std::to_string(d.before.size()) + "+" + std::to_string(d.text.size()) + " bytes, code " +
       std::to_string(d.code) + ", on " + std::to_string(d.on) + ", " + std::to_string(d.texts.size()) + " texts)";
  return s;
}

inline std::string LogPath() { return Folder().path() + "/runner.log"; }

// The tool's settings as a test reads them: filters, levels, the scopes of the pool, the
// log's name, whether it is initialized.
inline std::string Settings(C_MessageTool* t) {
  std::string s;
  for (int st = 0; st < 3; ++st) {
    const auto es = static_cast<E_MessageStream_enum>(st);
    s += std::to_string(t->getMessageTypeFilter(es)) + "/" + std::to_string(t->getVerbosityLevel(es)) + ":";
    for (int sc : kScopes) s += t->DebugScopeActive(sc, es) ? '1' : '0';
    s += ";";
  }
  return s + t->getLogFilename() + (t->isInitialized() ? " init" : "");
}

// The command: Make sets the runner's tool as drawn, writes the log's earlier bytes and the
// message file; Run calls the one operation; the outcome is its result, any exception's code,
// what it gave back and the log's bytes (so that a success that lost part of the log is
// neither the drawn result nor a failure); the snapshot is the tool's settings, the message's
// text and the database's texts.
class MsgCmd {
 public:
  struct State {
    C_MessageTool* tool = nullptr;
    std::unique_ptr<C_KveloMessage> msg;
    std::string got;
    char* cText = nullptr;
    std::string key, logName, fmt;  // made beforehand: Run allocates nothing of its own
    int r = 0;
    int code = 0;
    State() = default;
    State(State&& o) noexcept
        : tool(o.tool), msg(std::move(o.msg)), got(std::move(o.got)), cText(o.cText), key(std::move(o.key)),
          logName(std::move(o.logName)), fmt(std::move(o.fmt)), r(o.r), code(o.code) {
      o.cText = nullptr;
    }
    State& operator=(State&&) = delete;
    ~State() {
      if (cText != nullptr) kvelomem_free(cText, __FILE__, __LINE__);
    }
  };
  struct Outcome {
    int r = 0, code = 0;
    std::string got, log;
    bool operator==(const Outcome& o) const { return r == o.r && code == o.code && got == o.got && log == o.log; }
  };
  using Snap = std::string;

  explicit MsgCmd(const Draw& d) : d_(d) {}

  State Make() const {
    kvtest::runner::QuietReports();
    State s;
    s.tool = C_MessageTool::Instance(kKey);
    C_MessageTool* t = s.tool;
    static Kvelo::C_DevNullCtrl none;
    t->setMessageStreamCtrl(none, STREAM_ALL);
    t->ResetMessageStreamCtrl(STREAM_LOG);  // the log stream writes the file
    for (int st = 0; st < 3; ++st) {
      const auto es = static_cast<E_MessageStream_enum>(st);
      t->setMessageTypeFilter(d_.filter[st], es);
      t->setVerbosityLevel(static_cast<E_VerbosityLevel_enum>(d_.levels[st]), es);
    }
    t->ActivateDebugScope(-1, true, STREAM_ALL);
    t->ActivateDebugScope(d_.scope == 0 ? 5 : d_.scope, true, STREAM_LOG);
    t->setEndMsgChar('\n');
    logenv::Put(LogPath(), d_.before);
    t->setLogFilename(d_.logOn ? LogPath() : std::string(), d_.append);
    // The database: the screen given back to the tool (with nothing passing) makes Initialize
    // load it.
    const std::string dir = Folder().path();
    logenv::Put(dir + "/ke0.msb", MessageFile(d_.texts));
    t->setResourcesDir(dir, static_cast<C_MessageTool::E_CodeLang>(0));
    s.msg.reset(new C_KveloMessage("runner", "src/runner", 7, kKey, d_.text, static_cast<E_MessageType_enum>(d_.type),
                                   static_cast<E_VerbosityLevel_enum>(d_.level),
                                   static_cast<E_DebugScope_enum>(d_.scope),
                                   static_cast<E_MessageStream_enum>(d_.stream == 3 ? STREAM_ALL : d_.stream)));
    s.got.reserve(8192);
    s.key = kKey;
    s.logName = d_.on ? LogPath() : Folder().path() + "/other.log";
    s.fmt = "%s|%d";
    return s;
  }

  void Run(State& s) const {
    const auto T = static_cast<E_MessageType_enum>(d_.type);
    const auto L = static_cast<E_VerbosityLevel_enum>(d_.level);
    const auto S = static_cast<E_DebugScope_enum>(d_.scope);
    // A std::bad_alloc let out (-1001) is never the library's way of saying it.
    s.code = rtrun::CodeOf([&] {
      switch (d_.kind) {
        case Kind::Report: s.r = C_MessageTool::HandleMessage(s.key, d_.text, T, L, S); break;
        case Kind::NoThrow: s.r = C_MessageTool::HandleMessageNoThrow(*s.msg); break;
        case Kind::ReportArg:
          s.r = C_MessageTool::HandleMessageArg(s.key, s.fmt, T, L, S, d_.text.c_str(), d_.code);
          break;
        case Kind::Print: s.r = s.msg->Print(); break;
        case Kind::CallStack: {
          Kvelo::C_Trace scope("rtmsg::Run", "src/runner", 11);
          s.r = C_MessageTool::HandleCallStack(*s.msg, L);
          break;
        }
        case Kind::SetLog: s.r = s.tool->setLogFilename(s.logName, d_.append); break;
        case Kind::OpenClose: {
          const int a = s.tool->openLogFile();
          const int b = s.tool->closeLogFile();
          s.r = a != 0 ? a : b;
          break;
        }
        case Kind::Scope: s.tool->ActivateDebugScope(d_.scope, d_.on, static_cast<E_MessageStream_enum>(d_.stream)); break;
        case Kind::MsgText:
          if (d_.on)
            s.msg->Set(d_.text);
          else
            s.msg->Append(d_.text);
          break;
        case Kind::Initialize: {
          // Only a stream of the tool's own makes it load: the screen, with nothing passing.
          s.tool->ResetMessageStreamCtrl(STREAM_SCREEN);
          s.r = s.tool->Initialize();
          break;
        }
        case Kind::GetMessage: s.r = C_MessageTool::getMessage(d_.code, s.got, nullptr, s.key); break;
        case Kind::MsgGet: s.cText = MSG_get(d_.code); break;
      }
    });
  }

  Outcome Result(const State& s) const {
    Outcome o;
    o.r = s.r;
    o.code = s.code;
    o.got = s.got;
    if (d_.kind == Kind::MsgGet) o.got = s.cText == nullptr ? std::string("<null>") : std::string(s.cText);
    if (d_.kind == Kind::MsgText) o.got = s.msg->getMessage();
    o.log = logenv::Bytes(LogPath());
    if (OnCall() != nullptr) OnCall()(kKindNames[static_cast<int>(d_.kind)], IsFailure(o));
    return o;
  }

  Snap Snapshot(const State& s) const {
    std::string snap = Settings(s.tool) + "|" + s.msg->getMessage() + "|";
    if (d_.kind == Kind::Initialize || d_.kind == Kind::GetMessage) {
      for (int c = 0; c < 4; ++c) {
        std::string t;
        C_MessageTool::getMessage(c, t, nullptr, std::string(kKey));
        snap += t + "|";
      }
    }
    // A report's log is part of its outcome; the log's other commands must leave it whole.
    if (d_.kind == Kind::SetLog || d_.kind == Kind::OpenClose) snap += logenv::Bytes(LogPath());
    return snap;
  }

  // A refusal is 1001, or the operation's failure value (-1; MSG_get's null), never another
  // exception.
  bool IsFailure(const Outcome& o) const {
    if (o.code == 1001) return true;
    if (o.code != 0) return false;
    if (d_.kind == Kind::MsgGet) return o.got == "<null>";
    return o.r == -1;
  }

  // Later commands: a report to the log and a look-up, which a half-made log hold or a stale
  // database would mislead.
  void Follow(State& s) const {
    C_MessageTool::HandleMessage(std::string(kKey), std::string("follow"), TYPE_WARNING, LEVEL_PUBLIC, SCOPE_NONE);
    std::string t;
    C_MessageTool::getMessage(1, t, nullptr, std::string(kKey));
    s.msg->Append(t);
  }

  std::string Name() const { return Describe(d_); }

  // The model of the drawn run: what a report must have added to the log, and the codes the
  // operations may give.
  void CheckDrawn(const State& s) const {
    const Outcome o = Result(s);
    KV_RUNNER_CHECK(o.code == 0 || (d_.kind == Kind::MsgGet && o.code == 104),
                    Name() + ": exception " + std::to_string(o.code) + " as drawn");
    if (d_.kind == Kind::Report && d_.type != TYPE_ERROR && d_.logOn) {
      // The log stream takes the drawn scope (and 0): its filter and level decide.
      const bool shows = (d_.filter[1] & static_cast<unsigned>(d_.type)) != 0 && d_.levels[1] >= d_.level;
      const std::string prefix = d_.type == TYPE_WARNING ? "*** Warning: " : "";
      const std::string want = (d_.append ? d_.before : std::string()) +
                               (shows ? prefix + (d_.text.empty() ? std::string(" ") : d_.text) + "\n" : std::string());
      const bool opened = shows;
      KV_RUNNER_CHECK(o.log == (opened ? want : d_.before), Name() + ": the log holds [" + o.log + "]");
      KV_RUNNER_CHECK(o.r == 0, Name() + ": a report to a writable log gave " + std::to_string(o.r));
    }
  }

 private:
  Draw d_;
};

// Runs one drawn command through the runner, then its model check on a fresh run.
inline void CheckMsg(const Draw& d, long twinK) { rtrun::RunThenCheck(MsgCmd(d), twinK, 24, 40); }

// ---------------------------------------------------------------------------------------------
// The environment commands of the message tool.

// A controller of the host's that throws from every call.
class ThrowingCtrl : public Kvelo::C_MessageStreamCtrl {
 public:
  explicit ThrowingCtrl(int how) : how_(how) {}
  int AppHandleMessage(const std::string&, E_MessageType_enum, E_MessageStream_enum, FILE*) override { Throw(); }
  int AppOpenProgress() override { Throw(); }
  int AppSetProgress(const std::string&, int, E_MessageStream_enum) override { Throw(); }
  int AppCloseProgress() override { Throw(); }

 private:
  [[noreturn]] void Throw() {
    if (how_ == 0) throw std::runtime_error("host controller");
    if (how_ == 1) throw 7;
    throw std::bad_alloc();
  }
  int how_;
};

struct EnvDraw {
  logenv::Env env = logenv::Env::Chdir;
  int form = 0;      // which report path
  int type = TYPE_INFORMATION;
  bool relative = false;  // the log named relative to the working directory
  int room = 0;      // bytes the full file system still takes
  bool devFull = false;
  std::string text;
};

template <class Src>
EnvDraw DrawEnv(Src& src) {
  EnvDraw e;
  e.env = static_cast<logenv::Env>(src.Index(logenv::kEnvCount));
  e.form = static_cast<int>(src.Index(7));
  e.type = kTypes[src.Index(5)];
  e.relative = src.Flip();
  e.room = src.Int(0, 80);
  e.devFull = src.Index(4) == 0;
  e.text = TextFrom(src);
  return e;
}

inline std::string Describe(const EnvDraw& e) {
  return std::string(logenv::kEnvNames[static_cast<int>(e.env)]) + " (report form " + std::to_string(e.form) +
         ", type " + std::to_string(e.type) + (e.relative ? ", relative log" : ", absolute log") + ", room " +
         std::to_string(e.room) + (e.devFull ? ", /dev/full" : "") + ", " + std::to_string(e.text.size()) +
         "-byte text)";
}

// The report paths of the library, each through the tool named kKey or the default tool (the C
// reports): the result the caller sees, an exception's code given as 1000000 + code.
inline int ReportBy(int form, int type, const std::string& text) {
  const auto T = static_cast<E_MessageType_enum>(type);
  // Made once: the report may run with every allocation failing, and only the library's count.
  static const std::string key(kKey), fmt("%s");
  try {
    switch (form) {
      case 0: return C_MessageTool::HandleMessage(key, text, T, LEVEL_PUBLIC, SCOPE_NONE);
      case 1: return C_MessageTool::HandleMessageNoThrow(
                  C_KveloMessage("env", "src/env", 3, kKey, text, T, LEVEL_PUBLIC, SCOPE_NONE, STREAM_ALL));
      case 2: return C_MessageTool::HandleMessageArg(key, fmt, T, LEVEL_PUBLIC, SCOPE_NONE, text.c_str());
      case 3: {
        C_KveloMessage m("env", "src/env", 3, kKey, text, T, LEVEL_PUBLIC, SCOPE_NONE, STREAM_ALL);
        return m.Print();
      }
      case 4: {
        C_KveloMessage m("env", "src/env", 3, kKey, text, TYPE_ERROR, LEVEL_PUBLIC, SCOPE_NONE, STREAM_ALL);
        return C_MessageTool::HandleCallStack(m, LEVEL_PUBLIC);
      }
      case 5: {
        C_KveloException x("env", "src/env", 3, 0, 0, kKey);  // no code: no text to look up
        x.setReason("%s", text.c_str());
        return C_MessageTool::HandleMessageNoThrow(x, T, LEVEL_PUBLIC);
      }
      default: {
        // The C reports go through the default tool.
        switch (type) {
          case TYPE_ERROR: return Erreur("env", 3, "src/env", "%s", text.c_str());
          case TYPE_WARNING: return Warning("env", 3, "src/env", "%s", text.c_str());
          default: return Msg_public("%s", text.c_str());
        }
      }
    }
  } catch (const C_KveloException& x) {
    return 1000000 + x.getExceptionCode();
  } catch (...) {
    return 2000000;
  }
}

// Points the runner's tool (and, for the C reports, the default tool) at the log, every type
// passing on the log stream, nothing shown elsewhere.
class LogSetUp {
 public:
  LogSetUp(const std::string& log, bool append) {
    for (const char* key : {kKey, "DefaultMessageTool"}) {
      C_MessageTool* t = C_MessageTool::Instance(key);
      t->setMessageStreamCtrl(none_, STREAM_ALL);
      t->ResetMessageStreamCtrl(STREAM_LOG);
      t->setMessageTypeFilter(15 | TYPE_PROGRESS, STREAM_ALL);
      t->setVerbosityLevel(LEVEL_PUBLIC, STREAM_ALL);
      t->ActivateDebugScope(-1, true, STREAM_ALL);
      t->setEndMsgChar('\n');
      t->setLogFilename(log, append);
    }
  }
  ~LogSetUp() {
    for (const char* key : {kKey, "DefaultMessageTool"}) {
      C_MessageTool* t = C_MessageTool::Instance(key);
      t->setLogFilename("", true);
      t->setMessageStreamCtrl(none_, STREAM_ALL);
      t->setEndMsgChar(' ');
    }
  }
  LogSetUp(const LogSetUp&) = delete;
  LogSetUp& operator=(const LogSetUp&) = delete;

 private:
  // Outlives every tool that points at it.
  static Kvelo::C_DevNullCtrl none_;
};
inline Kvelo::C_DevNullCtrl LogSetUp::none_;

// Whether the text of a report of this form and type goes to the log (a call-stack listing
// goes whatever the type; an empty text is shown as a blank).
inline bool Writes(int form, int type) { return form == 4 || type != 0; }

// One environment command with its promise; the failures name the command.
inline void CheckEnv(const EnvDraw& e) {
  using logenv::Env;
  const logenv::PrivateDir& dir = Folder();
  const std::string name = Describe(e);
  const std::string here = dir.path();
  switch (e.env) {
    case Env::Chdir: {
      // Only the log the caller named changes: after a change of working directory an
      // absolute name is the same file, a relative one names the file in the new directory.
      dir.Reset({"a", "b"});
      logenv::Put(here + "/a/keep.txt", "a's own\n");
      logenv::Put(here + "/b/keep.txt", "b's own\n");
      logenv::CwdGuard back;
      if (chdir((here + "/a").c_str()) != 0) return;
      const std::string log = e.relative ? std::string("log.txt") : here + "/a/log.txt";
      const auto before = logenv::Tree(here);
      int r1, r2;
      {
        LogSetUp set(log, true);
        r1 = ReportBy(e.form, e.type, e.text);
        KV_RUNNER_CHECK(chdir((here + "/b").c_str()) == 0, name + ": chdir");
        r2 = ReportBy(e.form, e.type, e.text);
      }
      const auto after = logenv::Tree(here);
      const std::string changed = logenv::UnnamedChanges(before, after, {"a/log.txt", "b/log.txt"});
      KV_RUNNER_CHECK(changed.empty(), name + ": files the caller did not name changed:" + changed);
      KV_RUNNER_CHECK(r1 == 0 && r2 == 0, name + ": reports to a writable log gave " + std::to_string(r1) + ", " +
                                               std::to_string(r2));
      const std::string a = logenv::Bytes(here + "/a/log.txt"), b = logenv::Bytes(here + "/b/log.txt");
      if (e.relative)
        KV_RUNNER_CHECK(!a.empty() && a == b, name + ": each directory's log holds one report");
      else
        KV_RUNNER_CHECK(b.empty() && !a.empty(), name + ": the absolute log holds both reports");
      break;
    }
    case Env::FullFs: {
      // A write that does not reach the file is a failed report: -1 (or the no-throw road's
      // -1), never 0; a report that gives 0 is in the file whole.
      dir.Reset();
      const std::string log = e.devFull ? std::string("/dev/full") : here + "/full.log";
      if (e.devFull) {
        struct stat st;
        if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) return;
      }
      const std::string old = "old line\n";
      if (!e.devFull) logenv::Put(log, old);
      int r;
      {
        LogSetUp set(log, true);
        logenv::FileSizeLimit limit(old.size() + static_cast<rlim_t>(e.room));
        if (!limit.ok()) return;
        r = ReportBy(e.form, e.type, e.text);
      }
      const std::string got = e.devFull ? std::string() : logenv::Bytes(log);
      KV_RUNNER_CHECK(r == 0 || r == -1, name + ": gave " + std::to_string(r));
      if (e.devFull) {
        KV_RUNNER_CHECK(r == -1, name + ": a report to /dev/full gave 0");
      } else if (r == 0) {
        // Whole: the old line, then complete lines of the report.
        KV_RUNNER_CHECK(got.size() > old.size() && got.compare(0, old.size(), old) == 0 && got.back() == '\n',
                        name + ": success with the log [" + got + "]");
      } else {
        KV_RUNNER_CHECK(got.compare(0, old.size(), old) == 0, name + ": the old lines were lost");
      }
      break;
    }
    case Env::FolderRemoved: {
      // The log's folder goes between two reports: the second fails (-1, or code 29 where the
      // report lets exceptions out), creates nothing, and later reports go on without a log.
      dir.Reset({"logs"});
      const std::string log = here + "/logs/run.log";
      int r1, r2, r3;
      std::string after;
      {
        LogSetUp set(log, true);
        r1 = ReportBy(e.form, e.type, e.text);
        logenv::RemoveTree(here + "/logs");
        r2 = ReportBy(e.form, e.type, e.text);
        after = C_MessageTool::Instance(e.form == 6 ? "DefaultMessageTool" : kKey)->getLogFilename();
        r3 = ReportBy(e.form, e.type, e.text);
      }
      KV_RUNNER_CHECK(r1 == 0, name + ": the first report gave " + std::to_string(r1));
      KV_RUNNER_CHECK(r2 == -1 || r2 == 1000029, name + ": a report to a removed folder gave " + std::to_string(r2));
      KV_RUNNER_CHECK(r3 == 0 && after.empty(), name + ": later reports go on without the log (gave " +
                                                    std::to_string(r3) + ", log [" + after + "])");
      KV_RUNNER_CHECK(logenv::Tree(here).empty(), name + ": the removed folder came back");
      break;
    }
    case Env::ReadOnly: {
      // A log in a folder that refuses writes: the report fails and nothing in it changes.
      dir.Reset({"ro"});
      logenv::Put(here + "/ro/keep.txt", "kept\n");
      const std::string log = here + "/ro/run.log";
      const logenv::ReadOnlyWay way = logenv::HowReadOnly(here);
      const auto before = logenv::Tree(here);
      auto body = [&]() -> int {
        int r;
        {
          LogSetUp set(way == logenv::ReadOnlyWay::None ? here + "/ro/keep.txt/run.log" : log, true);
          r = ReportBy(e.form, e.type, e.text);
        }
        return r == -1 || r == 1000029 ? logenv::kHeld : logenv::kBroken;
      };
      const int status = logenv::WithReadOnly(here + "/ro", way, body);
      KV_RUNNER_CHECK(status == logenv::kHeld, name + ": a report to a read-only folder did not fail (status " +
                                                  std::to_string(status) + ")");
      const std::string changed = logenv::UnnamedChanges(before, logenv::Tree(here), {});
      KV_RUNNER_CHECK(changed.empty(), name + ": files changed:" + changed);
      break;
    }
    case Env::ThrowingCtrl: {
      // A host controller that throws: the no-throw paths give -1, the others let the
      // exception pass to the caller; no exception leaves a destructor (the child would end in
      // std::terminate), and the tool goes on once the controller is taken away.
      const int how = e.form % 3;
      const int status = logenv::InChild([&]() -> int {
        ThrowingCtrl bad(how);
        Kvelo::C_DevNullCtrl none;
        C_MessageTool* t = C_MessageTool::Instance(kKey);
        t->setLogFilename("", true);
        C_MessageTool* d = C_MessageTool::Instance("DefaultMessageTool");
        // Every report passes (an earlier command may have switched a scope or a type off).
        for (C_MessageTool* each : {t, d}) {
          each->setMessageTypeFilter(15 | TYPE_PROGRESS, STREAM_ALL);
          each->setVerbosityLevel(LEVEL_PUBLIC, STREAM_ALL);
          each->ActivateDebugScope(-1, true, STREAM_ALL);
          each->setMessageStreamCtrl(bad, STREAM_ALL);
        }
        int r = 0;
        bool passed = false;
        try {
          r = ReportBy(e.form, e.type, e.text);
        } catch (...) {
          passed = true;
        }
        {
          // A message and an exception destroyed while the controller throws.
          C_KveloMessage m("env", "src/env", 3, kKey, e.text, static_cast<E_MessageType_enum>(e.type),
                           LEVEL_PUBLIC, SCOPE_NONE, STREAM_ALL);
          C_KveloException x("env", "src/env", 4, 7, 0, kKey);
          try {
            m.Print();
          } catch (...) {
          }
        }
        // The progress calls hand the controller's exception on, as the reports that throw do.
        int progress = 0;
        try {
          progress = C_MessageTool::CloseProgress(kKey);
        } catch (...) {
          progress = -1;
        }
        t->setMessageStreamCtrl(none, STREAM_ALL);
        d->setMessageStreamCtrl(none, STREAM_ALL);
        const int later = C_MessageTool::HandleMessage(std::string(kKey), std::string("later"), TYPE_WARNING,
                                                       LEVEL_PUBLIC, SCOPE_NONE);
        const bool noThrowForm = e.form == 1 || e.form == 5 || e.form == 6;
        // The C reports and the no-throw paths never let it out; the others fail (-1) or pass it.
        const bool ok = (noThrowForm ? !passed && r == -1 : (passed || r == -1 || r == 2000000 || r >= 1000000)) &&
                        progress == -1 && later == 0;
        if (!ok)
          std::fprintf(stderr, "%s: gave %d%s, progress %d, later %d\n", name.c_str(), r, passed ? " (thrown)" : "",
                       progress, later);
        return ok ? logenv::kHeld : logenv::kBroken;
      });
      rtrun::CheckChild(status, name);
      break;
    }
    case Env::FirstNoMemory: {
      // A fresh thread whose every allocation fails (operator new, the library heap, and
      // malloc where no sanitizer owns it) before its first library exception and report: the
      // want-of-memory result (1001, -1), never an abort.
      const int status = logenv::InChild(
          [&]() -> int {
            kvtest::faults::Arm(0, kvtest::faults::Mode::Persistent);
            int r = 0;
            bool other = false;
            try {
              switch (e.form % 3) {
                case 0: r = ReportBy(e.form, e.type, e.text); break;
                case 1: {
                  C_KveloMessage m("env", "src/env", 3, kKey, TYPE_INFORMATION, 0);
                  m.Set(e.text);
                  break;
                }
                default: {
                  Kvelo::C_CallStack stack;
                  break;
                }
              }
            } catch (const C_KveloException& x) {
              other = x.getExceptionCode() != 1001;
            } catch (...) {
              other = true;
            }
            kvtest::faults::Disarm();
            const bool held = !other && (r == 0 || r == -1 || r == 1001001);
            if (!held) std::fprintf(stderr, "%s: gave %d%s\n", name.c_str(), r, other ? " and another exception" : "");
            return held ? logenv::kHeld : logenv::kBroken;
          },
          true);
      rtrun::CheckChild(status, name);
      break;
    }
    case Env::SecondProcess: {
      // Two processes report to one log at once: every report of either is in it whole, one
      // line each, the earlier bytes kept.
      dir.Reset();
      const std::string log = here + "/shared.log";
      const std::string old = "old line\n";
      logenv::Put(log, old);
      std::string line = "p-";
      for (char c : e.text)
        if (c != '\n' && c != '%') line += c;
      const int n = 5 + e.room % 8;
      int mine = 0;
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        int bad = 0;
        {
          LogSetUp set(log, true);
          for (int i = 0; i < n; ++i)
            if (C_MessageTool::HandleMessage(std::string(kKey), "child " + line, TYPE_INFORMATION, LEVEL_PUBLIC,
                                             SCOPE_NONE) != 0)
              bad = 1;
        }
        _exit(bad);
      }
      {
        LogSetUp set(log, true);
        for (int i = 0; i < n; ++i)
          mine += C_MessageTool::HandleMessage(std::string(kKey), "parent " + line, TYPE_INFORMATION, LEVEL_PUBLIC,
                                               SCOPE_NONE) == 0;
      }
      int status = -1;
      waitpid(pid, &status, 0);
      KV_RUNNER_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0 && mine == n,
                      name + ": a report failed on a shared log");
      const std::string got = logenv::Bytes(log);
      int child = 0, parent = 0;
      bool whole = got.compare(0, old.size(), old) == 0;
      for (size_t at = old.size(); whole && at < got.size();) {
        const size_t end = got.find('\n', at);
        if (end == std::string::npos) {
          whole = false;
          break;
        }
        const std::string l = got.substr(at, end - at);
        if (l == "child " + line) ++child;
        else if (l == "parent " + line) ++parent;
        else whole = false;
        at = end + 1;
      }
      KV_RUNNER_CHECK(whole && child == n && parent == n,
                      name + ": the shared log lost or cut lines: [" + got + "]");
      break;
    }
  }
}

}  // namespace rtmsg

#endif
