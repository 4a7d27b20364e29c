// fuzz_cmd_design.cpp: designs of experiments, their random number generator and the random
// fill of vectors, with command sequences decoded from bytes and run through the same runner
// as their property harness (design_cmds.h). A failed promise prints what failed and aborts,
// which libFuzzer keeps.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_fuzz.h"
#include "design_cmds.h"

namespace {

void Designs(kvtest::BytesSource& src) {
  const int nvar = src.Int(0, 4);
  const int levels = src.Pick(std::vector<int>{0, 1, 2, 3, 5});
  dcmd::Design d(nvar, levels);
  for (int step = 0; step < 8 && src.More(); ++step) {
    const dcmd::Args a = dcmd::DrawArgs(src, d.NbVar);
    const long twinK = src.Int(0, 7);
    dcmd::DesignCmd cmd;
    cmd.start = dcmd::Take(d);
    cmd.a = a;
    kvtest::runner::RunWithFaults(cmd, twinK, dcmd::LimitsFor(a.op));
    // The sequence goes on from the call made on the design itself.
    dcmd::DesignState own;
    dcmd::MakeOperands(a, d.NbVar, own);
    dcmd::Invoke(a, d, own);
    if (src.Index(4) == 0) d.NbPoints = src.Int(-1, 10);  // the host's count
  }
}

void Generators(kvtest::BytesSource& src) {
  dcmd::RandCmd cmd;
  C_RandNum own;
  for (int step = 0; step < 8 && src.More(); ++step) {
    cmd.a = dcmd::DrawRArgs(src);
    kvtest::runner::RunWithFaults(cmd, src.Int(0, 7));
    dcmd::RandState s;
    dcmd::RMakeBuffers(cmd.a, s);
    dcmd::RInvoke(cmd.a, own, s);
    dcmd::Remember(cmd.history, dcmd::Replayable(cmd.a, own, s.rc), s.rc);
  }
}

// Random fills of vectors, each held to the published generator after the runner.
void Fills(kvtest::BytesSource& src) {
  for (int step = 0; step < 4 && src.More(); ++step) {
    dcmd::VecRandCmd cmd;
    cmd.a = dcmd::DrawVArgs(src);
    kvtest::runner::RunWithFaults(cmd, src.Int(0, 3), dcmd::RandFillLimits());
    dcmd::CheckRandFillTruth(cmd.a);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvtest::runner::QuietReports();
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  switch (src.Index(3)) {
    case 0: Designs(src); break;
    case 1: Generators(src); break;
    default: Fills(src); break;
  }
  return 0;
}
