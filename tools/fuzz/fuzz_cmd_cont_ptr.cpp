// fuzz_cmd_cont_ptr.cpp: the element storages as commands decoded from bytes, run through the
// same runner and the same checks as their property harness (cont_ptr_cmds.h): the aliasing
// promises, every allocation failing in turn, the failed run's twin, nothing left behind.
#include <complex>
#include <cstdint>
#include <string>

#include "cmd_fuzz.h"

#include "cont_ptr_cmds.h"

namespace {

template <class T>
void One(kvtest::BytesSource& src) {
  const contptr::Draw<T> d = contptr::DrawPtr<T>(src);
  const long twinK = src.Int(0, 8);
  contptr::CheckDraw(d, twinK, [](bool ok, const std::string& what) { KV_RUNNER_CHECK(ok, what); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  // A handful of commands per input, each checked whole before the next is decoded.
  for (int c = 0; c < 4 && src.More(); ++c) {
    switch (src.Index(3)) {
      case 0: One<double>(src); break;
      case 1: One<std::complex<double>>(src); break;
      default: One<int>(src); break;
    }
  }
  return 0;
}
