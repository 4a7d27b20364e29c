// cm_state.h: the records of one run of a C matrix library command under the shared runner,
// held once for every family: the inputs (some shared under an aliasing pattern), the output,
// a view made as the output, the record the call returned, and every record the run owns.
// Move-only, so that each record is freed once, views before what they view.
#ifndef KVELO_TEST_CM_STATE_H
#define KVELO_TEST_CM_STATE_H

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "matrix.h"

namespace kvtest {
namespace cmstate {

// Where a run's output goes, which inputs share a record, and which input is left out (NULL):
// one aliasing pattern of the runner.
enum class OutIs { Null, Fresh, Input, ViewOfInput };
struct Pattern {
  OutIs out = OutIs::Null;
  int outInput = -1;           // the input the output is, or views whole
  int sameA = -1, sameB = -1;  // input sameB is the record of input sameA
  bool allSame = false;        // every operand, output included, one record
  int nullIn = -1;             // this input passed as NULL
  std::string Describe() const {
    std::string s;
    switch (out) {
      case OutIs::Null: s = "out NULL"; break;
      case OutIs::Fresh: s = "out fresh"; break;
      case OutIs::Input: s = "out = input " + std::to_string(outInput); break;
      case OutIs::ViewOfInput: s = "out = view of input " + std::to_string(outInput); break;
    }
    if (sameA >= 0) s += ", input " + std::to_string(sameB) + " = input " + std::to_string(sameA);
    if (allSame) s += ", all operands one record";
    if (nullIn >= 0) s += ", input " + std::to_string(nullIn) + " NULL";
    return s;
  }
  // The pattern's kind, for the counts.
  std::string Kind() const {
    if (nullIn >= 0) return "input NULL";
    if (allSame) return "all operands one record";
    if (sameA >= 0) return "inputs one record";
    switch (out) {
      case OutIs::Fresh: return "out fresh";
      case OutIs::Input: return "out = input";
      case OutIs::ViewOfInput: return "out = view of input";
      default: return "out NULL";
    }
  }
};

inline void showValue(const Pattern& p, std::ostream& os) { os << p.Describe(); }

// Frees is a type with `static void Free(void* rec, Kind kind)` and
// `static bool IsRecord(Kind kind)` (false for a kind whose result is no record of its own,
// such as a scalar or an operand changed in place).
template <class Kind, class Frees>
struct Records {
  std::vector<void*> in;
  void* out = nullptr;
  Kind outKind{};
  bool outIsView = false;
  void* result = nullptr;  // what the call returned
  int status = 0;
  std::vector<void*> owned;  // distinct records the run made
  std::vector<Kind> ownedKinds;

  Records() = default;
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;
  Records(Records&& o) noexcept { Swap(o); }
  Records& operator=(Records&& o) noexcept {
    Swap(o);
    return *this;
  }
  ~Records() {
    FreeResult();
    if (out != nullptr && outIsView) Frees::Free(out, outKind);
    for (size_t i = 0; i < owned.size(); ++i) Frees::Free(owned[i], ownedKinds[i]);
  }

  bool IsOwned(const void* p) const {
    for (const void* q : owned)
      if (q == p) return true;
    return false;
  }
  void Own(void* p, Kind k) {
    owned.push_back(p);
    ownedKinds.push_back(k);
  }
  // The returned record, when the call made a new one (not the output, nothing owned), is
  // freed; a later call on the same records starts from no result.
  void FreeResult() {
    if (result != nullptr && Frees::IsRecord(outKind) && !IsOwned(result) && result != out)
      Frees::Free(result, outKind);
    result = nullptr;
  }

 private:
  void Swap(Records& o) {
    std::swap(in, o.in);
    std::swap(out, o.out);
    std::swap(outKind, o.outKind);
    std::swap(outIsView, o.outIsView);
    std::swap(result, o.result);
    std::swap(status, o.status);
    std::swap(owned, o.owned);
    std::swap(ownedKinds, o.ownedKinds);
  }
};

// The inputs of a run under an aliasing pattern (a type with allSame, sameA and sameB): with
// allSame every input is the first one; input sameB is input sameA; every other input is made
// by make(i) and owned by the state (through the state's own Own, which may note more).
template <class State, class Pattern, class Kind, class Make>
void MakeInputs(State& s, const Pattern& p, const std::vector<Kind>& kinds, Make make) {
  const size_t n = kinds.size();
  s.in.assign(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    if (p.allSame && i > 0) {
      s.in[i] = s.in[0];
    } else if (p.sameA >= 0 && static_cast<int>(i) == p.sameB) {
      s.in[i] = s.in[static_cast<size_t>(p.sameA)];
    } else {
      s.in[i] = make(i);
      s.Own(s.in[i], kinds[i]);
    }
  }
}

// A view of the whole of a real vector (vec) or matrix, made as an output that is a view of an
// input; NULL when the library makes none (an empty record).
inline void* WholeView(void* rec, bool vec) {
  int st = 0;
  if (vec) {
    VEC* v = static_cast<VEC*>(rec);
    return _LM_sub_vec(v, 0, static_cast<int>(v->dim) - 1, nullptr, __LINE__, "prop", &st);
  }
  MAT* m = static_cast<MAT*>(rec);
  return _LM_sub_mat(m, 0, 0, m->m - 1, m->n - 1, nullptr, __LINE__, "prop", &st);
}

}  // namespace cmstate
}  // namespace kvtest

#endif
