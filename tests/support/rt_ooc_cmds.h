// rt_ooc_cmds.h: out-of-core units (create, resize, free, adopt) as commands of the shared
// runner, drawn once against a Src for the property harness and the fuzz target. Each call
// runs as drawn and with every allocation failing in turn, in a world that moved before it
// (the working directory changed after a unit was made under a relative name, the unit's file
// removed from outside and its name given to another file or a link, a second process
// adopting the same file) and under a condition (a full file system, a read-only folder).
// No file the caller did not name may change, and a refused call changes nothing.
#ifndef KVELO_TEST_RT_OOC_CMDS_H
#define KVELO_TEST_RT_OOC_CMDS_H

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvelomem_ooc.h"
#include "kvelosys.h"
#include "prop_runner.h"
#include "rt_env_cmds.h"
#include "runtime/m_err_internal.h"

namespace kvtest {
namespace rtooc {

using rtenv::Condition;
using rtenv::Tree;
using rtenv::World;

const char kTag[] = "rt_ooc_cmds";

// The caller's files, by their path below the world's root, with their bytes.
struct Model {
  std::map<std::string, std::string> files;
  int serial = 0;
};

inline void Lay(const World& w, const Model& m) {
  for (const char* sub : {"work", "decoy", "victims"}) w.Empty(sub);
  for (const auto& kv : m.files)
    KV_RUNNER_CHECK(rtenv::WriteWhole(w.Root() + "/" + kv.first, kv.second), "rtooc: " + kv.first + " not laid");
}

inline std::string Pattern(size_t n, int seed) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 7 + 3 + static_cast<size_t>(seed) * 13) % 251);
  return b;
}

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// What happens to a unit's world between its making and the call.
enum Before {
  kNothing,      // nothing
  kChdir,        // the working directory moves to the other folder, whose file has the unit's name
  kRemoved,      // the unit's file is removed from outside
  kReplaced,     // ... and its name given to a file of someone else's
  kSymlinked,    // ... to a symbolic link to a victim's file
  kHardlinked,   // ... to a hard link to a victim's file
  kBefores
};
const char* const kBeforeNames[] = {"nothing", "chdir", "removed", "replaced", "symlinked", "hardlinked"};

enum OocCond { kOPlain, kOFull, kOReadOnly, kOConds };
const char* const kOCondNames[] = {"plain", "full", "read-only"};

struct UnitState {
  World* w = nullptr;
  Condition c;
  MMAP_HANDLE* h = nullptr;
  size_t size = 0;
  bool orphan = false;   // its file lost its name: a free must keep it (type 2)
  std::string entry;     // the unit's file below the root
  std::wstring name;     // the name it was made under
  int startDecoy = 0;
  rtenv::Rival rival;
  MMAP_HANDLE* got = nullptr;
  MMAP_HANDLE* made = nullptr;
  int madeType = 1;
  int status = 7;
  std::string suffix;    // "t" on the twin's names: a live unit's name takes no second unit
  std::string after;     // what later calls saw of the state (Follow)
  int* live = nullptr;   // the command's count of states alive
  UnitState() = default;
  UnitState(UnitState&& o) noexcept
      : w(o.w), c(o.c), h(o.h), size(o.size), orphan(o.orphan), entry(std::move(o.entry)), name(std::move(o.name)),
        startDecoy(o.startDecoy), rival(std::move(o.rival)), got(o.got), made(o.made), madeType(o.madeType),
        status(o.status), suffix(std::move(o.suffix)), after(std::move(o.after)), live(o.live) {
    o.h = nullptr;
    o.made = nullptr;
    o.live = nullptr;
  }
  ~UnitState() {
    if (live) --*live;
    if (made) {  // a unit a create made: a temporary or fresh file deleted, a caller's kept
      int st = 0;
      kvelomem_free_ooc(made, madeType, kTag, __FILE__, __LINE__, &st);
    }
    if (h) {
      int st = 0;
      kvelomem_free_ooc(h, orphan ? 2 : 1, kTag, __FILE__, __LINE__, &st);
      if (st != 0) kvelomem_free_ooc(h, 2, kTag, __FILE__, __LINE__, &st);
    }
  }
  std::string View() const {
    return h ? std::string(static_cast<const char*>(h->address), size) : std::string();
  }
};
struct UnitOut {
  bool ok;
  int status;
  int rival;
  bool operator==(const UnitOut& o) const { return ok == o.ok && status == o.status && rival == o.rival; }
};
struct UnitSnap {
  Tree tree;
  std::string view;
  size_t size;
  std::string after;
  bool operator==(const UnitSnap& o) const {
    return tree == o.tree && view == o.view && size == o.size && after == o.after;
  }
};

// Whether the state being made is the runner's twin: it is made while the failed run's state
// still holds its unit, so its names take the suffix "t" (a name of a live unit takes no
// second unit) and it lays no world of its own (that would pull the failed state's files from
// under it). The twin's bytes and sizes are the failed run's: the snapshots compare contents.
inline bool MakeCounted(UnitState& s, int& live) {
  const bool twin = live > 0;
  s.live = &live;
  ++live;
  if (twin) s.suffix = "t";
  return twin;
}

// A unit on a fresh file of the current folder, named absolutely or relative to the working
// directory, holding a pattern; then the world moves as `before` says.
inline void MakeUnit(UnitState& s, Model& m, int before, bool relative, size_t size, int serial) {
  World& w = *s.w;
  w.Chdir(s.startDecoy != 0);
  const std::string leaf = "u" + std::to_string(serial) + s.suffix;
  s.entry = w.CwdFolder() + "/" + leaf;
  s.name = relative ? Wide(leaf) : Wide(w.Root() + "/" + s.entry);
  int st = 7;
  LM_ResetErrors();
  s.h = kvelomem_calloc_ooc(1, size, s.name.c_str(), kTag, __FILE__, __LINE__, &st);
  const int err = errno;
  const bool made = s.h != nullptr && st == 0;
  KV_RUNNER_CHECK(made, "rtooc: a unit could not be made under " + std::string(s.name.begin(), s.name.end()) +
                            " in " + w.CwdFolder() + " (errno " + std::to_string(err) + ", code " +
                            std::to_string(LM_LastErrorCode()) + ")");
  s.size = size;
  const std::string p = Pattern(size, serial);
  std::memcpy(s.h->address, p.data(), size);
  const std::string path = w.Root() + "/" + s.entry;
  switch (before) {
    case kChdir: {
      // The other folder gets a file of the unit's name: a name kept relative would reach it.
      const std::string other = s.startDecoy ? "work" : "decoy";
      rtenv::WriteWhole(w.Root() + "/" + other + "/" + leaf, "the other folder's own\n");
      w.Chdir(s.startDecoy == 0);
      break;
    }
    case kRemoved:
    case kReplaced:
    case kSymlinked:
    case kHardlinked: {
      unlink(path.c_str());
      s.orphan = true;
      if (before == kReplaced) rtenv::WriteWhole(path, "someone else's\n");
      if (before == kSymlinked || before == kHardlinked) {
        const std::string victim = rtenv::PlantVictim(w, "ooc");
        const int r = before == kSymlinked ? symlink(victim.c_str(), path.c_str()) : link(victim.c_str(), path.c_str());
        KV_RUNNER_CHECK(r == 0, "rtooc: no link planted");
      }
      break;
    }
    default: break;
  }
  (void)m;
}

// Later calls on what a command left, for the runner's twin comparison: each unit the state
// holds is queried, grown through its view's file, read and freed, and then the state's file
// takes a unit once more (refused if a failed call left the registry an entry of a unit that
// is gone). What they gave is kept as text without names, as the twin's names differ.
inline void FollowUnits(UnitState& s) {
  std::string& r = s.after;
  for (MMAP_HANDLE** hp : {&s.made, &s.h}) {
    MMAP_HANDLE* h = *hp;
    if (!h) {
      r += "none;";
      continue;
    }
    const bool kept = hp == &s.made ? s.madeType == 2 : s.orphan;
    int st = 7;
    const size_t size = kvelomem_get_mapped_size(h, kTag, __LINE__, &st);
    r += "size " + std::to_string(size) + "/" + std::to_string(st) + " mapped " + std::to_string(kvelomem_ismapped(h));
    st = 7;
    wchar_t* n = kvelomem_get_mapped_filename(h, kTag, __LINE__, &st);
    r += n == nullptr ? " no name" : *n == L'\0' ? " empty name" : " named";
    if (n && *n) kvelomem_free(n, __FILE__, __LINE__);
    st = 7;
    MMAP_HANDLE* g = kvelomem_realloc_ooc(h, size + 4096, nullptr, kTag, __FILE__, __LINE__, &st);
    r += " grown " + std::to_string(g != nullptr) + "/" + std::to_string(st);
    if (g) {
      h = *hp = g;
      if (hp == &s.h) s.size = size + 4096;
      r += " " + std::string(static_cast<const char*>(h->address), size + 4096);
    }
    st = 7;
    kvelomem_free_ooc(h, kept ? 2 : 1, kTag, __FILE__, __LINE__, &st);
    r += " freed " + std::to_string(st) + ";";
    if (st == 0) {
      *hp = nullptr;
      if (hp == &s.h) s.size = 0;
    }
  }
  if (s.entry.empty() || s.orphan) return;
  const std::wstring abs = Wide(s.w->Root() + "/" + s.entry);
  int st = 7;
  MMAP_HANDLE* again = kvelomem_calloc_ooc(1, 64, abs.c_str(), kTag, __FILE__, __LINE__, &st);
  r += " again " + std::to_string(again != nullptr) + "/" + std::to_string(st);
  if (again) kvelomem_free_ooc(again, 1, kTag, __FILE__, __LINE__, &st);
}

inline long TwinOf(long twinK) { return twinK; }

// ---------------------------------------------------------------------------------------------
enum Op { kCreate, kResize, kFree, kAdopt, kWorldOp, kOps };
const char* const kOpNames[] = {"create", "resize", "free", "adopt", "world"};

enum NameKind { kTemp, kFreshAbs, kFreshRel, kExisting, kLiveLink, kNameKinds };
const char* const kNameKindNames[] = {"temporary", "fresh absolute", "fresh relative", "caller's file",
                                      "hard link to a live unit"};

template <class Src>
size_t DrawSize(Src& src) {
  static const size_t sizes[] = {1, 7, 100, 4095, 4096, 4097, 10000, 70000};
  return sizes[rtenv::Pick(src, "ooc.size", 8)];
}

template <class Src>
void Create(Src& src, World& w, Model& m, long twinK) {
  const int cond = src.Index(2) == 0 ? kOPlain : rtenv::Pick(src, "ooc.create.condition", kOConds);
  const int kind = rtenv::Pick(src, "ooc.create.name", kNameKinds);
  const size_t size = DrawSize(src);
  static const long limits[] = {0, 100, 5000};
  Condition c;
  c.kind = cond == kOFull ? rtenv::kFullFs : cond == kOReadOnly ? rtenv::kReadOnly : rtenv::kPlain;
  c.fullAt = limits[src.Index(3)];
  c.folder = w.CwdFolder();
  const int serial = ++m.serial;
  std::string named;  // below the root; "" for a temporary file
  std::wstring name;
  if (kind == kFreshAbs || kind == kFreshRel || kind == kExisting) {
    const std::string leaf = "c" + std::to_string(serial);
    named = (kind == kFreshAbs ? std::string("work") : w.CwdFolder()) + "/" + leaf;
    name = kind == kFreshRel || (kind == kExisting && src.Flip()) ? Wide(leaf) : Wide(w.Root() + "/" + named);
    if (kind == kExisting) m.files[named] = Pattern(static_cast<size_t>(src.Index(3)) * 3000 + 1, serial);
  }
  // A caller's file at least as long as the unit need not grow: a full file system cannot
  // stop the unit then (it is cut to the unit's length and zeroed through the view).
  const bool grows = kind != kExisting || size > m.files[named].size();
  if (kind == kTemp) c.folder = "work";  // $TMPDIR names the work folder, however spelt
  if (!named.empty()) c.folder = named.substr(0, named.find('/'));  // where the file is made

  int live = 0;
  runner::Step<UnitState, UnitOut, UnitSnap> st;
  st.name = std::string("kvelomem_calloc_ooc of a ") + kNameKindNames[kind] + " under " + kOCondNames[cond];
  st.make = [&] {
    UnitState s;
    const bool twin = MakeCounted(s, live);
    if (!twin) Lay(w, m);
    s.w = &w;
    s.c = c;
    s.madeType = kind == kExisting ? 2 : 1;
    s.startDecoy = w.InDecoy();
    if (kind == kLiveLink) {
      // A live unit, and a hard link to its file under a fresh name.
      MakeUnit(s, m, kNothing, false, 100, serial);
      const std::string l = w.Root() + "/work/l" + std::to_string(serial) + s.suffix;
      KV_RUNNER_CHECK(link((w.Root() + "/" + s.entry).c_str(), l.c_str()) == 0, "rtooc: no link");
      s.name = Wide(l);
    } else {
      s.name = name.empty() ? name : name + Wide(s.suffix);
      if (!named.empty()) s.entry = named + s.suffix;
      if (twin && kind == kExisting) rtenv::WriteWhole(w.Root() + "/" + s.entry, m.files[named]);
    }
    return s;
  };
  st.follow = FollowUnits;
  st.run = [size](UnitState& s) {
    rtenv::Under(*s.w, s.c, [&] {
      s.got = kvelomem_calloc_ooc(1, size, s.name.empty() ? nullptr : s.name.c_str(), kTag, __FILE__, __LINE__,
                                  &s.status);
    });
    s.made = s.got;
  };
  st.result = [](const UnitState& s) { return UnitOut{s.got != nullptr, s.status, 0}; };
  st.snapshot = [size](const UnitState& s) {
    UnitSnap sn{s.w->Snapshot(), s.View(), s.size, s.after};
    if (s.made) sn.view += std::string(static_cast<const char*>(s.made->address), size);
    return sn;
  };
  st.isFailure = [](const UnitOut& o) { return !o.ok && o.status == -1; };
  runner::SweepLimits lim;
  lim.dense = 16;
  lim.maxRuns = 20;
  rtenv::Log(st.name);
  runner::RunWithFaults(st, TwinOf(twinK), lim);

  UnitState s = st.make();
  const Tree t = w.Snapshot();
  st.run(s);
  const UnitOut o = st.result(s);
  const Tree after = w.Snapshot();
  const std::string view = s.got ? std::string(static_cast<const char*>(s.got->address), size) : std::string();
  const std::wstring gotName = [&] {
    if (!s.got) return std::wstring();
    int sts = 0;
    wchar_t* n = kvelomem_get_mapped_filename(s.got, kTag, __LINE__, &sts);
    std::wstring r = n ? n : L"";
    if (n && *n) kvelomem_free(n, __FILE__, __LINE__);
    return r;
  }();
  rtenv::CalledLib("kvelomem_calloc_ooc", !o.ok);
  const bool mustRefuse = kind == kLiveLink || (cond == kOFull && grows && static_cast<long>(size) > c.fullAt) ||
                          (cond == kOReadOnly && kind != kExisting);
  const bool mustSucceed = cond == kOPlain && kind != kLiveLink;
  KV_RUNNER_CHECK(!(mustRefuse && o.ok), st.name + ": made a unit where none can be made");
  KV_RUNNER_CHECK(!(mustSucceed && !o.ok), st.name + ": refused a unit that can be made");
  KV_RUNNER_CHECK(o.ok == (o.status == 0), st.name + ": status " + std::to_string(o.status));
  std::set<std::string> mine;
  if (o.ok) {
    KV_RUNNER_CHECK(view == std::string(size, '\0'), st.name + ": the unit does not read zeros");
    std::string entry = named;
    if (kind == kTemp) {
      // The temporary file lands in the folder $TMPDIR names, whatever the working directory.
      const std::string abs(gotName.begin(), gotName.end());
      const std::string prefix = w.Root() + "/work/KVTMP";
      KV_RUNNER_CHECK(abs.compare(0, prefix.size(), prefix) == 0, st.name + ": the temporary file is " + abs);
      entry = abs.substr(w.Root().size() + 1);
    }
    mine.insert(entry);
    auto it = after.find(entry);
    KV_RUNNER_CHECK(it != after.end() && it->second == "F" + std::string(size, '\0'),
                    st.name + ": the unit's file does not hold its zeros");
  }
  const std::string others = rtenv::OthersChanged(t, after, mine);
  KV_RUNNER_CHECK(others.empty(), st.name + (o.ok ? ": files the caller did not name changed: " : ": a refusal changed ") + others);
  if (o.ok && kind == kExisting) m.files[named] = std::string(size, '\0');
}

// Resize and free of a unit after the world moved.
template <class Src>
void OnUnit(Src& src, World& w, Model& m, long twinK, bool resize) {
  const int before = rtenv::Pick(src, resize ? "ooc.resize.before" : "ooc.free.before", kBefores);
  const int cond = resize ? (src.Index(2) == 0 ? kOPlain : rtenv::Pick(src, "ooc.resize.condition", kOConds)) : kOPlain;
  const bool relative = rtenv::Pick(src, resize ? "ooc.resize.spelling" : "ooc.free.spelling", 2) == 1;
  const size_t size = DrawSize(src);
  const size_t newSize = resize ? DrawSize(src) : 0;
  const int type = resize ? 0 : 1 + rtenv::Pick(src, "ooc.free.type", 2);
  static const long limits[] = {0, 100, 5000};
  Condition c;
  c.kind = cond == kOFull ? rtenv::kFullFs : cond == kOReadOnly ? rtenv::kReadOnly : rtenv::kPlain;
  c.fullAt = limits[src.Index(3)];
  const int serial = ++m.serial;
  const bool startDecoy = w.InDecoy();
  c.folder = w.CwdFolder();

  runner::Step<UnitState, UnitOut, UnitSnap> st;
  st.name = std::string(resize ? "kvelomem_realloc_ooc" : "kvelomem_free_ooc type " + std::to_string(type)) +
            " after " + kBeforeNames[before] + (relative ? " (relative name)" : "") + " under " + kOCondNames[cond];
  int live = 0;
  st.make = [&] {
    UnitState s;
    if (!MakeCounted(s, live)) Lay(w, m);
    s.w = &w;
    s.c = c;
    s.startDecoy = startDecoy;
    MakeUnit(s, m, before, relative, size, serial);
    return s;
  };
  st.follow = FollowUnits;
  st.run = [resize, newSize, type](UnitState& s) {
    rtenv::Under(*s.w, s.c, [&] {
      if (resize) {
        s.got = kvelomem_realloc_ooc(s.h, newSize, nullptr, kTag, __FILE__, __LINE__, &s.status);
        if (s.got) {
          s.h = s.got;
          s.size = newSize;
        }
      } else {
        kvelomem_free_ooc(s.h, type, kTag, __FILE__, __LINE__, &s.status);
        if (s.status == 0) {
          s.h = nullptr;
          s.size = 0;
        }
      }
    });
  };
  st.result = [resize](const UnitState& s) {
    return UnitOut{resize ? s.got != nullptr : s.status == 0, s.status, 0};
  };
  st.snapshot = [](const UnitState& s) { return UnitSnap{s.w->Snapshot(), s.View(), s.size, s.after}; };
  st.isFailure = [](const UnitOut& o) { return !o.ok && o.status == -1; };
  runner::SweepLimits lim;
  lim.dense = 16;
  lim.maxRuns = 20;
  rtenv::Log(st.name);
  runner::RunWithFaults(st, TwinOf(twinK), lim);

  const bool orphan = before >= kRemoved;
  {
    UnitState s = st.make();
    const Tree t = w.Snapshot();
    const std::string old = s.View();
    const std::string entry = s.entry;
    st.run(s);
    const UnitOut o = st.result(s);
    const Tree after = w.Snapshot();
    rtenv::CalledLib(resize ? "kvelomem_realloc_ooc" : "kvelomem_free_ooc", !o.ok);
    bool mustRefuse = false, mustSucceed = false;
    if (resize) {
      mustRefuse = orphan || (cond == kOFull && newSize > size && static_cast<long>(newSize) > c.fullAt);
      mustSucceed = !orphan && cond == kOPlain;
    } else {
      mustRefuse = orphan && type == 1;
      mustSucceed = !mustRefuse;
    }
    KV_RUNNER_CHECK(!(mustRefuse && o.ok), st.name + ": succeeded on a file that is no longer the unit's");
    KV_RUNNER_CHECK(!(mustSucceed && !o.ok), st.name + ": refused (status " + std::to_string(o.status) + ")");
    std::set<std::string> mine;
    if (o.ok && !orphan) mine.insert(entry);
    const std::string others = rtenv::OthersChanged(t, after, mine);
    KV_RUNNER_CHECK(others.empty(), st.name + (o.ok ? ": files the caller did not name changed: " : ": a refusal changed ") + others);
    if (!o.ok) {
      KV_RUNNER_CHECK(s.View() == old, st.name + ": a refusal changed the unit's bytes");
    } else if (resize) {
      std::string want = old.substr(0, std::min(size, newSize));
      want.resize(newSize, '\0');
      KV_RUNNER_CHECK(s.View() == want, st.name + ": the resized unit does not keep its bytes");
      auto it = after.find(entry);
      KV_RUNNER_CHECK(it != after.end() && it->second == "F" + want, st.name + ": the unit's file does not hold it");
    } else {
      auto it = after.find(entry);
      const bool kept = it != after.end();
      if (!orphan) KV_RUNNER_CHECK(kept == (type == 2), st.name + ": the unit's file was " + (kept ? "kept" : "deleted"));
    }
    // Whatever is left of the unit goes (its file with it, unless it lost its name), and then
    // only the caller's files stay.
  }
  // The world stays where the command moved it.
  if (before == kChdir) {
    w.Chdir(!startDecoy);
  } else {
    w.Chdir(startDecoy);
  }
}

// Two processes adopt the same caller's file at the same time; each reads its bytes.
template <class Src>
void Adopt(Src& src, World& w, Model& m, long twinK) {
  const int cond = src.Index(2) == 0 ? kOPlain : rtenv::Pick(src, "ooc.adopt.condition", kOConds);
  const bool rival = rtenv::Pick(src, "ooc.adopt.rival", 2) == 1;
  const int serial = ++m.serial;
  const std::string named = "work/a" + std::to_string(serial);
  const size_t len = DrawSize(src);
  m.files[named] = Pattern(len, serial);
  const size_t size = src.Flip() ? len : std::max<size_t>(1, len / 2);
  Condition c;
  c.kind = cond == kOFull ? rtenv::kFullFs : cond == kOReadOnly ? rtenv::kReadOnly : rtenv::kPlain;
  c.fullAt = 0;
  const std::wstring name = Wide(w.Root() + "/" + named);
  const std::string want = m.files[named].substr(0, size);

  bool rivalNow = true;
  runner::Step<UnitState, UnitOut, UnitSnap> st;
  st.name = std::string("kvelomem_realloc_ooc adopting") + (rival ? " beside a second process" : "") + " under " +
            kOCondNames[cond];
  int live = 0;
  st.make = [&] {
    UnitState s;
    const bool twin = MakeCounted(s, live);
    if (!twin) Lay(w, m);
    s.w = &w;
    s.c = c;
    s.name = name + Wide(s.suffix);
    s.entry = named + s.suffix;
    if (twin) rtenv::WriteWhole(w.Root() + "/" + s.entry, m.files[named]);
    // A fork costs dearly under the sanitizers: the second process runs beside the run as
    // drawn and the run held to the model, not beside every run of the sweep (its verdict
    // is 0 either way, and it changes no byte).
    if (rival && rivalNow) {
      rivalNow = false;
      const std::wstring n = name;
      const std::string bytes = want;
      const size_t sz = size;
      s.rival.Start([n, bytes, sz] {
        int sts = 7;
        MMAP_HANDLE* h = kvelomem_realloc_ooc(nullptr, sz, n.c_str(), kTag, __FILE__, __LINE__, &sts);
        if (!h) return 1;
        const bool same = std::memcmp(h->address, bytes.data(), sz) == 0;
        kvelomem_free_ooc(h, 2, kTag, __FILE__, __LINE__, &sts);
        return same && sts == 0 ? 0 : 2;
      });
    }
    return s;
  };
  st.run = [size](UnitState& s) {
    s.rival.Go();
    rtenv::Under(*s.w, s.c, [&] {
      s.h = kvelomem_realloc_ooc(nullptr, size, s.name.c_str(), kTag, __FILE__, __LINE__, &s.status);
    });
    if (s.h) {
      s.size = size;
      s.orphan = true;  // the caller's file: kept when the unit goes
    }
    const int r = s.rival.Wait();
    s.startDecoy = r < 0 ? 0 : r;  // the rival's verdict (the field is free in this command)
  };
  st.result = [](const UnitState& s) { return UnitOut{s.h != nullptr, s.status, s.startDecoy}; };
  st.snapshot = [](const UnitState& s) { return UnitSnap{s.w->Snapshot(), s.View(), s.size, s.after}; };
  st.isFailure = [](const UnitOut& o) { return !o.ok && o.status == -1 && o.rival == 0; };
  st.follow = FollowUnits;
  runner::SweepLimits lim;
  lim.dense = 16;
  lim.maxRuns = 24;
  rtenv::Log(st.name);
  runner::RunWithFaults(st, TwinOf(twinK), lim);

  rivalNow = true;
  UnitState s = st.make();
  const Tree t = w.Snapshot();
  st.run(s);
  const UnitOut o = st.result(s);
  const Tree after = w.Snapshot();
  rtenv::CalledLib("kvelomem_realloc_ooc", !o.ok);
  KV_RUNNER_CHECK(o.rival == 0, st.name + ": the second process could not adopt the file or read other bytes");
  if (cond == kOPlain) KV_RUNNER_CHECK(o.ok, st.name + ": refused");
  if (o.ok) KV_RUNNER_CHECK(s.View() == want, st.name + ": the unit does not read the file's bytes");
  const std::string others = rtenv::OthersChanged(t, after, {});
  KV_RUNNER_CHECK(others.empty(), st.name + ": changed " + others);
}

// After every command: a fresh file must make a unit. One that is refused as "the file of a
// live unit" shows a unit entry left behind (inode numbers are reused by new files).
inline void ProbeNoStaleUnit(const World& w, const std::string& after) {
  for (int i = 0; i < 2; ++i) {
    const std::string p = w.Victims() + "/probe" + std::to_string(i);
    rtenv::WriteWhole(p, "x");
    const std::wstring n = Wide(p);
    int st = 7;
    LM_ResetErrors();
    MMAP_HANDLE* h = kvelomem_calloc_ooc(1, 16, n.c_str(), kTag, __FILE__, __LINE__, &st);
    const int code = LM_LastErrorCode();
    const bool made = h != nullptr;
    if (h) kvelomem_free_ooc(h, 1, kTag, __FILE__, __LINE__, &st);
    unlink(p.c_str());
    KV_RUNNER_CHECK(made, "after " + after + ": a fresh file was refused a unit (code " + std::to_string(code) +
                              "): an entry of a unit that is gone stays");
  }
}

template <class Src>
void RunSequence(Src& src, int steps, long twinK) {
  runner::QuietReports();
  World w;
  Model m;
  m.files["work/keep"] = "the caller's own\n";
  m.files["decoy/keep"] = "the decoy's own\n";
  for (int i = 0; i < steps; ++i) {
    const int op = rtenv::Pick(src, "ooc.op", kOps);
    switch (op) {
      case kCreate: Create(src, w, m, twinK); break;
      case kResize: OnUnit(src, w, m, twinK, true); break;
      case kFree: OnUnit(src, w, m, twinK, false); break;
      case kAdopt: Adopt(src, w, m, twinK); break;
      default: {
        const int wc = rtenv::Pick(src, "env.world", rtenv::kWorldCmds);
        rtenv::Log(rtenv::kWorldCmdNames[wc]);
        rtenv::ApplyWorld(w, wc);
        break;
      }
    }
    ProbeNoStaleUnit(w, kOpNames[op]);
    if (!rtenv::More(src)) break;
  }
}

}  // namespace rtooc
}  // namespace kvtest

#endif
