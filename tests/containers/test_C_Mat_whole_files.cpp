// test_C_Mat_whole_files.cpp: the writers of the matrices and vectors that take a file name
// write it whole or not at all: a write that fails part way (file size limit, a full device)
// leaves the named file as it was and nothing beside it, and a good write is byte for byte
// what the stream writer gives.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "C_KveloException.h"
#include "C_MatMGe.h"
#include "C_MatMSym.h"
#include "C_VecPi.h"

namespace {

using Vec = C_VecPi<double, int, C_PtrInCore<double, int>>;

std::string Slurp(const std::string& path, bool* exists = nullptr) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (exists) *exists = f != nullptr;
  if (!f) return std::string();
  std::string out;
  char buf[4096];
  for (size_t k; (k = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, k);
  std::fclose(f);
  return out;
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

// The code a call threw, 0 when it returned.
int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const C_KveloException& e) {
    return e.getExceptionCode();
  }
  return 0;
}

// A matrix and a vector whose text forms pass the size limit below many times over.
struct Operands {
  C_MatMGe<double> g{30, 20};
  C_MatMSym<double> s{25, 1};
  Vec v{400};
  Operands() {
    for (int j = 0; j < g.cols; j++)
      for (int i = 0; i < g.rows; i++) g.SetVal(i, j, 1.0 / (1 + i + 3 * j));
    for (int j = 0; j < s.cols; j++)
      for (int i = j; i < s.rows; i++) s.SetVal(i, j, -2.5 * i + j);
    for (int i = 0; i < v.Dim(); i++) v[i] = 0.125 * i - 7;
  }
};

// One writer by name, and the same text through its stream writer (appended: after what the
// file held).
struct Writer {
  const char* name;
  bool append;
  bool refusesByThrowing;  // WriteMatlab hands a failed file on as a null stream (code 12)
  std::function<void(Operands&, const char*)> byName;
  std::function<void(Operands&, FILE*)> byStream;
};

std::vector<Writer> Writers() {
  return {
      {"G.WriteMatlab", false, true, [](Operands& o, const char* p) { o.g.WriteMatlab(p); },
       [](Operands& o, FILE* f) { o.g.WriteMatlab(f); }},
      {"S.WriteMatlab", false, true, [](Operands& o, const char* p) { o.s.WriteMatlab(p); },
       [](Operands& o, FILE* f) { o.s.WriteMatlab(f); }},
      {"G.Print", false, false, [](Operands& o, const char* p) { o.g.Print(p, -1, false); },
       [](Operands& o, FILE* f) { o.g.Print(f, -1); }},
      {"G.Print appended", true, false, [](Operands& o, const char* p) { o.g.Print(p, -1, true); },
       [](Operands& o, FILE* f) { o.g.Print(f, -1); }},
      {"S.Print appended", true, false, [](Operands& o, const char* p) { o.s.Print(p, -1, true); },
       [](Operands& o, FILE* f) { o.s.Print(f, -1); }},
      {"V.WriteMatlab", false, true, [](Operands& o, const char* p) { o.v.WriteMatlab(p); },
       [](Operands& o, FILE* f) { o.v.WriteMatlab(f); }},
      {"V.Print", false, false, [](Operands& o, const char* p) { o.v.Print(p, false); },
       [](Operands& o, FILE* f) { o.v.Print(f); }},
      {"V.Print appended", true, false, [](Operands& o, const char* p) { o.v.Print(p, true); },
       [](Operands& o, FILE* f) { o.v.Print(f); }},
  };
}

class WholeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvelo_whole_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    target = dir + "/out.txt";
  }
  void TearDown() override {
    for (const std::string& e : Entries(dir)) std::remove((dir + "/" + e).c_str());
    rmdir(dir.c_str());
  }
  void Put(const std::string& bytes) {
    FILE* f = std::fopen(target.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string StreamText(const Writer& w) {
    FILE* f = std::tmpfile();
    w.byStream(o, f);
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    for (size_t k; (k = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, k);
    std::fclose(f);
    return out;
  }
  Operands o;
  std::string dir, target;
};

const char kOld[] = "what the file held before\n";

TEST_F(WholeFiles, AGoodWriteGivesTheStreamWritersBytes) {
  for (const Writer& w : Writers()) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(w.name) + (existed ? ", over a file" : ", no file"));
      std::remove(target.c_str());
      if (existed) Put(kOld);
      EXPECT_EQ(CodeOf([&] { w.byName(o, target.c_str()); }), 0);
      const std::string want = (w.append && existed ? std::string(kOld) : std::string()) + StreamText(w);
      EXPECT_GT(want.size(), 1000u);
      EXPECT_EQ(Slurp(target), want);
      EXPECT_EQ(Entries(dir), std::set<std::string>{"out.txt"});
    }
  }
}

// The file size limit cuts the text after 512 bytes: the call refuses (WriteMatlab with 12,
// Print with its 0), and the named file is as it was, or absent as it was.
TEST_F(WholeFiles, AWriteCutPartWayLeavesTheFileAsItWas) {
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit was {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  for (const Writer& w : Writers()) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(w.name) + (existed ? ", over a file" : ", no file"));
      std::remove(target.c_str());
      if (existed) Put(kOld);
      rlimit small = was;
      small.rlim_cur = 512;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      const int code = CodeOf([&] { w.byName(o, target.c_str()); });
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &was), 0);
      EXPECT_EQ(code, w.refusesByThrowing ? 12 : 0);
      bool exists = false;
      const std::string now = Slurp(target, &exists);
      EXPECT_EQ(exists, existed);
      EXPECT_EQ(now, existed ? std::string(kOld) : std::string());
      EXPECT_EQ(Entries(dir), existed ? std::set<std::string>{"out.txt"} : std::set<std::string>{});
    }
  }
  sigaction(SIGXFSZ, &old, nullptr);
}

// A device is written in place, and one that takes no byte is a refusal, not a success.
TEST_F(WholeFiles, AFullDeviceIsARefusal) {
  struct stat st {};
  if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full here";
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(CodeOf([&] { w.byName(o, "/dev/full"); }), w.refusesByThrowing ? 12 : 0);
  }
  // And one that takes every byte is a success.
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(CodeOf([&] { w.byName(o, "/dev/null"); }), 0);
  }
}

// A folder that takes no new file: a file the caller may write is written in place, as it
// always was; a file that is not there is not made.
TEST_F(WholeFiles, AFolderThatTakesNoNewFile) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes any folder";
  for (const Writer& w : Writers()) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(w.name) + (existed ? ", over a file" : ", no file"));
      std::remove(target.c_str());
      if (existed) Put(kOld);
      ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
      const int code = CodeOf([&] { w.byName(o, target.c_str()); });
      ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
      bool exists = false;
      const std::string now = Slurp(target, &exists);
      EXPECT_EQ(exists, existed);
      if (existed) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(now, (w.append ? std::string(kOld) : std::string()) + StreamText(w));
      } else {
        EXPECT_EQ(code, w.refusesByThrowing ? 12 : 0);
      }
      EXPECT_EQ(Entries(dir), existed ? std::set<std::string>{"out.txt"} : std::set<std::string>{});
    }
  }
}

}  // namespace
