// A thread's first use of the library while the C heap refuses every block: the first library
// exception, scope trace or wide environment lookup of a fresh thread must give the library's
// want-of-memory result (1001, an untraced scope, null), not end the process. The program
// replaces malloc/calloc/realloc to refuse them on request in the calling thread only; each
// case runs in a fresh thread of a forked child, so that an abort shows as a failed case.
#include "C_CallStack.h"
#include "C_KveloException.h"
#include "kvelosys.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define KVT_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVT_SANITIZER_HEAP 1
#endif
#endif

namespace {
thread_local bool t_refuseHeap = false;  // trivially destructible: read from inside malloc
}

#if !defined(KVT_SANITIZER_HEAP)
// The sanitizers own the allocator; without them the C library's own blocks are refused here,
// including the ones it takes behind the C++ runtime (thread-exit registrations).
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  if (t_refuseHeap) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  if (t_refuseHeap) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  if (t_refuseHeap) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace {

// Runs body in a fresh thread of a forked child and gives its exit status: 0 when body held,
// 1 when it did not, 2 when it let an exception out; a signal (abort) gives 128 + signal.
int InFreshThreadOfChild(bool (*body)()) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int code = 2;
    std::thread t([&code, body] {
      try {
        code = body() ? 0 : 1;
      } catch (...) {
        t_refuseHeap = false;
        code = 2;
      }
    });
    t.join();
    _exit(code);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first library exception of the thread: a call stack that cannot reserve its room.
bool FirstExceptionGives1001() {
  int code = 0;
  t_refuseHeap = true;
  try {
    Kvelo::C_CallStack stack;
  } catch (const C_KveloException& e) {
    code = e.getExceptionCode();
  }
  t_refuseHeap = false;
  // Once memory is back the thread's stack works as any other.
  int depth = -1;
  {
    Kvelo::C_Trace scope("FirstExceptionGives1001", __FILE__, __LINE__);
    depth = Kvelo::GlobalCallstackCollection().GetCurrentCallStack().NbEntries();
  }
  return code == 1001 && depth == 1;
}

// The first scope of the thread goes untraced, and the operation goes on.
bool FirstScopeGoesUntraced() {
  t_refuseHeap = true;
  { Kvelo::C_Trace scope("FirstScopeGoesUntraced", __FILE__, __LINE__); }
  t_refuseHeap = false;
  Kvelo::C_Trace scope("FirstScopeGoesUntraced", __FILE__, __LINE__);
  const Kvelo::C_Entry* top = Kvelo::GlobalCallstackCollection().GetCurrentCallStack().Top();
  return top != nullptr && std::strcmp(top->function, "FirstScopeGoesUntraced") == 0;
}

// The thread's first wide environment lookup: null without memory, the value with it.
bool FirstWideLookupGivesNull() {
  t_refuseHeap = true;
  const wchar_t* starved = kvelo_wgetenv(L"KVT_NOMEM_VALUE");
  t_refuseHeap = false;
  const wchar_t* fed = kvelo_wgetenv(L"KVT_NOMEM_VALUE");
  return starved == nullptr && fed != nullptr && std::wstring(fed) == L"x";
}

}  // namespace

TEST(ThreadFirstUseWithoutMemory, GivesTheLibrarysResultNotAnAbort) {
#if defined(KVT_SANITIZER_HEAP)
  GTEST_SKIP() << "the sanitizer's allocator cannot be replaced; the release build runs this";
#else
  ASSERT_EQ(setenv("KVT_NOMEM_VALUE", "x", 1), 0);
  struct Case {
    const char* name;
    bool (*body)();
  } cases[] = {
      {"first exception", FirstExceptionGives1001},
      {"first scope", FirstScopeGoesUntraced},
      {"first wide lookup", FirstWideLookupGivesNull},
  };
  for (const Case& c : cases) EXPECT_EQ(InFreshThreadOfChild(c.body), 0) << c.name;
#endif
}

// The same bodies with memory available all along, as a check of the harness itself.
TEST(ThreadFirstUseWithoutMemory, HarnessSeesAFailureAndAnAbort) {
  EXPECT_EQ(InFreshThreadOfChild([] { return true; }), 0);
  EXPECT_EQ(InFreshThreadOfChild([] { return false; }), 1);
  EXPECT_EQ(InFreshThreadOfChild([]() -> bool { std::abort(); }), 128 + SIGABRT);
}
