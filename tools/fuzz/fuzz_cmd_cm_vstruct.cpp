// fuzz_cmd_cm_vstruct.cpp: structured lists of vectors (dense, tree, packed and windowed items,
// packed lists in memory or out of core) as command sequences decoded from bytes, run through
// the same runner and the same commands as their property harness (cm_vstruct_cmds.h): every
// allocation failing in turn, a refusal changing no item, no file, descriptor or mapping left.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd_fuzz.h"

#include "cm_vstruct_cmds.h"

namespace {

// Out-of-core packs make their files under TMPDIR: a folder of the target's own, made once
// (every file must go with its list, which the runner's counts and the end of each input hold).
void OwnTmpDir() {
  static const bool once = [] {
    std::string templ = "/tmp/kvfz_vs_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) setenv("TMPDIR", buf.data(), 1);
    return true;
  }();
  (void)once;
}

int FilesIn(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OwnTmpDir();
  kvtest::runner::QuietReports();
  FuzzedDataProvider in(data, size);
  kvtest::BytesSource src(in);
  // One list and a handful of commands on it: each is checked whole before the next is decoded.
  cmvs::RunSequence(src, 6);
  const char* dir = getenv("TMPDIR");
  KV_RUNNER_CHECK(dir == nullptr || FilesIn(dir) == 0, "a data file outlived its list");
  return 0;
}
