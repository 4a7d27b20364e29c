// fuzz_cmd_cont_mat.cpp: the general and packed symmetric matrices (real and complex) as
// commands decoded from bytes, run through the same runner and the same checks as their
// property harness (cont_mat_cmds.h): every aliasing pattern against the unaliased call, the
// long-double model, every allocation failing in turn, nothing left behind. A failed promise
// prints what failed and aborts, which libFuzzer keeps as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"

#include "cont_mat_cmds.h"

namespace {

template <class T>
void One(kvtest::BytesSource& src) {
  const contmat::Draw<T> d = contmat::DrawCont<T>(src);
  const size_t faultPattern = src.Index(contmat::PatternsOf(d.op).size());
  const long twinK = src.Int(0, 8);
  contmat::CheckDraw(d, faultPattern, twinK, [](bool ok, const std::string& what) { KV_RUNNER_CHECK(ok, what); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  // A handful of commands per input: each is checked whole before the next is decoded.
  for (int c = 0; c < 4 && src.More(); ++c) {
    if (src.Flip())
      One<std::complex<double>>(src);
    else
      One<double>(src);
  }
  return 0;
}
