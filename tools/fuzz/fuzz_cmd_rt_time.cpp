// fuzz_cmd_rt_time.cpp: the profiling manager's commands and the changes of the world around its profile files, decoded from bytes and run through the same runner and checks
// as the property harness (rt_time_cmds.h). Files go to a private folder, removed at the end; a failed
// promise prints what failed and aborts, which libFuzzer keeps as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"
#include "rt_time_cmds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  // A few commands per input, each checked whole before the next is decoded.
  for (int c = 0; c < 3 && src.More(); ++c) {
    if (src.Flip())
      rttime::CheckTime(rttime::DrawTime(src), src.Int(0, 24));
    else
      rttime::CheckEnv(rttime::DrawEnv(src));
  }
  return 0;
}
