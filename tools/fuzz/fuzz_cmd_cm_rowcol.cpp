// fuzz_cmd_cm_rowcol.cpp: rows, columns, swaps and views of real and complex matrices as
// commands decoded from bytes, run through the same runner and the same checks as their
// property harness (cm_rowcol_cmds.h): against a table, every allocation failing in turn,
// outputs of every length and views.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"
#include "cm_rowcol_cmds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  for (int c = 0; c < 4 && src.More(); ++c) cmrowcol::CheckOne(src);
  return 0;
}
