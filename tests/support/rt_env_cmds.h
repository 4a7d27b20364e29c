// rt_env_cmds.h: the world around the runtime's file calls, shared by the file, list and
// out-of-core harnesses and their fuzz targets. A World is a private folder tree (the work
// folder, a decoy folder beside it whose files shadow the work folder's names, a victims'
// folder that links point into) with the working directory and $TMPDIR it sets. Between
// library calls a harness changes it (chdir, a relative $TMPDIR); around one call it runs the
// call under a condition (a full file system, a read-only work folder, a link planted where
// the call will write, a second process made with fork doing its own call on the same file at
// the same time). Every file of the tree is hashed before and after: a file the caller did
// not name may not change, whatever the condition.
#ifndef KVELO_TEST_RT_ENV_CMDS_H
#define KVELO_TEST_RT_ENV_CMDS_H

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alloc_faults.h"
#include "draw_source.h"

#ifdef KVELO_DRAW_FROM_RAPIDCHECK
#include "prop_tally.h"
#endif

#include "runner_check.h"

namespace kvtest {
namespace rtenv {

// Counts under the property harnesses (the tally table and coverage by execution); nothing
// under a fuzz target, whose coverage is libFuzzer's.
inline void Count(const char* domain, int v, int n) {
#ifdef KVELO_DRAW_FROM_RAPIDCHECK
  ::kvtest::Ran(domain, v, 0, n);
#else
  (void)domain, (void)v, (void)n;
#endif
}
inline void Note(const std::string& what) {
#ifdef KVELO_DRAW_FROM_RAPIDCHECK
  ::kvtest::Ran(what);
#else
  (void)what;
#endif
}
// A name a run at the CI count must reach.
inline void Expect(const std::string& what) {
#ifdef KVELO_DRAW_FROM_RAPIDCHECK
  ::kvtest::Tally::Get().Expect(what);
#else
  (void)what;
#endif
}
// A step of the sequence, for the counterexample.
inline void Log(const std::string& what) {
#ifdef KVELO_DRAW_FROM_RAPIDCHECK
  RC_LOG() << what << "\n";
#else
  (void)what;
#endif
}
inline void CalledLib(const std::string& name, bool refused) {
#ifdef KVELO_DRAW_FROM_RAPIDCHECK
  ::kvtest::Called(name, refused);
#else
  (void)name, (void)refused;
#endif
}

// Whether a source has choices left: a fuzz input runs out, RapidCheck never does.
template <class Src>
auto MoreOf(Src& src, int) -> decltype(src.More()) {
  return src.More();
}
template <class Src>
bool MoreOf(Src&, long) {
  return true;
}
template <class Src>
bool More(Src& src) {
  return MoreOf(src, 0);
}

// A uniform choice of 0 .. n-1, counted under domain.
template <class Src>
int Pick(Src& src, const char* domain, int n) {
  const int v = static_cast<int>(src.Index(static_cast<size_t>(n)));
  Count(domain, v, n);
  return v;
}

// ---------------------------------------------------------------------------------------------
// Files as text: a tree's every entry by its path below the root. A regular file is "F" and
// its bytes, a symbolic link "L" and its target, a folder "D"; a hard link is the file it is.
using Tree = std::map<std::string, std::string>;

// One look at a name: false when no file had it at the open (out empty); else true, and out
// gets the bytes of the file the open found, read through that one descriptor. A watcher beside
// a writer judges each look whole: a second look (access, stat) may see a later file.
inline bool Look(const std::string& path, std::string& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return true;
}

inline std::string ReadWhole(const std::string& path) {
  std::string out;
  Look(path, out);
  return out;
}

inline bool WriteWhole(const std::string& path, const std::string& bytes, mode_t mode = 0666) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  const bool ok = bytes.empty() || write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  fchmod(fd, mode);  // whatever the umask: a read-only folder's files stay writable by anyone
  return close(fd) == 0 && ok;
}

inline void AddTree(const std::string& root, const std::string& rel, Tree& out) {
  const std::string at = rel.empty() ? root : root + "/" + rel;
  DIR* d = opendir(at.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string r = rel.empty() ? n : rel + "/" + n;
    const std::string p = root + "/" + r;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[r] = "D";
      AddTree(root, r, out);
    } else if (S_ISLNK(st.st_mode)) {
      char t[PATH_MAX + 1];
      const ssize_t k = readlink(p.c_str(), t, PATH_MAX);
      out[r] = "L" + std::string(t, k > 0 ? static_cast<size_t>(k) : 0);
    } else {
      out[r] = "F" + ReadWhole(p);
    }
  }
  closedir(d);
}

inline Tree TreeOf(const std::string& root) {
  Tree t;
  AddTree(root, "", t);
  return t;
}

// Where two trees differ, leaving out the entries `named` holds (paths below the root) and
// those `mayAppear` accepts as new (a temporary file the call was asked to make): "" when
// nothing else changed.
inline std::string OthersChanged(const Tree& before, const Tree& after, const std::set<std::string>& named,
                                 const std::function<bool(const std::string&)>& mayAppear = nullptr) {
  std::string out;
  for (const auto& kv : before) {
    if (named.count(kv.first)) continue;
    auto it = after.find(kv.first);
    if (it == after.end())
      out += "removed " + kv.first + "; ";
    else if (it->second != kv.second)
      out += "changed " + kv.first + " (" + std::to_string(kv.second.size()) + " -> " +
             std::to_string(it->second.size()) + " bytes); ";
  }
  for (const auto& kv : after)
    if (!before.count(kv.first) && !named.count(kv.first) && !(mayAppear && mayAppear(kv.first)))
      out += "new " + kv.first + "; ";
  return out;
}

// ---------------------------------------------------------------------------------------------
// The world.

// Whether the process can be kept from writing a folder by its mode: root passes over modes,
// so a read-only folder is then seen by a call run under another user id (seteuid, given
// back after the call).
inline bool IsRoot() { return geteuid() == 0; }
const uid_t kNobody = 65534;

class World {
 public:
  World() {
    const char* t = std::getenv("TMPDIR");
    m_hadTmp = t != nullptr;
    if (t) m_savedTmp = t;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) m_home = cwd;
    // A folder in memory when the machine has one: the calls' renames, syncs and the fault
    // sweep's many small files cost a disk's journal dearly. $TMPDIR, when set, is obeyed.
    struct stat shm;
    const bool inMemory = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0;
    const std::string where = t && *t && t[0] == '/' ? t : inMemory ? "/dev/shm" : "/tmp";
    std::string base = where + "/kvenv_XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) m_root = buf.data();
    m_work = m_root + "/work";
    m_decoy = m_root + "/decoy";
    KV_RUNNER_CHECK(!m_root.empty(), "rtenv: no private folder could be made");
    // A read-only folder is seen through another user id when the tests run as root: the
    // tree must then be open to it.
    chmod(m_root.c_str(), 0755);
    for (const char* sub : {"work", "decoy", "victims"}) mkdir((m_root + "/" + sub).c_str(), 0777);
    for (const char* sub : {"work", "decoy", "victims"}) chmod((m_root + "/" + sub).c_str(), 0777);
    signal(SIGXFSZ, SIG_IGN);  // a write past the size limit fails with EFBIG instead
    getrlimit(RLIMIT_FSIZE, &m_fsize);
    GoHome();
  }
  ~World() {
    Restore();
    if (!m_home.empty() && chdir(m_home.c_str()) != 0) std::perror("rtenv: chdir back");
    if (m_hadTmp)
      setenv("TMPDIR", m_savedTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    RemoveTree(m_root);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::string& Root() const { return m_root; }
  std::string Work() const { return m_root + "/work"; }
  std::string Decoy() const { return m_root + "/decoy"; }
  std::string Victims() const { return m_root + "/victims"; }
  // The folder the working directory is in ("work" or "decoy").
  std::string CwdFolder() const { return m_inDecoy ? "decoy" : "work"; }
  bool InDecoy() const { return m_inDecoy; }
  bool RelativeTmp() const { return m_relTmp; }

  // The working directory moves to the work or the decoy folder; $TMPDIR names the work
  // folder, absolutely or relative to the working directory.
  void Chdir(bool toDecoy) {
    KV_RUNNER_CHECK(chdir((toDecoy ? Decoy() : Work()).c_str()) == 0, "rtenv: chdir failed");
    m_inDecoy = toDecoy;
    SetTmp(m_relTmp);
  }
  void SetTmp(bool relative) {
    m_relTmp = relative;
    setenv("TMPDIR", relative ? (m_inDecoy ? "../work" : ".") : Work().c_str(), 1);
  }
  void GoHome() {
    m_inDecoy = false;
    m_relTmp = false;
    Chdir(false);
  }

  // Every entry of the tree, by its path below the root ("work/kw.txt").
  Tree Snapshot() const { return TreeOf(m_root); }

  // Conditions around one call: system calls only (the runner fails allocations in between).
  // Files cannot grow past `bytes` (RLIMIT_FSIZE; SIGXFSZ is ignored): a full file system.
  void FullOn(long bytes) const {
    struct rlimit lim = m_fsize;
    lim.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  // The folder takes no new entry and loses none (its files stay writable).
  void ReadOnlyOn(const std::string& folder) const {
    chmod((folder == "decoy" ? m_decoy : m_work).c_str(), 0555);
    if (IsRoot()) {
      if (seteuid(kNobody) != 0) std::perror("rtenv: seteuid");
    }
  }
  // Every condition lifted, whichever was on.
  void Restore() const {
    if (geteuid() != 0 && getuid() == 0) {
      if (seteuid(0) != 0) std::perror("rtenv: seteuid back");
      prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);  // a change of user id drops it: /proc/self again
    }
    chmod(m_work.c_str(), 0777);
    chmod(m_decoy.c_str(), 0777);
    setrlimit(RLIMIT_FSIZE, &m_fsize);
  }

  static void RemoveTree(const std::string& p) {
    struct stat st;
    if (p.empty() || lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      chmod(p.c_str(), 0777);
      std::vector<std::string> names;
      if (DIR* d = opendir(p.c_str())) {
        while (dirent* e = readdir(d)) {
          const std::string n = e->d_name;
          if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
      }
      for (const std::string& n : names) RemoveTree(p + "/" + n);
      rmdir(p.c_str());
    } else {
      unlink(p.c_str());
    }
  }
  // Empties a folder of the tree (work, decoy or victims), keeping the folder.
  void Empty(const std::string& sub) const {
    const std::string p = m_root + "/" + sub;
    if (DIR* d = opendir(p.c_str())) {
      std::vector<std::string> names;
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
      for (const std::string& n : names) RemoveTree(p + "/" + n);
    }
  }

 private:
  std::string m_root, m_work, m_decoy, m_home, m_savedTmp;
  bool m_hadTmp = false;
  bool m_inDecoy = false;
  bool m_relTmp = false;
  struct rlimit m_fsize {};
};

// ---------------------------------------------------------------------------------------------
// Commands on the world between library calls, and the condition of the next call.

enum WorldCmd { kStay, kChdirWork, kChdirDecoy, kTmpAbsolute, kTmpRelative, kWorldCmds };
const char* const kWorldCmdNames[] = {"stay", "chdir to the work folder", "chdir to the decoy folder",
                                      "absolute TMPDIR", "relative TMPDIR"};

inline void ApplyWorld(World& w, int cmd) {
  switch (cmd) {
    case kChdirWork: w.Chdir(false); break;
    case kChdirDecoy: w.Chdir(true); break;
    case kTmpAbsolute: w.SetTmp(false); break;
    case kTmpRelative: w.SetTmp(true); break;
    default: break;
  }
}

// What the next library call runs under.
enum Cond {
  kPlain,       // nothing
  kFullFs,      // files cannot grow past a few bytes
  kReadOnly,    // the work folder takes no new entry
  kSymlink,     // the name the call writes is a symbolic link to a victim's file
  kHardlink,    // ... a hard link to a victim's file
  kTempLinks,   // links to a victim's file at the names a fixed temporary name would take
  kRival,       // a second process does its own call on the same file at the same time
  kConds
};
const char* const kCondNames[] = {"plain", "full file system", "read-only folder", "symbolic link where written",
                                  "hard link where written", "links at fixed temporary names",
                                  "second process on the same file"};

struct Condition {
  int kind = kPlain;
  long fullAt = 0;  // kFullFs: the size files cannot pass
  std::string folder = "work";  // kReadOnly: the folder (below the root) that takes no new entry
};

template <class Src>
Condition DrawCondition(Src& src) {
  Condition c;
  // Mostly plain: the conditions are costly and each runs the whole fault sweep.
  c.kind = src.Index(2) == 0 ? kPlain : Pick(src, "env.condition", kConds);
  static const long sizes[] = {0, 1, 16, 100};
  c.fullAt = sizes[src.Index(4)];
  return c;
}

// A victim's file: bytes that no call of the harness ever names.
inline std::string PlantVictim(const World& w, const std::string& name) {
  const std::string p = w.Victims() + "/" + name;
  std::string bytes = "victim " + name + "\n";
  for (int i = 0; i < 40; ++i) bytes += "V " + std::to_string(i) + "\n";
  KV_RUNNER_CHECK(WriteWhole(p, bytes), "rtenv: victim not written");
  return p;
}

// Puts a link at `path` (made in Make, so before the call) to a victim's file, as the
// condition asks; for kTempLinks, at the names "<path>.tmp", "<path>~", "<path>.bak",
// "<path>.new" instead. The links are not the caller's: they and the victim must stay.
inline void PlantLinks(const World& w, const Condition& c, const std::string& path) {
  if (c.kind != kSymlink && c.kind != kHardlink && c.kind != kTempLinks) return;
  const std::string victim = PlantVictim(w, "v" + std::to_string(c.kind));
  if (c.kind == kTempLinks) {
    for (const char* ext : {".tmp", "~", ".bak", ".new", ".tmp0"}) {
      const std::string l = path + ext;
      unlink(l.c_str());
      KV_RUNNER_CHECK(symlink(victim.c_str(), l.c_str()) == 0, "rtenv: link not made at " + l);
    }
    return;
  }
  unlink(path.c_str());
  const int r = c.kind == kSymlink ? symlink(victim.c_str(), path.c_str()) : link(victim.c_str(), path.c_str());
  KV_RUNNER_CHECK(r == 0, "rtenv: link not made at " + path);
}

// A second process: forked in Make, waiting on a pipe; Go() lets it run its call while the
// caller runs its own; Wait() reaps it and gives its exit status (0: what it saw held).
class Rival {
 public:
  Rival() = default;
  Rival(const Rival&) = delete;
  Rival& operator=(const Rival&) = delete;
  Rival(Rival&& o) noexcept : m_pid(o.m_pid), m_go(o.m_go) {
    o.m_pid = -1;
    o.m_go = -1;
  }
  ~Rival() {
    Go();
    Wait();
  }
  // Starts the child, which runs body once released and exits with its result.
  void Start(const std::function<int()>& body) {
    int p[2];
    KV_RUNNER_CHECK(pipe(p) == 0, "rtenv: no pipe");
    std::fflush(nullptr);
    const pid_t pid = fork();
    KV_RUNNER_CHECK(pid >= 0, "rtenv: no fork");
    if (pid == 0) {
      faults::Disarm();
      close(p[1]);
      char c;
      const bool go = read(p[0], &c, 1) == 1;
      _exit(go ? body() : 0);
    }
    close(p[0]);
    m_pid = pid;
    m_go = p[1];
  }
  void Go() {
    if (m_go >= 0) {
      const char c = 'g';
      if (write(m_go, &c, 1) != 1) {
      }
      close(m_go);
      m_go = -1;
    }
  }
  int Wait() {
    if (m_pid <= 0) return m_status;
    int st = 0;
    while (waitpid(m_pid, &st, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    return m_status;
  }
  bool Started() const { return m_pid > 0 || m_status >= 0; }

 private:
  pid_t m_pid = -1;
  int m_go = -1;
  int m_status = -1;
};

// Runs the condition's switches around a call (system calls only, nothing allocated: the
// runner counts and fails the call's allocations).
template <class F>
void Under(const World& w, const Condition& c, F call) {
  if (c.kind == kFullFs) w.FullOn(c.fullAt);
  if (c.kind == kReadOnly) w.ReadOnlyOn(c.folder);
  call();
  w.Restore();
}

}  // namespace rtenv
}  // namespace kvtest

#endif
