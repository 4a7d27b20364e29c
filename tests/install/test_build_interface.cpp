// test_build_interface.cpp: a host that links kvelo::kvelo from this build tree, as a project
// that adds the tree with add_subdirectory does, spells the headers as an installed host
// does (<kvelo/...>), and gets the same declarations as through the plain names.
#include <kvelo/kvelo.h>
#include <kvelo/kvelo_c.h>
#include <kvelo/kvelo_version.h>

#include <gtest/gtest.h>

#include "kvelo_c.h"

TEST(BuildInterface, PrefixedHeadersDeclareTheLibrary) {
  EXPECT_STREQ(KVELO_VERSION_STRING, KVELO_EXPECTED_VERSION);
  int st = 0;
  VEC* v = _LM_v_get("build_interface", 0, 3, __LINE__, "test", &st);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(st, 0);
  v->ve[0] = 3.0;
  v->ve[1] = 4.0;
  v->ve[2] = 0.0;
  EXPECT_DOUBLE_EQ(_LM__v_norm2(v, nullptr, __LINE__, "test", &st), 5.0);
  EXPECT_EQ(v_free(v), 0);
  C_MatMGe<double> m(2, 3);
  EXPECT_EQ(m.NbColPtr(), 3);
}
