// fuzz_cmd_cm_sparse.cpp: command sequences over the sparse real vectors decoded from bytes,
// run through the same runner and the same checks as their property harness
// (cm_sparse_cmds.h): every call as drawn, with every allocation failing in turn, outputs
// aliased to inputs, against a map of index to value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"
#include "cm_sparse_cmds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  cmsparse::RunSequence(src, 8);
  return 0;
}
