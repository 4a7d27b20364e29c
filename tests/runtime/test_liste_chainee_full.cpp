// Lists written to a file that takes no more: what the element writers (or the caller) left in
// the stream's buffer cannot be flushed before a count or a type, or at the end, or the count
// cannot be written, and the write reports -1 instead of success; so does a failing element
// writer. The full file is /dev/full, or a file size limit
// (RLIMIT_FSIZE, its signal ignored) that lets the first bytes through.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "dev_full.h"
#include "liste_chainee.h"
#include "msgcapture.h"

namespace {

double g_values[3] = {1.5, 2.5, 3.5};

// Writes the double through the stream's buffer: it reaches the file only when flushed.
int WriteBuffered(FILE* stream, void* object) {
  return std::fwrite(object, sizeof(double), 1, stream) == 1 ? 0 : -1;
}

LIS* ListOf(int count) {
  LIS* list = nullptr;
  for (int i = 0; i < count; ++i) EXPECT_EQ(0, LIS_ins_fin(&list, &g_values[i], 1));
  return list;
}

// A size limit on the files this process writes, for its lifetime; writes beyond it fail
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    struct rlimit lim = m_old;
    lim.rlim_cur = bytes;
    m_set = setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  bool set() const { return m_set; }

 private:
  struct rlimit m_old;
  void (*m_oldHandler)(int);
  bool m_set = false;
};

}  // namespace

// Bytes the caller left in the buffer of a stream on the full device cannot go out before the
// list's count: the chain and head writers both report -1 (and a report of code 1003).
TEST(ListOnAFullFile, CallersBufferedBytesThatCannotBeFlushedFailTheWrite) {
  LIS* list = ListOf(2);
  LTE* head = nullptr;
  ASSERT_EQ(0, LTE_ins_fin(&head, &g_values[0], 1));
  for (int which = 0; which < 2; ++which) {
    FILE* f = kvtest::OpenDevFull();
    if (f == nullptr) GTEST_SKIP() << "no /dev/full";
    kvtest::MsgCapture capture;
    ASSERT_EQ(1u, std::fwrite("x", 1, 1, f));  // buffered, not yet written
    const int res = which == 0 ? LIS_boutput(f, list, WriteBuffered, -1)
                               : LTE_boutput(f, head, WriteBuffered);
    EXPECT_EQ(-1, res) << which;
    EXPECT_GE(capture.Count(), 1) << which;
    std::fclose(f);
  }
  LIS_free(&list, nullptr);
  LTE_free(&head, nullptr);
}

// A file limited to 8 bytes takes the count and the first type (4 bytes each on the
// descriptor); the first element's value, left in the buffer, cannot follow: with a second
// element the flush before its type fails, with one element the flush at the end. Either way
// the write reports -1.
TEST(ListOnAFullFile, ElementBytesThatCannotBeFlushedFailTheWrite) {
  for (int count : {2, 1}) {
    LIS* list = ListOf(count);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    int res = 0;
    {
      FileSizeLimit limit(8);
      if (!limit.set()) {
        std::fclose(f);
        LIS_free(&list, nullptr);
        GTEST_SKIP() << "no file size limit";
      }
      kvtest::MsgCapture capture;
      res = LIS_boutput(f, list, WriteBuffered, -1);
      EXPECT_GE(capture.Count(), 1) << count;
    }
    EXPECT_EQ(-1, res) << count;
    // What did arrive is the count and the first type, nothing of the values.
    struct stat st;
    ASSERT_EQ(0, fstat(fileno(f), &st));
    EXPECT_EQ(8, st.st_size) << count;
    std::fclose(f);
    LIS_free(&list, nullptr);
  }
}

// Nothing buffered: the count itself cannot be written to the full device, and the write
// reports -1.
TEST(ListOnAFullFile, ACountThatCannotBeWrittenFailsTheWrite) {
  LIS* list = ListOf(1);
  FILE* f = kvtest::OpenDevFull();
  if (f == nullptr) {
    LIS_free(&list, nullptr);
    GTEST_SKIP() << "no /dev/full";
  }
  kvtest::MsgCapture capture;
  EXPECT_EQ(-1, LIS_boutput(f, list, WriteBuffered, -1));
  std::fclose(f);
  LIS_free(&list, nullptr);
}

// An element writer that fails fails the write at that element, whatever the file.
TEST(ListOnAFullFile, AFailingElementWriterFailsTheWrite) {
  LIS* list = ListOf(2);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  kvtest::MsgCapture capture;
  EXPECT_EQ(-1, LIS_boutput(f, list, [](FILE*, void*) { return -1; }, -1));
  std::fclose(f);
  LIS_free(&list, nullptr);
}

// A chain pointer that is null is refused by the unique append, which then reports nothing
// inserted.
TEST(ListOnAFullFile, UniqueAppendRefusesANullChainPointer) {
  kvtest::MsgCapture capture;
  int inserted = 7;
  EXPECT_EQ(-1, LIS_ins_fin_unique(nullptr, &g_values[0], 1, &inserted, LIS_cmp_ptr));
  EXPECT_EQ(0, inserted);
}
