// Reports made while operator new refuses every block: a message whose key names a tool not
// made yet (the tool cannot be made, so the report is refused with -1 and no tool is left
// registered), and a progress bar opened with a text (its message cannot be made: -1).
// Neither lets std::bad_alloc out.
#include "C_KveloMessage.h"
#include "C_MessageTool.h"
#include "failing_new.h"
#include "msgcapture.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

using namespace Kvelo;
using namespace Kvelo::MessageToolEnums;

TEST(MessageToolShortOfMemory, AMessageForAToolThatCannotBeMadeIsRefused) {
  const std::string key = "a tool first named while memory runs out";
  ASSERT_FALSE(C_MessageTool::HasInstance(key));
  C_KveloMessage m("F", "f.cpp", 1, TYPE_INFORMATION, LEVEL_PUBLIC, SCOPE_NONE, STREAM_ALL);
  m.setKey(key);
  int r = 0;
  bool badAlloc = false;
  kvtest::FailNewAfter(0);
  try {
    r = C_MessageTool::HandleMessage(m);
  } catch (const std::bad_alloc&) {
    badAlloc = true;
  }
  kvtest::Heal();
  EXPECT_FALSE(badAlloc);
  EXPECT_EQ(-1, r);
  EXPECT_FALSE(C_MessageTool::HasInstance(key));
}

TEST(MessageToolShortOfMemory, AProgressBarWhoseTextCannotBeHadIsRefused) {
  const std::string text(200, 'p');  // longer than any string kept without a block of its own
  int r = 0;
  bool badAlloc = false;
  kvtest::FailNewAfter(0);
  try {
    r = C_MessageTool::OpenProgress(10, text);
  } catch (const std::bad_alloc&) {
    badAlloc = true;
  }
  kvtest::Heal();
  EXPECT_FALSE(badAlloc);
  EXPECT_EQ(-1, r);
}
