// A keyword rewrite aimed at a folder: the folder opens and locks like a file but cannot be
// read, so the copy is cut short by a read error and never replaces anything. The call
// reports -1, the folder stays, and no new file is left beside it. Aimed at a symbolic link
// to nothing, it is refused at once (it once retried without end), the link as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "chaine.h"

TEST(KeywordRewrite, AFolderIsNeitherReadNorReplaced) {
  char templ[] = "/tmp/kvkw_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string parent = templ;
  const std::string target = parent + "/settings";
  ASSERT_EQ(0, mkdir(target.c_str(), 0700));
  int found = 7;
  EXPECT_EQ(-1, subsitue_mot_cle(target.c_str(), "KEY", &found, "KEY=1"));
  EXPECT_EQ(0, found);
  struct stat st;
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  int entries = 0;
  if (DIR* d = opendir(parent.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ++entries;
    }
    closedir(d);
  }
  EXPECT_EQ(1, entries);  // the folder alone
  rmdir(target.c_str());
  rmdir(parent.c_str());
}

TEST(KeywordRewrite, ALinkToNothingIsRefusedAndLeftAsItWas) {
  char templ[] = "/tmp/kvkw_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string parent = templ;
  const std::string target = parent + "/settings";
  const std::string nowhere = parent + "/nowhere";
  ASSERT_EQ(0, symlink(nowhere.c_str(), target.c_str()));
  int found = 7;
  EXPECT_EQ(-1, subsitue_mot_cle(target.c_str(), "KEY", &found, "KEY=1"));
  EXPECT_EQ(0, found);
  char buf[4096];
  const ssize_t k = readlink(target.c_str(), buf, sizeof buf);
  ASSERT_GT(k, 0);
  EXPECT_EQ(nowhere, std::string(buf, static_cast<size_t>(k)));
  struct stat st;
  EXPECT_NE(0, stat(nowhere.c_str(), &st));  // nothing made through the link
  int entries = 0;
  if (DIR* d = opendir(parent.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ++entries;
    }
    closedir(d);
  }
  EXPECT_EQ(1, entries);  // the link alone: no temporary file left
  unlink(target.c_str());
  rmdir(parent.c_str());
}
