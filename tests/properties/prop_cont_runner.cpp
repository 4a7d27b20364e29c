// prop_cont_runner.cpp: the general dense matrices (real and complex) through the shared
// runner (prop_runner.h): products, multiply-adds, copies, transposes, resizes, factors and
// norms, each run as drawn, with every allocation failing in turn (operator new, the library
// heap, and malloc where no sanitizer owns it), and with every aliasing pattern the operation
// allows: an operand that is the target itself, or a view (Lnk) of it. Each run must give
// the unaliased result, or the failure code (1001, or the operation's refusal) with every
// matrix as it was.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "C_KveloException.h"
#include "C_MatMGe.h"
#include "C_MessageTool.h"
#include "prop_runner.h"
#include "prop_support.h"

// clang-format off
// The matrices are templates compiled into the harness; what it holds of the library's table
// are the kernels their operations reach.
KVELO_HOLDS("ITF_dgemm", "ITF_zgemm", "ITF_dgetrf", "ITF_zgetrf");
// clang-format on

namespace {

enum class Op { Mm, Axpy, Assign, Transpose, TransposeInPlace, Resize, ResizeKeep, Factor, Init,
                Scale, Nrm };
const char* const kOpNames[] = {"Mm",   "Axpy",   "operator=", "Transpose", "TransposeInPlace",
                                "Resize", "ResizeKeep", "Factor", "Init", "operator*=", "Nrm"};

// Which record an operand is: its own matrix, the target C itself, or a view of C.
enum class Src { Own, Target, ViewOfTarget };
const char* const kSrcNames[] = {"own", "the target", "a view of the target"};

template <class T>
struct Draw {
  Op op = Op::Mm;
  int ra = 0, ca = 0, rb = 0, cb = 0, rc = 0, cc = 0;
  std::vector<T> a, b, c;
  T alpha{}, beta{};
  char ta = 'N', tb = 'N';
  int newRows = 0, newCols = 0;
  int nrm = 0;
  Src srcA = Src::Own, srcB = Src::Own;
};

template <class T>
void showValue(const Draw<T>& d, std::ostream& os) {
  os << kOpNames[static_cast<int>(d.op)] << " A " << d.ra << "x" << d.ca << " (" << kSrcNames[static_cast<int>(d.srcA)]
     << ") B " << d.rb << "x" << d.cb << " (" << kSrcNames[static_cast<int>(d.srcB)] << ") C " << d.rc << "x"
     << d.cc << " alpha " << d.alpha << " beta " << d.beta << " " << d.ta << d.tb << " new "
     << d.newRows << "x" << d.newCols << " nrm " << d.nrm << "\n";
}

template <class T>
std::unique_ptr<C_MatMGe<T>> MakeMat(int r, int c, const std::vector<T>& v) {
  auto m = std::make_unique<C_MatMGe<T>>(r, c);
  for (int j = 0; j < c; ++j)
    for (int i = 0; i < r; ++i) m->SetVal(i, j, v[static_cast<size_t>(j) * r + i]);
  return m;
}

template <class T>
void Bits(std::vector<uint64_t>& to, const C_MatMGe<T>& m) {
  to.push_back(static_cast<uint64_t>(m.rows));
  to.push_back(static_cast<uint64_t>(m.cols));
  for (int j = 0; j < m.cols; ++j)
    for (int i = 0; i < m.rows; ++i) {
      const T v = m.GetVal(i, j);
      double parts[2] = {std::real(v), std::imag(v)};
      for (int k = 0; k < (std::is_same<T, double>::value ? 1 : 2); ++k) {
        uint64_t u;
        std::memcpy(&u, &parts[k], sizeof u);
        to.push_back(parts[k] != parts[k] ? uint64_t{0x7ff8000000000000u} : u);
      }
    }
}

template <class T>
struct State {
  std::unique_ptr<C_MatMGe<T>> A, B, C;
  std::unique_ptr<C_Mat<T>> viewA, viewB;  // views of C standing for A or B
  typename C_Mat<T>::PivotVec ipiv;
  int code = 0;      // thrown or returned code
  double norm = 0.0; // Nrm's result
};

struct Outcome {
  int code = 0;
  std::vector<uint64_t> value;  // C after the call, and the norm
  bool operator==(const Outcome& o) const { return code == o.code && value == o.value; }
};

template <class T>
class ContCommand {
 public:
  using Snap = std::vector<uint64_t>;
  ContCommand(const Draw<T>& d) : d_(d) {}

  State<T> Make() const {
    State<T> s;
    s.A = MakeMat(d_.ra, d_.ca, d_.a);
    s.B = MakeMat(d_.rb, d_.cb, d_.b);
    s.C = MakeMat(d_.rc, d_.cc, d_.c);
    if (d_.srcA == Src::ViewOfTarget) s.viewA.reset(s.C->Lnk());
    if (d_.srcB == Src::ViewOfTarget) s.viewB.reset(s.C->Lnk());
    return s;
  }

  void Run(State<T>& s) const {
    try {
      C_MatMGe<T>& C = *s.C;
      C_MatMGe<T>& A = Operand(s, d_.srcA, s.A.get(), s.viewA.get());
      C_MatMGe<T>& B = Operand(s, d_.srcB, s.B.get(), s.viewB.get());
      switch (d_.op) {
        case Op::Mm: s.code = C.Mm(d_.ta, d_.tb, d_.alpha, A, B, d_.beta); break;
        case Op::Axpy: A.Axpy(C, d_.alpha); break;
        case Op::Assign: s.code = (C = A); break;
        case Op::Transpose: s.code = C.Transpose(); break;
        case Op::TransposeInPlace: s.code = C.TransposeInPlace(); break;
        case Op::Resize: s.code = C.Resize(d_.newRows, d_.newCols); break;
        case Op::ResizeKeep: s.code = C.ResizeKeep(d_.newRows, d_.newCols); break;
        case Op::Factor: s.code = C.Factor(s.ipiv, true); break;
        case Op::Init: s.code = C.Init(d_.alpha); break;
        case Op::Scale: C *= d_.alpha; break;
        case Op::Nrm: s.norm = C.Nrm(static_cast<E_NrmType>(d_.nrm)); break;
      }
    } catch (const C_KveloException& e) {
      s.code = e.getExceptionCode();
    } catch (const std::bad_alloc&) {
      s.code = -1;  // never to reach a host
    }
  }

  Outcome Result(const State<T>& s) const {
    Outcome o;
    o.code = s.code;
    if (s.code == 0) {
      Bits(o.value, *s.C);
      uint64_t u;
      std::memcpy(&u, &s.norm, sizeof u);
      o.value.push_back(s.norm != s.norm ? 1u : u);
    }
    return o;
  }

  Snap Snapshot(const State<T>& s) const {
    Snap snap;
    Bits(snap, *s.A);
    Bits(snap, *s.B);
    Bits(snap, *s.C);
    return snap;
  }

  bool IsFailure(const Outcome& o) const { return o.code != 0; }

  // What a later command sees: a product of the target with itself into A, and its norms.
  void Follow(State<T>& s) const {
    try {
      s.A->Mm('N', 'N', T(1), *s.C, *s.C, T(0));
      (void)s.C->Nrm(static_cast<E_NrmType>(0));
    } catch (const C_KveloException&) {
    }
  }

  std::string Name() const {
    std::ostringstream os;
    showValue(d_, os);
    return os.str();
  }

 private:
  static C_MatMGe<T>& Operand(State<T>& s, Src src, C_MatMGe<T>* own, C_Mat<T>* view) {
    switch (src) {
      case Src::Own: return *own;
      case Src::Target: return *s.C;
      case Src::ViewOfTarget: return *static_cast<C_MatMGe<T>*>(view);
    }
    return *own;
  }
  Draw<T> d_;
};

template <class T>
rc::Gen<T> Value(bool tame);
template <>
rc::Gen<double> Value<double>(bool tame) {
  return tame ? kvtest::TameDouble() : kvtest::AnyDouble();
}
template <>
rc::Gen<std::complex<double>> Value<std::complex<double>>(bool tame) {
  return tame ? kvtest::TameComplex() : kvtest::AnyComplex();
}

template <class T>
Draw<T> DrawOne() {
  Draw<T> d;
  d.op = *rc::gen::element(Op::Mm, Op::Axpy, Op::Assign, Op::Transpose, Op::TransposeInPlace,
                           Op::Resize, Op::ResizeKeep, Op::Factor, Op::Init, Op::Scale, Op::Nrm);
  const auto dim = [] {
    return *rc::gen::weightedOneOf<int>({{6, rc::gen::element(0, 1, 2, 3, 4, 5)},
                                         {2, rc::gen::element(6, 7, 8, 16, 17)},
                                         {1, rc::gen::element(33, 64, 100)}});
  };
  const bool tame = *rc::gen::element(true, false);
  d.rc = dim();
  d.cc = *rc::gen::element(d.rc, dim());
  d.ta = *rc::gen::element('N', 'T', 'C');
  d.tb = *rc::gen::element('N', 'T', 'C');
  // Operands of shapes that fit the target most of the time.
  const bool fits = *rc::gen::element(true, true, true, false);
  const int inner = dim();
  if (d.op == Op::Mm && fits) {
    d.ra = d.ta == 'N' ? d.rc : inner;
    d.ca = d.ta == 'N' ? inner : d.rc;
    d.rb = d.tb == 'N' ? inner : d.cc;
    d.cb = d.tb == 'N' ? d.cc : inner;
  } else if (fits) {
    d.ra = d.rb = d.rc;
    d.ca = d.cb = d.cc;
  } else {
    d.ra = dim();
    d.ca = dim();
    d.rb = dim();
    d.cb = dim();
  }
  d.a = *rc::gen::container<std::vector<T>>(static_cast<size_t>(d.ra) * d.ca, Value<T>(tame));
  d.b = *rc::gen::container<std::vector<T>>(static_cast<size_t>(d.rb) * d.cb, Value<T>(tame));
  d.c = *rc::gen::container<std::vector<T>>(static_cast<size_t>(d.rc) * d.cc, Value<T>(tame));
  d.alpha = *rc::gen::weightedOneOf<T>({{3, Value<T>(tame)},
                                         {1, rc::gen::element(T(0), T(-0.0), T(1), T(-1))}});
  d.beta = *rc::gen::weightedOneOf<T>({{3, Value<T>(tame)},
                                        {1, rc::gen::element(T(0), T(-0.0), T(1), T(-1))}});
  d.newRows = dim();
  d.newCols = dim();
  d.nrm = *rc::gen::element(0, 1, 2);
  return d;
}

// The operand sources each operation can take: Mm reads A and B, Axpy and operator= read A.
std::vector<std::pair<Src, Src>> PatternsOf(Op op) {
  switch (op) {
    case Op::Mm:
      return {{Src::Own, Src::Own},          {Src::Target, Src::Own},
              {Src::Own, Src::Target},       {Src::Target, Src::Target},
              {Src::ViewOfTarget, Src::Own}, {Src::Own, Src::ViewOfTarget},
              {Src::ViewOfTarget, Src::ViewOfTarget}};
    case Op::Axpy:
    case Op::Assign:
      return {{Src::Own, Src::Own}, {Src::Target, Src::Own}, {Src::ViewOfTarget, Src::Own}};
    default:
      return {{Src::Own, Src::Own}};
  }
}

template <class T>
void CheckOne() {
  kvtest::runner::QuietReports();
  Draw<T> d = DrawOne<T>();
  RC_TAG(kOpNames[static_cast<int>(d.op)]);
  const auto patterns = PatternsOf(d.op);
  // The unaliased call: A and B separate matrices holding the values the alias would show.
  for (const auto& p : patterns) {
    Draw<T> plain = d, aliased = d;
    aliased.srcA = p.first;
    aliased.srcB = p.second;
    if (p.first != Src::Own) {
      plain.ra = d.rc;
      plain.ca = d.cc;
      plain.a = d.c;
    }
    if (p.second != Src::Own) {
      plain.rb = d.rc;
      plain.cb = d.cc;
      plain.b = d.c;
    }
    const ContCommand<T> ref(plain), cmd(aliased);
    Outcome want;
    {
      auto s = ref.Make();
      ref.Run(s);
      want = ref.Result(s);
    }
    auto s = cmd.Make();
    const auto pre = cmd.Snapshot(s);
    cmd.Run(s);
    const Outcome got = cmd.Result(s);
    const bool same = got == want;
    const bool refusedClean = got.code != 0 && got.code != -1 && cmd.Snapshot(s) == pre;
    KV_RUNNER_CHECK(got.code != -1, cmd.Name() + ": std::bad_alloc reached the caller");
    KV_RUNNER_CHECK(same || refusedClean,
                    cmd.Name() + (got.code != 0 ? ": refused (" + std::to_string(got.code) +
                                                      ") and changed a matrix"
                                                : ": gave another result than the unaliased call (code " +
                                                      std::to_string(want.code) + ")"));
  }
  // Want of memory under one drawn pattern.
  const auto p = *rc::gen::elementOf(patterns);
  d.srcA = p.first;
  d.srcB = p.second;
  const ContCommand<T> cmd(d);
  kvtest::runner::RunWithFaults(cmd, *rc::gen::inRange<long>(0, 8));
}

RC_GTEST_PROP(ContRunner, RealMatricesThroughTheRunner, ()) { CheckOne<double>(); }
RC_GTEST_PROP(ContRunner, ComplexMatricesThroughTheRunner, ()) { CheckOne<std::complex<double>>(); }

}  // namespace
