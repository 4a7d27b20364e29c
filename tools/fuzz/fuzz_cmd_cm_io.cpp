// fuzz_cmd_cm_io.cpp: the C matrix library's writers and readers of records as commands decoded
// from bytes, run through the same runner and the same checks as their property harness
// (cm_io_cmds.h): every allocation failing in turn, reads into nothing, a record and a view,
// damaged forms refused with nothing changed, nothing left open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"
#include "cm_io_cmds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  // A handful of commands per input: each is checked whole before the next is decoded.
  for (int c = 0; c < 4 && src.More(); ++c) cmio::CheckOne(src);
  return 0;
}
