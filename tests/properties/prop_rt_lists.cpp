// prop_rt_lists.cpp: the C linked lists (LTE heads and bare LIS chains) and the string-keyed
// hash table, driven by random command sequences against a plain model. After every command
// the structure must equal the model (order, types, values, links, count, last node, current
// node), a refused call must leave it as it was, the binary form must read back as written and
// write again byte for byte, and memory running out must refuse cleanly.
#define KVELO_DRAW_FROM_RAPIDCHECK 1
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bf.h"
#include "hash_util.h"
#include "kvelosys.h"
#include "liste_chainee.h"
#include "msgcapture.h"
#include "prop_runner.h"
#include "prop_support.h"
#include "rt_files_cmds.h"
#include "runtime/heap_limit.h"

// clang-format off
KVELO_HOLDS(
    "LTE_creer", "LTE_ins", "LTE_ins_debut", "LTE_ins_fin", "LTE_ins_fin_unique", "LTE_ins_avant",
    "LTE_ins_apres", "LTE_length", "LTE_length_type", "LTE_length_cmp", "LTE_chercher",
    "LTE_chercher_objet", "LTE_chercher_element", "LTE_exist", "LTE_chercher_ieme",
    "LTE_chercher_type", "LTE_append", "LTE_sup_elt", "LTE_sup_objet", "LTE_free", "LTE_copier",
    "LTE_print", "LTE_boutput", "LTE_binput",
    "LIS_creer", "LIS_ins", "LIS_ins_debut", "LIS_ins_fin", "LIS_ins_fin_unique", "LIS_length",
    "LIS_length_type", "LIS_length_cmp", "LIS_chercher", "LIS_chercher_objet",
    "LIS_chercher_element", "LIS_exist", "LIS_chercher_ieme", "LIS_chercher_type", "LIS_append",
    "LIS_sup_elt", "LIS_sup_objet", "LIS_free", "LIS_copier", "LIS_print", "LIS_boutput",
    "LIS_binput", "LIS_cmp_int", "LIS_cmp_ptr", "LIS_cmp_str", "LIS_cmp_db", "LIS_free_int",
    "LIS_free_str", "LIS_free_db", "LIS_copy_int", "LIS_copy_str", "LIS_copy_db",
    "LIS_print_int", "LIS_print_str", "LIS_print_db",
    "hashCreate", "hashAdd", "hashSearch", "hashDelete", "hashDestroy", "hashDump",
    "hashStatistics");
// Counted where they are called (Held), here and by the runner's list-file commands
// (rt_files_cmds.h): every call, and its refusal where it has one.
KVELO_RUNS(
    "LIS_append", "LIS_binput", "LIS_boutput", "LIS_chercher", "LIS_chercher_element", "LIS_chercher_ieme",
    "LIS_chercher_objet", "LIS_chercher_type", "LIS_cmp_db", "LIS_cmp_int", "LIS_cmp_str", "LIS_copier",
    "LIS_copy_db", "LIS_copy_int", "LIS_copy_str", "LIS_creer", "LIS_exist", "LIS_free", "LIS_ins", "LIS_ins_debut",
    "LIS_ins_fin", "LIS_ins_fin_unique", "LIS_length", "LIS_length_cmp", "LIS_length_type", "LIS_print",
    "LIS_print_db", "LIS_print_int", "LIS_print_str", "LIS_sup_elt", "LIS_sup_objet", "LTE_append", "LTE_binput",
    "LTE_boutput", "LTE_chercher", "LTE_chercher_element", "LTE_chercher_ieme", "LTE_chercher_objet",
    "LTE_chercher_type", "LTE_copier", "LTE_creer", "LTE_exist", "LTE_free", "LTE_ins", "LTE_ins_apres",
    "LTE_ins_avant", "LTE_ins_debut", "LTE_ins_fin", "LTE_ins_fin_unique", "LTE_length", "LTE_length_cmp",
    "LTE_length_type", "LTE_print", "LTE_sup_elt", "LTE_sup_objet", "hashAdd", "hashCreate", "hashDelete",
    "hashDestroy", "hashDump", "hashSearch", "hashStatistics");
KVELO_REFUSES(
    "LIS_append", "LIS_binput", "LIS_copier", "LIS_copy_int", "LIS_creer", "LIS_ins_debut", "LIS_ins_fin",
    "LIS_ins_fin_unique", "LIS_sup_elt", "LTE_binput", "LTE_boutput", "LTE_creer", "LTE_ins_apres",
    "LTE_ins_avant", "LTE_ins_debut", "LTE_ins_fin", "LTE_ins_fin_unique", "LTE_sup_elt", "hashAdd",
    "hashCreate", "hashDelete", "hashDump", "hashStatistics");
// clang-format on

namespace {

// Every held call counts its run, and its refusal (a status below 0, a null result) where it
// has one, for the coverage by execution.
bool NoRefusal(const char* name) {
  static const char* const none[] = {"LIS_length", "LTE_length", "LIS_length_type", "LTE_length_type",
                                     "LIS_length_cmp", "LTE_length_cmp", "LIS_exist", "LTE_exist",
                                     "LIS_cmp_str", "LIS_cmp_int", "LIS_cmp_db", "LIS_cmp_ptr",
                                     "hashSearch", "hashDestroy"};
  for (const char* n : none)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}
// Inside the runner, held calls are not counted (see RunThrough).
bool gInRunner = false;
void NoteRefusal(const char* name);
template <class R>
R Held(const char* name, R r) {
  bool refused = false;
  if constexpr (std::is_pointer<R>::value)
    refused = r == nullptr;
  else
    refused = r < 0;
  if (gInRunner) {
    if (refused && !NoRefusal(name)) NoteRefusal(name);
    return r;
  }
  kvtest::Called(name, refused && !NoRefusal(name));
  return r;
}

using Node = std::pair<int, int>;  // type, value

// ---------------------------------------------------------------------------------------------
// Elements: heap ints (the lists' own copier and release), written as 4-byte ints.

void* NewInt(int v) {
  int err = 0;
  void* p = Held("LIS_copy_int", LIS_copy_int(&v, &err));
  RC_ASSERT((p != nullptr));
  RC_ASSERT(err == 0);
  return p;
}
int ValueOf(void* o) { return *static_cast<int*>(o); }
int WriteInt(FILE* f, void* o) { return BF_fwrite_int(f, static_cast<const int*>(o), 1); }
void* ReadInt(FILE* f, int* err) {
  int v = 0;
  if (BF_fread_int(f, &v, 1) != 0) {
    *err = 1;
    return nullptr;
  }
  return Held("LIS_copy_int", LIS_copy_int(&v, err));
}

// The same elements through the stream's buffer (fwrite, fread), as a caller's element
// functions may write and read them: 4 bytes, big-endian, as BF_fwrite_int puts them.
int WriteIntStdio(FILE* f, void* o) {
  const unsigned v = static_cast<unsigned>(ValueOf(o));
  const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  return std::fwrite(b, 1, 4, f) == 4 ? 0 : -1;
}
void* ReadIntStdio(FILE* f, int* err) {
  unsigned char b[4];
  if (std::fread(b, 1, 4, f) != 4) {
    *err = 1;
    return nullptr;
  }
  int v = static_cast<int>((unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | unsigned(b[3]));
  return Held("LIS_copy_int", LIS_copy_int(&v, err));
}
LIS_WRITE_FCT const kWriters[] = {WriteInt, WriteIntStdio};
LIS_READ_FCT const kReaders[] = {ReadInt, ReadIntStdio};

// The 4 big-endian bytes of v.
void PutBE(std::vector<unsigned char>& out, int v) {
  const unsigned u = static_cast<unsigned>(v);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(u >> shift));
}

// Every byte a stream holds, from the start.
std::vector<unsigned char> Bytes(FILE* f) {
  std::fflush(f);
  std::vector<unsigned char> out;
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(c));
  return out;
}

// The chain from first as (type, value) pairs; the links must mirror each other and end.
std::vector<Node> Walk(LIS* first, LIS** last = nullptr) {
  std::vector<Node> out;
  LIS* prev = nullptr;
  for (LIS* n = first; n; n = n->next) {
    RC_ASSERT(n->prev == prev);
    RC_ASSERT(out.size() < 100000u);
    out.emplace_back(n->type, ValueOf(n->object));
    prev = n;
  }
  if (last) *last = prev;
  return out;
}

LIS* NodeAt(LIS* first, int i) {
  LIS* n = first;
  while (n && i-- > 0) n = n->next;
  return n;
}

int IndexOf(LIS* first, const LIS* node) {
  int i = 0;
  for (LIS* n = first; n; n = n->next, ++i)
    if (n == node) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// The system: one list head and one bare chain. The model: their nodes, and the head's
// current node as an index (-1 for none, -2 for "any node of the list or none").

struct Lists {
  LTE* head = nullptr;
  LIS* chain = nullptr;
  ~Lists() {
    Held("LTE_free", LTE_free(&head, LIS_free_int));
    Held("LIS_free", LIS_free(&chain, LIS_free_int));
  }
};

struct Model {
  std::vector<Node> head;
  bool headExists = false;
  int current = -1;
  std::vector<Node> chain;
};

// The whole observable state of the system, for "a refusal changes nothing".
struct Snapshot {
  bool headExists;
  std::vector<Node> head;
  int count, current;
  std::vector<Node> chain;
  bool operator==(const Snapshot& o) const {
    return headExists == o.headExists && head == o.head && count == o.count &&
           current == o.current && chain == o.chain;
  }
};

Snapshot Take(const Lists& s) {
  Snapshot t{};
  t.headExists = s.head != nullptr;
  if (s.head) {
    t.head = Walk(s.head->first);
    t.count = s.head->count;
    t.current = s.head->current ? IndexOf(s.head->first, s.head->current) : -1;
  }
  t.chain = Walk(s.chain);
  return t;
}

// The system against the model: nodes, count, last node, and current within the list.
void Check(const Model& m, const Lists& s) {
  RC_ASSERT(((s.head != nullptr) == m.headExists));
  if (s.head) {
    LIS* last = nullptr;
    RC_ASSERT(Walk(s.head->first, &last) == m.head);
    RC_ASSERT(s.head->count == static_cast<int>(m.head.size()));
    RC_ASSERT(s.head->last == last);
    if (s.head->first) RC_ASSERT((s.head->first->prev == nullptr));
    const int cur = s.head->current ? IndexOf(s.head->first, s.head->current) : -1;
    // A current node that is not a node of the list is a dangling pointer.
    if (s.head->current) RC_ASSERT(cur >= 0);
    if (m.current != -2) RC_ASSERT(cur == m.current);
  }
  RC_ASSERT(Walk(s.chain) == m.chain);
}

// ---------------------------------------------------------------------------------------------
// Every call of a command goes through the shared runner first, on a copy of the lists made
// node for node (fresh objects, the head's current node at the same index): as drawn, with
// each allocation failing in turn, and the copy after a failure against an unfailed twin. The
// call is then made on the system itself, where the model checks it.

// Held calls are not counted inside the runner (the count allocates, which the sweep would
// fail): a refusal the sweep reaches is noted here, without allocating, and counted after it.
const char* gSweepRefused[8];
int gSweepRefusedCount = 0;
long gTwinK = 0;

void NoteRefusal(const char* name) {
  for (int i = 0; i < gSweepRefusedCount; ++i)
    if (gSweepRefused[i] == name) return;
  if (gSweepRefusedCount < 8) gSweepRefused[gSweepRefusedCount++] = name;
}

void CopyInto(const Lists& s, Lists& c) {
  int err = 0;
  if (s.head) {
    c.head = LTE_creer(&err);
    RC_ASSERT((c.head != nullptr));
    for (LIS* n = s.head->first; n; n = n->next)
      RC_ASSERT(LTE_ins_fin(&c.head, NewInt(ValueOf(n->object)), n->type) == 0);
    const int cur = s.head->current ? IndexOf(s.head->first, s.head->current) : -1;
    c.head->current = cur >= 0 ? NodeAt(c.head->first, cur) : nullptr;
  }
  for (LIS* n = s.chain; n; n = n->next) RC_ASSERT(LIS_ins_fin(&c.chain, NewInt(ValueOf(n->object)), n->type) == 0);
}

// The operands of one call: a copy of the lists, an element the call may take (it sets obj
// to null when the list owns it), a second list to append, a stream, and what the call gives.
struct Work {
  Lists l;
  void* obj = nullptr;
  LTE* other = nullptr;     // appended, or made by a copy or a read
  LIS* otherChain = nullptr;
  LTE* made = nullptr;       // what a copy or a read makes: the result's
  LIS* madeChain = nullptr;
  FILE* f = nullptr;
  long out = -7;
  long extra = 0;
  int extraInt = 0;
  Work() = default;
  Work(Work&& o) noexcept
      : obj(o.obj), other(o.other), otherChain(o.otherChain), made(o.made), madeChain(o.madeChain), f(o.f), out(o.out), extra(o.extra), extraInt(o.extraInt) {
    l.head = o.l.head;
    l.chain = o.l.chain;
    o.l.head = nullptr;
    o.l.chain = nullptr;
    o.obj = nullptr;
    o.other = nullptr;
    o.otherChain = nullptr;
    o.made = nullptr;
    o.madeChain = nullptr;
    o.f = nullptr;
  }
  ~Work() {
    if (obj) LIS_free_int(obj);
    LTE_free(&other, LIS_free_int);
    LIS_free(&otherChain, LIS_free_int);
    LTE_free(&made, LIS_free_int);
    LIS_free(&madeChain, LIS_free_int);
    if (f) std::fclose(f);
  }
};

// What a call may change: the lists, and the second list it may take or empty.
struct WorkSnap {
  Snapshot lists;
  std::vector<Node> other, otherChain;
  int otherCount;
  bool operator==(const WorkSnap& o) const {
    return lists == o.lists && other == o.other && otherChain == o.otherChain && otherCount == o.otherCount;
  }
};

// What a call gives: its status (first), then the nodes of a list it made and the bytes of
// its stream, as the harness compares them.
using WorkOut = std::vector<long>;

struct Through {
  const char* name;
  std::function<void(Work&)> prepare;  // the operands beside the copy of the lists
  std::function<long(Work&)> call;     // the library call alone: no allocation of the test's own
  std::function<bool(long)> failure;   // the status of a refusal
  bool streamOut = false;              // the stream's bytes are part of the result
};

void RunThrough(const Lists& s, const Through& t) {
  kvtest::runner::Step<Work, WorkOut, WorkSnap> st;
  st.name = t.name;
  st.make = [&] {
    Work w;
    CopyInto(s, w.l);
    if (t.prepare) t.prepare(w);
    return w;
  };
  st.run = [&](Work& w) {
    gInRunner = true;
    w.out = t.call(w);
    gInRunner = false;
  };
  st.result = [&](const Work& w) {
    WorkOut o{w.out, w.extra, w.extraInt};
    if (w.made) {
      o.push_back(w.made->count);
      for (const Node& n : Walk(w.made->first)) o.insert(o.end(), {n.first, n.second});
    }
    o.push_back(-99);
    for (const Node& n : Walk(w.madeChain)) o.insert(o.end(), {n.first, n.second});
    if (t.streamOut && w.f)
      for (unsigned char b : Bytes(w.f)) o.push_back(b);
    return o;
  };
  st.snapshot = [](const Work& w) {
    WorkSnap sn{Take(w.l), {}, {}, -1};
    if (w.other) {
      sn.other = Walk(w.other->first);
      sn.otherCount = w.other->count;
    }
    sn.otherChain = Walk(w.otherChain);
    return sn;
  };
  st.isFailure = [&](const WorkOut& o) { return t.failure && t.failure(o[0]); };
  // Later commands on what the call left: a node at each end of both lists.
  st.follow = [](Work& w) {
    LTE_ins_fin(&w.l.head, NewInt(91), 9);
    LTE_ins_debut(&w.l.head, NewInt(92), 9);
    LIS_ins_fin(&w.l.chain, NewInt(93), 9);
    LIS_ins_debut(&w.l.chain, NewInt(94), 9);
  };
  gSweepRefusedCount = 0;
  kvtest::runner::SweepLimits lim;
  lim.dense = 12;
  lim.maxRuns = 16;
  kvtest::runner::RunWithFaults(st, gTwinK, lim);
  gInRunner = false;
  for (int i = 0; i < gSweepRefusedCount; ++i) kvtest::Called(gSweepRefused[i], true);
}

bool Negative(long r) { return r < 0; }

using Cmd = rc::state::Command<Model, Lists>;

// Every call of every command goes through the runner, whose sweep costs some milliseconds a
// command under the sanitizers: the sequences are `part` as long as RapidCheck draws them at
// the case's size (a tenth, to some 10 commands), each command still drawn at that size (its
// values and indices span their whole range).
template <class M, class S, class GenFunc>
void CheckShort(const M& m, S& s, GenFunc each, double part) {
  const auto cmds = *rc::gen::scale(part, rc::state::gen::commands(m, [each, part](const M& state) {
    return rc::gen::scale(1.0 / part, each(state));
  }));
  rc::state::runAll(cmds, m, s);
}
// KVLISTS_PART=p: a long run by hand draws its sequences p as long instead (1: RapidCheck's).
double Part(double d) {
  const char* e = std::getenv("KVLISTS_PART");
  const double p = e ? std::atof(e) : 0;
  return p > 0 && p <= 1 ? p : d;
}

rc::Gen<int> SmallValue() { return rc::gen::inRange(-3, 6); }
rc::Gen<int> SmallType() { return kvtest::Choice(-1, 3); }

// Inserts of the head: at the start, at the end, unique at the end, before or after a node
// (index -1 stands for a null node).
struct HeadInsert : Cmd {
  int how = kvtest::Pick("HeadInsert.how", 0, 6);
  int at = *rc::gen::inRange(-1, 8);
  int type = *SmallType();
  int value = *SmallValue();
  bool withCmp = *rc::gen::arbitrary<bool>();

  // Where the new node lands, and whether it lands at all.
  int Landing(const Model& m, bool* inserted) const {
    const int n = static_cast<int>(m.head.size());
    *inserted = true;
    switch (how) {
      case 0:
        return 0;
      case 1:
        return n;
      case 2:
        for (int i = 0; i < n; ++i)
          if (withCmp && m.head[i].second == value) {
            *inserted = false;
            return i;
          }
        return n;  // pointer equality never matches a fresh object
      case 3:  // before
        return at < 0 || at >= n ? 0 : at;
      default:  // 4, 5: after (LTE_ins_apres and LTE_ins)
        return at < 0 || at >= n ? 0 : at + 1;
    }
  }
  void apply(Model& m) const override {
    bool inserted;
    const int k = Landing(m, &inserted);
    m.headExists = true;
    if (inserted) m.head.insert(m.head.begin() + k, Node(type, value));
    m.current = k;
  }
  // The insert on lists of n nodes as the model has them; the list takes obj when it says so.
  int Do(Lists& s, int n, void* obj, int* inserted) const {
    // A node index past the end stands for a node of another list: only indices inside it
    // are passed, the rest become null.
    LIS* node = s.head && at >= 0 && at < n ? NodeAt(s.head->first, at) : nullptr;
    switch (how) {
      case 0: return Held("LTE_ins_debut", LTE_ins_debut(&s.head, obj, type));
      case 1: return Held("LTE_ins_fin", LTE_ins_fin(&s.head, obj, type));
      case 2: return Held("LTE_ins_fin_unique", LTE_ins_fin_unique(&s.head, obj, type, inserted, withCmp ? LIS_cmp_int : nullptr));
      case 3: return Held("LTE_ins_avant", LTE_ins_avant(&s.head, node, obj, type));
      case 4: return Held("LTE_ins_apres", LTE_ins_apres(&s.head, node, obj, type));
      default: return Held("LTE_ins", LTE_ins(&s.head, node, obj, type));
    }
  }
  void run(const Model& m, Lists& s) const override {
    const int n = static_cast<int>(m.head.size());
    RunThrough(s, {"HeadInsert", [&](Work& w) { w.obj = NewInt(value); },
                   [&, n](Work& w) -> long {
                     int ins = -7;
                     const int r = Do(w.l, n, w.obj, &ins);
                     if (r == 0 && (how != 2 || ins == 1)) w.obj = nullptr;
                     w.extra = ins;
                     return r;
                   },
                   Negative});
    void* obj = NewInt(value);
    int inserted = -7;
    const int rc = Do(s, n, obj, &inserted);
    RC_ASSERT(rc == 0);
    if (how == 2) {
      bool want;
      Landing(m, &want);
      RC_ASSERT(inserted == (want ? 1 : 0));
      if (!want) LIS_free_int(obj);
    }
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"ins_debut", "ins_fin", "ins_fin_unique", "ins_avant", "ins_apres", "ins"};
    os << "LTE_" << names[how] << "(at " << at << ", type " << type << ", value " << value
       << (how == 2 ? (withCmp ? ", cmp int" : ", cmp ptr") : "") << ")";
  }
};

// Queries of the head: none may change it, each answers as the model does.
struct HeadQuery : Cmd {
  int what = kvtest::Pick("HeadQuery.what", 0, 9);
  int arg = *rc::gen::inRange(-2, 8);
  void apply(Model& m) const override {
    // Only LTE_chercher says what becomes of the current node; after the other searches it
    // may be any node of the list.
    if (what >= 1 && what <= 4) m.current = -2;
    if (what == 0) {  // LTE_chercher sets current to the match, or null
      m.current = -1;
      for (int i = 0; i < static_cast<int>(m.head.size()); ++i)
        if (m.head[i].second == arg) {
          m.current = i;
          break;
        }
    }
  }
  void run(const Model& m, Lists& s) const override {
    int probe = arg;
    int first = -1, count = 0, typed = 0, firstTyped = -1;
    for (int i = 0; i < static_cast<int>(m.head.size()); ++i) {
      if (m.head[i].second == arg) {
        if (first < 0) first = i;
        ++count;
      }
      if (arg == -1 || m.head[i].first == arg) ++typed;
      if (firstTyped < 0 && m.head[i].first == arg) firstTyped = i;
    }
    RunThrough(s, {"HeadQuery", nullptr,
                   [&](Work& w) -> long {
                     int p = arg;
                     LTE* h = w.l.head;
                     LIS* found = nullptr;
                     switch (what) {
                       case 0: {
                         void* o = Held("LTE_chercher", LTE_chercher(h, &p, LIS_cmp_int, &found));
                         w.extra = h ? IndexOf(h->first, found) : -5;
                         return o ? ValueOf(o) : -1000;
                       }
                       case 1: {
                         void* o = Held("LTE_chercher_objet", LTE_chercher_objet(h, &p, LIS_cmp_int));
                         return o ? ValueOf(o) : -1000;
                       }
                       case 2: return h ? IndexOf(h->first, Held("LTE_chercher_element", LTE_chercher_element(h, &p, LIS_cmp_int))) : -5;
                       case 3: return Held("LTE_exist", LTE_exist(h, &p, LIS_cmp_int));
                       case 4: return Held("LTE_length_cmp", LTE_length_cmp(h, &p, LIS_cmp_int));
                       case 5: return Held("LTE_length_type", LTE_length_type(h, arg));
                       case 6: return h ? IndexOf(h->first, Held("LTE_chercher_ieme", LTE_chercher_ieme(h, arg))) : -5;
                       case 7: return h ? IndexOf(h->first, Held("LTE_chercher_type", LTE_chercher_type(h, arg))) : -5;
                       default: return Held("LTE_length", LTE_length(h));
                     }
                   },
                   nullptr});
    LTE* h = s.head;
    switch (what) {
      case 0: {
        LIS* found = reinterpret_cast<LIS*>(1);
        void* o = Held("LTE_chercher", LTE_chercher(h, &probe, LIS_cmp_int, &found));
        RC_ASSERT((o != nullptr) == (first >= 0));
        if (h) RC_ASSERT(IndexOf(h->first, found) == first);
        if (o) RC_ASSERT(ValueOf(o) == arg);
        break;
      }
      case 1: {
        void* o = Held("LTE_chercher_objet", LTE_chercher_objet(h, &probe, LIS_cmp_int));
        RC_ASSERT((o != nullptr) == (first >= 0));
        break;
      }
      case 2: {
        LIS* e = Held("LTE_chercher_element", LTE_chercher_element(h, &probe, LIS_cmp_int));
        RC_ASSERT((h ? IndexOf(h->first, e) == first : e == nullptr));
        break;
      }
      case 3: RC_ASSERT(Held("LTE_exist", LTE_exist(h, &probe, LIS_cmp_int)) == (first >= 0 ? 1 : 0)); break;
      case 4: RC_ASSERT(Held("LTE_length_cmp", LTE_length_cmp(h, &probe, LIS_cmp_int)) == count); break;
      case 5: RC_ASSERT(Held("LTE_length_type", LTE_length_type(h, arg)) == typed); break;
      case 6: {
        LIS* e = Held("LTE_chercher_ieme", LTE_chercher_ieme(h, arg));
        const bool inside = arg >= 0 && arg < static_cast<int>(m.head.size());
        RC_ASSERT((inside ? h && IndexOf(h->first, e) == arg : e == nullptr));
        break;
      }
      case 7: {
        LIS* e = Held("LTE_chercher_type", LTE_chercher_type(h, arg));
        RC_ASSERT((h ? IndexOf(h->first, e) == firstTyped : e == nullptr));
        break;
      }
      default: RC_ASSERT(Held("LTE_length", LTE_length(h)) == static_cast<int>(m.head.size())); break;
    }
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"chercher", "chercher_objet", "chercher_element", "exist",
                                  "length_cmp", "length_type", "chercher_ieme", "chercher_type", "length"};
    os << "LTE_" << names[what] << "(" << arg << ")";
  }
};

// Removal of a node by position or by value; a null node or an empty list is refused.
struct HeadRemove : Cmd {
  bool byValue = *rc::gen::arbitrary<bool>();
  int arg = *rc::gen::inRange(-1, 8);
  int Target(const Model& m) const {
    if (!byValue) return arg >= 0 && arg < static_cast<int>(m.head.size()) ? arg : -1;
    for (int i = 0; i < static_cast<int>(m.head.size()); ++i)
      if (m.head[i].second == arg) return i;
    return -1;
  }
  void apply(Model& m) const override {
    const int k = Target(m);
    // Removal by value goes through a search, which moves the current node.
    if (byValue) m.current = -2;
    if (k < 0) return;
    m.head.erase(m.head.begin() + k);
    if (m.current == k) m.current = -1;
    else if (m.current > k) --m.current;
  }
  void run(const Model& m, Lists& s) const override {
    const Snapshot before = Take(s);
    const int k = Target(m);
    const auto call = [&](Lists& l) {
      int probe = arg;
      if (byValue) return Held("LTE_sup_objet", LTE_sup_objet(l.head, &probe, LIS_cmp_int, LIS_free_int));
      LIS* node = l.head && k >= 0 ? NodeAt(l.head->first, k) : nullptr;
      return Held("LTE_sup_elt", LTE_sup_elt(l.head, node, LIS_free_int));
    };
    RunThrough(s, {"HeadRemove", nullptr, [&](Work& w) -> long { return call(w.l); }, Negative});
    const int rc = call(s);
    RC_ASSERT(rc == (byValue || k >= 0 ? 0 : -1));
    if (rc != 0) RC_ASSERT(Take(s) == before);
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override {
    os << (byValue ? "LTE_sup_objet(value " : "LTE_sup_elt(node ") << arg << ")";
  }
};

// Appends a fresh list to the head; the other head is left empty and is freed here.
struct HeadAppend : Cmd {
  std::vector<int> values = *rc::gen::container<std::vector<int>>(*rc::gen::inRange(0, 4), SmallValue());
  void apply(Model& m) const override {
    m.headExists = true;
    for (int v : values) m.head.emplace_back(7, v);
    m.current = -2;
  }
  void run(const Model& m, Lists& s) const override {
    const auto make = [&](LTE** other) {
      for (int v : values) RC_ASSERT(Held("LTE_ins_fin", LTE_ins_fin(other, NewInt(v), 7)) == 0);
    };
    RunThrough(s, {"HeadAppend", [&](Work& w) { make(&w.other); },
                   [](Work& w) -> long { return Held("LTE_append", LTE_append(&w.l.head, w.other)); }, Negative});
    LTE* other = nullptr;
    make(&other);
    RC_ASSERT(Held("LTE_append", LTE_append(&s.head, other)) == 0);
    if (other) {
      RC_ASSERT((other->count == 0 && other->first == nullptr && other->last == nullptr));
      RC_ASSERT(Held("LTE_free", LTE_free(&other, LIS_free_int)) == 0);
    }
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override { os << "LTE_append(" << values.size() << " nodes)"; }
};

// A copy equals the original and shares no object with it; a copier that fails part-way hands
// back the copies made before it.
struct HeadCopy : Cmd {
  int failAt = *kvtest::Choice(-1, 5);  // -1: no failure
  void run(const Model& m, Lists& s) const override {
    const Snapshot before = Take(s);
    static int left;
    left = failAt;
    auto copier = [](void* o, int* err) -> void* {
      if (left == 0) {
        *err = 1;
        return nullptr;
      }
      if (left > 0) --left;
      return Held("LIS_copy_int", LIS_copy_int(o, err));
    };
    RunThrough(s, {"HeadCopy", nullptr,
                   [&](Work& w) -> long {
                     left = failAt;
                     int e = 0;
                     w.made = Held("LTE_copier", LTE_copier(w.l.head, copier, &e));
                     return e != 0 ? -1 : 0;
                   },
                   Negative});
    left = failAt;
    int err = 0;
    LTE* copy = Held("LTE_copier", LTE_copier(s.head, copier, &err));
    RC_ASSERT(Take(s) == before);
    const int n = static_cast<int>(m.head.size());
    const bool fails = failAt >= 0 && failAt < n;
    RC_ASSERT((err != 0) == fails);
    const int made = fails ? failAt : n;
    // A null head copies as no head or as an empty one.
    if (s.head == nullptr) RC_ASSERT((copy == nullptr || copy->count == 0));
    if (copy) {
      std::vector<Node> want(m.head.begin(), m.head.begin() + made);
      RC_ASSERT(Walk(copy->first) == want);
      RC_ASSERT(copy->count == made);
      if (s.head)
        for (LIS *a = copy->first, *b = s.head->first; a; a = a->next, b = b->next) RC_ASSERT((a->object != b->object));
    }
    Held("LTE_free", LTE_free(&copy, LIS_free_int));
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "LTE_copier(fail at " << failAt << ")"; }
};

// The binary form: what is written reads back as the same nodes, and the nodes read write back
// byte for byte. A cut stream keeps the nodes read whole (current the last of them) and a head
// the reader created but never filled is freed.
// Element functions may go through the BF_* functions or through the stream's buffer (fwrite,
// fread), on either side: the form is the same, and after a whole read the caller goes on from
// the list's end through the descriptor or the stream alike.
struct HeadBinary : Cmd {
  int cut = *rc::gen::inRange(-1, 40);  // bytes kept of the written form; -1 keeps all
  int writer = *rc::gen::element(0, 1);     // element writer: BF_fwrite_int or fwrite
  int reader = *rc::gen::element(0, 1);     // element reader: BF_fread_int or fread
  int trailerRoad = *rc::gen::element(0, 1);  // the value after the list read by BF_fread_int or fread
  void apply(Model& m) const override {
    (void)m;  // run() appends what it reads to a new head of its own: the system is unchanged
  }
  void run(const Model& m, Lists& s) const override {
    const Snapshot before = Take(s);
    RunThrough(s, {"HeadBinary.write", [](Work& w) { w.f = std::tmpfile(); },
                   [&](Work& w) -> long { return Held("LTE_boutput", LTE_boutput(w.f, w.l.head, kWriters[writer])); },
                   Negative, true});
    FILE* f = std::tmpfile();
    RC_ASSERT((f != nullptr));
    RC_ASSERT(Held("LTE_boutput", LTE_boutput(f, s.head, kWriters[writer])) == 0);
    std::vector<unsigned char> written = Bytes(f);
    std::fclose(f);
    RC_ASSERT(Take(s) == before);
    // The form, built from the model: count, then type and value of each node, big-endian.
    std::vector<unsigned char> want;
    PutBE(want, static_cast<int>(m.head.size()));
    for (const Node& n : m.head) {
      PutBE(want, n.first);
      PutBE(want, n.second);
    }
    RC_ASSERT(written == want);

    const bool whole = cut < 0 || cut >= static_cast<int>(written.size());
    std::vector<unsigned char> fed(written.begin(), whole ? written.end() : written.begin() + cut);
    const int trailer = 0x7A7B7C7D;
    if (whole) PutBE(fed, trailer);
    // The read: a cut stream's status is the refusal's, and the nodes read whole before it are
    // the result's; the value after a whole list is read by the same road as below.
    RunThrough(s, {"HeadBinary.read",
                   [&](Work& w) {
                     w.f = std::tmpfile();
                     if (!fed.empty()) std::fwrite(fed.data(), 1, fed.size(), w.f);
                     std::rewind(w.f);
                   },
                   [&](Work& w) -> long {
                     const int r = Held("LTE_binput", LTE_binput(w.f, &w.made, kReaders[reader]));
                     if (r == 0 && trailerRoad == 0 && BF_fread_int(w.f, &w.extraInt, 1) != 0) w.extraInt = -1;
                     w.extra = w.extraInt;
                     return r;
                   },
                   Negative});
    FILE* g = std::tmpfile();
    if (!fed.empty()) std::fwrite(fed.data(), 1, fed.size(), g);
    std::rewind(g);
    LTE* back = nullptr;
    const int rc = Held("LTE_binput", LTE_binput(g, &back, kReaders[reader]));
    int after = 0;
    if (whole && trailerRoad == 0) RC_ASSERT(BF_fread_int(g, &after, 1) == 0);
    if (whole && trailerRoad == 1) {
      int err = 0;
      void* p = ReadIntStdio(g, &err);
      RC_ASSERT(err == 0);
      after = ValueOf(p);
      LIS_free_int(p);
    }
    std::fclose(g);
    if (whole) {
      RC_ASSERT(rc == 0);
      RC_ASSERT(after == trailer);
      if (!m.head.empty()) {
        RC_ASSERT((back != nullptr));
        RC_ASSERT(Walk(back->first) == m.head);
        FILE* h = std::tmpfile();
        RC_ASSERT(Held("LTE_boutput", LTE_boutput(h, back, kWriters[1 - writer])) == 0);
        RC_ASSERT(Bytes(h) == written);
        std::fclose(h);
      }
    } else {
      RC_ASSERT(rc == -1);
      // Nodes are 8 bytes after the 4-byte count; a count cut short reads none.
      const int whole_nodes = fed.size() < 4 ? 0 : static_cast<int>((fed.size() - 4) / 8);
      if (whole_nodes == 0) {
        RC_ASSERT((back == nullptr));
      } else {
        RC_ASSERT((back != nullptr));
        std::vector<Node> want(m.head.begin(), m.head.begin() + whole_nodes);
        RC_ASSERT(Walk(back->first) == want);
        RC_ASSERT(back->current == back->last);
      }
    }
    Held("LTE_free", LTE_free(&back, LIS_free_int));
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    os << "LTE_boutput/LTE_binput(cut " << cut << ", writer " << (writer ? "fwrite" : "BF") << ", reader "
       << (reader ? "fread" : "BF") << ", after it " << (trailerRoad ? "fread" : "BF") << ")";
  }
};

// Printing lists every value in order, one line each.
struct HeadPrint : Cmd {
  void run(const Model& m, Lists& s) const override {
    RunThrough(s, {"HeadPrint", [](Work& w) { w.f = std::tmpfile(); },
                   [](Work& w) -> long { return Held("LTE_print", LTE_print(w.l.head, LIS_print_int, w.f)); }, Negative,
                   true});
    FILE* f = std::tmpfile();
    RC_ASSERT(Held("LTE_print", LTE_print(s.head, LIS_print_int, f)) == 0);
    std::vector<unsigned char> b = Bytes(f);
    std::fclose(f);
    std::string want;
    for (const Node& n : m.head) want += std::to_string(n.second) + "\n";
    RC_ASSERT(std::string(b.begin(), b.end()) == want);
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "LTE_print"; }
};

// Memory running out at the k-th block of an insertion or a copy: the call is refused and the
// list is as it was (a head the call would have created stays null).
// Into a null head, memory may run out at the head (no block given) or at the node (one block
// given: the head is made, then the node is refused); either way no head is left behind.
struct HeadNoMemory : Cmd {
  int how = kvtest::Pick("HeadNoMemory.how", 0, 5);
  int value = *SmallValue();
  long blocks = *rc::gen::element(0L, 1L);  // blocks given before the refusal, into a null head
  void run(const Model& m, Lists& s) const override {
    const Snapshot before = Take(s);
    const auto call = [&](Lists& l, void* obj, int* inserted) {
      kvrt::SetHeapBlocksLeft(l.head ? 0 : blocks);
      int rc = 0;
      switch (how) {
        case 0: rc = Held("LTE_ins_fin", LTE_ins_fin(&l.head, obj, 1)); break;
        case 1: rc = Held("LTE_ins_debut", LTE_ins_debut(&l.head, obj, 1)); break;
        case 2: rc = Held("LTE_ins_avant", LTE_ins_avant(&l.head, l.head ? l.head->first : nullptr, obj, 1)); break;
        case 3: rc = Held("LTE_ins_apres", LTE_ins_apres(&l.head, l.head ? l.head->last : nullptr, obj, 1)); break;
        default: rc = Held("LTE_ins_fin_unique", LTE_ins_fin_unique(&l.head, obj, 1, inserted, nullptr));
      }
      kvrt::SetHeapBlocksLeft(-1);
      return rc;
    };
    RunThrough(s, {"HeadNoMemory", [&](Work& w) { w.obj = NewInt(value); },
                   [&](Work& w) -> long {
                     int ins = -1;
                     const int r = call(w.l, w.obj, &ins);
                     if (r == 0) w.obj = nullptr;
                     return r;
                   },
                   Negative});
    void* obj = NewInt(value);
    int inserted = -1;
    const int rc = call(s, obj, &inserted);
    if (how == 4) RC_ASSERT(inserted == 0);
    RC_ASSERT(rc == -1);
    RC_ASSERT(Take(s) == before);
    LIS_free_int(obj);
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "no memory: insert #" << how << " after " << blocks << " blocks"; }
};

// Releasing the whole head: it becomes null, and a null head is released again harmlessly.
struct HeadFree : Cmd {
  void apply(Model& m) const override {
    m.head.clear();
    m.headExists = false;
    m.current = -1;
  }
  void run(const Model& m, Lists& s) const override {
    RunThrough(s, {"HeadFree", nullptr, [](Work& w) -> long {
                     const int r = Held("LTE_free", LTE_free(&w.l.head, LIS_free_int));
                     return r * 10 + Held("LTE_free", LTE_free(&w.l.head, LIS_free_int));
                   },
                   Negative});
    RC_ASSERT(Held("LTE_free", LTE_free(&s.head, LIS_free_int)) == 0);
    RC_ASSERT((s.head == nullptr));
    RC_ASSERT(Held("LTE_free", LTE_free(&s.head, LIS_free_int)) == 0);
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override { os << "LTE_free"; }
};

// ---- The bare chain. ----

struct ChainInsert : Cmd {
  int how = kvtest::Pick("ChainInsert.how", 0, 4);
  int at = *rc::gen::inRange(-1, 8);
  int type = *SmallType();
  int value = *SmallValue();
  int Landing(const Model& m, bool* inserted) const {
    const int n = static_cast<int>(m.chain.size());
    *inserted = true;
    switch (how) {
      case 0: return 0;
      case 1: return n;
      case 2:
        for (int i = 0; i < n; ++i)
          if (m.chain[i].second == value) {
            *inserted = false;
            return i;
          }
        return n;
      default:  // LIS_ins after the node at `at`; a null place takes the node itself
        return at < 0 || at >= n ? (n == 0 ? 0 : -1) : at + 1;
    }
  }
  void apply(Model& m) const override {
    bool inserted;
    const int k = Landing(m, &inserted);
    if (inserted && k >= 0) m.chain.insert(m.chain.begin() + k, Node(type, value));
  }
  void run(const Model& m, Lists& s) const override {
    bool want;
    const int k = Landing(m, &want);
    // A null place on a non-empty chain would start a second chain: skipped.
    if (how == 3 && k < 0) return Check(m, s);
    const int n = static_cast<int>(m.chain.size());
    const auto call = [&](Lists& l, void* obj, int* inserted) {
      switch (how) {
        case 0: return Held("LIS_ins_debut", LIS_ins_debut(&l.chain, obj, type));
        case 1: return Held("LIS_ins_fin", LIS_ins_fin(&l.chain, obj, type));
        case 2: return Held("LIS_ins_fin_unique", LIS_ins_fin_unique(&l.chain, obj, type, inserted, LIS_cmp_int));
        default: {
          LIS* place = at >= 0 && at < n ? NodeAt(l.chain, at) : nullptr;
          LIS** where = place ? &place : &l.chain;
          return Held("LIS_ins", LIS_ins(where, obj, type));
        }
      }
    };
    RunThrough(s, {"ChainInsert", [&](Work& w) { w.obj = NewInt(value); },
                   [&](Work& w) -> long {
                     int ins = -7;
                     const int r = call(w.l, w.obj, &ins);
                     if (r == 0 && (how != 2 || ins == 1)) w.obj = nullptr;
                     w.extra = ins;
                     return r;
                   },
                   Negative});
    void* obj = NewInt(value);
    int inserted = -7;
    const int rc = call(s, obj, &inserted);
    RC_ASSERT(rc == 0);
    if (how == 2) {
      RC_ASSERT(inserted == (want ? 1 : 0));
      if (!want) LIS_free_int(obj);
    }
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"ins_debut", "ins_fin", "ins_fin_unique", "ins"};
    os << "LIS_" << names[how] << "(at " << at << ", type " << type << ", value " << value << ")";
  }
};

struct ChainQuery : Cmd {
  int what = kvtest::Pick("ChainQuery.what", 0, 9);
  int arg = *rc::gen::inRange(-2, 8);
  void run(const Model& m, Lists& s) const override {
    int probe = arg;
    int first = -1, count = 0, typed = 0, firstTyped = -1;
    for (int i = 0; i < static_cast<int>(m.chain.size()); ++i) {
      if (m.chain[i].second == arg) {
        if (first < 0) first = i;
        ++count;
      }
      if (arg == -1 || m.chain[i].first == arg) ++typed;
      if (firstTyped < 0 && m.chain[i].first == arg) firstTyped = i;
    }
    RunThrough(s, {"ChainQuery", nullptr,
                   [&](Work& w) -> long {
                     int p = arg;
                     LIS* c = w.l.chain;
                     // Pointer equality matches only the very object.
                     w.extraInt = (c ? Held("LIS_exist", LIS_exist(c, c->object, LIS_cmp_ptr)) : 1) * 10 +
                                  Held("LIS_exist", LIS_exist(c, &p, LIS_cmp_ptr));
                     LIS* found = nullptr;
                     switch (what) {
                       case 0: {
                         void* o = Held("LIS_chercher", LIS_chercher(c, &p, LIS_cmp_int, &found));
                         w.extra = IndexOf(c, found);
                         return o ? ValueOf(o) : -1000;
                       }
                       case 1: {
                         void* o = Held("LIS_chercher_objet", LIS_chercher_objet(c, &p, LIS_cmp_int));
                         return o ? ValueOf(o) : -1000;
                       }
                       case 2: return IndexOf(c, Held("LIS_chercher_element", LIS_chercher_element(c, &p, LIS_cmp_int)));
                       case 3: return Held("LIS_exist", LIS_exist(c, &p, LIS_cmp_int));
                       case 4: return Held("LIS_length_cmp", LIS_length_cmp(c, &p, LIS_cmp_int));
                       case 5: return Held("LIS_length_type", LIS_length_type(c, arg));
                       case 6: return IndexOf(c, Held("LIS_chercher_ieme", LIS_chercher_ieme(c, arg)));
                       case 7: return IndexOf(c, Held("LIS_chercher_type", LIS_chercher_type(c, arg)));
                       default: return Held("LIS_length", LIS_length(c));
                     }
                   },
                   nullptr});
    switch (what) {
      case 0: {
        LIS* found = nullptr;
        void* o = Held("LIS_chercher", LIS_chercher(s.chain, &probe, LIS_cmp_int, &found));
        RC_ASSERT((o != nullptr) == (first >= 0));
        RC_ASSERT(IndexOf(s.chain, found) == first);
        break;
      }
      case 1: RC_ASSERT((Held("LIS_chercher_objet", LIS_chercher_objet(s.chain, &probe, LIS_cmp_int)) != nullptr) == (first >= 0)); break;
      case 2: RC_ASSERT(IndexOf(s.chain, Held("LIS_chercher_element", LIS_chercher_element(s.chain, &probe, LIS_cmp_int))) == first); break;
      case 3: RC_ASSERT(Held("LIS_exist", LIS_exist(s.chain, &probe, LIS_cmp_int)) == (first >= 0 ? 1 : 0)); break;
      case 4: RC_ASSERT(Held("LIS_length_cmp", LIS_length_cmp(s.chain, &probe, LIS_cmp_int)) == count); break;
      case 5: RC_ASSERT(Held("LIS_length_type", LIS_length_type(s.chain, arg)) == typed); break;
      case 6: {
        const bool inside = arg >= 0 && arg < static_cast<int>(m.chain.size());
        LIS* e = Held("LIS_chercher_ieme", LIS_chercher_ieme(s.chain, arg));
        RC_ASSERT((inside ? IndexOf(s.chain, e) == arg : e == nullptr));
        break;
      }
      case 7: RC_ASSERT(IndexOf(s.chain, Held("LIS_chercher_type", LIS_chercher_type(s.chain, arg))) == firstTyped); break;
      default: RC_ASSERT(Held("LIS_length", LIS_length(s.chain)) == static_cast<int>(m.chain.size())); break;
    }
    // Pointer equality matches only the very object.
    if (s.chain) RC_ASSERT(Held("LIS_exist", LIS_exist(s.chain, s.chain->object, LIS_cmp_ptr)) == 1);
    RC_ASSERT(Held("LIS_exist", LIS_exist(s.chain, &probe, LIS_cmp_ptr)) == 0);
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"chercher", "chercher_objet", "chercher_element", "exist",
                                  "length_cmp", "length_type", "chercher_ieme", "chercher_type", "length"};
    os << "LIS_" << names[what] << "(" << arg << ")";
  }
};

struct ChainRemove : Cmd {
  bool byValue = *rc::gen::arbitrary<bool>();
  int arg = *rc::gen::inRange(-1, 8);
  int Target(const Model& m) const {
    if (!byValue) return arg >= 0 && arg < static_cast<int>(m.chain.size()) ? arg : -1;
    for (int i = 0; i < static_cast<int>(m.chain.size()); ++i)
      if (m.chain[i].second == arg) return i;
    return -1;
  }
  void apply(Model& m) const override {
    const int k = Target(m);
    if (k >= 0) m.chain.erase(m.chain.begin() + k);
  }
  void run(const Model& m, Lists& s) const override {
    const Snapshot before = Take(s);
    const int k = Target(m);
    const auto call = [&](Lists& l) {
      int probe = arg;
      if (byValue) return Held("LIS_sup_objet", LIS_sup_objet(&l.chain, &probe, LIS_cmp_int, LIS_free_int));
      LIS* node = k >= 0 ? NodeAt(l.chain, k) : nullptr;
      return Held("LIS_sup_elt", LIS_sup_elt(&l.chain, node, LIS_free_int));
    };
    RunThrough(s, {"ChainRemove", nullptr, [&](Work& w) -> long { return call(w.l); }, Negative});
    const int rc = call(s);
    RC_ASSERT(rc == (byValue || k >= 0 ? 0 : -1));
    if (rc != 0 || k < 0) RC_ASSERT(Take(s).chain == before.chain);
    Model after = m;
    apply(after);
    Check(after, s);
  }
  void show(std::ostream& os) const override {
    os << (byValue ? "LIS_sup_objet(value " : "LIS_sup_elt(node ") << arg << ")";
  }
};

// Copy, print, binary form and append of the chain, each checked as for the head.
struct ChainRoundTrips : Cmd {
  int what = kvtest::Pick("ChainRoundTrips.what", 0, 4);
  std::vector<int> values = *rc::gen::container<std::vector<int>>(*rc::gen::inRange(0, 3), SmallValue());
  void apply(Model& m) const override {
    if (what == 3)
      for (int v : values) m.chain.emplace_back(5, v);
  }
  void run(const Model& m, Lists& s) const override {
    const Snapshot before = Take(s);
    const int type = values.empty() ? -1 : values[0] % 3;
    Through t{"ChainRoundTrips", nullptr, nullptr, Negative};
    switch (what) {
      case 0:
        t.call = [](Work& w) -> long {
          int e = 0;
          w.madeChain = Held("LIS_copier", LIS_copier(w.l.chain, LIS_copy_int, &e));
          return e != 0 ? -1 : 0;
        };
        break;
      case 1:
        t.prepare = [](Work& w) { w.f = std::tmpfile(); };
        t.call = [](Work& w) -> long { return Held("LIS_print", LIS_print(w.l.chain, LIS_print_int, w.f)); };
        t.streamOut = true;
        break;
      case 2:
        // Written, then read back from the start of the same stream.
        t.prepare = [](Work& w) { w.f = std::tmpfile(); };
        t.call = [type](Work& w) -> long {
          const int r = Held("LIS_boutput", LIS_boutput(w.f, w.l.chain, WriteInt, type));
          if (r != 0) return r;
          std::rewind(w.f);
          int e = 0;
          w.madeChain = Held("LIS_binput", LIS_binput(w.f, ReadInt, &e));
          return e != 0 ? -2 : 0;
        };
        t.streamOut = true;
        break;
      default:
        t.prepare = [&](Work& w) {
          for (int v : values) RC_ASSERT(Held("LIS_ins_fin", LIS_ins_fin(&w.otherChain, NewInt(v), 5)) == 0);
        };
        t.call = [](Work& w) -> long {
          LIS* formerLast = Held("LIS_append", LIS_append(&w.l.chain, w.otherChain));
          if (w.otherChain) w.otherChain = nullptr;  // the chain owns its nodes now
          return IndexOf(w.l.chain, formerLast);
        };
        t.failure = nullptr;
    }
    RunThrough(s, t);
    switch (what) {
      case 0: {
        int err = 0;
        LIS* copy = Held("LIS_copier", LIS_copier(s.chain, LIS_copy_int, &err));
        RC_ASSERT(err == 0);
        RC_ASSERT(Walk(copy) == m.chain);
        Held("LIS_free", LIS_free(&copy, LIS_free_int));
        RC_ASSERT((copy == nullptr));
        break;
      }
      case 1: {
        FILE* f = std::tmpfile();
        RC_ASSERT(Held("LIS_print", LIS_print(s.chain, LIS_print_int, f)) == 0);
        std::vector<unsigned char> b = Bytes(f);
        std::fclose(f);
        std::string want;
        for (const Node& n : m.chain) want += std::to_string(n.second) + "\n";
        RC_ASSERT(std::string(b.begin(), b.end()) == want);
        break;
      }
      case 2: {
        FILE* f = std::tmpfile();
        RC_ASSERT(Held("LIS_boutput", LIS_boutput(f, s.chain, WriteInt, type)) == 0);
        std::vector<unsigned char> written = Bytes(f);
        std::rewind(f);
        int err = 0;
        LIS* back = Held("LIS_binput", LIS_binput(f, ReadInt, &err));
        std::fclose(f);
        RC_ASSERT(err == 0);
        std::vector<Node> want;
        for (const Node& n : m.chain)
          if (type == -1 || n.first == type) want.push_back(n);
        RC_ASSERT(Walk(back) == want);
        FILE* g = std::tmpfile();
        RC_ASSERT(Held("LIS_boutput", LIS_boutput(g, back, WriteInt, -1)) == 0);
        RC_ASSERT(Bytes(g) == written);
        std::fclose(g);
        Held("LIS_free", LIS_free(&back, LIS_free_int));
        break;
      }
      default: {
        LIS* other = nullptr;
        for (int v : values) RC_ASSERT(Held("LIS_ins_fin", LIS_ins_fin(&other, NewInt(v), 5)) == 0);
        LIS* formerLast = Held("LIS_append", LIS_append(&s.chain, other));
        RC_ASSERT(IndexOf(s.chain, formerLast) == static_cast<int>(m.chain.size()) - 1);
        Model after = m;
        apply(after);
        Check(after, s);
        return;
      }
    }
    RC_ASSERT(Take(s) == before);
    Check(m, s);
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"LIS_copier", "LIS_print", "LIS_boutput/LIS_binput", "LIS_append"};
    os << names[what] << "(" << values.size() << ")";
  }
};

struct ChainNoMemory : Cmd {
  int how = kvtest::Pick("ChainNoMemory.how", 0, 4);
  void run(const Model& m, Lists& s) const override {
    const Snapshot before = Take(s);
    // The status, and for the creators whether both gave nothing with the error set.
    const auto call = [&](Lists& l, void* obj, int* inserted) {
      kvrt::SetHeapBlocksLeft(0);
      int rc = 0, err = 0;
      switch (how) {
        case 0: rc = Held("LIS_ins_fin", LIS_ins_fin(&l.chain, obj, 1)); break;
        case 1: rc = Held("LIS_ins_debut", LIS_ins_debut(&l.chain, obj, 1)); break;
        case 2: rc = Held("LIS_ins_fin_unique", LIS_ins_fin_unique(&l.chain, obj, 1, inserted, nullptr)); break;
        default: {
          LIS* node = Held("LIS_creer", LIS_creer(3, &err));
          LTE* head = Held("LTE_creer", LTE_creer(&err));
          rc = node == nullptr && head == nullptr && err == -1 ? -1 : -3;
        }
      }
      kvrt::SetHeapBlocksLeft(-1);
      return rc;
    };
    RunThrough(s, {"ChainNoMemory", [](Work& w) { w.obj = NewInt(1); },
                   [&](Work& w) -> long {
                     int ins = -1;
                     const int r = call(w.l, w.obj, &ins);
                     if (r == 0) w.obj = nullptr;
                     return r;
                   },
                   [](long r) { return r == -1; }});
    void* obj = NewInt(1);
    int inserted = -1;
    const int rc = call(s, obj, &inserted);
    if (how == 2) RC_ASSERT(inserted == 0);
    RC_ASSERT(rc == -1);
    RC_ASSERT(Take(s) == before);
    LIS_free_int(obj);
    Check(m, s);
  }
  void show(std::ostream& os) const override { os << "no memory: chain insert #" << how; }
};

}  // namespace

RC_GTEST_PROP(ListProps, EveryListOperationKeepsTheModel, ()) {
  kvtest::MsgCapture quiet;  // refusals report; the harness reads results, not texts
  kvtest::runner::QuietReports();
  gTwinK = *rc::gen::inRange(0, 6);
  Model m;
  Lists s;
  CheckShort(m, s,
             kvtest::CountedCommands<HeadInsert, HeadQuery, HeadRemove, HeadAppend, HeadCopy, HeadBinary, HeadPrint,
                                     HeadNoMemory, HeadFree, ChainInsert, ChainQuery, ChainRemove, ChainRoundTrips,
                                     ChainNoMemory>(),
             Part(0.1));
}

// The ready-made element functions: comparators, copies, printers and releases of strings,
// ints and doubles, over values from the whole range.
RC_GTEST_PROP(ListProps, ElementFunctionsAgreeWithTheirDefinitions, ()) {
  kvtest::MsgCapture quiet;
  const double a = *kvtest::AnyDouble();
  const double b = *rc::gen::oneOf(rc::gen::just(a), kvtest::AnyDouble());
  double da = a, db = b;
  const bool near = (a == b) || (std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) < 1e-14);
  RC_ASSERT(Held("LIS_cmp_db", LIS_cmp_db(&da, &db)) == (near && !std::isnan(a) && !std::isnan(b) ? 1 : 0));
  int err = 0;
  void* cd = Held("LIS_copy_db", LIS_copy_db(&da, &err));
  RC_ASSERT((err == 0 && cd != nullptr && kvtest::SameBits(*static_cast<double*>(cd), a)));
  const std::string text = *rc::gen::container<std::string>(rc::gen::inRange('a', 'z'));
  void* cs = Held("LIS_copy_str", LIS_copy_str(const_cast<char*>(text.c_str()), &err));
  RC_ASSERT((err == 0 && cs != nullptr && std::strcmp(static_cast<char*>(cs), text.c_str()) == 0));
  RC_ASSERT(Held("LIS_cmp_str", LIS_cmp_str(cs, const_cast<char*>(text.c_str()))) == 1);
  int i1 = *rc::gen::arbitrary<int>(), i2 = i1;
  RC_ASSERT(Held("LIS_cmp_int", LIS_cmp_int(&i1, &i2)) == 1);
  FILE* f = std::tmpfile();
  RC_ASSERT(Held("LIS_print_str", LIS_print_str(cs, f)) == 0 && Held("LIS_print_int", LIS_print_int(&i1, f)) == 0 && Held("LIS_print_db", LIS_print_db(&da, f)) == 0);
  char want[128];
  std::snprintf(want, sizeof want, "%d\n%g\n", i1, a);
  std::vector<unsigned char> bytes = Bytes(f);
  std::fclose(f);
  RC_ASSERT(std::string(bytes.begin(), bytes.end()) == text + "\n" + want);
  LIS_free_db(cd);
  LIS_free_str(cs);
  // Copies made with no memory left give null and -1.
  kvrt::SetHeapBlocksLeft(0);
  err = 0;
  void* none = Held("LIS_copy_int", LIS_copy_int(&i1, &err));
  kvrt::SetHeapBlocksLeft(-1);
  RC_ASSERT((none == nullptr && err == -1));
}

// ---------------------------------------------------------------------------------------------
// The hash table against a map: every key of a small pool is looked up after every command.

struct Table {
  HASH_TABLE* t = nullptr;
  ~Table() { Held("hashDestroy", hashDestroy(t)); }
};
using HashModel = std::map<std::string, long>;
using HCmd = rc::state::Command<HashModel, Table>;

const std::vector<std::string>& KeyPool() {
  static const std::vector<std::string> pool = {"", "a", "b", "ab", "ba", "key", "KEY", "k e y",
                                                std::string(300, 'x'), "\xc3\xa9t\xc3\xa9"};
  return pool;
}

void CheckTable(const HashModel& m, const Table& s) {
  for (const std::string& k : KeyPool()) {
    void* v = reinterpret_cast<void*>(1);
    const int rc = Held("hashSearch", hashSearch(s.t, k.c_str(), &v));
    auto it = m.find(k);
    RC_ASSERT((rc != 0) == (it != m.end()));
    RC_ASSERT((v == (it == m.end() ? nullptr : reinterpret_cast<void*>(it->second))));
  }
}

// Each call of a table command goes through the shared runner first, on a table of the same
// size made from the model, and the whole table (every key of the pool) is its snapshot.
struct HashWork {
  HASH_TABLE* t = nullptr;
  FILE* f = nullptr;
  long out = -7;
  HashWork() = default;
  HashWork(HashWork&& o) noexcept : t(o.t), f(o.f), out(o.out) {
    o.t = nullptr;
    o.f = nullptr;
  }
  ~HashWork() {
    hashDestroy(t);
    if (f) std::fclose(f);
  }
};

// stream: 0 none, 1 a stream whose bytes are part of the result, 2 a stream that is not.
void RunHash(const char* name, const HashModel& m, const Table& s, int stream, std::function<long(HashWork&)> call) {
  kvtest::runner::Step<HashWork, std::vector<long>, std::vector<long>> st;
  st.name = name;
  st.make = [&] {
    HashWork w;
    RC_ASSERT(hashCreate(s.t->size, &w.t) == 0);
    for (const auto& kv : m) RC_ASSERT(hashAdd(w.t, kv.first.c_str(), reinterpret_cast<void*>(kv.second)) == 0);
    if (stream != 0) w.f = std::tmpfile();
    return w;
  };
  st.run = [&](HashWork& w) {
    gInRunner = true;
    w.out = call(w);
    gInRunner = false;
  };
  st.result = [stream](const HashWork& w) {
    std::vector<long> o{w.out};
    if (stream == 1 && w.f)
      for (unsigned char b : Bytes(w.f)) o.push_back(b);
    return o;
  };
  st.snapshot = [](const HashWork& w) {
    std::vector<long> o;
    for (const std::string& k : KeyPool()) {
      void* v = nullptr;
      o.push_back(hashSearch(w.t, k.c_str(), &v));
      o.push_back(reinterpret_cast<long>(v));
    }
    return o;
  };
  st.isFailure = [](const std::vector<long>& o) { return o[0] < 0; };
  // Later commands: every key of the pool added, then half of them deleted.
  st.follow = [](HashWork& w) {
    long i = 0;
    for (const std::string& k : KeyPool()) hashAdd(w.t, k.c_str(), reinterpret_cast<void*>(++i));
    i = 0;
    for (const std::string& k : KeyPool())
      if (++i % 2) hashDelete(w.t, k.c_str());
  };
  gSweepRefusedCount = 0;
  kvtest::runner::SweepLimits lim;
  lim.dense = 12;
  lim.maxRuns = 16;
  kvtest::runner::RunWithFaults(st, gTwinK, lim);
  gInRunner = false;
  for (int i = 0; i < gSweepRefusedCount; ++i) kvtest::Called(gSweepRefused[i], true);
}

struct HashAdd : HCmd {
  std::string key = *rc::gen::elementOf(KeyPool());
  long value = *rc::gen::inRange(1, 1000);
  void apply(HashModel& m) const override { m[key] = value; }
  void run(const HashModel& m, Table& s) const override {
    RunHash("HashAdd", m, s, 0,
            [&](HashWork& w) -> long { return Held("hashAdd", hashAdd(w.t, key.c_str(), reinterpret_cast<void*>(value))); });
    RC_ASSERT(Held("hashAdd", hashAdd(s.t, key.c_str(), reinterpret_cast<void*>(value))) == 0);
    HashModel after = m;
    apply(after);
    CheckTable(after, s);
  }
  void show(std::ostream& os) const override { os << "hashAdd(\"" << key.substr(0, 12) << "\", " << value << ")"; }
};

struct HashDelete : HCmd {
  std::string key = *rc::gen::elementOf(KeyPool());
  void apply(HashModel& m) const override { m.erase(key); }
  void run(const HashModel& m, Table& s) const override {
    RunHash("HashDelete", m, s, 0, [&](HashWork& w) -> long { return Held("hashDelete", hashDelete(w.t, key.c_str())); });
    RC_ASSERT(Held("hashDelete", hashDelete(s.t, key.c_str())) == 0);
    HashModel after = m;
    apply(after);
    CheckTable(after, s);
  }
  void show(std::ostream& os) const override { os << "hashDelete(\"" << key.substr(0, 12) << "\")"; }
};

// Refused calls (null key, null table, memory out for a new key) change nothing.
struct HashRefused : HCmd {
  int how = kvtest::Pick("HashRefused.how", 0, 5);
  std::string key = *rc::gen::elementOf(KeyPool());
  void run(const HashModel& m, Table& s) const override {
    // A replacement needs no memory and succeeds: only a new key can run out.
    if (how == 4 && m.count(key)) return CheckTable(m, s);
    const auto call = [&](HASH_TABLE* t) {
      int rc = 0;
      switch (how) {
        case 0: rc = Held("hashAdd", hashAdd(t, nullptr, reinterpret_cast<void*>(5))); break;
        case 1: rc = Held("hashAdd", hashAdd(nullptr, key.c_str(), reinterpret_cast<void*>(5))); break;
        case 2: rc = Held("hashDelete", hashDelete(t, nullptr)); break;
        case 3: rc = Held("hashDelete", hashDelete(nullptr, key.c_str())); break;
        default:
          kvrt::SetHeapBlocksLeft(0);
          rc = Held("hashAdd", hashAdd(t, key.c_str(), reinterpret_cast<void*>(5)));
          kvrt::SetHeapBlocksLeft(-1);
      }
      return rc;
    };
    RunHash("HashRefused", m, s, 0, [&](HashWork& w) -> long { return call(w.t); });
    const int rc = call(s.t);
    RC_ASSERT(rc == -1);
    CheckTable(m, s);
  }
  void show(std::ostream& os) const override { os << "refused hash call #" << how << " (\"" << key.substr(0, 12) << "\")"; }
};

// The printed forms name every key, and printing changes nothing.
struct HashPrint : HCmd {
  void run(const HashModel& m, Table& s) const override {
    // The dump names addresses, which differ between copies: the statistics are compared.
    RunHash("HashPrint", m, s, 1, [](HashWork& w) -> long {
      const int r = Held("hashStatistics", hashStatistics(w.f, w.t));
      return r * 10 + Held("hashStatistics", hashStatistics(nullptr, w.t));
    });
    RunHash("HashDump", m, s, 2, [](HashWork& w) -> long {
      const int r = Held("hashDump", hashDump(w.f, "table %p\n", w.t));
      return r * 10 + Held("hashDump", hashDump(nullptr, "x", w.t));
    });
    FILE* f = std::tmpfile();
    RC_ASSERT(Held("hashStatistics", hashStatistics(f, s.t)) == 0);
    RC_ASSERT(Held("hashDump", hashDump(f, "table %p\n", s.t)) == 0);
    std::vector<unsigned char> b = Bytes(f);
    std::fclose(f);
    const std::string text(b.begin(), b.end());
    for (const auto& kv : m)
      if (!kv.first.empty()) RC_ASSERT(text.find(kv.first) != std::string::npos);
    RC_ASSERT((Held("hashStatistics", hashStatistics(nullptr, s.t)) == -1));
    RC_ASSERT((Held("hashDump", hashDump(nullptr, "x", s.t)) == -1));
    CheckTable(m, s);
  }
  void show(std::ostream& os) const override { os << "hashStatistics + hashDump"; }
};

RC_GTEST_PROP(HashProps, EveryTableOperationKeepsTheModel, ()) {
  kvtest::MsgCapture quiet;
  kvtest::runner::QuietReports();
  gTwinK = *rc::gen::inRange(0, 6);
  const int size = *rc::gen::inRange(0, 12);
  Table s;
  RC_ASSERT(Held("hashCreate", hashCreate(size, &s.t)) == 0);
  RC_ASSERT((s.t != nullptr));
  // The bucket count is the first prime at or above the size (1 for 0 and 1; even sizes start
  // one above).
  auto prime = [](int n) {
    if (n < 2) return false;
    for (int d = 2; d * d <= n; ++d)
      if (n % d == 0) return false;
    return true;
  };
  int want = size <= 1 ? 1 : (size % 2 == 0 ? size + 1 : size);
  while (want > 1 && !prime(want)) ++want;
  RC_ASSERT(s.t->size == want);
  CheckShort(HashModel{}, s, kvtest::CountedCommands<HashAdd, HashDelete, HashRefused, HashPrint>(), Part(0.1));
}

RC_GTEST_PROP(HashProps, CreationRefusesWithoutLeavingATable, ()) {
  kvtest::MsgCapture quiet;
  const int size = *rc::gen::inRange(-5, 50);
  const bool noMemory = *rc::gen::arbitrary<bool>();
  HASH_TABLE* t = reinterpret_cast<HASH_TABLE*>(1);
  if (noMemory) kvrt::SetHeapBlocksLeft(0);
  const int rc = Held("hashCreate", hashCreate(size, &t));
  kvrt::SetHeapBlocksLeft(-1);
  if (size < 0 || noMemory) {
    RC_ASSERT(rc == -1);
    RC_ASSERT((t == nullptr));
  } else {
    RC_ASSERT(rc == 0);
    RC_ASSERT(Held("hashDestroy", hashDestroy(t)) == 0);
  }
  RC_ASSERT((Held("hashCreate", hashCreate(3, nullptr)) == -1));
  RC_ASSERT((Held("hashDestroy", hashDestroy(nullptr)) == 0));
}

// List files through the shared runner: LTE_boutput of lists of every length (past a stream
// buffer now and then) on a file, under a full file system or on /dev/full, or after the file
// lost its name to another's; LTE_binput of the file whole or cut, into a new head or one
// that holds nodes. Each call as drawn and with every allocation failing in turn: the bytes
// are the format's, a failure is reported, a failed read keeps only whole nodes, nothing is
// left open, and no file the caller did not name changes; the working directory and $TMPDIR
// move between calls.
RC_GTEST_PROP(ListFilesRunner, WrittenListsReadBackWhateverTheWorldDoes, ()) {
  namespace rf = kvtest::rtfiles;
  kvtest::RcSource src;
  const long twinK = src.Int(0, 12);
  rf::RunSequence(src, *rc::gen::inRange(1, 3), twinK, {rf::kOpList, rf::kOpList, rf::kOpNewList, rf::kOpWorld});
}
