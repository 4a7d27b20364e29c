// rt_files_cmds.h: the runtime's file operations (keyword rewrites, binary values on a held
// stream, list files written and read) as commands of the shared runner, drawn once against a
// Src so that the property harnesses and the fuzz target run the same sequences and checks.
// Each call runs as drawn, with every allocation failing in turn, and under a condition of the
// world (rt_env_cmds.h); between calls the world moves. The harness keeps what each named file
// holds and predicts every call's bytes from the formats' rules, written here.
#ifndef KVELO_TEST_RT_FILES_CMDS_H
#define KVELO_TEST_RT_FILES_CMDS_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bf.h"
#include "chaine.h"
#include "liste_chainee.h"
#include "prop_runner.h"
#include "rt_env_cmds.h"

namespace kvtest {
namespace rtfiles {

using rtenv::Condition;
using rtenv::Tree;
using rtenv::World;

// The files the harness names, by their path below the world's root ("work/kw.txt"), with
// their bytes; the list it holds in memory.
struct Model {
  std::map<std::string, std::string> files;
  std::vector<std::pair<int, int>> list;  // type, value
};

// Empties the world's folders and lays the model's files in them.
inline void Lay(const World& w, const Model& m) {
  for (const char* sub : {"work", "decoy", "victims"}) w.Empty(sub);
  for (const auto& kv : m.files)
    KV_RUNNER_CHECK(rtenv::WriteWhole(w.Root() + "/" + kv.first, kv.second), "rtfiles: " + kv.first + " not laid");
}

inline void PutBE(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// ---------------------------------------------------------------------------------------------
// Keyword files, by the documented rules: a setting of K is a useful line (its first byte
// neither a newline nor '#', and not blanks followed by one last byte: so a last line "A"
// without its newline is none) that begins with K as a word.
inline bool IsUseful(const std::string& l) {
  if (l.empty() || l[0] == '\n' || l[0] == '#') return false;
  for (size_t i = 0; i + 1 < l.size(); ++i)
    if (l[i] != ' ') return true;
  return false;
}
inline bool IsSetting(const std::string& l, const std::string& key) {
  if (!IsUseful(l)) return false;
  if (l.compare(0, key.size(), key) != 0) return false;
  if (l.size() == key.size()) return true;
  const char c = l[key.size()];
  return c == ' ' || c == '\t' || c == '\n';
}

inline std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    const size_t nl = s.find('\n', at);
    const size_t end = nl == std::string::npos ? s.size() : nl + 1;
    out.push_back(s.substr(at, end - at));
    at = end;
  }
  return out;
}

// What a rewrite of key to line makes of old (missing: no file), and whether it found a setting.
inline std::pair<std::string, int> Rewritten(bool exists, const std::string& old, const std::string& key,
                                             const std::string& line) {
  if (!exists) return {line, 0};
  std::string out;
  int found = 0;
  for (const std::string& l : Lines(old)) {
    const bool unterminated = l.back() != '\n';
    if (IsSetting(l, key) || (unterminated && !found && IsSetting(l + "\n", key))) {
      found = 1;
      out += line + "\n";
    } else {
      out += l;
    }
  }
  if (!found) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += line + "\n";
  }
  return {out, found};
}

// Text with its control bytes spelt, for a counterexample (a long file by its length).
inline std::string Shown(const std::string& t) {
  if (t.size() > 400) return "(" + std::to_string(t.size()) + " bytes)";
  std::string o;
  for (char c : t) o += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
  return o;
}

const char* const kKeys[] = {"A", "B", "AB"};

template <class Src>
std::string DrawKeywordText(Src& src) {
  std::string s;
  const int n = static_cast<int>(src.Index(7));
  for (int i = 0; i < n; ++i) {
    const std::string k = kKeys[src.Index(3)];
    const std::string v = std::to_string(src.Int(-99, 999));
    switch (src.Index(6)) {
      case 0: case 1: s += k + " " + v + "\n"; break;
      case 2: s += "x " + k + " " + v + "\n"; break;  // mentions the keyword, sets nothing
      case 3: s += "# " + k + " " + v + "\n"; break;
      case 4: s += "\n"; break;
      default: s += k + "\t" + v + "\n"; break;
    }
  }
  if (src.Index(4) == 0) s += src.Flip() ? kKeys[src.Index(3)] : "tail";  // a last line without newline
  // Now and then a long file: a copy cut short would show.
  if (src.Index(8) == 0)
    for (int i = 0; i < 3000; ++i) s = "C " + std::to_string(i) + "\n" + s;
  return s;
}

struct KwState {
  const World* w = nullptr;
  Condition c;
  std::string path, key, line;
  rtenv::Rival rival;
  int rc = -9, found = -9, rivalStatus = 0;
};
struct KwOut {
  int rc, found, rival;
  bool operator==(const KwOut& o) const { return rc == o.rc && found == o.found && rival == o.rival; }
};

enum { kKwPlain, kKwFull, kKwReadOnly, kKwSymlink, kKwHardlink, kKwTempLinks, kKwRival, kKwRemoved, kKwConds };
const char* const kKwCondNames[] = {"plain", "full", "read-only", "symlink", "hardlink", "temp-links", "rival", "removed"};

template <class Src>
void KeywordRewrite(Src& src, World& w, Model& m, long twinK) {
  const int cond = src.Index(2) == 0 ? kKwPlain : rtenv::Pick(src, "kw.condition", kKwConds);
  const bool relative = rtenv::Pick(src, "kw.spelling", 2) == 1;
  Condition c;
  c.folder = relative ? w.CwdFolder() : "work";
  static const int toEnv[] = {rtenv::kPlain, rtenv::kFullFs, rtenv::kReadOnly, rtenv::kSymlink,
                              rtenv::kHardlink, rtenv::kTempLinks, rtenv::kRival, rtenv::kPlain};
  c.kind = toEnv[cond];
  static const long limits[] = {0, 5, 40, 4096};
  c.fullAt = limits[src.Index(4)];
  const std::string key = kKeys[src.Index(3)];
  const std::string line = key + (src.Flip() ? " " : "\t") + std::to_string(src.Int(-99, 999));
  const std::string rel = w.CwdFolder() + "/kw.txt";  // what a relative name lands on
  const std::string named = relative ? rel : "work/kw.txt";
  const std::string path = relative ? std::string("kw.txt") : w.Root() + "/" + named;
  if (cond == kKwRemoved) m.files.erase(named);  // removed from outside before the call

  // What the call reads through its name: a link's target's bytes when one is planted there.
  auto victimText = [&] {
    std::string b = "victim v" + std::to_string(c.kind) + "\n";
    for (int i = 0; i < 40; ++i) b += "V " + std::to_string(i) + "\n";
    return b;
  };
  const bool viaLink = c.kind == rtenv::kSymlink || c.kind == rtenv::kHardlink;
  const bool exists = viaLink || m.files.count(named) > 0;
  const std::string old = viaLink ? victimText() : exists ? m.files.at(named) : std::string();
  const auto want = Rewritten(exists, old, key, line);

  // The second process: a rewrite of another key to the very setting it has (its turn changes
  // no byte, but it must not lose this call's line), or a reader that must see the file whole.
  std::string rivalKey;
  if (c.kind == rtenv::kRival && exists && !old.empty() && old.back() == '\n') {
    for (const char* k : kKeys) {
      if (k == key) continue;
      std::set<std::string> settings;
      for (const std::string& l : Lines(old))
        if (IsSetting(l, k)) settings.insert(l);
      if (settings.size() == 1 && rtenv::Pick(src, "kw.rival", 2) == 0) rivalKey = k;
    }
  }

  bool rivalNow = true;
  runner::Step<KwState, KwOut, Tree> st;
  st.name = std::string("subsitue_mot_cle under ") + kKwCondNames[cond];
  st.make = [&] {
    Lay(w, m);
    KwState s;
    s.w = &w;
    s.c = c;
    s.path = path;
    s.key = key;
    s.line = line;
    rtenv::PlantLinks(w, c, w.Root() + "/" + named);
    // A fork costs dearly under the sanitizers: the second process runs beside the run as
    // drawn and the run held to the model, not beside every run of the sweep (it changes no
    // byte, and its verdict is 0 either way).
    if (c.kind == rtenv::kRival && rivalNow) {
      rivalNow = false;
      const std::string p = path, now = want.first;
      if (!rivalKey.empty()) {
        std::string setting;
        for (const std::string& l : Lines(old))
          if (IsSetting(l, rivalKey)) setting = l.substr(0, l.size() - 1);
        const std::string k = rivalKey;
        s.rival.Start([p, k, setting] {
          int f = 0;
          return subsitue_mot_cle(p.c_str(), k.c_str(), &f, setting.c_str()) == 0 && f == 1 ? 0 : 1;
        });
      } else {
        const bool had = exists;
        const std::string before = old;
        s.rival.Start([p, now, had, before] {
          // What the name holds while the rewrite runs: the old file or the new one, whole;
          // no file only where there was none before. Each look is one open: the rewrite may
          // give the name its file between two looks, never a file in part.
          std::string got;
          for (int i = 0; i < 20; ++i) {
            const bool there = rtenv::Look(p, got);
            if (!there && errno != ENOENT) return 2;
            if (!(there ? got == now || (had && got == before) : !had)) return 1;
          }
          return 0;
        });
      }
    }
    return s;
  };
  st.run = [](KwState& s) {
    s.rival.Go();
    rtenv::Under(*s.w, s.c, [&] { s.rc = subsitue_mot_cle(s.path.c_str(), s.key.c_str(), &s.found, s.line.c_str()); });
    s.rivalStatus = s.rival.Wait();
    if (s.rivalStatus < 0) s.rivalStatus = 0;
  };
  st.result = [](const KwState& s) { return KwOut{s.rc, s.rc == 0 ? s.found : 0, s.rivalStatus}; };
  st.snapshot = [](const KwState& s) { return s.w->Snapshot(); };
  st.isFailure = [](const KwOut& o) { return o.rc == -1 && o.rival == 0; };
  runner::SweepLimits lim;
  lim.dense = 24;
  lim.maxRuns = 40;
  rtenv::Log(st.name);
  runner::RunWithFaults(st, twinK, lim);

  // Once more, held to the model.
  rivalNow = true;
  {
    KwState s = st.make();
    Tree t = w.Snapshot();
    st.run(s);
    const KwOut o = st.result(s);
    const Tree after = w.Snapshot();
    rtenv::CalledLib("subsitue_mot_cle", o.rc != 0);
    KV_RUNNER_CHECK(o.rival == 0, st.name + ": the second process saw the file cut or lost its turn");
    KV_RUNNER_CHECK(o.rc == 0 || o.rc == -1, st.name + ": result " + std::to_string(o.rc));
    const bool mustRefuse = c.kind == rtenv::kReadOnly ||
                            (c.kind == rtenv::kFullFs && static_cast<long>(want.first.size()) > c.fullAt);
    const bool mustSucceed = c.kind != rtenv::kReadOnly && c.kind != rtenv::kFullFs;
    KV_RUNNER_CHECK(!(mustRefuse && o.rc == 0), st.name + ": reported success where the file cannot be written");
    KV_RUNNER_CHECK(!(mustSucceed && o.rc != 0), st.name + ": refused a rewrite that can be made");
    if (o.rc == 0) {
      KV_RUNNER_CHECK(o.found == want.second, st.name + ": found " + std::to_string(o.found));
      auto it = after.find(named);
      KV_RUNNER_CHECK(it != after.end() && it->second == "F" + want.first,
                      st.name + ": the keyword file does not hold the rewrite of " + key + " to '" +
                          Shown(line) + "' in '" + Shown(old) + "': '" +
                          Shown(it == after.end() ? std::string("(none)") : it->second.substr(1)) + "', want '" +
                          Shown(want.first) + "'");
      const std::string others = rtenv::OthersChanged(t, after, {named});
      KV_RUNNER_CHECK(others.empty(), st.name + ": files the caller did not name changed: " + others);
    } else {
      const std::string others = rtenv::OthersChanged(t, after, {});
      KV_RUNNER_CHECK(others.empty(), st.name + ": a refused rewrite changed " + others);
    }
    if (o.rc == 0) m.files[named] = want.first;
  }
}

// ---------------------------------------------------------------------------------------------
// Binary values written on a held stream: the file gets exactly the encoded bytes after what
// it held, or the call reports a failure.
enum BinKind { kInt, kHyper, kDouble, kStr, kTstr, kBinKinds };
const char* const kBinKindNames[] = {"BF_fwrite_int", "BF_fwrite_hyper", "BF_fwrite_double", "BF_fwrite_str",
                                     "BF_fwrite_tstr"};
enum { kBinPlain, kBinFull, kBinDevFull, kBinRemoved, kBinConds };
const char* const kBinCondNames[] = {"plain", "full", "/dev/full", "removed"};

struct BinState {
  const World* w = nullptr;
  FILE* f = nullptr;
  bool devFull = false;
  Condition c;
  int kind = 0;
  std::vector<std::uint64_t> vals;
  std::string str;
  std::wstring wstr;
  int rc = -9;
  BinState() = default;
  BinState(BinState&& o) noexcept
      : w(o.w), f(o.f), devFull(o.devFull), c(o.c), kind(o.kind), vals(std::move(o.vals)), str(std::move(o.str)),
        wstr(std::move(o.wstr)), rc(o.rc) {
    o.f = nullptr;
  }
  ~BinState() {
    if (f) std::fclose(f);
  }
  std::string Held() const {  // what the held file has, through the descriptor
    std::string out;
    if (!f || devFull) return out;
    std::fflush(f);
    char buf[4096];
    off_t at = 0;
    ssize_t r;
    while ((r = pread(fileno(f), buf, sizeof buf, at)) > 0) {
      out.append(buf, static_cast<size_t>(r));
      at += r;
    }
    return out;
  }
};
struct BinSnap {
  Tree tree;
  std::string held;
  bool operator==(const BinSnap& o) const { return tree == o.tree && held == o.held; }
};

template <class Src>
void BinaryWrite(Src& src, World& w, Model& m, long twinK) {
  const int cond = src.Index(2) == 0 ? kBinPlain : rtenv::Pick(src, "bin.condition", kBinConds);
  const int kind = rtenv::Pick(src, "bin.kind", kBinKinds);
  BinState proto;
  proto.kind = kind;
  proto.c.kind = cond == kBinFull ? rtenv::kFullFs : rtenv::kPlain;
  static const long limits[] = {0, 3, 17, 100};
  proto.c.fullAt = limits[src.Index(4)];
  // Sizes across a stream buffer's length now and then.
  const int n = src.Index(5) == 0 ? src.Int(500, 3000) : src.Int(1, 12);
  std::string enc;
  if (kind <= kDouble) {
    for (int i = 0; i < n; ++i) {
      std::uint64_t v = static_cast<std::uint64_t>(src.Int(-1000000, 1000000));
      if (kind == kDouble) {
        const double d = AnyDoubleFrom(src);
        std::memcpy(&v, &d, 8);
      } else if (kind == kHyper) {
        v = v * 0x100000001ull;
      }
      proto.vals.push_back(v);
      PutBE(enc, kind == kInt ? (v & 0xffffffffu) : v, kind == kInt ? 4 : 8);
    }
  } else if (kind == kStr) {
    for (int i = 0; i < n; ++i) proto.str += static_cast<char>('a' + src.Index(26));
    PutBE(enc, proto.str.size(), 4);
    enc += proto.str;
  } else {
    for (int i = 0; i < n; ++i) proto.wstr += static_cast<wchar_t>(src.Flip() ? 0x41 + src.Index(26) : 0x4e00 + src.Index(50));
    PutBE(enc, proto.wstr.size(), 4);
    for (wchar_t c : proto.wstr) PutBE(enc, static_cast<std::uint64_t>(c), 2);
  }
  const std::string named = "work/values.bin";
  const std::string old = m.files.count(named) ? m.files.at(named) : std::string();

  runner::Step<BinState, int, BinSnap> st;
  st.name = std::string(kBinKindNames[kind]) + " under " + kBinCondNames[cond];
  st.make = [&] {
    Lay(w, m);
    BinState s;
    s.w = &w;
    s.c = proto.c;
    s.kind = kind;
    s.vals = proto.vals;
    s.str = proto.str;
    s.wstr = proto.wstr;
    const std::string p = w.Root() + "/" + named;
    if (cond == kBinDevFull) {
      s.f = std::fopen("/dev/full", "wb");
      s.devFull = true;
    } else {
      if (!m.files.count(named)) rtenv::WriteWhole(p, "");
      s.f = std::fopen(p.c_str(), "r+b");
      if (s.f) std::fseek(s.f, 0, SEEK_END);
      if (cond == kBinRemoved) {
        // The held file loses its name, which goes to a file of someone else's.
        unlink(p.c_str());
        rtenv::WriteWhole(p, "someone else's\n");
      }
    }
    KV_RUNNER_CHECK(static_cast<bool>(s.f), "rtfiles: the stream cannot be opened");
    return s;
  };
  st.run = [](BinState& s) {
    rtenv::Under(*s.w, s.c, [&] {
      std::vector<int> i32;
      switch (s.kind) {
        case kInt: {
          int v[3000];
          for (size_t i = 0; i < s.vals.size(); ++i) v[i] = static_cast<int>(static_cast<std::uint32_t>(s.vals[i]));
          s.rc = BF_fwrite_int(s.f, v, static_cast<int>(s.vals.size()));
          break;
        }
        case kHyper:
          s.rc = BF_fwrite_hyper(s.f, reinterpret_cast<const long long*>(s.vals.data()), static_cast<int>(s.vals.size()));
          break;
        case kDouble:
          s.rc = BF_fwrite_double(s.f, reinterpret_cast<const double*>(s.vals.data()), static_cast<int>(s.vals.size()));
          break;
        case kStr: s.rc = BF_fwrite_str(s.f, s.str.c_str()); break;
        default: s.rc = BF_fwrite_tstr(s.f, s.wstr.c_str()); break;
      }
      // What a caller does next: the bytes leave the stream's buffer, or the failure shows.
      if (s.rc == 0 && std::fflush(s.f) != 0) s.rc = -2;
    });
  };
  st.result = [](const BinState& s) { return s.rc; };
  st.snapshot = [](const BinState& s) { return BinSnap{s.w->Snapshot(), s.Held()}; };
  st.isFailure = [](int rc) { return rc == -1; };
  runner::SweepLimits lim;
  lim.dense = 16;
  lim.maxRuns = 24;
  rtenv::Log(st.name);
  runner::RunWithFaults(st, twinK, lim);

  BinState s = st.make();
  const Tree t = w.Snapshot();
  st.run(s);
  const Tree after = w.Snapshot();
  const std::string held = s.Held();
  rtenv::CalledLib(kBinKindNames[kind], s.rc != 0);
  KV_RUNNER_CHECK(s.rc != -2, st.name + ": reported success, then the stream could not hand its bytes on");
  const bool cannot = cond == kBinDevFull || (cond == kBinFull && static_cast<long>(old.size() + enc.size()) > proto.c.fullAt);
  KV_RUNNER_CHECK(!(cannot && s.rc == 0), st.name + ": reported success on a full file system");
  if (!cannot) KV_RUNNER_CHECK(s.rc == 0, st.name + ": refused a write that fits");
  const std::string others = rtenv::OthersChanged(t, after, cond == kBinRemoved ? std::set<std::string>{} : std::set<std::string>{named});
  KV_RUNNER_CHECK(others.empty(), st.name + ": files the caller did not name changed: " + others);
  if (cond != kBinDevFull) {
    if (s.rc == 0) {
      KV_RUNNER_CHECK(held == old + enc, st.name + ": the file does not hold what was written");
    } else {
      // A write cut by the disk leaves the old bytes and a beginning of the new ones.
      KV_RUNNER_CHECK(held.size() <= old.size() + enc.size() && held.compare(0, held.size(), (old + enc), 0, held.size()) == 0 &&
                          held.size() >= old.size(),
                      st.name + ": a failed write left other bytes than a beginning of what was written");
      if (held.size() > old.size()) rtenv::Note("bin: a failed write left part of its bytes");
    }
  }
  if (cond == kBinRemoved) {
    m.files[named] = "someone else's\n";
  } else if (s.rc == 0) {
    m.files[named] = old + enc;
  } else {
    m.files[named] = held;
  }
}

// ---------------------------------------------------------------------------------------------
// List files: LTE_boutput of the held list on a stream, and LTE_binput of a file (whole or
// cut) into a new or an existing head.

inline int WriteIntElem(FILE* f, void* o) { return BF_fwrite_int(f, static_cast<const int*>(o), 1); }
inline void* ReadIntElem(FILE* f, int* err) {
  int v = 0;
  if (BF_fread_int(f, &v, 1) != 0) {
    *err = 1;
    return nullptr;
  }
  return LIS_copy_int(&v, err);
}

inline std::string ListBytes(const std::vector<std::pair<int, int>>& l) {
  std::string b;
  PutBE(b, static_cast<std::uint32_t>(l.size()), 4);
  for (const auto& n : l) {
    PutBE(b, static_cast<std::uint32_t>(n.first), 4);
    PutBE(b, static_cast<std::uint32_t>(n.second), 4);
  }
  return b;
}

inline LTE* MakeList(const std::vector<std::pair<int, int>>& l) {
  LTE* h = nullptr;
  for (const auto& n : l) {
    int v = n.second, err = 0;
    void* o = LIS_copy_int(&v, &err);
    const bool made = o != nullptr && LTE_ins_fin(&h, o, n.first) == 0;
    KV_RUNNER_CHECK(made, "rtfiles: list not made");
  }
  return h;
}

inline std::vector<std::pair<int, int>> ListOf(const LTE* h) {
  std::vector<std::pair<int, int>> out;
  for (LIS* n = h ? h->first : nullptr; n; n = n->next) out.emplace_back(n->type, *static_cast<int*>(n->object));
  return out;
}

struct ListState {
  const World* w = nullptr;
  Condition c;
  FILE* f = nullptr;
  LTE* head = nullptr;
  bool write = true;
  int rc = -9;
  rtenv::Rival rival;
  int rivalStatus = 0;
  ListState() = default;
  ListState(ListState&& o) noexcept
      : w(o.w), c(o.c), f(o.f), head(o.head), write(o.write), rc(o.rc), rival(std::move(o.rival)),
        rivalStatus(o.rivalStatus) {
    o.f = nullptr;
    o.head = nullptr;
  }
  ~ListState() {
    if (f) std::fclose(f);
    LTE_free(&head, LIS_free_int);
  }
};
struct ListOut {
  int rc;
  std::vector<std::pair<int, int>> nodes;
  bool operator==(const ListOut& o) const { return rc == o.rc && nodes == o.nodes; }
};
struct ListSnap {
  Tree tree;
  std::string held;
  bool operator==(const ListSnap& o) const { return tree == o.tree && held == o.held; }
};

enum { kListPlain, kListFull, kListDevFull, kListRemoved, kListRival, kListConds };
const char* const kListCondNames[] = {"plain", "full", "/dev/full", "removed", "second process"};

template <class Src>
void ListFile(Src& src, World& w, Model& m, long twinK) {
  const bool write = rtenv::Pick(src, "list.op", 2) == 0;
  // A second process beside the call is rare: a fork costs dearly under the sanitizers, and
  // the list harness runs many cases.
  int cond = kListPlain;
  if (src.Index(16) == 0) {
    cond = rtenv::Pick(src, write ? "list.write.rival" : "list.read.rival", 2) == 1 ? kListRival : kListPlain;
  } else if (write && src.Index(2) == 1) {
    cond = rtenv::Pick(src, "list.condition", kListRival);  // plain, full, /dev/full, removed
  }
  Condition c;
  c.kind = cond == kListFull ? rtenv::kFullFs : rtenv::kPlain;
  static const long limits[] = {0, 4, 30, 200};
  c.fullAt = limits[src.Index(4)];
  const std::string named = "work/list.bin";
  const std::string enc = ListBytes(m.list);
  // A reader gets the file cut now and then, and appends to a list of its own now and then.
  const size_t cut = src.Index(3) == 0 ? src.Index(enc.size() + 1) : enc.size();
  std::vector<std::pair<int, int>> into;
  if (!write && src.Flip()) into = {{7, 70}, {8, 80}};
  const std::string fed = enc.substr(0, cut);

  bool rivalNow = true;
  runner::Step<ListState, ListOut, ListSnap> st;
  st.name = std::string(write ? "LTE_boutput under " : "LTE_binput under ") + kListCondNames[cond];
  st.make = [&] {
    Lay(w, m);
    ListState s;
    s.w = &w;
    s.c = c;
    s.write = write;
    const std::string p = w.Root() + "/" + named;
    if (write) {
      s.head = MakeList(m.list);
      if (cond == kListDevFull) {
        s.f = std::fopen("/dev/full", "wb");
      } else {
        s.f = std::fopen(p.c_str(), "w+b");
        if (cond == kListRemoved) {
          unlink(p.c_str());
          rtenv::WriteWhole(p, "someone else's\n");
        }
      }
    } else {
      rtenv::WriteWhole(p, fed);
      s.f = std::fopen(p.c_str(), "rb");
      s.head = MakeList(into);
    }
    KV_RUNNER_CHECK(static_cast<bool>(s.f), "rtfiles: the list's stream cannot be opened");
    // The second process (beside the drawn run and the model run: a fork costs dearly under
    // the sanitizers) opens the file on its own: a reader reads the list the bytes hold, one
    // that watches a writer sees only beginnings of the list's bytes.
    if (cond == kListRival && rivalNow) {
      rivalNow = false;
      const std::string all = enc;
      const bool whole = cut == enc.size();
      const std::vector<std::pair<int, int>> list = m.list;
      if (write) {
        s.rival.Start([p, all] {
          for (int i = 0; i < 50; ++i) {
            const std::string got = rtenv::ReadWhole(p);
            if (got.size() > all.size() || all.compare(0, got.size(), got) != 0) return 1;
          }
          return 0;
        });
      } else {
        s.rival.Start([p, whole, list] {
          FILE* g = std::fopen(p.c_str(), "rb");
          if (!g) return 2;
          LTE* h = nullptr;
          const int rc = LTE_binput(g, &h, ReadIntElem);
          const bool same = !whole || ListOf(h) == list;
          LTE_free(&h, LIS_free_int);
          std::fclose(g);
          return (rc == 0) == whole && same ? 0 : 1;
        });
      }
    }
    return s;
  };
  st.run = [](ListState& s) {
    s.rival.Go();
    rtenv::Under(*s.w, s.c, [&] {
      if (s.write) {
        s.rc = LTE_boutput(s.f, s.head, WriteIntElem);
        if (s.rc == 0 && std::fflush(s.f) != 0) s.rc = -2;
      } else {
        s.rc = LTE_binput(s.f, &s.head, ReadIntElem);
      }
    });
    const int r = s.rival.Wait();
    s.rivalStatus = r < 0 ? 0 : r;
  };
  // A failed read keeps the nodes read whole before it: the list is then its start, which
  // the result says (and which the file's bytes hold).
  const auto whole = [&](size_t k) {
    std::vector<std::pair<int, int>> v = into;
    v.insert(v.end(), m.list.begin(), m.list.begin() + static_cast<long>(k));
    return v;
  };
  const size_t nodesIn = cut < 4 ? 0 : std::min(m.list.size(), (cut - 4) / 8);
  st.result = [&, write](const ListState& s) {
    if (s.rivalStatus != 0) return ListOut{-4, {}};
    if (write || s.rc == 0) return ListOut{s.rc, write ? std::vector<std::pair<int, int>>{} : ListOf(s.head)};
    const auto got = ListOf(s.head);
    bool prefix = got.size() >= into.size() && got.size() <= into.size() + nodesIn &&
                  got == whole(got.size() - into.size());
    return ListOut{prefix ? -1 : -3, {}};
  };
  st.snapshot = [](const ListState& s) {
    ListSnap sn{s.w->Snapshot(), ""};
    if (s.f && s.write) {
      std::fflush(s.f);
      char buf[4096];
      off_t at = 0;
      ssize_t r;
      struct stat stt;
      if (fstat(fileno(s.f), &stt) == 0 && S_ISREG(stt.st_mode))
        while ((r = pread(fileno(s.f), buf, sizeof buf, at)) > 0) {
          sn.held.append(buf, static_cast<size_t>(r));
          at += r;
        }
    }
    return sn;
  };
  st.isFailure = [](const ListOut& o) { return o.rc == -1; };
  runner::SweepLimits lim;
  lim.dense = 24;
  lim.maxRuns = 40;
  rtenv::Log(st.name);
  runner::RunWithFaults(st, twinK, lim);

  rivalNow = true;
  ListState s = st.make();
  const Tree t = w.Snapshot();
  st.run(s);
  const ListOut o = st.result(s);
  const ListSnap after = st.snapshot(s);
  rtenv::CalledLib(write ? "LTE_boutput" : "LTE_binput", o.rc != 0);
  KV_RUNNER_CHECK(o.rc != -2, st.name + ": reported success, then the stream could not hand its bytes on");
  KV_RUNNER_CHECK(o.rc != -3, st.name + ": a failed read left other nodes than those read whole");
  KV_RUNNER_CHECK(o.rc != -4, st.name + ": the second process read other bytes or another list than the file holds");
  if (write) {
    const bool cannot = cond == kListDevFull || (cond == kListFull && static_cast<long>(enc.size()) > c.fullAt);
    KV_RUNNER_CHECK(!(cannot && o.rc == 0), st.name + ": reported success on a full file system");
    if (!cannot) KV_RUNNER_CHECK(o.rc == 0, st.name + ": refused a write that fits");
    if (o.rc == 0 && cond != kListDevFull) KV_RUNNER_CHECK(after.held == enc, st.name + ": the file does not hold the list");
    const std::string others =
        rtenv::OthersChanged(t, after.tree, cond == kListRemoved ? std::set<std::string>{} : std::set<std::string>{named});
    KV_RUNNER_CHECK(others.empty(), st.name + ": files the caller did not name changed: " + others);
    if (cond == kListRemoved)
      m.files[named] = "someone else's\n";
    else if (cond != kListDevFull)
      m.files[named] = after.held;
  } else {
    KV_RUNNER_CHECK((o.rc == 0) == (cut == enc.size()), st.name + ": a " + (cut == enc.size() ? "whole" : "cut") +
                                                            " file gave " + std::to_string(o.rc));
    if (o.rc == 0) KV_RUNNER_CHECK(o.nodes == whole(m.list.size()), st.name + ": the nodes read differ from those written");
    const std::string others = rtenv::OthersChanged(t, after.tree, {});
    KV_RUNNER_CHECK(others.empty(), st.name + ": a reader changed " + others);
  }
}

// The held list changes between calls (the file commands write and read it).
template <class Src>
void ChangeList(Src& src, Model& m) {
  const int n = src.Index(6) == 0 ? src.Int(100, 600) : src.Int(0, 6);
  m.list.clear();
  for (int i = 0; i < n; ++i) m.list.emplace_back(src.Int(-3, 3), src.Int(-100000, 100000));
}

// ---------------------------------------------------------------------------------------------
// A sequence: the world moves, files change from outside, and the calls run.
enum Op { kOpKeyword, kOpBinary, kOpList, kOpWorld, kOpOutside, kOpNewList, kOps };
const char* const kOpNames[] = {"keyword rewrite", "binary write", "list file", "world", "outside", "new list"};

template <class Src>
void RunSequence(Src& src, int steps, long twinK, const std::vector<int>& ops) {
  runner::QuietReports();
  World w;
  Model m;
  const bool keywords = std::count(ops.begin(), ops.end(), kOpKeyword) > 0;
  if (keywords) {
    m.files["work/kw.txt"] = DrawKeywordText(src);
    m.files["decoy/kw.txt"] = "decoy's own\nA 1\n";
  }
  for (int op : ops) rtenv::Expect(std::string("files.op ") + kOpNames[op]);
  for (int i = 0; i < steps; ++i) {
    const int op = ops[src.Index(ops.size())];
    rtenv::Note(std::string("files.op ") + kOpNames[op]);
    switch (op) {
      case kOpKeyword: KeywordRewrite(src, w, m, twinK); break;
      case kOpBinary: BinaryWrite(src, w, m, twinK); break;
      case kOpList: ListFile(src, w, m, twinK); break;
      case kOpWorld: {
        const int wc = rtenv::Pick(src, "env.world", rtenv::kWorldCmds);
        rtenv::Log(rtenv::kWorldCmdNames[wc]);
        rtenv::ApplyWorld(w, wc);
        break;
      }
      case kOpOutside: {
        // The keyword file removed from outside, or replaced by another file of the caller's.
        const std::string f = src.Flip() ? "work/kw.txt" : "decoy/kw.txt";
        if (rtenv::Pick(src, "files.outside", 2) == 0)
          m.files.erase(f);
        else
          m.files[f] = DrawKeywordText(src);
        break;
      }
      default: ChangeList(src, m); break;
    }
    if (!rtenv::More(src)) break;
  }
}

}  // namespace rtfiles
}  // namespace kvtest

#endif
