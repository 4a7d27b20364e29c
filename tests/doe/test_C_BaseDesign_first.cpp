// test_C_BaseDesign_first.cpp: the first design operation of a process, run short of memory,
// reports its failure (-1) like any later one: nothing it needs the first time (the lock
// that designs take turns on, the thread's call stack) may let a std::bad_alloc out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>

#include "C_BaseDesign.h"
#include "C_KveloException.h"
#include "failing_new.h"

namespace {

// In a child process of its own, so that the operation really is the process's first: 0 when
// every allocation count from 0 to 11 gives -1 or 0, 1 for a std::bad_alloc, 2 otherwise.
int FirstOperationOfAProcess() {
  const pid_t pid = fork();
  if (pid == 0) {
    Kvelo::C_BaseDesign* d = new Kvelo::C_BaseDesign();
    for (int k = 0; k < 12; ++k) {
      int r = -9;
      try {
        kvtest::NoMemory nm(k);
        r = d->AllocateDesignMatrix(3);
      } catch (const std::bad_alloc&) {
        _exit(1);
      } catch (...) {
        _exit(2);
      }
      if (r != 0 && r != -1) _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(BaseDesignFirstUse, TheFirstOperationShortOfMemoryReportsMinusOne) {
  EXPECT_EQ(FirstOperationOfAProcess(), 0);
}

}  // namespace
