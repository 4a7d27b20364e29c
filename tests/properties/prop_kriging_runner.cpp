// prop_kriging_runner.cpp: Kriging models (real and complex) through the shared runner
// (prop_runner.h). A model starts solved, read from its own file or copied, and one drawn
// command runs on it as drawn and with every allocation failing in turn (operator new, the
// library heap, and malloc where no sanitizer owns it). Each run must give the drawn result,
// or the failure result with the model as it was; and what later commands see (predictions,
// predictor errors, its file) must then be what they see on the unfailed twin: a failure may
// leave no stale cache, no half-made fit, no refit still due that was marked done.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#define KVELO_DRAW_FROM_RAPIDCHECK 1
#include "kriging_runner_cmds.h"
#include "prop_support.h"

// clang-format off
KVELO_HOLDS("Kriging::Solve", "Kriging::EvalModel", "Kriging::GetPredictorError",
            "Kriging::Kriging", "Kriging::Write", "Kriging::Read", "Kriging::PutOutSampMtx",
            "Kriging::DiagOfCovarMtx", "Kriging::GetRelativeError", "Kriging::GetMLE",
            "Kriging::GetKernVec", "Kriging::GetPolyCoeff", "Kriging::getR2");
// clang-format on

namespace {

template <class T>
void CheckOne() {
  kvtest::RcSource src;
  const krunner::Draw<T> d = krunner::DrawKriging<T>(src);
  RC_TAG(krunner::kCmdNames[static_cast<int>(d.cmd)], krunner::kStartNames[static_cast<int>(d.start)]);
  krunner::CheckKriging(d, src.Int(0, 23));
}

RC_GTEST_PROP(KrigingRunner, RealModelsThroughTheRunner, ()) { CheckOne<double>(); }
RC_GTEST_PROP(KrigingRunner, ComplexModelsThroughTheRunner, ()) {
  CheckOne<std::complex<double>>();
}

}  // namespace
