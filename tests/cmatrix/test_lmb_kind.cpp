// A bit vector whose storage kind was overwritten by its holder (the record's fields are
// public): the position lookup refuses it with -1 rather than read a layout it does not have.
#include <gtest/gtest.h>

#include "bvec.h"

TEST(BitVectorKind, AnUnknownKindHasNoPositions) {
  int st = 0;
  BVEC* bv = _LM_bv_get_tout("kind", 0, 8, __LINE__, "kind", &st);
  ASSERT_NE(bv, nullptr);
  EXPECT_EQ(3, _LM_bv_ou_dans_bv(bv, 3));
  const int kind = bv->type_stockage;
  bv->type_stockage = 99;
  EXPECT_EQ(-1, _LM_bv_ou_dans_bv(bv, 3));
  bv->type_stockage = kind;
  EXPECT_EQ(3, _LM_bv_ou_dans_bv(bv, 3));
  _LM_bv_free(bv);
}
