// fuzz_cmd_cm_vec.cpp: the C matrix library's vector operations (real, complex, integer and
// long vectors, bit vectors) decoded from bytes, run through the same runner and checks as the
// vector harnesses (cm_vec_cmds.h): every aliasing pattern against the unaliased call, every
// allocation failing in turn, nothing left behind. A failed promise aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"

#include "cm_vec_cmds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  static const bool show = std::getenv("KVELO_FUZZ_SHOW") != nullptr;
  // A handful of operations per input, each checked whole before the next is decoded.
  for (int c = 0; c < 4 && src.More(); ++c) {
    const int family = static_cast<int>(src.Index(cmvec::kFamilies));
    const cmvec::Draw d = cmvec::DrawFrom(src, family);
    const size_t faultPattern = src.Index(cmvec::PatternsOf(cmvec::OpOf(d)).size());
    const long twinK = static_cast<long>(src.Index(8));
    // KVELO_FUZZ_SHOW=1 names each draw before its check, so that a failed promise has its input.
    if (show) std::fprintf(stderr, "draw: %s\n", cmvec::Describe(d).c_str());
    cmvec::CheckDraw(d, faultPattern, twinK);
  }
  return 0;
}
