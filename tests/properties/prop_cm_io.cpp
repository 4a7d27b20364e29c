// prop_cm_io.cpp: the C library's writers and readers of records through the shared runner:
// binary forms (IVEC, LVEC, VEC, ZVEC, PERM, MAT, ZMAT, the sparse CSP/SK/ZSK forms and the
// skyline file), text forms (matrices, vectors, permutations, integer and long vectors) and
// dumps. Each call runs as drawn, with every allocation failing in turn, and (a reader) into
// nothing, into a record and into a view; what a writer writes its reader reads back equal,
// a damaged form is refused with the record handed in as it was, and no file, descriptor or
// record is left behind. The commands and checks are in cm_io_cmds.h, shared with the fuzz
// target fuzz_cmd_cm_io.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#define KVELO_DRAW_FROM_RAPIDCHECK 1
#include "prop_support.h"
#define KV_CM_CALLED(name, refused) ::kvtest::Called(name, refused)
#define KV_CM_RAN(domain, v, lo, hi) ::kvtest::Ran(domain, v, lo, hi)
#include "cm_io_cmds.h"

// clang-format off
KVELO_HOLDS(
    "iv_boutput", "lv_boutput", "v_boutput", "zv_boutput", "px_boutput", "m_boutput", "zm_boutput",
    "csp_boutput", "sk_boutput", "zsk_boutput", "zcsp_boutput", "_LM_iv_binput", "_LM_lv_binput",
    "_LM_v_binput", "_LM_zv_binput", "_LM_px_binput", "_LM_m_binput", "_LM_zm_binput",
    "csp_binput", "sk_binput", "zcsp_binput", "zsk_binput", "csp_2_sk_disk",
    "m_foutput", "m_dump", "v_foutput", "v_dump", "px_foutput", "px_dump", "_LM_m_finput",
    "_LM_v_finput", "_LM_px_finput", "_LM_bm_finput", "_LM_bfin_vec", "_LM_bpx_finput",
    "iv_foutput", "iv_dump", "_LM_iv_finput", "_LM_biv_finput", "lv_foutput", "lv_dump",
    "_LM_lv_finput", "_LM_blv_finput");
KVELO_RUNS(
    "iv_boutput", "lv_boutput", "v_boutput", "zv_boutput", "px_boutput", "m_boutput", "zm_boutput",
    "csp_boutput", "sk_boutput", "zsk_boutput", "zcsp_boutput", "_LM_iv_binput", "_LM_lv_binput",
    "_LM_v_binput", "_LM_zv_binput", "_LM_px_binput", "_LM_m_binput", "_LM_zm_binput",
    "csp_binput", "sk_binput", "zcsp_binput", "zsk_binput", "csp_2_sk_disk",
    "m_foutput", "m_dump", "v_foutput", "v_dump", "px_foutput", "px_dump", "_LM_m_finput",
    "_LM_v_finput", "_LM_px_finput", "_LM_bm_finput", "_LM_bfin_vec", "_LM_bpx_finput",
    "iv_foutput", "iv_dump", "_LM_iv_finput", "_LM_biv_finput", "lv_foutput", "lv_dump",
    "_LM_lv_finput", "_LM_blv_finput");
KVELO_REFUSES(
    "px_boutput", "m_boutput", "zm_boutput", "csp_boutput", "sk_boutput", "zsk_boutput",
    "_LM_iv_binput", "_LM_lv_binput", "_LM_v_binput", "_LM_zv_binput", "_LM_px_binput",
    "_LM_m_binput", "_LM_zm_binput", "csp_2_sk_disk", "px_foutput", "_LM_m_finput",
    "_LM_v_finput", "_LM_px_finput", "_LM_bm_finput", "_LM_bfin_vec", "_LM_bpx_finput",
    "_LM_iv_finput", "_LM_biv_finput", "_LM_lv_finput", "_LM_blv_finput");
// clang-format on

namespace {

RC_GTEST_PROP(CmIo, EveryFormThroughTheRunner, ()) {
  kvtest::RcSource src;
  cmio::CheckOne(src);
}

}  // namespace
