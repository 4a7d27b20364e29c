// fuzz_cmd_rt_ooc.cpp: out-of-core units made, resized, freed and adopted, decoded from bytes
// and run through the same runner, world changes and checks as their property harness
// (rt_ooc_cmds.h), in a private folder tree removed after each input. A failed promise prints
// what failed and aborts, which libFuzzer keeps as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"
#include "rt_ooc_cmds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  const long twinK = src.Int(0, 12);
  kvtest::rtooc::RunSequence(src, 10, twinK);
  return 0;
}
