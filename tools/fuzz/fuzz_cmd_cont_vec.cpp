// fuzz_cmd_cont_vec.cpp: the vector containers' operations decoded from bytes (the concrete
// vector and vectors derived as a host derives them, every element and index type), run
// through the same runner and checks as their property harnesses (cont_vec_cmds.h): every
// aliasing pattern, the references, every allocation failing in turn.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"
#include "cont_vec_cmds.h"

namespace {

template <class T, class I>
void One(kvtest::BytesSource& src) {
  const cvec::Draw<T> d = cvec::DrawFrom<T, I>(src);
  cvec::CheckDraw<T, I>(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  // A handful of operations per input, each checked whole before the next is decoded.
  for (int c = 0; c < 3 && src.More(); ++c) {
    switch (src.Index(12)) {
      case 0: One<int, int>(src); break;
      case 1: One<int, long long>(src); break;
      case 2: One<float, int>(src); break;
      case 3: One<float, long long>(src); break;
      case 4: One<double, int>(src); break;
      case 5: One<double, long long>(src); break;
      case 6: One<long long, int>(src); break;
      case 7: One<long long, long long>(src); break;
      case 8: One<std::complex<float>, int>(src); break;
      case 9: One<std::complex<float>, long long>(src); break;
      case 10: One<std::complex<double>, int>(src); break;
      default: One<std::complex<double>, long long>(src); break;
    }
  }
  return 0;
}
