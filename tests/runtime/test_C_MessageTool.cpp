// Tests of the message tool: per-stream routing by type, verbosity and debug scope, the
// screen and log prefixes, the echo of level-5 streams, the call-stack listing after errors,
// code texts of a tool without database, exception reports, the log file, the registry and
// host-installed stream controllers.
#include "C_CallStack.h"
#include "C_KveloException.h"
#include "C_MessageTool.h"
#include "msgcapture.h"
#include "msgtool_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

using namespace Kvelo;
using namespace Kvelo::MessageToolEnums;
using kvtest::DefaultTool;

namespace {

using MessageToolTest = kvtest::DefaultToolTest;

// Reads a whole file into one string, so a test can compare a log's exact content, blanks and
// newlines included.
std::string ReadFile(const std::string& name) { return kvtest::ReadWholeFile(name); }

// Builds a log file name from the "msgtool_" prefix and a tag; each test removes its file before
// and after use, so a file left by an earlier run cannot change the expected content.
std::string TempName(const char* tag) { return kvtest::LogName("msgtool_", tag); }

// What one routed message wrote to standard output and to standard error, with the return value of
// HandleMessage.
struct Routed {
  std::string out, err;
  int result;
};

// Routes m and returns what reached standard output and standard error.
Routed Route(const C_KveloMessage& m) {
  // Both streams are captured around every call, because one message can reach both: at LEVEL_ECHO
  // a warning writes its echo to stdout and its prefixed text to stderr.
  CaptureStdout();
  CaptureStderr();
  int r = C_MessageTool::HandleMessage(m);
  Routed x;
  x.err = GetCapturedStderr();
  x.out = GetCapturedStdout();
  x.result = r;
  return x;
}

C_KveloMessage Msg(E_MessageType_enum type, const std::string& text, int scope = 0,
                   E_VerbosityLevel_enum level = LEVEL_PUBLIC, E_MessageStream_enum stream = STREAM_ALL) {
  return C_KveloMessage("Here::Fn", "here.cpp", 77, text, type, level, static_cast<E_DebugScope_enum>(scope),
                        stream);
}

}  // namespace

// On the screen, information goes bare to stdout, a warning goes to stderr behind "*** Warning: ",
// a trace goes bare to stderr, and progress is dropped by the default filter. Each text ends with
// the end character, a blank by default.
TEST_F(MessageToolTest, ScreenPrefixesByType) {
  struct Case {
    E_MessageType_enum type;
    const char* out;
    const char* err;
  } cases[] = {
      {TYPE_INFORMATION, "hello ", ""},
      {TYPE_WARNING, "", "*** Warning: hello "},
      {TYPE_TRACE, "", "hello "},
      {TYPE_PROGRESS, "", ""},  // the default filter 15 lacks bit 16
  };
  // Each case checks both streams, so a message that lands on the wrong one fails even when its
  // text is right.
  for (const Case& c : cases) {
    Routed r = Route(Msg(c.type, "hello"));
    EXPECT_EQ(r.out, c.out) << c.type;
    EXPECT_EQ(r.err, c.err) << c.type;
    EXPECT_EQ(r.result, 0);
  }
  // This sets the progress bit in the screen filter, so the same progress message now reaches
  // stdout.
  DefaultTool()->ActivateMessageType(TYPE_PROGRESS, true, STREAM_SCREEN);
  EXPECT_EQ(Route(Msg(TYPE_PROGRESS, "p")).out, "p ");
  // The end character replaces the trailing blank: "line" comes out as "line\n".
  DefaultTool()->setEndMsgChar('\n');
  EXPECT_EQ(Route(Msg(TYPE_INFORMATION, "line")).out, "line\n");
}

// An error is printed on stderr behind "*** ", and its call-stack listing follows it. The listing
// numbers its entries from the deepest down to 0, with the message's own origin on top as entry 2,
// above the two live traces.
TEST_F(MessageToolTest, ErrorIsFollowedByTheCallStackListing) {
  Routed r;
  {
    // Each C_Trace adds an entry to the current call stack. They live in an inner block, so both
    // are gone before the stack is checked below.
    C_Trace a("Outer::Run", "outer.cpp", 10);
    C_Trace b("Inner::Run", "inner.cpp", 20);
    r = Route(Msg(TYPE_ERROR, "it broke"));
  }
  // Once the traces are gone the current stack must be empty again; otherwise their entries would
  // show up in the listings of later tests.
  const int base = GlobalCallstackCollection().GetCurrentCallStack().NbEntries();
  ASSERT_EQ(base, 0);
  EXPECT_EQ(r.out, "");
  // Each entry shows its file as "src/" plus the base name without extension; the closing blank is
  // the end character of the whole message.
  EXPECT_EQ(r.err,
            "*** it broke "
            "2 Here::Fn(), src/here line 77\n"
            "1 Inner::Run(), src/inner line 20\n"
            "0 Outer::Run(), src/outer line 10\n"
            " ");
  EXPECT_EQ(r.result, 0);
}

// The listing is built after the catch, when the Deep::Op trace is already gone, yet it still
// shows that trace. So the exception carries the stack it had when it was thrown, below a
// "Throwing()" entry for the throw itself.
TEST_F(MessageToolTest, ExceptionListsItsOwnStack) {
  C_KveloException e;
  int line = 0;
  try {
    C_Trace a("Deep::Op", "deep.cpp", 3);
    // The line of the throw is recorded one line before it, so __LINE__ + 1 equals the line number
    // the listing reports for "Throwing()".
    line = __LINE__ + 1;
    KVELO_THROW(2872);
  } catch (C_KveloException& caught) {
    // The exception is copied out of the handler, and the copy must still carry the stack listing.
    e = caught;
  }
  CaptureStderr();
  int r = C_MessageTool::HandleMessage(e, TYPE_ERROR, LEVEL_PUBLIC);
  std::string err = GetCapturedStderr();
  // The result is -1 because the default tool has no text for code 2872.
  EXPECT_EQ(r, -1);  // the code has no text: the tool is not initialized
  EXPECT_EQ(err, "*** MessageTool is not initialized! Cannot get message ID=2872. " +
                     std::string("1 Throwing(), src/test_C_MessageTool line ") + std::to_string(line) +
                     "\n0 Deep::Op(), src/deep line 3\n ");
}

// After setReason, a report appends "\n" and the reason to the message text. Because the appended
// text stays in the exception, a second report shows it twice. Reporting also sets the exception's
// message type to the type it was reported with.
TEST_F(MessageToolTest, ExceptionReportAppendsCodeAndReasonTexts) {
  C_KveloException withTexts("Throwing", "t.cpp", 1, 0, 0, "DefaultMessageTool");
  withTexts.setReason("reason text");
  // The capture collects the messages reported while it lives; Count and OfType read them back in
  // order, by type.
  kvtest::MsgCapture cap;
  EXPECT_EQ(C_MessageTool::HandleMessage(withTexts, TYPE_WARNING, LEVEL_PUBLIC), 0);
  ASSERT_EQ(cap.Count(TYPE_WARNING), 1);
  EXPECT_EQ(cap.OfType(TYPE_WARNING)[0].text, "\nreason text");
  EXPECT_EQ(withTexts.getMessageType(), TYPE_WARNING);
  // Reporting the same exception again repeats the appended texts.
  C_MessageTool::HandleMessage(withTexts, TYPE_WARNING, LEVEL_PUBLIC);
  EXPECT_EQ(cap.OfType(TYPE_WARNING)[1].text, "\nreason text\nreason text");

  // A reason taken from errno is already mapped to its code (31 for ENOENT) when reported.
  errno = ENOENT;
  // errno is set just before this exception is built. The expected text names code 31, the code
  // the library uses for ENOENT (checked again in UnopenableLogThrowsAndGoesOnWithoutLog).
  C_KveloException fromErrno("Throwing", "t.cpp", 1, 0, 100, "DefaultMessageTool");
  EXPECT_EQ(C_MessageTool::HandleMessage(fromErrno, TYPE_WARNING, LEVEL_PUBLIC), -1);
  EXPECT_EQ(cap.OfType(TYPE_WARNING)[2].text, "\nMessageTool is not initialized! Cannot get message ID=31.");

  // This exception has code 28 and a nonzero reason code, 17. Only one error is recorded, carrying
  // code 28, and the call-stack listing arrives as a separate trace message.
  C_KveloException coded("Throwing", "t.cpp", 1, 28, 17, "DefaultMessageTool");
  EXPECT_EQ(C_MessageTool::HandleMessage(coded, TYPE_ERROR, LEVEL_PUBLIC), -1);
  auto errors = cap.OfType(TYPE_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  // The exception code failed, so the reason code is not looked up.
  EXPECT_EQ(errors[0].text, "MessageTool is not initialized! Cannot get message ID=28.");
  EXPECT_EQ(errors[0].code, 28);
  EXPECT_EQ(cap.Count(TYPE_TRACE), 1);  // its call-stack listing
}

// A message made from code 77 and no text gets the "not initialized" text and -1 from a tool with
// no database. A message with neither code nor text becomes a single blank and returns 0.
TEST_F(MessageToolTest, CodeOnlyMessageWithoutTextFails) {
  kvtest::MsgCapture cap;
  C_KveloMessage m("F", "f.cpp", 1, 77, TYPE_INFORMATION, LEVEL_PUBLIC, SCOPE_NONE, STREAM_ALL);
  EXPECT_EQ(C_MessageTool::HandleMessage(m), -1);
  ASSERT_EQ(cap.Count(), 1);
  EXPECT_EQ(cap.Messages()[0].text, "MessageTool is not initialized! Cannot get message ID=77.");
  // No code and no text: a single blank.
  C_KveloMessage empty("F", "f.cpp", 1, TYPE_INFORMATION, LEVEL_PUBLIC, SCOPE_NONE, STREAM_ALL);
  EXPECT_EQ(C_MessageTool::HandleMessage(empty), 0);
  EXPECT_EQ(cap.Messages()[1].text, " ");
  std::string out;
  EXPECT_EQ(C_MessageTool::getMessage(5, out, nullptr), -1);
  EXPECT_EQ(out, "MessageTool is not initialized! Cannot get message ID=5.");
  EXPECT_EQ(C_MessageTool::getMessage(5, out, nullptr, "No such tool at all"), -1);
  // getMessage with an unknown tool key fails with -1, and this shows it did not create that tool.
  EXPECT_FALSE(C_MessageTool::HasInstance("No such tool at all"));
}

// A tool whose every stream goes to a C_DevNullCtrl initializes without any resource file, unlike
// the tool in RegistryAndLastUsedTool. A code lookup on it then fails with the database text
// rather than the "not initialized" text.
TEST_F(MessageToolTest, InitializedToolWithoutDatabaseGivesTheDatabaseFailureText) {
  C_MessageTool* t = C_MessageTool::Instance("SwallowedTool");
  C_DevNullCtrl devnull;
  t->setMessageStreamCtrl(devnull, STREAM_ALL);
  EXPECT_EQ(t->Initialize(), 0);  // nothing to load for a swallowed tool
  EXPECT_TRUE(t->isInitialized());
  // The tool lives on after this test but devnull does not, so the tool has to let go of it before
  // the test ends; the same holds wherever a local controller is set.
  t->ResetMessageStreamCtrl(STREAM_ALL);
  kvtest::MsgCapture cap("SwallowedTool");
  C_KveloMessage m("F", "f.cpp", 1, std::string("SwallowedTool"), 77, TYPE_INFORMATION, LEVEL_PUBLIC, SCOPE_NONE,
                   STREAM_ALL);
  EXPECT_EQ(C_MessageTool::HandleMessage(m), -1);
  ASSERT_EQ(cap.Count(), 1);
  EXPECT_EQ(cap.Messages()[0].text, "MessageDatabase failed to load id 77");
}

// At LEVEL_PUBLIC an internal message is dropped, and raising the screen to LEVEL_INTERNAL lets it
// through. At LEVEL_ECHO the default controller also echoes the stream name and type number on
// stdout: info is type 1, so "hi" appears once in the echo and once plain. A warning is type 4:
// its echo goes to stdout and its text to stderr.
TEST_F(MessageToolTest, VerbosityAndEcho) {
  C_MessageTool* t = DefaultTool();
  EXPECT_EQ(Route(Msg(TYPE_INFORMATION, "internal", 0, LEVEL_INTERNAL)).out, "");
  t->setVerbosityLevel(LEVEL_INTERNAL, STREAM_SCREEN);
  EXPECT_EQ(Route(Msg(TYPE_INFORMATION, "internal", 0, LEVEL_INTERNAL)).out, "internal ");
  t->setVerbosityLevel(LEVEL_ECHO, STREAM_SCREEN);
  EXPECT_EQ(Route(Msg(TYPE_INFORMATION, "hi")).out, "AppHandleMessage(SCREEN,1): hi hi ");
  Routed w = Route(Msg(TYPE_WARNING, "w"));
  EXPECT_EQ(w.out, "AppHandleMessage(SCREEN,4): w ");
  EXPECT_EQ(w.err, "*** Warning: w ");
  // The screen goes back to LEVEL_PUBLIC first, so its own echo does not mix into the log-stream
  // results below.
  t->setVerbosityLevel(LEVEL_PUBLIC, STREAM_SCREEN);
  // The log record stream only echoes; the log stream writes nothing without a log file.
  t->setVerbosityLevel(LEVEL_ECHO, STREAM_LOG_RECORD);
  t->setVerbosityLevel(LEVEL_ECHO, STREAM_LOG);
  // A message sent only to the log record stream produces its echo on stdout and nothing else.
  Routed r = Route(Msg(TYPE_INFORMATION, "x", 0, LEVEL_PUBLIC, STREAM_LOG_RECORD));
  EXPECT_EQ(r.out, "AppHandleMessage(LOG_RECORD,1): x ");
  EXPECT_EQ(r.err, "");
  // The log stream has no log file here, so only its echo appears.
  r = Route(Msg(TYPE_INFORMATION, "y", 0, LEVEL_PUBLIC, STREAM_LOG));
  EXPECT_EQ(r.out, "AppHandleMessage(LOG,1): y ");
}

// A message with scope 452 is dropped until that scope is switched on. Scopes are kept per stream:
// turning on 452 for the screen leaves the log as it was.
TEST_F(MessageToolTest, DebugScopesFilterPerStream) {
  C_MessageTool* t = DefaultTool();
  EXPECT_EQ(Route(Msg(TYPE_INFORMATION, "scoped", 452)).out, "");
  t->ActivateDebugScope(452, true, STREAM_SCREEN);
  EXPECT_TRUE(t->DebugScopeActive(452, STREAM_SCREEN));
  EXPECT_FALSE(t->DebugScopeActive(452, STREAM_LOG));
  EXPECT_EQ(Route(Msg(TYPE_INFORMATION, "scoped", 452)).out, "scoped ");
  t->ActivateDebugScope(SCOPE_NONE, false, STREAM_SCREEN);  // scope 0 off on the screen only
  EXPECT_EQ(Route(Msg(TYPE_INFORMATION, "plain")).out, "");
  EXPECT_TRUE(t->DebugScopeActive(0, STREAM_LOG));
  // MessageActive on STREAM_ALL answers whether any stream takes the message, so the log alone is
  // enough here.
  EXPECT_TRUE(t->MessageActive(Msg(TYPE_INFORMATION, "plain"), STREAM_ALL));  // the log would take it
  EXPECT_FALSE(t->MessageActive(Msg(TYPE_INFORMATION, "plain"), STREAM_SCREEN));
  t->ActivateDebugScope(-1, true, STREAM_SCREEN);  // reset: every stream back to {0}
  EXPECT_FALSE(t->DebugScopeActive(452, STREAM_SCREEN));
  EXPECT_TRUE(t->DebugScopeActive(0, STREAM_SCREEN));
}

// Asked about STREAM_ALL, the getters and tests answer 0 or false, since it is not a single
// stream. As a target of a setter it reaches every stream. The filter bits are information 1,
// error 2, warning 4, trace 8: the default 15 holds all four.
TEST_F(MessageToolTest, FiltersAndStreamNumbers) {
  C_MessageTool* t = DefaultTool();
  EXPECT_EQ(t->getMessageTypeFilter(STREAM_SCREEN), 15u);
  EXPECT_EQ(t->getMessageTypeFilter(STREAM_ALL), 0u);
  EXPECT_FALSE(t->MessageTypeActive(TYPE_INFORMATION, STREAM_ALL));
  EXPECT_FALSE(t->MessageTypeActive(TYPE_ALL, STREAM_SCREEN));
  EXPECT_FALSE(t->VerbosityLevelActive(LEVEL_PUBLIC, STREAM_ALL));
  EXPECT_FALSE(t->DebugScopeActive(0, STREAM_ALL));
  t->ActivateMessageType(TYPE_ALL, true, STREAM_LOG);
  EXPECT_EQ(t->getMessageTypeFilter(STREAM_LOG), 0xFFFFu);
  t->ActivateMessageType(TYPE_ALL, false, STREAM_ALL);
  EXPECT_EQ(t->getMessageTypeFilter(STREAM_SCREEN), 0u);
  EXPECT_EQ(Route(Msg(TYPE_WARNING, "gone")).err, "");
  // Warning 4 plus error 2 gives 6; removing error on the next line leaves 4.
  t->ActivateMessageType(static_cast<E_MessageType_enum>(TYPE_WARNING | TYPE_ERROR), true, STREAM_SCREEN);
  EXPECT_EQ(t->getMessageTypeFilter(STREAM_SCREEN), 6u);
  t->ActivateMessageType(TYPE_ERROR, false, STREAM_SCREEN);
  EXPECT_EQ(t->getMessageTypeFilter(STREAM_SCREEN), 4u);
  // A message typed "all types" passes no filter.
  t->setMessageTypeFilter(0xFFFF, STREAM_ALL);
  EXPECT_FALSE(t->MessageActive(Msg(TYPE_ALL, "x"), STREAM_ALL));
  // Out-of-range stream numbers change nothing and answer 0 / false.
  t->setVerbosityLevel(LEVEL_ECHO, static_cast<E_MessageStream_enum>(7));
  EXPECT_EQ(t->getVerbosityLevel(static_cast<E_MessageStream_enum>(7)), LEVEL_PUBLIC);
  EXPECT_FALSE(t->MessageActive(Msg(TYPE_INFORMATION, "x"), static_cast<E_MessageStream_enum>(-1)));
}

// The tool's own controller returns 0 for an empty text, TYPE_ALL, STREAM_ALL and the unknown type
// 32, and the captured streams show that it writes nothing for any of them. Only the unknown
// stream number 9 gives -1, with an "UNKNOWN STREAM" echo on stderr.
TEST_F(MessageToolTest, DefaultControllerEdgeCases) {
  C_MessageTool* t = DefaultTool();
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(t->AppHandleMessage("", TYPE_ERROR, STREAM_SCREEN, nullptr), 0);
  EXPECT_EQ(t->AppHandleMessage("x", TYPE_ALL, STREAM_SCREEN, nullptr), 0);
  EXPECT_EQ(t->AppHandleMessage("x", TYPE_ERROR, STREAM_ALL, nullptr), 0);
  EXPECT_EQ(t->AppHandleMessage("x", static_cast<E_MessageType_enum>(32), STREAM_SCREEN, nullptr), 0);
  EXPECT_EQ(t->AppHandleMessage("odd", TYPE_INFORMATION, static_cast<E_MessageStream_enum>(9), nullptr), -1);
  EXPECT_EQ(GetCapturedStderr(), "AppHandleMessage(UNKNOWN STREAM,1): odd ");
  EXPECT_EQ(GetCapturedStdout(), "");
  // Progress through the tool itself needs an open progress.
  EXPECT_EQ(t->AppSetProgress("p", 1, STREAM_SCREEN), -1);
  EXPECT_EQ(t->AppOpenProgress(), 0);
  EXPECT_EQ(t->AppCloseProgress(), 0);
}

// Before the log is set, the file already holds "previous run", so there is something for the
// first opening to remove. The screen goes to a DevNullCtrl, and the log gets the same prefixes as
// the screen. The error's listing numbers the message's origin 1 and the Log::Scope trace 0.
TEST_F(MessageToolTest, LogFileGetsPrefixesAndTheListing) {
  const std::string name = TempName("prefix");
  std::remove(name.c_str());
  C_MessageTool* t = DefaultTool();
  {
    std::ofstream old(name);
    old << "previous run\n";
  }
  EXPECT_EQ(t->setLogFilename(name, false), 0);
  EXPECT_EQ(t->getLogFilename(), name);
  C_DevNullCtrl quiet;  // keeps the terminal quiet; the log stream is the tool's own
  t->setMessageStreamCtrl(quiet, STREAM_SCREEN);
  struct Entry {
    E_MessageType_enum type;
    const char* text;
  } entries[] = {{TYPE_INFORMATION, "info"}, {TYPE_WARNING, "warn"}, {TYPE_TRACE, "trace"}};
  for (const Entry& e : entries) EXPECT_EQ(C_MessageTool::HandleMessage(Msg(e.type, e.text)), 0);
  {
    C_Trace scope("Log::Scope", "log.cpp", 4);
    EXPECT_EQ(C_MessageTool::HandleMessage(Msg(TYPE_ERROR, "err")), 0);
  }
  // The first opening truncated the old content; later ones appended.
  EXPECT_EQ(ReadFile(name),
            "info *** Warning: warn trace *** err "
            "1 Here::Fn(), src/here line 77\n0 Log::Scope(), src/log line 4\n ");
  // An empty name leaves the tool without a log file, so the file can be removed and later tests
  // run without a log.
  t->setLogFilename("", true);
  std::remove(name.c_str());
}

// The log file is opened only when a message arrives, not when its name is set. The failure is
// thrown as code 29, with errno ENOENT and reason code 31, after a warning on stderr. The name is
// cleared, so the next message succeeds without a log.
TEST_F(MessageToolTest, UnopenableLogThrowsAndGoesOnWithoutLog) {
  C_MessageTool* t = DefaultTool();
  // The process id makes it unlikely that a directory of this name exists.
  const std::string bad = "no_such_dir_" + std::to_string(getpid()) + "/x.log";
  t->setLogFilename(bad, true);
  CaptureStdout();
  CaptureStderr();
  try {
    C_MessageTool::HandleMessage(Msg(TYPE_INFORMATION, "to log"));
    // Reaching this line means HandleMessage returned instead of throwing.
    ADD_FAILURE() << "no exception";
  } catch (const C_KveloException& e) {
    EXPECT_EQ(e.getExceptionCode(), 29);
    EXPECT_EQ(e.getErrno(), ENOENT);
    EXPECT_EQ(e.getReasonCode(), 31);
  }
  EXPECT_EQ(GetCapturedStderr(), "*** Warning: Cannot open file " + bad + " for write. ");
  EXPECT_EQ(GetCapturedStdout(), "to log ");  // the screen took it before the log failed
  EXPECT_EQ(t->getLogFilename(), "");
  EXPECT_EQ(Route(Msg(TYPE_INFORMATION, "next")).result, 0);
}

TEST_F(MessageToolTest, RegistryAndLastUsedTool) {
  static int run = 0;  // tools live until unload: each repetition needs a new name
  const std::string name = "Registry probe " + std::to_string(run++);
  EXPECT_FALSE(C_MessageTool::HasInstance(name));
  // The second query must still be false, which shows the first one did not create the tool.
  EXPECT_FALSE(C_MessageTool::HasInstance(name));
  C_MessageTool* t = C_MessageTool::Instance(name);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(C_MessageTool::HasInstance(name));
  EXPECT_EQ(C_MessageTool::Instance(name), t);
  EXPECT_EQ(t->getKey(), name);
  EXPECT_FALSE(t->isInitialized());
  // Instance made the tool, but it is not initialized, so it cannot be the last-used tool.
  EXPECT_NE(C_MessageTool::LastInstance(), t);  // not initialized: never the last-used tool
  C_DevNullCtrl devnull;
  t->setMessageStreamCtrl(devnull, STREAM_SCREEN);
  CaptureStderr();
  EXPECT_EQ(t->Initialize(), -1);  // the log streams are not swallowed: a message file is needed
  // The first 56 characters are exactly the first sentence of the error, the only part the test
  // compares.
  EXPECT_EQ(GetCapturedStderr().substr(0, 56), "*** Programming error: resources file is not specified. ");
  EXPECT_FALSE(t->isInitialized());
  t->setMessageStreamCtrl(devnull, STREAM_ALL);
  EXPECT_EQ(t->Initialize(), 0);
  // Initializing the tool does not make it last-used; the next Instance call, which finds it
  // initialized, does.
  EXPECT_NE(C_MessageTool::LastInstance(), t);  // set when Instance finds it, not before
  EXPECT_EQ(C_MessageTool::Instance(name), t);
  EXPECT_EQ(C_MessageTool::LastInstance(), t);
  t->ResetMessageStreamCtrl(STREAM_ALL);
}

// Only the Arg and InfArg forms apply their format: "c%d" and "inf %d" pass through unchanged. An
// empty or null format gives the "invalid message" text. The int overloads look up codes, so
// without a database they return -1 with the "not initialized" text.
TEST_F(MessageToolTest, ConvenienceFamilies) {
  kvtest::MsgCapture cap;
  // Progress lies outside the default filter 15; without this line the eleventh message, of
  // TYPE_PROGRESS, would be lost.
  cap.SetTypeFilter(0xFFFF);
  EXPECT_EQ(C_MessageTool::HandleMessage(std::string("s1"), TYPE_INFORMATION, LEVEL_PUBLIC, SCOPE_NONE), 0);
  EXPECT_EQ(C_MessageTool::HandleMessage("c%d", TYPE_WARNING, LEVEL_PUBLIC, 0), 0);
  EXPECT_EQ(C_MessageTool::HandleMessageArg("v=%d", TYPE_INFORMATION, LEVEL_PUBLIC, 0, 5), 0);
  EXPECT_EQ(C_MessageTool::HandleMessageArg(std::string("w=%s"), TYPE_INFORMATION, LEVEL_PUBLIC, SCOPE_NONE, "z"), 0);
  EXPECT_EQ(C_MessageTool::HandleMessageArg("", TYPE_INFORMATION, LEVEL_PUBLIC, 0), 0);
  EXPECT_EQ(C_MessageTool::HandleMessageArg(static_cast<const char*>(nullptr), TYPE_INFORMATION, LEVEL_PUBLIC, 0), 0);
  EXPECT_EQ(C_MessageTool::HandleMessageInf("inf %d"), 0);
  EXPECT_EQ(C_MessageTool::HandleMessageInfArg("n=%d", 9), 0);
  EXPECT_EQ(C_MessageTool::HandleMessageInf(12), -1);
  EXPECT_EQ(C_MessageTool::HandleMessageInfArg(13, 1), -1);
  EXPECT_EQ(C_MessageTool::HandleMessage(14, TYPE_PROGRESS, LEVEL_PUBLIC), -1);
  std::vector<std::string> want = {"s1",
                                   "c%d",
                                   "v=5",
                                   "w=z",
                                   "*** MessageTool: invalid message, empty string in argument!",
                                   "*** MessageTool: invalid message, empty string in argument!",
                                   "inf %d",
                                   "n=9",
                                   "MessageTool is not initialized! Cannot get message ID=12.",
                                   "MessageTool is not initialized! Cannot get message ID=13.",
                                   "MessageTool is not initialized! Cannot get message ID=14."};
  ASSERT_EQ(cap.Count(), static_cast<int>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(cap.Messages()[i].text, want[i]);
  EXPECT_EQ(cap.Messages()[1].type, TYPE_WARNING);
  EXPECT_EQ(cap.Messages()[10].type, TYPE_PROGRESS);
  // The keyed rows create their tool.
  CaptureStdout();
  // The keyed tool has no capture, so its text reaches stdout with the trailing blank, and -1
  // because code 3 has no text.
  EXPECT_EQ(C_MessageTool::HandleMessageInf(std::string("Keyed family tool"), 3), -1);
  EXPECT_EQ(GetCapturedStdout(), "MessageTool is not initialized! Cannot get message ID=3. ");
  EXPECT_TRUE(C_MessageTool::HasInstance("Keyed family tool"));
  // HandleMessageInfArg (fmt) formats into 1,024 bytes.
  cap.Clear();
  // 3,000 characters go into a 1,024-byte buffer, which keeps 1,023 characters and the terminator.
  std::string big(3000, 'b');
  C_MessageTool::HandleMessageInfArg("%s", big.c_str());
  EXPECT_EQ(cap.Messages()[0].text.size(), 1023u);
}

// The capture admits LEVEL_INTERNAL and, through OnlyScope, only scope 502. So of three reports
// only the first arrives: the second has scope 0, and the third's LEVEL_4 is above the admitted
// level.
TEST_F(MessageToolTest, HostControllerReceivesWhatTheStreamAccepts) {
  kvtest::MsgCapture cap;
  cap.SetLevel(LEVEL_INTERNAL);
  cap.OnlyScope(502);
  C_MessageTool::HandleMessageArg("fit %d", TYPE_INFORMATION, LEVEL_INTERNAL, 502, 1);
  C_MessageTool::HandleMessageArg("other scope", TYPE_INFORMATION, LEVEL_INTERNAL, 0);
  C_MessageTool::HandleMessageArg("too verbose", TYPE_INFORMATION, LEVEL_4, 502);
  ASSERT_EQ(cap.Count(), 1);
  EXPECT_EQ(cap.Messages()[0].text, "fit 1");
  EXPECT_EQ(cap.Messages()[0].scope, 502);
  EXPECT_EQ(cap.Messages()[0].stream, 0);
}

TEST_F(MessageToolTest, DeepStackListingIsCutToItsBuffer) {
  // The scopes are popped back to front at the end, so each trace is destroyed innermost first;
  // the order in which a vector destroys its own elements is not promised.
  std::vector<std::unique_ptr<C_Trace>> scopes;
  const std::string name(60, 'd');
  for (int i = 0; i < 100; ++i) scopes.emplace_back(new C_Trace(name.c_str(), "deep_file.cpp", i));
  // The 64 spare bytes, filled with '#', show any write past CALLSTACK_BUFFER_SIZE.
  std::vector<char> out(C_MessageTool::CALLSTACK_BUFFER_SIZE + 64, '#');
  C_KveloMessage m = Msg(TYPE_ERROR, "x");
  EXPECT_EQ(DefaultTool()->BuildCallStackString(m, out.data()), 0);
  EXPECT_EQ(std::strlen(out.data()), static_cast<std::size_t>(C_MessageTool::CALLSTACK_BUFFER_SIZE - 1));
  EXPECT_EQ(out[C_MessageTool::CALLSTACK_BUFFER_SIZE], '#');  // nothing written past the buffer
  // 32 is the length of the expected text. The message's origin is numbered 100 because it sits
  // above the 100 traces, numbered 0 to 99.
  EXPECT_EQ(std::string(out.data()).substr(0, 32), "100 Here::Fn(), src/here line 77");
  while (!scopes.empty()) scopes.pop_back();
}

// SafeDisplay writes "Error: " before the formatted text and a newline after it, on stderr. The
// 2,000-character text is cut to its first 1,023 characters.
TEST_F(MessageToolTest, SafeDisplayWritesOneLineOnStandardError) {
  CaptureStderr();
  C_MessageTool::SafeDisplay("%s\n*** Cannot handle callstack.", "MessageTool is not initialized!");
  std::string big(2000, 's');
  C_MessageTool::SafeDisplay("%s", big.c_str());
  EXPECT_EQ(GetCapturedStderr(), "Error: MessageTool is not initialized!\n*** Cannot handle callstack.\n"
                                 "Error: " + big.substr(0, 1023) + "\n");
}

// Scope 306 is switched on before the capture, so the test can check that the capture leaves a
// scope it never touched alone. Once the capture is gone, the screen's level, filter 15 and scope
// set are as they were, and plain messages reach stdout again.
TEST_F(MessageToolTest, CaptureGivesTheStreamBackAsItFoundIt) {
  C_MessageTool* t = DefaultTool();
  t->ActivateDebugScope(306, true, STREAM_SCREEN);
  {
    kvtest::MsgCapture cap;
    cap.SetLevel(LEVEL_INTERNAL);
    cap.SetTypeFilter(0xFFFF);
    // OnlyScope(452) comes after AddScope(502) and also switches off the 502 the capture itself
    // added, together with scope 0.
    cap.AddScope(502);
    cap.OnlyScope(452);
    EXPECT_FALSE(t->DebugScopeActive(0, STREAM_SCREEN));
    EXPECT_FALSE(t->DebugScopeActive(502, STREAM_SCREEN));
    EXPECT_TRUE(t->DebugScopeActive(452, STREAM_SCREEN));
    EXPECT_TRUE(t->DebugScopeActive(306, STREAM_SCREEN));  // unknown to the capture: left alone
  }
  EXPECT_EQ(t->getVerbosityLevel(STREAM_SCREEN), LEVEL_PUBLIC);
  EXPECT_EQ(t->getMessageTypeFilter(STREAM_SCREEN), 15u);
  EXPECT_TRUE(t->DebugScopeActive(0, STREAM_SCREEN));
  EXPECT_TRUE(t->DebugScopeActive(306, STREAM_SCREEN));
  EXPECT_FALSE(t->DebugScopeActive(452, STREAM_SCREEN));
  EXPECT_FALSE(t->DebugScopeActive(502, STREAM_SCREEN));
  EXPECT_EQ(Route(Msg(TYPE_INFORMATION, "back")).out, "back ");  // the tool writes again
}

namespace {
// Every controller may be deleted through the base class: its destructor is virtual, so that
// neither the library's C_DevNullCtrl nor a host's own controller draws -Wnon-virtual-dtor.
static_assert(std::has_virtual_destructor<C_MessageStreamCtrl>::value, "C_MessageStreamCtrl's destructor is not virtual");
// Also checks that a C_MessageTool can be destroyed.
static_assert(std::has_virtual_destructor<C_DevNullCtrl>::value && std::is_destructible<C_MessageTool>::value,
              "a derived controller cannot be destroyed");

// A host controller of the log stream that reports a message of its own while it writes.
class ReportingLogCtrl : public C_MessageStreamCtrl {
 public:
  // The key names the tool that receives the nested report.
  explicit ReportingLogCtrl(const std::string& key) : m_key(key) {}
  int AppHandleMessage(const std::string& text, E_MessageType_enum, E_MessageStream_enum stream,
                       FILE* log) override {
    // Only a log-stream call with an open file writes anything; every other call is accepted and
    // does nothing.
    if (stream != STREAM_LOG || log == nullptr) return 0;
    // The flag keeps the nested report from starting another nested report while the first one is
    // in progress.
    if (!m_inside && text == "outer") {
      m_inside = true;
      C_MessageTool::HandleMessage(m_key, std::string("inner"), TYPE_INFORMATION, LEVEL_PUBLIC, SCOPE_NONE);
      m_inside = false;
    }
    // The file handed to this call must still be open after the nested report.
    return std::fprintf(log, "[%s]", text.c_str()) < 0 ? -1 : 0;
  }
  int AppOpenProgress() override { return 0; }
  int AppSetProgress(const std::string&, int, E_MessageStream_enum) override { return 0; }
  int AppCloseProgress() override { return 0; }

 private:
  std::string m_key;
  bool m_inside = false;
};
}  // namespace

// The nested "inner" report is written while the outer call is still inside the controller, so it
// lands before "[outer]". The file handed to the outer call must still be open for its own write
// and for "after".
TEST_F(MessageToolTest, AControllerThatReportsWhileWritingTheLogKeepsItOpen) {
  const std::string key = "Nested log tool";
  const std::string name = TempName("nested");
  std::remove(name.c_str());
  C_MessageTool* t = C_MessageTool::Instance(key);
  ReportingLogCtrl ctrl(key);
  C_DevNullCtrl quiet;
  t->setMessageStreamCtrl(quiet, STREAM_SCREEN);
  t->setMessageStreamCtrl(ctrl, STREAM_LOG);
  t->setLogFilename(name, false);
  EXPECT_EQ(C_MessageTool::HandleMessage(key, std::string("outer"), TYPE_INFORMATION, LEVEL_PUBLIC, SCOPE_NONE), 0);
  EXPECT_EQ(C_MessageTool::HandleMessage(key, std::string("after"), TYPE_INFORMATION, LEVEL_PUBLIC, SCOPE_NONE), 0);
  // The log is given up before the file is read back, so the read sees everything written to it.
  t->setLogFilename("", true);
  t->ResetMessageStreamCtrl(STREAM_ALL);
  // The nested report shares the open log: it lands first, then the outer text, in one file.
  EXPECT_EQ(ReadFile(name), "[inner][outer][after]");
  std::remove(name.c_str());
}

// A Counted deleted through a base-class pointer raises the counter exactly once, which proves the
// derived destructor ran.
TEST(MessageStreamCtrl, AHostControllerIsDeletedThroughTheBaseClass) {
  // The derived destructor runs when the controller goes through a base-class pointer.
  struct Counted : C_DevNullCtrl {
    explicit Counted(int* gone) : m_gone(gone) {}
    ~Counted() override { ++*m_gone; }
    int* m_gone;
  };
  int gone = 0;
  C_MessageStreamCtrl* ctrl = new Counted(&gone);
  delete ctrl;
  EXPECT_EQ(gone, 1);
}
