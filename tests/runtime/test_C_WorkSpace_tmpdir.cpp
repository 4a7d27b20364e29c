// The out-of-core work space's data file under temporary folders that cannot name it: a
// relative $TMPDIR while the working directory has been removed (the folder cannot be made
// absolute), and a folder whose name is no UTF-8 text (the file's name has no wide form). The
// work space is refused with the library's code and leaves no file behind.
#include "C_WorkSpace.h"
#include "C_KveloException.h"
#include "thrown_code.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using Kvelo::C_WorkSpace;

namespace {

// $TMPDIR set for its lifetime, then put back.
class TmpDirAs {
 public:
  explicit TmpDirAs(const std::string& value) {
    const char* old = std::getenv("TMPDIR");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpDirAs() {
    if (m_had) setenv("TMPDIR", m_old.c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  bool m_had = false;
  std::string m_old;
};

// A fresh folder under /tmp, named with the given tail; removed (with whatever it holds) at
// the end.
class Folder {
 public:
  explicit Folder(const std::string& tail) {
    char templ[] = "/tmp/kvws_XXXXXX";
    const char* made = mkdtemp(templ);
    if (made != nullptr) m_parent = made;
    m_path = m_parent + "/" + tail;
    if (made == nullptr || mkdir(m_path.c_str(), 0700) != 0) m_path.clear();
  }
  ~Folder() {
    if (!m_path.empty()) {
      for (const std::string& f : Files()) unlink((m_path + "/" + f).c_str());
      rmdir(m_path.c_str());
    }
    if (!m_parent.empty()) rmdir(m_parent.c_str());
  }
  const std::string& path() const { return m_path; }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    DIR* d = opendir(m_path.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    closedir(d);
    return out;
  }

 private:
  std::string m_parent, m_path;
};

}  // namespace

// "." as $TMPDIR names the working directory, which exists as long as the process is in it,
// even once removed; its absolute path cannot be had then, and the work space is refused with
// 19 before any file is made.
TEST(WorkSpaceTempFolder, ARelativeFolderWhoseAbsolutePathIsGoneIsRefused) {
  const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  char templ[] = "/tmp/kvws_cwd_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  ASSERT_EQ(0, chdir(templ));
  ASSERT_EQ(0, rmdir(templ));
  int code = 0;
  {
    TmpDirAs tmp(".");
    code = kvtest::ThrownCode([] { C_WorkSpace ws(C_WorkSpace::OUTOFCORE, 1); });
  }
  ASSERT_EQ(0, fchdir(back));
  close(back);
  EXPECT_EQ(19, code);
  struct stat st;
  EXPECT_NE(0, stat(templ, &st));  // nothing made it come back
}

// A folder named with a byte that is no UTF-8 text: the file made in it has no wide name for
// the work space to keep, and it is removed again as the work space is refused with 4.
TEST(WorkSpaceTempFolder, AFolderWhoseNameIsNoTextIsRefusedAndLeftEmpty) {
  Folder folder("bad\xff");
  ASSERT_FALSE(folder.path().empty());
  int code = 0;
  {
    TmpDirAs tmp(folder.path());
    code = kvtest::ThrownCode([] { C_WorkSpace ws(C_WorkSpace::OUTOFCORE, 1); });
  }
  EXPECT_EQ(4, code);
  EXPECT_TRUE(folder.Files().empty());
}
