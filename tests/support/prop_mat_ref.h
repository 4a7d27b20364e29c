// prop_mat_ref.h: what the matrix property harness compares with: the long-double reference
// of mat_ref.h (images, products, norms), and the element generators of both element types.
#ifndef KVELO_TEST_PROP_MAT_REF_H
#define KVELO_TEST_PROP_MAT_REF_H

#include <rapidcheck.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "C_Mat.h"
#include "mat_ref.h"
#include "prop_support.h"

namespace kvtest {

// Elements: mostly of ordinary size (so that products have a reference to meet), often from
// the whole range of the format.
template <class T>
rc::Gen<T> Elem() {
  if constexpr (kComplex<T>) {
    // Elements with an infinite and a NaN part are no numbers, though their modulus is inf.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    return rc::gen::weightedOneOf<T>({{12, TameComplex()},
                                      {4, AnyComplex()},
                                      {1, rc::gen::element(T(inf, nan), T(nan, -inf), T(-inf, 0.0))}});
  } else {
    return rc::gen::weightedOneOf<T>({{3, TameDouble()}, {1, AnyDouble()}});
  }
}
template <class T>
rc::Gen<T> FiniteElem() {
  if constexpr (kComplex<T>)
    return rc::gen::weightedOneOf<T>({{3, TameComplex()}, {1, FiniteComplex()}});
  else
    return rc::gen::weightedOneOf<T>({{3, TameDouble()}, {1, FiniteDouble()}});
}
template <class T>
rc::Gen<T> Scalar() {
  if constexpr (kComplex<T>)
    return rc::gen::weightedOneOf<T>({{1, rc::gen::element(T(0), T(1), T(-1), T(0, 1))},
                                      {3, TameComplex()},
                                      {1, AnyComplex()}});
  else
    return rc::gen::weightedOneOf<T>(
        {{1, rc::gen::element(0.0, 1.0, -1.0, -0.0)}, {3, TameDouble()}, {1, AnyDouble()}});
}

}  // namespace kvtest

#endif
