// Block names given as printf formats while operator new refuses every block: the formatted
// name cannot be had, so beginning, ending or looking up the block raises the library's want
// of memory (1001), never std::bad_alloc, and the manager's blocks stay as they were.
#include "C_TimeManager.h"
#include "C_KveloException.h"
#include "failing_new.h"
#include "thrown_code.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Longer than any string kept without an allocation of its own.
const char* const kLongPart = "a block name well beyond the short-string buffer";

}  // namespace

TEST(TimeManagerNames, FormattedNamesShortOfMemoryRaise1001AndChangeNothing) {
  C_TimeManager tm;
  tm.BeginBlock("open %s", kLongPart);  // one open run, so that ending it is not a no-op
  ASSERT_NE(tm.TimerByName("open %s", kLongPart), nullptr);
  const std::size_t names = tm.GetTabNames().size();

  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"begin", [&] { tm.BeginBlock("new %s", kLongPart); }},
      {"end", [&] { tm.EndBlock("open %s", kLongPart); }},
      {"lookup", [&] { tm.TimerByName("open %s", kLongPart); }},
  };
  for (const Case& c : cases) {
    kvtest::FailNewAfter(0);
    const int code = kvtest::ThrownCode(c.call);
    kvtest::Heal();
    EXPECT_EQ(1001, code) << c.what;
    EXPECT_EQ(names, tm.GetTabNames().size()) << c.what;
    EXPECT_EQ(tm.TimerByName("new %s", kLongPart), nullptr) << c.what;
  }
  // The run opened first is still open: ending it now gives its timer, once.
  C_Timer* t = tm.EndBlock("open %s", kLongPart);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(1, t->NbCalls());
  EXPECT_EQ(tm.EndBlock("open %s", kLongPart), nullptr);
}
