// Statistics of a hash table while the library heap gives no block (its internal block
// count): the histogram of chain lengths cannot be had, so the call reports -1 (after report
// 3126) instead of success; with the heap back it writes the statistics whole.
#include <gtest/gtest.h>

#include <cstdio>

#include "hash_util.h"
#include "msgcapture.h"
#include "runtime/heap_limit.h"

TEST(HashStatisticsShortOfMemory, NoHistogramMeansNoStatistics) {
  HASH_TABLE* table = nullptr;
  ASSERT_EQ(0, hashCreate(7, &table));
  int values[3] = {1, 2, 3};
  ASSERT_EQ(0, hashAdd(table, "one", &values[0]));
  ASSERT_EQ(0, hashAdd(table, "two", &values[1]));
  ASSERT_EQ(0, hashAdd(table, "three", &values[2]));
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  int r = 0;
  {
    kvtest::MsgCapture capture;
    kvrt::SetHeapBlocksLeft(0);
    r = hashStatistics(f, table);
    kvrt::SetHeapBlocksLeft(-1);
    EXPECT_GE(capture.Count(), 1);
  }
  EXPECT_EQ(-1, r);
  std::fflush(f);
  const long partial = std::ftell(f);
  EXPECT_EQ(0, hashStatistics(f, table));
  std::fflush(f);
  EXPECT_GT(std::ftell(f), 2 * partial);  // the same lines again, then the histogram
  std::fclose(f);
  hashDestroy(table);
}
