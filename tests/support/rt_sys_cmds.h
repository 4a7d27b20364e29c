// rt_sys_cmds.h: the runtime's heap, text conversions and file-system wrappers as commands of
// the shared runner (as drawn, every allocation failing in turn, nothing left open), and the
// environment commands of the wrappers: another working directory, a full file system, a
// removed or read-only folder, no memory on a fresh thread's first lookup; the message tool's
// changes of the world for the rest. The property harness and a fuzz target share them.
#ifndef KVELO_TEST_RT_SYS_CMDS_H
#define KVELO_TEST_RT_SYS_CMDS_H

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "draw_source.h"
#include "kvelosys.h"
#include "prop_runner.h"
#include "rt_log_env.h"
#include "rt_runner_steps.h"
#include "rt_msg_cmds.h"

namespace rtsys {

// The position of each Kind is its index into kKindNames, so the two lists must keep the same
// order, and kKindCount must equal the enum's 12 members, because DrawSys casts any index below
// kKindCount straight to a Kind.
enum class Kind { Malloc, Realloc, Strdup, ToWide, ToUtf8, Wgetenv, Tempnam, Rename, Access, Exist, Ftruncate,
                  ModTime };
constexpr int kKindCount = 12;
const char* const kKindNames[kKindCount] = {
    "kvelomem_malloc", "kvelomem_realloc", "kvelo_strdup", "kvelo_char2Tchar", "kvelo_Tchar2char", "kvelo_wgetenv",
    "kvelo_tempnam",   "kvelo_rename",     "kvelo_access", "kvelo_file_exist", "kvelo_ftruncate",  "kvelo_file_mod_time"};

// A process-wide hook, null until someone assigns it. Result calls it with the wrapper's name and
// whether the outcome counts as a failure. It is returned by reference so that a harness can set
// it.
inline void (*&OnCall())(const char*, bool) {
  static void (*hook)(const char*, bool) = nullptr;
  return hook;
}

// One private folder for every command of this family, made on first use. Make and CheckEnv call
// Reset on it before placing their files, so each command starts from the layout it sets up.
inline const logenv::PrivateDir& Folder() {
  static const logenv::PrivateDir dir("kvelo_rt_sys");
  return dir;
}

// Names of the folder (relative to it): files, a sub-folder, names no file has, and names in
// other scripts.
const std::vector<std::string>& NamePool() {
  // d.name and d.other are drawn as indices into this pool, so its size bounds them. Make creates
  // files under only some of these names, which leaves the rest with no file for the wrappers to
  // find.
  static const std::vector<std::string> pool = {"a.txt", "sub", "missing", "sub/b.dat", "\xc3\xa9t\xc3\xa9.txt",
                                                "\xe2\x82\xac/x", "\xf0\x9f\x98\x80.log"};
  return pool;
}

// Turns UTF-8 into one wchar_t per decoded value, taking each lead byte at face value. For
// example, 0xD0 0x96 gives n=2 and v=0x10, then (0x10<<6)|0x16 = 0x416. A sequence cut short by
// the end of the string uses only the bytes present.
inline std::wstring Wide(const std::string& utf8) {
  std::wstring w;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte sets the sequence length: below 0x80 is 1, below 0xE0 is 2, below 0xF0 is 3,
    // and anything else is 4.
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + static_cast<size_t>(k) < utf8.size(); ++k)
      v = (v << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
    w.push_back(static_cast<wchar_t>(v));
    i += static_cast<size_t>(n);
  }
  return w;
}

// name and other index NamePool. size feeds Malloc and Realloc, length feeds Ftruncate, mode feeds
// Access, and text feeds Strdup, both conversions and the environment value.
struct Draw {
  Kind kind = Kind::Malloc;
  int name = 0, other = 0;
  size_t size = 0;
  std::string text;
  long long length = 0;
  int mode = 0;
};

template <class Src>
Draw DrawSys(Src& src) {
  Draw d;
  d.kind = static_cast<Kind>(src.Index(kKindCount));
  d.name = static_cast<int>(src.Index(NamePool().size()));
  d.other = static_cast<int>(src.Index(NamePool().size()));
  static const size_t sizes[] = {0, 1, 16, 4095, 4096, 1 << 20};
  d.size = sizes[src.Index(6)];
  // Half the time the text is a pool name, so the conversions and strdup also meet the multi-byte
  // names.
  d.text = src.Flip() ? NamePool()[src.Index(NamePool().size())] : rtmsg::TextFrom(src);
  static const long long lengths[] = {0, 3, 4096, 100000, -1};
  d.length = lengths[src.Index(5)];
  static const int modes[] = {0, 2, 4, 6};
  d.mode = modes[src.Index(4)];
  return d;
}

inline std::string Describe(const Draw& d) {
  return std::string(kKindNames[static_cast<int>(d.kind)]) + " (" + NamePool()[d.name] + ", " + NamePool()[d.other] +
         ", size " + std::to_string(d.size) + ", " + std::to_string(d.text.size()) + "-byte text, length " +
         std::to_string(d.length) + ", mode " + std::to_string(d.mode) + ")";
}

class SysCmd {
 public:
  // Owns whatever the command allocated or opened: got and block through kvelomem_free, and fd
  // through close. It frees them when it is destroyed.
  struct State {
    std::wstring path, otherPath, wtext, dir, prefix, var;
    std::string text;
    void* block = nullptr;
    size_t blockSize = 0;
    void* got = nullptr;  // a block, narrow or wide text the command returned
    int fd = -1;
    long long r = 0;
    int err = 0;
    State() = default;
    // Make returns the State by value. This move therefore clears the source's pointers and
    // descriptor, so that only one State frees or closes them.
    State(State&& o) noexcept
        : path(std::move(o.path)), otherPath(std::move(o.otherPath)), wtext(std::move(o.wtext)), dir(std::move(o.dir)),
          prefix(std::move(o.prefix)), var(std::move(o.var)), text(std::move(o.text)), block(o.block),
          blockSize(o.blockSize), got(o.got), fd(o.fd), r(o.r), err(o.err) {
      o.block = o.got = nullptr;
      o.fd = -1;
    }
    State& operator=(State&&) = delete;
    ~State() {
      // When got is the same pointer as block, it is freed once, through block.
      if (got != nullptr && got != block) kvelomem_free(got, __FILE__, __LINE__);
      if (block != nullptr) kvelomem_free(block, __FILE__, __LINE__);
      if (fd >= 0) close(fd);
    }
  };
  struct Outcome {
    long long r = 0;
    std::string got;
    bool operator==(const Outcome& o) const { return r == o.r && got == o.got; }
  };
  using Snap = std::string;

  explicit SysCmd(const Draw& d) : d_(d) {}

  // Rebuilds the folder with its two sub-folders and three files. sub/b.dat holds 5000 bytes, so
  // the drawn lengths land below, inside and past it.
  State Make() const {
    kvtest::runner::QuietReports();
    const std::string here = Folder().path();
    Folder().Reset({"sub", "\xe2\x82\xac"});
    logenv::Put(here + "/a.txt", "alpha\n");
    logenv::Put(here + "/sub/b.dat", std::string(5000, 'b'));
    logenv::Put(here + "/\xc3\xa9t\xc3\xa9.txt", "summer\n");
    State s;
    s.path = Wide(here + "/" + NamePool()[d_.name]);
    // The ".moved" suffix keeps the rename target apart from the source even when other equals
    // name.
    s.otherPath = Wide(here + "/" + NamePool()[d_.other] + ".moved");
    s.text = d_.text;
    s.wtext = Wide(d_.text);
    s.dir = Wide(here + "/sub");
    s.prefix = Wide("pre");
    s.var = L"KVELO_RT_SYS_VALUE";
    // The variable is set with overwrite on, so each Make gives Wgetenv the current draw's text.
    setenv("KVELO_RT_SYS_VALUE", d_.text.c_str(), 1);
    if (d_.kind == Kind::Realloc) {
      s.blockSize = 64;
      s.block = kvelomem_malloc(s.blockSize, "rt-sys", 0, __FILE__, __LINE__);
      if (s.block != nullptr) std::memset(s.block, 'k', s.blockSize);
    }
    // Only Ftruncate opens the file, and only Realloc allocates a block; every other kind leaves
    // fd at -1 and block null.
    if (d_.kind == Kind::Ftruncate) s.fd = open((here + "/sub/b.dat").c_str(), O_RDWR | O_CLOEXEC);
    return s;
  }

  void Run(State& s) const {
    // errno is cleared first, so s.err holds only what the wrapper itself set.
    errno = 0;
    switch (d_.kind) {
      case Kind::Malloc: s.got = kvelomem_malloc(d_.size, "rt-sys", 0, __FILE__, __LINE__); break;
      case Kind::Realloc: {
        // Grows the block to size + 64, for example 4096 gives 4160. On null, block and blockSize
        // stay as they were and r stays 0, which IsFailure counts as a refusal.
        void* grown = kvelomem_realloc(s.block, d_.size + 64, "rt-sys", 0, __FILE__, __LINE__);
        if (grown != nullptr) {
          s.block = grown;
          s.blockSize = d_.size + 64;
          s.r = 1;
        }
        break;
      }
      case Kind::Strdup: s.got = kvelo_strdup(s.text.c_str(), "rt-sys"); break;
      case Kind::ToWide: s.got = kvelo_char2Tchar(s.text.c_str()); break;
      case Kind::ToUtf8: s.got = kvelo_Tchar2char(s.wtext.c_str()); break;
      case Kind::Wgetenv: {
        // The library keeps the value: copied out of it by Result, never freed here.
        const wchar_t* v = kvelo_wgetenv(s.var.c_str());
        s.r = v == nullptr ? -1 : static_cast<long long>(std::wcslen(v));
        break;
      }
      case Kind::Tempnam: s.got = kvelo_tempnam(s.dir.c_str(), s.prefix.c_str()); break;
      case Kind::Rename: s.r = kvelo_rename(s.path.c_str(), s.otherPath.c_str()); break;
      case Kind::Access: s.r = kvelo_access(s.path.c_str(), d_.mode); break;
      case Kind::Exist: s.r = kvelo_file_exist(s.path.c_str()); break;
      case Kind::Ftruncate: s.r = kvelo_ftruncate(s.fd, d_.length); break;
      // Only whether the time is non-zero is kept, since the time itself differs from run to run.
      case Kind::ModTime: s.r = kvelo_file_mod_time(s.path.c_str()) != 0 ? 1 : 0; break;
    }
    s.err = errno;
  }

  // Reduces the state to values that can be compared between runs: pointers become "<null>",
  // "block", the copied text or a wide length.
  Outcome Result(const State& s) const {
    Outcome o;
    o.r = s.r;
    switch (d_.kind) {
      case Kind::Malloc: o.got = s.got == nullptr ? "<null>" : "block"; break;
      case Kind::Strdup:
      case Kind::ToUtf8: o.got = s.got == nullptr ? "<null>" : std::string(static_cast<const char*>(s.got)); break;
      case Kind::ToWide:
        o.got = s.got == nullptr ? "<null>" : std::to_string(std::wcslen(static_cast<const wchar_t*>(s.got)));
        break;
      case Kind::Tempnam: {
        if (s.got == nullptr) {
          o.got = "<null>";
        } else {
          // A name no file has, in the folder asked for, with the prefix.
          const std::wstring n(static_cast<const wchar_t*>(s.got));
          // The prefix checked is the folder followed by "/pre", four wide characters longer than
          // dir.
          const bool inDir = n.compare(0, s.dir.size() + 4, s.dir + L"/pre") == 0;
          // A name counts as fresh only if it lies in the folder asked for and kvelo_file_exist
          // reports no file under it.
          o.got = inDir && kvelo_file_exist(n.c_str()) == 0 ? "fresh" : "not fresh";
        }
        break;
      }
      default: break;
    }
    // The hook fires on every call of Result, including the one inside CheckDrawn.
    if (OnCall() != nullptr) OnCall()(kKindNames[static_cast<int>(d_.kind)], IsFailure(o));
    return o;
  }

  // The folder's files, the reallocated block's bytes, the open file's position.
  Snap Snapshot(const State& s) const {
    // Records file sizes rather than contents, then the block's first 64 bytes, which is always in
    // range because the block starts at 64 bytes and Realloc only ever asks for size + 64.
    std::string snap;
    for (const auto& kv : logenv::Tree(Folder().path())) snap += kv.first + "=" + std::to_string(kv.second.size()) + ";";
    if (s.block != nullptr) snap += std::string(static_cast<const char*>(s.block), 64);
    if (s.fd >= 0) snap += "@" + std::to_string(lseek(s.fd, 0, SEEK_CUR));
    return snap;
  }

  // The failure values: null, -1 (wgetenv's null is counted so).
  bool IsFailure(const Outcome& o) const {
    switch (d_.kind) {
      case Kind::Malloc:
      case Kind::Strdup:
      case Kind::ToWide:
      case Kind::ToUtf8:
      case Kind::Tempnam: return o.got == "<null>";
      // r stays 0 only when realloc gave null.
      case Kind::Realloc: return o.r == 0;
      case Kind::Wgetenv:
      case Kind::Rename:
      case Kind::Access:
      case Kind::Ftruncate: return o.r == -1;
      default: return false;
    }
  }

  // Writes into the block and truncates the file to 10 bytes, so a block or descriptor left
  // unusable by a failed call shows up in what comes after.
  void Follow(State& s) const {
    if (s.block != nullptr) std::memset(s.block, 'f', 8);
    if (s.fd >= 0) (void)kvelo_ftruncate(s.fd, 10);
  }

  std::string Name() const { return Describe(d_); }

  // The checks hold only as drawn, when memory is plentiful. The tallies and the failing runs are
  // the runner's concern.
  void CheckDrawn(const State& s) const {
    const Outcome o = Result(s);
    if (d_.kind == Kind::Malloc) KV_RUNNER_CHECK(o.got == "block", Name() + ": no block as drawn");
    // Compared through c_str(), so a text with an embedded NUL is expected to be copied only up to
    // that NUL.
    if (d_.kind == Kind::Strdup) KV_RUNNER_CHECK(o.got == std::string(d_.text.c_str()), Name() + ": the copy differs");
    if (d_.kind == Kind::Tempnam) KV_RUNNER_CHECK(o.got == "fresh", Name() + ": " + o.got);
    if (d_.kind == Kind::Exist) {
      struct stat st;
      // Uses the same path as Run, checked independently with stat.
      const bool there = stat((Folder().path() + "/" + NamePool()[d_.name]).c_str(), &st) == 0;
      KV_RUNNER_CHECK(o.r == (there ? 1 : 0), Name() + ": exist gave " + std::to_string(o.r));
    }
  }

 private:
  Draw d_;
};

inline void CheckSys(const Draw& d, long twinK) { rtrun::RunThenCheck(SysCmd(d), twinK, 16, 24); }

// ---------------------------------------------------------------------------------------------
// The environment commands of the wrappers; a throwing controller and a second process are
// the message tool's (the wrappers report nothing and share no file).

inline void CheckEnv(const rtmsg::EnvDraw& e) {
  using logenv::Env;
  const logenv::PrivateDir& dir = Folder();
  const std::string here = dir.path();
  const std::string name = "sys: " + rtmsg::Describe(e);
  switch (e.env) {
    case Env::Chdir: {
      // A relative name is the file of the working directory of each call.
      dir.Reset({"a", "b"});
      logenv::Put(here + "/a/f.txt", "x");
      logenv::CwdGuard back;
      if (chdir((here + "/a").c_str()) != 0) return;
      const int inA = kvelo_file_exist(L"f.txt");
      KV_RUNNER_CHECK(chdir((here + "/b").c_str()) == 0, name + ": chdir");
      const int inB = kvelo_file_exist(L"f.txt");
      const int moved = kvelo_rename(L"f.txt", L"g.txt");
      // f.txt exists only in a, so the lookup from a gives 1, from b gives 0, and a rename started
      // from b must fail with -1.
      KV_RUNNER_CHECK(inA == 1 && inB == 0 && moved == -1, name + ": relative names follow the working directory");
      KV_RUNNER_CHECK(logenv::Tree(here).size() == 3, name + ": a refused rename changed a file");
      break;
    }
    case Env::FullFs: {
      // A file lengthened past the file-size limit: -1, the file and its position as they were.
      dir.Reset();
      logenv::Put(here + "/f.dat", "0123456789");
      const int fd = open((here + "/f.dat").c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) return;
      lseek(fd, 4, SEEK_SET);
      int r;
      {
        // The length asked for always exceeds the limit by room + 1. For example, room 0 sets a
        // limit of 10 and asks for 11.
        logenv::FileSizeLimit limit(static_cast<rlim_t>(10 + e.room));
        r = kvelo_ftruncate(fd, 10 + 2 * e.room + 1);
      }
      // The position was set to 4 before the call, so a failed ftruncate must leave it at 4.
      const long long pos = lseek(fd, 0, SEEK_CUR);
      close(fd);
      const std::string now = logenv::Bytes(here + "/f.dat");
      KV_RUNNER_CHECK(r == -1 && now == "0123456789" && pos == 4,
                      name + ": ftruncate past the limit gave " + std::to_string(r) + ", " +
                          std::to_string(now.size()) + " bytes, position " + std::to_string(pos));
      break;
    }
    case Env::FolderRemoved: {
      // A folder removed under a name: the calls fail or give what the platform gives, and
      // nothing comes back; a fresh name falls back to the temporary folder, never the gone one.
      dir.Reset({"gone"});
      // The folder is made and then removed, so its name points at nothing while the calls run.
      const std::wstring gone = Wide(here + "/gone");
      logenv::RemoveTree(here + "/gone");
      wchar_t* n = kvelo_tempnam(gone.c_str(), L"pre");
      // A null name is accepted. Otherwise the name must not start with the removed folder's path.
      const bool elsewhere = n == nullptr || std::wstring(n).compare(0, gone.size(), gone) != 0;
      if (n != nullptr) kvelomem_free(n, __FILE__, __LINE__);
      const int acc = kvelo_access((gone + L"/f").c_str(), 0);
      KV_RUNNER_CHECK(elsewhere && acc == -1 && logenv::Tree(here).empty(), name + ": the removed folder");
      break;
    }
    case Env::ReadOnly: {
      // A rename or unlink in a folder that refuses writes: -1, nothing changes.
      dir.Reset({"ro"});
      logenv::Put(here + "/ro/f.txt", "kept");
      const auto before = logenv::Tree(here);
      const logenv::ReadOnlyWay way = logenv::HowReadOnly(here);
      // When no read-only way is available, the path runs through an existing file, so both calls
      // still have to fail.
      const std::wstring f = Wide(way == logenv::ReadOnlyWay::None ? here + "/ro/f.txt/x" : here + "/ro/f.txt");
      const std::wstring g = Wide(here + "/ro/g.txt");
      auto body = [&]() -> int {
        const int a = kvelo_rename(f.c_str(), g.c_str());
        const int b = kvelo_unlink(f.c_str());
        return a == -1 && b == -1 ? logenv::kHeld : logenv::kBroken;
      };
      const int status = logenv::WithReadOnly(here + "/ro", way, body);
      KV_RUNNER_CHECK(status == logenv::kHeld, name + ": status " + std::to_string(status));
      // No names are allowed to change, so any change Tree reports means a failed call touched a
      // file.
      KV_RUNNER_CHECK(logenv::UnnamedChanges(before, logenv::Tree(here), {}).empty(), name + ": files changed");
      break;
    }
    case Env::FirstNoMemory: {
      // A fresh thread with no memory: its first wide lookup or conversion gives null, never
      // an abort; with memory back it works.
      setenv("KVELO_RT_SYS_FIRST", "value", 1);
      const int status = logenv::InChild(
          [&]() -> int {
            kvtest::faults::Arm(0, kvtest::faults::Mode::Persistent);
            // form picks a single call: an even form does the lookup and an odd form does the
            // conversion, and the other pointer stays null.
            const wchar_t* v = e.form % 2 == 0 ? kvelo_wgetenv(L"KVELO_RT_SYS_FIRST") : nullptr;
            wchar_t* w = e.form % 2 == 1 ? kvelo_char2Tchar("value") : nullptr;
            kvtest::faults::Disarm();
            // Under persistent failure, each call may give null or the right value, but never
            // anything else.
            const bool nullOrRight = (v == nullptr || std::wcscmp(v, L"value") == 0) &&
                                     (w == nullptr || std::wcscmp(w, L"value") == 0);
            kvelomem_free(w, __FILE__, __LINE__);
            // With memory back, the same lookup must now succeed.
            const wchar_t* again = kvelo_wgetenv(L"KVELO_RT_SYS_FIRST");
            const bool ok = nullOrRight && again != nullptr && std::wcscmp(again, L"value") == 0;
            if (!ok) std::fprintf(stderr, "%s: first lookup wrong or no value with memory back\n", name.c_str());
            return ok ? logenv::kHeld : logenv::kBroken;
          },
          true);
      rtrun::CheckChild(status, name);
      break;
    }
    // Every other environment, the throwing controller and the second process among them, is
    // checked by the message tool.
    default: rtmsg::CheckEnv(e); break;
  }
}

}  // namespace rtsys

#endif
