// fuzz_cmd_kriging.cpp: Kriging models and their commands decoded from bytes, run through the
// same runner and checks as their property harness (kriging_runner_cmds.h): as drawn, with
// every allocation failing in turn, and later commands against an unfailed twin. A failed
// promise prints what failed and aborts, which libFuzzer keeps as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"
#include "kriging_runner_cmds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  const bool complexModel = src.Flip();
  const long twinK = src.Int(0, 23);
  if (complexModel)
    krunner::CheckKriging(krunner::DrawKriging<std::complex<double>>(src), twinK);
  else
    krunner::CheckKriging(krunner::DrawKriging<double>(src), twinK);
  return 0;
}
