// fuzz_cmd_cm_mat.cpp: the C matrix library's dense matrix operations, real and complex, its
// permutations, records' resizes, copies and moves, and the generic wrappers, as command
// sequences decoded from bytes, run through the same runner and the same checks as
// their property harness (cm_mat_cmds.h): every aliasing pattern against the unaliased call,
// every allocation failing in turn, nothing left behind. A failed promise prints what failed
// and aborts, which libFuzzer keeps as a crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "cmd_fuzz.h"

#include "cm_mat_cmds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  // A handful of commands per input: each is checked whole before the next is decoded.
  for (int c = 0; c < 4 && src.More(); ++c) {
    const cmmat::Draw d = cmmat::DrawFrom(src);
    const size_t faultPattern = src.Index(cmmat::PatternsOf(cmmat::Ops()[d.op]).size());
    const long twinK = static_cast<long>(src.Index(8));
    cmmat::CheckDraw(d, faultPattern, twinK);
  }
  return 0;
}
