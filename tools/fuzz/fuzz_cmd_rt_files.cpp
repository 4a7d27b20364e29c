// fuzz_cmd_rt_files.cpp: keyword rewrites, binary writes and list files decoded from bytes and
// run through the same runner, conditions of the world and checks as their property harnesses
// (rt_files_cmds.h), in a private folder tree that is removed after each input. A failed
// promise prints what failed and aborts, which libFuzzer keeps as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"
#include "rt_files_cmds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace rf = kvtest::rtfiles;
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  const long twinK = src.Int(0, 12);
  rf::RunSequence(src, 12, twinK,
                  {rf::kOpKeyword, rf::kOpBinary, rf::kOpList, rf::kOpWorld, rf::kOpOutside, rf::kOpNewList});
  return 0;
}
