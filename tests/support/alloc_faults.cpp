// alloc_faults.cpp: the shared allocation count of alloc_faults.h, the library heap's hook,
// and, where no sanitizer owns the C allocator, malloc/calloc/realloc of this program, which
// take the place of the C library's for the whole process (libkvelo.so and glibc included).
#include "alloc_faults.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "runtime/heap_limit.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVELO_TEST_NO_MALLOC_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KVELO_TEST_NO_MALLOC_HOOK 1
#endif
#endif

namespace {

std::atomic<unsigned> g_layers{0};  // armed layers; 0: disarmed
std::atomic<long> g_target{-1};
std::atomic<bool> g_persistent{false};
std::atomic<long> g_seen{0};
std::atomic<bool> g_fired{false};

// An allocation made by a layer above malloc (operator new, the library heap) reaches malloc
// next: it is counted once, where it was asked. Trivial type: no destructor to register.
thread_local int t_above = 0;

bool HeapHook() { return kvtest::faults::Tick(kvtest::faults::kLibHeap); }

}  // namespace

// The hook's setter lives in the static library only (libkvelo.so keeps it hidden): a program
// linking the shared library fails operator new and malloc alone.
namespace kvrt {
void SetHeapFaultHook(HeapFaultHook hook) __attribute__((weak));
}

namespace kvtest {
namespace faults {

unsigned Available() {
  unsigned layers = kNew;
  if (&kvrt::SetHeapFaultHook != nullptr) layers |= kLibHeap;
#ifndef KVELO_TEST_NO_MALLOC_HOOK
  layers |= kMalloc;
#endif
  return layers;
}

void InstallLibHeapHook() {
  if (&kvrt::SetHeapFaultHook != nullptr) kvrt::SetHeapFaultHook(&HeapHook);
}

void Arm(long k, Mode mode, unsigned layers) {
  InstallLibHeapHook();
  g_seen.store(0);
  g_fired.store(false);
  g_target.store(k);
  g_persistent.store(mode == Mode::Persistent);
  g_layers.store(layers & Available());
}

void Disarm() { g_layers.store(0); }

bool Fired() { return g_fired.load(); }
bool Armed() { return g_layers.load() != 0; }

long Seen() { return g_seen.load(); }

bool Tick(Layer layer) {
  const unsigned armed = g_layers.load(std::memory_order_relaxed);
  if ((armed & layer) == 0) return false;
  // With malloc armed, the library heap's block is counted when it reaches malloc.
  if (layer == kLibHeap && (armed & kMalloc) != 0) return false;
  if (layer == kMalloc && t_above > 0) return false;
  const long i = g_seen.fetch_add(1, std::memory_order_relaxed);
  const long k = g_target.load(std::memory_order_relaxed);
  const bool refuse = i == k || (i > k && g_persistent.load(std::memory_order_relaxed));
  if (refuse) g_fired.store(true, std::memory_order_relaxed);
  return refuse;
}

// Marks the span in which a layer above malloc calls it, so that malloc does not count again.
AboveMalloc::AboveMalloc() { ++t_above; }
AboveMalloc::~AboveMalloc() { --t_above; }

}  // namespace faults
}  // namespace kvtest

#ifndef KVELO_TEST_NO_MALLOC_HOOK
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t n) {
  if (kvtest::faults::Tick(kvtest::faults::kMalloc)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(n);
}

void* calloc(std::size_t n, std::size_t size) {
  if (kvtest::faults::Tick(kvtest::faults::kMalloc)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t n) {
  // realloc(p, 0) frees: nothing to refuse.
  if (n != 0 && kvtest::faults::Tick(kvtest::faults::kMalloc)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(p, n);
}
}  // extern "C"
#endif
