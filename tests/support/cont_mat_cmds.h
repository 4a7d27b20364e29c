// cont_mat_cmds.h: the general and packed symmetric matrices (real and complex) as commands
// of the shared runner: one drawn operation with its operands, every aliasing pattern it
// takes, and a long-double model of its result. The property harness and the fuzz target
// draw the same commands (from RapidCheck or from bytes) and run the same check.
#ifndef KVELO_TEST_CONT_MAT_CMDS_H
#define KVELO_TEST_CONT_MAT_CMDS_H

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "C_KveloException.h"
#include "C_MatMGe.h"
#include "C_MatMSym.h"
#include "C_VecPi.h"
#include "draw_source.h"
#include "mat_ref.h"
#include "prop_runner.h"

namespace contmat {

using kvtest::Dense;

// The operations: general (C the target, A and B operands, x and y vectors) and packed
// symmetric (P the target, Q an operand).
enum class Op {
  Mm, Mv, Axpy, Assign, Copy, Transpose, TransposeInPlace, Resize, ResizeKeep, Factor, Solve,
  Init, Scale, Zero, Nrm, Dup, WriteRead,
  SMv, SAxpy, SAxpyGe, SAssign, SCopyGe, SResize, SNrm, SWriteRead, SInit, SScale, SSolve
};
constexpr int kOps = 28;
const char* const kOpNames[kOps] = {
    "Mm", "Mv", "Axpy", "operator=", "Copy", "Transpose", "TransposeInPlace", "Resize",
    "ResizeKeep", "Factor", "Solve", "Init", "operator*=", "Zero", "Nrm", "Dup", "Write+Read",
    "S.Mv", "S.Axpy", "S.Axpy(general)", "S.operator=", "S.Copy(general)", "S.Resize",
    "S.Nrm", "S.Write+Read", "S.Init", "S.operator*=", "S.Solve"};

// Which object an operand is: its own, the target itself, a view (Lnk, or a column of a
// general target) of the target, or the first operand again.
enum class Src { Own, Target, View, First };
struct Pattern {
  Src a = Src::Own, b = Src::Own;
};
inline const char* SrcName(Src s) {
  switch (s) {
    case Src::Own: return "own";
    case Src::Target: return "the target";
    case Src::View: return "a view of the target";
    case Src::First: return "the first operand";
  }
  return "?";
}

// The patterns each operation takes: for Mm (A, B); Mv (x, y: Target = y is x, View = a
// column of C); Axpy, operator=, Copy (the source); Solve (b: View = a column of C; the
// second, Target: the solution written into b itself); S.Axpy and S.operator= (the source).
inline std::vector<Pattern> PatternsOf(Op op) {
  using S = Src;
  switch (op) {
    case Op::Mm:
      return {{S::Own, S::Own},   {S::Target, S::Own},  {S::Own, S::Target}, {S::Target, S::Target},
              {S::View, S::Own},  {S::Own, S::View},    {S::View, S::View},  {S::Own, S::First},
              {S::Target, S::View}};
    case Op::Mv: return {{S::Own, S::Own}, {S::Own, S::Target}, {S::Own, S::View}, {S::View, S::Own}};
    case Op::Axpy:
    case Op::Assign:
    case Op::Copy:
    case Op::SAxpy:
    case Op::SAssign: return {{S::Own, S::Own}, {S::Target, S::Own}, {S::View, S::Own}};
    case Op::Solve: return {{S::Own, S::Own}, {S::View, S::Own}, {S::Own, S::Target}};
    case Op::SMv: return {{S::Own, S::Own}, {S::Own, S::Target}};
    default: return {{S::Own, S::Own}};
  }
}

// How the values of a matrix are drawn: at random, or with a known 2-norm that a start
// vector of power iteration reaches slowly (a shuffled diagonal 1..n with signs, and the
// rank-two 1000 u u^H + v v^H).
enum class Fill { Random, Diagonal, RankTwo };

template <class T>
struct Draw {
  Op op = Op::Mm;
  Pattern pat;
  int ra = 0, ca = 0, rb = 0, cb = 0, rc = 0, cc = 0;  // A, B, C
  int n = 0, sideP = 0, nq = 0, sideQ = 0;             // P, Q
  std::vector<T> a, b, c, p, q, x, y;
  int nx = 0, ny = 0;
  T alpha{}, beta{};
  char ta = 'N', tb = 'N';
  int newRows = 0, newCols = 0, nrm = 0, column = 0;
  Fill fill = Fill::Random;
  bool tame = true;
  bool xFromColumn = false;  // x holds the drawn column of C as it is after Factor
};

template <class T>
std::string Show(const Draw<T>& d) {
  std::ostringstream os;
  os.precision(17);
  os << kOpNames[static_cast<int>(d.op)] << " (" << SrcName(d.pat.a) << ", " << SrcName(d.pat.b)
     << ") A " << d.ra << "x" << d.ca << " B " << d.rb << "x" << d.cb << " C " << d.rc << "x" << d.cc
     << " P " << d.n << (d.sideP ? "L" : "U") << " Q " << d.nq << (d.sideQ ? "L" : "U") << " x "
     << d.nx << " y " << d.ny << " alpha " << d.alpha << " beta " << d.beta << " " << d.ta << d.tb
     << " new " << d.newRows << "x" << d.newCols << " nrm " << d.nrm << " column " << d.column
     << " fill " << static_cast<int>(d.fill) << (d.tame ? " tame" : " any");
  if (d.rc * d.cc <= 16 && d.n <= 4) {
    os << " | C";
    for (const T& v : d.c) os << " " << v;
    os << " | P";
    for (const T& v : d.p) os << " " << v;
  }
  return os.str();
}

// ---- Drawing, against a Src of draw_source.h ----

// Orders across the path switches: mostly small, sometimes past the BLAS's unrolling and
// blocking, now and then 100.
template <class S>
int DimFrom(S& src) {
  const size_t band = src.Index(16);
  if (band < 11) return static_cast<int>(src.Index(6));
  if (band < 15) return src.Pick(std::vector<int>{6, 7, 8, 16, 17});
  return src.Pick(std::vector<int>{33, 64, 100});
}

template <class T, class S>
T ValueFrom(S& src, bool tame) {
  auto one = [&] { return tame ? kvtest::TameDoubleFrom(src) : kvtest::AnyDoubleFrom(src); };
  if constexpr (kvtest::kComplex<T>) {
    const double re = one();
    return T(re, one());
  } else {
    return one();
  }
}

template <class T, class S>
T ScalarFrom(S& src, bool tame) {
  if (src.Index(4) == 0) {
    if constexpr (kvtest::kComplex<T>)
      return src.Pick(std::vector<T>{T(0), T(-0.0), T(1), T(-1), T(0, 1), T(-0.0, 0.0)});
    else
      return src.Pick(std::vector<T>{0.0, -0.0, 1.0, -1.0});
  }
  return ValueFrom<T>(src, tame);
}

template <class T, class S>
std::vector<T> ValuesFrom(S& src, size_t count, bool tame) {
  std::vector<T> v(count);
  for (T& e : v) e = ValueFrom<T>(src, tame);
  return v;
}

// Column-major r x c values of a structured fill (Diagonal, RankTwo); square when symmetric.
template <class T, class S>
std::vector<T> StructuredFrom(S& src, Fill fill, int r, int c) {
  std::vector<T> v(static_cast<size_t>(r) * c, T(0));
  const int k = r < c ? r : c;
  if (fill == Fill::Diagonal) {
    const std::vector<int> order = kvtest::DistinctFrom(src, k, k);
    for (int i = 0; i < k; i++) v[static_cast<size_t>(i) * r + i] = T(src.Flip() ? -(order[i] + 1) : order[i] + 1);
  } else {
    // 1000 u u^T + v v^T with u and v of small integers: its 2-norm is near 1000 |u|^2.
    std::vector<double> u(r), w(r), u2(c), w2(c);
    for (int i = 0; i < r; i++) {
      u[i] = src.Int(-3, 3);
      w[i] = src.Int(-3, 3);
    }
    for (int j = 0; j < c; j++) {
      u2[j] = j < r ? u[j] : src.Int(-3, 3);
      w2[j] = j < r ? w[j] : src.Int(-3, 3);
    }
    for (int j = 0; j < c; j++)
      for (int i = 0; i < r; i++) v[static_cast<size_t>(j) * r + i] = T(1000 * u[i] * u2[j] + w[i] * w2[j]);
  }
  return v;
}

template <class T, class S>
Draw<T> DrawCont(S& src) {
  Draw<T> d;
  d.op = static_cast<Op>(src.Index(kOps));
  const std::vector<Pattern> pats = PatternsOf(d.op);
  d.pat = pats[src.Index(pats.size())];
  d.tame = src.Index(3) != 0;
  d.fill = static_cast<Fill>(src.Index(3) == 0 ? 1 + src.Index(2) : 0);
  d.rc = DimFrom(src);
  d.cc = src.Flip() ? d.rc : DimFrom(src);
  d.ta = src.Index(6) == 0 ? 'x' : src.Pick(std::vector<char>{'N', 'T', 'C'});
  d.tb = src.Index(6) == 0 ? 'n' : src.Pick(std::vector<char>{'N', 'T', 'C'});
  const bool fits = src.Index(4) != 0;
  const int inner = DimFrom(src);
  const bool na = d.ta == 'N' || d.ta == 'n' || d.ta == 'x';
  const bool nb = d.tb == 'N' || d.tb == 'n' || d.tb == 'x';
  if (d.op == Op::Mm && fits) {
    d.ra = na ? d.rc : inner;
    d.ca = na ? inner : d.rc;
    d.rb = nb ? inner : d.cc;
    d.cb = nb ? d.cc : inner;
  } else if (fits) {
    d.ra = d.rb = d.rc;
    d.ca = d.cb = d.cc;
  } else {
    d.ra = DimFrom(src);
    d.ca = DimFrom(src);
    d.rb = DimFrom(src);
    d.cb = DimFrom(src);
  }
  // Solve and Factor want a square C, the symmetric commands a square general one.
  if ((d.op == Op::Solve || d.op == Op::Factor || d.op == Op::SAxpyGe || d.op == Op::SCopyGe) && fits) d.cc = d.rc;
  d.n = src.Flip() ? d.rc : DimFrom(src);
  if (d.op == Op::SAxpyGe && fits) d.n = d.rc;
  d.nq = fits ? d.n : DimFrom(src);
  d.sideP = static_cast<int>(src.Index(2));
  d.sideQ = static_cast<int>(src.Index(2));
  d.a = ValuesFrom<T>(src, static_cast<size_t>(d.ra) * d.ca, d.tame);
  d.b = ValuesFrom<T>(src, static_cast<size_t>(d.rb) * d.cb, d.tame);
  d.c = d.fill == Fill::Random ? ValuesFrom<T>(src, static_cast<size_t>(d.rc) * d.cc, d.tame)
                               : StructuredFrom<T>(src, d.fill, d.rc, d.cc);
  if (d.fill == Fill::Random) {
    d.p = ValuesFrom<T>(src, static_cast<size_t>(d.n) * (d.n + 1) / 2, d.tame);
  } else {
    const std::vector<T> full = StructuredFrom<T>(src, d.fill, d.n, d.n);
    for (int j = 0; j < d.n; j++)
      for (int i = j; i < d.n; i++) d.p.push_back(full[static_cast<size_t>(j) * d.n + i]);
  }
  d.q = ValuesFrom<T>(src, static_cast<size_t>(d.nq) * (d.nq + 1) / 2, d.tame);
  // Vectors of the lengths Mv and Solve want, most of the time.
  const bool plain = d.ta == 'N' || d.ta == 'n' || d.ta == 'x';
  const int want = d.op == Op::SMv || d.op == Op::SSolve ? d.n : d.op == Op::Solve ? d.rc : plain ? d.cc : d.rc;
  const int wantY = d.op == Op::SMv ? d.n : plain ? d.rc : d.cc;
  d.nx = fits ? want : DimFrom(src);
  d.ny = fits ? wantY : DimFrom(src);
  d.x = ValuesFrom<T>(src, static_cast<size_t>(d.nx), d.tame);
  d.y = ValuesFrom<T>(src, static_cast<size_t>(d.ny), d.tame);
  d.alpha = ScalarFrom<T>(src, d.tame);
  d.beta = ScalarFrom<T>(src, d.tame);
  d.newRows = src.Index(8) == 0 ? -1 : DimFrom(src);
  d.newCols = DimFrom(src);
  d.nrm = src.Pick(std::vector<int>{0, 1, 2, 3});
  d.column = static_cast<int>(src.Index(static_cast<size_t>(d.cc > 0 ? d.cc : 1)));
  return d;
}

// ---- The operands and the command ----

inline bool ReachesBlas(Op op) {
  switch (op) {
    case Op::Mm: case Op::Mv: case Op::Axpy: case Op::Scale: case Op::Factor: case Op::Solve: case Op::Nrm:
    case Op::SMv: case Op::SAxpy: case Op::SAxpyGe: case Op::SNrm: case Op::SScale: case Op::SSolve: return true;
    default: return false;
  }
}

template <class T>
using Vec = C_VecPi<T, int, C_PtrInCore<T, int>>;

// The code of a std::bad_alloc that reached the caller (a refusal is 1001).
constexpr int kBadAlloc = -1001001;

template <class T>
struct State {
  std::unique_ptr<C_MatMGe<T>> A, B, C;
  std::unique_ptr<C_MatMSym<T>> P, Q;
  std::unique_ptr<Vec<T>> x, y, colView;  // colView: a column of C
  std::unique_ptr<C_Mat<T>> viewA, viewB, viewP, dup;
  std::unique_ptr<typename C_Mat<T>::PivotVec> ipiv;
  struct Closer {
    void operator()(FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  std::unique_ptr<FILE, Closer> file;
  int code = 0;
  double norm = 0;
};

inline void Push(std::vector<uint64_t>& to, double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  to.push_back(v != v ? uint64_t{0x7ff8000000000000u} : u);
}
inline void Push(std::vector<uint64_t>& to, std::complex<double> v) {
  Push(to, v.real());
  Push(to, v.imag());
}
template <class T>
void Push(std::vector<uint64_t>& to, const C_Mat<T>& m) {
  to.push_back(static_cast<uint64_t>(m.rows));
  to.push_back(static_cast<uint64_t>(m.cols));
  for (int j = 0; j < m.cols; j++)
    for (int i = 0; i < m.rows; i++) Push(to, m.GetVal(i, j));
}
template <class T>
void Push(std::vector<uint64_t>& to, const C_MatMGe<T>& m) {
  Push(to, static_cast<const C_Mat<T>&>(m));
  to.push_back(static_cast<uint64_t>(m.ld));
  to.push_back(m.factored ? 1u : 0u);
}
template <class T>
void Push(std::vector<uint64_t>& to, const C_MatMSym<T>& m) {
  Push(to, static_cast<const C_Mat<T>&>(m));
  to.push_back(static_cast<uint64_t>(m.side));
}
template <class T>
void Push(std::vector<uint64_t>& to, C_Vec<T, int>& v) {
  to.push_back(static_cast<uint64_t>(v.Dim()));
  for (int i = 0; i < v.Dim(); i++) Push(to, v.GetVal(i));
}

template <class T>
std::unique_ptr<C_MatMGe<T>> General(int r, int c, const std::vector<T>& v) {
  auto m = std::make_unique<C_MatMGe<T>>(r, c);
  for (int j = 0; j < c; j++)
    for (int i = 0; i < r; i++) m->SetVal(i, j, v[static_cast<size_t>(j) * r + i]);
  return m;
}
// Values of the lower triangle, column by column.
template <class T>
std::unique_ptr<C_MatMSym<T>> Symmetric(int n, int side, const std::vector<T>& v) {
  auto m = std::make_unique<C_MatMSym<T>>(n, side);
  size_t k = 0;
  for (int j = 0; j < n; j++)
    for (int i = j; i < n; i++) m->SetVal(i, j, v[k++]);
  return m;
}
template <class T>
std::unique_ptr<Vec<T>> Vector(const std::vector<T>& v) {
  auto out = std::make_unique<Vec<T>>(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); i++) (*out)[static_cast<int>(i)] = v[i];
  return out;
}

// Reports a held operation's run (and whether it refused) to the harness's tally; the fuzz
// target leaves it empty.
inline std::function<void(const std::string&, bool)>& CalledHook() {
  static std::function<void(const std::string&, bool)> hook;
  return hook;
}

template <class T>
class Command {
 public:
  using Snap = std::vector<uint64_t>;
  explicit Command(const Draw<T>& d) : d_(d) {}

  State<T> Make() const {
    State<T> s;
    s.A = General(d_.ra, d_.ca, d_.a);
    s.B = General(d_.rb, d_.cb, d_.b);
    s.C = General(d_.rc, d_.cc, d_.c);
    s.P = Symmetric(d_.n, d_.sideP, d_.p);
    s.Q = Symmetric(d_.nq, d_.sideQ, d_.q);
    s.x = Vector(d_.x);
    s.y = Vector(d_.y);
    s.ipiv = std::make_unique<typename C_Mat<T>::PivotVec>(0);
    const bool gen = d_.op < Op::SMv;
    if (d_.pat.a == Src::View) s.viewA.reset(gen ? s.C->Lnk() : s.P->Lnk());
    if (d_.pat.b == Src::View) s.viewB.reset(s.C->Lnk());
    if ((d_.op == Op::Mv || d_.op == Op::Solve) && (d_.pat.a == Src::View || d_.pat.b == Src::View)) {
      s.colView = std::make_unique<Vec<T>>(0);
      if (d_.column < s.C->cols) s.C->LnkCol(d_.column, *s.colView);
    }
    if (d_.op == Op::Solve || d_.op == Op::SSolve) {
      // Factors made before the run: Solve alone is the operation.
      try {
        if (d_.op == Op::Solve) {
          s.C->Factor(*s.ipiv, true);
        } else {
          s.ipiv->Resize(d_.n);
          for (int i = 0; i < d_.n; i++) (*s.ipiv)[i] = i + 1;
        }
      } catch (const C_KveloException&) {
        s.ipiv->Resize(0);
      }
    }
    if (d_.xFromColumn && d_.column < s.C->cols) {
      s.x->Resize(s.C->rows);
      for (int i = 0; i < s.C->rows; i++) (*s.x)[i] = s.C->GetVal(i, d_.column);
    }
    if (d_.op == Op::WriteRead || d_.op == Op::SWriteRead) s.file.reset(std::tmpfile());
    return s;
  }

  void Run(State<T>& s) const {
    s.code = 0;
    int ret = 0;
    // The installed OpenBLAS's small-matrix kernels (SkylakeX, Cooperlake) take a buffer from
    // malloc without checking it: an operation that reaches the BLAS or LAPACK leaves the C
    // library's malloc out of the sweep (operator new and the library heap are still failed;
    // in Release, where the heap's blocks are counted at malloc, only operator new).
    std::optional<kvtest::faults::AboveMalloc> outside;
    if (ReachesBlas(d_.op)) outside.emplace();
    try {
      C_MatMGe<T>& C = *s.C;
      C_MatMSym<T>& P = *s.P;
      switch (d_.op) {
        case Op::Mm:
          ret = C.Mm(d_.ta, d_.tb, d_.alpha, Gen(s, d_.pat.a, *s.A, s.viewA.get()),
                     d_.pat.b == Src::First ? *s.A : Gen(s, d_.pat.b, *s.B, s.viewB.get()), d_.beta);
          break;
        case Op::Mv: {
          C_Vec<T, int>& x = d_.pat.a == Src::View ? *s.colView : *s.x;
          C_Vec<T, int>& y = d_.pat.b == Src::Target ? x : d_.pat.b == Src::View ? *s.colView : *s.y;
          ret = C.Mv(d_.alpha, x, d_.beta, y, d_.ta);
          break;
        }
        case Op::Axpy: Gen(s, d_.pat.a, *s.A, s.viewA.get()).Axpy(C, d_.alpha); break;
        case Op::Assign: ret = (C = Gen(s, d_.pat.a, *s.A, s.viewA.get())); break;
        case Op::Copy:
          ret = C.Copy(static_cast<C_GenericMat&>(Gen(s, d_.pat.a, *s.A, s.viewA.get())));
          break;
        case Op::Transpose: ret = C.Transpose(); break;
        case Op::TransposeInPlace: ret = C.TransposeInPlace(); break;
        case Op::Resize: ret = C.Resize(d_.newRows, d_.newCols); break;
        case Op::ResizeKeep: ret = C.ResizeKeep(d_.newRows, d_.newCols); break;
        case Op::Factor: ret = C.Factor(*s.ipiv, true); break;
        case Op::Solve: {
          C_Vec<T, int>& b = d_.pat.a == Src::View ? *s.colView : *s.x;
          ret = C.Solve(*s.ipiv, b, d_.pat.b == Src::Target ? &b : s.y.get());
          break;
        }
        case Op::Init: ret = C.Init(d_.alpha); break;
        case Op::Scale: C *= d_.alpha; break;
        case Op::Zero: ret = C.Zero(); break;
        case Op::Nrm: s.norm = C.Nrm(static_cast<E_NrmType>(d_.nrm)); break;
        case Op::Dup: s.dup.reset(C.Dup()); break;
        case Op::WriteRead:
          if (!s.file) {
            ret = -2;
            break;
          }
          ret = C.Write(s.file.get());
          if (ret == 0) {
            std::rewind(s.file.get());
            ret = s.B->Read(s.file.get());
          }
          break;
        case Op::SMv: {
          C_Vec<T, int>& y = d_.pat.b == Src::Target ? *s.x : *s.y;
          ret = P.Mv(d_.alpha, *s.x, d_.beta, y, 'N');
          break;
        }
        case Op::SAxpy: Sym(s, d_.pat.a).Axpy(P, d_.alpha); break;
        case Op::SAxpyGe: s.Q->Axpy(static_cast<C_Mat<T>&>(C), d_.alpha); break;
        case Op::SAssign: ret = (P = Sym(s, d_.pat.a)); break;
        case Op::SCopyGe: ret = P.Copy(static_cast<C_GenericMat&>(C)); break;
        case Op::SResize: ret = P.Resize(d_.newRows, d_.newCols); break;
        case Op::SNrm: s.norm = P.Nrm(static_cast<E_NrmType>(d_.nrm)); break;
        case Op::SWriteRead:
          if (!s.file) {
            ret = -2;
            break;
          }
          ret = P.Write(s.file.get());
          if (ret == 0) {
            std::rewind(s.file.get());
            ret = s.Q->Read(s.file.get());
          }
          break;
        case Op::SInit: ret = P.Init(d_.alpha); break;
        case Op::SScale: P *= d_.alpha; break;
        case Op::SSolve: ret = P.Solve(*s.ipiv, *s.x, nullptr); break;
      }
      s.code = ret;
    } catch (const C_KveloException& e) {
      s.code = e.getExceptionCode();
    } catch (const std::bad_alloc&) {
      s.code = kBadAlloc;  // never to reach a host
    }
  }

  // The code, and what the operation hands back: its output object and the norm.
  std::vector<uint64_t> Result(const State<T>& s) const {
    std::vector<uint64_t> o{static_cast<uint64_t>(static_cast<int64_t>(s.code))};
    switch (d_.op) {
      case Op::Mv: {
        C_Vec<T, int>& x = d_.pat.a == Src::View ? *s.colView : *s.x;
        Push(o, d_.pat.b == Src::Target ? x : d_.pat.b == Src::View ? *s.colView : *s.y);
        break;
      }
      case Op::Solve: Push(o, d_.pat.b == Src::Target ? (d_.pat.a == Src::View ? *s.colView : *s.x) : *s.y); break;
      case Op::SSolve: Push(o, *s.x); break;
      case Op::SMv: Push(o, d_.pat.b == Src::Target ? *s.x : *s.y); break;
      case Op::Nrm:
      case Op::SNrm: Push(o, s.norm); break;
      case Op::Dup:
        if (s.dup) Push(o, static_cast<const C_Mat<T>&>(*s.dup));
        break;
      case Op::WriteRead: Push(o, *s.B); break;
      case Op::SWriteRead: Push(o, *s.Q); break;
      case Op::SAxpy:
      case Op::SAssign:
      case Op::SCopyGe:
      case Op::SResize:
      case Op::SInit:
      case Op::SScale: Push(o, *s.P); break;
      default: Push(o, *s.C); break;
    }
    if (d_.op == Op::Factor) Push(o, *s.ipiv);
    return o;
  }

  Snap Snapshot(const State<T>& s) const {
    Snap snap;
    Push(snap, *s.A);
    Push(snap, *s.B);
    Push(snap, *s.C);
    Push(snap, *s.P);
    Push(snap, *s.Q);
    Push(snap, *s.x);
    Push(snap, *s.y);
    return snap;
  }

  bool IsFailure(const std::vector<uint64_t>& o) const { return static_cast<int64_t>(o[0]) == 1001; }

  // What later commands see: products and norms of the target, and its packed twin.
  void Follow(State<T>& s) const {
    try {
      s.A->Mm('N', 'N', T(1), *s.C, *s.C, T(0));
    } catch (const C_KveloException&) {
    }
    try {
      s.norm = s.C->Nrm(static_cast<E_NrmType>(0));
    } catch (const C_KveloException&) {
    }
    try {
      if (s.x->Dim() == s.P->rows) s.P->Mv(T(1), *s.x, T(0), *s.y, 'N');
    } catch (const C_KveloException&) {
    }
  }

  std::string Name() const { return Show(d_); }

 private:
  static C_MatMGe<T>& Gen(State<T>& s, Src src, C_MatMGe<T>& own, C_Mat<T>* view) {
    if (src == Src::Target) return *s.C;
    if (src == Src::View) return *static_cast<C_MatMGe<T>*>(view);
    return own;
  }
  C_MatMSym<T>& Sym(State<T>& s, Src src) const {
    if (src == Src::Target) return *s.P;
    if (src == Src::View) return *static_cast<C_MatMSym<T>*>(s.viewA.get());
    return *s.Q;
  }
  Draw<T> d_;
};

// The draw with an aliased operand replaced by an object of its own holding the same values.
template <class T>
Draw<T> Unaliased(const Draw<T>& d) {
  Draw<T> u = d;
  u.pat = Pattern{};
  const bool sym = d.op >= Op::SMv;
  auto column = [&] {
    std::vector<T> v;
    if (d.column < d.cc)
      for (int i = 0; i < d.rc; i++) v.push_back(d.c[static_cast<size_t>(d.column) * d.rc + i]);
    return v;
  };
  if (d.op == Op::Mv) {
    if (d.pat.a == Src::View) u.x = column();
    if (d.pat.b == Src::Target) u.y = u.x;
    if (d.pat.b == Src::View) u.y = column();
    u.nx = static_cast<int>(u.x.size());
    u.ny = static_cast<int>(u.y.size());
    return u;
  }
  if (d.op == Op::Solve) {
    // b a column of the factors: an own b holding that column as Factor left it.
    if (d.pat.a == Src::View) {
      u.xFromColumn = true;
      u.x.clear();
    }
    u.nx = static_cast<int>(u.x.size());
    return u;
  }
  if (d.op == Op::SMv) {
    if (d.pat.b == Src::Target) u.y = u.x;
    u.ny = static_cast<int>(u.y.size());
    return u;
  }
  if (sym) {
    if (d.pat.a != Src::Own) {
      u.nq = d.n;
      u.sideQ = d.sideP;
      u.q = d.p;
    }
    return u;
  }
  if (d.pat.a == Src::Target || d.pat.a == Src::View) {
    u.ra = d.rc;
    u.ca = d.cc;
    u.a = d.c;
  }
  if (d.pat.b == Src::Target || d.pat.b == Src::View) {
    u.rb = d.rc;
    u.cb = d.cc;
    u.b = d.c;
  } else if (d.pat.b == Src::First) {
    u.rb = u.ra;
    u.cb = u.ca;
    u.b = u.a;
  }
  return u;
}

// The held kernel a successful run of the operation reached, for the harness's count of
// calls (none where the operands ask for no work).
template <class T>
const char* HeldReached(const Draw<T>& d, int code) {
  const bool z = kvtest::kComplex<T>;
  if (code != 0) return nullptr;
  switch (d.op) {
    case Op::Mm: {
      const bool na = d.ta == 'N' || d.ta == 'n';
      const int m = na ? d.ra : d.ca, k = na ? d.ca : d.ra, n = (d.tb == 'N' || d.tb == 'n') ? d.cb : d.rb;
      return m > 0 && n > 0 && k > 0 && d.alpha != T(0) ? (z ? "ITF_zgemm" : "ITF_dgemm") : nullptr;
    }
    case Op::Factor: return d.rc > 0 && d.cc > 0 ? (z ? "ITF_zgetrf" : "ITF_dgetrf") : nullptr;
    case Op::Solve: return d.rc > 0 ? (z ? "ITF_zgetrs" : "ITF_dgetrs") : nullptr;
    case Op::Mv: return d.rc > 0 && d.cc > 0 ? (z ? "ITF_zgemv" : "ITF_dgemv") : nullptr;
    case Op::SMv: return d.n > 0 ? (z ? "ITF_zspmv" : "ITF_dspmv") : nullptr;
    case Op::Nrm:
      return d.nrm == 2 && d.cc > 1 && d.rc > 0 ? (z ? "ITF_zgesvd" : "ITF_dgesvd") : nullptr;
    case Op::SNrm: return d.nrm == 2 && d.n > 0 ? (z ? "ITF_zgesvd" : "ITF_dspev") : nullptr;
    default: return nullptr;
  }
}

// ---- The model: what the result must be, from the operands, in long double ----

template <class T>
Dense<T> Image(int r, int c, const std::vector<T>& v) {
  Dense<T> d;
  d.r = r;
  d.c = c;
  d.v = v;
  return d;
}
template <class T>
Dense<T> SymImage(int n, const std::vector<T>& lower) {
  Dense<T> d;
  d.r = d.c = n;
  d.v.assign(static_cast<size_t>(n) * n, T(0));
  size_t k = 0;
  for (int j = 0; j < n; j++)
    for (int i = j; i < n; i++) {
      d.v[static_cast<size_t>(j) * n + i] = lower[k];
      d.v[static_cast<size_t>(i) * n + j] = lower[k];
      k++;
    }
  return d;
}
template <class T>
bool AllFinite(const std::vector<T>& v, long double limit) {
  for (const T& e : v)
    if (!kvtest::Finite(e) || kvtest::AbsW<T>(kvtest::W(e)) > limit) return false;
  return true;
}

// y = alpha op(M) x + beta y0, each element within the rounding of its terms (bound: the sum of
// their magnitudes, alpha applied before or after the sum). Held for operands of ordinary
// size, whose products neither underflow nor overflow.
template <class T, class Check>
void ProductModel(const Dense<T>& m, char t, const std::vector<T>& x, T alpha, T beta, const std::vector<T>& y0,
                  const std::vector<T>& got, Check check, const std::string& what) {
  using namespace kvtest;
  const bool plain = t == 'N' || t == 'n';
  const int len = plain ? m.r : m.c, inner = plain ? m.c : m.r;
  check(static_cast<int>(got.size()) == len, what + ": result of another length");
  const long double lim = static_cast<long double>(DBL_MAX) / 16;
  for (int i = 0; i < len && i < static_cast<int>(got.size()); i++) {
    Wide<T> ref = 0;
    long double bound = 0;
    bool finite = Finite(alpha) && Finite(beta);
    if (alpha != T(0))
      for (int k = 0; k < inner; k++) {
        const T e = OpAt(m, plain ? 'N' : t, i, k);
        ref += W(alpha) * W(e) * W(x[k]);
        bound += AbsW<T>(W(alpha)) * AbsW<T>(W(e)) * AbsW<T>(W(x[k])) + AbsW<T>(W(e)) * AbsW<T>(W(x[k]));
        finite = finite && Finite(e) && Finite(x[k]);
      }
    if (beta != T(0)) {
      ref += W(beta) * W(y0[i]);
      bound += AbsW<T>(W(beta)) * AbsW<T>(W(y0[i]));
      finite = finite && Finite(y0[i]);
    }
    if (!finite || bound > lim) continue;
    check(Near<T>(got[i], ref, bound * (1 + AbsW<T>(W(alpha))), inner + 2),
          what + ": element " + std::to_string(i) + " far from the long-double product");
  }
}

// The norms against long double: the infinity and one norms exactly summed, the 2-norm by
// one-sided Jacobi (a method of its own), for finite matrices within the range.
template <class T, class Check>
void NormModelT(int kind, double got, const Dense<T>& a, Check check, const std::string& what) {
  using namespace kvtest;
  if (kind == 0 || kind == 1) {
    const long double ref = NormInfRef(a, kind == 1);
    std::ostringstream os;
    os.precision(17);
    os << ": norm " << got << " where long double gives " << static_cast<double>(ref);
    check(NormAgrees(got, ref, a.r + a.c), what + os.str());
    return;
  }
  if (!AllFinite(a.v, static_cast<long double>(DBL_MAX) / 16)) return;
  if (a.r > 40 || a.c > 40) return;  // the reference's cost
  const long double ref = Norm2Ref(a);
  if (ref != 0 && (ref < 1e-280L || ref > 1e300L)) return;
  const long double tol = 16 * (a.r + a.c + 4) * DBL_EPSILON * ref;
  check(std::fabs(got - ref) <= tol, what + ": 2-norm " + std::to_string(got) + " where Jacobi gives " +
                                         std::to_string(static_cast<double>(ref)));
}

// What the drawn operation must give, from its unaliased draw and the run's outcome (the
// library's state after the run as drawn).
template <class T, class Check>
void Model(const Draw<T>& d, const State<T>& s, Check check) {
  using namespace kvtest;
  const std::string what = Show(d);
  auto vec = [](C_Vec<T, int>& v) {
    std::vector<T> out;
    for (int i = 0; i < v.Dim(); i++) out.push_back(v.GetVal(i));
    return out;
  };
  switch (d.op) {
    case Op::Mm: {
      if (d.ta == 'x') {
        check(s.code == 2875, what + ": a bad transposition letter not refused with 2875");
        return;
      }
      const char ta = d.ta, tb = d.tb;
      const bool na = ta == 'N' || ta == 'n', nb = tb == 'N' || tb == 'n';
      const int m = na ? d.ra : d.ca, k = na ? d.ca : d.ra, k2 = nb ? d.rb : d.cb, n = nb ? d.cb : d.rb;
      if (k != k2) {
        check(s.code == 2872, what + ": inner orders differ and Mm did not refuse with 2872");
        return;
      }
      if (s.code != 0) return;  // refusals with the target as it was: held by the runner
      if (m == 0 || n == 0) return;
      check(s.C->rows == m && s.C->cols == n, what + ": product of another shape");
      if (!(d.rc == m && d.cc == n) && d.beta != T(0)) return;  // beta applies to resized storage
      if (!d.tame) return;
      const Dense<T> A = Image(d.ra, d.ca, d.a), B = Image(d.rb, d.cb, d.b);
      Dense<T> opA;
      opA.r = m;
      opA.c = k;
      for (int q = 0; q < k; q++)
        for (int i = 0; i < m; i++) opA.v.push_back(OpAt(A, na ? 'N' : ta, i, q));
      for (int j = 0; j < n && j < 8; j++) {
        std::vector<T> x(k), y0(m), got(m);
        for (int q = 0; q < k; q++) x[q] = OpAt(B, nb ? 'N' : tb, q, j);
        for (int i = 0; i < m; i++) {
          y0[i] = d.rc == m && d.cc == n ? d.c[static_cast<size_t>(j) * m + i] : T(0);
          got[i] = s.C->GetVal(i, j);
        }
        ProductModel<T>(opA, 'N', x, d.alpha, d.rc == m && d.cc == n ? d.beta : T(0), y0, got, check,
                        what + " column " + std::to_string(j));
      }
      return;
    }
    case Op::Mv: {
      if (d.ta == 'x') {
        check(s.code == 2875, what + ": a bad transposition letter not refused with 2875");
        return;
      }
      const bool plain = d.ta == 'N' || d.ta == 'n';
      if (d.nx != (plain ? d.cc : d.rc) || d.ny != (plain ? d.rc : d.cc)) return;
      if (d.rc == 0) return;  // no rows: nothing done
      check(s.code == 0, what + ": Mv of fitting operands refused");
      if (s.code != 0 || !d.tame) return;
      ProductModel<T>(Image(d.rc, d.cc, d.c), d.ta, d.x, d.alpha, d.beta, d.y, vec(*s.y), check, what);
      return;
    }
    case Op::SMv: {
      if (d.nx != d.n || d.ny != d.n) return;
      check(s.code == 0, what + ": Mv of fitting operands refused");
      if (s.code != 0 || !d.tame) return;
      ProductModel<T>(SymImage(d.n, d.p), 'N', d.x, d.alpha, d.beta, d.y, vec(*s.y), check, what);
      return;
    }
    case Op::Nrm:
    case Op::SNrm: {
      if (s.code != 0) return;
      const Dense<T> a = d.op == Op::Nrm ? Image(d.rc, d.cc, d.c) : SymImage(d.n, d.p);
      if (d.op == Op::Nrm && d.cc == 1) return;  // a column's own vector norm
      if (d.nrm == 3) {
        check(false, what + ": a norm type the matrices do not have was not refused");
        return;
      }
      if (d.op == Op::SNrm && d.nrm == 1) return;  // refused: no column views
      NormModelT<T>(d.nrm, s.norm, a, check, what);
      return;
    }
    case Op::Axpy:
    case Op::SAxpy:
    case Op::SAxpyGe: {
      // y + alpha x, element by element: C += alpha A, P += alpha Q, C += alpha Q (full).
      if (s.code != 0 || !d.tame) return;
      const Dense<T> x = d.op == Op::Axpy ? Image(d.ra, d.ca, d.a) : SymImage(d.nq, d.q);
      const Dense<T> y0 = d.op == Op::SAxpy ? SymImage(d.n, d.p) : Image(d.rc, d.cc, d.c);
      if (x.r != y0.r || x.c != y0.c) return;
      const Dense<T> got = d.op == Op::SAxpy ? ImageOf<T>(*s.P) : ImageOf<T>(*s.C);
      check(got.r == y0.r && got.c == y0.c, what + ": Axpy changed the shape");
      for (int j = 0; j < y0.c && got.c == y0.c; j++)
        for (int i = 0; i < y0.r && got.r == y0.r; i++) {
          const Wide<T> ref = W(y0.at(i, j)) + W(d.alpha) * W(x.at(i, j));
          const long double bound = AbsW<T>(W(y0.at(i, j))) + AbsW<T>(W(d.alpha)) * AbsW<T>(W(x.at(i, j)));
          check(Near<T>(got.at(i, j), ref, bound, 2),
                what + ": Axpy element (" + std::to_string(i) + ", " + std::to_string(j) + ") far from y + a x");
        }
      return;
    }
    default: return;
  }
}

// The whole check of one draw: every aliasing pattern of the operation against its unaliased
// twin, then the drawn pattern through the runner (as drawn, every allocation failing, the
// twin), and the model of its result. check(cond, message) fails the run.
template <class T, class Check>
void CheckDraw(Draw<T> d, size_t faultPattern, long twinK, Check check) {
  kvtest::runner::QuietReports();
  const std::vector<Pattern> pats = PatternsOf(d.op);
  for (const Pattern& p : pats) {
    Draw<T> aliased = d;
    aliased.pat = p;
    const Draw<T> plain = Unaliased(aliased);
    const Command<T> ref(plain), cmd(aliased);
    std::vector<uint64_t> want;
    {
      auto s = ref.Make();
      ref.Run(s);
      want = ref.Result(s);
    }
    auto s = cmd.Make();
    const auto pre = cmd.Snapshot(s);
    cmd.Run(s);
    const auto got = cmd.Result(s);
    check(s.code != kBadAlloc, cmd.Name() + ": std::bad_alloc reached the caller");
    const bool same = got == want;
    const bool refusedClean = s.code != 0 && cmd.Snapshot(s) == pre;
    check(same || refusedClean,
          cmd.Name() + (s.code != 0 ? ": refused (" + std::to_string(s.code) + ") and changed an operand"
                                    : ": gave another result than the unaliased call (code " +
                                          std::to_string(static_cast<int64_t>(want[0])) + ")"));
    if (CalledHook()) {
      const char* held = HeldReached(aliased, s.code);
      if (held) CalledHook()(held, false);
    }
  }
  {
    // The model holds the unaliased call, which every pattern has just been held to.
    const Draw<T> plain = Unaliased(d);
    const Command<T> ref(plain);
    auto s = ref.Make();
    ref.Run(s);
    Model(plain, s, check);
  }
  d.pat = pats[faultPattern % pats.size()];
  const Command<T> cmd(d);
  // The sweep of large operands is short: their allocations are few, their runs costly.
  const bool big = d.rc > 32 || d.cc > 32 || d.ra > 32 || d.ca > 32 || d.rb > 32 || d.cb > 32 || d.n > 32;
  kvtest::runner::SweepLimits lim;
  if (big) {
    lim.dense = 8;
    lim.maxRuns = 12;
  }
  kvtest::runner::RunWithFaults(cmd, twinK, lim);
}

}  // namespace contmat

#endif
