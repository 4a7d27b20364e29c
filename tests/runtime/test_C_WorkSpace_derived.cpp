// A work space whose derived class cannot remove its data file: Release passes the failure on
// as -1, and the base class, which owns the file, still removes it when the work space ends.
#include "C_WorkSpace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

using Kvelo::C_WorkSpace;

namespace {

class KeepsItsFile : public C_WorkSpace {
 public:
  KeepsItsFile() : C_WorkSpace(C_WorkSpace::OUTOFCORE, 1) {}
  int calls = 0;

 protected:
  int _RemoveDataFile(bool) override {
    ++calls;
    return -1;
  }
};

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(WorkSpaceDerived, AReleaseWhoseFileCannotGoIsMinusOne) {
  std::string path;
  {
    KeepsItsFile ws;
    const std::wstring wide = ws.getDataFileName();
    ASSERT_FALSE(wide.empty());
    path.assign(wide.begin(), wide.end());  // the temporary folder's names are plain ASCII here
    ASSERT_TRUE(Exists(path));
    EXPECT_EQ(-1, ws.Release());
    EXPECT_EQ(1, ws.calls);
    EXPECT_TRUE(Exists(path));  // the override removed nothing
  }
  EXPECT_FALSE(Exists(path));
}
