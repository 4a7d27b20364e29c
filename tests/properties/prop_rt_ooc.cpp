// prop_rt_ooc.cpp: out-of-core units and registered mappings, driven by random command
// sequences. The harness keeps what every file of a private directory must hold, byte for
// byte, and what every unit and mapping must show; after every command the directory, the
// views, the queries and the memory mode must agree with it. Names are drawn plain, spelt
// otherwise (with "/./", with extra slashes up to the system's path limit, through a hard
// link), with odd characters, or invalid. Every call goes through the shared runner first
// (with each allocation failing in turn, and a failed run's state against its twin's), and
// some run short of disk (files that cannot grow). A refused call must change nothing: not a
// unit, not a view, not a byte of any file, the caller's own files included. The world changes between
// calls too: the working directory moves to a folder whose files have the names of the
// harness's files (no call may touch them), $TMPDIR becomes relative, names are spelt relative
// to the working directory, and a unit's file is removed from outside, its name given to a new
// file or to a link to someone's file (resizes and deleting frees are then refused, and that
// file never changes). At the end every unit is freed: no file the harness did not make itself,
// no view and no descriptor may remain.
#define KVELO_DRAW_FROM_RAPIDCHECK 1
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvelo_mmap.h"
#include "kvelomem_ooc.h"
#include "kvelosys.h"
#include "msgcapture.h"
#include "prop_rt_mem_files.h"
#include "prop_runner.h"
#include "prop_support.h"
#include "rt_ooc_cmds.h"

// clang-format off
KVELO_HOLDS(
    "kvelomem_calloc_ooc", "kvelomem_malloc_ooc", "kvelomem_realloc_ooc", "kvelomem_free_ooc",
    "kvelomem_get_mapped_filename", "kvelomem_get_mapped_unit", "kvelomem_get_mapped_size",
    "kvelomem_close_mapped_unit", "kvelomem_ismapped", "kvelomem_getmode", "kvelomem_setmode",
    "kvelo_mmap", "kvelo_mmap_", "kvelo_munmap", "kvelo_munmap_", "free_variables_kvelo_mmap");
// Counted where they are called, here and by the runner's commands (rt_ooc_cmds.h).
KVELO_RUNS(
    "kvelomem_calloc_ooc", "kvelomem_malloc_ooc", "kvelomem_realloc_ooc", "kvelomem_free_ooc",
    "kvelomem_get_mapped_filename", "kvelomem_get_mapped_unit", "kvelomem_get_mapped_size",
    "kvelomem_close_mapped_unit", "kvelomem_ismapped", "kvelomem_getmode", "kvelomem_setmode",
    "kvelo_mmap", "kvelo_mmap_", "kvelo_munmap", "kvelo_munmap_", "free_variables_kvelo_mmap");
KVELO_REFUSES(
    "kvelomem_calloc_ooc", "kvelomem_malloc_ooc", "kvelomem_realloc_ooc", "kvelomem_free_ooc",
    "kvelomem_get_mapped_filename", "kvelomem_setmode", "kvelo_mmap", "kvelo_mmap_", "kvelo_munmap");
// clang-format on

namespace {

using kvtest::rtmem::Bytes;
using kvtest::rtmem::Dir;
using kvtest::rtmem::Fault;
using kvtest::rtmem::Quietly;
using kvtest::rtmem::UnderFault;
using kvtest::rtmem::Utf8;
using kvtest::rtmem::WideAscii;

const char kTag[] = "prop_rt_ooc";

// KVRTMEM_SKIP="a,b": scenarios a long run by hand leaves out, to look past a fault already
// known (see the labels where Skip is asked).
bool Skip(const char* label) {
  const char* env = std::getenv("KVRTMEM_SKIP");
  if (!env) return false;
  const std::string list = std::string(",") + env + ",";
  return list.find(std::string(",") + label + ",") != std::string::npos;
}
const size_t kHuge = size_t{1} << 62;  // fits an offset, not a file system

struct Unit {
  MMAP_HANDLE* h;
  std::wstring name;  // as given to the library (or as it named its temporary file)
  std::string entry;  // the file's entry in the directory
  size_t size;
  bool orphan;        // its file was removed from outside: only the view holds its bytes
  Bytes bytes;        // an orphan's bytes
};

struct Raw {
  MMAP_HANDLE* h;
  std::string entry;
  size_t offset, length;
  bool writable;
};

// The files of a folder other than the harness's, with their bytes.
std::map<std::string, Bytes> FolderContents(const std::string& dir) {
  std::map<std::string, Bytes> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out[n] = Dir::ReadAll(dir + "/" + n);
    }
    closedir(d);
  }
  return out;
}

// The harness's folder is made in memory when the machine has a folder there and $TMPDIR
// names none: every call of the runner's sweep makes, sizes and removes files, which a disk's
// journal makes dear. $TMPDIR is as it was once the harness's folder is gone.
struct InMemory {
  bool set = false;
  InMemory() {
    if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0) set = setenv("TMPDIR", "/dev/shm", 1) == 0;
  }
  ~InMemory() {
    if (set) unsetenv("TMPDIR");
  }
};

struct Sut {
  InMemory inMemory;  // before the folder, which is made under $TMPDIR
  Dir dir;
  std::vector<Unit> units;
  std::vector<Raw> raws;
  std::vector<MMAP_HANDLE*> spares;    // unmapped handles of the harness, to be mapped again
  std::map<std::string, Bytes> files;  // what every entry of the directory must hold
  int mode = 1;
  int modeAtStart = 1;
  int serial = 0;
  // The world: the working directory is the harness's folder or the decoy folder beside it,
  // whose files have the names of the harness's files and other bytes; $TMPDIR names the
  // harness's folder, absolutely or relative to the working directory.
  std::string home;                          // the working directory found, put back at the end
  std::string decoy;                         // the decoy folder
  std::map<std::string, Bytes> decoyFiles;   // what it must hold
  bool inDecoy = false;
  bool relTmp = false;
  std::set<std::string> aliases;             // entries that are links to a file of someone's
  std::set<std::string> seen;                // what the case met of the world's changes

  Sut() {
    mode = modeAtStart = kvelomem_getmode();
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) home = buf;
    const std::string parent = dir.Path().substr(0, dir.Path().rfind('/'));
    std::string t = parent + "/kvdecoy_XXXXXX";
    if (mkdtemp(&t[0])) decoy = t;
    RC_ASSERT(!decoy.empty());
    RC_ASSERT(chdir(dir.Path().c_str()) == 0);
  }
  ~Sut() {
    // A failing case may leave anything: everything goes, quietly.
    Quietly([&] {
      int st = 0;
      for (Unit& u : units) {
        kvelomem_free_ooc(u.h, 1, kTag, __FILE__, __LINE__, &st);
        if (kvelomem_ismapped(u.h)) kvelomem_free_ooc(u.h, 2, kTag, __FILE__, __LINE__, &st);
      }
      for (Raw& r : raws) {
        kvelo_munmap(r.h, kTag, __FILE__, __LINE__, &st);
        kvelomem_free(r.h, __FILE__, __LINE__);
      }
      for (MMAP_HANDLE* h : spares) kvelomem_free(h, __FILE__, __LINE__);
    });
    kvelomem_setmode(modeAtStart);
    if (!home.empty() && chdir(home.c_str()) != 0) std::perror("prop_rt_ooc: chdir back");
    setenv("TMPDIR", dir.Path().c_str(), 1);  // dir puts back the one it found
    for (const auto& kv : FolderContents(decoy)) unlink((decoy + "/" + kv.first).c_str());
    rmdir(decoy.c_str());
  }
  // The folder's name as seen from the working directory, with its slash: "" or "../<dir>/".
  std::string FromCwd() const { return inDecoy ? "../" + dir.Path().substr(dir.Path().rfind('/') + 1) + "/" : ""; }
  // $TMPDIR as relTmp asks, naming the harness's folder from the working directory.
  void SetTmp() const {
    const std::string rel = inDecoy ? FromCwd() : std::string(".");
    setenv("TMPDIR", relTmp ? rel.c_str() : dir.Path().c_str(), 1);
  }
  // Indices of the units whose file has its name: those whose name a caller can use.
  std::vector<size_t> Named() const {
    std::vector<size_t> v;
    for (size_t i = 0; i < units.size(); ++i)
      if (!units[i].orphan) v.push_back(i);
    return v;
  }
  bool UsedByUnit(const std::string& entry) const {
    for (const Unit& u : units)
      if (u.entry == entry) return true;
    return false;
  }
};

struct Model {};
using Cmd = rc::state::Command<Model, Sut>;

Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 7 + 3 + static_cast<size_t>(seed) * 13) % 251);
  return b;
}

std::wstring FileNameOf(MMAP_HANDLE* h) {
  int st = 1;
  wchar_t* w = kvelomem_get_mapped_filename(h, kTag, __LINE__, &st);
  RC_ASSERT(st == 0);
  RC_ASSERT((w != nullptr));
  std::wstring s(w);
  if (*w) kvelomem_free(w, __FILE__, __LINE__);
  return s;
}

// "" when the directory holds what want says, else where it differs (names, lengths, first
// differing byte): a short text for the counterexample.
std::string DirDiff(const std::map<std::string, Bytes>& got, const std::map<std::string, Bytes>& want) {
  std::ostringstream os;
  for (const auto& kv : want) {
    auto it = got.find(kv.first);
    if (it == got.end()) {
      os << "missing \"" << kv.first << "\" (" << kv.second.size() << " bytes); ";
      continue;
    }
    if (it->second == kv.second) continue;
    size_t i = 0;
    while (i < it->second.size() && i < kv.second.size() && it->second[i] == kv.second[i]) ++i;
    os << "\"" << kv.first << "\": " << it->second.size() << " bytes, want " << kv.second.size() << ", first difference at "
       << i << "; ";
  }
  for (const auto& kv : got)
    if (!want.count(kv.first)) os << "extra \"" << kv.first << "\" (" << kv.second.size() << " bytes); ";
  return os.str();
}

// The whole state against what the harness holds. The files come first: a view of a file that
// was cut under it would fault when read.
void Check(const Sut& s) {
  RC_ASSERT(DirDiff(s.dir.Contents(), s.files) == "");
  RC_ASSERT(DirDiff(FolderContents(s.decoy), s.decoyFiles) == "");
  size_t orphans = 0;
  for (const Unit& u : s.units) {
    RC_ASSERT(kvelomem_ismapped(u.h) == 1);
    RC_ASSERT(u.h->state == 'Y');
    int st = 1;
    RC_ASSERT(kvelomem_get_mapped_size(u.h, kTag, __LINE__, &st) == u.size);
    RC_ASSERT(st == 0);
    RC_ASSERT(FileNameOf(u.h) == u.name);
    if (u.orphan) {
      ++orphans;
      RC_ASSERT(u.bytes.size() == u.size);
      RC_ASSERT(std::memcmp(u.h->address, u.bytes.data(), u.size) == 0);
      continue;
    }
    const Bytes& f = s.files.at(u.entry);
    RC_ASSERT(f.size() >= u.size);
    RC_ASSERT(std::memcmp(u.h->address, f.data(), u.size) == 0);
  }
  for (const Raw& r : s.raws) {
    RC_ASSERT(r.h->state == 'Y');
    RC_ASSERT(kvelomem_ismapped(r.h) == 0);
    const Bytes& f = s.files.at(r.entry);
    RC_ASSERT(f.size() >= r.offset + r.length);
    RC_ASSERT(std::memcmp(r.h->address, f.data() + r.offset, r.length) == 0);
  }
  RC_ASSERT(kvelomem_getmode() == s.mode);
  RC_ASSERT(s.dir.OpenDescriptors() == 0);
  // Every view is one mapping of the directory's files; one more is a view left behind.
  const std::vector<std::string> maps = s.dir.Mappings();
  RC_ASSERT(maps.size() <= s.units.size() + s.raws.size());
  size_t deleted = 0;  // only the views of orphans are views of deleted files
  for (const std::string& line : maps) deleted += line.find("(deleted)") != std::string::npos;
  RC_ASSERT(deleted <= orphans);
}

bool SameHandle(const MMAP_HANDLE& a, const MMAP_HANDLE& b) {
  return a.address == b.address && a.id == b.id && a.state == b.state && a.reserved == b.reserved;
}

// What a refusal must leave: every handle as it was (the harness's model is unchanged, so
// Check covers files, views and queries).
struct Handles {
  std::vector<MMAP_HANDLE> u, r;
  explicit Handles(const Sut& s) {
    for (const Unit& x : s.units) u.push_back(*x.h);
    for (const Raw& x : s.raws) r.push_back(*x.h);
  }
  void ExpectSame(const Sut& s) const {
    RC_ASSERT(u.size() == s.units.size());
    for (size_t i = 0; i < u.size(); ++i) RC_ASSERT(SameHandle(u[i], *s.units[i].h));
    for (size_t i = 0; i < r.size(); ++i) RC_ASSERT(SameHandle(r[i], *s.raws[i].h));
  }
};

// A kind among 0 .. n-1, each as likely at every size (inRange grows with the case's size and
// starves the last kinds at the counts a run makes).
rc::Gen<int> AnyOf(int n) {
  std::vector<int> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 0);
  return rc::gen::elementOf(v);
}

// How a command names a file.
enum NameKind {
  kNull,       // no name: a temporary file
  kFresh,      // a name no file has
  kExisting,   // a file of the caller's (made now, or one left from before)
  kLiveSame,   // the file of a live unit, as the unit names it
  kLiveOther,  // the same file spelt otherwise
  kLiveLink,   // a hard link to it
  kNoDir,      // in a directory that does not exist
  kTheDir,     // the directory itself
  kInvalid,    // not text (a lone surrogate, a value beyond Unicode)
  kTooLong,    // exactly PATH_MAX bytes
};
const char* const kKindNames[] = {"null", "fresh", "existing", "live", "live-other-spelling", "live-hard-link",
                                  "no-dir", "the-dir", "invalid", "PATH_MAX"};

rc::Gen<int> AnyNameKind() {
  return rc::gen::weightedOneOf<int>({{3, rc::gen::just<int>(kNull)},
                                      {3, rc::gen::just<int>(kFresh)},
                                      {3, rc::gen::just<int>(kExisting)},
                                      {1, rc::gen::just<int>(kLiveSame)},
                                      {2, rc::gen::just<int>(kLiveOther)},
                                      {1, rc::gen::just<int>(kLiveLink)},
                                      {1, rc::gen::element<int>(kNoDir, kTheDir, kInvalid, kTooLong)}});
}

// A name resolved against the state: the wide name to pass (null for kNull), the entry it
// lands on, whether a call with it can succeed, and a hard link made for the call.
struct Named {
  int kind = kNull;
  bool hasName = false;
  std::wstring name;
  std::string entry;
  bool usable = false;
  std::string link;  // an extra entry of the harness, removed after the call
};

struct NameDraw {
  int kind = *AnyNameKind();
  // plain, with "/./", padded to PATH_MAX - 1 bytes, relative to the working directory
  int spelling = kvtest::Pick("Name.spelling", 0, 4);
  int odd = kvtest::Pick("Name.odd", 0, 8);
  int pick = *kvtest::Choice(0, 64);
  bool reuse = *rc::gen::arbitrary<bool>();
  int length = *rc::gen::element(1, 100, 4096, 5000, 10000);

  std::wstring Spell(const Sut& s, const std::wstring& entry, int how) const {
    const std::wstring dir = WideAscii(s.dir.Path());
    if (how == 1) return dir + L"/./" + entry;
    if (how == 3) return WideAscii(s.FromCwd()) + entry;
    if (how == 2) {
      // Extra slashes fill the path to the longest the system takes.
      const size_t bytes = Utf8(dir + L"/" + entry).size();
      if (bytes < PATH_MAX - 1) return dir + std::wstring(PATH_MAX - 1 - bytes + 1, L'/') + entry;
    }
    return dir + L"/" + entry;
  }

  // Resolves the draw; a kind that the state cannot serve falls back to a fresh name.
  Named Resolve(Sut& s, bool forAdoption) const {
    Named n;
    n.kind = kind;
    const std::vector<size_t> named = s.Named();  // the live units whose file has its name
    if ((kind == kLiveSame || kind == kLiveOther || kind == kLiveLink) && named.empty()) n.kind = kFresh;
    switch (n.kind) {
      case kNull:
        n.usable = !forAdoption;
        return n;
      case kFresh: {
        std::wstring e;
        do e = kvtest::rtmem::OddName(odd, ++s.serial);
        while (s.files.count(Utf8(e)));
        n.hasName = true;
        n.name = Spell(s, e, spelling);
        n.entry = Utf8(e);
        n.usable = !forAdoption;
        return n;
      }
      case kExisting: {
        std::vector<std::string> free;
        for (const auto& kv : s.files)
          if (!s.UsedByUnit(kv.first) && kv.first.compare(0, 3, "raw") != 0 && kv.first.compare(0, 3, "vic") != 0 &&
              !s.aliases.count(kv.first))
            free.push_back(kv.first);
        if (reuse && !free.empty()) {
          n.entry = free[static_cast<size_t>(pick) % free.size()];
        } else {
          const std::wstring e = kvtest::rtmem::OddName(odd, ++s.serial);
          n.entry = Utf8(e);
          const Bytes b = Pattern(static_cast<size_t>(length), s.serial);
          RC_ASSERT(Dir::WriteAll(s.dir.File(n.entry), b));
          s.files[n.entry] = b;
        }
        // The entry's wide name: entries made here are the UTF-8 of OddName, or KVTMP names.
        std::wstring we;
        RC_ASSERT(FromUtf8(n.entry, we));
        n.hasName = true;
        n.name = Spell(s, we, spelling);
        n.usable = true;
        return n;
      }
      case kLiveSame:
      case kLiveOther:
      case kLiveLink: {
        const Unit& u = s.units[named[static_cast<size_t>(pick) % named.size()]];
        n.hasName = true;
        n.entry = u.entry;
        if (n.kind == kLiveSame) {
          n.name = u.name;
        } else if (n.kind == kLiveOther) {
          std::wstring we;
          RC_ASSERT(FromUtf8(u.entry, we));
          n.name = Spell(s, we, spelling == 0 ? 1 : spelling);
          if (n.name == u.name) n.name = Spell(s, we, spelling == 1 ? 2 : 1);
          if (n.name == u.name) n.name = Spell(s, we, 2);
        } else {
          n.link = "link" + std::to_string(++s.serial);
          RC_ASSERT(link(s.dir.File(u.entry).c_str(), s.dir.File(n.link).c_str()) == 0);
          n.name = WideAscii(s.dir.File(n.link));
        }
        return n;
      }
      case kNoDir:
        n.hasName = true;
        n.name = WideAscii(s.dir.Path()) + L"/nodir/f";
        return n;
      case kTheDir:
        n.hasName = true;
        n.name = WideAscii(s.dir.Path());
        return n;
      case kInvalid:
        n.hasName = true;
        n.name = WideAscii(s.dir.File("bad")) + static_cast<wchar_t>(odd % 2 ? 0xD800 : 0x110000);
        return n;
      default: {  // kTooLong: a fresh entry spelt in exactly PATH_MAX bytes
        const std::wstring dir = WideAscii(s.dir.Path());
        const std::wstring e = L"long" + std::to_wstring(++s.serial);
        const size_t bytes = Utf8(dir + L"/" + e).size();
        n.hasName = true;
        n.name = dir + std::wstring(PATH_MAX - bytes + 1, L'/') + e;
        RC_ASSERT(Utf8(n.name).size() == static_cast<size_t>(PATH_MAX));
        return n;
      }
    }
  }

  static bool FromUtf8(const std::string& s, std::wstring& out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
      unsigned long v = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
      if (i + static_cast<size_t>(extra) >= s.size() + (extra ? 0 : 1)) return false;
      for (int k = 1; k <= extra; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
      out += static_cast<wchar_t>(v);
      i += static_cast<size_t>(extra) + 1;
    }
    return true;
  }

  void Show(std::ostream& os) const {
    os << kKindNames[kind] << "(spelling " << spelling << ", odd " << odd << ", pick " << pick
       << (reuse ? ", reuse" : "") << ", len " << length << ")";
  }
};

// After the call: a hard link made for it must still hold the unit's bytes; then it goes.
void DropLink(Sut& s, const Named& n) {
  if (n.link.empty()) return;
  RC_ASSERT(Dir::ReadAll(s.dir.File(n.link)) == s.files.at(n.entry));
  unlink(s.dir.File(n.link).c_str());
}

// A want of memory is failed by the shared runner; the harness's own fault around the call
// on its system is a full disk alone (files that cannot grow), which the runner does not do.
rc::Gen<Fault> DiskFault() {
  return rc::gen::weightedOneOf<Fault>({
      {8, rc::gen::just(Fault{})},
      {1, rc::gen::map(rc::gen::element(0, 100, 4096, 6000), [](int k) { return Fault{Fault::Disk, k}; })},
  });
}

// Resizes and frees go through the shared runner first, on a unit made afresh in a folder of
// the runner's own with the drawn unit's size and bytes (a live unit cannot be copied), its
// file removed when the drawn unit's was, and the handle passed as drawn: the unit's own, a
// copy of it, a registered mapping's without unit, or null. The runner's twin makes its unit
// under a name of its own (a live unit's name takes no second unit). The folder, the view and
// what later calls see (the unit grown, read and freed) are the snapshot.
struct RunnerFolder {
  std::string path;
  // In memory when the machine has a folder there: every run of the sweep makes, maps and
  // removes a file, which a disk's journal makes dear.
  explicit RunnerFolder(std::string parent) {
    if (access("/dev/shm", W_OK) == 0) parent = "/dev/shm";
    std::string t = parent + "/kvunits_XXXXXX";
    if (mkdtemp(&t[0])) path = t;
  }
  ~RunnerFolder() {
    if (DIR* d = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(d);
      for (const std::string& n : names) unlink((path + "/" + n).c_str());
    }
    rmdir(path.c_str());
  }
  std::string File(const std::string& n) const { return path + "/" + n; }
  std::map<std::string, Bytes> Contents() const { return FolderContents(path); }
};

struct UnitWork {
  MMAP_HANDLE* h = nullptr;    // the unit made for the call, while it has one
  MMAP_HANDLE copy{};          // a copy of its handle
  MMAP_HANDLE* raw = nullptr;  // a registered mapping without unit
  MMAP_HANDLE* arg = nullptr;  // what the call is given
  bool orphan = false;
  size_t size = 0;
  int st = 7;
  long rc = -7;
  int* live = nullptr;
  std::string after;
  std::wstring name;  // the twin's own file, for an adoption
  UnitWork() = default;
  UnitWork(UnitWork&& o) noexcept
      : h(o.h), copy(o.copy), raw(o.raw), orphan(o.orphan), size(o.size), st(o.st), rc(o.rc), live(o.live),
        after(std::move(o.after)), name(std::move(o.name)) {
    arg = o.arg == &o.copy ? &copy : o.arg;
    o.h = o.raw = o.arg = nullptr;
    o.live = nullptr;
  }
  ~UnitWork() {
    Quietly([&] {
      int x = 0;
      if (h) {
        kvelomem_free_ooc(h, orphan ? 2 : 1, kTag, __FILE__, __LINE__, &x);
        if (x != 0) kvelomem_free_ooc(h, 2, kTag, __FILE__, __LINE__, &x);
      }
      if (raw) {
        kvelo_munmap(raw, kTag, __FILE__, __LINE__, &x);
        kvelomem_free(raw, __FILE__, __LINE__);
      }
    });
    if (live) --*live;
  }
  Bytes View() const {
    Bytes b;
    if (h && h->address) b.assign(static_cast<const unsigned char*>(h->address),
                                  static_cast<const unsigned char*>(h->address) + size);
    return b;
  }
};
struct UnitWorkOut {
  long rc;
  int st;
  Bytes view;
  bool operator==(const UnitWorkOut& o) const { return rc == o.rc && st == o.st && view == o.view; }
};
struct UnitWorkSnap {
  std::map<std::string, Bytes> dir;
  Bytes view;
  std::string after;
  bool operator==(const UnitWorkSnap& o) const { return dir == o.dir && view == o.view && after == o.after; }
};

// target: 0 the unit's handle, 1 a copy of it, 2 a handle without unit, 3 null, 4 a handle
// the library never made. twinFile (an adoption): the file the twin is given instead of the
// drawn one, a copy of it in the runner's folder, whose name the call then takes from
// w.name; the harness's folder is then in the snapshot, and no later call runs (they would
// change a file of the harness's).
void RunUnitStep(const Sut& s, const char* name, int target, size_t size, const Bytes& bytes, bool orphan,
                 std::function<void(UnitWork&)> call, const Bytes* twinFile = nullptr) {
  static RunnerFolder dir(s.dir.Path().substr(0, s.dir.Path().rfind('/')));
  int live = 0;
  kvtest::runner::Step<UnitWork, UnitWorkOut, UnitWorkSnap> st;
  st.name = name;
  st.make = [&] {
    UnitWork w;
    const std::string leaf = live > 0 ? "unitt" : "unit";
    w.live = &live;
    ++live;
    if (twinFile && live > 1) {
      RC_ASSERT(Dir::WriteAll(dir.File("adoptt"), *twinFile));
      w.name = WideAscii(dir.File("adoptt"));
    }
    if (target == 4) {
      w.copy.address = &w.copy;
      w.copy.id = -5;
      w.copy.state = 'Y';
      w.arg = &w.copy;
    }
    if (target == 0 || target == 1) {
      const std::wstring n = WideAscii(dir.File(leaf));
      int x = 7;
      Quietly([&] { w.h = kvelomem_calloc_ooc(1, size, n.c_str(), kTag, __FILE__, __LINE__, &x); });
      RC_ASSERT((w.h != nullptr));
      w.size = size;
      if (size) std::memcpy(w.h->address, bytes.data(), size);
      if (orphan) RC_ASSERT(unlink(dir.File(leaf).c_str()) == 0);
      w.orphan = orphan;
      w.copy = *w.h;
      w.arg = target == 0 ? w.h : &w.copy;
    } else if (target == 2) {
      static const bool laid = Dir::WriteAll(dir.File("raw"), Pattern(200, 5));
      RC_ASSERT(laid);
      const std::wstring n = WideAscii(dir.File("raw"));
      int x = 7;
      Quietly([&] { w.raw = kvelo_mmap(nullptr, -1, n.c_str(), 0, 0, 200, kTag, __FILE__, __LINE__, &x); });
      RC_ASSERT((w.raw != nullptr));
      w.arg = w.raw;
    }
    return w;
  };
  st.run = [&](UnitWork& w) { Quietly([&] { call(w); }); };
  st.result = [](const UnitWork& w) { return UnitWorkOut{w.rc, w.st, w.View()}; };
  st.snapshot = [&](const UnitWork& w) {
    UnitWorkSnap sn{dir.Contents(), w.View(), w.after};
    if (twinFile)
      for (const auto& kv : s.dir.Contents()) sn.dir["harness/" + kv.first] = kv.second;
    return sn;
  };
  st.isFailure = [](const UnitWorkOut& o) { return o.rc == -1 && o.st == -1; };
  // Later calls: the unit grown by a page, read, and freed (its file with it, unless it lost
  // its name).
  st.follow = [twinFile](UnitWork& w) {
    if (!w.h || twinFile) return;
    int x = 7;
    MMAP_HANDLE* g = nullptr;
    Quietly([&] { g = kvelomem_realloc_ooc(w.h, w.size + 4096, nullptr, kTag, __FILE__, __LINE__, &x); });
    w.after = "grown " + std::to_string(g != nullptr) + "/" + std::to_string(x);
    if (g) {
      w.h = g;
      w.size += 4096;
    }
    const Bytes v = w.View();
    w.after += " " + std::string(v.begin(), v.end());
    Quietly([&] { kvelomem_free_ooc(w.h, w.orphan ? 2 : 1, kTag, __FILE__, __LINE__, &x); });
    w.after += " freed " + std::to_string(x);
    if (x == 0) {
      w.h = nullptr;
      w.size = 0;
    }
  };
  kvtest::runner::SweepLimits lim;
  lim.dense = 6;
  lim.maxRuns = 8;
  kvtest::runner::RunWithFaults(st, *kvtest::Choice(0, 6), lim);
}

// A creation goes through the shared runner first, on the harness's folder itself: a caller's
// file is laid again as the harness holds it before each run (a unit empties and sizes it,
// and keeps it when it goes), a fresh or temporary file goes with the unit. The twin names
// its file with a "t" more (a live unit's name takes no second unit). The folder (a new
// temporary file by its prefix: its name is drawn) and the view are the snapshot.
void RunCreateStep(const Sut& s, const Named& n, size_t count, size_t size, bool viaMalloc) {
  int live = 0;
  const Bytes* kept = n.kind == kExisting ? &s.files.at(n.entry) : nullptr;
  kvtest::runner::Step<UnitWork, UnitWorkOut, UnitWorkSnap> st;
  st.name = viaMalloc ? "kvelomem_malloc_ooc" : "kvelomem_calloc_ooc";
  st.make = [&] {
    UnitWork w;
    w.live = &live;
    const bool twin = ++live > 1;
    if (kept) RC_ASSERT(Dir::WriteAll(s.dir.File(n.entry + (twin ? "t" : "")), *kept));
    // Only a name that can take a unit is changed: any other is refused whatever it is (and
    // the folder's own name with a "t" more would name a file beside it).
    if (n.hasName) w.name = n.name + (twin && (n.kind == kFresh || n.kind == kExisting) ? L"t" : L"");
    return w;
  };
  st.run = [&](UnitWork& w) {
    Quietly([&] {
      const wchar_t* name = n.hasName ? w.name.c_str() : nullptr;
      MMAP_HANDLE* got = viaMalloc ? kvelomem_malloc_ooc(size, name, kTag, __FILE__, __LINE__, &w.st)
                                   : kvelomem_calloc_ooc(count, size, name, kTag, __FILE__, __LINE__, &w.st);
      w.rc = got ? 0 : -1;
      if (got) {
        w.h = got;
        w.size = count * size;
        w.orphan = kept != nullptr;  // the caller's file: kept when the unit goes
      }
    });
  };
  st.result = [](const UnitWork& w) { return UnitWorkOut{w.rc, w.st, w.View()}; };
  st.snapshot = [&](const UnitWork& w) {
    UnitWorkSnap sn{{}, w.View(), w.after};
    for (const auto& kv : s.dir.Contents()) {
      const bool drawnName = kv.first.compare(0, 5, "KVTMP") == 0 && !s.files.count(kv.first);
      sn.dir[drawnName ? std::string("KVTMP (new)") : kv.first] = kv.second;
    }
    return sn;
  };
  st.isFailure = [](const UnitWorkOut& o) { return o.rc == -1 && o.st == -1; };
  kvtest::runner::SweepLimits lim;
  lim.dense = 6;
  lim.maxRuns = 8;
  kvtest::runner::RunWithFaults(st, *kvtest::Choice(0, 6), lim);
  // The last run's unit kept the caller's file emptied, and the twin's file stays: the
  // harness's folder as it holds it again.
  if (kept) {
    RC_ASSERT(Dir::WriteAll(s.dir.File(n.entry), *kept));
    unlink(s.dir.File(n.entry + "t").c_str());
  }
}

// kvelomem_calloc_ooc / kvelomem_malloc_ooc.
struct Create : Cmd {
  NameDraw draw;
  int sizeKind = kvtest::Pick("Create.sizeKind", 0, 11);
  bool viaMalloc = *rc::gen::arbitrary<bool>();
  bool countFirst = *rc::gen::arbitrary<bool>();
  Fault fault = *DiskFault();

  void Sizes(size_t& count, size_t& size) const {
    static const size_t totals[] = {0, 1, 7, 100, 4095, 4096, 4097, 10000, kHuge};
    if (sizeKind == 9) {
      count = SIZE_MAX;
      size = 2;
      return;
    }
    if (sizeKind == 10) {  // zero elements of a size
      count = 0;
      size = 8;
      return;
    }
    const size_t t = totals[sizeKind];
    count = countFirst ? t : 1;
    size = countFirst ? 1 : t;
  }

  void run(const Model&, Sut& s) const override {
    size_t count = 0, size = 0;
    Sizes(count, size);
    if (viaMalloc) {
      if (count == SIZE_MAX) return;  // malloc takes one size
      size = count * size;
      count = 1;
    }
    const size_t bytes = count * size;
    const bool sizeOk = !(size != 0 && count > SIZE_MAX / size) && bytes > 0 && bytes < kHuge;
    if (Skip("create-live") && draw.kind >= kLiveSame && draw.kind <= kLiveLink) return;
    if (Skip("create-existing-bad-size") && draw.kind == kExisting && !sizeOk) return;
    if (Skip("create-existing-fault") && draw.kind == kExisting && fault.kind != Fault::None) return;
    const Named n = draw.Resolve(s, false);
    const Handles before(s);
    std::map<std::string, Bytes> dirBefore = s.dir.Contents();
    dirBefore.erase(n.link);  // the link goes after the call
    const wchar_t* name = n.hasName ? n.name.c_str() : nullptr;
    RunCreateStep(s, n, count, size, viaMalloc);

    MMAP_HANDLE* h = reinterpret_cast<MMAP_HANDLE*>(1);
    int st = 7;
    bool met = false;
    const int code = Quietly([&] {
      met = UnderFault(fault, [&] {
        h = viaMalloc ? kvelomem_malloc_ooc(size, name, kTag, __FILE__, __LINE__, &st)
                      : kvelomem_calloc_ooc(count, size, name, kTag, __FILE__, __LINE__, &st);
      });
    });
    DropLink(s, n);
    kvtest::Called(viaMalloc ? "kvelomem_malloc_ooc" : "kvelomem_calloc_ooc", h == nullptr);
    const bool mayFail = fault.kind != Fault::None && met;
    if (!n.usable || !sizeOk) {
      RC_ASSERT((h == nullptr));
      RC_ASSERT(st == -1);
      if (sizeOk && fault.kind == Fault::None &&
          (n.kind == kLiveSame || n.kind == kLiveOther || n.kind == kLiveLink))
        RC_ASSERT(code == 24);
    } else if (!mayFail && !(fault.kind == Fault::Disk && static_cast<size_t>(fault.k) < bytes)) {
      RC_ASSERT((h != nullptr));
    }
    if (h == nullptr) {
      RC_ASSERT(st == -1);
      before.ExpectSame(s);
      RC_ASSERT(DirDiff(s.dir.Contents(), dirBefore) == "");
      Check(s);
      return;
    }
    RC_ASSERT(st == 0);
    if (!n.hasName ? s.relTmp : draw.spelling == 3) s.seen.insert("unit made under a relative name");
    Unit u{h, n.name, n.entry, bytes, false, Bytes()};
    if (!n.hasName) {
      u.name = FileNameOf(h);
      const std::string path = Utf8(u.name);
      const std::string prefix = s.dir.Path() + "/KVTMP";
      RC_ASSERT(path.compare(0, prefix.size(), prefix) == 0);
      u.entry = path.substr(s.dir.Path().size() + 1);
      RC_ASSERT(s.files.count(u.entry) == 0);
    }
    s.files[u.entry] = Bytes(bytes, 0);  // a caller's file is emptied and sized
    s.units.push_back(u);
    Check(s);
  }
  void show(std::ostream& os) const override {
    size_t count = 0, size = 0;
    Sizes(count, size);
    os << (viaMalloc ? "kvelomem_malloc_ooc(" : "kvelomem_calloc_ooc(") << count << " x " << size << ", ";
    draw.Show(os);
    os << ", fault " << fault << ")";
  }
};

// kvelomem_realloc_ooc of a unit (or of a handle that has none), and adoption of a file.
struct Resize : Cmd {
  int target = *rc::gen::weightedOneOf<int>({{6, rc::gen::just(0)},   // a unit's own handle
                                              {1, rc::gen::just(1)},   // a copy of it
                                              {1, rc::gen::just(2)},   // a handle without unit
                                              {1, rc::gen::just(3)}});  // neither handle nor name
  int pick = *kvtest::Choice(0, 64);
  int sizeKind = kvtest::Pick("Resize.sizeKind", 0, 9);
  bool withName = *rc::gen::arbitrary<bool>();  // a name beside a handle is not used
  Fault fault = *DiskFault();

  size_t NewSize(size_t old) const {
    switch (sizeKind) {
      case 0: return 0;
      case 1: return 1;
      case 2: return old > 1 ? old - 1 : 1;
      case 3: return old;
      case 4: return old + 1;
      case 5: return 4096;
      case 6: return 10000;
      case 7: return old * 3 + 5000;
      default: return kHuge;
    }
  }

  void run(const Model&, Sut& s) const override {
    const Handles before(s);
    const std::map<std::string, Bytes> dirBefore = s.dir.Contents();
    Unit* u = nullptr;
    MMAP_HANDLE copy{};
    MMAP_HANDLE stray{};
    MMAP_HANDLE* arg = nullptr;
    size_t old = 0;
    if ((target == 0 || target == 1) && !s.units.empty()) {
      u = &s.units[static_cast<size_t>(pick) % s.units.size()];
      old = u->size;
      copy = *u->h;
      arg = target == 0 ? u->h : &copy;
    } else if (target == 2) {
      if (!s.raws.empty()) {
        arg = s.raws[static_cast<size_t>(pick) % s.raws.size()].h;
      } else {
        stray.address = &stray;
        stray.id = -5;
        stray.state = 'Y';
        arg = &stray;
      }
    }
    const size_t newSize = NewSize(old);
    if (Skip("grow-longer-file") && u && !u->orphan && newSize > old && s.files.at(u->entry).size() > old) return;
    const std::wstring dirName = WideAscii(s.dir.Path());
    const wchar_t* name = (arg && withName) ? dirName.c_str() : nullptr;
    {
      const int rt = u ? target : arg == nullptr ? 3 : s.raws.empty() ? 4 : 2;
      Bytes bytes;
      if (u) bytes = u->orphan ? u->bytes : Bytes(s.files.at(u->entry).begin(), s.files.at(u->entry).begin() + static_cast<long>(old));
      RunUnitStep(s, "kvelomem_realloc_ooc", rt, old, bytes, u && u->orphan, [&](UnitWork& w) {
        MMAP_HANDLE* got = kvelomem_realloc_ooc(w.arg, newSize, name, kTag, __FILE__, __LINE__, &w.st);
        w.rc = got ? 0 : -1;
        if (got) {
          w.h = got;
          w.size = newSize;
        }
      });
    }
    MMAP_HANDLE* h = reinterpret_cast<MMAP_HANDLE*>(1);
    int st = 7;
    bool met = false;
    const int code = Quietly([&] {
      met = UnderFault(fault, [&] { h = kvelomem_realloc_ooc(arg, newSize, name, kTag, __FILE__, __LINE__, &st); });
    });
    kvtest::Called("kvelomem_realloc_ooc", h == nullptr);
    if (!u) {
      RC_ASSERT((h == nullptr));
      RC_ASSERT(st == -1);
      if (fault.kind == Fault::None) RC_ASSERT(code == (arg ? 27 : 3));
    } else if (newSize == 0 || newSize >= kHuge) {
      RC_ASSERT((h == nullptr));
      if (fault.kind == Fault::None) RC_ASSERT(code == (newSize == 0 ? 22 : 24));
    } else if (u->orphan) {  // its name holds another file, or none: never resized
      s.seen.insert("resize of a unit whose file was removed");
      RC_ASSERT((h == nullptr));
      if (fault.kind == Fault::None) RC_ASSERT(code == 24);
    } else if (fault.kind == Fault::None || !met) {
      if (!(fault.kind == Fault::Disk && static_cast<size_t>(fault.k) < newSize)) RC_ASSERT((h != nullptr));
    }
    if (h == nullptr) {
      RC_ASSERT(st == -1);
      before.ExpectSame(s);
      RC_ASSERT(DirDiff(s.dir.Contents(), dirBefore) == "");
      Check(s);
      return;
    }
    RC_ASSERT((u != nullptr));
    RC_ASSERT(st == 0);
    // Kept bytes keep their values, grown bytes read 0, and the file holds the unit exactly.
    Bytes& f = s.files[u->entry];
    f.resize(old);
    f.resize(newSize, 0);
    u->h = h;
    u->size = newSize;
    Check(s);
  }
  void show(std::ostream& os) const override {
    static const char* const targets[] = {"unit", "copy of a unit's handle", "handle without unit", "no handle"};
    os << "kvelomem_realloc_ooc(" << targets[target] << " #" << pick << ", size kind " << sizeKind
       << (withName ? ", with a name" : "") << ", fault " << fault << ")";
  }
};

// kvelomem_realloc_ooc(NULL, size, name): adopts an existing file.
struct Adopt : Cmd {
  NameDraw draw;
  int sizeKind = kvtest::Pick("Adopt.sizeKind", 0, 6);
  Fault fault = *DiskFault();

  void run(const Model&, Sut& s) const override {
    NameDraw d = draw;
    if (d.kind == kNull && sizeKind % 2 == 0) d.kind = kExisting;  // mostly a file that can be adopted
    if (Skip("adopt-live") && d.kind >= kLiveSame && d.kind <= kLiveLink) return;
    const Named n = d.Resolve(s, true);
    size_t len = 0;
    if (n.usable) len = s.files.at(n.entry).size();
    size_t size = 0;
    switch (sizeKind) {
      case 0: size = 0; break;
      case 1: size = 1; break;
      case 2: size = len > 1 ? len - 1 : 1; break;
      case 3: size = len > 0 ? len : 1; break;
      case 4: size = len + 1; break;
      default: size = std::min<size_t>(len > 0 ? len : 1, 4096); break;
    }
    if (Skip("adopt-zero") && size == 0) return DropLink(s, n);
    const Handles before(s);
    std::map<std::string, Bytes> dirBefore = s.dir.Contents();
    dirBefore.erase(n.link);  // the link goes after the call
    const wchar_t* name = n.hasName ? n.name.c_str() : nullptr;
    {
      const Bytes file = n.usable ? s.files.at(n.entry) : Bytes();
      RunUnitStep(
          s, "kvelomem_realloc_ooc adopting", 3, 0, Bytes(), false,
          [&](UnitWork& w) {
            MMAP_HANDLE* got = kvelomem_realloc_ooc(nullptr, size, w.name.empty() ? name : w.name.c_str(), kTag,
                                                    __FILE__, __LINE__, &w.st);
            w.rc = got ? 0 : -1;
            if (got) {
              w.h = got;
              w.size = size;
              w.orphan = true;  // the caller's file: kept when the unit goes
            }
          },
          &file);
    }
    MMAP_HANDLE* h = reinterpret_cast<MMAP_HANDLE*>(1);
    int st = 7;
    bool met = false;
    const int code = Quietly([&] {
      met = UnderFault(fault, [&] { h = kvelomem_realloc_ooc(nullptr, size, name, kTag, __FILE__, __LINE__, &st); });
    });
    kvtest::Called("kvelomem_realloc_ooc", h == nullptr);
    DropLink(s, n);
    const bool fits = n.usable && size > 0 && size <= len;
    if (!fits) {
      RC_ASSERT((h == nullptr));
      RC_ASSERT(st == -1);
      if (fault.kind == Fault::None) {
        if (!n.hasName) RC_ASSERT(code == 3);
        if (size > 0 && (n.kind == kLiveSame || n.kind == kLiveOther || n.kind == kLiveLink)) RC_ASSERT(code == 24);
      }
    } else if (fault.kind == Fault::None || !met) {
      RC_ASSERT((h != nullptr));
    }
    if (h == nullptr) {
      RC_ASSERT(st == -1);
      before.ExpectSame(s);
      RC_ASSERT(DirDiff(s.dir.Contents(), dirBefore) == "");
      Check(s);
      return;
    }
    RC_ASSERT(st == 0);
    s.units.push_back(Unit{h, n.name, n.entry, size, false, Bytes()});  // the file's contents stay
    Check(s);
  }
  void show(std::ostream& os) const override {
    os << "kvelomem_realloc_ooc(NULL, size kind " << sizeKind << ", ";
    draw.Show(os);
    os << ", fault " << fault << ")";
  }
};

// The user writes through a view: a unit's or a writable registered mapping's.
struct Write : Cmd {
  bool raw = *rc::gen::weightedOneOf<bool>({{4, rc::gen::just(false)}, {1, rc::gen::just(true)}});
  int pick = *kvtest::Choice(0, 64);
  int at = *rc::gen::inRange(0, 1000);
  int len = *rc::gen::inRange(1, 6000);
  int value = *rc::gen::inRange(1, 256);

  void run(const Model&, Sut& s) const override {
    unsigned char* p = nullptr;
    size_t n = 0, offset = 0;
    std::string entry;
    if (!raw && !s.units.empty()) {
      Unit& u = s.units[static_cast<size_t>(pick) % s.units.size()];
      p = static_cast<unsigned char*>(u.h->address);
      n = u.size;
      if (u.orphan) {  // the view alone holds its bytes
        const size_t from = static_cast<size_t>(at) * n / 1000;
        const size_t count = std::min(static_cast<size_t>(len), n - from);
        std::memset(p + from, value, count);
        std::memset(u.bytes.data() + from, value, count);
        return Check(s);
      }
      entry = u.entry;
    } else if (raw) {
      for (size_t k = 0; k < s.raws.size() && !p; ++k) {
        const Raw& r = s.raws[(static_cast<size_t>(pick) + k) % s.raws.size()];
        if (!r.writable) continue;
        p = static_cast<unsigned char*>(r.h->address);
        n = r.length;
        offset = r.offset;
        entry = r.entry;
      }
    }
    if (!p || n == 0) return Check(s);
    const size_t from = static_cast<size_t>(at) * n / 1000;
    const size_t count = std::min(static_cast<size_t>(len), n - from);
    std::memset(p + from, value, count);
    Bytes& f = s.files[entry];
    std::memset(f.data() + offset + from, value, count);
    Check(s);
  }
  void show(std::ostream& os) const override {
    os << "write " << value << " x " << len << " at " << at << "/1000 of " << (raw ? "mapping" : "unit") << " #" << pick;
  }
};

// kvelomem_free_ooc with every type, of a unit, of a copy of its handle, of a handle without
// unit, and of null.
struct Free : Cmd {
  int target = *rc::gen::weightedOneOf<int>({{6, rc::gen::just(0)}, {1, rc::gen::just(1)}, {1, rc::gen::just(2)},
                                              {1, rc::gen::just(3)}});
  int pick = *kvtest::Choice(0, 64);
  int type = *rc::gen::weightedOneOf<int>({{3, rc::gen::just(1)}, {3, rc::gen::just(2)},
                                            {1, rc::gen::element(0, 3, -1)}});

  void run(const Model&, Sut& s) const override {
    const Handles before(s);
    MMAP_HANDLE copy{};
    MMAP_HANDLE* arg = nullptr;
    size_t idx = 0;
    bool unit = false;
    if ((target == 0 || target == 1) && !s.units.empty()) {
      idx = static_cast<size_t>(pick) % s.units.size();
      copy = *s.units[idx].h;
      arg = target == 0 ? s.units[idx].h : &copy;
      unit = true;
    } else if (target == 2 && !s.raws.empty()) {
      arg = s.raws[static_cast<size_t>(pick) % s.raws.size()].h;
    }
    {
      const int rt = unit ? target : arg == nullptr ? 3 : 2;
      const Unit* u = unit ? &s.units[idx] : nullptr;
      Bytes bytes;
      if (u) bytes = u->orphan ? u->bytes : Bytes(s.files.at(u->entry).begin(), s.files.at(u->entry).begin() + static_cast<long>(u->size));
      RunUnitStep(s, "kvelomem_free_ooc", rt, u ? u->size : 0, bytes, u && u->orphan, [&](UnitWork& w) {
        kvelomem_free_ooc(w.arg, type, kTag, __FILE__, __LINE__, &w.st);
        w.rc = w.st == 0 ? 0 : -1;
        // The unit goes with a free of its handle or of a copy of it.
        if (w.st == 0 && w.h && (w.arg == w.h || w.arg == &w.copy)) {
          w.h = nullptr;
          w.size = 0;
        }
      });
    }
    int st = 7;
    const int code = Quietly([&] { kvelomem_free_ooc(arg, type, kTag, __FILE__, __LINE__, &st); });
    kvtest::Called("kvelomem_free_ooc", st != 0);
    if (!unit) {  // nothing to free: nothing happens
      RC_ASSERT(st == 0);
      before.ExpectSame(s);
      return Check(s);
    }
    if (type != 1 && type != 2) {
      RC_ASSERT(st == -1);
      RC_ASSERT(code == 26);
      before.ExpectSame(s);
      return Check(s);
    }
    if (type == 1 && s.units[idx].orphan) {  // the name holds another file, or none: left alone
      s.seen.insert("deleting free of a unit whose file was removed");
      RC_ASSERT(st == -1);
      RC_ASSERT(code == 25);
      before.ExpectSame(s);
      return Check(s);
    }
    RC_ASSERT(st == 0);
    if (type == 1) s.files.erase(s.units[idx].entry);  // type 2 leaves the file to the caller
    s.units.erase(s.units.begin() + static_cast<long>(idx));
    RC_ASSERT(kvelomem_ismapped(&copy) == 0);
    Check(s);
  }
  void show(std::ostream& os) const override {
    static const char* const targets[] = {"unit", "copy of a unit's handle", "handle without unit", "null"};
    os << "kvelomem_free_ooc(" << targets[target] << " #" << pick << ", type " << type << ")";
  }
};

// The queries of a unit go through the shared runner first, on a unit made afresh in a folder
// of the runner's own with the unit's size and bytes (a live unit cannot be copied); the
// queries of null need no operands. The unit's file and view are the snapshot.
struct QueryWork {
  MMAP_HANDLE* h = nullptr;
  std::wstring name;  // the fresh unit's, made in Make
  size_t size = 0;
  long rc = -7;
  QueryWork() = default;
  QueryWork(QueryWork&& o) noexcept : h(o.h), name(std::move(o.name)), size(o.size), rc(o.rc) { o.h = nullptr; }
  ~QueryWork() {
    if (h)
      Quietly([&] {
        int x = 0;
        kvelomem_free_ooc(h, 1, kTag, __FILE__, __LINE__, &x);
      });
  }
};

// Name, size, unit and close, as the harness calls them (the name without heap when drawn):
// a code of what each gave, with the name compared with the unit's own.
long QueryCalls(MMAP_HANDLE* arg, bool noHeap, const std::wstring* want) {
  int st = 7;
  long code = 0;
  if (noHeap) kvrt::SetHeapBlocksLeft(0);
  wchar_t* w = kvelomem_get_mapped_filename(arg, kTag, __LINE__, &st);
  kvrt::SetHeapBlocksLeft(-1);
  code = st == 0 ? 1 : st == -1 ? 2 : 3;
  if (w) {
    code += 10 * (want ? (*want == w ? 1 : 2) : (*w == L'\0' ? 3 : 4));
    if (*w) kvelomem_free(w, __FILE__, __LINE__);
  }
  st = 7;
  const unsigned long long size = kvelomem_get_mapped_size(arg, kTag, __LINE__, &st);
  code += 100 * (st == 0 ? 1 : 2);
  st = 7;
  const int fd = kvelomem_get_mapped_unit(arg, kTag, __LINE__, &st);
  code += 1000 * (st == 0 ? 1 : 2) + 10000 * (fd >= 0 ? 1 : 2);
  st = 7;
  const int c = kvelomem_close_mapped_unit(arg, kTag, __FILE__, __LINE__, &st);
  code += 100000 * (c == 0 && st == 0 ? 1 : 2) + 1000000 * kvelomem_ismapped(arg);
  return (size << 24) ^ code;
}

// The runner's folder, beside the harness's (named absolutely: the working directory and
// $TMPDIR move), made once and removed with its two files at exit.
struct QueryFolder {
  std::string path;
  explicit QueryFolder(const std::string& parent) {
    std::string t = parent + "/kvquery_XXXXXX";
    if (mkdtemp(&t[0])) path = t;
  }
  ~QueryFolder() {
    unlink((path + "/query0").c_str());
    unlink((path + "/query1").c_str());
    rmdir(path.c_str());
  }
  std::string File(const char* n) const { return path + "/" + n; }
};

void RunQuery(const Sut& s, const char* name, size_t size, const Bytes& bytes, bool ofUnit, bool noHeap) {
  static QueryFolder dir(s.dir.Path().substr(0, s.dir.Path().rfind('/')));
  static int turn = 0;
  kvtest::runner::Step<QueryWork, long, Bytes> st;
  st.name = name;
  st.make = [&] {
    QueryWork w;
    if (!ofUnit) return w;
    w.name = WideAscii(dir.File(turn++ % 2 ? "query1" : "query0"));
    unlink(dir.File(turn % 2 ? "query0" : "query1").c_str());
    int x = 7;
    Quietly([&] { w.h = kvelomem_calloc_ooc(1, size, w.name.c_str(), kTag, __FILE__, __LINE__, &x); });
    RC_ASSERT((w.h != nullptr));
    w.size = size;
    if (size) std::memcpy(w.h->address, bytes.data(), size);
    return w;
  };
  st.run = [&](QueryWork& w) { Quietly([&] { w.rc = QueryCalls(w.h, noHeap, ofUnit ? &w.name : nullptr); }); };
  st.result = [](const QueryWork& w) { return w.rc; };
  st.snapshot = [](const QueryWork& w) {
    Bytes b;
    if (w.h && w.h->address) b.assign(static_cast<const unsigned char*>(w.h->address),
                                      static_cast<const unsigned char*>(w.h->address) + w.size);
    return b;
  };
  // Only the name takes memory: its refusal (the lowest digit of the code) is the failure.
  st.isFailure = [](long r) { return (r & 0xFFFFFF) % 10 == 2; };
  kvtest::runner::SweepLimits lim;
  lim.dense = 12;
  lim.maxRuns = 16;
  kvtest::runner::RunWithFaults(st, *kvtest::Choice(0, 6), lim);
}

// The queries, of a unit, of a handle without unit and of null; the file name also without
// heap; close_mapped_unit; the memory mode.
struct Query : Cmd {
  int target = kvtest::Pick("Query.target", 0, 3);
  int pick = *kvtest::Choice(0, 64);
  bool noHeap = *rc::gen::weightedOneOf<bool>({{3, rc::gen::just(false)}, {1, rc::gen::just(true)}});
  int mode = *rc::gen::element(-1, 0, 1, 2, 3, 7);

  void run(const Model&, Sut& s) const override {
    const Handles before(s);
    MMAP_HANDLE stray{};
    stray.address = &stray;
    stray.id = 3;
    stray.state = 'Y';
    MMAP_HANDLE* arg = nullptr;
    const Unit* u = nullptr;
    if (target == 0 && !s.units.empty()) {
      u = &s.units[static_cast<size_t>(pick) % s.units.size()];
      arg = u->h;
    } else if (target == 1) {
      arg = s.raws.empty() ? &stray : s.raws[static_cast<size_t>(pick) % s.raws.size()].h;
    }
    if (u)
      RunQuery(s, "unit queries", u->size, u->orphan ? u->bytes : s.files.at(u->entry), true, noHeap);
    else if (!arg)
      RunQuery(s, "queries of null", 0, Bytes(), false, noHeap);
    int st = 7;
    wchar_t* w = reinterpret_cast<wchar_t*>(1);
    const int code = Quietly([&] {
      if (noHeap) kvrt::SetHeapBlocksLeft(0);
      w = kvelomem_get_mapped_filename(arg, kTag, __LINE__, &st);
      kvrt::SetHeapBlocksLeft(-1);
    });
    kvtest::Called("kvelomem_get_mapped_filename", st != 0);
    if (!arg) {
      RC_ASSERT((w == nullptr));
      RC_ASSERT(st == 0);
    } else if (!u) {
      RC_ASSERT((w != nullptr));
      RC_ASSERT(*w == L'\0');
      RC_ASSERT(st == 0);
    } else if (noHeap) {
      RC_ASSERT((w == nullptr));
      RC_ASSERT(st == -1);
      RC_ASSERT(code == 3);
    } else {
      RC_ASSERT((w != nullptr));
      RC_ASSERT(st == 0);
      RC_ASSERT(std::wstring(w) == u->name);
      kvelomem_free(w, __FILE__, __LINE__);
    }
    st = 7;
    const unsigned long long size = kvelomem_get_mapped_size(arg, kTag, __LINE__, &st);
    kvtest::Called("kvelomem_get_mapped_size", false);
    RC_ASSERT(st == 0);
    RC_ASSERT(size == (u ? u->size : 0u));
    st = 7;
    const int fd = kvelomem_get_mapped_unit(arg, kTag, __LINE__, &st);
    kvtest::Called("kvelomem_get_mapped_unit", false);
    RC_ASSERT(st == 0);
    if (!u) RC_ASSERT(fd == -1);
    st = 7;
    RC_ASSERT(kvelomem_close_mapped_unit(arg, kTag, __FILE__, __LINE__, &st) == 0);
    kvtest::Called("kvelomem_close_mapped_unit", false);
    RC_ASSERT(st == 0);
    RC_ASSERT(kvelomem_ismapped(arg) == (u ? 1 : 0));
    kvtest::Called("kvelomem_ismapped", false);
    kvelomem_setmode(mode);
    kvtest::Called("kvelomem_setmode", mode != 1 && mode != 2);  // other modes are ignored
    kvtest::Called("kvelomem_getmode", false);
    if (mode == 1 || mode == 2) s.mode = mode;
    RC_ASSERT(kvelomem_getmode() == s.mode);
    before.ExpectSame(s);
    Check(s);
  }
  void show(std::ostream& os) const override {
    os << "queries of " << (target == 0 ? "unit" : target == 1 ? "handle without unit" : "null") << " #" << pick
       << (noHeap ? " without heap" : "") << ", setmode(" << mode << ")";
  }
};

// The mapping calls go through the shared runner first: as drawn, with each allocation failing
// in turn, and after a failure against an unfailed twin. A live mapping cannot be copied, so
// each run makes its operands afresh from what the harness holds (for an unmap, the same
// region of the same file mapped anew); the mapped file is read, never written, so the
// harness's folder is the snapshot beside the view.
struct MapWork {
  MMAP_HANDLE* h = nullptr;
  int st = 7;
  long rc = -7;
  size_t length = 0;
  MapWork() = default;
  MapWork(MapWork&& o) noexcept : h(o.h), st(o.st), rc(o.rc), length(o.length) { o.h = nullptr; }
  ~MapWork() {
    if (h) {
      Quietly([&] {
        int x = 0;
        kvelo_munmap(h, kTag, __FILE__, __LINE__, &x);
        kvelomem_free(h, __FILE__, __LINE__);
      });
    }
  }
};
struct MapOut {
  long rc;
  int st;
  Bytes view;
  bool operator==(const MapOut& o) const { return rc == o.rc && st == o.st && view == o.view; }
};

void RunMapStep(const Sut& s, const char* name, std::function<void(MapWork&)> make, std::function<void(MapWork&)> call) {
  kvtest::runner::Step<MapWork, MapOut, std::map<std::string, Bytes>> st;
  st.name = name;
  st.make = [&] {
    MapWork w;
    if (make) Quietly([&] { make(w); });
    return w;
  };
  st.run = [&](MapWork& w) { Quietly([&] { call(w); }); };
  st.result = [](const MapWork& w) {
    MapOut o{w.rc, w.st, {}};
    if (w.h && w.h->state == 'Y' && w.h->address)
      o.view.assign(static_cast<const unsigned char*>(w.h->address),
                    static_cast<const unsigned char*>(w.h->address) + w.length);
    return o;
  };
  st.snapshot = [&](const MapWork&) { return s.dir.Contents(); };
  st.isFailure = [](const MapOut& o) { return o.rc == -1 && o.st == -1; };
  kvtest::runner::SweepLimits lim;
  lim.dense = 12;
  lim.maxRuns = 16;
  kvtest::runner::RunWithFaults(st, *kvtest::Choice(0, 6), lim);
}

// kvelo_mmap of a region of a file of the harness, into a new or a spare handle.
struct MapRegion : Cmd {

  bool newFile = *rc::gen::arbitrary<bool>();
  int length = *rc::gen::element(1, 100, 4096, 4097, 9000);
  int pick = *kvtest::Choice(0, 64);
  int access = *rc::gen::element(0, 1, 2, 2);
  int offKind = kvtest::Pick("Map.offKind", 0, 8);
  int lenKind = kvtest::Pick("Map.lenKind", 0, 6);
  bool spare = *rc::gen::arbitrary<bool>();
  bool missing = *rc::gen::weightedOneOf<bool>({{9, rc::gen::just(false)}, {1, rc::gen::just(true)}});

  void run(const Model&, Sut& s) const override {
    std::vector<std::string> rawFiles;
    for (const auto& kv : s.files)
      if (kv.first.compare(0, 3, "raw") == 0) rawFiles.push_back(kv.first);
    std::string entry;
    if (missing) {
      entry = "rawmissing";
    } else if (newFile || rawFiles.empty()) {
      entry = "raw" + std::to_string(++s.serial);
      const Bytes b = Pattern(static_cast<size_t>(length), s.serial);
      RC_ASSERT(Dir::WriteAll(s.dir.File(entry), b));
      s.files[entry] = b;
    } else {
      entry = rawFiles[static_cast<size_t>(pick) % rawFiles.size()];
    }
    const size_t L = missing ? 0 : s.files.at(entry).size();
    static const size_t pageish = 4096;
    const size_t offsets[] = {0, 1, 10, pageish, pageish + 10, L > 0 ? L - 1 : 0, L, L + 10};
    const size_t offset = offsets[offKind];
    const size_t rest = L > offset ? L - offset : 0;
    const size_t lengths[] = {0, 1, 100, rest, rest + 1, kHuge};
    const size_t len = lengths[lenKind];
    const size_t region = len == 0 ? rest : len;
    const bool inside = !missing && region > 0 && offset <= L && region <= L - offset;
    if (Skip("mmap-rest") && len == 0 && offset % 4096 != 0) return;

    MMAP_HANDLE* mine = nullptr;
    if (spare && !s.spares.empty()) {
      mine = s.spares.back();
      s.spares.pop_back();
    }
    const MMAP_HANDLE mineBefore = mine ? *mine : MMAP_HANDLE{};
    const Handles before(s);
    const std::wstring name = WideAscii(s.dir.File(entry));
    // Into a new handle, or into a copy of the spare (a handle of the runner's own that holds
    // what the spare holds): the handle a refusal must leave as it was is then the result's.
    if (!mine) {
      RunMapStep(s, "kvelo_mmap", nullptr, [&](MapWork& w) {
        w.h = kvelo_mmap(nullptr, -1, name.c_str(), access, offset, len, kTag, __FILE__, __LINE__, &w.st);
        w.rc = w.h ? 0 : -1;
        w.length = region;
      });
    } else {
      RunMapStep(
          s, "kvelo_mmap into a spare handle",
          [&](MapWork& w) {
            w.h = static_cast<MMAP_HANDLE*>(kvelomem_malloc(sizeof(MMAP_HANDLE), kTag, 0, __FILE__, __LINE__));
            RC_ASSERT((w.h != nullptr));
            *w.h = mineBefore;
          },
          [&](MapWork& w) {
            const MMAP_HANDLE* got =
                kvelo_mmap(w.h, -1, name.c_str(), access, offset, len, kTag, __FILE__, __LINE__, &w.st);
            // The result: refused with the handle as it was, or mapped into that handle.
            w.rc = got == nullptr ? (std::memcmp(w.h, &mineBefore, sizeof mineBefore) == 0 ? -1 : -2)
                                  : got == w.h ? 0 : 1;
            w.length = got ? region : 0;
          });
    }
    MMAP_HANDLE* h = reinterpret_cast<MMAP_HANDLE*>(1);
    int st = 7;
    Quietly([&] { h = kvelo_mmap(mine, -1, name.c_str(), access, offset, len, kTag, __FILE__, __LINE__, &st); });
    kvtest::Called("kvelo_mmap", h == nullptr);
    if (!inside) RC_ASSERT((h == nullptr));
    if (inside) RC_ASSERT((h != nullptr));
    if (h == nullptr) {
      RC_ASSERT(st == -1);
      if (mine) {
        RC_ASSERT(SameHandle(mineBefore, *mine));
        s.spares.push_back(mine);
      }
      before.ExpectSame(s);
      return Check(s);
    }
    RC_ASSERT(st == 0);
    if (mine) RC_ASSERT((h == mine));
    RC_ASSERT(h->state == 'Y');
    RC_ASSERT(h->reserved == 0);
    for (const Raw& r : s.raws) RC_ASSERT(r.h->id != h->id);
    for (const Unit& u : s.units) RC_ASSERT(u.h->id != h->id);
    s.raws.push_back(Raw{h, entry, offset, region, access == 2});
    Check(s);
  }
  void show(std::ostream& os) const override {
    os << "kvelo_mmap(" << (missing ? "missing file" : newFile ? "new file" : "a mapped file") << " of " << length
       << ", access " << access << ", offset kind " << offKind << ", length kind " << lenKind
       << (spare ? ", spare handle" : "") << ")";
  }
};

// kvelo_munmap of a registered mapping (twice: the second call does nothing), of null and of
// a handle without address; the handle is freed or kept as a spare.
struct UnmapRegion : Cmd {
  int pick = *kvtest::Choice(0, 64);
  bool keep = *rc::gen::arbitrary<bool>();


  void run(const Model&, Sut& s) const override {
    if (!s.raws.empty()) {
      const Raw& r = s.raws[static_cast<size_t>(pick) % s.raws.size()];
      const std::wstring name = WideAscii(s.dir.File(r.entry));
      RunMapStep(
          s, "kvelo_munmap",
          [&](MapWork& w) {
            w.h = kvelo_mmap(nullptr, -1, name.c_str(), r.writable ? 2 : 0, r.offset, r.length, kTag, __FILE__, __LINE__,
                             &w.st);
            RC_ASSERT((w.h != nullptr));
          },
          [](MapWork& w) {
            // Twice: the second call on an unmapped handle does nothing and succeeds.
            w.rc = kvelo_munmap(w.h, kTag, __FILE__, __LINE__, &w.st);
            if (w.rc == 0) w.rc = kvelo_munmap(w.h, kTag, __FILE__, __LINE__, &w.st) * 10 + (w.h->state == 'N' ? 0 : 5);
          });
    }
    int st = 7;
    RC_ASSERT((kvelo_munmap(nullptr, kTag, __FILE__, __LINE__, &st) == -1));
    RC_ASSERT(st == -1);
    MMAP_HANDLE empty{};
    RC_ASSERT(kvelo_munmap(&empty, kTag, __FILE__, __LINE__, &st) == -1);
    kvtest::Called("kvelo_munmap", true);
    if (s.raws.empty()) return Check(s);
    const size_t idx = static_cast<size_t>(pick) % s.raws.size();
    MMAP_HANDLE* h = s.raws[idx].h;
    st = 7;
    RC_ASSERT(kvelo_munmap(h, kTag, __FILE__, __LINE__, &st) == 0);
    kvtest::Called("kvelo_munmap", false);
    RC_ASSERT(st == 0);
    RC_ASSERT(h->state == 'N');
    const MMAP_HANDLE after = *h;
    s.raws.erase(s.raws.begin() + static_cast<long>(idx));
    const Handles before(s);
    st = 7;
    RC_ASSERT(kvelo_munmap(h, kTag, __FILE__, __LINE__, &st) == 0);
    RC_ASSERT(st == 0);
    RC_ASSERT(SameHandle(after, *h));
    before.ExpectSame(s);
    if (keep) {
      s.spares.push_back(h);
    } else {
      kvelomem_free(h, __FILE__, __LINE__);
    }
    Check(s);
  }
  void show(std::ostream& os) const override { os << "kvelo_munmap(mapping #" << pick << (keep ? ", kept" : "") << ")"; }
};

// The bare views go through the shared runner first, on the harness's file itself (a view
// reads it, never writes it): the record the call fills (the caller's, as it held it before,
// or one the call allocates) and the view it gives. The folder and the caller's record are
// the snapshot, the view's bytes the result.
struct ViewWork {
  MMAP_VIEW record;
  MMAP_VIEW* v = nullptr;
  bool callerRecord = false;
  long rc = -7;
  int st = 7;
  std::string after;  // what later calls saw (the twin comparison)
  ViewWork() { std::memset(&record, 0x5C, sizeof record); }
  ViewWork(ViewWork&& o) noexcept : record(o.record), callerRecord(o.callerRecord), rc(o.rc), st(o.st),
                                    after(std::move(o.after)) {
    // Moved before any call: a view into the caller's record is never made in a record that
    // moves afterwards.
    v = o.v == &o.record ? &record : o.v;
    o.v = nullptr;
  }
  ~ViewWork() {
    if (!v) return;
    Quietly([&] { kvelo_munmap_(v, kTag, __FILE__, __LINE__); });
    if (v != &record) kvelomem_free(v, __FILE__, __LINE__);
  }
};
struct ViewOut {
  long rc;
  int st;
  Bytes view;
  bool operator==(const ViewOut& o) const { return rc == o.rc && st == o.st && view == o.view; }
};
struct ViewSnap {
  std::map<std::string, Bytes> dir;
  Bytes record;
  std::string after;
  bool operator==(const ViewSnap& o) const { return dir == o.dir && record == o.record && after == o.after; }
};

// Later calls on what a view call left: the view released, and a view of the same file made
// and read again (a stale record or descriptor would show).
void FollowView(ViewWork& w, const std::wstring& name, size_t length) {
  int st = 7;
  if (w.v) {
    w.after += "unmapped " + std::to_string(kvelo_munmap_(w.v, kTag, __FILE__, __LINE__));
    if (w.v != &w.record) kvelomem_free(w.v, __FILE__, __LINE__);
    w.v = nullptr;
  }
  MMAP_VIEW* again = kvelo_mmap_(nullptr, -1, name.c_str(), 0, 0, length, kTag, __FILE__, __LINE__, &st);
  w.after += " again " + std::to_string(again != nullptr) + "/" + std::to_string(st);
  if (!again) return;
  w.after += " " + std::string(static_cast<const char*>(again->address), length);
  w.after += " unmapped " + std::to_string(kvelo_munmap_(again, kTag, __FILE__, __LINE__));
  kvelomem_free(again, __FILE__, __LINE__);
}

void RunViewStep(const Sut& s, const char* name, bool callerRecord, const std::wstring& file, size_t fileLength,
                 std::function<void(ViewWork&)> make, std::function<void(ViewWork&)> call, size_t region) {
  kvtest::runner::Step<ViewWork, ViewOut, ViewSnap> st;
  st.name = name;
  st.make = [&] {
    ViewWork w;
    w.callerRecord = callerRecord;
    if (make) Quietly([&] { make(w); });
    return w;
  };
  st.run = [&](ViewWork& w) { Quietly([&] { call(w); }); };
  st.result = [region](const ViewWork& w) {
    ViewOut o{w.rc, w.st, {}};
    if (w.v && w.v->address)
      o.view.assign(static_cast<const unsigned char*>(w.v->address),
                    static_cast<const unsigned char*>(w.v->address) + region);
    return o;
  };
  st.snapshot = [&](const ViewWork& w) {
    ViewSnap sn{s.dir.Contents(), {}, w.after};
    if (w.callerRecord && w.v != &w.record)  // a view in the record is the result's
      sn.record.assign(reinterpret_cast<const unsigned char*>(&w.record),
                       reinterpret_cast<const unsigned char*>(&w.record) + sizeof w.record);
    return sn;
  };
  st.isFailure = [](const ViewOut& o) { return o.rc < 0 && o.st == -1; };
  const size_t again = std::min<size_t>(fileLength, 100);
  st.follow = [&file, again](ViewWork& w) { Quietly([&] { FollowView(w, file, again); }); };
  kvtest::runner::SweepLimits lim;
  lim.dense = 12;
  lim.maxRuns = 16;
  kvtest::runner::RunWithFaults(st, *kvtest::Choice(0, 6), lim);
}

// kvelo_mmap_ / kvelo_munmap_: a bare view of a file of the harness (a unit's, read-only, or
// a registered one's), into the caller's record or a new one.
struct BareView : Cmd {
  bool ofUnit = *rc::gen::arbitrary<bool>();
  int pick = *kvtest::Choice(0, 64);
  int offset = *rc::gen::element(0, 3, 4096, 5000);
  int len = *rc::gen::element(0, 1, 50, 5000, 20000);
  bool callerRecord = *rc::gen::arbitrary<bool>();

  void run(const Model&, Sut& s) const override {
    std::string entry;
    const std::vector<size_t> named = s.Named();
    if (ofUnit && !named.empty()) {
      entry = s.units[named[static_cast<size_t>(pick) % named.size()]].entry;
    } else if (!s.raws.empty()) {
      entry = s.raws[static_cast<size_t>(pick) % s.raws.size()].entry;
    } else {
      return Check(s);
    }
    const Bytes& f = s.files.at(entry);
    const size_t L = f.size();
    const size_t off = static_cast<size_t>(offset);
    const size_t region = len == 0 ? (L > off ? L - off : 0) : static_cast<size_t>(len);
    const bool inside = region > 0 && off <= L && region <= L - off;
    if (Skip("mmap-rest") && len == 0 && off % 4096 != 0) return Check(s);
    MMAP_VIEW record;
    std::memset(&record, 0x5C, sizeof record);
    const MMAP_VIEW recordBefore = record;
    std::wstring wentry;
    RC_ASSERT(NameDraw::FromUtf8(entry, wentry));
    const std::wstring name = WideAscii(s.dir.Path()) + L"/" + wentry;
    RunViewStep(s, "kvelo_mmap_", callerRecord, name, L, nullptr,
                [&](ViewWork& w) {
                  w.v = kvelo_mmap_(w.callerRecord ? &w.record : nullptr, -1, name.c_str(), 0, off,
                                    static_cast<size_t>(len), kTag, __FILE__, __LINE__, &w.st);
                  w.rc = w.v ? 0 : -1;
                },
                inside ? region : 0);
    if (inside)
      RunViewStep(s, "kvelo_munmap_", callerRecord, name, L,
                  [&](ViewWork& w) {
                    w.v = kvelo_mmap_(w.callerRecord ? &w.record : nullptr, -1, name.c_str(), 0, off,
                                      static_cast<size_t>(len), kTag, __FILE__, __LINE__, &w.st);
                    RC_ASSERT((w.v != nullptr));
                  },
                  [](ViewWork& w) {
                    // Twice, and of null: a released view and no view release nothing, and succeed.
                    w.rc = kvelo_munmap_(w.v, kTag, __FILE__, __LINE__);
                    w.rc = w.rc * 100 + (w.v->base == nullptr ? 0 : 1) * 10 + kvelo_munmap_(w.v, kTag, __FILE__, __LINE__);
                    w.rc = w.rc * 10 + kvelo_munmap_(nullptr, kTag, __FILE__, __LINE__);
                  },
                  0);
    MMAP_VIEW* v = reinterpret_cast<MMAP_VIEW*>(1);
    int st = 7;
    Quietly([&] {
      v = kvelo_mmap_(callerRecord ? &record : nullptr, -1, name.c_str(), 0, off, static_cast<size_t>(len), kTag,
                      __FILE__, __LINE__, &st);
    });
    kvtest::Called("kvelo_mmap_", v == nullptr);
    if (!inside) RC_ASSERT((v == nullptr));
    if (inside) RC_ASSERT((v != nullptr));
    if (!v) {
      RC_ASSERT(st == -1);
      if (callerRecord) RC_ASSERT(std::memcmp(&record, &recordBefore, sizeof record) == 0);
      return Check(s);
    }
    RC_ASSERT(st == 0);
    if (callerRecord) RC_ASSERT((v == &record));
    RC_ASSERT(std::memcmp(v->address, f.data() + off, region) == 0);
    RC_ASSERT(kvelo_munmap_(v, kTag, __FILE__, __LINE__) == 0);
    kvtest::Called("kvelo_munmap_", false);
    RC_ASSERT((v->base == nullptr));
    RC_ASSERT(kvelo_munmap_(v, kTag, __FILE__, __LINE__) == 0);
    RC_ASSERT((kvelo_munmap_(nullptr, kTag, __FILE__, __LINE__) == 0));
    if (!callerRecord) kvelomem_free(v, __FILE__, __LINE__);
    Check(s);
  }
  void show(std::ostream& os) const override {
    os << "kvelo_mmap_(" << (ofUnit ? "unit" : "mapping") << " file #" << pick << ", offset " << offset << ", length "
       << len << (callerRecord ? ", caller's record" : "") << ") + kvelo_munmap_";
  }
};

// free_variables_kvelo_mmap once no registered mapping is left; the next mapping makes the
// table again.
// Through the runner first, twice over (the second call finds no table); later calls map a
// file of the runner's folder and release it, which needs the table made again.
struct DropWork {
  std::string after;
};

void RunDropStep(const Sut& s) {
  static QueryFolder dir(s.dir.Path().substr(0, s.dir.Path().rfind('/')));
  static const bool laid = Dir::WriteAll(dir.File("query0"), Pattern(100, 3));
  RC_ASSERT(laid);
  kvtest::runner::Step<DropWork, int, std::pair<std::map<std::string, Bytes>, std::string>> st;
  st.name = "free_variables_kvelo_mmap";
  st.make = [] { return DropWork(); };
  st.run = [](DropWork&) {
    free_variables_kvelo_mmap();
    free_variables_kvelo_mmap();
  };
  st.result = [](const DropWork&) { return 0; };
  st.snapshot = [&](const DropWork& w) { return std::make_pair(s.dir.Contents(), w.after); };
  st.isFailure = [](int) { return false; };
  st.follow = [](DropWork& w) {
    const std::wstring name = WideAscii(dir.File("query0"));
    int x = 7;
    MMAP_HANDLE* h = nullptr;
    Quietly([&] { h = kvelo_mmap(nullptr, -1, name.c_str(), 0, 0, 100, kTag, __FILE__, __LINE__, &x); });
    w.after = "mapped " + std::to_string(h != nullptr) + "/" + std::to_string(x);
    if (!h) return;
    w.after += " " + std::string(static_cast<const char*>(h->address), 100) + " mapped " +
               std::to_string(kvelomem_ismapped(h) + 10 * (h->state == 'Y'));
    Quietly([&] { w.after += " unmapped " + std::to_string(kvelo_munmap(h, kTag, __FILE__, __LINE__, &x)); });
    w.after += "/" + std::to_string(x);
    kvelomem_free(h, __FILE__, __LINE__);
  };
  kvtest::runner::SweepLimits lim;
  lim.dense = 12;
  lim.maxRuns = 16;
  kvtest::runner::RunWithFaults(st, *kvtest::Choice(0, 6), lim);
}

struct DropTable : Cmd {
  void run(const Model&, Sut& s) const override {
    if (!s.units.empty() || !s.raws.empty()) return Check(s);
    RunDropStep(s);
    free_variables_kvelo_mmap();
    free_variables_kvelo_mmap();
    kvtest::Called("free_variables_kvelo_mmap", false);
    Check(s);
  }
  void show(std::ostream& os) const override { os << "free_variables_kvelo_mmap (when nothing is mapped)"; }
};

// The working directory moves to the harness's folder or to the decoy folder, and $TMPDIR
// becomes relative to it or absolute (naming the harness's folder either way). Every entry of
// the harness's folder first gets a decoy of its name, with other bytes: a name that a unit
// kept relative would now name the decoy, which no call may touch.
struct Chdir : Cmd {
  bool toDecoy = *rc::gen::element(false, true);
  bool relTmp = *rc::gen::element(false, true);

  void run(const Model&, Sut& s) const override {
    std::set<std::string> names;
    for (const auto& kv : s.files) names.insert(kv.first);
    for (const Unit& u : s.units) names.insert(u.entry);
    for (const std::string& e : names) {
      if (s.decoyFiles.count(e)) continue;
      const Bytes b(s.files.count(e) ? s.files.at(e).size() + 3 : 8192, 'U');
      RC_ASSERT(Dir::WriteAll(s.decoy + "/" + e, b));
      s.decoyFiles[e] = b;
    }
    RC_ASSERT(chdir(toDecoy ? s.decoy.c_str() : s.dir.Path().c_str()) == 0);
    if (toDecoy && !s.units.empty()) s.seen.insert("chdir away from live units");
    s.inDecoy = toDecoy;
    s.relTmp = relTmp;
    s.SetTmp();
    Check(s);
  }
  void show(std::ostream& os) const override {
    os << "chdir to the " << (toDecoy ? "decoy folder" : "harness's folder") << ", $TMPDIR "
       << (relTmp ? "relative" : "absolute");
  }
};

// A unit's file is removed from outside; its name stays free or goes to a new file of
// someone's, or to a hard or symbolic link to a file of someone's ("vic" files, which no call
// of the harness names). The unit keeps its view and its bytes; from then on a resize and a
// free that deletes the file are refused, and neither file changes.
struct RemoveOutside : Cmd {
  int pick = *kvtest::Choice(0, 64);
  int plant = *AnyOf(4);  // nothing, a new file, a hard link, a symbolic link
  int length = *rc::gen::element(1, 100, 5000);

  void run(const Model&, Sut& s) const override {
    const std::vector<size_t> named = s.Named();
    if (named.empty()) return Check(s);
    Unit& u = s.units[named[static_cast<size_t>(pick) % named.size()]];
    const std::string path = s.dir.File(u.entry);
    u.bytes.assign(s.files.at(u.entry).begin(), s.files.at(u.entry).begin() + static_cast<long>(u.size));
    RC_ASSERT(unlink(path.c_str()) == 0);
    s.files.erase(u.entry);
    u.orphan = true;
    if (plant == 0) return Check(s);
    const Bytes b = Pattern(static_cast<size_t>(length), ++s.serial);
    if (plant == 1) {
      RC_ASSERT(Dir::WriteAll(path, b));
    } else {
      const std::string vic = "vic" + std::to_string(s.serial);
      RC_ASSERT(Dir::WriteAll(s.dir.File(vic), b));
      s.files[vic] = b;
      RC_ASSERT((plant == 2 ? link(s.dir.File(vic).c_str(), path.c_str())
                            : symlink(s.dir.File(vic).c_str(), path.c_str())) == 0);
      s.aliases.insert(u.entry);
    }
    s.files[u.entry] = b;
    Check(s);
  }
  void show(std::ostream& os) const override {
    static const char* const plants[] = {"nothing", "a new file", "a hard link", "a symbolic link"};
    os << "unit #" << pick << "'s file removed from outside, its name given to " << plants[plant] << " of "
       << length << " bytes";
  }
};

// Everything freed: only the harness's own files stay (each as it holds them), no view, no
// descriptor.
void TearDown(Sut& s) {
  while (!s.units.empty()) {
    int st = 7;
    const bool orphan = s.units.back().orphan;  // its file has no name to delete: kept (type 2)
    const int code =
        Quietly([&] { kvelomem_free_ooc(s.units.back().h, orphan ? 2 : 1, kTag, __FILE__, __LINE__, &st); });
    RC_ASSERT(st == 0);
    RC_ASSERT(code == 0);
    if (!orphan) s.files.erase(s.units.back().entry);
    s.units.pop_back();
  }
  while (!s.raws.empty()) {
    int st = 7;
    RC_ASSERT(kvelo_munmap(s.raws.back().h, kTag, __FILE__, __LINE__, &st) == 0);
    kvelomem_free(s.raws.back().h, __FILE__, __LINE__);
    s.raws.pop_back();
  }
  for (MMAP_HANDLE* h : s.spares) kvelomem_free(h, __FILE__, __LINE__);
  s.spares.clear();
  RC_ASSERT(DirDiff(s.dir.Contents(), s.files) == "");
  RC_ASSERT(DirDiff(FolderContents(s.decoy), s.decoyFiles) == "");
  RC_ASSERT(s.dir.Mappings().empty());
  RC_ASSERT(s.dir.OpenDescriptors() == 0);
}

// Every call goes through the runner, whose sweep makes, maps and removes a unit for each of
// its runs: the sequences are half as long as RapidCheck draws them at the case's size (to
// some 50 commands), each command still drawn at that size.
template <class GenFunc>
void CheckHalf(const Model& m, Sut& s, GenFunc each) {
  const auto cmds = *rc::gen::scale(0.5, rc::state::gen::commands(m, [each](const Model& state) {
    return rc::gen::scale(2.0, each(state));
  }));
  rc::state::runAll(cmds, m, s);
}

}  // namespace

RC_GTEST_PROP(OocProps, EveryUnitAndMappingOperationKeepsTheFiles, ()) {
  kvtest::MsgCapture quiet;
  kvtest::runner::QuietReports();
  Sut s;
  CheckHalf(Model{}, s,
            kvtest::CountedCommands<Create, Create, Resize, Resize, Adopt, Write, Free, Query, MapRegion,
                                    UnmapRegion, BareView, DropTable, Chdir, RemoveOutside>());
  TearDown(s);
  // How often the world's changes meet the units, in the run's summary.
  if (s.seen.empty()) RC_TAG("none of the world's changes met a unit");
  for (const std::string& t : s.seen) RC_TAG(t);
}

// Units made, resized, freed and adopted through the shared runner (as drawn, with every
// allocation failing in turn, nothing left mapped or open), after the world moved (the
// working directory changed after a unit was made under a relative name; its file removed
// from outside, its name given to another file or to a link to a victim's file; a second
// process adopting the same file) and under a full file system or a read-only folder. No file
// the caller did not name may change; a refused call changes neither the unit nor a file.
RC_GTEST_PROP(OocRunner, UnitsHoldTheirPromisesWhateverTheWorldDoes, ()) {
  kvtest::RcSource src;
  const long twinK = src.Int(0, 12);
  kvtest::rtooc::RunSequence(src, *rc::gen::inRange(1, 3), twinK);
}
