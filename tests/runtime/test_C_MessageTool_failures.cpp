// Reports whose road fails: a log that cannot be opened, a host controller that throws, and
// writes that do not reach their file (the log at /dev/full, a full disk, standard output at
// /dev/full). The reporting operations must give -1 for a text that did not arrive, and the
// no-throw road (HandleMessageNoThrow and its kin, which destructors use) must let nothing out.
// The cases that could end the process run in a forked child, so that an abort or
// std::terminate shows as a failed case.
#include "C_CallStack.h"
#include "C_KveloException.h"
#include "C_MessageTool.h"
#include "dev_full.h"
#include "erreur.h"
#include "msgcapture.h"
#include "msgtool_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvelo;
using namespace Kvelo::MessageToolEnums;
using kvtest::DefaultTool;

namespace {

using ReportFailureTest = kvtest::DefaultToolTest;

std::string ReadFile(const std::string& name) { return kvtest::ReadWholeFile(name); }

std::string TempName(const char* tag) { return kvtest::LogName("msgfail_", tag); }

std::string MissingDirLog() { return "no_such_dir_" + std::to_string(getpid()) + "/x.log"; }

C_KveloMessage Msg(E_MessageType_enum type, const std::string& text) {
  return C_KveloMessage("Here::Fn", "here.cpp", 77, text, type, LEVEL_PUBLIC, SCOPE_NONE, STREAM_ALL);
}

// Runs body in a forked child and gives its exit status (the child exits with what body
// returns); a signal (abort, std::terminate) gives 128 + signal.
int InChild(int (*body)()) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int code = 100;
    try {
      code = body();
    } catch (...) {
      code = 101;  // something left the body
    }
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A host controller that throws what a host's code may throw.
class ThrowingCtrl : public C_MessageStreamCtrl {
 public:
  int AppHandleMessage(const std::string&, E_MessageType_enum, E_MessageStream_enum, FILE*) override {
    throw std::runtime_error("host controller");
  }
  int AppOpenProgress() override { return 0; }
  int AppSetProgress(const std::string&, int, E_MessageStream_enum) override { return 0; }
  int AppCloseProgress() override { return 0; }
};

}  // namespace

// ------------------------------------------------------------------ writes that do not arrive

TEST_F(ReportFailureTest, ALogWriteThatFailsIsAFailure) {
  FILE* probe = kvtest::OpenDevFull();
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fclose(probe);
  C_MessageTool* t = DefaultTool();
  C_DevNullCtrl quiet;
  t->setMessageStreamCtrl(quiet, STREAM_SCREEN);
  t->setMessageStreamCtrl(quiet, STREAM_LOG_RECORD);
  // Every road a report takes to the log: a message, a message's own Print, an error with its
  // listing, an exception, the no-throw road, a C report; each wrote nothing, so each fails.
  struct Case {
    const char* name;
    int (*report)();
  } cases[] = {
      {"HandleMessage", [] { return C_MessageTool::HandleMessage(Msg(TYPE_INFORMATION, "info")); }},
      {"Print", [] { return Msg(TYPE_WARNING, "warn").Print(); }},
      {"Print(fmt)", [] { return Msg(TYPE_INFORMATION, "").Print("value %d", 7); }},
      {"error and listing", [] { return C_MessageTool::HandleMessage(Msg(TYPE_ERROR, "err")); }},
      {"exception",
       [] {
         C_KveloException e("Throwing", "here.cpp", 3, 0, 0, "DefaultMessageTool");
         e.Set(std::string("thrown"));
         return C_MessageTool::HandleMessage(e, TYPE_ERROR, LEVEL_PUBLIC);
       }},
      {"HandleMessageNoThrow", [] { return C_MessageTool::HandleMessageNoThrow(Msg(TYPE_INFORMATION, "x")); }},
      {"PrintNoThrow", [] { return Msg(TYPE_INFORMATION, "").PrintNoThrow("n=%d", 3); }},
      {"HandleMessageInf", [] { return C_MessageTool::HandleMessageInf(std::string("inf")); }},
      {"Erreur", [] { return Erreur("fn", 5, "here.cpp", "c error %d", 9); }},
  };
  for (const Case& c : cases) {
    t->setLogFilename("/dev/full", true);
    EXPECT_EQ(c.report(), -1) << c.name;
  }
  // The same roads into a log that takes the text succeed: the failure came from the write.
  const std::string name = TempName("ok");
  std::remove(name.c_str());
  for (const Case& c : cases) {
    t->setLogFilename(name, true);
    EXPECT_EQ(c.report(), 0) << c.name;
  }
  EXPECT_NE(ReadFile(name).find("c error 9"), std::string::npos);
  t->setLogFilename("", true);
  std::remove(name.c_str());
}

namespace {

// 40 messages of 11 bytes into a log on a file system that takes 300 bytes: whole lines for
// the first 27, three bytes of the 28th, nothing of the rest. Each message must give 0 exactly
// when its line is in the file whole. Exit status: the number of messages that disagree.
int FullDiskChild() {
  const std::string name = TempName("full");
  std::remove(name.c_str());
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of ending the process
  struct rlimit lim = {300, 300};
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 99;
  C_MessageTool* t = DefaultTool();
  C_DevNullCtrl quiet;
  t->setMessageStreamCtrl(quiet, STREAM_SCREEN);
  t->setEndMsgChar('\n');
  t->setLogFilename(name, false);
  std::vector<int> results;
  for (int i = 0; i < 40; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "message %02d", i);
    results.push_back(C_MessageTool::HandleMessage(Msg(TYPE_INFORMATION, text)));
  }
  const std::string content = ReadFile(name);
  std::remove(name.c_str());
  int wrong = 0;
  for (int i = 0; i < 40; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "message %02d\n", i);
    const bool whole = content.find(line) != std::string::npos;
    if (whole != (results[i] == 0)) ++wrong;
  }
  // The limit did cut the log: 27 whole lines, then 3 bytes.
  if (content.size() != 300) wrong += 50;
  return wrong;
}

// Standard output at /dev/full: the screen's information line and a progress step do not
// arrive, and say so. Exit status: 0 when both gave -1.
int FullStdoutChild() {
  const int fd = open("/dev/full", O_WRONLY);
  if (fd < 0 || dup2(fd, 1) < 0) return 99;
  close(fd);
  int wrong = 0;
  if (C_MessageTool::HandleMessage(Msg(TYPE_INFORMATION, "to the screen")) != -1) ++wrong;
  C_MessageTool* t = DefaultTool();
  t->ActivateMessageType(TYPE_PROGRESS, true, STREAM_SCREEN);
  C_MessageTool::OpenProgress(10, std::string("work"));
  if (C_MessageTool::SetProgress(5, std::string("work"), LEVEL_PUBLIC) != -1) ++wrong;
  C_MessageTool::CloseProgress("DefaultMessageTool");
  std::clearerr(stdout);
  return wrong;
}

}  // namespace

TEST_F(ReportFailureTest, AFullDiskFailsTheMessagesThatDidNotArriveWhole) {
  EXPECT_EQ(InChild(FullDiskChild), 0);
}

TEST_F(ReportFailureTest, StandardOutputThatTakesNothingFailsTheScreen) {
  FILE* probe = kvtest::OpenDevFull();
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fclose(probe);
  EXPECT_EQ(InChild(FullStdoutChild), 0);
}

// ------------------------------------------------------------------ the no-throw road

TEST_F(ReportFailureTest, NoThrowRoadContainsAnUnopenableLog) {
  C_MessageTool* t = DefaultTool();
  kvtest::MsgCapture cap;  // the screen of the default tool
  // Each form, with the log unopenable: -1, nothing thrown, and the screen still has the text;
  // an error's listing still follows it.
  struct Case {
    const char* name;
    int (*report)();
    const char* shown;
  } cases[] = {
      {"message", [] { return C_MessageTool::HandleMessageNoThrow(Msg(TYPE_INFORMATION, "m1")); }, "m1"},
      {"exception",
       [] {
         C_KveloException e("Throwing", "here.cpp", 3, 0, 0, "DefaultMessageTool");
         e.Set(std::string("e1"));
         return C_MessageTool::HandleMessageNoThrow(e, TYPE_ERROR, LEVEL_PUBLIC);
       },
       "e1"},
      {"code", [] { return C_MessageTool::HandleMessageArgNoThrow(4242, TYPE_ERROR, LEVEL_PUBLIC); },
       "MessageTool is not initialized! Cannot get message ID=4242."},
      {"format", [] { return C_MessageTool::HandleMessageArgNoThrow("f%d", TYPE_WARNING, LEVEL_PUBLIC, 0, 1); }, "f1"},
      {"PrintNoThrow", [] { return Msg(TYPE_INFORMATION, "p1").PrintNoThrow(); }, "p1"},
  };
  for (const Case& c : cases) {
    cap.Clear();
    t->setLogFilename(MissingDirLog(), true);
    int r = 0;
    EXPECT_NO_THROW(r = c.report()) << c.name;
    EXPECT_EQ(r, -1) << c.name;
    EXPECT_TRUE(cap.Contains(c.shown)) << c.name;
    EXPECT_TRUE(cap.Contains("Cannot open file " + MissingDirLog() + " for write.", TYPE_WARNING)) << c.name;
    EXPECT_EQ(t->getLogFilename(), "") << c.name;  // later reports go on without the log
  }
  // An error's listing still reaches the screen after the log failed.
  cap.Clear();
  t->setLogFilename(MissingDirLog(), true);
  {
    C_Trace scope("Contained::Scope", "contained.cpp", 12);
    EXPECT_EQ(C_MessageTool::HandleMessageNoThrow(Msg(TYPE_ERROR, "listed")), -1);
  }
  EXPECT_TRUE(cap.Contains("0 Contained::Scope(), src/contained line 12", TYPE_TRACE));
  // The host's road is unchanged: code 29 reaches the caller of HandleMessage.
  t->setLogFilename(MissingDirLog(), true);
  try {
    C_MessageTool::HandleMessage(Msg(TYPE_INFORMATION, "host"));
    ADD_FAILURE() << "no exception";
  } catch (const C_KveloException& e) {
    EXPECT_EQ(e.getExceptionCode(), 29);
  }
}

TEST_F(ReportFailureTest, NoThrowRoadContainsAThrowingController) {
  C_MessageTool* t = DefaultTool();
  ThrowingCtrl thrower;
  t->setMessageStreamCtrl(thrower, STREAM_SCREEN);
  const std::string name = TempName("ctrl");
  std::remove(name.c_str());
  t->setLogFilename(name, true);
  // The host's road lets the controller's exception pass (the log, written after the screen,
  // gets nothing); the no-throw road fails the screen alone and writes the log.
  EXPECT_THROW(C_MessageTool::HandleMessage(Msg(TYPE_INFORMATION, "host road")), std::runtime_error);
  int r = 0;
  EXPECT_NO_THROW(r = C_MessageTool::HandleMessageNoThrow(Msg(TYPE_ERROR, "own road")));
  EXPECT_EQ(r, -1);
  EXPECT_NO_THROW(r = Msg(TYPE_WARNING, "printed").PrintNoThrow());
  EXPECT_EQ(r, -1);
  const std::string log = ReadFile(name);
  EXPECT_EQ(log.find("host road"), std::string::npos);
  EXPECT_NE(log.find("*** own road "), std::string::npos);
  EXPECT_NE(log.find("0 Here::Fn(), src/here line 77"), std::string::npos);  // its listing too
  EXPECT_NE(log.find("*** Warning: printed "), std::string::npos);
  t->setLogFilename("", true);
  std::remove(name.c_str());
}

namespace {

// The library's own reports that must not throw, run where an escape would end the process.
// Initialize's report of a missing message file, with the default tool's log unopenable: -1.
int InitializeWithUnopenableLogChild() {
  C_DevNullCtrl quiet;
  DefaultTool()->setMessageStreamCtrl(quiet, STREAM_SCREEN);
  DefaultTool()->setLogFilename(MissingDirLog(), true);
  C_MessageTool* t = C_MessageTool::Instance("Failures without message file");
  t->setResourcesDir("no_such_resources_dir", C_MessageDatabaseTypes::LANG_DEFAULT);
  return t->Initialize() == -1 ? 0 : 1;
}

// A throwing controller on the default tool, which takes the warning of an unopenable log:
// the caller of the report gets code 29, not the controller's exception.
int WarningOfUnopenableLogChild() {
  ThrowingCtrl thrower;
  DefaultTool()->setMessageStreamCtrl(thrower, STREAM_SCREEN);
  C_MessageTool* t = C_MessageTool::Instance("Failures with unopenable log");
  C_DevNullCtrl quiet;
  t->setMessageStreamCtrl(quiet, STREAM_SCREEN);
  t->setLogFilename(MissingDirLog(), true);
  try {
    C_MessageTool::HandleMessage("Failures with unopenable log", std::string("x"), TYPE_INFORMATION,
                                 LEVEL_PUBLIC, SCOPE_NONE);
  } catch (const C_KveloException& e) {
    return e.getExceptionCode() == 29 ? 0 : 1;
  }
  return 2;
}

// A destructor that reports the exception its clean-up met, as the library's own do.
struct ReportsInItsDestructor {
  ~ReportsInItsDestructor() {
    C_KveloException e("Throwing", "here.cpp", 9, 4, 0, "DefaultMessageTool");
    C_MessageTool::HandleMessageNoThrow(e, TYPE_ERROR, LEVEL_PUBLIC);
  }
};

int DestructorReportChild() {
  ThrowingCtrl thrower;
  DefaultTool()->setMessageStreamCtrl(thrower, STREAM_SCREEN);
  DefaultTool()->setLogFilename(MissingDirLog(), true);
  { ReportsInItsDestructor r; }
  return 0;
}

// A scope whose exit callback throws: the scope's destructor keeps it.
int ThrowingExitCallbackChild() {
  {
    C_Trace scope("Callback::Scope", "cb.cpp", 1, nullptr, [](char*) { throw std::runtime_error("exit"); });
  }
  return GlobalCallstackCollection().GetCurrentCallStack().NbEntries() == 0 ? 0 : 1;
}

}  // namespace

TEST_F(ReportFailureTest, NothingLeavesTheLibrarysOwnReports) {
  struct Case {
    const char* name;
    int (*body)();
  } cases[] = {
      {"Initialize", InitializeWithUnopenableLogChild},
      {"warning of the log", WarningOfUnopenableLogChild},
      {"destructor", DestructorReportChild},
      {"scope exit callback", ThrowingExitCallbackChild},
  };
  for (const Case& c : cases) EXPECT_EQ(InChild(c.body), 0) << c.name;
}
