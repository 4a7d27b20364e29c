// cm_arith_cmds.h: the C matrix library's real vector and matrix arithmetic as commands of
// the shared runner: the operations with their operand kinds, the aliasing patterns each
// allows, and the check of one drawn operation (every pattern, then every allocation failing
// in turn under one pattern). The property harness draws the operations with RapidCheck and
// the fuzz target decodes them from bytes; both run this same check.
#ifndef KVELO_TEST_CM_ARITH_CMDS_H
#define KVELO_TEST_CM_ARITH_CMDS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "C_MessageTool.h"
#include "cm_state.h"
#include "matrix.h"
#include "meminfo.h"
#include "prop_runner.h"

namespace cmarith {

// One operand slot of an operation: a vector or a matrix.
enum class Kind { Vec, Mat };

// An operation: its input kinds, its output kind, and the call (inputs, scalar, output).
struct OpDef {
  const char* name;
  std::vector<Kind> in;
  Kind out;
  std::function<void*(std::vector<void*>&, double, void*, int*)> call;
  bool leadingBlock = false;  // the result is the leading n x n block of the output
};

#define KV_V(i) static_cast<VEC*>(a[i])
#define KV_M(i) static_cast<MAT*>(a[i])
#define KV_CALL(expr) [](std::vector<void*>& a, double s, void* o, int* st) -> void* { \
  (void)a; (void)s; (void)o; return expr; }

inline const std::vector<OpDef>& Ops() {
  static const std::vector<OpDef> ops = {
      {"v_add", {Kind::Vec, Kind::Vec}, Kind::Vec,
       KV_CALL(_LM_v_add(KV_V(0), KV_V(1), static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"v_sub", {Kind::Vec, Kind::Vec}, Kind::Vec,
       KV_CALL(_LM_v_sub(KV_V(0), KV_V(1), static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"sv_mlt", {Kind::Vec}, Kind::Vec,
       KV_CALL(_LM_sv_mlt(s, KV_V(0), static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"v_mltadd", {Kind::Vec, Kind::Vec}, Kind::Vec,
       KV_CALL(_LM_v_mltadd(KV_V(0), KV_V(1), s, static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"v_star", {Kind::Vec, Kind::Vec}, Kind::Vec,
       KV_CALL(_LM_v_star(KV_V(0), KV_V(1), static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"m_add", {Kind::Mat, Kind::Mat}, Kind::Mat,
       KV_CALL(_LM_m_add(KV_M(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"m_sub", {Kind::Mat, Kind::Mat}, Kind::Mat,
       KV_CALL(_LM_m_sub(KV_M(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"sm_mlt", {Kind::Mat}, Kind::Mat,
       KV_CALL(_LM_sm_mlt(s, KV_M(0), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"m_mlt", {Kind::Mat, Kind::Mat}, Kind::Mat,
       KV_CALL(_LM_m_mlt(KV_M(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"mmtr_mlt", {Kind::Mat, Kind::Mat}, Kind::Mat,
       KV_CALL(_LM_mmtr_mlt(KV_M(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"mtrm_mlt", {Kind::Mat, Kind::Mat}, Kind::Mat,
       KV_CALL(_LM_mtrm_mlt(KV_M(0), KV_M(1), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"mv_mlt", {Kind::Mat, Kind::Vec}, Kind::Vec,
       KV_CALL(_LM_mv_mlt(KV_M(0), KV_V(1), static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"vm_mlt", {Kind::Mat, Kind::Vec}, Kind::Vec,
       KV_CALL(_LM_vm_mlt(KV_M(0), KV_V(1), static_cast<VEC*>(o), __LINE__, "prop", st))},
      {"m_transp", {Kind::Mat}, Kind::Mat,
       KV_CALL(_LM_m_transp(KV_M(0), static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"ms_mltadd", {Kind::Mat, Kind::Mat}, Kind::Mat,
       KV_CALL(_LM_ms_mltadd(KV_M(0), KV_M(1), s, static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"m_mltadd", {Kind::Mat, Kind::Mat}, Kind::Mat,
       KV_CALL(_LM_m_mltadd(KV_M(0), KV_M(1), s, static_cast<MAT*>(o), __LINE__, "prop", st))},
      {"mv_mltadd", {Kind::Vec, Kind::Vec, Kind::Mat}, Kind::Vec,
       KV_CALL(_LM_mv_mltadd(KV_V(0), KV_V(1), KV_M(2), s, static_cast<VEC*>(o), __LINE__,
                             "prop", st))},
      {"vm_mltadd", {Kind::Vec, Kind::Vec, Kind::Mat}, Kind::Vec,
       KV_CALL(_LM_vm_mltadd(KV_V(0), KV_V(1), KV_M(2), s, static_cast<VEC*>(o), __LINE__,
                             "prop", st))},
      {"v_copy", {Kind::Vec}, Kind::Vec,
       KV_CALL(_LM__v_copy(KV_V(0), static_cast<VEC*>(o), 0, __LINE__, "prop", st))},
      {"m_copy", {Kind::Mat}, Kind::Mat,
       KV_CALL(_LM__m_copy(KV_M(0), static_cast<MAT*>(o), 0, 0, __LINE__, "prop", st))},
      {"m_inverse", {Kind::Mat}, Kind::Mat,
       KV_CALL(_LM_m_inverse(KV_M(0), static_cast<MAT*>(o), __LINE__, "prop", st)), true},
  };
  return ops;
}

#undef KV_CALL
#undef KV_V
#undef KV_M

using kvtest::cmstate::OutIs;
using kvtest::cmstate::Pattern;

// Every pattern an operation's operand kinds allow: the output as each input of its kind
// (itself and as a whole view), each pair of inputs of one kind as one record, all one.
inline std::vector<Pattern> PatternsOf(const OpDef& op) {
  std::vector<Pattern> ps;
  ps.push_back(Pattern{OutIs::Fresh});
  const int n = static_cast<int>(op.in.size());
  for (int i = 0; i < n; ++i)
    if (op.in[i] == op.out) {
      ps.push_back(Pattern{OutIs::Input, i});
      ps.push_back(Pattern{OutIs::ViewOfInput, i});
    }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (op.in[i] == op.in[j]) {
        Pattern p;
        p.sameA = i;
        p.sameB = j;
        ps.push_back(p);
      }
  bool oneKind = true;
  for (Kind k : op.in) oneKind = oneKind && k == op.out;
  if (oneKind && n > 1) {
    Pattern p{OutIs::Input, 0};
    p.allSame = true;
    ps.push_back(p);
  }
  return ps;
}

// The values an operation is drawn with: the square order, the entries of every input, the
// scalar and the pattern.
struct Draw {
  int op = 0;
  int n = 0;
  std::vector<std::vector<double>> values;  // one per input, n or n*n entries
  double s = 0.0;
  int freshRows = 0, freshCols = 0;  // a fresh output's own shape, to be resized
};

// How the records of a run are freed: every kind is a record of its own.
struct Frees {
  static void Free(void* p, Kind k) {
    if (k == Kind::Vec)
      v_free(static_cast<VEC*>(p));
    else
      m_free(static_cast<MAT*>(p));
  }
  static bool IsRecord(Kind) { return true; }
};

// The records of one run: inputs (possibly shared), the output, views, and what the call
// made, with the operand kinds.
struct State : kvtest::cmstate::Records<Kind, Frees> {
  std::vector<Kind> kinds;
};

// A record's shape and entries, bit for bit (every NaN the same), for snapshots and outcomes.
inline void Append(std::vector<uint64_t>& to, const void* rec, Kind k, int block = -1) {
  auto bits = [](double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return std::isnan(d) ? uint64_t{0x7ff8000000000000u} : u;
  };
  if (rec == nullptr) {
    to.push_back(~uint64_t{0});
    return;
  }
  if (k == Kind::Vec) {
    const VEC* v = static_cast<const VEC*>(rec);
    to.push_back(v->dim);
    for (unsigned i = 0; i < v->dim; ++i) to.push_back(bits(v->ve[i]));
  } else {
    const MAT* m = static_cast<const MAT*>(rec);
    const unsigned rows = block >= 0 && static_cast<unsigned>(block) < m->m ? block : m->m;
    const unsigned cols = block >= 0 && static_cast<unsigned>(block) < m->n ? block : m->n;
    to.push_back(rows);
    to.push_back(cols);
    for (unsigned i = 0; i < rows; ++i)
      for (unsigned j = 0; j < cols; ++j) to.push_back(bits(m->me[i][j]));
  }
}

struct Outcome {
  bool failed = false;
  std::vector<uint64_t> value;  // the result's shape and entries when the call succeeded
  bool operator==(const Outcome& o) const { return failed == o.failed && value == o.value; }
};

// One drawn operation under one pattern, as the runner's command.
class CmCommand {
 public:
  using Snap = std::vector<uint64_t>;
  CmCommand(const Draw& d, const Pattern& p) : d_(d), p_(p), op_(Ops()[d.op]) {}

  State Make() const {
    State s;
    s.kinds = op_.in;
    s.outKind = op_.out;
    kvtest::cmstate::MakeInputs(s, p_, op_.in,
                                [&](size_t i) { return MakeRecord(op_.in[i], d_.n, d_.n, &d_.values[i]); });
    switch (p_.out) {
      case OutIs::Null: break;
      case OutIs::Fresh:
        s.out = MakeRecord(op_.out, d_.freshRows, d_.freshCols, nullptr);
        s.Own(s.out, op_.out);
        break;
      case OutIs::Input: s.out = s.in[p_.outInput]; break;
      case OutIs::ViewOfInput:
        s.out = kvtest::cmstate::WholeView(s.in[p_.outInput], op_.out == Kind::Vec);
        s.outIsView = s.out != nullptr;
        break;
    }
    return s;
  }

  void Run(State& s) const {
    int st = 0;
    s.result = op_.call(s.in, d_.s, s.out, &st);
    s.status = st;
  }

  Outcome Result(const State& s) const {
    const int st = s.status;
    Outcome o;
    o.failed = s.result == nullptr || st != 0;
    if (!o.failed) Append(o.value, s.result, op_.out, op_.leadingBlock ? d_.n : -1);
    return o;
  }

  Snap Snapshot(const State& s) const {
    Snap snap;
    for (size_t i = 0; i < s.owned.size(); ++i) Append(snap, s.owned[i], s.ownedKinds[i]);
    return snap;
  }

  bool IsFailure(const Outcome& o) const { return o.failed; }

  // A later command on the same records: the operation once more, into a new record.
  void Follow(State& s) const {
    s.FreeResult();
    int st = 0;
    void* r = op_.call(s.in, d_.s, nullptr, &st);
    if (r != nullptr && !s.IsOwned(r)) s.Own(r, op_.out);
  }

  std::string Name() const { return std::string(op_.name) + " (" + p_.Describe() + ")"; }

 private:
  static void* MakeRecord(Kind k, int r, int c, const std::vector<double>* vals) {
    int st = 0;
    if (k == Kind::Vec) {
      VEC* v = _LM_v_get("prop", 0, r, __LINE__, "prop", &st);
      for (int i = 0; i < r; ++i) v->ve[i] = vals ? (*vals)[i] : 7.0 + i;
      return v;
    }
    MAT* m = _LM_m_get("prop", 0, r, c, __LINE__, "prop", &st);
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j) m->me[i][j] = vals ? (*vals)[i * c + j] : 5.0 - i + j;
    return m;
  }

  Draw d_;
  Pattern p_;
  const OpDef& op_;
};

inline void showValue(const Draw& d, std::ostream& os) {
  os << Ops()[d.op].name << " n=" << d.n << " s=" << d.s << " fresh " << d.freshRows << "x"
     << d.freshCols << "\n";
  for (size_t i = 0; i < d.values.size(); ++i) {
    os << "  input " << i << ":";
    for (double v : d.values[i]) os << " " << v;
    os << "\n";
  }
}

// The unaliased twin of a pattern whose inputs share a record: separate records holding the
// shared record's values.
inline Draw Unshared(const Draw& d, const Pattern& p) {
  Draw u = d;
  for (size_t i = 1; i < u.values.size(); ++i) {
    if (p.allSame) u.values[i] = u.values[0];
    if (p.sameA >= 0 && static_cast<int>(i) == p.sameB) u.values[i] = u.values[p.sameA];
  }
  return u;
}

// Results agree when both succeeded with the same value, bit for bit (every NaN alike).
inline bool Agree(const Outcome& a, const Outcome& b) { return a == b; }


// The whole check of one drawn operation: every aliasing pattern against the unaliased call
// (output NULL, separate inputs of the same values), then the allocation sweep under the
// pattern of index faultPattern (taken modulo the patterns' count).
inline void CheckDraw(const Draw& d, size_t faultPattern, long twinK) {
  kvtest::runner::QuietReports();
  const OpDef& op = Ops()[d.op];
  const std::vector<Pattern> patterns = PatternsOf(op);
  for (const Pattern& p : patterns) {
    const CmCommand plain(Unshared(d, p), Pattern{});
    Outcome ref;
    {
      State s = plain.Make();
      plain.Run(s);
      ref = plain.Result(s);
    }
    const CmCommand cmd(d, p);
    State s = cmd.Make();
    if (p.out == OutIs::ViewOfInput && s.out == nullptr) continue;  // no view of an empty record
    const auto pre = cmd.Snapshot(s);
    cmd.Run(s);
    const Outcome o = cmd.Result(s);
    const bool same = !ref.failed && !o.failed && Agree(o, ref);
    const bool refusedClean = o.failed && cmd.Snapshot(s) == pre;
    KV_RUNNER_CHECK(same || refusedClean,
                    std::string(op.name) + " n=" + std::to_string(d.n) + ": " + p.Describe() +
                        (o.failed ? " refused and changed an operand"
                                  : ref.failed ? " succeeded where the unaliased call refused"
                                               : " gave another result than the unaliased call"));
  }
  const CmCommand cmd(d, patterns[faultPattern % patterns.size()]);
  kvtest::runner::RunWithFaults(cmd, twinK);
}

}  // namespace cmarith

#endif
