// prop_cont_runner.cpp: the general and packed symmetric matrices (real and complex) through
// the shared runner (prop_runner.h), one drawn operation per case (cont_mat_cmds.h): every
// aliasing pattern it takes (an operand that is the target, a view of it, or the other
// operand) against its unaliased twin, the unaliased result against a long-double model
// (products, the three norms, the 2-norm by Jacobi), and the drawn pattern with every
// allocation failing in turn (operator new, the library heap, and malloc where no sanitizer
// owns it): the drawn result, or 1001 with every matrix as it was, and nothing left behind.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <string>

#define KVELO_DRAW_FROM_RAPIDCHECK 1
#include "cont_mat_cmds.h"
#include "prop_support.h"

// clang-format off
// The matrices are templates compiled into the harness; what it holds of the library's table
// are the kernels their operations reach.
KVELO_HOLDS("ITF_dgemm", "ITF_zgemm", "ITF_dgetrf", "ITF_zgetrf", "ITF_dgetrs", "ITF_zgetrs",
            "ITF_dgemv", "ITF_zgemv", "ITF_dspmv", "ITF_zspmv", "ITF_dgesvd", "ITF_zgesvd",
            "ITF_dspev");
KVELO_RUNS("ITF_dgemm", "ITF_zgemm", "ITF_dgetrf", "ITF_zgetrf", "ITF_dgetrs", "ITF_zgetrs",
           "ITF_dgemv", "ITF_zgemv", "ITF_dspmv", "ITF_zspmv", "ITF_dgesvd", "ITF_zgesvd",
           "ITF_dspev");
// clang-format on

namespace {

template <class T>
void CheckOne() {
  static const bool hooked = [] {
    contmat::CalledHook() = [](const std::string& n, bool refused) { kvtest::Called(n, refused); };
    return true;
  }();
  (void)hooked;
  kvtest::RcSource src;
  const contmat::Draw<T> d = contmat::DrawCont<T>(src);
  const std::string kind = kvtest::kComplex<T> ? "complex." : "real.";
  kvtest::Ran(kind + "op", static_cast<int>(d.op), 0, contmat::kOps);
  kvtest::Ran(kind + "fill", static_cast<int>(d.fill), 0, 3);
  RC_TAG(contmat::kOpNames[static_cast<int>(d.op)]);
  const size_t patterns = contmat::PatternsOf(d.op).size();
  // Every pattern runs against the unaliased call; one, drawn, through the allocation sweep.
  const size_t faultPattern = src.Index(patterns);
  contmat::CheckDraw(d, faultPattern, src.Int(0, 8), [](bool ok, const std::string& what) {
    KV_RUNNER_CHECK(ok, what);
  });
}

RC_GTEST_PROP(ContRunner, RealMatricesThroughTheRunner, ()) { CheckOne<double>(); }
RC_GTEST_PROP(ContRunner, ComplexMatricesThroughTheRunner, ()) { CheckOne<std::complex<double>>(); }

}  // namespace
