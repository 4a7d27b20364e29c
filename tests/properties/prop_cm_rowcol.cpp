// prop_cm_rowcol.cpp: rows, columns, swaps and views of real and complex matrices of the C
// matrix library through the shared runner, against a plain table of values. Each command
// draws a matrix (empty shapes included, order 100 now and then), an operation with indices
// in and out of range and an output (none, shorter, longer, a view); it runs as drawn and
// with every allocation failing in turn, and checks the result against the table, that a
// refused call leaves the matrix and the caller's records as they were, and that a view
// writes through to its own elements only. The commands are in cm_rowcol_cmds.h, shared with
// the fuzz target fuzz_cmd_cm_rowcol. The error records take every report.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <string>

#define KVELO_DRAW_FROM_RAPIDCHECK 1
#include "prop_support.h"
#define KV_CM_CALLED(name, refused) ::kvtest::Called(name, refused)
#define KV_CM_RAN(domain, v, lo, hi) ::kvtest::Ran(domain, v, lo, hi)
#include "cm_rowcol_cmds.h"
#include "erreur.h"
#include "runtime/m_err_internal.h"

// clang-format off
KVELO_HOLDS(
    "_LM_get_col", "_LM_get_row", "_LM__set_col", "_LM__set_row", "_LM_sub_mat", "_LM_swap_rows",
    "_LM_swap_cols", "_LM_zget_col", "_LM_zget_row", "_LM_zset_col", "_LM_zset_row", "_LM_zswap_rows",
    "_LM_zswap_cols", "_LM_error_push");
KVELO_RUNS(
    "_LM_get_col", "_LM_get_row", "_LM__set_col", "_LM__set_row", "_LM_sub_mat", "_LM_swap_rows",
    "_LM_swap_cols", "_LM_zget_col", "_LM_zget_row", "_LM_zset_col", "_LM_zset_row", "_LM_zswap_rows",
    "_LM_zswap_cols", "_LM_error_push");
KVELO_REFUSES(
    "_LM_get_col", "_LM_get_row", "_LM__set_col", "_LM__set_row", "_LM_sub_mat", "_LM_swap_rows",
    "_LM_swap_cols", "_LM_zget_col", "_LM_zget_row", "_LM_zset_col", "_LM_zset_row", "_LM_zswap_rows",
    "_LM_zswap_cols");
// clang-format on

namespace {

RC_GTEST_PROP(CmRowCol, RowsColumnsSwapsAndViewsThroughTheRunner, ()) {
  kvtest::RcSource src;
  cmrowcol::CheckOne(src);
}

// Every record pushed is kept (the oldest of 100 goes), whatever its texts' lengths; short of
// memory, a push keeps what it can and the count stays within 100.
RC_GTEST_PROP(CmRowCol, ErrorRecordsKeepTheLastHundred, ()) {
  kvtest::runner::QuietReports();
  const int before = LM_ErrorCount();
  const int pushes = *kvtest::Choice(0, 130);
  const std::string text(*rc::gen::inRange<size_t>(0, 700), 'x');
  for (int k = 0; k < pushes; ++k) _LM_error_push(text.c_str(), "fn", k % 2 ? __FILE__ : nullptr, k);
  kvtest::Called("_LM_error_push", false);
  RC_ASSERT(LM_ErrorCount() == std::min(100, before + pushes));
  kvtest::runner::Step<int, int, int> st;
  st.name = "_LM_error_push";
  st.make = [] { return 0; };
  st.run = [&text](int&) { _LM_error_push(text.c_str(), "fn", __FILE__, 1); };
  st.result = [](const int&) { return LM_ErrorCount() > 0 && LM_ErrorCount() <= 100 ? 0 : 1; };
  st.snapshot = [](const int&) { return 0; };
  st.isFailure = [](int r) { return r != 0; };
  kvtest::runner::RunWithFaults(st, *kvtest::Choice<long>(0, 4));
}

}  // namespace
