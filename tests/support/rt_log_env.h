// rt_log_env.h: the world around the runtime changed between library calls, for the message,
// call-stack, system and time harnesses and their fuzz targets: a private folder, another
// working directory, a full file system, a removed or read-only folder, a second process, a
// forked child in which an abort or an exception leaving a destructor shows as an exit status.
#ifndef KVELO_TEST_RT_LOG_ENV_H
#define KVELO_TEST_RT_LOG_ENV_H

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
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
#include <string>
#include <thread>

namespace logenv {

// The environment commands, one domain of the tally ("env"): every harness that uses them
// draws among all of them, so that each runs at the CI count.
enum class Env { Chdir, FullFs, FolderRemoved, ReadOnly, ThrowingCtrl, FirstNoMemory, SecondProcess };
constexpr int kEnvCount = 7;
const char* const kEnvNames[kEnvCount] = {"chdir",         "full file system", "folder removed",
                                          "read-only folder", "throwing controller",
                                          "no memory before a thread's first exception",
                                          "second process"};

// Removes a tree, giving write and search rights back first (a read-only folder's files).
inline void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") RemoveTree(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// A folder of this process's own under TMPDIR (or /tmp), removed whole with its files when it
// goes: the commands write nowhere else.
class PrivateDir {
 public:
  explicit PrivateDir(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/" + tag + "_XXXXXX";
    if (mkdtemp(&templ[0]) != nullptr) path_ = templ;
  }
  ~PrivateDir() {
    if (!path_.empty()) RemoveTree(path_);
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const std::string& path() const { return path_; }
  bool ok() const { return !path_.empty(); }
  // Empties the folder (its sub-folders too) and makes the sub-folders named.
  void Reset(std::initializer_list<const char*> subs = {}) const {
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") RemoveTree(path_ + "/" + n);
      }
      closedir(d);
    }
    for (const char* s : subs) mkdir((path_ + "/" + s).c_str(), 0700);
  }

 private:
  std::string path_;
};

// Puts the working directory back when it goes.
class CwdGuard {
 public:
  CwdGuard() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~CwdGuard() {
    if (fd_ >= 0) {
      if (fchdir(fd_) != 0) std::abort();  // every later relative name would be wrong
      close(fd_);
    }
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  int fd_;
};

// Every file below dir (relative name -> bytes; a folder is named with a trailing '/'): what a
// command may not change apart from the files it names.
inline void TreeInto(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string full = dir + "/" + n;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[rel + n + "/"] = "";
      TreeInto(full, rel + n + "/", out);
    } else if (FILE* f = std::fopen(full.c_str(), "rb")) {
      std::string bytes;
      char buf[4096];
      size_t k;
      while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, k);
      std::fclose(f);
      out[rel + n] = bytes;
    } else {
      out[rel + n] = "<unreadable>";
    }
  }
  closedir(d);
}
inline std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  TreeInto(dir, "", out);
  return out;
}

// The files of `after` that differ from `before`, other than the ones named in `named`
// (relative names): empty when the command changed only what the caller named.
inline std::string UnnamedChanges(const std::map<std::string, std::string>& before,
                                  const std::map<std::string, std::string>& after,
                                  std::initializer_list<std::string> named) {
  std::string changed;
  auto isNamed = [&](const std::string& n) {
    for (const std::string& x : named)
      if (x == n) return true;
    return false;
  };
  for (const auto& kv : after) {
    auto it = before.find(kv.first);
    if ((it == before.end() || it->second != kv.second) && !isNamed(kv.first)) changed += " " + kv.first;
  }
  for (const auto& kv : before)
    if (after.find(kv.first) == after.end() && !isNamed(kv.first)) changed += " -" + kv.first;
  return changed;
}

inline std::string Bytes(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, k);
    std::fclose(f);
  }
  return bytes;
}

// Replaces a file's bytes. The old file is unlinked first, not cut: cutting a file that holds
// unwritten data makes some file systems write it out first, at a cost of tens of milliseconds.
inline bool Put(const std::string& path, const std::string& bytes) {
  unlink(path.c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Exit statuses of a forked child: 0 the promises held, 1 one did not (the child printed
// which), 2 an exception left the body; a signal (abort, std::terminate) gives 128 + signal.
constexpr int kHeld = 0, kBroken = 1, kEscaped = 2;

// Runs body in a forked child, in a fresh thread when asked, and gives its exit status.
inline int InChild(const std::function<int()>& body, bool freshThread = false) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int code = kEscaped;
    auto run = [&] {
      try {
        code = body();
      } catch (...) {
        code = kEscaped;
      }
    };
    if (freshThread) {
      std::thread t(run);
      t.join();
    } else {
      run();
    }
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The C library's largest file size, lowered for this process while it lives, with SIGXFSZ
// ignored so that a write past it fails (EFBIG) instead of ending the process: a file system
// that fills at a chosen byte.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ok_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    if (ok_) {
      rlimit now = old_;
      now.rlim_cur = bytes;
      ok_ = setrlimit(RLIMIT_FSIZE, &now) == 0;
    }
  }
  ~FileSizeLimit() {
    if (ok_) setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
  sighandler_t oldHandler_;
};

// Whether a folder's missing write right stops this process: not for root (or a holder of
// CAP_DAC_OVERRIDE), which writes anywhere. Probed, not guessed from the user id.
inline bool RightsBind(const std::string& scratch) {
  const std::string d = scratch + "/.rights-probe";
  RemoveTree(d);
  if (mkdir(d.c_str(), 0500) != 0) return false;
  const std::string f = d + "/x";
  const int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const bool binds = fd < 0;
  if (fd >= 0) close(fd);
  RemoveTree(d);
  return binds;
}

// Inside a forked child only: makes `folder` read-only for this process as a file system that
// refuses every write, whatever its rights (a read-only bind of it in a mount name space of the
// child's own). False where the machine allows no such name space.
inline bool MakeReadOnlyInChild(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  return mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// How a folder is made read-only in this run: by its rights where they bind, by a read-only
// mount in a child where the machine allows it, or not at all (the command then says so and
// checks an unwritable place of another kind: a name below a regular file).
enum class ReadOnlyWay { Rights, Mount, None };
inline ReadOnlyWay HowReadOnly(const std::string& scratch) {
  static int way = -1;
  if (way < 0) {
    if (RightsBind(scratch)) {
      way = 0;
    } else {
      const std::string d = scratch + "/.mount-probe";
      mkdir(d.c_str(), 0700);
      const int st = InChild([&] {
        if (!MakeReadOnlyInChild(d)) return 3;
        const int fd = open((d + "/x").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
        return fd < 0 && errno == EROFS ? 0 : 3;
      });
      RemoveTree(d);
      way = st == 0 ? 1 : 2;
    }
  }
  return way == 0 ? ReadOnlyWay::Rights : way == 1 ? ReadOnlyWay::Mount : ReadOnlyWay::None;
}

// Runs body with `folder` read-only the way `way` says: a read-only mount in a forked child
// (3 where the child cannot make it), or the folder's rights around the call; its rights are
// given back after. Gives body's status.
template <class F>
int WithReadOnly(const std::string& folder, ReadOnlyWay way, F body) {
  if (way == ReadOnlyWay::Mount) return InChild([&] { return MakeReadOnlyInChild(folder) ? body() : 3; });
  if (way == ReadOnlyWay::Rights) chmod(folder.c_str(), 0500);
  const int status = body();
  chmod(folder.c_str(), 0700);
  return status;
}

}  // namespace logenv

#endif
