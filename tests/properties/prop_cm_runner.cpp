// prop_cm_runner.cpp: the C matrix library's real vector and matrix arithmetic through the
// shared runner (prop_runner.h): each drawn operation runs as drawn, with every allocation
// failing in turn over every layer this program can fail, and with every aliasing pattern:
// an output that is each input or a view over each input, inputs that are one record, and
// all operands one record. Each run must give the unaliased result, or the failure result
// with every record as it was, and leave no record, descriptor or mapping behind.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cm_arith_cmds.h"
#include "prop_support.h"

// clang-format off
KVELO_HOLDS(
    "_LM_v_add", "_LM_v_sub", "_LM_sv_mlt", "_LM_v_mltadd", "_LM_v_star", "_LM_m_add",
    "_LM_m_sub", "_LM_sm_mlt", "_LM_m_mlt", "_LM_mmtr_mlt", "_LM_mtrm_mlt", "_LM_mv_mlt",
    "_LM_vm_mlt", "_LM_m_transp", "_LM_ms_mltadd", "_LM_m_mltadd", "_LM_mv_mltadd",
    "_LM_vm_mltadd", "_LM__v_copy", "_LM__m_copy", "_LM_m_inverse", "_LM_sub_mat",
    "_LM_sub_vec");
// clang-format on

namespace {

using namespace cmarith;

rc::Gen<Draw> DrawOp() {
  return rc::gen::exec([] {
    Draw d;
    d.op = *rc::gen::elementOf([] {
      std::vector<int> v;
      for (int i = 0; i < static_cast<int>(Ops().size()); ++i) v.push_back(i);
      return v;
    }());
    d.n = *rc::gen::weightedOneOf<int>({{6, rc::gen::element(0, 1, 2, 3, 4, 5)},
                                        {2, rc::gen::element(7, 8, 9, 16, 17)},
                                        {1, rc::gen::element(33, 64)}});
    const OpDef& op = Ops()[d.op];
    const bool tame = *rc::gen::element(true, false);
    for (Kind k : op.in) {
      const int count = k == Kind::Vec ? d.n : d.n * d.n;
      d.values.push_back(*rc::gen::container<std::vector<double>>(
          count, tame ? kvtest::TameDouble() : kvtest::AnyDouble()));
    }
    d.s = *(tame ? kvtest::TameDouble() : kvtest::AnyDouble());
    d.freshRows = *rc::gen::element(0, 1, d.n, d.n + 2);
    d.freshCols = *rc::gen::element(0, 1, d.n, d.n + 2);
    return d;
  });
}

RC_GTEST_PROP(CmRunner, EveryOperationThroughTheRunner, ()) {
  const Draw d = *DrawOp();
  const OpDef& op = Ops()[d.op];
  RC_TAG(op.name);
  const size_t patterns = PatternsOf(op).size();
  const size_t faultPattern = *rc::gen::elementOf([&] {
    std::vector<size_t> v;
    for (size_t i = 0; i < patterns; ++i) v.push_back(i);
    return v;
  }());
  const long twinK = *rc::gen::inRange<long>(0, 8);
  CheckDraw(d, faultPattern, twinK);
}

}  // namespace
