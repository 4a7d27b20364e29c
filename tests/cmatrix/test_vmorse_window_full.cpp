// A windowed sparse vector written after the caller left bytes in the stream's buffer, to a
// file limited (RLIMIT_FSIZE, its signal ignored) to exactly the vector's own bytes: the
// values go out on the descriptor, the caller's byte cannot follow at the closing flush, and
// the write reports -1 instead of success.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>

#include "matrix.h"
#include "msgcapture.h"
#include "vmorse.h"

TEST(WindowVectorOnAFullFile, BufferedBytesThatCannotBeFlushedFailTheWrite) {
  int st = 0;
  VEC* x = _LM_v_get("full", 0, 12, __LINE__, "full", &st);
  ASSERT_NE(x, nullptr);
  for (int i : {1, 2, 3, 7, 10}) x->ve[i] = 0.5 * i;
  VECMW* w = LM_vec2vecmw(x, &st);
  ASSERT_NE(w, nullptr);
  // 4 header ints, then the code ints and the values, 4 and 8 bytes each.
  const long bytes = 16L + 4L * w->ncode + 8L * w->nval;

  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(1u, std::fwrite("x", 1, 1, f));  // buffered, not yet written
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit lim = old;
  lim.rlim_cur = static_cast<rlim_t>(bytes);
  const bool limited = setrlimit(RLIMIT_FSIZE, &lim) == 0;
  st = 0;
  {
    kvtest::MsgCapture capture;
    if (limited) vecmw_boutput(f, w, &st);
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  if (limited) {
    EXPECT_EQ(-1, st);
    struct stat s;
    ASSERT_EQ(0, fstat(fileno(f), &s));
    EXPECT_EQ(bytes, static_cast<long>(s.st_size));  // the vector arrived, the caller's byte did not
  }
  std::fclose(f);
  vecmw_free(w);
  v_free(x);
  if (!limited) GTEST_SKIP() << "no file size limit";
}
