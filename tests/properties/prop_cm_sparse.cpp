// prop_cm_sparse.cpp: the sparse real vectors (search-tree VECM, packed VECMP, windowed
// VECMW) driven by random command sequences against a map of index to value, every library
// call through the shared runner (as drawn, every allocation failing, outputs that are an
// input or a view of one, an operand passed twice). After every command the record must hold
// what the map holds; conversions between the three forms and the dense vector must agree;
// products and norms must agree with a long-double reference; refusals must leave records
// and outputs as they were; each binary form must read back and write again byte for byte,
// and a cut form must be refused. The commands are in cm_sparse_cmds.h, shared with the fuzz
// target fuzz_cmd_cm_sparse.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#define KVELO_DRAW_FROM_RAPIDCHECK 1
#include "prop_support.h"
#define KV_CM_CALLED(name, refused) ::kvtest::Called(name, refused)
#define KV_CM_RAN(domain, v, lo, hi) ::kvtest::Ran(domain, v, lo, hi)
#include "cm_sparse_cmds.h"
#include "runtime/heap_limit.h"

// clang-format off
KVELO_HOLDS(
    "LM_vecm_get", "LM_vecm_copy", "LM_vecm_zero", "LM_vecm_addval", "LM_vecm_getval", "vecm_free",
    "LM_vecm2vec", "LM_vec2vecm", "LM_pscal_vecm", "LM_vecm_norm2", "LM_pscal_vvecm", "LM_vecm_scal",
    "_LM_vvecm_mltadd", "LM_vecm_daxpy", "vecm_RateCompletion", "v_RateCompletion", "vecm_output",
    "vecm_boutput", "v_boutput_as_vecm", "LM_vecm_binput",
    "LM_vecmp_get", "LM_vecmp_copy", "vecmp_free", "LM_vec2vecmp", "LM_vecm2vecmp", "BT_fill_pack",
    "LM_vecmp2vecm", "LM_pscal_vvecmp", "LM_vecmp_norm2", "_LM_vvecmp_mltadd", "_LM_vvecmp_daxpy_idx",
    "vecmp_RateCompletion", "vecmp_output", "vecmp_boutput", "vecm_boutput_as_vecmp",
    "LM_vecmp_binput",
    "LM_vec2vecmw", "LM_vecmp2vecmw", "LM_vecmw2vec", "LM_vecmw2vecm", "LM_vecmw_copy", "vecmw_free",
    "LM_pscal_vvecmw", "LM_vecmw_norm2", "_LM_vvecmw_mltadd2", "_LM_vvecmw_mltadd",
    "_LM_vvecmw_daxpy_idx", "LM_vecmw_sizebloc", "LM_v_RatioBloc", "vecmw_output", "vecmw_boutput",
    "LM_vecmw_binput");
KVELO_RUNS(
    "LM_vecm_get", "LM_vecm_copy", "LM_vecm_zero", "LM_vecm_addval", "LM_vecm_getval", "vecm_free",
    "LM_vecm2vec", "LM_vec2vecm", "LM_pscal_vecm", "LM_vecm_norm2", "LM_pscal_vvecm", "LM_vecm_scal",
    "_LM_vvecm_mltadd", "LM_vecm_daxpy", "vecm_RateCompletion", "v_RateCompletion", "vecm_output",
    "vecm_boutput", "v_boutput_as_vecm", "LM_vecm_binput",
    "LM_vecmp_get", "LM_vecmp_copy", "vecmp_free", "LM_vec2vecmp", "LM_vecm2vecmp", "BT_fill_pack",
    "LM_vecmp2vecm", "LM_pscal_vvecmp", "LM_vecmp_norm2", "_LM_vvecmp_mltadd", "_LM_vvecmp_daxpy_idx",
    "vecmp_RateCompletion", "vecmp_output", "vecmp_boutput", "vecm_boutput_as_vecmp",
    "LM_vecmp_binput",
    "LM_vec2vecmw", "LM_vecmp2vecmw", "LM_vecmw2vec", "LM_vecmw2vecm", "LM_vecmw_copy", "vecmw_free",
    "LM_pscal_vvecmw", "LM_vecmw_norm2", "_LM_vvecmw_mltadd",
    "_LM_vvecmw_daxpy_idx", "LM_vecmw_sizebloc", "LM_v_RatioBloc", "vecmw_output", "vecmw_boutput",
    "LM_vecmw_binput");
KVELO_REFUSES(
    "LM_vecm_get", "LM_vecmp_get", "LM_vecm_addval", "LM_pscal_vvecm", "vecmp_boutput", "LM_vecm_binput", "LM_vecmp_binput", "LM_vecmw_binput");
// clang-format on

namespace {

using cmsparse::Model;
using cmsparse::Sut;

kvtest::RcSource& Source() {
  static kvtest::RcSource src;
  return src;
}

// A command of cm_sparse_cmds.h as a RapidCheck state command, drawn at construction.
template <class C>
struct Rc : rc::state::Command<Model, Sut> {
  C c{Source()};
  long twinK = *kvtest::Choice<long>(0, 8);
  void checkPreconditions(const Model& m) const override { RC_PRE(c.Pre(m)); }
  void apply(Model& m) const override { c.Apply(m); }
  void run(const Model& m, Sut& s) const override { c.Run(m, s, twinK); }
  void show(std::ostream& os) const override { c.Show(os); }
};

// Memory running out while the pool grows, or while a copy or conversion is made: refused,
// the record as it was. A refused insertion goes through once memory is back.
struct NoMemory : rc::state::Command<Model, Sut> {
  cmsparse::AddVal c{Source()};
  void apply(Model& m) const override { c.Apply(m); }
  void run(const Model& m, Sut& s) const override {
    if (c.index < 0 || c.index >= m.dim) return c.Run(m, s, 0);
    const cmsparse::Entries before = cmsparse::Held(s.v);
    int st = 0;
    kvrt::SetHeapBlocksLeft(0);
    const int rc = LM_vecm_addval(s.v, c.index, c.x, c.add ? 1 : 0);
    VECM* copy = LM_vecm_copy(s.v, nullptr, &st);
    VECMP* p = LM_vecm2vecmp(s.v, &st);
    kvrt::SetHeapBlocksLeft(-1);
    RC_ASSERT((copy == nullptr && p == nullptr));
    if (rc != 0) {
      RC_ASSERT(cmsparse::SameEntries(cmsparse::Held(s.v), before));
      RC_ASSERT(LM_vecm_addval(s.v, c.index, c.x, c.add ? 1 : 0) == 0);
    }
    Model after = m;
    c.Apply(after);
    cmsparse::Check(after, s);
  }
  void show(std::ostream& os) const override { os << "no memory: "; c.Show(os); }
};

using namespace cmsparse;

RC_GTEST_PROP(SparseProps, EveryOperationKeepsTheEntries, ()) {
  kvtest::runner::QuietReports();
  Model m;
  m.dim = DrawDim(Source());
  int st = 0;
  Sut s;
  s.v = LM_vecm_get(m.dim, *kvtest::Choice(0, m.dim + 1), &st);
  RC_ASSERT((s.v != nullptr));
  rc::state::check(m, s,
                   kvtest::CountedCommands<Rc<AddVal>, Rc<ScaleOrZero>, Rc<Conversions>, Rc<Products>,
                                           Rc<MultiplyAdd>, Rc<Binary>, Rc<DenseForms>, NoMemory>());
}

// Creation refuses negative sizes and pools larger than the vector, leaving nothing behind.
RC_GTEST_PROP(SparseProps, CreationRefusals, ()) {
  kvtest::runner::QuietReports();
  const int dim = *kvtest::Choice(-3, 10);
  const int nnz = *kvtest::Choice(-3, 12);
  BagCmd c;
  c.name = "LM_vecm_get, LM_vecmp_get";
  c.make = [](Bag&) {};
  c.call = [dim, nnz](Bag& g) {
    int st = 0;
    g.rm = LM_vecm_get(dim, nnz, &st);
    g.rp = LM_vecmp_get(dim, nnz, &g.st);
    g.rc = (g.rm != nullptr) + 2 * (g.rp != nullptr);
  };
  c.failed = [](const Bag& g) { return g.rc != 3; };
  kvtest::runner::RunWithFaults(c, *kvtest::Choice<long>(0, 4));
  Bag g = c.Make();
  c.Run(g);
  const bool ok = dim >= 0 && nnz >= 0 && nnz <= dim;
  kvtest::Called("LM_vecm_get", g.rm == nullptr);
  kvtest::Called("LM_vecmp_get", g.rp == nullptr);
  RC_ASSERT((g.rm != nullptr) == ok);
  RC_ASSERT((g.rp != nullptr) == ok);
  if (g.rp) {
    RC_ASSERT(g.rp->nnz == nnz);
    for (int k = 0; k < nnz; ++k) RC_ASSERT(g.rp->val[k] == 0.0);
  }
}

}  // namespace
