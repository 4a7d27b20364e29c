// fuzz_cmd_cm_arith.cpp: the C matrix library's real arithmetic as command sequences decoded
// from bytes, run through the same runner and the same checks as its property harness
// (cm_arith_cmds.h): every aliasing pattern, every allocation failing in turn, nothing left
// behind. A failed promise prints what failed and aborts, which libFuzzer keeps as a crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"

#include "cm_arith_cmds.h"
#include "edge_values.h"

namespace {

// A double from anywhere in the format: an edge value, or a mantissa and an exponent.
double AnyDouble(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) {
    const auto& edges = kvtest::EdgeDoubles();
    return edges[in.ConsumeIntegralInRange<size_t>(0, edges.size() - 1)];
  }
  const int mant = in.ConsumeIntegralInRange<int>(-(1 << 20), 1 << 20);
  const int exp = in.ConsumeIntegralInRange<int>(-1074, 1023);
  return std::ldexp(mant, exp - 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static const int kOrders[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33, 64};
  // A handful of commands per input: each is checked whole before the next is decoded.
  for (int c = 0; c < 4 && in.remaining_bytes() > 0; ++c) {
    cmarith::Draw d;
    d.op = in.ConsumeIntegralInRange<int>(0, static_cast<int>(cmarith::Ops().size()) - 1);
    d.n = in.PickValueInArray(kOrders);
    const cmarith::OpDef& op = cmarith::Ops()[d.op];
    const bool tame = in.ConsumeBool();
    for (cmarith::Kind k : op.in) {
      const int count = k == cmarith::Kind::Vec ? d.n : d.n * d.n;
      std::vector<double> v(count);
      for (double& x : v) x = tame ? in.ConsumeIntegralInRange<int>(-1000, 1000) / 8.0 : AnyDouble(in);
      d.values.push_back(v);
    }
    d.s = tame ? in.ConsumeIntegralInRange<int>(-1000, 1000) / 8.0 : AnyDouble(in);
    d.freshRows = in.ConsumeIntegralInRange<int>(0, d.n + 2);
    d.freshCols = in.ConsumeIntegralInRange<int>(0, d.n + 2);
    const size_t faultPattern = in.ConsumeIntegral<uint8_t>();
    const long twinK = in.ConsumeIntegralInRange<long>(0, 8);
    cmarith::CheckDraw(d, faultPattern, twinK);
  }
  return 0;
}
