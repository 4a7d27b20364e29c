// mmap_fd.h: the descriptor form of kvelo_mmap, for the library's own data files (out-of-core
// units, work spaces). A name looked up again later can name another file (the working
// directory changed, the file was replaced); a descriptor that the caller holds cannot.
// Defined with kvelo_mmap (src/runtime/kvelo_mmap.cpp); not exported.
#ifndef KVELO_PLAT_MMAP_FD_H
#define KVELO_PLAT_MMAP_FD_H

#include "kvelo_mmap.h"

namespace kvrt {

// As kvelo_mmap, the region being taken from the file open on fd (for reading and writing
// when access is 2) rather than from a name; fd stays open and the caller's. Returns the
// handle with *status 0, or null with *status -1 (nothing left mapped; a handle that is still
// mapped is refused and left as it was).
MMAP_HANDLE* MapDescriptor(MMAP_HANDLE* handle, int fd, int access, unsigned long long offset,
                           unsigned long long length, const char* tag, const char* callerFile, int callerLine,
                           int* status);

}  // namespace kvrt
#endif
