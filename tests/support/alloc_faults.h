// alloc_faults.h: one count of allocations across every layer a test can fail (the replaced
// operator new, the library's C heap, and the C library's malloc/calloc/realloc where the
// test program can interpose them), so that "allocation k fails" means the k-th allocation of
// an operation whatever layer it comes from, once (transient) or from k on (persistent).
#ifndef KVELO_TEST_ALLOC_FAULTS_H
#define KVELO_TEST_ALLOC_FAULTS_H

namespace kvtest {
namespace faults {

enum class Mode { Transient, Persistent };

// The layers: bits of a mask.
enum Layer : unsigned { kNew = 1u, kLibHeap = 2u, kMalloc = 4u, kAll = 7u };

// The layers this program can fail: operator new and the library heap always; the C library's
// allocator only where no sanitizer owns malloc (the Release build of the tests).
unsigned Available();

// From now on the allocation of index k (0-based, counted over the layers of `layers` in the
// order they happen, in every thread) is refused; in Persistent mode every later one too.
void Arm(long k, Mode mode, unsigned layers = kAll);
// Every allocation succeeds again; the count stops.
void Disarm();
// Whether an allocation was refused since the last Arm.
bool Fired();
// Whether allocations are being failed now (between Arm and Disarm): a harness's own
// bookkeeping inside a command's run waits until they are not.
bool Armed();
// How many allocations were counted since the last Arm.
long Seen();

// Called by each layer's hook for one allocation: true when it is to be refused.
bool Tick(Layer layer);

// Installs the library heap's hook (idempotent); called by Arm.
void InstallLibHeapHook();

// Held by a layer above malloc (the replaced operator new) around its own call of malloc, so
// that the allocation counts once, at the layer that was asked.
struct AboveMalloc {
  AboveMalloc();
  ~AboveMalloc();
  AboveMalloc(const AboveMalloc&) = delete;
  AboveMalloc& operator=(const AboveMalloc&) = delete;
};

}  // namespace faults
}  // namespace kvtest

#endif
